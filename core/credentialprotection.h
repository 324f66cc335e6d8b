#pragma once

#include <QtCore/QString>

namespace Ostra {

// Seals passwords that the maintenance tool stores in its settings files.
// The key is random, one per user, and lives in the user's configuration
// folder with mode 0600, never next to the files it protects. The sealed
// form is AES-256-GCM, so a changed or foreign text is detected rather than
// turned into a wrong password.
class CredentialProtection
{
public:
    CredentialProtection() = delete;

    // The sealed form of a non-empty password; an empty one stays empty.
    // Throws Ostra::Error when the key cannot be read or created.
    static QString protect(const QString &password);
    // Whether the text is in the sealed form.
    static bool isProtected(const QString &text);
    // The password of a sealed text; a plain text is returned as it is. A
    // sealed text that cannot be opened (another user's key, a lost key, a
    // changed text) yields an empty password and sets *ok to false.
    static QString unprotect(const QString &text, bool *ok = nullptr);

    // The file that holds the key of the current user.
    static QString keyFilePath();
};

} // namespace Ostra
