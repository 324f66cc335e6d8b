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

    TextFileContent content;
    QString reason;
    switch (readUtf8TextFile(path, &content, &reason)) {
    case TextReadResult::CannotOpen:
        setError(ErrorFailed, tr("Cannot open file \"%1\" for reading: %2").arg(path, reason));
        return false;
    case TextReadResult::NotUtf8:
        setError(ErrorFailed, tr("Cannot replace lines in file \"%1\": its content is not valid "
                                 "UTF-8 text.").arg(path));
        return false;
    case TextReadResult::Ok:
        break;
    }

    QString replaced;
    QTextStream stream(&content.text, QIODevice::ReadOnly);
    QString line;
    while (stream.readLineInto(&line)) {
        if (line.trimmed().startsWith(searchString))
            replaced += replaceString + QLatin1Char('\n');
        else
            replaced += line + QLatin1Char('\n');
    }
    content.text = replaced;

    if (!writeUtf8TextFile(path, content, &reason)) {
        setError(ErrorFailed, tr("Cannot open file \"%1\" for writing: %2").arg(path, reason));
        return false;
    }
    return true;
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
