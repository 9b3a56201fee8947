// The program finds its own folder, wherever it was started from and whatever that is called.
#include "system/program_directory.h"

#include <filesystem>

#include "child_process.h"
#include "helper_roles.h"
#include "temp_dir.h"

namespace varno::testing {

int WriteProgramDirectoryTo(const std::string& out) {
    WriteFileBytes(out, ProgramDirectory());
    return 0;
}

namespace {

class ProgramDirectoryTest : public TempDirTest {};

// A copy of this program in a folder with a Cyrillic name; on Linux it is started through a
// symbolic link in another folder, as a desktop launcher or a link in a home folder would.
// Either way the message file must be looked for where the program really lies.
TEST_F(ProgramDirectoryTest, IsTheFolderWhereTheProgramReallyLies) {
    const auto home = PathOf(Dir()) / PathOf("Чат офиса");
    std::filesystem::create_directory(home);
    const auto program = home / PathOf(TestProgramPath()).filename();
    std::filesystem::copy_file(PathOf(TestProgramPath()), program);
    auto started = program;
#if !defined(_WIN32)
    const auto elsewhere = PathOf(Dir()) / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    started = elsewhere / "varno";
    std::filesystem::create_symlink(program, started);
#endif
    const std::string out = Utf8Of(PathOf(Dir()) / "directory.txt");
    ChildProcess child(Utf8Of(started), {"--program-directory", out});
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.Wait(), 0);
    EXPECT_EQ(ReadFile(out), Utf8Of(home));
}

}  // namespace
}  // namespace varno::testing
