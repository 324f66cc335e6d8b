#pragma once

#include <operations/updateoperation.h>

#include <QtCore/QCoreApplication>

namespace Ostra {

// "CreateDesktopEntry": writes a desktop entry ("[Desktop Entry]" and the
// given lines) into the user's, or with administrator rights the system's,
// "applications" folder, or to the absolute path given. An entry that was
// there before is backed up and put back on undo. Undo takes the entry back
// only while the file still holds what perform wrote; an entry changed or
// replaced since stays.
class CreateDesktopEntryOperation : public NyUpdater::UpdateOperation
{
    Q_DECLARE_TR_FUNCTIONS(Ostra::CreateDesktopEntryOperation)

public:
    explicit CreateDesktopEntryOperation(PackageManagerCore *core = nullptr);

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;

    // The entry's file; chooses (and records as "directory") the
    // applications folder on first use.
    QString absoluteFileName();

private:
    // Puts the entry that backup() copied aside back, when nothing is there.
    void restoreBackup(const QString &fileName);
    // Removes the copy of an entry that perform left untouched.
    void discardBackup();
    // Removes the copy of the entry that backup() made, whatever stands at
    // the entry's place.
    void dropBackup();
    // Removes the copies beside fileName that hold the entry with digest
    // (kept by a later operation that replaced it).
    void removeCopiesOf(const QString &fileName, const QByteArray &digest);

    // Set when an existing entry could not be copied aside: perform then
    // leaves it in place, since undo could not bring it back.
    bool m_backupFailed = false;
};

} // namespace Ostra
