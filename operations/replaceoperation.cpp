#include "replaceoperation.h"

#include <operations/textfileedit_p.h>

#include <QtCore/QRegularExpression>

namespace Ostra {

ReplaceOperation::ReplaceOperation(PackageManagerCore *core)
    : UpdateOperation(core)
{
    setName(QStringLiteral("Replace"));
}

void ReplaceOperation::backup()
{
}

bool ReplaceOperation::performOperation()
{
    if (!checkArgumentCount(3, 4))
        return false;

    const QStringList args = arguments();
    const QString &path = args.at(0);
    const QString &before = args.at(1);
    const QString &after = args.at(2);
    QString mode = args.value(3);
    if (mode.isEmpty())
        mode = QStringLiteral("string");

    if (before.isEmpty()) {
        setError(ErrorInvalidArguments, tr("Current search argument calling \"%1\" with empty search "
                                           "argument is not supported.").arg(name()));
        return false;
    }
    if (mode != QLatin1String("string") && mode != QLatin1String("regex")) {
        setError(ErrorInvalidArguments, tr("Current mode argument calling \"%1\" with arguments \"%2\" "
                                           "is not supported. Please use string or regex.")
                                            .arg(name(), args.join(QLatin1String("; "))));
        return false;
    }

    QRegularExpression regex;
    if (mode == QLatin1String("regex")) {
        regex.setPattern(before);
        if (!regex.isValid()) {
            setError(ErrorInvalidArguments,
                     tr("Invalid regular expression \"%1\" calling \"%2\": %3 at offset %4.")
                         .arg(before, name(), regex.errorString(),
                              QString::number(regex.patternErrorOffset())));
            return false;
        }
    }

    TextFileContent content;
    QString reason;
    switch (readUtf8TextFile(path, &content, &reason)) {
    case TextReadResult::CannotOpen:
        setError(ErrorFailed, tr("Cannot open file \"%1\" for reading: %2").arg(path, reason));
        return false;
    case TextReadResult::NotUtf8:
        setError(ErrorFailed, tr("Cannot replace text in file \"%1\": its content is not valid "
                                 "UTF-8 text.").arg(path));
        return false;
    case TextReadResult::Ok:
        break;
    }

    const QString original = content.text;
    if (mode == QLatin1String("regex"))
        content.text.replace(regex, after);
    else
        content.text.replace(before, after, Qt::CaseSensitive);

    if (content.text == original)
        return true; // nothing to change: the file stays as it is

    if (!writeUtf8TextFile(path, content, &reason)) {
        setError(ErrorFailed, tr("Cannot open file \"%1\" for writing: %2").arg(path, reason));
        return false;
    }
    return true;
}

bool ReplaceOperation::undoOperation()
{
    return true;
}

bool ReplaceOperation::checkOperation()
{
    return true;
}

} // namespace Ostra
