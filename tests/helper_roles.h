// What the test program does when a test starts it again as a helper process.
#pragma once

#include <string>
#include <vector>

namespace varno::testing {

// Posts one poster's messages into `file`; the exit status counts the failed posts.
int RunPoster(const std::string& file, int poster);

// Posts one message into `file`, waiting for the lock as a post does; 0 where it went in.
int RunPostOnce(const std::string& file);

// Writes where the core thinks the program lies into `out`.
int WriteProgramDirectoryTo(const std::string& out);

// Runs the role named by `arguments` (UTF-8, after the program's name); -1 if there is none.
int RunHelperRole(const std::vector<std::string>& arguments);

}  // namespace varno::testing
