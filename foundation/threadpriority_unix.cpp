#include <foundation/threadpriority.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Ostra {

void lowerCurrentThreadPriority()
{
    // On Linux the nice value belongs to the thread, named by its id.
    ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), 19);
}

} // namespace Ostra
