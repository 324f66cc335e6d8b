// Test tables list many literal strings; let them convert implicitly.
#undef QT_NO_CAST_FROM_ASCII

#include <foundation/messageboxhandler.h>

#include "helperrun.h"

#include <QtCore/QTimer>
#include <QtGui/QTextDocument>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

using namespace Ostra;

Q_DECLARE_METATYPE(QMessageBox::StandardButton)
Q_DECLARE_METATYPE(QMessageBox::StandardButtons)

namespace {

QStringList consoleCommands(const QStringList &setup, const QString &buttons,
                            const QString &defaultButton)
{
    return QStringList { QStringLiteral("handler") } + setup + QStringList { QStringLiteral("ask"), QStringLiteral("Question.Id"), buttons,
                                 defaultButton };
}

} // namespace

class tst_MessageBoxHandler : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        MessageBoxHandler::instance()->setAutomaticAnswerMode(MessageBoxHandler::NoAnswer);
    }

    void orderedButtons()
    {
        const QList<QMessageBox::StandardButton> &buttons = MessageBoxHandler::orderedButtons();
        QCOMPARE(buttons.size(), 18);
        QCOMPARE(buttons.first(), QMessageBox::YesToAll);
        QCOMPARE(buttons.at(2), QMessageBox::Ok);
        QCOMPARE(buttons.at(12), QMessageBox::Cancel);
        QCOMPARE(buttons.last(), QMessageBox::NoToAll);
    }

    void buttonsText_data()
    {
        QTest::addColumn<QMessageBox::StandardButtons>("buttons");
        QTest::addColumn<QString>("text");
        QTest::newRow("single button") << QMessageBox::StandardButtons(QMessageBox::Ok) << QString();
        QTest::newRow("no button") << QMessageBox::StandardButtons() << QString();
        QTest::newRow("yes and no") << (QMessageBox::Yes | QMessageBox::No)
                                    << QStringLiteral("Yes|No");
        QTest::newRow("three") << (QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::Cancel)
                               << QStringLiteral("Retry|Ignore|Cancel");
        // Ok and RestoreDefaults by their own names, not by their aliases.
        QTest::newRow("ok and cancel") << (QMessageBox::Ok | QMessageBox::Cancel) << QStringLiteral("Ok|Cancel");
        QTest::newRow("restore defaults and apply")
            << (QMessageBox::RestoreDefaults | QMessageBox::Apply) << QStringLiteral("Apply|RestoreDefaults");
    }

    void buttonsText()
    {
        QFETCH(QMessageBox::StandardButtons, buttons);
        QFETCH(QString, text);
        QCOMPARE(MessageBoxHandler::buttonsText(buttons), text);
    }

    void automaticModesInGui_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QMessageBox::StandardButtons>("buttons");
        QTest::addColumn<QMessageBox::StandardButton>("expected");
        const auto yesNo = QMessageBox::Yes | QMessageBox::No;
        const auto retry = QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::Cancel;
        QTest::newRow("accept yes/no") << 1 << yesNo << QMessageBox::Yes;
        QTest::newRow("reject yes/no") << 2 << yesNo << QMessageBox::No;
        QTest::newRow("default-button mode picks like accept in a GUI")
            << 3 << yesNo << QMessageBox::Yes;
        QTest::newRow("accept retry/ignore/cancel") << 1 << retry << QMessageBox::Retry;
        QTest::newRow("reject retry/ignore/cancel") << 2 << retry << QMessageBox::Cancel;
        QTest::newRow("nothing offered") << 1 << QMessageBox::StandardButtons()
                                         << QMessageBox::NoButton;
    }

    void automaticModesInGui()
    {
        QFETCH(int, mode);
        QFETCH(QMessageBox::StandardButtons, buttons);
        QFETCH(QMessageBox::StandardButton, expected);
        MessageBoxHandler *handler = MessageBoxHandler::instance();
        handler->setAutomaticAnswerMode(mode);
        QCOMPARE(handler->showMessageBox(MessageBoxHandler::questionType, nullptr,
                     QStringLiteral("Some.Question"), QStringLiteral("Title"),
                     QStringLiteral("Text"), buttons, QMessageBox::No),
                 expected);
    }

    void fixedAnswers()
    {
        MessageBoxHandler *handler = MessageBoxHandler::instance();
        handler->setAutomaticAnswerMode(MessageBoxHandler::AcceptAnswer);
        handler->setAnswerForIdentifier(QStringLiteral("Overwrite"), QMessageBox::No);
        QCOMPARE(handler->question(QStringLiteral("Overwrite"), QStringLiteral("t"),
                                   QStringLiteral("q")),
                 int(QMessageBox::No));

        // A fixed answer that is not offered gives the default and says so.
        handler->setAnswerForIdentifier(QStringLiteral("Confirm"), QMessageBox::Cancel);
        QTest::ignoreMessage(QtDebugMsg,
            "Invalid answer \"Cancel\"for \"Confirm\". Using default value \"No\" instead.");
        QCOMPARE(handler->showQuestion(nullptr, QStringLiteral("Confirm"), QStringLiteral("t"),
                                       QStringLiteral("q"), QMessageBox::Yes | QMessageBox::No,
                                       QMessageBox::No),
                 QMessageBox::No);
        // Identifiers match case-sensitively: this one falls to the mode.
        QCOMPARE(handler->question(QStringLiteral("overwrite"), QStringLiteral("t"),
                                   QStringLiteral("q")),
                 int(QMessageBox::Yes));
    }

    // A question that lowers security is answered by the answer set for it
    // or by a person, never by an answer mode.
    void securityQuestion_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("fixedAnswer");
        QTest::addColumn<QMessageBox::StandardButton>("expected");
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("dialogShown");
        QTest::newRow("accept mode") << 1 << false << QMessageBox::Cancel << int(MessageBoxHandler::NobodyAnswered)
                                     << false;
        QTest::newRow("reject mode") << 2 << false << QMessageBox::Cancel << int(MessageBoxHandler::NobodyAnswered)
                                     << false;
        QTest::newRow("default mode") << 3 << false << QMessageBox::Cancel << int(MessageBoxHandler::NobodyAnswered)
                                      << false;
        QTest::newRow("answer for the question, accept mode")
            << 1 << true << QMessageBox::Yes << int(MessageBoxHandler::AnswerForIdentifier) << false;
        QTest::newRow("a person in the dialog") << 0 << false << QMessageBox::Yes
                                                << int(MessageBoxHandler::PersonAnswered) << true;
    }

    void securityQuestion()
    {
        QFETCH(int, mode);
        QFETCH(bool, fixedAnswer);
        QFETCH(QMessageBox::StandardButton, expected);
        QFETCH(int, source);
        QFETCH(bool, dialogShown);
        MessageBoxHandler *handler = MessageBoxHandler::instance();
        handler->setAutomaticAnswerMode(mode);
        const QString identifier = QStringLiteral("Trust.%1").arg(QString::fromLatin1(QTest::currentDataTag()));
        if (fixedAnswer)
            handler->setAnswerForIdentifier(identifier, QMessageBox::Yes);
        bool shown = false;
        MessageBoxHandler::SecurityAnswerSource answeredBy = MessageBoxHandler::PersonAnswered;
        const QMessageBox::StandardButton answer = handler->showSecurityQuestion(
            nullptr, identifier, QStringLiteral("Title"), QStringLiteral("Trust it?"),
            QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel, &answeredBy, [&shown]() {
                shown = true;
                return QMessageBox::Yes;
            });
        QCOMPARE(answer, expected);
        QCOMPARE(int(answeredBy), source);
        QCOMPARE(shown, dialogShown);
    }

    void dialogDefaultButton_data()
    {
        QTest::addColumn<QMessageBox::StandardButtons>("buttons");
        QTest::addColumn<QMessageBox::StandardButton>("requested");
        QTest::addColumn<QMessageBox::StandardButton>("expectedDefault");
        QTest::newRow("ok/cancel: accept role") << (QMessageBox::Ok | QMessageBox::Cancel)
            << QMessageBox::NoButton << QMessageBox::Ok;
        QTest::newRow("yes/no: none") << (QMessageBox::Yes | QMessageBox::No)
            << QMessageBox::NoButton << QMessageBox::NoButton;
        QTest::newRow("requested no") << (QMessageBox::Yes | QMessageBox::No)
            << QMessageBox::No << QMessageBox::No;
    }

    void dialogDefaultButton()
    {
        QFETCH(QMessageBox::StandardButtons, buttons);
        QFETCH(QMessageBox::StandardButton, requested);
        QFETCH(QMessageBox::StandardButton, expectedDefault);

        QMessageBox::StandardButton seenDefault = QMessageBox::Abort;
        QString seenText;
        Qt::TextFormat seenFormat = Qt::PlainText;
        QTimer::singleShot(0, this, [&]() {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            seenDefault = box->defaultButton() ? box->standardButton(box->defaultButton())
                                               : QMessageBox::NoButton;
            seenText = box->text();
            seenFormat = box->textFormat();
            box->button(QMessageBox::StandardButton(int(buttons) & -int(buttons)))->click();
        });
        const QMessageBox::StandardButton clicked = MessageBoxHandler::showWarning(nullptr,
            QStringLiteral("Dialog.Id"), QStringLiteral("Title"), QStringLiteral("<b>Text</b>"),
            buttons, requested);
        QCOMPARE(seenDefault, expectedDefault);
        QCOMPARE(seenText, QStringLiteral("<b>Text</b>"));
        QCOMPARE(seenFormat, Qt::RichText);
        // The clicked button (the lowest offered one) is the answer.
        QCOMPARE(int(clicked), int(buttons) & -int(buttons));
    }

    // A plain message keeps its line breaks in the rich-text box; a rich
    // one is shown as written.
    void dialogKeepsLineBreaks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plain");
        QTest::newRow("plain with line breaks") << "First line.\nSecond <line> & more."
                                                << "First line.\nSecond <line> & more.";
        QTest::newRow("rich") << "<b>First</b><br>Second" << "First\nSecond";
    }

    void dialogKeepsLineBreaks()
    {
        QFETCH(QString, text);
        QFETCH(QString, plain);
        QString seen;
        QTimer::singleShot(0, this, [&]() {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            QTextDocument document;
            document.setHtml(box->text());
            seen = document.toPlainText();
            box->button(QMessageBox::Ok)->click();
        });
        MessageBoxHandler::showWarning(nullptr, QStringLiteral("Breaks.Id"), QStringLiteral("Title"), text);
        QCOMPARE(seen, plain);
    }

    void dialogClosedWithEscape()
    {
        QTimer::singleShot(0, this, []() {
            if (QWidget *box = QApplication::activeModalWidget())
                QTest::keyClick(box, Qt::Key_Escape);
        });
        QCOMPARE(MessageBoxHandler::showQuestion(nullptr, QStringLiteral("Esc"),
                     QStringLiteral("t"), QStringLiteral("q"),
                     QMessageBox::Ok | QMessageBox::Cancel),
                 QMessageBox::Cancel);
    }

    void dialogIconOfType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QMessageBox::Icon>("icon");
        QTest::newRow("critical") << int(MessageBoxHandler::criticalType) << QMessageBox::Critical;
        QTest::newRow("information") << int(MessageBoxHandler::informationType)
                                     << QMessageBox::Information;
        QTest::newRow("question") << int(MessageBoxHandler::questionType) << QMessageBox::Question;
        QTest::newRow("warning") << int(MessageBoxHandler::warningType) << QMessageBox::Warning;
    }

    void dialogIconOfType()
    {
        QFETCH(int, type);
        QFETCH(QMessageBox::Icon, icon);

        QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
        QString seenTitle;
        QTimer::singleShot(0, this, [&]() {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            seenIcon = box->icon();
            seenTitle = box->windowTitle();
            box->button(QMessageBox::Ok)->click();
        });
        const QMessageBox::StandardButton clicked = MessageBoxHandler::instance()->showMessageBox(
            MessageBoxHandler::MessageType(type), nullptr, QStringLiteral("Icon.Id"),
            QStringLiteral("Title of the box"), QStringLiteral("Text"), QMessageBox::Ok);
        QCOMPARE(clicked, QMessageBox::Ok);
        QCOMPARE(seenIcon, icon);
        QCOMPARE(seenTitle, QStringLiteral("Title of the box"));
    }

    // Runs without a GUI, in the helper process.
    void console_data()
    {
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("buttons");
        QTest::addColumn<QString>("defaultButton");
        QTest::addColumn<QString>("expected");
        QTest::newRow("redirected output rejects") << QStringList() << "Yes|No" << "Yes" << "No";
        QTest::newRow("accept mode") << QStringList { "mode", "1" } << "Yes|No" << "No" << "Yes";
        QTest::newRow("reject mode") << QStringList { "mode", "2" } << "Yes|No" << "Yes" << "No";
        QTest::newRow("default-button mode keeps the default")
            << QStringList { "mode", "3" } << "Yes|No" << "No" << "No";
        QTest::newRow("fixed answer") << QStringList { "answer", "Question.Id", "Yes" }
                                      << "Yes|No" << "No" << "Yes";
        QTest::newRow("fixed answer not offered gives the default")
            << QStringList { "mode", "1", "answer", "Question.Id", "Cancel" }
            << "Yes|No" << "No" << "No";
    }

    void console()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, buttons);
        QFETCH(QString, defaultButton);
        QFETCH(QString, expected);
        const HelperResult result = runHelper(consoleCommands(setup, buttons, defaultButton));
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(QString::fromUtf8(result.out.trimmed()), QStringLiteral("answer=") + expected);
    }

    void redirectedRejectStaysForLaterBoxes()
    {
        const HelperResult result = runHelper({ QStringLiteral("handler"), QStringLiteral("verbose"),
            QStringLiteral("ask"), QStringLiteral("First"), QStringLiteral("Yes|No"), QStringLiteral("Yes"),
            QStringLiteral("ask"), QStringLiteral("Second"), QStringLiteral("Ok|Cancel"), QStringLiteral("Ok") });
        QCOMPARE(outputLines(result.out), QStringList({ "answer=No", "answer=Cancel" }));
        const QString out = QString::fromUtf8(result.err);
        QVERIFY2(out.contains(QLatin1String("] First : Title : Question? Yes|No\n")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("] Answer: \"No\"\n")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("] Answer: \"Cancel\"\n")), qPrintable(out));
    }

    void interactiveConsole_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("buttons");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exact key accepted")
            << QStringList { "--send", "Yes\n" } << "Yes|No" << "Yes";
        QTest::newRow("any case") << QStringList { "--send", "yES\n" } << "Yes|No" << "Yes";
        QTest::newRow("first letter") << QStringList { "--send", "n\n" } << "Yes|No" << "No";
        QTest::newRow("first letter, upper case") << QStringList { "--send", "Y\n" } << "Yes|No" << "Yes";
        QTest::newRow("unoffered buttons are asked again")
            << QStringList { "--send", "Cancel\nNoButton\nc\nNo\n" } << "Yes|No" << "No";
        QTest::newRow("end of input gives the default")
            << QStringList { "--send", "maybe\n", "--expect", "Invalid answer", "--eof" }
            << "Yes|No" << "Ignore";
        QTest::newRow("single button: no question asked") << QStringList() << "Ok" << "Ignore";
    }

    void interactiveConsole()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, buttons);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString results = dir.filePath(QStringLiteral("results"));
        const HelperResult result = runHelper({ QStringLiteral("results"), results,
            QStringLiteral("handler"), QStringLiteral("verbose"), QStringLiteral("ask"),
            QStringLiteral("Question.Id"), buttons, QStringLiteral("Ignore") },
            QByteArray(), steps, true);
        QCOMPARE(result.exitCode, 0);
        QFile file(results);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll().trimmed()), QStringLiteral("answer=") + expected);
    }
};

QTEST_MAIN(tst_MessageBoxHandler)
#include "tst_messageboxhandler.moc"
