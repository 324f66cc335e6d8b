#include <foundation/builtinresources.h>

#include <QtCore/QtGlobal>

// The collections are compiled into the library by the build; Qt registers
// them during static initialisation. The initialisers are declared at global
// scope, where Q_INIT_RESOURCE must run.
static void registerBuiltinResourceCollections()
{
    Q_INIT_RESOURCE(okt_patchlists);
    Q_INIT_RESOURCE(okt_images);
}

namespace Ostra {

void registerBuiltinResources()
{
    registerBuiltinResourceCollections();
}

} // namespace Ostra
