#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace Ostra {

// Takes the first argument that starts with keyword (any letter case) out of
// arguments, together with every argument equal to it; value gets the text
// behind the keyword. Only the whole argument or its start counts, so a
// keyword inside some other text stays part of that text.
inline bool takeKeywordArgument(QStringList &arguments, const QString &keyword, QString *value)
{
    for (const QString &argument : std::as_const(arguments)) {
        if (!argument.startsWith(keyword, Qt::CaseInsensitive))
            continue;
        const QString found = argument;
        *value = found.mid(keyword.size());
        arguments.removeAll(found);
        return true;
    }
    return false;
}

} // namespace Ostra
