#pragma once

namespace tarvil {

// Keeps the process's memory, where keys and texts live, out of core dumps
// (a crash collector would put them on disk) and out of reach of debuggers
// of the same user. Called first thing in main; a failure is ignored, as the
// program works as well without it.
void KeepMemoryOutOfCoreDumps() noexcept;

} // namespace tarvil
