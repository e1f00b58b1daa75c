// Hands the allocator's free pages back to the system. After a large,
// short-lived allocation (a big answer parsed, a player closed) glibc keeps
// the freed pages in the arena of the thread that used them, and a process
// that does it again and again looks as if it leaked. Any thread; a few
// milliseconds at most.
#pragma once

namespace platform {

void releaseFreeMemory();

}  // namespace platform
