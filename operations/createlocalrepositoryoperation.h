#pragma once

#include <operations/updateoperation.h>

#include <QtCore/QObject>

namespace Ostra {

// "CreateLocalRepository": turns an offline installer into a repository on
// disk: the embedded metadata, one "<version>meta.7z" per package and the
// package's data archives. Everything created is recorded for undo; a
// repository that was there is kept aside until the run ends, so that a
// failed perform or a rollback puts it back.
class CreateLocalRepositoryOperation : public QObject, public NyUpdater::UpdateOperation
{
    Q_OBJECT
    Q_INTERFACES(NyUpdater::UpdateOperation)
    Q_DISABLE_COPY(CreateLocalRepositoryOperation)

public:
    explicit CreateLocalRepositoryOperation(PackageManagerCore *core = nullptr);
    ~CreateLocalRepositoryOperation() override;

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;

Q_SIGNALS:
    void progressChanged(double progress);
    void outputTextChanged(const QString &message);

private:
    void setFilePermissionsInTree(const QString &dir);
    QString createMetaArchive(const QString &repoPath, const QString &packageDir, const QString &version,
                              QStringList *files);
    void removeTreeFromRecord(const QString &dir, QStringList *files);
    bool createRepository();
    // Removes the repository folder and the parents made for it, when empty.
    bool removeCreatedParents(const QString &repoPath);
    void putBackOldRepository(const QString &repoPath);

    // Where the repository that perform replaced waits until the run ends.
    QString m_oldRepository;
};

} // namespace Ostra
