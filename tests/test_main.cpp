// The test program's entry: the unit tests, or a helper role when a test started it again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper_roles.h"

#if defined(_WIN32)
#include <windows.h>

#include <shellapi.h>

#include "system/utf16_windows.h"
#endif

namespace varno::testing {

int RunHelperRole(const std::vector<std::string>& arguments) {
    if (arguments.size() == 3 && arguments[0] == "--post") {
        return RunPoster(arguments[1], std::stoi(arguments[2]));
    }
    if (arguments.size() == 2 && arguments[0] == "--post-once") {
        return RunPostOnce(arguments[1]);
    }
    if (arguments.size() == 2 && arguments[0] == "--program-directory") {
        return WriteProgramDirectoryTo(arguments[1]);
    }
#if !defined(_WIN32)
    if (arguments.size() == 3 && arguments[0] == "--memory-bound") {
        return RunMemoryBound(arguments[1], std::stoull(arguments[2]));
    }
    if (arguments.size() == 2 && arguments[0] == "--look-bound") {
        return RunLookBound(arguments[1]);
    }
#endif
    return -1;
}

namespace {

// The arguments as UTF-8: on Windows the narrow ones are in the system's code page.
std::vector<std::string> Arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
#if defined(_WIN32)
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide != nullptr && i < count; ++i) {
        arguments.push_back(NarrowToUtf8(wide[i]));
    }
    LocalFree(wide);
#else
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
#endif
    return arguments;
}

}  // namespace
}  // namespace varno::testing

int main(int argc, char** argv) {
    const int role = varno::testing::RunHelperRole(varno::testing::Arguments(argc, argv));
    if (role >= 0) {
        return role;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
