#pragma once

#include <operations/updateoperation.h>

#include <QtCore/QFileInfo>
#include <QtCore/QObject>

namespace Ostra {

// "CopyDirectory": copies a directory tree, recreating symbolic links, and
// records every file and link it created (value "files") and every directory
// it made (value "createddirectories") for undo. Nothing is written through
// a symbolic link that leads out of the target directory.
class CopyDirectoryOperation : public QObject, public NyUpdater::UpdateOperation
{
    Q_OBJECT
    Q_INTERFACES(NyUpdater::UpdateOperation)
    Q_DISABLE_COPY(CopyDirectoryOperation)

public:
    explicit CopyDirectoryOperation(PackageManagerCore *core = nullptr);
    ~CopyDirectoryOperation() override;

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;

Q_SIGNALS:
    void outputTextChanged(const QString &progress);

private:
    QString targetBase() const;
    bool copyTree(const QString &sourcePath, const QString &sourceBase, const QString &destBase, bool overwrite);
    // Creates dir and its missing parents (recorded for undo); fails when a
    // link makes it lead out of destBase.
    bool makeDirectory(const QString &dir, const QString &destBase);
    // Makes room for a copy at dest: moves what is there aside when
    // overwriting, else fails.
    bool clearDestination(const QString &dest, bool overwrite, const QFileInfo &source, const QString &linkTarget);
    // Removes the copies, puts back what they replaced in this run and
    // removes the directories made for them.
    bool removeCopies(const QString &base);

    QStringList m_files;
    QStringList m_createdDirectories;
    QList<QPair<QString, QString>> m_backups;
};

} // namespace Ostra
