// What the test program does when a test starts it again as a helper process.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace varno::testing {

// Posts one poster's messages into `file`; the exit status counts the failed posts.
int RunPoster(const std::string& file, int poster);

// Posts one message into `file`, waiting for the lock as a post does; 0 where it went in.
int RunPostOnce(const std::string& file);

// Writes where the core thinks the program lies into `out`.
int WriteProgramDirectoryTo(const std::string& out);

#if !defined(_WIN32)
// Reads `file`, `count` line ends of one kind, within memory limits set just above this
// process's own size; 0 where the bounds held, else the number of the step that failed.
int RunMemoryBound(const std::string& file, std::size_t count);
// Watches posts at the end of `file`, a history of hundreds of MiB, and looks at them after a
// late write and after an edit, within a memory limit set a few MiB above this process's size.
int RunLookBound(const std::string& file);
#endif

// Runs the role named by `arguments` (UTF-8, after the program's name); -1 if there is none.
int RunHelperRole(const std::vector<std::string>& arguments);

}  // namespace varno::testing
