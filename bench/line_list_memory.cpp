// The weighing itself, and the child process that does it on a clean heap.
#include "line_list_memory.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "line_list.h"
#include "message_file.h"
#include "process_memory.h"

namespace varno::bench {

int PrintLineListMemory(const std::string& path) {
    ResetPeak();
    const ProcessMemory before = CurrentMemory();
    LineList colLines;
    if (auto failure = ReadLines(path, colLines)) {
        std::fprintf(stderr, "%s\n", Report(*failure, path).c_str());
        return 1;
    }
    const ProcessMemory after = CurrentMemory();
    std::printf("lines %zu\nresident %zu\npeak %zu\nallocated %zu\n", colLines.Count(),
                after.resident - before.resident, after.peak - before.resident,
                after.allocated - before.allocated);
    return 0;
}

LineListMemory MeasureLineListInFreshProcess(const std::string& path) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (child == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        execl("/proc/self/exe", "varno_bench", kLineListMemoryOption, path.c_str(), nullptr);
        _exit(127);
    }
    close(pipe_ends[1]);
    std::string output;
    char chunk[256];
    for (ssize_t got; (got = read(pipe_ends[0], chunk, sizeof chunk)) > 0;) {
        output.append(chunk, static_cast<std::size_t>(got));
    }
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("weighing the line list of " + path + " failed");
    }
    LineListMemory memory;
    std::istringstream figures(output);
    std::string key;
    std::size_t value = 0;
    while (figures >> key >> value) {
        if (key == "lines") {
            memory.lines = value;
        } else if (key == "resident") {
            memory.resident = value;
        } else if (key == "peak") {
            memory.peak = value;
        } else if (key == "allocated") {
            memory.allocated = value;
        }
    }
    return memory;
}

}  // namespace varno::bench
