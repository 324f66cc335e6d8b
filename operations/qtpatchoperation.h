#pragma once

#include <operations/updateoperation.h>

#include <QtCore/QCoreApplication>

namespace Ostra {

// "QtPatch": makes a Qt installation that its component has just unpacked
// usable at its new place. The old paths come from the installation's own
// "qmake -query" (or from its output stored in a core value); the listed
// binaries get their path entries rewritten byte for byte and the listed
// text files the old directory replaced. Only files that the component's
// Extract operations recorded are touched. There is no undo.
class QtPatchOperation : public NyUpdater::UpdateOperation
{
    Q_DECLARE_TR_FUNCTIONS(UpdateOperation)

public:
    explicit QtPatchOperation(PackageManagerCore *core = nullptr);

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool checkOperation() override;

    // The paths that match one of the wildcard patterns as a whole ("*"
    // crosses "/"), pattern by pattern; a path matching two patterns is
    // listed twice.
    static QStringList getFilteredContent(const QStringList &paths, const QStringList &patterns);

private:
    QStringList m_installedFiles;
};

} // namespace Ostra
