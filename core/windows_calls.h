// The system calls the Windows file code goes through, in one place, so that a test can make
// them fail the way real files seldom do (an open or a read on a share that stopped answering, a
// short write, a failed flush, a share without locks,
// an end of the file that cannot be asked for or cut back), or give what this machine's files
// cannot (the times of a file system with a coarse clock).
#pragma once

#include <windows.h>

namespace varno {

struct WindowsCalls {
    decltype(&::CreateFileW) CreateFileW;
    decltype(&::ReadFile) ReadFile;
    decltype(&::WriteFile) WriteFile;
    decltype(&::FlushFileBuffers) FlushFileBuffers;
    decltype(&::CloseHandle) CloseHandle;
    decltype(&::LockFileEx) LockFileEx;
    decltype(&::UnlockFileEx) UnlockFileEx;
    decltype(&::GetFileSizeEx) GetFileSizeEx;
    decltype(&::SetEndOfFile) SetEndOfFile;
    decltype(&::GetFileInformationByHandleEx) GetFileInformationByHandleEx;
};

// The calls in use; the real ones unless a test replaced them.
WindowsCalls& Windows();

}  // namespace varno
