// Any bytes as the message file, at any view offset: the split must match a plain byte-by-byte
// reading of the line ends, the same bytes read through a real file must give the same lines,
// and the panel must be valid UTF-8 of at most eleven lines, each the decoded line it shows.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "file/cp1251.h"
#include "file/encoding_mark.h"
#include "file/line_list.h"
#include "file/line_page.h"
#include "file/message_board.h"
#include "file/message_file.h"
#include "file/message_view.h"
#include "fuzz_support.h"

namespace {

// The lines as a plain reading gives them: CR LF, a lone CR and a lone LF each end a line,
// and a last line without an end is a line.
std::vector<std::string_view> PlainLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            lines.push_back(bytes.substr(start, i - start));
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < bytes.size()) {
        lines.push_back(bytes.substr(start));
    }
    return lines;
}

bool IsValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        const std::size_t length = lead < 0x80             ? 1
                                   : (lead & 0xE0) == 0xC0 ? 2
                                   : (lead & 0xF0) == 0xE0 ? 3
                                   : (lead & 0xF8) == 0xF0 ? 4
                                                           : 0;
        if (length == 0 || i + length > s.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first eight bytes choose the view's offset; the rest is the file.
    std::int64_t intTop = 0;
    if (size >= sizeof intTop) {
        std::memcpy(&intTop, data, sizeof intTop);
        data += sizeof intTop;
        size -= sizeof intTop;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    varno::LineList direct(varno::LineList::kWholeFile);
    direct.Append(bytes);
    const std::vector<std::string_view> plain = PlainLines(bytes);
    Check(direct.Count() == plain.size());
    for (std::size_t k = 1; k <= direct.Count(); ++k) {
        Check(direct.Line(k) == plain[k - 1]);
    }

    // Through a real file, the way every poll reads it.
    const std::string path = varno::MessagePath(ScratchDirectory());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    varno::MessageBoard board(ScratchDirectory());
    const auto report = board.StartUp();
    // Refused where it is empty, or begins with the mark of an encoding that posts would ruin.
    Check(report.has_value() == (size == 0 || varno::RefusedAtStartUp(bytes, bytes, true)));
    Check(board.Lines().Count() == plain.size());
    Check(board.Lines().SameFileAs(direct));
    for (std::size_t k = 1; k <= plain.size(); ++k) {
        Check(!board.Lines().Holds(k) || board.Lines().Line(k) == plain[k - 1]);
    }

    std::string strView;
    // Through the page the window shows, read back from the file where the list does not hold
    // the lines; an offset past either end reaches no line, and the page's arithmetic is kept
    // to offsets a panel can have.
    const auto count = static_cast<std::int64_t>(plain.size());
    if (intTop >= 0 && intTop <= count) {
        const varno::LinePage page(board.Lines(), intTop, path, std::nullopt);
        Check(!page.Stale());
        varno::ShowLines(page, intTop, strView);
    } else {
        varno::ShowLines(direct, intTop, strView);
    }
    Check(IsValidUtf8(strView));
    std::string expected;
    for (std::int64_t s = 1; s <= varno::kSlots && intTop >= 0; ++s) {
        const auto k = static_cast<std::uint64_t>(intTop) + static_cast<std::uint64_t>(s);
        if (k > plain.size()) {
            break;
        }
        expected += varno::DecodeCp1251(plain[k - 1].substr(0, varno::kLongestShownLine)) + "\r\n";
    }
    Check(strView == expected);
    // Every byte decodes to something and comes back unchanged.
    Check(varno::EncodeCp1251(varno::DecodeCp1251(bytes)) == bytes);
    return 0;
}
