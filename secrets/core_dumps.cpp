#include "core_dumps.h"

#include <sys/prctl.h>

namespace tarvil {

void KeepMemoryOutOfCoreDumps() noexcept
{
    // Not dumpable: no core is written whatever the core size limit or the
    // system's core pattern, and the same user may not attach a debugger.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace tarvil
