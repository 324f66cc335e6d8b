/*
 * Turns a list of plain member descriptions into an archive file on disk, and separately assembles
 * a damaged tar in memory. A test makes Entry values through the static makers and hands them to
 * writeArchive(), which picks the format from the file name, copies each value into a libarchive
 * entry and writes header and data in list order. Errors travel as text: the first one stops the
 * writing and is what the caller gets. malformedPaxTar() does without libarchive and lays out its
 * 512-byte blocks by hand.
 */
#pragma once

// Builds test archives with libarchive's writer, hostile ones included.

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

#include <archive.h>
#include <archive_entry.h>

namespace ArchiveTest {

struct Entry
{
    enum Type { File, Directory, SymLink, HardLink, CharDevice };

    QString path;
    Type type = File;
    QByteArray data;  // File (and HardLink with data)
    QString target;   // SymLink target or HardLink target
    int mode = 0644;
    // A fixed time, the same one malformedPaxTar() writes, so member times do not depend on when
    // the test runs.
    qint64 mtime = 1700000000;

    // The makers check nothing: a path such as "../x" is stored as given and goes to libarchive
    // unchanged.
    static Entry file(const QString &path, const QByteArray &data, int mode = 0644)
    {
        Entry e;
        e.path = path;
        e.data = data;
        e.mode = mode;
        return e;
    }
    static Entry dir(const QString &path, int mode = 0755)
    {
        Entry e;
        e.path = path;
        e.type = Directory;
        e.mode = mode;
        return e;
    }
    static Entry symlink(const QString &path, const QString &target)
    {
        Entry e;
        e.path = path;
        e.type = SymLink;
        e.target = target;
        e.mode = 0777;
        return e;
    }
    static Entry charDevice(const QString &path, int mode = 0666)
    {
        Entry e;
        e.path = path;
        e.type = CharDevice;
        e.mode = mode;
        return e;
    }
    // With empty data the member is only a link; with data it also has a body, and writeArchive()
    // declares the size to match.
    static Entry hardlink(const QString &path, const QString &target, const QByteArray &data = QByteArray())
    {
        Entry e;
        e.path = path;
        e.type = HardLink;
        e.target = target;
        e.data = data;
        return e;
    }
};

// The formats the tests cover, as the suffix of the archive's file name.
inline QStringList allSuffixes()
{
    return { QStringLiteral("tar"), QStringLiteral("tar.gz"), QStringLiteral("tar.bz2"),
             QStringLiteral("tar.xz"), QStringLiteral("zip"), QStringLiteral("7z") };
}

// Hard links and device nodes: only tar can hold them.
inline bool supportsHardLinks(const QString &suffix)
{
    // Expects a bare suffix from allSuffixes(), not a file name: "tar.gz" passes, but so would
    // "tarball.zip".
    return suffix.startsWith(QLatin1String("tar"));
}

// Writes the entries in order; returns an empty string or libarchive's error.
// options go to archive_write_set_options() ("zip:compression=store").
inline QString writeArchive(const QString &fileName, const QList<Entry> &entries,
                            const char *options = nullptr)
{
    archive *a = archive_write_new();
    QString error;
    // The file name alone decides the format. ".kpak" is written as 7z, and the names not caught
    // here or below go to libarchive's own lookup by extension.
    if (fileName.endsWith(QLatin1String(".7z")) || fileName.endsWith(QLatin1String(".kpak"))) {
        archive_write_set_format_7zip(a);
    } else if (fileName.endsWith(QLatin1String(".tar.zst")) || fileName.endsWith(QLatin1String(".tar.lz4"))) {
        // Filters the archive layer does not read; libarchive writes them.
        archive_write_set_format_pax_restricted(a);
        const int status = fileName.endsWith(QLatin1String(".zst")) ? archive_write_add_filter_zstd(a)
                                                                    : archive_write_add_filter_lz4(a);
        if (status != ARCHIVE_OK)
            error = QString::fromUtf8(archive_error_string(a));
    } else if (archive_write_set_format_filter_by_ext(a, fileName.toUtf8().constData()) != ARCHIVE_OK)
        error = QString::fromUtf8(archive_error_string(a));
    if (error.isEmpty() && options && archive_write_set_options(a, options) != ARCHIVE_OK)
        error = QString::fromUtf8(archive_error_string(a));
    if (error.isEmpty() && archive_write_open_filename(a, fileName.toUtf8().constData()) != ARCHIVE_OK)
        error = QString::fromUtf8(archive_error_string(a));

    // A failed setup leaves error set, so no entry is written, yet the close and free below still
    // run.
    for (const Entry &e : entries) {
        if (!error.isEmpty())
            break;
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, e.path.toUtf8().constData());
        archive_entry_set_mtime(entry, e.mtime, 0);
        switch (e.type) {
        case Entry::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, e.data.size());
            break;
        case Entry::Directory:
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_size(entry, 0);
            break;
        case Entry::SymLink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink_utf8(entry, e.target.toUtf8().constData());
            archive_entry_set_size(entry, 0);
            break;
        case Entry::CharDevice:
            archive_entry_set_filetype(entry, AE_IFCHR);
            archive_entry_set_rdevmajor(entry, 1); // 1:1 is /dev/mem
            archive_entry_set_rdevminor(entry, 1);
            archive_entry_set_size(entry, 0);
            break;
        case Entry::HardLink:
            // libarchive has no file type for hard links: the entry is a regular file, and the
            // link target set on it makes it a link.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink_utf8(entry, e.target.toUtf8().constData());
            archive_entry_set_size(entry, e.data.size());
            break;
        }
        archive_entry_set_perm(entry, e.mode);
        // ARCHIVE_WARN is below ARCHIVE_OK too, so a mere warning about a header also ends the
        // writing.
        if (archive_write_header(a, entry) < ARCHIVE_OK) {
            error = QString::fromUtf8(archive_error_string(a));
        } else if (!e.data.isEmpty()) {
            if (archive_write_data(a, e.data.constData(), size_t(e.data.size())) < 0)
                error = QString::fromUtf8(archive_error_string(a));
        }
        archive_entry_free(entry);
    }
    // Closing writes what is still pending and can fail itself; its message is kept only if no
    // earlier error would be lost.
    if (archive_write_close(a) != ARCHIVE_OK && error.isEmpty())
        error = QString::fromUtf8(archive_error_string(a));
    archive_write_free(a);
    return error;
}

// A plain tar whose first member carries a pax extended header that is not
// made of records: libarchive reads the member with ARCHIVE_WARN ("Ignoring
// malformed pax extended attributes"). Then a second, clean member.
inline QByteArray malformedPaxTar(const QByteArray &firstName, const QByteArray &secondName,
                                  const QByteArray &data)
{
    // Builds one 512-byte header block. The name field has 100 bytes and later fields overwrite
    // what runs past it, so firstName has 90 left after "PaxHeader/".
    const auto header = [](const QByteArray &name, qint64 size, char type) {
        QByteArray h(512, '\0');
        const auto put = [&h](int offset, const QByteArray &value) {
            h.replace(offset, value.size(), value);
        };
        put(0, name);
        put(100, "0000644");
        put(108, "0000000");
        put(116, "0000000");
        // Sizes are octal text of 11 digits closed by a zero byte already in the block: 25 becomes
        // "00000000031".
        put(124, QByteArray::number(size, 8).rightJustified(11, '0'));
        put(136, QByteArray::number(1700000000, 8).rightJustified(11, '0'));
        // The checksum counts its own field as eight spaces, so these must be in place before the
        // sum and are replaced after it.
        put(148, "        ");
        h[156] = type;
        put(257, QByteArray("ustar\0", 6));
        put(263, "00");
        int sum = 0;
        for (char c : h)
            sum += uchar(c);
        put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
        return h;
    };
    const auto padded = [](QByteArray block) {
        // Fills up to a multiple of 512: 25 bytes get 487 more, while 0 or 512 bytes get none
        // because of the outer remainder.
        block.append(QByteArray((512 - block.size() % 512) % 512, '\0'));
        return block;
    };
    const QByteArray pax("this is not a pax record\n");
    // Type 'x' marks the extended header for the member after it. The 1024 zero bytes are the two
    // empty blocks that end a tar.
    return header("PaxHeader/" + firstName, pax.size(), 'x') + padded(pax)
        + header(firstName, data.size(), '0') + padded(data)
        + header(secondName, data.size(), '0') + padded(data) + QByteArray(1024, '\0');
}

} // namespace ArchiveTest
