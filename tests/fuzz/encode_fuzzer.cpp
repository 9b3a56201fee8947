// Any typed text, well-formed UTF-8 or not: the block written for it is well-formed (opens with
// CR LF CR LF "___" CR LF CR LF, closes with CR LF CR LF, no CR or LF but in CR LF pairs),
// holds one line per typed line, and reads back from a real file as those lines.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "file/cp1251.h"
#include "file/line_list.h"
#include "file/message_file.h"
#include "fuzz_support.h"

namespace {

const std::string& Path() {
    static const std::string path = varno::MessagePath(ScratchDirectory());
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string block = varno::MessageBlock(text);

    constexpr std::string_view kOpening = "\r\n\r\n___\r\n\r\n";
    constexpr std::string_view kClosing = "\r\n\r\n";
    Check(block.starts_with(kOpening));
    Check(block.size() >= kOpening.size() + kClosing.size());
    Check(block.ends_with(kClosing));
    std::size_t lineEnds = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (block[i] == '\r') {
            Check(i + 1 < block.size() && block[i + 1] == '\n');
        } else if (block[i] == '\n') {
            Check(i > 0 && block[i - 1] == '\r');
            ++lineEnds;
        }
    }
    // A typed line break is an LF, a CR LF or a lone CR, and each is one line end in the file.
    std::size_t typedBreaks = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        typedBreaks +=
            text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
    }
    Check(lineEnds == 6 + typedBreaks);
    // The message between the opening and the closing is the typed text in the code page.
    std::string message;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Encoding never makes a CR or LF out of anything else, so breaks can be mended first.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        message += text[i] == '\r' ? '\n' : text[i];
    }
    std::string expected = varno::EncodeCp1251(message);
    std::string withCrLf;
    for (const char c : expected) {
        withCrLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    Check(block == std::string(kOpening) + withCrLf + std::string(kClosing));

    // Through a real file: the lines "", "", "___", "", the typed lines, "".
    std::filesystem::remove(Path());
    Check(!varno::AppendMessage(Path(), text));
    varno::LineList colLines;
    Check(!varno::ReadLines(Path(), colLines));
    Check(colLines.Count() == 6 + typedBreaks);
    Check(colLines.Line(1).empty() && colLines.Line(2).empty() && colLines.Line(3) == "___" &&
          colLines.Line(4).empty() && colLines.Line(colLines.Count()).empty());
    return 0;
}
