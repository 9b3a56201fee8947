// The message file through the Windows calls: the lock other copies hold, the append that the
// system puts at the end, failed calls, devices in place of the file, and the system's reasons.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "line_list_fixture.h"
#include "message_file.h"
#include "temp_dir.h"
#include "utf16_windows.h"
#include "windows_calls.h"

namespace varno {
namespace {

using testing::AllLines;
using testing::Lines;
using testing::TempDirTest;

// Another program's handle to the file: it writes wherever it likes.
HANDLE OpenOther(const std::string& path) {
    return CreateFileW(WidenUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

OVERLAPPED LockRegion() {
    OVERLAPPED region{};
    region.OffsetHigh = 1u << 8;  // byte 2^40, where every copy takes its lock
    return region;
}

class MessageFileWindowsTest : public TempDirTest {
protected:
    void TearDown() override {
        Windows() = original_;
        TempDirTest::TearDown();
    }

    const WindowsCalls original_ = Windows();
};

TEST_F(MessageFileWindowsTest, LockHeldByAnotherCopyMakesThePostReportBusy) {
    Write("x\r\n");
    const HANDLE other = OpenOther(File());
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    OVERLAPPED region = LockRegion();
    ASSERT_TRUE(
        LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &region));

    const auto failure = AppendMessage(File(), "hi");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error.step, IoStep::Busy);
    EXPECT_EQ(Read(), "x\r\n");
    // The lock lies beyond the data: a reader is not stopped by it.
    LineList list;
    EXPECT_FALSE(ReadLines(File(), list));

    region = LockRegion();
    UnlockFileEx(other, 0, 1, 0, &region);
    CloseHandle(other);
    EXPECT_FALSE(AppendMessage(File(), "hi"));
    EXPECT_EQ(Read(), "x\r\n" + MessageBlock("hi"));
}

// The block goes out in short pieces, and between the first two another program appends to
// the file. A handle that sought to the end once would write its next piece over what the
// other program added; an append handle puts each piece at the end as it is at that moment.
TEST_F(MessageFileWindowsTest, EveryPieceLandsAtTheEndAsTheFileIsThen) {
    Write("x\r\n");
    static std::string path;
    static int calls;
    path = File();
    calls = 0;
    Windows().WriteFile = [](HANDLE file, LPCVOID bytes, DWORD count, LPDWORD put,
                             LPOVERLAPPED overlapped) -> BOOL {
        const BOOL written = ::WriteFile(file, bytes, count < 3 ? count : 3, put, overlapped);
        if (++calls == 1) {
            const HANDLE other = OpenOther(path);
            LARGE_INTEGER end{};
            SetFilePointerEx(other, end, nullptr, FILE_END);
            DWORD ignored = 0;
            ::WriteFile(other, "[other]", 7, &ignored, nullptr);
            CloseHandle(other);
        }
        return written;
    };
    EXPECT_FALSE(AppendMessage(File(), "Привет, мир"));
    Windows() = original_;
    const std::string block = MessageBlock("Привет, мир");
    EXPECT_EQ(calls, static_cast<int>((block.size() + 2) / 3));
    EXPECT_EQ(Read(), "x\r\n" + block.substr(0, 3) + "[other]" + block.substr(3));
}

// A read that fails half-way leaves the lines of the last good read, whether it read the whole
// file or what was appended; only where it had already overwritten held bytes that differ
// from the file's is what it read all that is left.
TEST_F(MessageFileWindowsTest, ReadFailureLeavesTheLinesOfTheLastGoodRead) {
    static DWORD budget;  // bytes the reads may still return before they fail
    const struct {
        const char* what;
        std::string held;  // what a good read saw first; empty: nothing was read yet
        std::string now;
        DWORD readable;
        Lines lines;
    } cases[] = {
        {"first read", "", "one\r\ntwo\r\nthree\r\n", 10, {}},
        {"append", "one\r\ntwo\r\n", "one\r\ntwo\r\nthree\r\n", 10 + 3, {"one", "two"}},
        {"rewrite", "one\r\ntwo\r\n", "uno\r\ndo\r\n", 6, {"uno", "d"}},
    };
    for (const auto& c : cases) {
        LineList list;
        LineReader reader;
        if (!c.held.empty()) {
            Write(c.held);
            ASSERT_FALSE(ReadLines(File(), list, reader));
        }
        Write(c.now);
        budget = c.readable;
        Windows().ReadFile = [](HANDLE file, LPVOID buffer, DWORD room, LPDWORD got,
                                LPOVERLAPPED overlapped) -> BOOL {
            if (budget == 0) {
                SetLastError(ERROR_NETNAME_DELETED);
                return FALSE;
            }
            const BOOL read = ::ReadFile(file, buffer, std::min(room, budget), got, overlapped);
            budget -= *got;
            return read;
        };
        const auto failure = ReadLines(File(), list, reader);
        Windows() = original_;
        ASSERT_TRUE(failure) << c.what;
        EXPECT_EQ(failure->error.step, IoStep::Read);
        EXPECT_EQ(AllLines(list), c.lines) << c.what;
        EXPECT_EQ(Report(*failure), "Не удалось прочитать файл сообщений «" + File() +
                                        "»: файл на сетевом диске стал недоступен.");
        ASSERT_FALSE(ReadLines(File(), list, reader));
        EXPECT_EQ(AllLines(list), AllLines(testing::ListOf(c.now))) << c.what;
    }
}

TEST_F(MessageFileWindowsTest, FailedFlushAndCloseAreReported) {
    Write("x\r\n");
    for (const bool failFlush : {true, false}) {
        Windows() = original_;
        if (failFlush) {
            Windows().FlushFileBuffers = [](HANDLE) -> BOOL {
                SetLastError(ERROR_DISK_FULL);
                return FALSE;
            };
        } else {
            Windows().CloseHandle = [](HANDLE handle) -> BOOL {
                ::CloseHandle(handle);
                SetLastError(ERROR_DISK_FULL);
                return FALSE;
            };
        }
        const auto failure = AppendMessage(File(), "hi");
        Windows() = original_;
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->error.step, failFlush ? IoStep::Sync : IoStep::Close);
        EXPECT_EQ(Report(*failure),
                  "Не удалось сохранить сообщение в файле «" + File() + "»: на диске нет места.");
    }
}

// A file system without byte-range locks still takes posts; any other refusal is reported.
TEST_F(MessageFileWindowsTest, LockRefusalsAreToldApart) {
    static DWORD refusal;
    Windows().LockFileEx = [](HANDLE, DWORD, DWORD, DWORD, DWORD, LPOVERLAPPED) -> BOOL {
        SetLastError(refusal);
        return FALSE;
    };
    for (const DWORD code : {DWORD{ERROR_NOT_SUPPORTED}, DWORD{ERROR_INVALID_FUNCTION}}) {
        Write("x\r\n");
        refusal = code;
        EXPECT_FALSE(AppendMessage(File(), "hi")) << code;
        EXPECT_EQ(Read(), "x\r\n" + MessageBlock("hi")) << code;
    }
    Write("x\r\n");
    refusal = ERROR_ACCESS_DENIED;
    const auto failure = AppendMessage(File(), "hi");
    ASSERT_TRUE(failure);
    EXPECT_EQ(Report(*failure), "Не удалось заблокировать файл сообщений «" + File() +
                                    "» для записи: нет прав доступа.");
    EXPECT_EQ(Read(), "x\r\n");
}

// Devices and pipes have names that CreateFileW opens like files; none of them is read from
// or written to.
TEST_F(MessageFileWindowsTest, DevicesAndPipesAreRefused) {
    const std::wstring pipeName =
        L"\\\\.\\pipe\\varno-test-" + std::to_wstring(GetCurrentProcessId());
    // One instance of the pipe for each open that the read and the append make of it.
    HANDLE pipes[4];
    for (HANDLE& pipe : pipes) {
        pipe = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_NOWAIT,
                                4, 0, 0, 0, nullptr);
        ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    }
    for (const std::string& path : {std::string("NUL"), NarrowToUtf8(pipeName)}) {
        LineList list;
        const auto read = ReadLines(path, list);
        ASSERT_TRUE(read) << path;
        EXPECT_EQ(read->error.step, IoStep::NotRegular) << path;
        const auto append = AppendMessage(path, "hi");
        ASSERT_TRUE(append) << path;
        EXPECT_EQ(append->error.step, IoStep::NotRegular) << path;
    }
    for (const HANDLE pipe : pipes) {
        CloseHandle(pipe);
    }
}

TEST(SystemReasonWindows, UncommonCodesGetTheSystemsOwnMessage) {
    EXPECT_EQ(SystemReason(ERROR_SHARING_VIOLATION),
              "файл открыт другой программой без права совместного доступа");
    const std::string reason = SystemReason(ERROR_INVALID_FUNCTION);
    EXPECT_EQ(reason.rfind("системная ошибка 1 (", 0), 0u) << reason;
    EXPECT_GT(reason.size(), std::string("системная ошибка 1 ()").size()) << reason;
    EXPECT_EQ(reason.back(), ')') << reason;
}

}  // namespace
}  // namespace varno
