#include "linereplaceoperation.h"

#include <operations/textfileedit_p.h>

#include <QtCore/QIODevice>
#include <QtCore/QTextStream>

namespace Ostra {

LineReplaceOperation::LineReplaceOperation(PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("LineReplace"));
}

void LineReplaceOperation::backup()
{
}

bool LineReplaceOperation::performOperation()
{
    if (!checkArgumentCount(3))
        return false;

    const QStringList args = arguments();
    const QString &path = args.at(0);
    const QString &searchString = args.at(1);
    const QString &replaceString = args.at(2);

    if (searchString.isEmpty()) {
        setError(ErrorInvalidArguments, tr("Invalid argument in %1: Empty search argument is not "
                                           "supported.").arg(name()));
        return false;
    }

    // Every line comes back with a single line feed, also the last one.
    return editUtf8TextFile(this, "Ostra::LineReplaceOperation", path, TextRewrite::Always,
                            [&](QString &text) {
                                QString replaced;
                                QTextStream stream(&text, QIODevice::ReadOnly);
                                QString line;
                                while (stream.readLineInto(&line)) {
                                    if (line.trimmed().startsWith(searchString))
                                        replaced += replaceString + QLatin1Char('\n');
                                    else
                                        replaced += line + QLatin1Char('\n');
                                }
                                text = replaced;
                            });
}

bool LineReplaceOperation::undoOperation()
{
    return true;
}

bool LineReplaceOperation::checkOperation()
{
    return true;
}

} // namespace Ostra
