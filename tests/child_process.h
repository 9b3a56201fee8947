// Starting this test program again as a separate process with a role to play, on either
// system, so that tests can run several real copies at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace varno::testing {

// The running test program's own file (UTF-8).
std::string TestProgramPath();

class ChildProcess {
public:
    // Starts `program` with `arguments` (UTF-8); Started() tells whether that worked.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept;
    ~ChildProcess();

    bool Started() const;
    // Waits for the end and gives the exit status; -1 if it did not end normally.
    int Wait();
    // The same, for `seconds` at the most; none, with the process killed, where it had not
    // ended by then.
    std::optional<int> WaitFor(int seconds);
    // The process's id, as the system's own tools name it.
    long Id() const;

private:
#if defined(_WIN32)
    void* process_ = nullptr;
#else
    int pid_ = -1;
#endif
};

}  // namespace varno::testing
