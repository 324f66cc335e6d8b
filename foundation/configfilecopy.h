#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

QT_BEGIN_NAMESPACE
class QDomDocument;
class QDomNodeList;
QT_END_NAMESPACE

namespace Ostra {

// Copies an installer configuration file to targetFile together with the
// files it names (placed beside it under flattened names), rewrites the copy
// to name them, and drops every element named in elementsToRemove.
// Throws Ostra::Error.
void copyConfigFileAndData(const QString &sourceFile, const QString &targetFile,
                           const QStringList &elementsToRemove = QStringList());

// The per-element step of copyConfigFileAndData: copies the files that the
// path elements among nodes name from sourceDir to targetDir and rewrites
// those elements. Throws Ostra::Error.
void copyConfigChildFiles(QDomDocument &document, const QDomNodeList &nodes,
                          const QString &sourceDir, const QString &targetDir);

} // namespace Ostra
