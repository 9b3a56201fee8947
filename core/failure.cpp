// Every sentence a failure of the message file is reported in, in one table.
#include "failure.h"

#include <string_view>

namespace varno {
namespace {

// Turns a Failure into the Russian sentence shown for it. Report looks up the pair of operation
// and kind in a constant table, falls back to a general sentence when no row matches, and then
// copies the text while filling in the path and the system's reason. Nothing is kept between
// calls.
struct Sentence {
    Operation operation;
    FailureKind kind;
    // "{file}" stands for the path in quotes, "{reason}" for the system's reason.
    std::string_view text;
};

// Each pair of operation and kind has one row, so the order of rows does not matter; with a
// duplicate, the first would win. The same kind can read differently by operation: System under
// Lock speaks of locking, under Sync of saving.
constexpr Sentence kSentences[] = {
    {Operation::Locate, FailureKind::Unknown,
     "Не удалось узнать, в какой папке лежит программа, и найти рядом с ней файл сообщений "
     "Message.txt."},
    {Operation::OpenToRead, FailureKind::System,
     "Не удалось открыть файл сообщений {file}: {reason}."},
    {Operation::OpenToRead, FailureKind::NotRegular,
     "Не удалось открыть файл сообщений {file}: это не обычный файл."},
    {Operation::Read, FailureKind::Empty, "Файл сообщений {file} пуст."},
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
     "которая не передаёт блокировки файлов на сервер, и сообщения с разных компьютеров "
     "затирали бы друг друга. Попросите администратора подключить общую папку средствами "
     "системы (mount -t cifs или mount -t nfs)."},
    {Operation::Lock, FailureKind::Busy,
     "Не удалось записать сообщение в файл {file}: файл занят другой копией программы. "
     "Попробуйте ещё раз."},
    {Operation::Lock, FailureKind::System,
     "Не удалось заблокировать файл сообщений {file} для записи: {reason}."},
    {Operation::Write, FailureKind::System,
     "Не удалось записать сообщение в файл {file}: {reason}."},
    {Operation::Sync, FailureKind::System,
     "Не удалось сохранить сообщение в файле {file}: {reason}."},
    {Operation::Close, FailureKind::System,
     "Не удалось сохранить сообщение в файле {file}: {reason}."},
    {Operation::OpenWindow, FailureKind::System, "Не удалось открыть окно программы: {reason}."},
};

// The core makes no other failure; this is only there so that no report is ever empty.
constexpr std::string_view kAnyOther = "Ошибка файла сообщений {file}.";

// These must match the table's spelling to the letter: a placeholder written otherwise is printed
// as it stands, braces included.
constexpr std::string_view kFile = "{file}";
constexpr std::string_view kReason = "{reason}";

}  // namespace

// The path is used only where the sentence has its placeholder, so the Locate sentence ignores it.
// For Lock with Busy and the path a.txt, the scan stops at that row and the result names «a.txt».
std::string Report(const Failure& failure, const std::string& path) {
    std::string_view sentence = kAnyOther;
    for (const Sentence& each : kSentences) {
        if (each.operation == failure.operation && each.kind == failure.kind) {
            sentence = each.text;
            break;
        }
    }
    // One pass over the sentence, so that a path with braces in it stays as it is.
    std::string report;
    // The loop has no step of its own: every branch must move `at` forward, by a whole placeholder
    // or by one byte, or it would never end.
    for (std::size_t at = 0; at < sentence.size();) {
        if (sentence.substr(at).starts_with(kFile)) {
            report += "«" + path + "»";
            at += kFile.size();
        } else if (sentence.substr(at).starts_with(kReason)) {
            // The code is looked at only for sentences that give a reason, so failures such as
            // Busy can be made without one.
            report += SystemReason(failure.code);
            at += kReason.size();
        } else {
            // Copying byte by byte keeps Cyrillic letters whole: in UTF-8 no byte of a multi-byte
            // character equals an opening brace, so no placeholder can match inside one.
            report += sentence[at++];
        }
    }
    return report;
}

}  // namespace varno
