#pragma once

namespace Ostra {

// Registers the framework's compiled-in resource collections (the patch
// lists, the default images and the empty qt.conf). They are registered
// during static initialisation already; calling this again is harmless.
void registerBuiltinResources();

} // namespace Ostra
