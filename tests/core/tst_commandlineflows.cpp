// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <components/component.h>
#include <components/componentalias.h>
#include <components/componentmodel.h>
#include <core/packagemanagercore.h>
#include <core/packagemanagercore_p.h>
#include <foundation/exitcodes.h>
#include <operations/init.h>

#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include "../components/componenttree.h"
#include "calculationfixtures.h"

using Ostra::Component;
using Ostra::PackageManagerCore;

namespace {

// Runs the helper program's console questions as a child process and compares what a user would
// see, then checks the selection and removal of components by name directly on a
// PackageManagerCore. ask() starts the helper on plain pipes or through okt_ptyrun, whose steps
// answers() builds, and returns the exit code with the merged output. The question tests match
// that text by its ending, by the lines it holds and by how often a prompt occurs. The selection
// tests start no process: they build a small component tree in memory and read the outcome from
// the core.
struct HelperOutput
{
    // Stays -1 when the helper could not be started, so the comparison with 0 fails in each
    // question test.
    int exitCode = -1;
    QString out;
};

// Runs okt_console_question_helper with the question's arguments: on pipes,
// or on a terminal that the okt_ptyrun steps type into.
HelperOutput ask(const QStringList &arguments, const QStringList &terminalSteps = {}, bool onTerminal = true)
{
    QProcess process;
    // The question's log lines go to standard error, the helper's results to
    // standard output; read together they show what the user sees.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The "--" ends the terminal steps and starts the command to run. Asking "continue" with the
    // answer "y" becomes: okt_ptyrun --expect Yes|No --send "y\n" -- helper continue.
    if (onTerminal)
        process.start(OKT_PTYRUN, terminalSteps + QStringList { "--", OKT_CONSOLE_QUESTION_HELPER } + arguments);
    else
        process.start(OKT_CONSOLE_QUESTION_HELPER, arguments);
    HelperOutput output;
    if (!process.waitForStarted(10000))
        return output;
    // Nothing is written to the child through this channel. Closing it gives a child that reads it
    // an end of input instead of a wait until the timeout below.
    process.closeWriteChannel();
    // The exit code and the complete output are there only once the process has ended, so both are
    // read after this wait.
    process.waitForFinished(30000);
    output.exitCode = process.exitCode();
    // Log lines without their time stamps, so that lines read as shown.
    output.out = QString::fromUtf8(process.readAllStandardOutput())
                     .replace("\r\n", "\n")
                     .remove(QRegularExpression("^\\[\\d+\\] ", QRegularExpression::MultilineOption));
    // A terminal turns "\n" into "\r\n", which the replacement above takes back, so the same
    // expected text fits pipes and terminals. A line "[12] Yes|No\r\n" is returned as "Yes|No\n".
    return output;
}

// okt_ptyrun steps that answer each prompt in turn.
QStringList answers(const QString &prompt, const QStringList &typed)
{
    QStringList steps;
    // Waiting for the prompt before each answer keeps the typed text in step with the questions.
    // The added newline stands for the Enter key, so an empty answer sends just that. Two answers
    // give eight arguments.
    for (const QString &answer : typed)
        steps << "--expect" << prompt << "--send" << answer + "\n";
    return steps;
}

} // namespace

class tst_CommandLineFlows : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test function. The handler that initFramework() returns takes the
    // log messages of this process only; the helper has its own.
    void initTestCase() { qInstallMessageHandler(Ostra::initFramework()); }

    void askToContinue_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("result");
        // How many of the typed answers must be refused before one is accepted.
        QTest::addColumn<int>("unknownAnswers");
        QTest::newRow("yes") << QStringList { "yes" } << "result: true" << 0;
        QTest::newRow("Y") << QStringList { "Y" } << "result: true" << 0;
        QTest::newRow("YES") << QStringList { "YES" } << "result: true" << 0;
        QTest::newRow("No") << QStringList { "No" } << "result: false" << 0;
        QTest::newRow("n") << QStringList { "n" } << "result: false" << 0;
        // Neither a word that merely begins like "yes" nor an empty line counts as an answer. Both
        // are refused, and the third prompt takes "y".
        QTest::newRow("yep, empty, then y") << QStringList { "yep", "", "y" } << "result: true" << 2;
    }

    void askToContinue()
    {
        QFETCH(QStringList, typed);
        QFETCH(QString, result);
        QFETCH(int, unknownAnswers);
        const HelperOutput output = ask({ "continue" }, answers("Yes|No", typed));
        QCOMPARE(output.exitCode, 0);
        QVERIFY2(output.out.contains("Do you want to continue?\n"), qPrintable(output.out));
        // The result has to be the last line, so no further question may follow an accepted
        // answer.
        QVERIFY2(output.out.endsWith(result + "\n"), qPrintable(output.out));
        // Each refusal shows the prompt once more: in the last row 2 refusals make 3 prompts, in
        // the others 0 make 1.
        QCOMPARE(output.out.count("Yes|No"), unknownAnswers + 1);
        QCOMPARE(output.out.count("Unknown answer:"), unknownAnswers);
        // Tied to the data: the one row with refused answers starts with "yep". A new row with
        // another wrong answer has to change this line too.
        if (unknownAnswers)
            QVERIFY(output.out.contains("Unknown answer: \"yep\"\n"));
    }

    // Once standard input has ended no answer can come: the question ends
    // with an error instead of asking again.
    void endOfInputEndsTheQuestion_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("continue") << QStringList { "continue" } << "Yes|No";
        QTest::newRow("licence") << QStringList { "licenses" } << "Accept|Reject|Show";
    }

    void endOfInputEndsTheQuestion()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, prompt);
        // The first answer is wrong on purpose, so the input ends at a repeated prompt and not at
        // the first one.
        const HelperOutput output = ask(arguments, { "--expect", prompt, "--send", "maybe\n", "--expect",
                                                     prompt, "--eof" });
        // The helper prints a failed question as text and still exits with 0, so the failure shows
        // only in the output checked below.
        QCOMPARE(output.exitCode, 0);
        QVERIFY2(output.out.endsWith("error: No answer to \"" + prompt + "\": standard input has ended.\n"),
                 qPrintable(output.out));
        // Two prompts and the error that names the question.
        QCOMPARE(output.out.count(prompt), 3);
        // Just the typed word is refused; the end of input must not be counted as one more unknown
        // answer.
        QCOMPARE(output.out.count("Unknown answer: \"maybe\""), 1);
    }

    // Standard output that is no terminal cannot show a question.
    void noTerminal()
    {
        const HelperOutput output = ask({ "continue" }, {}, false);
        QCOMPARE(output.exitCode, 0);
        QVERIFY2(output.out.endsWith("error: User input is required but the output device is not associated "
                                     "with a terminal.\n"),
                 qPrintable(output.out));
        QVERIFY(!output.out.contains("Yes|No"));
    }

    // The licences of the selection: the highest priority first, then by
    // name ignoring case; "Show" shows the text and asks again.
    void acceptLicenses()
    {
        // Five answers serve four licences: "s" shows the GPL text and asks again, "A" accepts
        // GPL, "accept" Apache, "a" bsd and "ACCEPT" zlib.
        const HelperOutput output =
            ask({ "licenses" }, answers("Accept|Reject|Show", { "s", "A", "accept", "a", "ACCEPT" }));
        QCOMPARE(output.exitCode, 0);
        QVERIFY2(output.out.endsWith("result: true\n"), qPrintable(output.out));
        QVERIFY(output.out.contains("GPL text\nline two\n"));
        // The introduction comes once for each licence, so showing a text does not repeat it,
        // while the prompt below is counted 5 times.
        QCOMPARE(output.out.count("You must accept the terms contained in the following license agreement "
                                  "before continuing with the installation:"), 4);
        const QStringList accepted { "GPL", "Apache", "bsd", "zlib" };
        // Each search starts at the line found before, so a licence accepted out of order gives -1
        // and fails the check, just like a missing one.
        qsizetype position = 0;
        for (const QString &name : accepted) {
            const qsizetype next = output.out.indexOf("License \"" + name + "\" accepted by user.\n", position);
            QVERIFY2(next > position, qPrintable(name + " in\n" + output.out));
            position = next;
        }
        QCOMPARE(output.out.count("Accept|Reject|Show"), 5);
    }

    void rejectedLicenseEndsTheAcceptance()
    {
        const HelperOutput output = ask({ "licenses" }, answers("Accept|Reject|Show", { "a", "R" }));
        QCOMPARE(output.exitCode, 0);
        QVERIFY2(output.out.endsWith("License \"Apache\" not accepted by user. Aborting.\nresult: false\n"),
                 qPrintable(output.out));
        QVERIFY(output.out.contains("License \"GPL\" accepted by user.\n"));
        // After the rejection of Apache the next licence is not even mentioned.
        QVERIFY(!output.out.contains("\"bsd\""));
    }

    // Accepted automatically, no prompt is shown, so no terminal is needed,
    // and every licence still has its line.
    void licensesAcceptedAutomatically()
    {
        const HelperOutput output = ask({ "licenses", "auto" }, {}, false);
        QCOMPARE(output.exitCode, 0);
        QVERIFY2(output.out.endsWith("License \"GPL\" accepted by user.\nLicense \"Apache\" accepted by user.\n"
                                     "License \"bsd\" accepted by user.\nLicense \"zlib\" accepted by user.\n"
                                     "result: true\n"),
                 qPrintable(output.out));
        QVERIFY(!output.out.contains("Accept|Reject|Show"));
    }

    void purgeAnsweredNo()
    {
        const HelperOutput output = ask({ "purge" }, answers("Yes|No", { "N" }));
        QCOMPARE(output.exitCode, 0);
        QVERIFY2(output.out.contains("Complete uninstallation was chosen.\nDo you want to continue?\n"),
                 qPrintable(output.out));
        // The status stays what it was: no run has happened.
        QVERIFY2(output.out.endsWith("Uninstallation aborted.\nresult: "
                                     + QString::number(PackageManagerCore::Unfinished) + "\n"),
                 qPrintable(output.out));
    }

    void checkComponentsForInstallation_data()
    {
        QTest::addColumn<QStringList>("names");
        // The expected return value: true as soon as one name could be selected, even when other
        // names gave errors.
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("errors");
        // Expected only for the unstable alias; ordinary refusals leave the flag false.
        QTest::addColumn<bool>("retry");

        QTest::newRow("plain component") << QStringList { "app" } << true << QString() << false;
        QTest::newRow("nothing") << QStringList() << false << QString() << false;
        QTest::newRow("unknown name") << QStringList { "nope" } << false
                                      << "Cannot install nope. Component not found.\n" << false;
        QTest::newRow("virtual") << QStringList { "virt" } << false
                                 << "Cannot install virt. Component is virtual.\n" << false;
        QTest::newRow("below a virtual component")
            << QStringList { "virt.child" } << false
            << "Cannot install virt.child. Component is a descendant of a virtual component virt.\n" << false;
        QTest::newRow("installed") << QStringList { "installed" } << false
                                   << "Component installed already installed\n" << false;
        QTest::newRow("automatic dependency")
            << QStringList { "addon" } << false
            << "Cannot install component addon. Component is installed only as automatic dependency to "
               "app,lib.\n" << false;
        QTest::newRow("not checkable")
            << QStringList { "group" } << false
            << "Cannot install component group. Component is not checkable, meaning you have to select one "
               "of the subcomponents.\n" << false;
        QTest::newRow("virtual alias")
            << QStringList { "hidden-set" } << false
            << "Cannot select hidden-set. Alias is marked virtual, meaning it cannot be selected manually.\n"
            << false;
        // "nope" would give an error of its own, but its line is missing here because the check
        // ends at the unstable alias.
        QTest::newRow("unstable alias stops at once")
            << QStringList { "broken-set", "nope" } << false
            << "Cannot select alias broken-set. There was a problem loading this alias, so it is marked "
               "unstable and cannot be selected.\n" << true;
        QTest::newRow("alias") << QStringList { "set" } << true << QString() << false;
        // Refused names do not stop the check: the names before and after "app" add their lines,
        // "app" is selected and the result is true.
        QTest::newRow("errors and a selection, in order")
            << QStringList { "nope", "app", "virt" } << true
            << "Cannot install nope. Component not found.\nCannot install virt. Component is virtual.\n" << false;
    }

    void checkComponentsForInstallation()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, selected);
        QFETCH(QString, errors);
        QFETCH(bool, retry);

        PackageManagerCore core;
        core.setInstaller();
        Component *app = makeComponent(core, "app");
        makeComponent(core, "lib");
        Component *virt = makeComponent(core, "virt", nullptr, { { "Virtual", "true" } });
        makeComponent(core, "virt.child", virt);
        Component *installed = makeComponent(core, "installed");
        installed->setInstalled();
        makeComponent(core, "addon", nullptr, { { "AutoDependOn", "app, lib" } });
        Component *group = makeComponent(core, "group", nullptr, { { "Checkable", "false" } });
        makeComponent(core, "group.part", group);
        makeAlias(core, "hidden-set", { { "Virtual", "true" }, { "Components", "app" } });
        makeAlias(core, "broken-set", { { "Components", "app" } })
            ->setUnstable(Ostra::ComponentAlias::UnstableError(0), "broken");
        Ostra::ComponentAlias *set = makeAlias(core, "set", { { "Components", "lib" } });
        // Reset after the components and aliases are made, so that the model gets the complete
        // list of root components.
        core.defaultComponentModel()->reset(core.components(PackageManagerCore::Root));

        QString errorText;
        bool retryFlag = false;
        QCOMPARE(core.checkComponentsForInstallation(names, &errorText, &retryFlag, false), selected);
        QCOMPARE(errorText, errors);
        QCOMPARE(retryFlag, retry);
        // This covers the empty list too: it gives no error text, yet the status is Canceled.
        if (!selected)
            QCOMPARE(core.status(), int(PackageManagerCore::Canceled));
        // Checked both ways. "hidden-set" and "broken-set" contain "app", so their rows also prove
        // that a refused alias does not select its components.
        QCOMPARE(app->checkState() == Qt::Checked, names.contains("app"));
        QCOMPARE(set->isSelected(), names.contains("set"));
    }

    void removeWithoutNames()
    {
        PackageManagerCore core;
        // Wrong usage: remove needs names.
        QCOMPARE(core.uninstallComponentsFromCommandLine({}), Ostra::toInt(Ostra::ExitCode::Usage));
    }
};

QTEST_GUILESS_MAIN(tst_CommandLineFlows)
#include "tst_commandlineflows.moc"
