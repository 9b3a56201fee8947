// Writes one benchmark message file: varno_make_message_file
// messages|one_line|empty_lines|line_feeds BYTES PATH
#include <cstdio>
#include <exception>
#include <string>

#include "message_file_generator.h"

int main(int argc, char** argv) {
    using varno::bench::FileShape;
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s messages|one_line|empty_lines|line_feeds BYTES PATH\n",
                     argv[0]);
        return 2;
    }
    const std::string shapeName = argv[1];
    // "messages" keeps this default; the last branch below only turns away names that match no
    // shape.
    FileShape shape = FileShape::Messages;
    if (shapeName == "one_line") {
        shape = FileShape::OneLine;
    } else if (shapeName == "empty_lines") {
        shape = FileShape::EmptyLines;
    } else if (shapeName == "line_feeds") {
        shape = FileShape::LineFeeds;
    } else if (shapeName != "messages") {
        std::fprintf(stderr, "unknown shape: %s\n", shapeName.c_str());
        return 2;
    }
    try {
        // stoul stands inside the try because it throws on text that is no number or one too
        // large. That ends with status 1, like a failed write, while a wrong argument count or
        // shape gives 2.
        varno::bench::WriteMessageFile(argv[3], shape, std::stoul(argv[2]));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
