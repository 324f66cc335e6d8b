#pragma once

#include <gui/packagemanagerpage.h>

namespace Ostra {

// The maintenance wizard's page after the finished page: entering it either
// closes the wizard (an essential component was installed) or asks for the
// wizard to begin again at the introduction page.
class RestartPage : public PackageManagerPage
{
    Q_OBJECT
    Q_DISABLE_COPY(RestartPage)

public:
    // The page's id in the maintenance wizard, after the finished page.
    static constexpr int Id = 0x8001;

    explicit RestartPage(PackageManagerCore *core);

    int nextId() const override;
    void enterPage() override;

Q_SIGNALS:
    void restart();
};

} // namespace Ostra
