// The program's end on each system.
#include "program_end.h"

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "file/write_under_way.h"

namespace varno::form {

// Turns `bound` into a deadline for StopWrites, then flushes the C streams by hand, since neither
// TerminateProcess nor _Exit writes out what they still buffer.
void EndProgram(int status, std::chrono::milliseconds bound) {
    StopWrites(std::chrono::steady_clock::now() + bound);
    std::fflush(nullptr);
#if defined(_WIN32)
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
#endif
    std::_Exit(status);
}

}  // namespace varno::form
