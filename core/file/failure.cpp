// Every sentence a failure of the message file is reported in, in one table.
#include "file/failure.h"

#include <string_view>

namespace varno {
namespace {

struct Sentence {
    Operation operation;
    FailureKind kind;
    // "{file}" stands for the path in quotes, "{reason}" for the system's reason.
    std::string_view text;
};

constexpr Sentence kSentences[] = {
    {Operation::Locate, FailureKind::Unknown,
     "Не удалось узнать, в какой папке лежит программа, и найти рядом с ней файл сообщений "
     "Message.txt."},
    {Operation::OpenToRead, FailureKind::System,
     "Не удалось открыть файл сообщений {file}: {reason}."},
    {Operation::OpenToRead, FailureKind::NotRegular,
     "Не удалось открыть файл сообщений {file}: это не обычный файл."},
    {Operation::OpenToRead, FailureKind::UntrustedLink,
     "Не удалось открыть файл сообщений {file}: на его месте стоит символическая ссылка, "
     "которую мог подложить другой пользователь, и программа по ней не переходит. "
     "Попросите администратора положить в папку сам файл вместо ссылки."},
    // Explorer's "New, Text Document" and touch make such a file; so tell what to put in it.
    {Operation::Read, FailureKind::Empty,
     "Файл сообщений {file} пуст. Запишите в него хотя бы одну строку текста в кодировке "
     "Windows-1251 (в Блокноте русской Windows: «Сохранить как», кодировка ANSI)."},
    {Operation::Read, FailureKind::Utf16,
     "Файл сообщений {file} сохранён в кодировке Юникод (UTF-16), а программа читает и пишет "
     "только Windows-1251: первое же сообщение испортило бы файл. Сохраните его заново в "
     "кодировке Windows-1251 (в Блокноте русской Windows: «Сохранить как», кодировка ANSI) и "
     "запустите программу снова."},
    {Operation::Read, FailureKind::Utf8,
     "Файл сообщений {file} сохранён в кодировке UTF-8 с меткой порядка байтов, а программа "
     "читает и пишет только Windows-1251: русские буквы файла были бы видны искажёнными, а "
     "сообщения смешали бы в нём две кодировки. Сохраните его заново в кодировке Windows-1251 "
     "(в Блокноте русской Windows: «Сохранить как», кодировка ANSI) и запустите программу "
     "снова."},
    {Operation::Read, FailureKind::System, "Не удалось прочитать файл сообщений {file}: {reason}."},
    {Operation::Read, FailureKind::TooLarge,
     "Не удалось прочитать файл сообщений {file}: файл превысил допустимый размер."},
    {Operation::Read, FailureKind::NoMemory,
     "Не удалось прочитать файл сообщений {file}: не хватает памяти."},
    {Operation::OpenToAppend, FailureKind::System,
     "Не удалось записать сообщение в файл {file}: {reason}."},
    {Operation::OpenToAppend, FailureKind::NotRegular,
     "Не удалось записать сообщение в файл {file}: это не обычный файл."},
    {Operation::OpenToAppend, FailureKind::LocksStayLocal,
     "Не удалось записать сообщение в файл {file}: общая папка подключена через программу FUSE, "
     "которая не передаёт блокировки файлов на сервер или о которой это неизвестно, и "
     "сообщения с разных компьютеров могли бы затирать друг друга. Попросите администратора "
     "подключить общую папку средствами системы (mount -t cifs или mount -t nfs), без "
     "программ FUSE."},
    {Operation::OpenToAppend, FailureKind::CopyStaysLocal,
     "Не удалось записать сообщение в файл {file}: папка лежит в файловой системе overlay, под "
     "которой есть сетевая папка или слой, о котором это неизвестно, и сообщение попало бы в "
     "копию файла на этом компьютере, которую другие не видят. Попросите администратора "
     "подключить общую папку средствами системы (mount -t cifs или mount -t nfs), без overlay."},
    {Operation::OpenToAppend, FailureKind::UntrustedLink,
     "Не удалось записать сообщение в файл {file}: на его месте стоит символическая ссылка, "
     "которую мог подложить другой пользователь, и программа по ней не переходит. "
     "Попросите администратора положить в папку сам файл вместо ссылки."},
    // Someone saved the file again as UTF-16 after this copy started.
    {Operation::OpenToAppend, FailureKind::Utf16,
     "Не удалось записать сообщение в файл {file}: файл сохранён в кодировке Юникод (UTF-16), "
     "и сообщение в Windows-1251 испортило бы его. Попросите администратора сохранить файл "
     "заново в кодировке Windows-1251."},
    {Operation::Lock, FailureKind::Busy,
     "Не удалось записать сообщение в файл {file}: файл занят другой копией программы. "
     "Попробуйте ещё раз."},
    // Where the lock stays taken and the file does not move, the holder is most likely a desktop
    // that vanished in the middle of a post: trying again helps only once the server lets it go.
    {Operation::Lock, FailureKind::HeldStill,
     "Не удалось записать сообщение в файл {file}: файл занят другим компьютером, который, "
     "возможно, потерял связь с сервером. Сообщения снова будут записываться, как только "
     "сервер освободит файл; текст остался в поле ввода."},
    {Operation::Lock, FailureKind::System,
     "Не удалось заблокировать файл сообщений {file} для записи: {reason}."},
    {Operation::Write, FailureKind::System,
     "Не удалось записать сообщение в файл {file}: {reason}."},
    {Operation::Write, FailureKind::Closing,
     "Сообщение не записано в файл {file}: программа закрывалась."},
    {Operation::Sync, FailureKind::System,
     "Не удалось сохранить сообщение в файле {file}: {reason}."},
    {Operation::Close, FailureKind::System,
     "Не удалось сохранить сообщение в файле {file}: {reason}."},
    {Operation::OpenWindow, FailureKind::System, "Не удалось открыть окно программы: {reason}."},
};

// In Russian like the window's other texts, and our own, so that they read the same whatever
// the language of the system or of its C library (these machines' speaks only English).
struct ReasonWords {
    Reason reason;
    std::string_view text;
};

constexpr ReasonWords kReasons[] = {
    {Reason::NotFound, "файл не найден"},
    {Reason::FolderNotFound, "папка в пути к файлу не найдена"},
    {Reason::AccessDenied, "нет прав доступа"},
    {Reason::FolderInPlace, "на месте файла находится папка"},
    {Reason::PathThroughAFile, "одна из частей пути к файлу — не папка"},
    {Reason::NotRegular, "это не обычный файл"},
    {Reason::DiskFull, "на диске нет места"},
    {Reason::QuotaExceeded, "исчерпана дисковая квота"},
    {Reason::FileTooLarge, "файл превысил допустимый размер"},
    {Reason::InputOutput, "ошибка ввода-вывода"},
    {Reason::ReadOnly, "диск доступен только для чтения"},
    {Reason::NoMemory, "не хватает памяти"},
    {Reason::PathTooLong, "слишком длинный путь"},
    {Reason::BadName, "недопустимое имя файла или папки"},
    {Reason::TooManyLinks, "слишком много символических ссылок"},
    {Reason::TooManyOpenFiles, "открыто слишком много файлов"},
    {Reason::ShareNotFound, "сетевая папка не найдена"},
    {Reason::ShareGone, "файл на сетевом диске стал недоступен"},
    {Reason::NoLocks, "блокировки файлов не поддерживаются"},
    {Reason::FileBusy, "файл занят"},
    {Reason::NotShared, "файл открыт другой программой без права совместного доступа"},
    {Reason::LockedByAnother, "файл заблокирован другой программой"},
    {Reason::NotSupported, "операция не поддерживается"},
    {Reason::NotReady, "устройство не готово"},
};

// A post whose outcome waits for the share: what the user sees meanwhile and afterwards.
constexpr std::string_view kNotKnownYet =
    "Пока не удалось узнать, сохранено ли сообщение в файле {file}: {reason}. Текст остался в "
    "поле ввода. Как только файл снова станет доступен, программа проверит, сохранилось ли "
    "сообщение: если да, поле ввода очистится, если нет, появится сообщение об ошибке.";

// What to do where a read finds no file, as an admin does at the first start in a new folder.
constexpr std::string_view kMissingFileAdvice =
    " Положите в папку программы файл Message.txt хотя бы с одной строкой текста в кодировке "
    "Windows-1251: например, переименуйте в Message.txt файл Message.txt.new из архива "
    "программы.";

// What to do where a post may not write the file: each of the three places where Windows keeps
// a right that a write needs, as an admin finds it, and the one of Linux.
constexpr std::string_view kNoWriteRightAdvice =
    " Попросите администратора проверить три места: у файла Message.txt не должен стоять "
    "атрибут «Только чтение» («Свойства», «Общие»); у вас должно быть право «Изменение» на сам "
    "файл («Свойства», «Безопасность»); и право «Изменение» в разрешениях общей папки на "
    "сервере («Свойства» папки, «Доступ», «Расширенная настройка», «Разрешения»). На Linux "
    "файл должен быть доступен вам для записи.";

// The core makes no other failure; this is only there so that no report is ever empty.
constexpr std::string_view kAnyOther = "Ошибка файла сообщений {file}.";

constexpr std::string_view kFile = "{file}";
constexpr std::string_view kReason = "{reason}";

}  // namespace

std::string SystemReason(int code) {
    const Reason reason = ReasonOf(code);
    for (const ReasonWords& each : kReasons) {
        if (each.reason == reason) {
            return std::string(each.text);
        }
    }
    const std::string message = SystemMessage(code);
    return "системная ошибка " + std::to_string(code) +
           (message.empty() ? std::string() : " (" + message + ")");
}

namespace {

std::string Filled(std::string_view sentence, const Failure& failure, const std::string& path) {
    // One pass over the sentence, so that a path with braces in it stays as it is.
    std::string report;
    for (std::size_t at = 0; at < sentence.size();) {
        if (sentence.substr(at).starts_with(kFile)) {
            report += "«" + path + "»";
            at += kFile.size();
        } else if (sentence.substr(at).starts_with(kReason)) {
            report += SystemReason(failure.code);
            at += kReason.size();
        } else {
            report += sentence[at++];
        }
    }
    return report;
}

}  // namespace

std::string Report(const Failure& failure, const std::string& path) {
    std::string_view sentence = kAnyOther;
    for (const Sentence& each : kSentences) {
        if (each.operation == failure.operation && each.kind == failure.kind) {
            sentence = each.text;
            break;
        }
    }
    std::string report = Filled(sentence, failure, path);
    if (failure.operation == Operation::OpenToRead && failure.kind == FailureKind::System &&
        ReasonOf(failure.code) == Reason::NotFound) {
        report += kMissingFileAdvice;
    }
    if (failure.operation == Operation::OpenToAppend && failure.kind == FailureKind::System &&
        ReasonOf(failure.code) == Reason::AccessDenied) {
        report += kNoWriteRightAdvice;
    }
    return report;
}

std::string ReportNotKnownYet(const Failure& failure, const std::string& path) {
    return Filled(kNotKnownYet, failure, path);
}

}  // namespace varno
