// The system calls the Windows file code goes through, in one place, so that a test can make
// them fail the way real files seldom do (an open or a read on a share that stopped answering, a
// short write, a failed flush, a share without locks, an end of the file that cannot be asked for
// or cut back, a seek that fails), or give what this machine's files cannot (the times of a file
// system with a coarse clock, the owners and access lists of links).
#pragma once

#include <windows.h>

#include <aclapi.h>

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
    decltype(&::GetFileInformationByHandle) GetFileInformationByHandle;
    decltype(&::GetFileType) GetFileType;
    decltype(&::GetFileAttributesW) GetFileAttributesW;
    decltype(&::SetFilePointerEx) SetFilePointerEx;
    decltype(&::ReOpenFile) ReOpenFile;
    // A link's target, and its owner and who may write it and its folder: what the rule for
    // links asks.
    decltype(&::DeviceIoControl) DeviceIoControl;
    decltype(&::GetSecurityInfo) GetSecurityInfo;
    // Where the program lies, and the watch on the share's folder.
    decltype(&::GetModuleFileNameW) GetModuleFileNameW;
    decltype(&::GetDriveTypeW) GetDriveTypeW;
    decltype(&::FindFirstChangeNotificationW) FindFirstChangeNotificationW;
    decltype(&::FindNextChangeNotification) FindNextChangeNotification;
    decltype(&::FindCloseChangeNotification) FindCloseChangeNotification;
};

// The calls in use; the real ones unless a test replaced them.
WindowsCalls& Windows();

}  // namespace varno
