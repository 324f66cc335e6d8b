#pragma once

#include <QtCore/QString>
#include <QtCore/QXmlStreamReader>

QT_BEGIN_NAMESPACE
class QIODevice;
QT_END_NAMESPACE

namespace Ostra {

// The deepest element nesting accepted in repository indexes and in the list
// of installed packages. Real files nest a handful of levels; a document tree
// or a recursive text read of a much deeper one takes minutes and can
// overflow the stack.
constexpr int MaxXmlDepth = 256;

// Where and why a document nests too deep; empty when it does not.
struct XmlDepthError
{
    qint64 line = 0;
    qint64 column = 0;
    QString message; // the cause, without the position

    bool isEmpty() const { return message.isEmpty(); }
    // The cause with its position.
    QString toString() const;
};

// Streams the document from the device's current position to its end, with
// no recursion and in time linear in its size, then seeks back. A document
// that is malformed before it nests too deep passes: its own reader reports
// the syntax error in its usual form.
XmlDepthError checkXmlDepth(QIODevice *device, int maxDepth = MaxXmlDepth);

// The error checkXmlDepth() gives for a reader that has just read the start
// element one level too deep, for readers that count the depth themselves.
XmlDepthError xmlDepthExceeded(const QXmlStreamReader &reader, int maxDepth = MaxXmlDepth);

// A stream reader that counts the nesting itself and stops at the first
// element nested deeper than checkXmlDepth() allows, with the same error:
// a document is read once instead of checked and then read. Texts with child
// elements are read without recursion.
class DepthLimitedReader
{
public:
    explicit DepthLimitedReader(QIODevice *device);

    // As QXmlStreamReader's (on by default).
    void setNamespaceProcessing(bool enabled) { m_reader.setNamespaceProcessing(enabled); }

    QXmlStreamReader::TokenType readNext();
    // As QXmlStreamReader's: the next start element inside the current one.
    bool readNextStartElement();
    void skipCurrentElement();

    // The text of the current element with that of its children, as
    // QXmlStreamReader::readElementText(IncludeChildElements) gives it.
    QString readElementText();
    // The text of the current element as QDomElement::text() gives it for a
    // document parsed by QDomDocument: the texts and CDATA sections of the
    // element and of its children, without the texts made of spacing only,
    // which the document tree leaves out. Never null.
    QString readDocumentText();

    QXmlStreamReader::TokenType tokenType() const { return m_reader.tokenType(); }
    QStringView qualifiedName() const { return m_reader.qualifiedName(); }
    QXmlStreamAttributes attributes() const { return m_reader.attributes(); }
    bool atEnd() const { return m_reader.atEnd(); }
    bool hasError() const { return m_reader.hasError(); }
    QString errorString() const { return m_reader.errorString(); }
    const XmlDepthError &depthError() const { return m_depthError; }

private:
    enum class TextForm { Stream, DocumentTree };
    QString readText(TextForm form);

    QXmlStreamReader m_reader;
    XmlDepthError m_depthError;
    int m_depth = 0;
};

} // namespace Ostra
