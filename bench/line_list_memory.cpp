// The weighing itself, and the child process that does it on a clean heap.
#include "line_list_memory.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "file/message_board.h"
#include "file/message_file.h"
#include "process_memory.h"

namespace varno::bench {
namespace {

namespace fs = std::filesystem;

// Memory given back can leave less than there was before.
std::size_t Growth(std::size_t before, std::size_t after) {
    // The sizes are unsigned, so a plain subtraction would wrap: 5000 before and 4000 after gives
    // 0 here, not a number near the top of size_t.
    return after > before ? after - before : 0;
}

// Each figure goes out as a key, a space and a number, which is the form RunChild reads back. A
// key renamed here must be renamed there too, since RunChild passes over keys it does not know.
void PrintGrowth(std::size_t lines, const ProcessMemory& before, const ProcessMemory& after,
                 bool withPeak) {
    std::printf("lines %zu\nresident %zu\nallocated %zu\n", lines,
                Growth(before.resident, after.resident), Growth(before.allocated, after.allocated));
    if (withPeak) {
        std::printf("peak %zu\n", Growth(before.resident, after.peak));
    }
}

// A program directory whose Message.txt is a link to `target`, so that a large file can be
// put in place and taken away without a copy.
class LinkedDirectory {
public:
    explicit LinkedDirectory(const std::string& target) {
        // mkdtemp writes the chosen name over the six X in place, so the pattern has to be a
        // writable string and becomes the directory's path.
        std::string pattern = (fs::temp_directory_path() / "varno-bench-memory-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary directory");
        }
        directory_ = pattern;
        // A relative link target would be looked up from the temporary directory, not from the
        // working directory, hence the absolute path.
        fs::create_symlink(fs::absolute(target), directory_ / "Message.txt");
    }
    ~LinkedDirectory() {
        // The overload with an error code keeps the destructor from throwing. Only the links are
        // removed with the directory; remove_all does not follow them to the large files.
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }
    LinkedDirectory(const LinkedDirectory&) = delete;
    LinkedDirectory& operator=(const LinkedDirectory&) = delete;

    std::string Path() const { return directory_.string(); }

    // Replaces the file as a rotation does: a new file renamed over the old name.
    void Replace(const std::string& target) const {
        // A link cannot be created over an existing name, so it is made beside the old one. The
        // rename then swaps it in as one step, and the name Message.txt is there throughout.
        fs::create_symlink(fs::absolute(target), directory_ / "Message.txt.new");
        fs::rename(directory_ / "Message.txt.new", directory_ / "Message.txt");
    }

private:
    fs::path directory_;
};

// `arguments` must not be empty: its first entry is the option, which main compares with argv[1]
// and the error below names.
LineListMemory RunChild(const std::vector<std::string>& arguments) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    std::vector<char*> argv;
    std::string name = "varno_bench";
    argv.push_back(name.data());
    // execv wants writable char pointers. `argv` points into these strings, so `copies` must
    // neither grow nor go away before the exec.
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (child == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        // The link leads to the running binary whatever the working directory or argv[0], so
        // parent and child are the same build.
        execv("/proc/self/exe", argv.data());
        // Reached only when execv fails. _exit leaves alone the exit handlers and unflushed stdio
        // output inherited from the parent, and the 127 makes the parent throw.
        _exit(127);
    }
    // While the parent still held a write end, the read loop below would never meet the end of the
    // pipe.
    close(pipe_ends[1]);
    std::string output;
    char chunk[256];
    // The pipe is drained before waitpid, because a child blocked on a full pipe would never exit.
    for (ssize_t got; (got = read(pipe_ends[0], chunk, sizeof chunk)) > 0;) {
        output.append(chunk, static_cast<std::size_t>(got));
    }
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("weighing with " + arguments.front() + " failed");
    }
    LineListMemory memory;
    // Replaced only if a peak line arrives, so a weighing without one stays distinct from a peak
    // of 0.
    memory.peak = kNoPeak;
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

}  // namespace

int PrintLineListMemory(const std::string& path) {
    const std::string directory = fs::path(path).parent_path().string();
    ResetPeak();
    // Taken before the board exists, so that its construction counts as well; the second reading
    // is taken while the board still lives.
    const ProcessMemory before = CurrentMemory();
    MessageBoard board(directory);
    if (auto failure = board.StartUp()) {
        std::fprintf(stderr, "%s\n", failure->c_str());
        return 1;
    }
    PrintGrowth(board.Lines().Count(), before, CurrentMemory(), true);
    return 0;
}

int PrintMemoryAfterShrink(const std::string& largePath, const std::string& smallPath) {
    const LinkedDirectory directory(largePath);
    const ProcessMemory before = CurrentMemory();
    MessageBoard board(directory.Path());
    if (auto failure = board.StartUp()) {
        std::fprintf(stderr, "%s\n", failure->c_str());
        return 1;
    }
    // The board has taken in the large file by now, so what it keeps beyond the small file's needs
    // after this poll shows up in the growth.
    directory.Replace(smallPath);
    board.PollFile();
    // The peak is the large file's, and not what this weighs.
    PrintGrowth(board.Lines().Count(), before, CurrentMemory(), false);
    return 0;
}

LineListMemory MeasureLineListInFreshProcess(const std::string& path) {
    return RunChild({kLineListMemoryOption, path});
}

LineListMemory MeasureMemoryAfterShrinkInFreshProcess(const std::string& largePath,
                                                      const std::string& smallPath) {
    return RunChild({kMemoryAfterShrinkOption, largePath, smallPath});
}

}  // namespace varno::bench
