// Where the running executable really lies, so the message file is found beside it.
#pragma once

#include <string>

namespace varno {

// The directory of the executable (UTF-8), where its file really lies: on Linux with symbolic
// links resolved, on Windows as the loader found it. Empty if unknown.
std::string ProgramDirectory();

}  // namespace varno
