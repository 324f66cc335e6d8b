#include <operations/binarypatch.h>

#include <foundation/loggingcategories.h>
#include <foundation/utils.h>

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QIODevice>

namespace Ostra {

bool patchBinaryData(QIODevice *device, const QByteArray &find, const QByteArray &replace)
{
    // Read-write, and neither appending (writes would land at the end) nor
    // text mode (reads would drop carriage returns). Unbuffered is fine.
    const QIODevice::OpenMode mode = device->openMode();
    if ((mode & QIODevice::ReadWrite) != QIODevice::ReadWrite
        || (mode & (QIODevice::Append | QIODevice::Text))) {
        qCWarning(lcInstallerInstallLog)
            << "qpatch: warning: This function needs an open device for writing.";
        return false;
    }
    if (find.isEmpty()) {
        qCWarning(lcInstallerInstallLog) << "qpatch: warning: nothing to search for.";
        return false;
    }
    if (replace.size() > find.size()) {
        // Writing past the found bytes would destroy whatever follows them.
        qCWarning(lcInstallerInstallLog).noquote()
            << "qpatch: warning: the replacement of" << replace.size()
            << "bytes is longer than the" << find.size() << "bytes it replaces.";
        return false;
    }

    const QByteArray content = device->readAll();
    if (!device->seek(0)) {
        qCWarning(lcInstallerInstallLog).noquote()
            << "qpatch: warning: cannot seek:" << device->errorString();
        return false;
    }

    QByteArray replacement = replace;
    replacement.append(QByteArray(find.size() - replace.size(), '\0'));

    qsizetype offset = content.indexOf(find);
    while (offset >= 0) {
        if (!device->seek(offset)
            || device->write(replacement) != replacement.size()) {
            qCWarning(lcInstallerInstallLog).noquote()
                << "qpatch: warning: cannot write at offset" << offset << ":"
                << device->errorString();
            device->seek(0);
            return false;
        }
        offset = content.indexOf(find, offset + replacement.size());
    }

    return device->seek(0);
}

bool openForPatching(QFile *file)
{
    if (file->isOpen()) {
        qCWarning(lcInstallerInstallLog) << "File" << file->fileName()
                                         << "is open, so it cannot be opened again.";
        return false;
    }
    constexpr int Attempts = 61;
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        if (file->open(QIODevice::ReadWrite))
            break;
        if (attempt < Attempts)
            sleepProcessingEvents(500);
    }
    return file->openMode() == QIODevice::ReadWrite;
}

bool patchBinaryFile(const QString &path, const QByteArray &find, const QByteArray &replace)
{
    QFile file(path);
    if (!file.exists()) {
        qCWarning(lcInstallerInstallLog) << "qpatch: warning: file" << path << "not found";
        return false;
    }
    if (!openForPatching(&file)) {
        qCWarning(lcInstallerInstallLog).noquote() << "qpatch: warning: file"
                                                   << path.toLocal8Bit() << "cannot open.";
        qCWarning(lcInstallerInstallLog).noquote() << file.errorString();
        return false;
    }
    bool result = patchBinaryData(&file, find, replace);
    if (!file.flush())
        result = false;
    file.close();
    if (file.error() != QFileDevice::NoError && result) {
        qCWarning(lcInstallerInstallLog).noquote() << "qpatch: warning: file" << path
                                                   << "cannot be written:" << file.errorString();
        result = false;
    }
    return result;
}

} // namespace Ostra
