/*
 * Limits how deeply XML elements may nest, in two ways that give the same error text and position.
 * checkXmlDepth() makes a separate pass over a device, while DepthLimitedReader counts during the
 * real read. The reader's skipping and text methods all advance through its own readNext(), so
 * m_depth stays in step with the document. Passing the limit raises an error in the wrapped
 * reader, and their loops then end on Invalid.
 */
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
                // The count goes up before the test, so the root is level 1: with a maxDepth of 2,
                // a root with a child passes and a grandchild is reported at depth 3.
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
    // Line and column are where the reader stands now, so the call has to come before the reader
    // moves on from the offending start tag.
    result.line = reader.lineNumber();
    result.column = reader.columnNumber();
    result.message = XmlDepth::message(maxDepth);
    return result;
}

DepthLimitedReader::DepthLimitedReader(QIODevice *device)
    : m_reader(device)
{
}

QXmlStreamReader::TokenType DepthLimitedReader::readNext()
{
    const QXmlStreamReader::TokenType token = m_reader.readNext();
    if (token == QXmlStreamReader::StartElement) {
        if (++m_depth > MaxXmlDepth) {
            m_depthError = xmlDepthExceeded(m_reader);
            // Keeps the wrapped reader on Invalid, so hasError() and errorString() report the
            // depth like a syntax error. m_depthError stays beside it, and a caller can tell the
            // two apart by whether it is empty.
            m_reader.raiseError(m_depthError.toString());
            return QXmlStreamReader::Invalid;
        }
    } else if (token == QXmlStreamReader::EndElement) {
        --m_depth;
    }
    return token;
}

bool DepthLimitedReader::readNextStartElement()
{
    while (readNext() != QXmlStreamReader::Invalid) {
        if (m_reader.isEndElement() || m_reader.isEndDocument())
            return false;
        if (m_reader.isStartElement())
            return true;
    }
    return false;
}

void DepthLimitedReader::skipCurrentElement()
{
    // Starts at 1 for the element the reader is in, whose end tag brings the count to 0. It is
    // separate from m_depth, which readNext() keeps.
    int depth = 1;
    while (depth > 0 && readNext() != QXmlStreamReader::Invalid) {
        if (m_reader.isEndElement())
            --depth;
        else if (m_reader.isStartElement())
            ++depth;
    }
}

QString DepthLimitedReader::readElementText()
{
    return readText(TextForm::Stream);
}

QString DepthLimitedReader::readDocumentText()
{
    return readText(TextForm::DocumentTree);
}

QString DepthLimitedReader::readText(TextForm form)
{
    QString result = form == TextForm::DocumentTree ? QString(QLatin1String("")) : QString();
    int depth = 0;
    for (;;) {
        switch (readNext()) {
        case QXmlStreamReader::Characters:
            // QDomDocument drops a text that is spacing only, unless it is a
            // CDATA section; its test for spacing is QString::trimmed(), which
            // also takes e.g. a no-break space for spacing.
            if (form == TextForm::Stream || m_reader.isCDATA()
                || !(m_reader.isWhitespace() || m_reader.text().trimmed().isEmpty())) {
                result += m_reader.text();
            }
            break;
        case QXmlStreamReader::EntityReference:
            // An entity the reader cannot resolve: the document tree keeps
            // it as a reference node, which adds no text.
            if (form == TextForm::Stream)
                result += m_reader.text();
            break;
        case QXmlStreamReader::StartElement:
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            // An end tag met at depth 0 closes the element the read began in; deeper ones belong
            // to its children.
            if (depth == 0)
                return result;
            --depth;
            break;
        case QXmlStreamReader::Invalid:
            // The text gathered before the error is returned, so only hasError() tells it from a
            // whole text.
            return result;
        default:
            break;
        }
    }
}

} // namespace Ostra
