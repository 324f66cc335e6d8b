#pragma once

#include <QtCore/QString>

QT_BEGIN_NAMESPACE
class QIODevice;
class QXmlStreamReader;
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

} // namespace Ostra
