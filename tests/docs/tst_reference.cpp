// The reference for installer authors names everything the code accepts:
// every operation the factory registers, every element the readers of
// config.xml and package.xml know, every command word and every page whose
// callback a control script can define. Each is looked for as a table row
// of its page, so a new name without a line in docs/ fails here.

#include <formats/tools/inputchecks.h>
#include <foundation/constants.h>
#include <foundation/settings.h>
#include <operations/init.h>
#include <operations/updateoperationfactory.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QtTest>

namespace {

const QString docsDir = QDir::cleanPath(QStringLiteral(OKT_TEST_SOURCE_DIR "/../../docs"));

QString readPage(const QString &name)
{
    QFile file(docsDir + QLatin1Char('/') + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The names that have no table row of their own on the page: the row of a
// name begins with "| `name` " (also as one of several names of the row).
QStringList missingRows(const QString &page, const QStringList &names, const QString &prefix = QString())
{
    const QString text = readPage(page);
    QStringList missing;
    for (const QString &name : names) {
        const QRegularExpression row(QStringLiteral("^\\| [^\\n]*`%1%2`").arg(prefix, QRegularExpression::escape(name)),
                                     QRegularExpression::MultilineOption);
        if (!row.match(text).hasMatch())
            missing.append(name);
    }
    return missing;
}

} // namespace

class tst_Reference : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qInstallMessageHandler(Ostra::initFramework());
        QVERIFY2(!readPage(QStringLiteral("README.md")).isEmpty(), qPrintable(docsDir));
    }

    void everyOperation()
    {
        const QStringList names = NyUpdater::UpdateOperationFactory::instance().keys();
        QCOMPARE(names.size(), 29);
        QCOMPARE(missingRows(QStringLiteral("operations.md"), names), QStringList());
    }

    void everyConfigurationElement()
    {
        QCOMPARE(Ostra::Settings::elementNames().size(), 52);
        QCOMPARE(missingRows(QStringLiteral("config.md"), Ostra::Settings::elementNames()), QStringList());
    }

    void everyPackageElement()
    {
        QCOMPARE(missingRows(QStringLiteral("package.md"), OstraTools::packageDescriptionElements()), QStringList());
    }

    void everyCommand()
    {
        QStringList words;
        for (const QString &word : Ostra::CommandWordList()) {
            if (word.size() > 2)
                words.append(word);
        }
        QCOMPARE(words.size(), 9);
        QCOMPARE(missingRows(QStringLiteral("command-line.md"), words), QStringList());
    }

    void everyPageCallback()
    {
        const QStringList pages = {
            QStringLiteral("IntroductionPage"), QStringLiteral("TargetDirectoryPage"),
            QStringLiteral("ComponentSelectionPage"), QStringLiteral("LicenseAgreementPage"),
            QStringLiteral("StartMenuDirectoryPage"), QStringLiteral("ReadyForInstallationPage"),
            QStringLiteral("PerformInstallationPage"), QStringLiteral("FinishedPage"), QStringLiteral("RestartPage")
        };
        QStringList callbacks;
        for (const QString &page : pages)
            callbacks.append(page + QStringLiteral("Callback"));
        QCOMPARE(missingRows(QStringLiteral("scripting.md"), callbacks), QStringList());
    }

    void everyPageLinksToExistingPages()
    {
        const QStringList pages = QDir(docsDir).entryList({ QStringLiteral("*.md") }, QDir::Files);
        static const QRegularExpression link(QStringLiteral("\\]\\(([^)#:]+)(#[^)]*)?\\)"));
        for (const QString &page : pages) {
            for (auto it = link.globalMatch(readPage(page)); it.hasNext();) {
                const QString target = it.next().captured(1);
                QVERIFY2(QFileInfo::exists(docsDir + QLatin1Char('/') + target),
                         qPrintable(page + QStringLiteral(" links to ") + target));
            }
        }
    }
};

QTEST_GUILESS_MAIN(tst_Reference)
#include "tst_reference.moc"
