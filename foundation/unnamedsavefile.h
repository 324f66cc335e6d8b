#pragma once

#include <QtCore/QFile>
#include <QtCore/QScopedPointer>
#include <QtCore/QString>

namespace Ostra {

// Writes a file that appears at its path only when it is complete, like
// QSaveFile, but without a name until then: the data goes into an unnamed
// file in the target's folder, which commit() links under a temporary name
// and renames over the target. A run that fails or is killed before leaves
// nothing in the folder. Where the file system has no unnamed files, a
// named temporary file beside the target takes their place.
class UnnamedSaveFile
{
    Q_DISABLE_COPY(UnnamedSaveFile)

public:
    explicit UnnamedSaveFile(const QString &fileName);
    ~UnnamedSaveFile(); // without commit() nothing is kept

    QString fileName() const;
    bool open();
    // Where to write between open() and commit().
    QFileDevice *device();
    bool commit();
    void cancelWriting();
    QString errorString() const;

private:
    class Private;
    QScopedPointer<Private> d;
};

} // namespace Ostra
