/*
 * Writes package directories, packs archives, runs the packaging program and inspects the
 * repository that results. The writers report failure by returning false, and the readers by an
 * empty or marked value, so none of them stops a test by itself. verifyRepository() joins the
 * readers: it parses the index, then recomputes digests from the files on disk and compares them
 * with the recorded ones. Archives go through the factory under test, while digests and XML come
 * straight from Qt.
 */
#pragma once

// Small builders of package directories and repositories for the tests of
// the repository writers.

#include <formats/abstractarchive.h>
#include <formats/archivefactory.h>

#include <QtCore/QByteArray>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QRegularExpression>
#include <QtXml/QDomDocument>

#include <memory>

namespace Fixture {

// Creates the parent directories first, because QFile does not, and replaces an existing file. A
// short write counts as failure.
inline bool writeFile(const QString &path, const QByteArray &content)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}

// A file that cannot be opened and an empty file give the same result.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// <root>/<name>/meta/package.xml with the given children of <Package>.
inline bool writePackage(const QString &root, const QString &name, const QByteArray &children)
{
    // The children go in verbatim, so they must already be well-formed XML; basicPackage() returns
    // text of this shape.
    return writeFile(root + QLatin1Char('/') + name + QLatin1String("/meta/package.xml"),
                     "<?xml version=\"1.0\"?>\n<Package>\n" + children + "\n</Package>\n");
}

// Name and version are not escaped. For "a" and "1.0" the text starts with "<DisplayName>a
// display</DisplayName>", and extra follows the release date.
inline QByteArray basicPackage(const QByteArray &name, const QByteArray &version,
                               const QByteArray &extra = QByteArray())
{
    return "<DisplayName>" + name + " display</DisplayName>\n<Version>" + version
        + "</Version>\n<ReleaseDate>2024-05-17</ReleaseDate>\n" + extra;
}

// Returns 40 lower-case hex digits even for an unreadable file, which hashes as empty input. The
// result is therefore never equal to an empty stored checksum.
inline QByteArray sha1Hex(const QString &path)
{
    return QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha1).toHex();
}

// Member paths of an archive, read through the factory.
inline QStringList archiveMembers(const QString &path)
{
    // The handler has no parent, so the unique_ptr must delete it. Failure is reported as a single
    // pseudo member, which verifyRepository() looks for; the sorted result does not depend on the
    // order inside the archive.
    std::unique_ptr<Ostra::AbstractArchive> archive(Ostra::ArchiveFactory::instance().create(path));
    if (!archive || !archive->open(QIODevice::ReadOnly))
        return { QStringLiteral("<cannot open>") };
    QStringList members;
    const QList<Ostra::ArchiveItemInfo> items = archive->list();
    for (const Ostra::ArchiveItemInfo &item : items)
        members.append(item.path + (item.isDirectory && !item.path.endsWith(QLatin1Char('/'))
                                        ? QStringLiteral("/") : QString()));
    archive->close();
    members.sort();
    return members;
}

inline bool makeArchive(const QString &path, const QStringList &sources)
{
    std::unique_ptr<Ostra::AbstractArchive> archive(Ostra::ArchiveFactory::instance().create(path));
    if (!archive || !archive->open(QIODevice::WriteOnly))
        return false;
    // The result is kept so that the archive is closed on both outcomes.
    const bool ok = archive->create(sources);
    archive->close();
    return ok;
}

// A file that cannot be opened gives a null document, whose root has an empty tag name;
// verifyRepository() turns that into its first error.
inline QDomDocument parseXml(const QString &path)
{
    QDomDocument document;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        document.setContent(&file);
    return document;
}

// Tag names of the element children of element, in order.
inline QStringList childTags(const QDomElement &element)
{
    QStringList tags;
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        tags.append(child.tagName());
    return tags;
}

// Returns the first entry whose Name matches exactly, or a null element, so callers check
// isNull().
inline QDomElement packageUpdate(const QDomDocument &document, const QString &name)
{
    const QDomElement root = document.documentElement();
    for (QDomElement e = root.firstChildElement(QStringLiteral("PackageUpdate")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("PackageUpdate"))) {
        if (e.firstChildElement(QStringLiteral("Name")).text() == name)
            return e;
    }
    return QDomElement();
}

// An independent check of a generated repository: every data archive's
// ".sha1" file holds its digest, every PackageUpdate names archives that
// exist, and the meta archives match the SHA1 elements of the index.
inline bool verifyRepository(const QString &repository, bool expectUnified, QString *problem)
{
    // Stops at the first fault and describes it in problem, which must not be null and stays
    // untouched on success.
    const QDomDocument document = parseXml(repository + QStringLiteral("/Updates.xml"));
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("Updates")) {
        *problem = QStringLiteral("no Updates root");
        return false;
    }
    if (expectUnified) {
        // A name such as "2024-05-17-1230_meta.7z" fits the pattern. The digest check below needs
        // this name to find the file.
        const QString name = root.firstChildElement(QStringLiteral("MetadataName")).text();
        if (!QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d-\\d{4}_meta\\.7z$"))
                 .match(name).hasMatch()) {
            *problem = QStringLiteral("bad MetadataName ") + name;
            return false;
        }
        if (root.firstChildElement(QStringLiteral("SHA1")).text().toLatin1()
            != sha1Hex(repository + QLatin1Char('/') + name)) {
            *problem = QStringLiteral("unified SHA1 mismatch");
            return false;
        }
    }
    for (QDomElement update = root.firstChildElement(QStringLiteral("PackageUpdate"));
         !update.isNull(); update = update.nextSiblingElement(QStringLiteral("PackageUpdate"))) {
        const QString name = update.firstChildElement(QStringLiteral("Name")).text();
        const QString version = update.firstChildElement(QStringLiteral("Version")).text();
        const QString folder = repository + QLatin1Char('/') + name + QLatin1Char('/');
        // "a.7z,b.7z" gives two names, and an empty or absent element gives none. Spaces are not
        // trimmed and would become part of the file name.
        const QStringList archives =
            update.firstChildElement(QStringLiteral("DownloadableArchives"))
                .text().split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &archive : archives) {
            // The version is a prefix of the file name, not a directory: version "1.0" and
            // "data.7z" give "1.0data.7z".
            const QString path = folder + version + archive;
            const QByteArray stored = readFile(path + QStringLiteral(".sha1"));
            // The length check refuses a missing checksum file, and also one with a line break
            // after the digits.
            if (stored.size() != 40 || stored != sha1Hex(path)) {
                *problem = QStringLiteral("checksum of ") + path;
                return false;
            }
            if (archiveMembers(path).contains(QStringLiteral("<cannot open>"))) {
                *problem = QStringLiteral("unreadable ") + path;
                return false;
            }
        }
        const QDomElement sha1 = update.firstChildElement(QStringLiteral("SHA1"));
        // In a unified repository the element is optional but checked when present. Otherwise it
        // is required: an absent one has empty text, which matches no digest.
        if (!expectUnified || !sha1.isNull()) {
            const QString meta = folder + version + QStringLiteral("meta.7z");
            if (sha1.text().toLatin1() != sha1Hex(meta)) {
                *problem = QStringLiteral("meta SHA1 of ") + name;
                return false;
            }
        }
    }
    return true;
}

// The exit code (-1 for a crash or a time-out) and the output of a program
// run to its end.
struct Result
{
    int exitCode = -1;
    QString out;
    QString err;
};

inline Result run(const QString &program, const QStringList &arguments,
                  const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Result result;
    // Two minutes at most. A program that cannot be started ends up here too, with exit code -1
    // and no output.
    if (!process.waitForFinished(120000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

#ifdef OKT_PACK_EXECUTABLE
// Exists only if the build defines the macro, which must be a string literal for QStringLiteral.
inline Result pack(const QStringList &arguments)
{
    return run(QStringLiteral(OKT_PACK_EXECUTABLE), arguments);
}
#endif

} // namespace Fixture
