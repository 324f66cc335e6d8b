#pragma once

namespace Ostra {

// Gives the calling thread the lowest scheduling priority, for work that
// must not take processor time from the work it serves (a count that only
// feeds a progress bar). Best effort: a refusal changes nothing.
void lowerCurrentThreadPriority();

} // namespace Ostra
