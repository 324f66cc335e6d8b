/*
 * Examines the input of an installer build: package descriptions, the configuration, the base
 * program and the package filter. Input that cannot be used is thrown as Ostra::Error, while
 * doubtful input is returned as warning texts. Unknown names go through probableName(), which uses
 * an edit distance to suggest a near spelling. checkPackageSelection() reads the packages of
 * folders and repositories itself, widens an include filter by dependencies and only then judges
 * the dependencies of what will be packed.
 */
#include <formats/tools/inputchecks.h>

#include <foundation/consoleutils.h>
#include <foundation/errors.h>
#include <foundation/settings.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtXml/QDomDocument>

#include <algorithm>
#include <vector>

namespace OstraTools {

// Progress lines, such as the "Packing" line of archiveComponentData(), have their own category,
// so they can be switched on or off apart from other debug output.
Q_LOGGING_CATEGORY(lcPackProgress, "okt.tools.progress")

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("OstraTools", text);
}

// Edits between a and b (letters changed, added, dropped, or two neighbours
// swapped), compared without letter case.
int editDistance(const QString &first, const QString &second)
{
    const QString a = first.toLower();
    const QString b = second.toLower();
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    // d[i][j] is the distance between the first i letters of a and the first j letters of b. Row 0
    // and column 0 compare with an empty text, which costs one edit per letter.
    std::vector<std::vector<int>> d(size_t(n + 1), std::vector<int>(size_t(m + 1)));
    for (qsizetype i = 0; i <= n; ++i)
        d[size_t(i)][0] = int(i);
    for (qsizetype j = 0; j <= m; ++j)
        d[0][size_t(j)] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        for (qsizetype j = 1; j <= m; ++j) {
            const int cost = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            // The three ways to get here are dropping a letter of a, adding a letter of b, and
            // keeping or changing the last letter.
            int best = std::min({ d[size_t(i - 1)][size_t(j)] + 1, d[size_t(i)][size_t(j - 1)] + 1,
                                  d[size_t(i - 1)][size_t(j - 1)] + cost });
            // Counts two swapped neighbours as one edit: "Nmae" and "Name" are 1 apart here, where
            // two changed letters would make 2.
            if (i > 1 && j > 1 && a.at(i - 1) == b.at(j - 2) && a.at(i - 2) == b.at(j - 1))
                best = std::min(best, d[size_t(i - 2)][size_t(j - 2)] + 1);
            d[size_t(i)][size_t(j)] = best;
        }
    }
    return d[size_t(n)][size_t(m)];
}

QString unknownElementWarning(const QString &fileName, const QString &element,
                              const QString &parent, const QStringList &known)
{
    // The list of known names decides what can be suggested. Without a near match the warning
    // simply ends in a full stop.
    const QString meant = probableName(element, known);
    QString text = tr("Warning: \"%1\": unknown element <%2> in <%3>")
                       .arg(QDir::toNativeSeparators(fileName), element, parent);
    if (!meant.isEmpty())
        return text + tr("; did you mean <%1>?").arg(meant);
    return text + QLatin1Char('.');
}

// The elements of config.xml that name a file beside it, and the suffix
// that the reader adds to the text.
struct NamedFile
{
    const char *element;
    // Appended before the file is looked up: an InstallerApplicationIcon of "logo" stands for the
    // file "logo.png".
    const char *suffix;
};
// Only the elements listed here have their file checked, so a new element that names a file needs
// an entry. ProductImages is missing because its file names sit deeper, and
// checkInstallerConfiguration() handles it separately.
constexpr NamedFile configurationFiles[] = {
    { "ControlScript", "" },          { "StyleSheet", "" },
    { "InstallerApplicationIcon", ".png" }, { "InstallerWindowIcon", "" },
    { "Logo", "" },                   { "Watermark", "" },
    { "Banner", "" },                 { "Background", "" },
    { "PageListPixmap", "" },         { "AliasDefinitionsFile", "" },
};

void requireNamedFile(const QString &text, const QString &element, const QString &configFile,
                      const QDir &directory)
{
    // Resources of the installer itself are there whatever the author has.
    if (text.isEmpty() || text.startsWith(QLatin1String(":/")))
        return;
    // A relative name counts from the configuration's folder, not from the current directory, and
    // an absolute one stays as it is. In "/a/config" the text "../logo.png" becomes "/a/logo.png".
    const QString path = QDir::cleanPath(directory.absoluteFilePath(text));
    const QFileInfo info(path);
    if (info.isFile())
        return;
    // exists() tells a missing path from one that is there but is, for example, a folder.
    throw Ostra::Error(tr("The file \"%1\" that <%2> names in \"%3\" %4.")
                           .arg(QDir::toNativeSeparators(path), element,
                                QDir::toNativeSeparators(configFile),
                                info.exists() ? tr("is not a file") : tr("does not exist")));
}

} // namespace

// The names are compared with letter case, so <version> is unknown and gets "Version" suggested at
// distance 0. The list is built on the first call and lives until the program ends, so the
// reference may be kept.
const QStringList &packageDescriptionElements()
{
    static const QStringList elements = {
        QStringLiteral("Name"), QStringLiteral("DisplayName"), QStringLiteral("Description"),
        QStringLiteral("Version"), QStringLiteral("ReleaseDate"), QStringLiteral("Default"),
        QStringLiteral("Virtual"), QStringLiteral("Checkable"), QStringLiteral("ExpandedByDefault"),
        QStringLiteral("ForcedInstallation"), QStringLiteral("Essential"),
        QStringLiteral("ForcedUpdate"), QStringLiteral("SortingPriority"),
        QStringLiteral("TreeName"), QStringLiteral("Dependencies"), QStringLiteral("AutoDependOn"),
        QStringLiteral("Replaces"), QStringLiteral("DownloadableArchives"),
        QStringLiteral("RequiresAdminRights"), QStringLiteral("UpdateText"),
        QStringLiteral("Script"), QStringLiteral("Licenses"),
        QStringLiteral("UserInterfaces"), QStringLiteral("Translations"),
        QStringLiteral("Operations")
    };
    return elements;
}

// Returns the nearest candidate, or an empty string when none is near enough. "Licence" has 7
// letters and may differ by min(2, 3) = 2, which just reaches "Licenses": one letter changed and
// one added. A name of one letter may differ in case only.
QString probableName(const QString &name, const QStringList &candidates)
{
    // Short names are a letter or two from many others: the allowance grows
    // with the length, and never covers half the word.
    const int allowed = std::min<int>(name.size() >= 8 ? 3 : 2, int(name.size() / 2));
    QString best;
    // Starting one above the allowance lets a candidate exactly at the limit win and leaves best
    // empty for those beyond it.
    int bestDistance = allowed + 1;
    for (const QString &candidate : candidates) {
        const int distance = editDistance(name, candidate);
        // The strict comparison keeps the first of several equally near candidates, so the order
        // of the list settles ties.
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

// Goes down three levels: the elements of the description, the items of its lists and the
// arguments of operations. It never throws, and the texts come in document order.
QStringList packageDescriptionWarnings(const QDomElement &package, const QString &fileName)
{
    // The lists inside a description and the one element each may hold.
    static const QHash<QString, QString> listItems = {
        { QStringLiteral("Licenses"), QStringLiteral("License") },
        { QStringLiteral("Operations"), QStringLiteral("Operation") },
        { QStringLiteral("UserInterfaces"), QStringLiteral("UserInterface") },
        { QStringLiteral("Translations"), QStringLiteral("Translation") },
    };
    QStringList warnings;
    const QStringList &known = packageDescriptionElements();
    for (QDomElement element = package.firstChildElement(); !element.isNull();
         element = element.nextSiblingElement()) {
        const QString tag = element.tagName();
        if (!known.contains(tag)) {
            // The content of an unknown element is not looked into, since nothing is known about
            // what may stand there.
            warnings.append(unknownElementWarning(fileName, tag, package.tagName(), known));
            continue;
        }
        // Elements that are not lists have no entry and give an empty string, which ends their
        // check here.
        const QString item = listItems.value(tag);
        if (item.isEmpty())
            continue;
        for (QDomElement child = element.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement()) {
            if (child.tagName() != item) {
                // The list's own item is the only candidate, so <Licence> inside <Licenses> leads
                // to "License" and not to some other element of the description.
                warnings.append(unknownElementWarning(fileName, child.tagName(), tag,
                                                      QStringList(item)));
                continue;
            }
            if (item != QLatin1String("Operation"))
                continue;
            for (QDomElement argument = child.firstChildElement(); !argument.isNull();
                 argument = argument.nextSiblingElement()) {
                if (argument.tagName() != QLatin1String("Argument")) {
                    warnings.append(unknownElementWarning(fileName, argument.tagName(), item,
                                                          QStringList(QStringLiteral("Argument"))));
                }
            }
        }
    }
    return warnings;
}

void checkInstallerConfiguration(const QString &configFile, QStringList &warnings)
{
    QFile file(configFile);
    QDomDocument document;
    // A file that cannot be opened or parsed is not reported here: the function returns and leaves
    // warnings unchanged.
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file))
        return;
    const QString path = QFileInfo(configFile).absoluteFilePath();
    const QDir directory = QFileInfo(configFile).absoluteDir();
    const QDomElement root = document.documentElement();
    const QStringList &known = Ostra::Settings::elementNames();
    // Unknown elements are collected in a pass of their own, before the files are checked. The
    // second pass may throw, and the caller's list then already holds the complete set of these
    // warnings.
    for (QDomElement element = root.firstChildElement(); !element.isNull();
         element = element.nextSiblingElement()) {
        if (!known.contains(element.tagName()))
            warnings.append(unknownElementWarning(path, element.tagName(), root.tagName(), known));
    }
    for (QDomElement element = root.firstChildElement(); !element.isNull();
         element = element.nextSiblingElement()) {
        const QString tag = element.tagName();
        if (tag == QLatin1String("ProductImages")) {
            for (QDomElement image = element.firstChildElement(QStringLiteral("ProductImage"));
                 !image.isNull(); image = image.nextSiblingElement(QStringLiteral("ProductImage"))) {
                // A ProductImage without an Image element gives an empty text, which
                // requireNamedFile() accepts.
                requireNamedFile(image.firstChildElement(QStringLiteral("Image")).text(),
                                 QStringLiteral("Image"), path, directory);
            }
            continue;
        }
        for (const NamedFile &named : configurationFiles) {
            if (tag == QLatin1String(named.element)) {
                const QString text = element.text();
                // An empty element must stay empty, or the suffix alone would be looked up as a
                // file named ".png". A text starting with ":/" still does so with the suffix added
                // and is accepted as a resource.
                requireNamedFile(text.isEmpty() ? text : text + QLatin1String(named.suffix), tag,
                                 path, directory);
            }
        }
    }
}

// Throws unless the file can be opened, starts like an ELF program and contains the mark of the
// installer program. The program is only read, not run.
void requireInstallerBase(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Ostra::Error(tr("Cannot open the installer base \"%1\": %2")
                               .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    const qint64 size = file.size();
    // Mapping spares a copy of the whole program in memory. An empty file cannot be mapped, and
    // for it or a failed mapping the content is read instead.
    const uchar *data = size > 0 ? file.map(0, size) : nullptr;
    const QByteArray whole = data ? QByteArray() : file.readAll();
    // The view owns nothing: it points into the mapping or into whole, so file and whole must both
    // outlive its last use.
    const QByteArrayView bytes = data ? QByteArrayView(data, size) : QByteArrayView(whole);
    // The literal is split because "E" is a hex digit and would otherwise be taken into the \x
    // escape. An empty file fails here as well.
    if (!bytes.startsWith("\x7f" "ELF")) {
        throw Ostra::Error(tr("\"%1\" is not an installer base: it is no executable program. Give "
                              "the installer program (oktbase) as the template.")
                               .arg(QDir::toNativeSeparators(path)));
    }
    // Put together here, so that only the installer program holds it whole.
    const QByteArray mark = QByteArray("okt-installer") + QByteArray("-base/1");
    // The size plus one takes the terminating zero of the QByteArray into the search. The mark
    // must therefore end right after "/1", and a program that holds "/10" at that place does not
    // match.
    if (bytes.indexOf(QByteArrayView(mark.constData(), mark.size() + 1)) < 0) {
        throw Ostra::Error(tr("\"%1\" is not an installer base: it is a program, but not the "
                              "installer program (oktbase). Give that as the template.")
                               .arg(QDir::toNativeSeparators(path)));
    }
}

QStringList packageContentWarnings(const QDomElement &package, const QString &fileName,
                                   const QString &packageDirectory, bool hasChildren)
{
    QStringList warnings;
    const QDomElement defaultElement = package.firstChildElement(QStringLiteral("Default"));
    const QString defaultValue = defaultElement.text().trimmed();
    // A missing element gives no warning, but an empty <Default/> does. Outer blanks and letter
    // case do not count, so " True " is accepted.
    if (!defaultElement.isNull()
        && !QStringList{ QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("script") }
                .contains(defaultValue, Qt::CaseInsensitive)) {
        warnings.append(tr("Warning: <Default>%1</Default> in \"%2\" is read as false: write "
                           "true, false or script.")
                            .arg(defaultValue, QDir::toNativeSeparators(fileName)));
    }
    const QString data = packageDirectory + QStringLiteral("/data");
    const QFileInfo dataInfo(data);
    const bool virtualPackage = package.firstChildElement(QStringLiteral("Virtual")).text().trimmed()
                                    .compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    // The mere presence of either element is enough here, whatever it contains.
    const bool scripted = !package.firstChildElement(QStringLiteral("Script")).isNull()
        || !package.firstChildElement(QStringLiteral("Operations")).isNull();
    // Also true when "data" exists but is a file, since only a folder counts.
    if (!dataInfo.isDir()) {
        // A virtual package, one that groups others in the tree and one
        // with operations of its own need no files.
        if (!virtualPackage && !hasChildren && !scripted) {
            warnings.append(tr("Warning: the package \"%1\" has no data folder \"%2\": it installs "
                               "no files.").arg(QFileInfo(packageDirectory).fileName(),
                                                QDir::toNativeSeparators(data)));
        }
    } else if (QDir(data).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        // Hidden and system entries were counted too, so a folder holding nothing but ".keep" is
        // not reported as empty.
        warnings.append(tr("Warning: the data folder \"%1\" of the package \"%2\" is empty: the "
                           "package installs no files.")
                            .arg(QDir::toNativeSeparators(data), QFileInfo(packageDirectory).fileName()));
    }
    return warnings;
}

namespace {

// A package of a source as far as the selection needs it.
struct DescribedPackage
{
    QString name;
    QStringList dependencies;
    // Already in native separators, as it is used in messages only.
    QString file; // where the dependencies are written
};

// On failure the document has no root element. Lookups on a null element give null elements and
// empty texts, so callers need no test and simply find no packages or dependencies.
QDomDocument readXml(const QString &path)
{
    QFile file(path);
    QDomDocument document;
    if (file.open(QIODevice::ReadOnly))
        document.setContent(&file);
    return document; // an unreadable file is reported by the package readers
}

QStringList dependencyList(const QDomElement &parent)
{
    // Empty parts are dropped, so a missing or empty element gives an empty list and not one empty
    // name.
    return parent.firstChildElement(QStringLiteral("Dependencies")).text()
        .split(Ostra::commaRegExp(), Qt::SkipEmptyParts);
}

QList<DescribedPackage> describedPackages(const QStringList &packageDirectories,
                                          const QStringList &repositoryDirectories)
{
    QList<DescribedPackage> packages;
    // Repositories come before package directories. checkPackageSelection() lets a later entry
    // replace an earlier one of the same name in its index, so there the package folder wins over
    // the repository.
    for (const QString &directory : repositoryDirectories) {
        const QString index = directory + QStringLiteral("/Updates.xml");
        const QDomElement root = readXml(index).documentElement();
        for (QDomElement update = root.firstChildElement(QStringLiteral("PackageUpdate"));
             !update.isNull(); update = update.nextSiblingElement(QStringLiteral("PackageUpdate"))) {
            packages.append({ update.firstChildElement(QStringLiteral("Name")).text(),
                              dependencyList(update), QDir::toNativeSeparators(index) });
        }
    }
    for (const QString &directory : packageDirectories) {
        const QFileInfoList folders = QDir(directory).entryInfoList(
            QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo &folder : folders) {
            const QString file = folder.absoluteFilePath() + QStringLiteral("/meta/package.xml");
            // The folder's name counts as the package name, and the description is read for its
            // dependencies alone. A folder without a readable package.xml is still listed, with no
            // dependencies.
            packages.append({ folder.fileName(), dependencyList(readXml(file).documentElement()),
                              QDir::toNativeSeparators(file) });
        }
    }
    return packages;
}

// The package name the installer reads from a dependency: the text before
// a colon, else before the first hyphen, else all of it.
QString dependencyName(const QString &dependency)
{
    // The colon is looked for first, so that names with hyphens can be written: "my-lib:" and
    // "my-lib:1.0" give "my-lib", while "my-lib" gives "my" and "lib-1.2" gives "lib".
    qsizetype separator = dependency.indexOf(QLatin1Char(':'));
    if (separator < 0)
        separator = dependency.indexOf(QLatin1Char('-'));
    return separator < 0 ? dependency : dependency.left(separator);
}

QString didYouMean(const QString &name, const QStringList &names)
{
    const QString probable = probableName(name, names);
    // Both results carry the closing punctuation, so callers put them at the very end of their
    // sentence and add nothing after.
    return probable.isEmpty() ? QStringLiteral(".") : tr("; did you mean \"%1\"?").arg(probable);
}

} // namespace

PackageSelection checkPackageSelection(const QStringList &packageDirectories,
                                       const QStringList &repositoryDirectories,
                                       const QStringList &filter, bool include)
{
    const QList<DescribedPackage> packages = describedPackages(packageDirectories, repositoryDirectories);
    QStringList names;
    // Points into packages, which is const and outlives the index. For a name that occurs twice
    // the later entry is kept.
    QHash<QString, const DescribedPackage *> byName;
    for (const DescribedPackage &package : packages) {
        names.append(package.name);
        byName.insert(package.name, &package);
    }
    const QString option = include ? QStringLiteral("--include") : QStringLiteral("--exclude");
    // Besides reporting typing errors, this guarantees that each name in the filter has an entry
    // in byName, which the widening below relies on when it follows the pointer.
    for (const QString &listed : filter) {
        if (!byName.contains(listed)) {
            throw Ostra::Error(tr("The package \"%1\" given to %2 is in none of the package "
                                  "directories and repositories%3")
                                   .arg(listed, option, didYouMean(listed, names)));
        }
    }

    // The packages a dependency reaches: a hyphenated name without a colon
    // that is itself a package was meant as that package.
    const auto reached = [&byName](const QString &dependency) {
        QStringList result;
        // With packages "my" and "my-lib", the dependency "my-lib" reaches both: "my" as the
        // installer reads it, and "my-lib" as it was probably meant. If only "my-lib" exists, it
        // alone is reached.
        const QString name = dependencyName(dependency);
        if (byName.contains(name))
            result.append(name);
        if (name != dependency && !dependency.contains(QLatin1Char(':')) && byName.contains(dependency))
            result.append(dependency);
        return result;
    };

    PackageSelection selection;
    selection.filter = filter;
    if (include) {
        // Runs by index because the list grows inside the loop, so that dependencies of added
        // packages are followed too. If A needs B and B needs A, a filter of A grows to A, B and
        // stops, since a name already present is not added again. The added names come from
        // reached(), which returns known packages only.
        for (qsizetype i = 0; i < selection.filter.size(); ++i) {
            for (const QString &dependency : byName.value(selection.filter.at(i))->dependencies) {
                for (const QString &name : reached(dependency)) {
                    if (!selection.filter.contains(name))
                        selection.filter.append(name);
                }
            }
        }
    }

    for (const DescribedPackage &package : packages) {
        // A package is packed if it is listed with include, or not listed without it. An empty
        // exclude filter thus packs everything.
        if (include != selection.filter.contains(package.name))
            continue; // not packed
        for (const QString &dependency : package.dependencies) {
            const QString name = dependencyName(dependency);
            const QString where = tr("the dependency \"%1\" of \"%2\" (<Dependencies> in \"%3\")")
                                      .arg(dependency, package.name, package.file);
            // This case is tested first, because the shortened name may be a package as well and
            // would then pass without a word. For "my-lib" the message gives "my" as the package
            // and "lib" as the version.
            if (name != dependency && !dependency.contains(QLatin1Char(':'))
                && byName.contains(dependency)) {
                selection.warnings.append(tr("Warning: %1 is read by the installer as the package "
                                             "\"%2\" in version \"%3\"; write \"%4:\" for the "
                                             "package \"%4\".")
                                              .arg(where, name, dependency.mid(name.size() + 1), dependency));
            } else if (!byName.contains(name)) {
                selection.warnings.append(tr("Warning: %1 names no package that is packed%2")
                                              .arg(where, didYouMean(name, names)));
            } else if (!include && selection.filter.contains(name)) {
                // Arises with exclude only: with include, the widening has already added the known
                // dependencies of the packages that are packed.
                selection.warnings.append(tr("Warning: %1 names a package left out by --exclude: "
                                             "the installer cannot install \"%2\" without it.")
                                              .arg(where, package.name));
            }
        }
    }
    // With include the returned filter is the widened one, with exclude it is the one passed in.
    return selection;
}

} // namespace OstraTools
