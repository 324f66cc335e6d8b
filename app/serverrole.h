#pragma once

#include <QtCore/QString>

namespace Ostra {

// The parts of the option value "MODE,SOCKET,KEY": the mode runs to the
// first comma, the key from the last comma (when there are two or more),
// and the socket name is what lies between, commas and all.
struct ServerArguments
{
    QString mode;
    QString socketName;
    QString key;
};
ServerArguments parseServerArguments(const QString &value);

// The process's role as the elevated server, for the option value
// "MODE,SOCKET,KEY" of "start-server". A Production server reads its key from
// standard input when KEY is absent or "-", forks and detaches; the first
// process returns 0 once the server listens, 1 with the reason when it
// cannot. helpText is printed on invalid arguments. Returns the exit code.
int runServerRole(int argc, char *argv[], const QString &startServerValue, const QString &helpText);

} // namespace Ostra
