// The real system calls behind the Windows file code.
#include "windows_calls.h"

namespace varno {

WindowsCalls& Windows() {
    static WindowsCalls calls{::ReadFile, ::WriteFile, ::FlushFileBuffers, ::CloseHandle,
                              ::LockFileEx};
    return calls;
}

}  // namespace varno
