// The system's reason for a failure, in Russian like the window's other texts: our own words
// for the common codes, so that they read the same as on Linux whatever the system's language,
// and the system's own message for the rest.
#include <windows.h>

#include <string>

#include "file_io.h"
#include "utf16_windows.h"
#include "windows_errors.h"

namespace varno {
namespace {

// The system's message for `code` in the system's language, without its closing full stop.
std::string SystemMessage(int code) {
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and writes its address
    // through the buffer argument, hence the cast of a pointer to a pointer. IGNORE_INSERTS leaves
    // marks such as %1 as they are, since no arguments are passed to fill them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // The system has no text for this code. The empty result makes SystemReason leave out the
    // brackets.
    if (length == 0 || text == nullptr) {
        return {};
    }
    // The view only points into the system's buffer, so it must be converted before LocalFree
    // releases that buffer.
    std::wstring_view message(text, length);
    // System messages usually end in a full stop and a line break; a text such as "Failed. \r\n"
    // is cut to "Failed" so that it fits inside brackets.
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                                message.back() == L' ' || message.back() == L'.')) {
        message.remove_suffix(1);
    }
    std::string utf8 = NarrowToUtf8(message);
    LocalFree(text);
    return utf8;
}

}  // namespace

// Takes a GetLastError code or one of the core's own constants, and falls back on SystemMessage
// for a code the switch does not name. The number is given in that case even when the system has
// no text, so the result is never empty.
std::string SystemReason(int code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
            return "файл не найден";
        case ERROR_PATH_NOT_FOUND:
            return "папка в пути к файлу не найдена";
        case ERROR_ACCESS_DENIED:
            return "нет прав доступа";
        // Kept apart from ERROR_ACCESS_DENIED so that a folder in the file's place is not reported
        // as missing rights.
        case kErrorDirectoryNotSupported:
            return "на месте файла находится папка";
        case ERROR_SHARING_VIOLATION:
            return "файл открыт другой программой без права совместного доступа";
        case ERROR_LOCK_VIOLATION:
            return "файл заблокирован другой программой";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return "на диске нет места";
        case kErrorDiskQuotaExceeded:
            return "исчерпана дисковая квота";
        case ERROR_FILE_TOO_LARGE:
            return "файл превысил допустимый размер";
        case ERROR_WRITE_FAULT:
        case ERROR_READ_FAULT:
        case ERROR_CRC:
        case ERROR_IO_DEVICE:
            return "ошибка ввода-вывода";
        case ERROR_WRITE_PROTECT:
            return "диск доступен только для чтения";
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return "не хватает памяти";
        case ERROR_FILENAME_EXCED_RANGE:
            return "слишком длинный путь";
        case ERROR_INVALID_NAME:
            return "недопустимое имя файла или папки";
        case ERROR_TOO_MANY_OPEN_FILES:
            return "открыто слишком много файлов";
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return "сетевая папка не найдена";
        case ERROR_NETNAME_DELETED:
        case ERROR_UNEXP_NET_ERR:
        case ERROR_NETWORK_UNREACHABLE:
        case ERROR_DEV_NOT_EXIST:
            return "файл на сетевом диске стал недоступен";
        case ERROR_NOT_SUPPORTED:
            return "операция не поддерживается";
        case ERROR_NOT_READY:
            return "устройство не готово";
        default:
            break;
    }
    const std::string message = SystemMessage(code);
    return "системная ошибка " + std::to_string(code) +
           (message.empty() ? std::string() : " (" + message + ")");
}

}  // namespace varno
