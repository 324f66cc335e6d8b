#include <foundation/exitcodes.h>

namespace Ostra {

QString exitCodesHelp()
{
    return QStringLiteral(
        "Exit codes:\n"
        "  0 - the work was done, or a query had nothing to report\n"
        "  1 - failure: disk space, download, operation, installation records, start-up, output\n"
        "  2 - wrong usage: unknown command, option, argument, value or pattern; nothing ran\n"
        "  3 - canceled by the user, a signal or an answer\n"
        "  4 - declined: a question or a license was answered no\n"
        "  5 - nothing to do: the components are installed already, or no update is available\n");
}

} // namespace Ostra
