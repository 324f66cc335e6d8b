#pragma once

#include <QtCore/QCommandLineParser>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

// The command-line vocabulary of the executable: every option, the hidden
// ones, the positional arguments and the help text that lists the commands.
// Next to QCommandLineParser's own data it keeps a flag table per option name.
class ArgumentParser : public QCommandLineParser
{
public:
    enum OptionFlag {
        // The option only has an effect in command-line runs.
        CommandLineOnly = 0x1,
        // The value after the option is hidden when the arguments are logged.
        Masked = 0x2
    };

    // Registers the whole option table; the caller parses.
    ArgumentParser();
    ~ArgumentParser();

    using QCommandLineParser::addOption;
    // Adds the option and enters each of its names in the flag table with
    // flags. Returns QCommandLineParser::addOption's result.
    bool addOption(const QCommandLineOption &option, int flags);

    // The flags of the option name (without dashes); 0 for none.
    int optionFlags(const QString &name) const;

    // Whether the option name (without dashes) of the program's own table
    // takes a value.
    static bool takesValue(const QString &name);

    // The process arguments for a log line, with the values of masked options
    // replaced by "******".
    QStringList maskedArguments() const;
    // The same over the given argument list.
    QStringList maskedArguments(const QStringList &arguments) const;

private:
    QHash<QString, int> m_flags;
};

// The help of one command word (short or long form): its usage line, what it
// does, the options it reads, an example and the exit codes. Empty for a
// word that is no command.
QString commandHelpText(const QString &word, const QString &program);

// Whether the command takes positional arguments besides key=value pairs.
bool commandTakesArguments(const QString &word);

// The eighteen command words, each short form before its long form, in the
// order the entry point validates them and raises the verbosity by them.
const QStringList &commandWords();
