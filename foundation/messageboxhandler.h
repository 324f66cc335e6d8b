#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtWidgets/QMessageBox>

#include <functional>

class QWidget;

namespace Ostra {

// The key of value in the enumeration enumName of metaObject; empty when the
// value has no key.
QString enumToString(const QMetaObject &metaObject, const char *enumName, int value);

// The one place where questions and messages are shown or answered: a fixed
// answer for the box's identifier, else an automatic answer mode, else a
// dialog (GUI) or a console prompt. Main thread only.
class MessageBoxHandler : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(MessageBoxHandler)

public:
    enum AnswerMode {
        NoAnswer = 0,
        AcceptAnswer = 1,
        RejectAnswer = 2,
        DefaultButtonAnswer = 3
    };
    Q_ENUM(AnswerMode)

    enum MessageType {
        criticalType = 0,
        informationType = 1,
        questionType = 2,
        warningType = 3
    };
    Q_ENUM(MessageType)

    static MessageBoxHandler *instance();
    static QWidget *defaultParentWidget();

    AnswerMode automaticAnswerMode() const { return m_answerMode; }
    void setAutomaticAnswerMode(int mode);
    void setAnswerForIdentifier(const QString &identifier, QMessageBox::StandardButton button);
    // Whether a box of this identifier is answered without asking anyone: a
    // fixed answer for it, an answer mode, or a console nobody reads.
    bool answersAutomatically(const QString &identifier) const;
    // True when nobody gave an answer for the question: no GUI, no answer
    // for its identifier or answer mode from the command line, and no
    // terminal to ask on. Such a question would only be rejected.
    bool isUnanswered(const QString &identifier) const;
    void removeAnswerForIdentifier(const QString &identifier) { m_answers.remove(identifier); }
    // True when the answer to a question of this identifier is somebody's
    // choice: an answer set for that identifier, or a person asked in a
    // dialog or at a terminal. A Cancel then means that somebody stopped the
    // run; an answer mode or a console nobody reads only gives up.
    bool isAnswerDeliberate(const QString &identifier) const;

    // Who answered a question that lowers security.
    enum SecurityAnswerSource {
        NobodyAnswered, // no answer for its identifier and nobody to ask
        AnswerForIdentifier,
        PersonAnswered
    };
    Q_ENUM(SecurityAnswerSource)

    // A question whose accepting answer lowers security, such as trusting a
    // certificate nobody vouches for. An answer mode (accept, reject,
    // default) never answers it: only the answer set for its identifier, or
    // a person in a dialog (dialog, when given, shows it; otherwise a
    // standard box) or at a terminal on both standard input and output.
    // Otherwise defaultButton is returned and source says nobody answered.
    QMessageBox::StandardButton showSecurityQuestion(QWidget *parent, const QString &identifier,
        const QString &title, const QString &text, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton, SecurityAnswerSource *source,
        const std::function<QMessageBox::StandardButton()> &dialog = {});

    // Every occurrence of hiddenText (a secret the box shows) is masked in the log.
    QMessageBox::StandardButton showMessageBox(MessageType type, QWidget *parent,
        const QString &identifier, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
        const QString &hiddenText = QString());

    static QMessageBox::StandardButton showCritical(QWidget *parent, const QString &identifier,
        const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
        const QString &hiddenText = QString());
    static QMessageBox::StandardButton showInformation(QWidget *parent, const QString &identifier,
        const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton showQuestion(QWidget *parent, const QString &identifier,
        const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton showWarning(QWidget *parent, const QString &identifier,
        const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // Script entry points; the trailing arguments may be left out.
    Q_INVOKABLE int critical(const QString &identifier, const QString &title, const QString &text,
                             int buttons = QMessageBox::Ok, int button = QMessageBox::NoButton);
    Q_INVOKABLE int information(const QString &identifier, const QString &title,
                                const QString &text, int buttons = QMessageBox::Ok,
                                int button = QMessageBox::NoButton);
    Q_INVOKABLE int question(const QString &identifier, const QString &title, const QString &text,
                             int buttons = QMessageBox::Yes | QMessageBox::No,
                             int button = QMessageBox::NoButton);
    Q_INVOKABLE int warning(const QString &identifier, const QString &title, const QString &text,
                            int buttons = QMessageBox::Ok, int button = QMessageBox::NoButton);

    // The 18 standard buttons in the order an automatic accept prefers them.
    static const QList<QMessageBox::StandardButton> &orderedButtons();

    // The first button of the mode's order that is offered; NoButton if none.
    QMessageBox::StandardButton autoAnswer(QMessageBox::StandardButtons buttons) const;
    // The offered buttons' names joined with "|"; empty for a single button.
    static QString buttonsText(QMessageBox::StandardButtons buttons);

public Q_SLOTS:
    virtual void deleteLater();

private:
    explicit MessageBoxHandler(QObject *parent);

    static QMessageBox::StandardButton execMessageBox(QWidget *parent, QMessageBox::Icon icon,
        const QString &title, const QString &text, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton);
    // The answer set for identifier (or defaultButton when it is not
    // offered) into result; false when none is set.
    bool answerForIdentifier(const QString &identifier, QMessageBox::StandardButtons buttons,
                             QMessageBox::StandardButton defaultButton, QMessageBox::StandardButton *result) const;
    QMessageBox::StandardButton consoleAnswer(QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton) const;

    AnswerMode m_answerMode = NoAnswer;
    // The reject mode was taken because nobody can answer, not asked for.
    bool m_rejectingForNobody = false;
    QList<QMessageBox::StandardButton> m_buttonOrder;
    QHash<QString, int> m_answers;
};

} // namespace Ostra
