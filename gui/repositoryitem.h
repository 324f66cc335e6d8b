#pragma once

#include <foundation/repository.h>

#include <QtWidgets/QTreeWidgetItem>

// One row of the settings dialog's repository tree: a group title, or one
// repository whose columns read and write the repository it holds
// (use, user name, password, address).
class RepositoryItem : public QTreeWidgetItem
{
public:
    enum { Type = QTreeWidgetItem::UserType };

    // A group: shows the title and holds an enabled default placeholder.
    explicit RepositoryItem(const QString &title);
    // Holds a copy of the repository; editable unless it is a default one.
    explicit RepositoryItem(const Ostra::Repository &repository);

    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant &value) override;

    Ostra::Repository repository() const { return m_repository; }
    void setRepository(const Ostra::Repository &repository) { m_repository = repository; }

private:
    Ostra::Repository m_repository;
};
