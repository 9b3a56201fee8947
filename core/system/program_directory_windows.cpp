// The executable's directory on Windows, from the loader's own record of the running program.
#include <windows.h>

#include <string>

#include "system/program_directory.h"
#include "system/utf16_windows.h"
#include "system/windows_calls.h"

namespace varno {

std::string ProgramDirectory() {
    // Wide, so that a folder named in Cyrillic on a machine with another code page still works.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            Windows().GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        // A path that does not fit comes back cut to the buffer's size, without an error on
        // every system version, so only a length below the size is trusted.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768) {
            return {};
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) {
        return {};
    }
    // "C:\varno.exe" lies in "C:\", not in the drive-relative "C:".
    const bool root = slash == 2 && path[1] == L':';
    return NarrowToUtf8(std::wstring_view(path).substr(0, root ? slash + 1 : slash));
}

}  // namespace varno
