#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>

namespace Ostra {

class PackageManagerCore;

// The script object "QFileDialog": a directory or file chooser that, in a
// command-line run, takes an automatic answer or asks on the terminal.
class QFileDialogProxy : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(QFileDialogProxy)

public:
    enum class Choice {
        Directory,
        File
    };

    // The core is not owned; without one, every query is a command-line one.
    explicit QFileDialogProxy(PackageManagerCore *core = nullptr);

    // The command-line answer for the query identifier: the automatic answer
    // of answers when it names an existing directory or regular file (as
    // chosen; symbolic links followed), else a line read from the terminal
    // after the prompt "identifier: caption: ". An answer that names nothing
    // suitable gives empty text and a warning. Throws Ostra::Error when no
    // automatic answer exists and standard output is not a terminal.
    static QString answerOnCommandLine(const QHash<QString, QString> &answers,
                                       const QString &caption, const QString &identifier,
                                       Choice choice);

public Q_SLOTS:
    QString getExistingDirectory(const QString &caption, const QString &dir,
                                 const QString &identifier = QStringLiteral("GetExistingDirectory"));
    QString getOpenFileName(const QString &caption, const QString &dir, const QString &filter,
                            const QString &identifier = QStringLiteral("GetExistingFile"));

private:
    bool isCommandLineQuery() const;
    QString commandLineAnswer(const QString &caption, const QString &identifier, Choice choice);

    PackageManagerCore *m_core;
};

} // namespace Ostra
