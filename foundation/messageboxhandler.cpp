/*
 * Gets answers to the program's questions from a dialog, from the console or without asking
 * anybody. An ordinary question passes through showMessageBox(), which logs it, looks for an
 * answer stored under its identifier, then applies the answer mode, and only after that opens a
 * box or reads the console. showSecurityQuestion() goes a similar way but does not let a general
 * answer mode decide. Stored answers, the mode and the button order derived from it are state of
 * the handler, so they have to be set before the questions they are meant for.
 */
#include <foundation/messageboxhandler.h>

#include <foundation/consoleutils.h>
#include <foundation/loggingcategories.h>
#include <foundation/logmanager.h>
#include <foundation/secretmask.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaEnum>
#include <QtCore/QPointer>
#include <QtGui/QTextDocument>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QApplication>

#include <algorithm>

#include <unistd.h>

namespace Ostra {

namespace {

QMetaEnum standardButtonEnum()
{
    const QMetaObject &metaObject = QMessageBox::staticMetaObject;
    return metaObject.enumerator(metaObject.indexOfEnumerator("StandardButton"));
}

QString buttonName(int button)
{
    return enumToString(QMessageBox::staticMetaObject, "StandardButton", button);
}

// A value outside the enumeration falls through the switch to NoIcon, which showMessageBox() takes
// as a sign to return the default button without a box.
QMessageBox::Icon iconOfType(MessageBoxHandler::MessageType type)
{
    switch (type) {
    case MessageBoxHandler::criticalType:
        return QMessageBox::Critical;
    case MessageBoxHandler::informationType:
        return QMessageBox::Information;
    case MessageBoxHandler::questionType:
        return QMessageBox::Question;
    case MessageBoxHandler::warningType:
        return QMessageBox::Warning;
    }
    return QMessageBox::NoIcon;
}

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

// The cast fails for a plain QCoreApplication and also when there is no application object yet;
// both count as a console run.
bool isGuiRun()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

// One line of standard input without its line end; false at the end of input.
bool readConsoleLine(QString *line)
{
    QByteArray bytes;
    if (!readStandardInputLine(&bytes))
        return false;
    *line = QString::fromLocal8Bit(bytes);
    return true;
}

} // namespace

// Gives an empty string for an unknown enumeration and for a value without a key of its own, such
// as several flags combined.
QString enumToString(const QMetaObject &metaObject, const char *enumName, int value)
{
    const int index = metaObject.indexOfEnumerator(enumName);
    if (index < 0)
        return QString();
    return QString::fromLatin1(metaObject.enumerator(index).valueToKey(value));
}

MessageBoxHandler::MessageBoxHandler(QObject *parent)
    : QObject(parent)
{
}

// The handler is a child of the application object and may be destroyed with it. The QPointer then
// becomes null and the next call makes a new handler, which starts without the earlier answers and
// mode.
MessageBoxHandler *MessageBoxHandler::instance()
{
    static QPointer<MessageBoxHandler> handler;
    if (!handler)
        handler = new MessageBoxHandler(QCoreApplication::instance());
    return handler;
}

// An active modal widget comes first, because a box parented to a window behind it could end up
// below the widget that blocks the input.
QWidget *MessageBoxHandler::defaultParentWidget()
{
    if (!isGuiRun())
        return nullptr;
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

void MessageBoxHandler::setAutomaticAnswerMode(int mode)
{
    // Cleared even when the mode stays the same: a caller that asks for RejectAnswer after the
    // handler had switched to it by itself turns the rejection into a chosen one.
    m_rejectingForNobody = false;
    if (mode == m_answerMode)
        return;
    m_answerMode = AnswerMode(mode);
    m_buttonOrder.clear();
    if (mode == NoAnswer)
        return;
    // autoAnswer() takes the first offered button of this list, so reversing it is all that
    // separates rejecting from accepting.
    m_buttonOrder = orderedButtons();
    if (mode == RejectAnswer)
        std::reverse(m_buttonOrder.begin(), m_buttonOrder.end());
}

// A later answer for the same identifier replaces the earlier one. Whether the button fits is
// checked only when the question comes up, in answerForIdentifier().
void MessageBoxHandler::setAnswerForIdentifier(const QString &identifier,
                                               QMessageBox::StandardButton button)
{
    m_answers.insert(identifier, int(button));
}

// The last condition covers a console run with redirected output, where showMessageBox() rejects
// although no mode was set.
bool MessageBoxHandler::answersAutomatically(const QString &identifier) const
{
    return m_answers.contains(identifier) || m_answerMode != NoAnswer
        || (!isGuiRun() && LogManager::instance().isOutputRedirected());
}

bool MessageBoxHandler::isUnanswered(const QString &identifier) const
{
    if (isGuiRun() || m_answers.contains(identifier))
        return false;
    // A mode that the handler set itself because nobody was there does not count as an answer, so
    // the result stays the same before and after the first rejected box.
    if (m_answerMode != NoAnswer && !m_rejectingForNobody)
        return false;
    return LogManager::instance().isOutputRedirected();
}

// Returns false only when nothing is stored for the identifier. A stored button that is not
// offered still settles the question, with the default: Ok stored for a Yes|No question with
// default No gives No.
bool MessageBoxHandler::answerForIdentifier(const QString &identifier, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton, QMessageBox::StandardButton *result) const
{
    const auto fixed = m_answers.constFind(identifier);
    if (fixed == m_answers.constEnd())
        return false;
    const int answer = fixed.value();
    if (answer != QMessageBox::NoButton && (buttons & QMessageBox::StandardButton(answer))) {
        qCDebug(lcInstallerInstallLog).noquote()
            << QLatin1String("Automatic answer for ") + quoted(identifier)
                + QLatin1String(": ") + quoted(buttonName(answer));
        *result = QMessageBox::StandardButton(answer);
        return true;
    }
    qCDebug(lcInstallerInstallLog).noquote()
        << QLatin1String("Invalid answer ") + quoted(buttonName(answer))
            + QLatin1String("for ") + quoted(identifier)
            + QLatin1String(". Using default value ") + quoted(buttonName(defaultButton))
            + QLatin1String(" instead.");
    *result = defaultButton;
    return true;
}

// Stricter than answersAutomatically(): only an answer stored for this very identifier, or a
// person who can be asked, counts. Any answer mode gives false, whether it was chosen by a caller
// or set by the handler.
bool MessageBoxHandler::isAnswerDeliberate(const QString &identifier) const
{
    if (m_answers.contains(identifier))
        return true;
    if (m_answerMode != NoAnswer)
        return false;
    return isGuiRun() || !LogManager::instance().isOutputRedirected();
}

// Tries the stored answer, then the dialog or the console, and falls back to the default button
// with a warning when neither applies. The source is set to NobodyAnswered first, so each early
// return that does not change it reports that no one decided. A given dialog function replaces the
// standard box in a GUI run.
QMessageBox::StandardButton MessageBoxHandler::showSecurityQuestion(QWidget *parent,
    const QString &identifier, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
    SecurityAnswerSource *source, const std::function<QMessageBox::StandardButton()> &dialog)
{
    qCDebug(lcInstallerInstallLog).noquote() << identifier << ":" << title << ":" << text << buttonsText(buttons);
    *source = NobodyAnswered;

    QMessageBox::StandardButton fixed = QMessageBox::NoButton;
    if (answerForIdentifier(identifier, buttons, defaultButton, &fixed)) {
        // If the stored button was not offered, fixed is the default instead. The comparison keeps
        // such a replacement from being reported as the stored answer.
        if (m_answers.value(identifier) == int(fixed))
            *source = AnswerForIdentifier;
        return fixed;
    }

    // An answer mode covers every question alike; this one needs an answer
    // of its own.
    QMessageBox::StandardButton accepting = QMessageBox::NoButton;
    // Finds the most accepting button on offer, for example Yes for Yes|No. It serves only as the
    // suggestion in the warnings below and is never returned as an answer.
    for (const QMessageBox::StandardButton button : orderedButtons()) {
        if (buttons & button) {
            accepting = button;
            break;
        }
    }
    // A mode set by the handler itself is let through here, so that a console run gets the more
    // fitting warning that nobody can answer.
    if (m_answerMode != NoAnswer && !m_rejectingForNobody) {
        qCWarning(lcInstallerInstallLog).noquote()
            << QStringLiteral("The question %1 is not answered by an automatic answer for all questions; "
                              "answer it with --auto-answer %1=%2.")
                   .arg(identifier, buttonName(accepting));
        return defaultButton;
    }
    if (isGuiRun()) {
        *source = PersonAnswered;
        return dialog ? dialog() : execMessageBox(parent, QMessageBox::Warning, title, text, buttons, defaultButton);
    }
    // Unlike showMessageBox(), this also requires standard input to be a terminal, so an answer
    // piped into the program is not read for such a question.
    if (m_rejectingForNobody || LogManager::instance().isOutputRedirected() || !::isatty(STDIN_FILENO)) {
        qCWarning(lcInstallerInstallLog).noquote()
            << QStringLiteral("Nobody can answer the question %1 here; answer it with --auto-answer %1=%2.")
                   .arg(identifier, buttonName(accepting));
        return defaultButton;
    }
    *source = PersonAnswered;
    return consoleAnswer(buttons, defaultButton);
}

// Runs from the most accepting button to the most refusing one. The order decides automatic
// answers in both directions, and a button missing here could be neither picked automatically nor
// typed on the console.
const QList<QMessageBox::StandardButton> &MessageBoxHandler::orderedButtons()
{
    static const QList<QMessageBox::StandardButton> buttons = {
        QMessageBox::YesToAll, QMessageBox::Yes, QMessageBox::Ok, QMessageBox::Apply,
        QMessageBox::SaveAll, QMessageBox::Save, QMessageBox::Retry, QMessageBox::Ignore,
        QMessageBox::Help, QMessageBox::RestoreDefaults, QMessageBox::Reset, QMessageBox::Open,
        QMessageBox::Cancel, QMessageBox::Close, QMessageBox::Abort, QMessageBox::Discard,
        QMessageBox::No, QMessageBox::NoToAll
    };
    return buttons;
}

QMessageBox::StandardButton MessageBoxHandler::autoAnswer(QMessageBox::StandardButtons buttons) const
{
    if (buttons == QMessageBox::NoButton)
        return QMessageBox::NoButton;
    // For Yes|No|Cancel the accepting order reaches Yes first, while the reversed one reaches No
    // before Cancel. Without a mode the list is empty and the result is NoButton.
    for (const QMessageBox::StandardButton button : m_buttonOrder) {
        if (buttons & button)
            return button;
    }
    return QMessageBox::NoButton;
}

QString MessageBoxHandler::buttonsText(QMessageBox::StandardButtons buttons)
{
    const QMetaEnum enumeration = standardButtonEnum();
    // A single button, or none, has a key of its own and yields an empty text. showMessageBox()
    // relies on this to skip the console question when there is nothing to choose.
    if (enumeration.valueToKey(int(buttons.toInt())))
        return QString();
    // Each button by its own name: the enumeration's aliases (FirstButton
    // for Ok, LastButton for RestoreDefaults) would name the same value.
    QStringList names;
    // Each standard button is one bit, so shifting from Ok to RestoreDefaults visits them all in
    // ascending order; Yes and No together give "Yes|No".
    for (uint value = QMessageBox::Ok; value <= QMessageBox::RestoreDefaults; value <<= 1) {
        if (buttons & QMessageBox::StandardButton(value))
            names.append(QString::fromLatin1(enumeration.valueToKey(int(value))));
    }
    return names.join(QLatin1Char('|'));
}

QMessageBox::StandardButton MessageBoxHandler::showMessageBox(MessageType type, QWidget *parent,
    const QString &identifier, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
    const QString &hiddenText)
{
    const QString offered = buttonsText(buttons);
    QString loggedText = text;
    // Only the logged copy is masked; a dialog still shows the full text. The check matters
    // because an empty search string would match at every position and fill the text with masks.
    if (!hiddenText.isEmpty())
        loggedText.replace(hiddenText, QString::fromUtf16(maskedSecretText));
    qCDebug(lcInstallerInstallLog).noquote() << identifier << ":" << title << ":" << loggedText << offered;

    QMessageBox::StandardButton fixed = QMessageBox::NoButton;
    if (answerForIdentifier(identifier, buttons, defaultButton, &fixed))
        return fixed;

    if (isGuiRun()) {
        // In a GUI run a mode answers without opening a box; the redirection of standard error
        // plays no part on this branch.
        if (m_answerMode != NoAnswer)
            return autoAnswer(buttons);
        const QMessageBox::Icon icon = iconOfType(type);
        if (icon == QMessageBox::NoIcon)
            return defaultButton;
        return execMessageBox(parent, icon, title, text, buttons, defaultButton);
    }

    // Nobody can answer on a console whose output goes elsewhere: reject
    // this and every later box.
    if (LogManager::instance().isOutputRedirected() && m_answerMode == NoAnswer) {
        setAutomaticAnswerMode(RejectAnswer);
        // Has to follow the call above, which resets the flag. It marks the rejection as the
        // handler's own, which isUnanswered() and showSecurityQuestion() tell apart from one that
        // was asked for.
        m_rejectingForNobody = true;
    }

    QMessageBox::StandardButton result = defaultButton;
    if (m_answerMode != NoAnswer) {
        // DefaultButtonAnswer keeps the caller's default; the other modes choose from the ordered
        // list, whatever the default is.
        if (m_answerMode != DefaultButtonAnswer)
            result = autoAnswer(buttons);
        qCDebug(lcInstallerInstallLog).noquote()
            << QLatin1String("Answer: ") + quoted(buttonName(result));
        return result;
    }
    // With at most one button there is no choice to make, so the default is returned without
    // waiting for input.
    if (offered.isEmpty())
        return result;
    return consoleAnswer(buttons, defaultButton);
}

QMessageBox::StandardButton MessageBoxHandler::consoleAnswer(QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton) const
{
    // The offered buttons by name; an answer is a name in any case, or the
    // first letter of a name that no other offered button starts with.
    QHash<QString, QMessageBox::StandardButton> names;
    // Counts how many offered names start with each letter. With Yes, YesToAll and No, "y" counts
    // 2 and is refused as ambiguous, while "n" counts 1 and selects No.
    QHash<QString, int> initials;
    for (const QMessageBox::StandardButton button : orderedButtons()) {
        if (!(buttons & button))
            continue;
        const QString name = buttonName(button).toLower();
        names.insert(name, button);
        ++initials[name.left(1)];
    }
    QString line;
    // The loop ends at the end of input with the default answer.
    try {
        while (readConsoleLine(&line)) {
            const QString answer = line.trimmed().toLower();
            // Full names are looked up before initials, so a complete name works even where its
            // first letter is ambiguous.
            if (const auto named = names.constFind(answer); named != names.constEnd())
                return named.value();
            if (answer.size() == 1 && initials.value(answer) == 1) {
                for (auto it = names.cbegin(); it != names.cend(); ++it) {
                    if (it.key().startsWith(answer))
                        return it.value();
                }
            }
            qCDebug(lcInstallerInstallLog) << "Invalid answer, please retry";
        }
    } catch (const ConsoleInterrupted &) {
        // A question of a run under way is cancelled, which rolls the run
        // back; any other ends with the interruption.
        if (buttons & QMessageBox::Cancel)
            return QMessageBox::Cancel;
        // Without a Cancel button no returned value could express the interruption, so the
        // exception travels on and callers must let it pass or handle it.
        throw;
    }
    return defaultButton;
}

QMessageBox::StandardButton MessageBoxHandler::execMessageBox(QWidget *parent,
    QMessageBox::Icon icon, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    // The box shows rich text, for the links in some messages; a plain
    // message would lose its line breaks there.
    QString shown = text;
    // Only plain text with line breaks is converted: escaping first keeps its special characters
    // literal, and the tags added afterwards survive, so two lines become "a<br>b". Text that
    // looks like rich text is left as it is.
    if (text.contains(QLatin1Char('\n')) && !Qt::mightBeRichText(text))
        shown = text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
    QMessageBox messageBox(icon, title, shown, QMessageBox::NoButton, parent,
                           Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    messageBox.setTextFormat(Qt::RichText);
    // Makes the links in the text selectable and lets them be followed with mouse or keyboard.
    messageBox.setTextInteractionFlags(Qt::TextBrowserInteraction);

    bool defaultSet = false;
    for (uint value = QMessageBox::Ok; value <= QMessageBox::RestoreDefaults; value <<= 1) {
        const auto button = QMessageBox::StandardButton(value);
        if (!(buttons & button))
            continue;
        QAbstractButton *added = messageBox.addButton(button);
        // The button is already added at this point; skipping only leaves out the search for a
        // default, which stops at the first match.
        if (defaultSet || !added)
            continue;
        // The caller's default wins. With NoButton the first button in the accept role is taken:
        // Save for Save|Cancel, but none for Yes|No, since Yes has a role of its own.
        if (defaultButton == button
            || (defaultButton == QMessageBox::NoButton
                && messageBox.buttonRole(added) == QMessageBox::AcceptRole)) {
            messageBox.setDefaultButton(button);
            defaultSet = true;
        }
    }

    const int result = messageBox.exec();
    // Cancel can therefore come back even when it was not among the offered buttons.
    if (result == -1)
        return QMessageBox::Cancel;
    return messageBox.standardButton(messageBox.clickedButton());
}

// The static variants work on the shared handler, so its stored answers and mode apply to them.
// This one also passes on a text to be masked in the log.
QMessageBox::StandardButton MessageBoxHandler::showCritical(QWidget *parent,
    const QString &identifier, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
    const QString &hiddenText)
{
    return instance()->showMessageBox(criticalType, parent, identifier, title, text, buttons,
                                      defaultButton, hiddenText);
}

QMessageBox::StandardButton MessageBoxHandler::showInformation(QWidget *parent,
    const QString &identifier, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return instance()->showMessageBox(informationType, parent, identifier, title, text, buttons,
                                      defaultButton);
}

QMessageBox::StandardButton MessageBoxHandler::showQuestion(QWidget *parent,
    const QString &identifier, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return instance()->showMessageBox(questionType, parent, identifier, title, text, buttons,
                                      defaultButton);
}

QMessageBox::StandardButton MessageBoxHandler::showWarning(QWidget *parent,
    const QString &identifier, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return instance()->showMessageBox(warningType, parent, identifier, title, text, buttons,
                                      defaultButton);
}

// The variants with plain int buttons choose the parent window themselves and convert to the
// enumeration without checking, so the values must be valid QMessageBox buttons.
int MessageBoxHandler::critical(const QString &identifier, const QString &title,
                                const QString &text, int buttons, int button)
{
    return showMessageBox(criticalType, defaultParentWidget(), identifier, title, text,
                          QMessageBox::StandardButtons(buttons), QMessageBox::StandardButton(button));
}

int MessageBoxHandler::information(const QString &identifier, const QString &title,
                                   const QString &text, int buttons, int button)
{
    return showMessageBox(informationType, defaultParentWidget(), identifier, title, text,
                          QMessageBox::StandardButtons(buttons), QMessageBox::StandardButton(button));
}

int MessageBoxHandler::question(const QString &identifier, const QString &title,
                                const QString &text, int buttons, int button)
{
    return showMessageBox(questionType, defaultParentWidget(), identifier, title, text,
                          QMessageBox::StandardButtons(buttons), QMessageBox::StandardButton(button));
}

int MessageBoxHandler::warning(const QString &identifier, const QString &title,
                               const QString &text, int buttons, int button)
{
    return showMessageBox(warningType, defaultParentWidget(), identifier, title, text,
                          QMessageBox::StandardButtons(buttons), QMessageBox::StandardButton(button));
}

// Once the shared handler is gone, the next instance() call makes a new one without the stored
// answers and mode.
void MessageBoxHandler::deleteLater()
{
    QObject::deleteLater();
}

} // namespace Ostra
