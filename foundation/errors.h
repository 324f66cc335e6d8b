#pragma once

#include <QtCore/QException>
#include <QtCore/QString>
#include <QtNetwork/QNetworkProxy>

#include <repositories/filetaskitem.h>

namespace Ostra {

// The exception of synchronous failures: one message, translated where it is
// thrown. what() is std::exception's; read the text through message().
class Error : public QException
{
public:
    Error() = default;
    explicit Error(const QString &message) : m_message(message) {}
    ~Error() override;

    QString message() const { return m_message; }

    void raise() const override { throw *this; }
    Error *clone() const override { return new Error(*this); }

private:
    QString m_message;
};

// Failures of pool tasks. They travel through futures and are a separate
// branch: a handler for Ostra::Error does not catch them.
class TaskException : public QException
{
public:
    TaskException() = default;
    explicit TaskException(const QString &message) : m_message(message) {}
    ~TaskException() override;

    QString message() const { return m_message; }

    void raise() const override { throw *this; }
    TaskException *clone() const override { return new TaskException(*this); }

private:
    QString m_message;
};

class AuthenticationRequiredException : public TaskException
{
public:
    enum Type : qint32 {
        Proxy = 0,
        Server = 1
    };

    AuthenticationRequiredException(Type type, const QString &message)
        : TaskException(message), m_type(type) {}
    ~AuthenticationRequiredException() override;

    Type type() const { return m_type; }
    QNetworkProxy proxy() const { return m_proxy; }
    void setProxy(const QNetworkProxy &proxy) { m_proxy = proxy; }
    FileTaskItem taskItem() const { return m_taskItem; }
    void setTaskItem(const FileTaskItem &item) { m_taskItem = item; }

    void raise() const override { throw *this; }
    AuthenticationRequiredException *clone() const override
    {
        return new AuthenticationRequiredException(*this);
    }

private:
    Type m_type;
    QNetworkProxy m_proxy;
    FileTaskItem m_taskItem;
};

class CacheTaskException : public QException
{
public:
    CacheTaskException() = default;
    explicit CacheTaskException(const QString &message) : m_message(message) {}
    ~CacheTaskException() override;

    QString message() const { return m_message; }

    void raise() const override { throw *this; }
    CacheTaskException *clone() const override { return new CacheTaskException(*this); }

private:
    QString m_message;
};

class UnzipArchiveException : public QException
{
public:
    UnzipArchiveException() = default;
    explicit UnzipArchiveException(const QString &message) : m_message(message) {}
    ~UnzipArchiveException() override;

    QString message() const { return m_message; }

    void raise() const override { throw *this; }
    UnzipArchiveException *clone() const override { return new UnzipArchiveException(*this); }

private:
    QString m_message;
};

} // namespace Ostra

Q_DECLARE_METATYPE(Ostra::TaskException)
