#include <repositories/versioncompare.h>

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

namespace NyUpdater {

namespace {

bool isNumeric(const QString &part, qlonglong *value)
{
    bool ok = false;
    *value = part.toLongLong(&ok, 10);
    return ok;
}

int sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

} // namespace

int compareVersionStrings(const QString &left, const QString &right)
{
    if (left == right)
        return 0;

    static const QRegularExpression separators(QStringLiteral("\\.|-|_"));
    QStringList leftParts = left.split(separators);
    QStringList rightParts = right.split(separators);

    qsizetype i = 0;
    for (;;) {
        const bool leftDone = i >= leftParts.size();
        const bool rightDone = i >= rightParts.size();
        qlonglong unused = 0;
        if (leftDone && rightDone)
            return 0;
        // The one next part of the longer list decides: a number makes it
        // newer (1.0 < 1.0.0), text makes it older (1.0-beta < 1.0).
        if (leftDone)
            return isNumeric(rightParts.at(i), &unused) ? -1 : 1;
        if (rightDone)
            return isNumeric(leftParts.at(i), &unused) ? 1 : -1;

        QString &l = leftParts[i];
        QString &r = rightParts[i];
        for (;;) {
            qlonglong leftValue = 0;
            qlonglong rightValue = 0;
            const bool leftNumeric = isNumeric(l, &leftValue);
            const bool rightNumeric = isNumeric(r, &rightValue);
            if (leftNumeric && rightNumeric) {
                if (leftValue != rightValue)
                    return leftValue < rightValue ? -1 : 1;
                break;
            }
            if (l == QLatin1String("x") || r == QLatin1String("x"))
                return 0;

            if (!leftNumeric && !rightNumeric && !l.isEmpty()) {
                qsizetype common = 0;
                while (common < l.size() && common < r.size() && l.at(common) == r.at(common))
                    ++common;
                if (common > 0) {
                    // 1.0rc10 against 1.0rc9: drop "0rc", compare 10 with 9.
                    l.remove(0, common);
                    r.remove(0, common);
                    continue;
                }
            }
            const int result = sign(QString::compare(l, r, Qt::CaseSensitive));
            if (result != 0)
                return result;
            break;
        }
        ++i;
    }
}

} // namespace NyUpdater
