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

    const bool isRegex = mode == QLatin1String("regex");
    return editUtf8TextFile(this, "Ostra::ReplaceOperation", path, TextRewrite::WhenChanged,
                            [&](QString &text) {
                                if (isRegex)
                                    text.replace(regex, after);
                                else
                                    text.replace(before, after, Qt::CaseSensitive);
                            });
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
