#pragma once

// A real online-only installer written by okt-pack from a configuration, its
// layout and meta resources, and the core of such a running installer. The
// first meta resource is registered under ":/metadata" as start-up does, so
// that the cores read its config.xml.

#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <formats/binarycontent.h>

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QProcess>
#include <QtCore/QResource>
#include <QtCore/QString>

#include <memory>

#include <sys/stat.h>

class InstallerFixture
{
public:
    InstallerFixture() = default;
    InstallerFixture(const InstallerFixture &) = delete;
    InstallerFixture &operator=(const InstallerFixture &) = delete;
    ~InstallerFixture()
    {
        if (!m_registered.isEmpty())
            QResource::unregisterResource(reinterpret_cast<const uchar *>(m_registered.constData()), "/metadata");
    }

    // Writes directory/config/config.xml with the elements inside <Installer>
    // and the installer directory/installer. Returns an error text, empty on
    // success.
    QString make(const QString &directory, const QByteArray &elements)
    {
        QDir().mkpath(directory + QStringLiteral("/config"));
        QFile config(directory + QStringLiteral("/config/config.xml"));
        if (!config.open(QIODevice::WriteOnly))
            return config.errorString();
        config.write("<?xml version=\"1.0\"?>\n<Installer>" + elements + "</Installer>\n");
        config.close();
        path = directory + QStringLiteral("/installer");
        QProcess pack;
        pack.setProcessChannelMode(QProcess::MergedChannels);
        pack.start(QStringLiteral(OKT_PACK_EXECUTABLE),
                   { QStringLiteral("installer"), QStringLiteral("--config"), config.fileName(),
                     QStringLiteral("--template"), QStringLiteral(OKT_BASE_EXECUTABLE),
                     QStringLiteral("--online-only"), path });
        if (!pack.waitForFinished(120000) || pack.exitCode() != 0)
            return QString::fromUtf8(pack.readAll());

        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return file.errorString();
        layout = Ostra::BinaryContent::readLayout(&file, Ostra::BinaryContent::InstallerCookie);
        for (const Ostra::Range &range : std::as_const(layout.metaSegments)) {
            file.seek(range.start());
            meta.append(file.read(range.length()));
        }
        if (meta.isEmpty())
            return QStringLiteral("The installer has no meta resource.");
        m_registered = meta.constFirst();
        if (!QResource::registerResource(reinterpret_cast<const uchar *>(m_registered.constData()),
                                         "/metadata")) {
            m_registered.clear();
            return QStringLiteral("The meta resource cannot be registered.");
        }
        return QString();
    }

    // The core of this installer (or, with another marker, of a maintenance
    // tool) running from the command line with the target directory.
    std::unique_ptr<Ostra::PackageManagerCore>
    core(qint64 marker, const QString &target, const QString &dataFile = QString(),
         const QList<Ostra::OperationRecord> &operations = {}) const
    {
        auto core = std::make_unique<Ostra::PackageManagerCore>(
            marker, operations, dataFile, QStringLiteral("socket"), QStringLiteral("key"),
            Ostra::Protocol::Production, QHash<QString, QString> { { QStringLiteral("TargetDir"), target } },
            true);
        Ostra::PackageManagerCorePrivate::get(core.get())->setInstallerBinaryPath(path);
        return core;
    }

    QString path;
    Ostra::BinaryLayout layout;
    QList<QByteArray> meta;

private:
    QByteArray m_registered;
};

// The permission bits of the file, as chmod writes them; -1 when it is absent.
inline int unixMode(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}
