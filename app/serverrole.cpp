#include <app/serverrole.h>

#include <cstdio>

namespace Ostra {

// Stand-in until the elevated server is part of this executable.
int runServerRole(int argc, char *argv[], const QString &startServerValue, const QString &helpText)
{
    Q_UNUSED(argc)
    Q_UNUSED(argv)
    Q_UNUSED(startServerValue)
    Q_UNUSED(helpText)
    std::fputs("The elevated server is not available in this build.\n", stderr);
    return 1;
}

} // namespace Ostra
