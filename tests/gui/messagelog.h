#pragma once

// Records the messages the process logs while an instance lives, so a test
// can tell which message boxes the code under test raised: the box handler
// logs every box as "identifier : title : text".
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

class MessageLog
{
public:
    MessageLog()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&MessageLog::handle);
    }
    ~MessageLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    Q_DISABLE_COPY(MessageLog)

    // Whether a box with that identifier was raised.
    bool hasBox(const QString &identifier) const
    {
        const QString prefix = identifier + QLatin1String(" : ");
        for (const QString &line : m_lines) {
            if (line.startsWith(prefix))
                return true;
        }
        return false;
    }
    const QStringList &lines() const { return m_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (s_current) {
            s_current->m_lines.append(message);
            if (s_current->m_previous && type != QtDebugMsg)
                s_current->m_previous(type, context, message);
        }
    }

    static inline MessageLog *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};
