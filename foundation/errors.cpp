#include <foundation/errors.h>

namespace Ostra {

// Out-of-line destructors anchor the vtables in one translation unit.
Error::~Error() = default;
TaskException::~TaskException() = default;
AuthenticationRequiredException::~AuthenticationRequiredException() = default;
CacheTaskException::~CacheTaskException() = default;
UnzipArchiveException::~UnzipArchiveException() = default;

} // namespace Ostra
