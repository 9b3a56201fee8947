// Writing the benchmark files. The messages go through the core's own block builder, so the
// bytes are those a post writes: Windows-1251, CR LF, the separator block around each text.
#include "message_file_generator.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string_view>

#include "file/cp1251.h"
#include "file/message_file.h"

namespace varno::bench {
namespace {

// Bump when the files' content changes, so that old cached files are not used.
constexpr std::string_view kFormatVersion = "v1";

// A text depends on the order of this list as well as on its words, so any change here calls for a
// new kFormatVersion. "на" stands twice and is drawn twice as often as the others.
constexpr std::array<std::string_view, 64> kWords = {
    "привет",     "всем",       "кто",     "идёт",       "обедать",    "сегодня",
    "завтра",     "отчёт",      "готов",   "посмотрите", "пожалуйста", "спасибо",
    "да",         "нет",        "конечно", "сервер",     "опять",      "не",
    "работает",   "принтер",    "на",      "втором",     "этаже",      "кофе",
    "закончился", "кто-нибудь", "видел",   "мою",        "кружку",     "совещание",
    "перенесли",  "на",         "три",     "часа",       "Иван",       "Петрович",
    "просил",     "зайти",      "к",       "нему",       "документы",  "подписаны",
    "отправил",   "почтой",     "жду",     "ответа",     "хорошо",     "ладно",
    "уже",        "иду",        "буду",    "через",      "пять",       "минут",
    "Ольга",      "Сергеевна",  "в",       "отпуске",    "до",         "понедельника",
    "счёт",       "оплачен",    "ключи",   "у",
};

// All choices come from the one generator, so adding, dropping or reordering a draw changes every
// text after it.
std::string MessageText(std::mt19937& random) {
    const int words = std::uniform_int_distribution<int>(1, 12)(random);
    // About one message in six is typed on several lines.
    const bool severalLines = std::uniform_int_distribution<int>(0, 5)(random) == 0 && words > 2;
    std::string text;
    for (int i = 0; i < words; ++i) {
        if (i > 0) {
            // The short circuit draws a number only in messages of several lines; there each gap
            // becomes a line break one time in three.
            const bool lineBreak =
                severalLines && std::uniform_int_distribution<int>(0, 2)(random) == 0;
            text += lineBreak ? "\n" : " ";
        }
        text += kWords[std::uniform_int_distribution<std::size_t>(0, kWords.size() - 1)(random)];
    }
    // A quarter of the messages end in a mark, split evenly: one in eight gets "?", one in eight
    // "!".
    if (std::uniform_int_distribution<int>(0, 3)(random) == 0) {
        text += std::uniform_int_distribution<int>(0, 1)(random) == 0 ? "?" : "!";
    }
    return text;
}

// Stops at the first block that would pass `bytes`, and does not look for a shorter one. With 100
// bytes and blocks of 60 and 50, the file ends at 60; if the first block is already too long, it
// stays empty.
void WriteMessages(std::ofstream& out, std::size_t bytes) {
    // The fixed seed gives the same messages on each run with the same standard library, which is
    // what lets a cached file stand for a new one.
    std::mt19937 random(20240601);
    std::string chunk;
    std::size_t written = 0;
    for (;;) {
        const std::string block = MessageBlock(MessageText(random));
        if (written + block.size() > bytes) {
            break;
        }
        written += block.size();
        chunk += block;
        // Blocks are gathered into writes of about 1 MiB. `written` already includes those still
        // waiting in `chunk`, so the size limit does not depend on when they go out.
        if (chunk.size() >= (1u << 20)) {
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            chunk.clear();
        }
    }
    // Writes the remainder; a file under 1 MiB is written here entirely.
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
}

void WriteRepeated(std::ofstream& out, std::string_view unit, std::size_t bytes) {
    std::string chunk;
    while (chunk.size() < (1u << 20)) {
        chunk += unit;
    }
    for (std::size_t left = bytes; left > 0;) {
        const std::size_t part = std::min(left, chunk.size());
        out.write(chunk.data(), static_cast<std::streamsize>(part));
        left -= part;
    }
}

}  // namespace

// The name becomes part of the cache directory and of the benchmark labels, so a changed name
// makes the file be generated anew.
std::string ShapeName(FileShape shape) {
    switch (shape) {
        case FileShape::Messages:
            return "messages";
        case FileShape::OneLine:
            return "one_line";
        case FileShape::EmptyLines:
            return "empty_lines";
        case FileShape::LineFeeds:
            return "line_feeds";
    }
    return "unknown";
}

void WriteMessageFile(const std::string& path, FileShape shape, std::size_t bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw std::runtime_error("cannot create " + path);
    }
    switch (shape) {
        case FileShape::Messages:
            WriteMessages(out, bytes);
            break;
        // One byte per character in this encoding means that the cut at `bytes` cannot split a
        // letter.
        case FileShape::OneLine:
            // Windows-1251 letters and spaces, and not a single CR or LF.
            WriteRepeated(out, EncodeCp1251("длинная строка без конца "), bytes);
            break;
        case FileShape::EmptyLines:
            // Rounded down to an even count, so that the file never ends in a lone CR: 7 bytes
            // become 6, three lines.
            WriteRepeated(out, "\r\n", bytes / 2 * 2);
            break;
        case FileShape::LineFeeds:
            WriteRepeated(out, "\n", bytes);
            break;
    }
    // Closing flushes what the stream still buffers, so a full disk may show only now. The check
    // after it also catches earlier failed writes, since the stream keeps its error state.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string CachedMessageDirectory(FileShape shape, std::size_t bytes) {
    namespace fs = std::filesystem;
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the cache would land under the working directory.
    const fs::path root = fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
                          ("varno-bench-" + std::string(kFormatVersion));
    const fs::path directory = root / (ShapeName(shape) + "-" + std::to_string(bytes));
    const fs::path file = directory / "Message.txt";
    // Only the file's presence is checked, not its content or length. Version, shape and size are
    // therefore all in the path, as in "messages-1024" for 1 KiB of messages.
    if (fs::is_regular_file(file)) {
        return directory.string();
    }
    fs::create_directories(directory);
    // Written under another name first, so that an interrupted run leaves no half file behind.
    const fs::path partial = directory / ("Message.txt.partial-" + std::to_string(getpid()));
    WriteMessageFile(partial.string(), shape, bytes);
    // Both names are in one directory, so the rename is a single step on one file system. With the
    // process id in the partial name, two runs at once do not write into each other's file, and
    // the later rename simply replaces the earlier result.
    fs::rename(partial, file);
    return directory.string();
}

}  // namespace varno::bench
