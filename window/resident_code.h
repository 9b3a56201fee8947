// Keeps the program's own code in memory, since it is paged in from the share it was started
// from: a server that stops answering must not stop the window at the next page it needs.
#pragma once

#include <cstddef>

namespace varno {

// Locks every page mapped from the program's own file (its code, its read-only data with the
// pictures, its data: well under 1 MB), and nothing of the system's libraries, which lie on the
// local disk. The pages are read in now as well, so that where the lock is refused (a lower
// limit on locked memory) or only pretended, only a machine short of memory pages them out
// again. Returns the bytes mlock said it locked.
std::size_t KeepCodeResident();

}  // namespace varno
