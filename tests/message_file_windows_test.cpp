// The message file through the Windows calls: the append that the system puts at the end, a
// write that fails half-way, the lock through a rotation and its refusals, devices in place of
// the file, and the system's reasons.
#include <windows.h>

#include <sddl.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "file/message_file.h"
#include "lock_held_elsewhere.h"
#include "system/link_rule_windows.h"
#include "system/utf16_windows.h"
#include "system/windows_calls.h"
#include "system_call_hooks.h"
#include "temp_dir.h"

namespace varno {
namespace {

using testing::TempDirTest;

// Another program's handle to the file: it writes wherever it likes.
HANDLE OpenOther(const std::string& path) {
    return CreateFileW(WidenUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Another program, which takes no lock, adds "[other]" at the end of the file.
void AppendAsAnotherProgram(const std::string& path) {
    const HANDLE other = OpenOther(path);
    LARGE_INTEGER end{};
    SetFilePointerEx(other, end, nullptr, FILE_END);
    DWORD ignored = 0;
    ::WriteFile(other, "[other]", 7, &ignored, nullptr);
    CloseHandle(other);
}

// Every test here may replace some of the calls; the guard puts them back after each.
class MessageFileWindowsTest : public TempDirTest {
protected:
    testing::SystemCallsGuard calls_;
};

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
            AppendAsAnotherProgram(path);
        }
        return written;
    };
    EXPECT_FALSE(AppendMessage(File(), "Привет, мир"));
    calls_.Restore();
    const std::string block = MessageBlock("Привет, мир");
    EXPECT_EQ(calls, static_cast<int>((block.size() + 2) / 3));
    EXPECT_EQ(Read(), "x\r\n" + block.substr(0, 3) + "[other]" + block.substr(3));
}

// A disk that fills up half-way through the block: the part that fitted is taken back, so a
// block is in the file whole or not at all, and the post made again lands whole. Not where
// another program appended meanwhile: then the end of the file is no longer ours alone.
TEST_F(MessageFileWindowsTest, WriteFailingHalfWayLeavesNothingOfTheBlock) {
    enum class Fault { ShortThenFull, FullSayingWhatWent, FullAfterAnotherAppended };
    static Fault fault;
    static std::string path;
    static int calls;
    path = File();
    Windows().WriteFile = [](HANDLE file, LPCVOID bytes, DWORD count, LPDWORD put,
                             LPOVERLAPPED overlapped) -> BOOL {
        if (++calls == 1) {
            // The first half goes, as a disk with little room left takes it.
            const BOOL written = ::WriteFile(file, bytes, count / 2, put, overlapped);
            if (fault == Fault::ShortThenFull) {
                return written;
            }
            if (fault == Fault::FullAfterAnotherAppended) {
                AppendAsAnotherProgram(path);
            }
        }
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    };
    const std::string text(50'000, 'x');
    const std::string block = MessageBlock(text);
    for (const Fault each :
         {Fault::ShortThenFull, Fault::FullSayingWhatWent, Fault::FullAfterAnotherAppended}) {
        Write("x\r\n");
        fault = each;
        calls = 0;
        const auto failure = AppendMessage(File(), text);
        ASSERT_TRUE(failure);
        EXPECT_EQ(Report(*failure, File()),
                  "Не удалось записать сообщение в файл «" + File() + "»: на диске нет места.");
        if (each == Fault::FullAfterAnotherAppended) {
            EXPECT_EQ(Read(), "x\r\n" + block.substr(0, block.size() / 2) + "[other]");
        } else {
            EXPECT_EQ(Read(), "x\r\n") << static_cast<int>(each);
        }
    }
    calls_.Restore();
    Write("x\r\n");
    EXPECT_FALSE(AppendMessage(File(), text));
    EXPECT_EQ(Read(), "x\r\n" + block);
}

// The file is put in an archive while a post waits for the lock, and a new one is made, or
// not yet: the post goes to the file that has the name when it gets the lock, never into
// the archive, where nobody would read it.
TEST_F(MessageFileWindowsTest, PostDuringARotationLandsInTheFileThatNowHasTheName) {
    static std::string path;
    static std::string archive;
    static bool newFileMade;
    static std::optional<testing::LockHeldElsewhere> otherCopy;
    path = File();
    archive = Dir() + "\\Message.2024.txt";
    // The first try meets the lock another copy holds; while the post waits, the file is
    // renamed, a new one made, and the lock let go.
    Windows().LockFileEx = [](HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high,
                              LPOVERLAPPED region) -> BOOL {
        const BOOL locked = ::LockFileEx(file, flags, reserved, low, high, region);
        if (locked == FALSE && otherCopy) {
            const DWORD error = GetLastError();
            MoveFileExW(WidenUtf8(path).c_str(), WidenUtf8(archive).c_str(), 0);
            if (newFileMade) {
                testing::WriteFileBytes(path, "new\r\n");
            }
            otherCopy.reset();
            SetLastError(error);
        }
        return locked;
    };
    for (const bool made : {true, false}) {
        Write("old\r\n");
        newFileMade = made;
        otherCopy.emplace(File());
        ASSERT_TRUE(otherCopy->Held());

        const auto failure = AppendMessage(File(), "hi");
        EXPECT_FALSE(failure) << (failure ? Report(*failure, File()) : "");
        EXPECT_FALSE(otherCopy) << "the post never waited for the lock";
        EXPECT_EQ(ReadFile(archive), "old\r\n") << made;
        EXPECT_EQ(Read(), (made ? "new\r\n" : "") + MessageBlock("hi")) << made;
        DeleteFileW(WidenUtf8(archive).c_str());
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
    EXPECT_EQ(Report(*failure, File()), "Не удалось заблокировать файл сообщений «" + File() +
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
        EXPECT_EQ(*read, (Failure{Operation::OpenToRead, FailureKind::NotRegular})) << path;
        const auto append = AppendMessage(path, "hi");
        ASSERT_TRUE(append) << path;
        EXPECT_EQ(*append, (Failure{Operation::OpenToAppend, FailureKind::NotRegular})) << path;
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

// What the seam shows the walk of a symbolic link at the message file's name, since wine makes
// no links: Message.txt stands for a link to target.txt beside it, of the owner and in a folder
// and to a file of the access lists that a row gives.
struct ShownLink {
    static inline std::wstring owner, folder, file;  // SDDL

    static bool Is(HANDLE handle, const wchar_t* tail) {
        wchar_t path[1024];
        const DWORD length = GetFinalPathNameByHandleW(handle, path, 1024, 0);
        const std::wstring_view name(path, length < 1024 ? length : 0);
        return name.ends_with(tail);
    }
    static bool IsLink(HANDLE handle) { return Is(handle, L"\\Message.txt"); }

    static void Install() {
        // An open that follows links reaches the target, as the system's would.
        Windows().CreateFileW = [](LPCWSTR path, DWORD access, DWORD share,
                                   LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                   HANDLE model) -> HANDLE {
            std::wstring at = path;
            if (at.ends_with(L"\\Message.txt") && (flags & FILE_FLAG_OPEN_REPARSE_POINT) == 0) {
                at.replace(at.size() - 11, 11, L"target.txt");
            }
            return ::CreateFileW(at.c_str(), access, share, security, disposition, flags, model);
        };
        Windows().GetFileInformationByHandle = [](HANDLE handle,
                                                  LPBY_HANDLE_FILE_INFORMATION info) -> BOOL {
            const BOOL got = ::GetFileInformationByHandle(handle, info);
            if (got != FALSE && IsLink(handle)) {
                info->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
            }
            return got;
        };
        Windows().GetFileInformationByHandleEx = [](HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind,
                                                    LPVOID into, DWORD size) -> BOOL {
            const BOOL got = ::GetFileInformationByHandleEx(handle, kind, into, size);
            if (got != FALSE && kind == FileAttributeTagInfo && IsLink(handle)) {
                auto* tag = static_cast<FILE_ATTRIBUTE_TAG_INFO*>(into);
                tag->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
                tag->ReparseTag = IO_REPARSE_TAG_SYMLINK;
            }
            return got;
        };
        Windows().DeviceIoControl = [](HANDLE handle, DWORD code, LPVOID, DWORD, LPVOID out,
                                       DWORD room, LPDWORD got, LPOVERLAPPED) -> BOOL {
            constexpr std::wstring_view kTarget = L"target.txt";
            constexpr auto kBytes = static_cast<USHORT>(kTarget.size() * sizeof(wchar_t));
            // The tag, the data's length, a reserved word; the names' offsets and lengths; the
            // flags (relative); the substitute and the print name.
            constexpr DWORD kSize = 8 + 8 + 4 + 2 * kBytes;
            if (code != FSCTL_GET_REPARSE_POINT || !IsLink(handle) || room < kSize) {
                SetLastError(ERROR_NOT_A_REPARSE_POINT);
                return FALSE;
            }
            auto* bytes = static_cast<BYTE*>(out);
            const DWORD tag = IO_REPARSE_TAG_SYMLINK;
            const USHORT fields[] = {static_cast<USHORT>(kSize - 8), 0, 0, kBytes, kBytes, kBytes};
            const DWORD relative = 1;
            std::memcpy(bytes, &tag, 4);
            std::memcpy(bytes + 4, fields, sizeof fields);
            std::memcpy(bytes + 16, &relative, 4);
            std::memcpy(bytes + 20, kTarget.data(), kBytes);
            std::memcpy(bytes + 20 + kBytes, kTarget.data(), kBytes);
            *got = kSize;
            return TRUE;
        };
        Windows().GetSecurityInfo = [](HANDLE handle, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*,
                                       PSID*, PACL*, PACL*,
                                       PSECURITY_DESCRIPTOR* descriptor) -> DWORD {
            const std::wstring& sddl = IsLink(handle)                ? owner
                                       : Is(handle, L"\\target.txt") ? file
                                                                     : folder;
            return ConvertStringSecurityDescriptorToSecurityDescriptorW(
                       sddl.c_str(), SDDL_REVISION_1, descriptor, nullptr) != FALSE
                       ? ERROR_SUCCESS
                       : GetLastError();
        };
    }
};

// The walk itself, through a link the seam shows: another user's link, in their own folder, is
// followed to a file they may write, and refused before a file only the administrators may write;
// the administrators' own link is followed to it; a link whose owner cannot be read is refused.
// The post and the read go the same way.
TEST_F(MessageFileWindowsTest, LinkAtTheNameIsFollowedOnlyWhereItsMakerCouldWriteTheFile) {
    const std::wstring user = L"S-1-5-21-1-2-3-1001";
    const std::wstring own = L"O:" + user + L"D:(A;;FA;;;" + user + L")";
    const struct {
        const char* name;
        std::wstring owner;
        std::wstring file;
        bool followed;
    } cases[] = {
        {"another user's link to a file of theirs", L"O:" + user, own, true},
        {"another user's link to the administrators' file", L"O:" + user,
         L"O:BAD:(A;;FA;;;BA)(A;;FR;;;WD)", false},
        {"the administrators' link to their file", L"O:BA", L"O:BAD:(A;;FA;;;BA)", true},
        {"a link whose owner cannot be read", L"(not a descriptor)", own, false},
    };
    const std::string target = Dir() + "\\target.txt";
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        Write("x\r\n");
        WriteFile(target, "target\r\n");
        ShownLink::owner = each.owner;
        ShownLink::folder = own;
        ShownLink::file = each.file;
        ShownLink::Install();
        const auto posted = AppendMessage(File(), "hi");
        LineList list;
        const auto read = ReadLines(File(), list);
        calls_.Restore();
        if (each.followed) {
            EXPECT_FALSE(posted) << Report(*posted, File());
            EXPECT_FALSE(read) << Report(*read, File());
            EXPECT_EQ(list.Line(1), "target");
        } else {
            ASSERT_TRUE(posted);
            EXPECT_EQ(*posted, (Failure{Operation::OpenToAppend, FailureKind::UntrustedLink}));
            ASSERT_TRUE(read);
            EXPECT_EQ(*read, (Failure{Operation::OpenToRead, FailureKind::UntrustedLink}));
        }
        EXPECT_EQ(ReadFile(target), "target\r\n" + (each.followed ? MessageBlock("hi") : ""));
        EXPECT_EQ(Read(), "x\r\n");
    }
}

// Whether a link is followed, by its owner, the folder that holds it and the file it leads to,
// each as an access list says (SDDL: A = allowed, D = denied, FA all, FW write, FR read; BA the
// administrators, WD Everyone, AU Authenticated Users, BU Users, and two users of a domain).
// Wine keeps no owners or access lists on its files, so the rule is held to the lists alone.
TEST(LinkRuleWindowsTest, LinkIsFollowedOnlyWhereNoMakerOfItCouldGainAFileTheyCouldNotWrite) {
    const std::wstring user = L"S-1-5-21-1-2-3-1001";
    const std::wstring other = L"S-1-5-21-1-2-3-1002";
    const std::wstring own = L"O:" + user + L"D:(A;;FA;;;" + user + L")";
    struct Case {
        const char* name;
        std::wstring linkOwner;
        std::wstring folder;
        std::wstring file;
        bool followed;
    };
    const Case kCases[] = {
        {"the folder owner's link to a file only the administrators may write", user, own,
         L"O:BAD:(A;;FA;;;BA)(A;;FR;;;WD)", false},
        {"the folder owner's link to a file of their own", user, own, own, true},
        {"the folder owner's link to a file of theirs that they may only read for now", user, own,
         L"O:" + user + L"D:(A;;FR;;;" + user + L")", true},
        {"the folder owner's link to a file an entry lets them write", user, own,
         L"O:BAD:(A;;FA;;;BA)(A;;FW;;;" + user + L")", true},
        {"the folder owner's link to a file Everyone may write", user, own, L"O:BAD:(A;;FA;;;WD)",
         true},
        {"the folder owner's link to a file Everyone may write but a group may not", user, own,
         L"O:BAD:(D;;FW;;;BU)(A;;FA;;;WD)", false},
        {"the folder owner's link to a file without an access list", user, own, L"O:BA", true},
        {"a link where another owns the folder, to the link owner's file", user,
         L"O:" + other + L"D:(A;;FA;;;" + user + L")", own, false},
        {"a link where Users may add files, to the link owner's file", user, own + L"(A;;0x2;;;BU)",
         own, false},
        {"a link where Users may add files, to a file Authenticated Users may write", user,
         own + L"(A;;0x2;;;BU)", L"O:BAD:(A;;FA;;;AU)", true},
        {"a link where Everyone may add files, to a file Authenticated Users may write", user,
         own + L"(A;;0x2;;;WD)", L"O:BAD:(A;;FA;;;AU)", false},
        {"a link where only new files inherit Everyone's writing, to its owner's file", user,
         own + L"(A;OICIIO;FA;;;WD)", own, true},
        {"a link in a folder without an access list, to its owner's file", user, L"O:" + user, own,
         false},
        {"an administrator's link where Everyone may write, to their own file", L"BA",
         L"O:BAD:(A;;FA;;;WD)", L"O:BAD:(A;;FA;;;BA)", true},
    };
    const auto descriptor = [](const std::wstring& sddl) {
        PSECURITY_DESCRIPTOR made = nullptr;
        EXPECT_NE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
                      sddl.c_str(), SDDL_REVISION_1, &made, nullptr),
                  FALSE)
            << NarrowToUtf8(sddl);
        return std::unique_ptr<void, decltype(&LocalFree)>(made, &LocalFree);
    };
    for (const Case& each : kCases) {
        SCOPED_TRACE(each.name);
        PSID owner = nullptr;
        ASSERT_NE(ConvertStringSidToSidW(each.linkOwner.c_str(), &owner), FALSE);
        const auto folder = descriptor(each.folder);
        const auto file = descriptor(each.file);
        LinkMakers makers;
        makers.Add(owner, folder.get());
        EXPECT_EQ(makers.MayAllWrite(file.get()), each.followed);
        LocalFree(owner);
    }
}

}  // namespace
}  // namespace varno
