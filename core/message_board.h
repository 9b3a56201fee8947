// The program's message state and the cycles that drive it: start-up, poll, post, scroll.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "line_list.h"
#include "line_reader.h"

namespace varno {

class MessageBoard {
public:
    // `clock` times the whole read that a poll makes every few minutes (line_reader.h).
    explicit MessageBoard(std::string programDirectory,
                          LineReader::Clock clock = std::chrono::steady_clock::now);

    // Each returns a report in Russian when it failed; the caller shows it.
    // A failed start-up ends the program.
    std::optional<std::string> StartUp();
    // Fails quietly: the panel and the offset stay as they were. Reads only what changed.
    void PollFile();
    // Takes the typed text and clears it once the message is in the file. A failed append
    // leaves the text and the panel as they were, so nothing typed is lost.
    std::optional<std::string> PostMessageText(std::string& txtMessage);
    void ScrollUp();
    void ScrollDown();

    // Worked out afresh at each use, like every path to the file.
    std::string MessageFilePath() const;

    LineList colLines;
    std::int64_t intTop = 0;
    std::string strView;  // the panel's text, UTF-8 with CR LF after each line
    std::int16_t intHintDir = 0;

private:
    void ShowLines();

    std::string programDirectory_;
    LineReader reader_;
};

}  // namespace varno
