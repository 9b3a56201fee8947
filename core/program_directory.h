// Where the running executable really lies, so the message file is found beside it.
#pragma once

#include <string>

namespace varno {

// The directory of the executable with symbolic links resolved (UTF-8); empty if unknown.
std::string ProgramDirectory();

}  // namespace varno
