// The start-up, poll and post cycles on real files, with the failure policy of each.
#include "file/message_board.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>

#include "file/message_file.h"
#include "file/message_view.h"
#include "numbered_lines.h"
#include "temp_dir.h"

namespace varno {
namespace {

using testing::NumberedLines;
using testing::PathOf;

class MessageBoardTest : public testing::TempDirTest {
protected:
    void WriteNumbered(std::size_t count) const { Write(NumberedLines(1, count)); }
};

TEST_F(MessageBoardTest, StartUpOpensAtTheBottom) {
    WriteNumbered(25);
    MessageBoard board(Dir());
    EXPECT_FALSE(board.StartUp());
    EXPECT_EQ(board.Top(), 15);
    EXPECT_EQ(board.View(), NumberedLines(16, 25));

    Write("x\r\n");
    MessageBoard single(Dir());
    EXPECT_FALSE(single.StartUp());
    EXPECT_EQ(single.Top(), 0);
    EXPECT_EQ(single.View(), "x\r\n");
}

// A file saved as UTF-8 without a mark (today's Notepad does that by default) cannot be told from
// Windows-1251: it starts like any other and is read as Windows-1251, byte for byte as every
// other copy reads it; start-up leaves it as it is.
TEST_F(MessageBoardTest, AUtf8FileWithoutAMarkStartsAndIsShownAsWindows1251) {
    const std::string bytes = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n";  // Привет
    Write(bytes);
    MessageBoard board(Dir());
    EXPECT_FALSE(board.StartUp());
    EXPECT_EQ(board.View(), "РџСЂРёРІРµС‚\r\n");
    EXPECT_EQ(Read(), bytes);
}

// A file that Notepad saved as "Unicode" is refused at start-up with what to do, as an empty one
// is; and where it was saved so after this copy started, a post leaves it as it is and says why,
// so that no Windows-1251 block ever lands in it.
TEST_F(MessageBoardTest, AUtf16FileIsRefusedAtStartUpAndForPosts) {
    const std::string startUp = "Файл сообщений «" + File() +
                                "» сохранён в кодировке Юникод (UTF-16), а программа читает и "
                                "пишет только Windows-1251: первое же сообщение испортило бы "
                                "файл. Сохраните его заново в кодировке Windows-1251 (в Блокноте "
                                "русской Windows: «Сохранить как», кодировка ANSI) и запустите "
                                "программу снова.";
    const std::string post = "Не удалось записать сообщение в файл «" + File() +
                             "»: файл сохранён в кодировке Юникод (UTF-16), и сообщение в "
                             "Windows-1251 испортило бы его. Попросите администратора сохранить "
                             "файл заново в кодировке Windows-1251.";
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        // Привет CR LF, as Notepad's "Unicode" and "Unicode big endian" save it.
        {"little-endian",
         std::string("\xFF\xFE\x1F\x04\x40\x04\x38\x04\x32\x04\x35\x04\x42\x04\r\0\n\0", 18)},
        {"big-endian",
         std::string("\xFE\xFF\x04\x1F\x04\x40\x04\x38\x04\x32\x04\x35\x04\x42\0\r\0\n", 18)},
        // As a file saved empty in that encoding holds.
        {"the mark alone", "\xFF\xFE"},
    };
    for (const auto& c : cases) {
        Write(c.bytes);
        MessageBoard refused(Dir());
        EXPECT_EQ(refused.StartUp(), startUp) << c.what;
        EXPECT_EQ(Read(), c.bytes) << c.what;

        Write("x\r\n");
        MessageBoard board(Dir());
        ASSERT_FALSE(board.StartUp()) << c.what;
        Write(c.bytes);  // saved again in Notepad while the program runs
        const PostOutcome posted = board.PostMessageText("hi");
        EXPECT_EQ(posted.state, Appended::NotInFile) << c.what;
        EXPECT_EQ(posted.report, post) << c.what;
        EXPECT_EQ(Read(), c.bytes) << c.what;
    }
    // Bytes that only begin like a mark are text like any other.
    Write("\xFF\r\n\xFE\r\n");
    MessageBoard board(Dir());
    EXPECT_FALSE(board.StartUp());
    EXPECT_EQ(board.PostMessageText("hi").state, Appended::InFile);
}

// A file that is UTF-8 throughout after its mark, as an admin has just saved it, is refused at
// start-up, where saving it again mends it. One that holds Windows-1251 posts after the mark
// already, which earlier versions took, is served as before: no save could mend it now without
// garbling the posts.
TEST_F(MessageBoardTest, AUtf8FileWithAMarkIsRefusedAtStartUpUntilItHoldsPosts) {
    const auto Repeated = [](const std::string& text, std::size_t times) {
        std::string all;
        for (std::size_t i = 0; i < times; ++i) {
            all += text;
        }
        return all;
    };
    const std::string mark = "\xEF\xBB\xBF";
    const std::string utf8Hello = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n";  // Привет
    const std::string refused = "Файл сообщений «" + File() +
                                "» сохранён в кодировке UTF-8 с меткой порядка байтов, а "
                                "программа читает и пишет только Windows-1251: русские буквы "
                                "файла были бы видны искажёнными, а сообщения смешали бы в нём "
                                "две кодировки. Сохраните его заново в кодировке Windows-1251 (в "
                                "Блокноте русской Windows: «Сохранить как», кодировка ANSI) и "
                                "запустите программу снова.";
    const struct {
        const char* what;
        std::string bytes;
        bool starts;
    } cases[] = {
        {"Russian text", mark + utf8Hello, false},
        {"the mark alone", mark, false},
        {"with posts of ASCII only", mark + utf8Hello + MessageBlock("ok"), false},
        {"with a Russian post", mark + utf8Hello + MessageBlock("Привет"), true},
        // Too long to be held whole: judged by the held end, whose first piece may begin
        // inside a character.
        {"long", mark + Repeated(utf8Hello, 20'000), false},
        {"long, with a Russian post", mark + Repeated(utf8Hello, 20'000) + MessageBlock("Привет"),
         true},
    };
    for (const auto& c : cases) {
        Write(c.bytes);
        MessageBoard board(Dir());
        EXPECT_EQ(board.StartUp(), c.starts ? std::nullopt : std::optional(refused)) << c.what;
        EXPECT_EQ(Read(), c.bytes) << c.what;
        if (c.starts) {
            EXPECT_EQ(board.PostMessageText("hi").state, Appended::InFile) << c.what;
        }
    }
}

TEST_F(MessageBoardTest, StartUpWithALongFileHasABottom) {
    WriteNumbered(40'000);
    MessageBoard board(Dir());
    EXPECT_FALSE(board.StartUp());
    EXPECT_EQ(board.Top(), 39'990);
    EXPECT_EQ(board.View(), NumberedLines(39'991, 40'000));
    board.ScrollDown();
    EXPECT_EQ(board.Top(), 39'990);
}

#if !defined(_WIN32)
// While one of these lives, if `wanted`, this process asks the system as an ordinary user's
// copy of the program would, even where the tests run as root.
class AsAnOrdinaryUser {
public:
    explicit AsAnOrdinaryUser(bool wanted) : switched_(wanted && geteuid() == 0) {
        if (switched_) {
            EXPECT_EQ(seteuid(65534), 0);
        }
    }
    AsAnOrdinaryUser(const AsAnOrdinaryUser&) = delete;
    AsAnOrdinaryUser& operator=(const AsAnOrdinaryUser&) = delete;
    ~AsAnOrdinaryUser() {
        if (switched_) {
            seteuid(0);
        }
    }

private:
    const bool switched_;
};
#endif

// Whatever stands in place of the file, or none at all, start-up fails with a report that
// names the file and the reason, shows nothing, and never blocks or reads without end.
TEST_F(MessageBoardTest, StartUpFailuresAreReported) {
    const std::string path = File();
    const auto opening = [&](const char* reason) {
        return "Не удалось открыть файл сообщений «" + path + "»: " + reason + ".";
    };
    // What an admin meets on the first start in a new folder says how to make a good file.
    const std::string missing = opening("файл не найден") +
                                " Положите в папку программы файл Message.txt хотя бы с одной "
                                "строкой текста в кодировке Windows-1251: например, "
                                "переименуйте в Message.txt файл Message.txt.new из архива "
                                "программы.";
    const std::string empty = "Файл сообщений «" + path +
                              "» пуст. Запишите в него хотя бы одну строку текста в кодировке "
                              "Windows-1251 (в Блокноте русской Windows: «Сохранить как», "
                              "кодировка ANSI).";
    const struct {
        const char* what;
        std::function<void()> make;
        std::string report;
        bool byAnOrdinaryUser = false;  // root opens what others may not
    } cases[] = {
        {"missing", [] {}, missing},
        {"empty", [&] { Write(""); }, empty},
        {"directory", [&] { std::filesystem::create_directory(PathOf(path)); },
         opening("это не обычный файл")},
#if !defined(_WIN32)
        {"fifo", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }, opening("это не обычный файл")},
        {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", path); },
         opening("это не обычный файл")},
        {"link to /dev/full", [&] { std::filesystem::create_symlink("/dev/full", path); },
         opening("это не обычный файл")},
        {"dangling link", [&] { std::filesystem::create_symlink(Dir() + "/gone", path); }, missing},
        {"unreadable",
         [&] {
             Write("x\r\n");
             std::filesystem::permissions(path, std::filesystem::perms::none);
             // Only the file's own rights may stand in the way, not its folder's.
             std::filesystem::permissions(Dir(), std::filesystem::perms(0755));
         },
         opening("нет прав доступа"), true},
#endif
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(PathOf(path));
        c.make();
        MessageBoard board(Dir());
        {
#if !defined(_WIN32)
            const AsAnOrdinaryUser user(c.byAnOrdinaryUser);
#endif
            EXPECT_EQ(board.StartUp(), c.report) << c.what;
        }
        EXPECT_EQ(board.View(), "") << c.what;
    }
}

// Where the system cannot say where the program lies, there is no file to look for: the
// root of the disk is not the program's folder.
TEST_F(MessageBoardTest, UnknownProgramDirectoryIsAStartUpFailure) {
    const std::string report =
        "Не удалось узнать, в какой папке лежит программа, и найти рядом с ней файл "
        "сообщений Message.txt.";
    MessageBoard board("");
    EXPECT_EQ(board.StartUp(), report);
    EXPECT_EQ(board.View(), "");
    const PostOutcome outcome = board.PostMessageText("hi");
    EXPECT_EQ(outcome.report, report);
    EXPECT_EQ(outcome.state, Appended::NotInFile);
}

TEST_F(MessageBoardTest, PollShowsNewLinesWithoutMovingTheView) {
    WriteNumbered(25);
    MessageBoard board(Dir());
    ASSERT_FALSE(board.StartUp());
    EXPECT_FALSE(board.PollFile()) << "nothing changed yet";
    ASSERT_FALSE(AppendMessage(File(), "hi"));  // another copy posts
    EXPECT_TRUE(board.PollFile());
    EXPECT_EQ(board.Top(), 15);
    EXPECT_EQ(board.Lines().Count(), 31u);
    EXPECT_EQ(board.View(), NumberedLines(16, 25) + "\r\n");  // the block's first, empty line
}

// A window redraws only when the poll says so: lines that change below or above the eleven
// slots leave the panel as it is.
TEST_F(MessageBoardTest, PollSaysWhetherThePanelChanged) {
    WriteNumbered(25);
    MessageBoard board(Dir());
    ASSERT_FALSE(board.StartUp());
    for (int step = 0; step < 15; ++step) {
        board.ScrollUp();
    }
    ASSERT_EQ(board.View(), NumberedLines(1, 11));

    ASSERT_FALSE(AppendMessage(File(), "below the panel"));
    EXPECT_FALSE(board.PollFile());
    EXPECT_EQ(board.Lines().Count(), 31u);
    EXPECT_EQ(board.View(), NumberedLines(1, 11));

    Write("0\r\n" + Read());  // a line put before the first one
    EXPECT_TRUE(board.PollFile());
    EXPECT_EQ(board.View(), "0\r\n" + NumberedLines(1, 10));
}

TEST_F(MessageBoardTest, FailedPollChangesNothingAndTheNextOneRecovers) {
    WriteNumbered(25);
    MessageBoard board(Dir());
    ASSERT_FALSE(board.StartUp());
    const std::string panel = board.View();

    std::filesystem::remove(PathOf(File()));
    EXPECT_FALSE(board.PollFile());
    EXPECT_EQ(board.Lines().Count(), 25u);
    EXPECT_EQ(board.View(), panel);

    std::filesystem::create_directory(PathOf(File()));
    EXPECT_FALSE(board.PollFile());
    EXPECT_EQ(board.Lines().Count(), 25u);
    std::filesystem::remove(PathOf(File()));

    // Zero bytes empty the list but leave the panel; the next scroll shows the empty list.
    Write("");
    EXPECT_FALSE(board.PollFile());
    EXPECT_EQ(board.Lines().Count(), 0u);
    EXPECT_EQ(board.View(), panel);
    EXPECT_EQ(board.Top(), 15);
    board.ScrollUp();
    EXPECT_EQ(board.View(), "");

    WriteNumbered(25);
    EXPECT_TRUE(board.PollFile());
    EXPECT_EQ(board.View(), NumberedLines(15, 25));
}

TEST_F(MessageBoardTest, PollAfterTheFileShrankShowsWhatIsLeft) {
    WriteNumbered(25);
    MessageBoard board(Dir());
    ASSERT_FALSE(board.StartUp());
    WriteNumbered(16);
    EXPECT_TRUE(board.PollFile());
    EXPECT_EQ(board.View(), "16\r\n");
    WriteNumbered(15);
    EXPECT_TRUE(board.PollFile());
    EXPECT_EQ(board.View(), "");
    board.ScrollUp();
    EXPECT_EQ(board.View(), "15\r\n");
}

// The poll reads the file that the path names at each poll, never one in a folder that was
// renamed away or removed since an earlier poll, though a copy on an SMB share opens it
// relative to the folder it holds (file_io_posix.cpp), and a local disk's held folder would
// lead there.
TEST_F(MessageBoardTest, APollReadsTheFolderThatThePathNamesNow) {
    namespace fs = std::filesystem;
    const fs::path program = PathOf(Dir()) / "program";
    fs::create_directory(program);
    WriteFile(testing::Utf8Of(program / "Message.txt"), "before\r\n");
    MessageBoard board(testing::Utf8Of(program));
    ASSERT_FALSE(board.StartUp());
    board.PollFile();

    fs::rename(program, PathOf(Dir()) / "archived");
    fs::create_directory(program);
    WriteFile(testing::Utf8Of(program / "Message.txt"), "in its place\r\n");
    EXPECT_TRUE(board.PollFile());
    EXPECT_EQ(board.View(), "in its place\r\n");

    fs::remove_all(program);
    EXPECT_FALSE(board.PollFile());
    EXPECT_EQ(board.View(), "in its place\r\n");
    fs::create_directory(program);
    WriteFile(testing::Utf8Of(program / "Message.txt"), "made again\r\n");
    EXPECT_TRUE(board.PollFile());
    EXPECT_EQ(board.View(), "made again\r\n");
}

TEST_F(MessageBoardTest, PostAppendsJumpsToTheBottomAndClearsTheBox) {
    Write("p\r\nq\r\nr\r\ns\r\n");
    MessageBoard board(Dir());
    ASSERT_FALSE(board.StartUp());
    const PostOutcome posted = board.PostMessageText("hi");
    EXPECT_EQ(posted.state, Appended::InFile);
    EXPECT_FALSE(posted.report);
    EXPECT_EQ(board.View(), "p\r\nq\r\nr\r\ns\r\n\r\n\r\n___\r\n\r\nhi\r\n\r\n");
    EXPECT_EQ(board.Top(), 0);

    const PostOutcome more = board.PostMessageText("Привет\nвсем");
    EXPECT_EQ(more.state, Appended::InFile);
    EXPECT_FALSE(more.report);
    EXPECT_EQ(board.Top(), BottomTop(board.Lines().Count()));
    EXPECT_TRUE(board.View().ends_with("\r\nПривет\r\nвсем\r\n\r\n")) << board.View();
}

TEST_F(MessageBoardTest, EmptyTextIsRefusedWithoutTouchingTheFile) {
    Write("x\r\n");
    MessageBoard board(Dir());
    ASSERT_FALSE(board.StartUp());
    std::filesystem::remove(PathOf(File()));  // so that any access at all would show
    const PostOutcome refused = board.PostMessageText("");
    EXPECT_EQ(refused.state, Appended::NotInFile);
    EXPECT_FALSE(refused.report);
    EXPECT_FALSE(std::filesystem::exists(PathOf(File())));
    EXPECT_EQ(board.View(), "x\r\n");

    Write("x\r\n");
    const PostOutcome spaces = board.PostMessageText("  ");
    EXPECT_EQ(spaces.state, Appended::InFile);
    EXPECT_FALSE(spaces.report);
    EXPECT_EQ(Read(), "x\r\n\r\n\r\n___\r\n\r\n  \r\n\r\n");
}

TEST_F(MessageBoardTest, FailedAppendKeepsTheTypedTextAndThePanel) {
    WriteNumbered(25);
    MessageBoard board(Dir());
    ASSERT_FALSE(board.StartUp());
    board.ScrollUp();
    const std::string panel = board.View();
    std::filesystem::remove(PathOf(File()));
    std::filesystem::create_directory(PathOf(File()));

    const PostOutcome failed = board.PostMessageText("не потеряй меня");
    EXPECT_EQ(failed.report, "Не удалось записать сообщение в файл «" + File() +
                                 "»: на месте файла находится папка.");
    EXPECT_EQ(failed.state, Appended::NotInFile) << "the typed text must stay";
    EXPECT_EQ(board.View(), panel);
    EXPECT_EQ(board.Top(), 14);

    // The program goes on: once the file is back, the same text posts.
    std::filesystem::remove(PathOf(File()));
    WriteNumbered(25);
    const PostOutcome again = board.PostMessageText("не потеряй меня");
    EXPECT_EQ(again.state, Appended::InFile);
    EXPECT_FALSE(again.report);
    EXPECT_EQ(board.Lines().Count(), 31u);
}

// A post that the file's rights refuse says where an admin sets each right that a write needs:
// Windows answers the read-only attribute, a missing Modify on the file and a missing Change on
// the share alike, with access denied.
TEST_F(MessageBoardTest, APostRefusedForRightsSaysWhichRightAndWhere) {
    Write("x\r\n");
    const std::string report =
        "Не удалось записать сообщение в файл «" + File() +
        "»: нет прав доступа. Попросите администратора проверить три места: у файла "
        "Message.txt не должен стоять атрибут «Только чтение» («Свойства», «Общие»); у вас "
        "должно быть право «Изменение» на сам файл («Свойства», «Безопасность»); и право "
        "«Изменение» в разрешениях общей папки на сервере («Свойства» папки, «Доступ», "
        "«Расширенная настройка», «Разрешения»). На Linux файл должен быть доступен вам для "
        "записи.";
#if defined(_WIN32)
    // wine, which runs these tests as root, lets an append through the read-only attribute, so
    // here only Windows's own code for all three is put to the sentence.
    constexpr int kAccessDenied = 5;  // ERROR_ACCESS_DENIED
    EXPECT_EQ(Report(Failure{Operation::OpenToAppend, FailureKind::System, kAccessDenied}, File()),
              report);
#else
    MessageBoard board(Dir());
    ASSERT_FALSE(board.StartUp());
    namespace fs = std::filesystem;
    fs::permissions(PathOf(File()),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(PathOf(Dir()), fs::perms(0755));
    PostOutcome posted;
    {
        const AsAnOrdinaryUser user(true);
        posted = board.PostMessageText("hi");
    }
    EXPECT_EQ(posted.state, Appended::NotInFile);
    EXPECT_EQ(posted.report, report);
    EXPECT_EQ(Read(), "x\r\n");
#endif
}

TEST_F(MessageBoardTest, FailedReloadAfterAGoodAppendClearsTheBox) {
    WriteNumbered(25);
    MessageBoard board(Dir());
    ASSERT_FALSE(board.StartUp());
    // A file too large to read: the append goes through, the reload cannot.
    { std::filesystem::resize_file(PathOf(File()), kLargestReadableFile + 1); }
    const std::string panel = board.View();
    const PostOutcome posted = board.PostMessageText("hi");
    EXPECT_EQ(posted.report,
              "Сообщение отправлено, но список сообщений не обновлён. Не удалось прочитать файл "
              "сообщений «" +
                  File() + "»: файл превысил допустимый размер.");
    EXPECT_EQ(posted.state, Appended::InFile)
        << "the box is cleared, so that the text is not posted twice";
    EXPECT_EQ(board.View(), panel);
    EXPECT_EQ(std::filesystem::file_size(PathOf(File())),
              kLargestReadableFile + 1 + MessageBlock("hi").size());
}

}  // namespace
}  // namespace varno
