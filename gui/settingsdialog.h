#pragma once

#include <foundation/settings.h>

#include <QtWidgets/QDialog>

#include <memory>

class PasswordDelegate;
class QTreeWidgetItem;
class RepositoryItem;
class SettingsDialogForm;

namespace Ostra {
class PackageManagerCore;
}

// The network side of the configuration: proxy, repositories and the local
// metadata cache. It never changes the core: OK emits a fresh Settings with
// the network values only, and only when something differs from the core's.
class SettingsDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(SettingsDialog)

public:
    // The clear button starts enabled when the core's metadata cache is usable.
    explicit SettingsDialog(Ostra::PackageManagerCore *core, QWidget *parent = nullptr);
    ~SettingsDialog() override;

    // Shows or hides the clearing label and the busy bar together.
    void showClearCacheProgress(bool show);

Q_SIGNALS:
    void networkSettingsChanged(const Ostra::Settings &settings);
    void clearLocalCacheClicked();

public Q_SLOTS:
    void accept() override;

private Q_SLOTS:
    void addRepository();
    void testRepository();
    void updatePasswords();
    void removeRepository();
    void useTmpRepositoriesOnly(bool use);
    void currentRepositoryChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    void selectAll();
    void deselectAll();

private:
    enum Group {
        DefaultGroup = 0,
        TemporaryGroup = 1,
        UserGroup = 2
    };

    void setupForm();
    void retranslateForm();
    void setupRepositoriesView();
    void setCheckStates(Qt::CheckState state);
    bool isGroupItem(const QTreeWidgetItem *item) const;
    QSet<Ostra::Repository> repositoriesOf(Group group) const;
    QNetworkProxy proxyFromFields(const QString &host, int port, const QNetworkProxy &current) const;

    std::unique_ptr<SettingsDialogForm> m_form;
    PasswordDelegate *m_delegate = nullptr;
    Ostra::PackageManagerCore *m_core;
    bool m_showPasswords = false;
    bool m_cacheCleared = false;
    QList<RepositoryItem *> m_groups;
};
