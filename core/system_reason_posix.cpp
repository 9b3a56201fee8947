// The system's reason for a failure, in Russian like the window's other texts: the C library
// of these machines speaks only English.
#include <cerrno>
#include <cstring>
#include <string>

#include "file_io.h"

namespace varno {

// Turns an errno value into a Russian phrase that can be put straight into a message. Codes that
// mean the same to a reader share one phrase: EACCES with EPERM, EMFILE with ENFILE, ETXTBSY with
// EBUSY. A code outside the switch reaches the last line, which gives its number and strerror's
// text, so the result is never empty. The code comes in as an argument and errno is not read here,
// so a caller must save errno before another call can change it.
std::string SystemReason(int code) {
    switch (code) {
        case ENOENT:
            return "файл не найден";
        case EACCES:
        case EPERM:
            return "нет прав доступа";
        case EISDIR:
            return "на месте файла находится папка";
        case ENOTDIR:
            return "одна из частей пути к файлу — не папка";
        case ENXIO:
            return "это не обычный файл";
        case ENOSPC:
            return "на диске нет места";
        case EDQUOT:
            return "исчерпана дисковая квота";
        case EFBIG:
            return "файл превысил допустимый размер";
        case EIO:
            return "ошибка ввода-вывода";
        case EROFS:
            return "диск доступен только для чтения";
        case ENOMEM:
            return "не хватает памяти";
        case ENAMETOOLONG:
            return "слишком длинный путь";
        case ELOOP:
            return "слишком много символических ссылок";
        case EMFILE:
        case ENFILE:
            return "открыто слишком много файлов";
        case ESTALE:
            return "файл на сетевом диске стал недоступен";
        case ENOLCK:
            return "блокировки файлов не поддерживаются";
        case ETXTBSY:
        case EBUSY:
            return "файл занят";
        default:
            break;
    }
    return "системная ошибка " + std::to_string(code) + " (" + std::strerror(code) + ")";
}

}  // namespace varno
