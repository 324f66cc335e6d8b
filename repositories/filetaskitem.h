#pragma once

#include <QtCore/QHash>
#include <QtCore/QMetaType>
#include <QtCore/QSharedData>
#include <QtCore/QString>
#include <QtCore/QVariant>

namespace Ostra {

// Roles of the value tables of file task items and results.
enum TaskRole {
    Checksum = 0,
    TaskItem = 1,
    SourceFile = 2,
    TargetFile = 3,
    Name = 4,
    ChecksumMismatch = 5,
    // Why the download of the item failed, when it was not needed for the
    // task to go on (an Updates.xml, whose repository is then left out).
    ErrorText = 6,
    Authenticator = 13,
    // A QVariantMap from urlOrigin() to QAuthenticator: credentials given for
    // other origins that a redirect of the item may reach.
    OriginAuthenticators = 14,
    UserRole = 1000
};

// A table of values by integer role; copies share the table until one writes.
class AbstractTaskData
{
public:
    AbstractTaskData();
    AbstractTaskData(const AbstractTaskData &other);
    AbstractTaskData &operator=(const AbstractTaskData &other);
    virtual ~AbstractTaskData();

    QVariant value(int role) const;
    void insert(int role, const QVariant &value);

private:
    class Data;
    QExplicitlySharedDataPointer<Data> d;
};

class FileTaskItem : public AbstractTaskData
{
public:
    FileTaskItem() = default;
    explicit FileTaskItem(const QString &source);
    FileTaskItem(const QString &source, const QString &target);

    QString source() const { return value(SourceFile).toString(); }
    QString target() const { return value(TargetFile).toString(); }
};

class FileTaskResult : public AbstractTaskData
{
public:
    FileTaskResult() = default;
};

} // namespace Ostra

Q_DECLARE_METATYPE(Ostra::FileTaskItem)
Q_DECLARE_METATYPE(Ostra::FileTaskResult)
