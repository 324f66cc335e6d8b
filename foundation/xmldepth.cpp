#include <foundation/xmldepth.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QIODevice>
#include <QtCore/QXmlStreamReader>

namespace Ostra {

namespace {

class XmlDepth
{
    Q_DECLARE_TR_FUNCTIONS(XmlDepth)

public:
    static QString message(int maxDepth)
    {
        return tr("Elements are nested deeper than %1 levels").arg(maxDepth);
    }

    static QString position(const QString &message, qint64 line, qint64 column)
    {
        return tr("%1 at line %2, column %3.").arg(message).arg(line).arg(column);
    }
};

} // namespace

QString XmlDepthError::toString() const
{
    return isEmpty() ? QString() : XmlDepth::position(message, line, column);
}

XmlDepthError checkXmlDepth(QIODevice *device, int maxDepth)
{
    XmlDepthError result;
    if (!device)
        return result;
    const qint64 start = device->pos();
    {
        QXmlStreamReader reader(device);
        int depth = 0;
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            if (token == QXmlStreamReader::StartElement) {
                if (++depth > maxDepth) {
                    result = xmlDepthExceeded(reader, maxDepth);
                    break;
                }
            } else if (token == QXmlStreamReader::EndElement) {
                --depth;
            } else if (token == QXmlStreamReader::Invalid) {
                break;
            }
        }
    }
    device->seek(start);
    return result;
}

XmlDepthError xmlDepthExceeded(const QXmlStreamReader &reader, int maxDepth)
{
    XmlDepthError result;
    result.line = reader.lineNumber();
    result.column = reader.columnNumber();
    result.message = XmlDepth::message(maxDepth);
    return result;
}

} // namespace Ostra
