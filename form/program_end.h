// How the program ends once its window is gone, the same for both windows, whatever the share
// does: at once, but for a write into the message file that has begun (write_under_way.h).
#pragma once

#include <chrono>

namespace varno::form {

// How long a write that has begun is given to finish at the end. A post's write and its sync
// take milliseconds on a share that answers, a few round trips on the slowest link; a write
// still out after this waits on a share that has stopped answering, and may wait forever. And
// while it waits it holds the post lock, which other copies' posts wait for no longer than
// LockPatience::kWithoutProgress (2 s) before they tell their users that the file is busy: a
// closed window must not make its colleagues' posts fail. So the end waits as long as they do,
// and no longer. A write cut then is the share's to finish or to drop: the block is in the
// file once or not at all (a block goes in one write, which a server takes whole or not).
inline constexpr std::chrono::milliseconds kWriteFinishBound{2000};

// Lets a write under way finish, within `bound`, and ends the process with `status`, past
// every destructor: a poll, a look or a write stuck on a share that does not answer is neither
// waited for nor has anything destroyed under it. The system lets go of the process's locks.
[[noreturn]] void EndProgram(int status, std::chrono::milliseconds bound = kWriteFinishBound);

}  // namespace varno::form
