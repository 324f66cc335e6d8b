#pragma once

#include <QtCore/QString>

namespace Ostra {

// Runs the process as the elevated server for the value of "start-server";
// returns the exit code of the process.
int runServerRole(int argc, char *argv[], const QString &startServerValue, const QString &helpText);

} // namespace Ostra
