#include <foundation/secretmask.h>

#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtXml/QDomNode>

namespace Ostra {

QString maskedUrl(const QUrl &url)
{
    if (url.userInfo().isEmpty() && url.userName().isEmpty() && url.password().isEmpty())
        return url.toString();
    QUrl masked(url);
    masked.setUserInfo(QString::fromUtf16(maskedSecretText));
    return masked.toString();
}

QString maskSecrets(const QString &text)
{
    // Most log lines carry neither: keep the common case cheap.
    const bool mayHoldElement = text.contains(QLatin1String("password"), Qt::CaseInsensitive);
    const bool mayHoldUrl = text.contains(QLatin1String("://")) && text.contains(u'@');
    if (!mayHoldElement && !mayHoldUrl)
        return text;

    QString result = text;
    if (mayHoldElement) {
        // <Password>, <Password attr="..">, <ProxyPassword>: hide the text up
        // to the next tag, or to the end when the closing tag is cut off.
        static const QRegularExpression element(
            QStringLiteral("(<(?i:[\\w.:-]*password)(?:\\s[^>]*)?(?<!/)>)[^<]+"));
        result.replace(element, QStringLiteral("\\1****"));
    }
    if (mayHoldUrl) {
        // The user information of an authority: no '/', '?', '#' or blank
        // before the '@'.
        static const QRegularExpression userInfo(
            QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)[^/?#\\s@]+@"));
        result.replace(userInfo, QStringLiteral("\\1****@"));
    }
    return result;
}

namespace {

QString xmlTextWithoutPasswords(const QDomNode &node)
{
    if (node.isText()) // CDATA sections are text nodes too
        return node.toCharacterData().data();
    if (node.isElement()
        && node.toElement().tagName().endsWith(QLatin1String("password"), Qt::CaseInsensitive)) {
        return QString::fromUtf16(maskedSecretText);
    }
    QString text;
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
        text += xmlTextWithoutPasswords(child);
    return text;
}

} // namespace

QString maskedXmlText(const QDomNode &node)
{
    return maskSecrets(xmlTextWithoutPasswords(node));
}

} // namespace Ostra
