// A FUSE pass-through (bindfs) that a test can stop with SIGSTOP, as a file server that stops
// answering anything, and go on with SIGCONT. Root only, here.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace varno::testing {

inline bool MountTools() {
    return geteuid() == 0 && std::system("command -v bindfs >/dev/null") == 0;
}

// A FUSE mount of `backing` at `mounted`, both made here, its server in the foreground so that
// a test can stop it; the server's process id, or -1.
inline pid_t MountFuse(const std::string& backing, const std::string& mounted) {
    if (mkdir(backing.c_str(), 0777) != 0 || mkdir(mounted.c_str(), 0777) != 0) {
        return -1;
    }
    const pid_t server = fork();
    if (server == 0) {
        execlp("bindfs", "bindfs", "-f", backing.c_str(), mounted.c_str(), nullptr);
        _exit(127);
    }
    struct stat below {};
    struct stat above {};
    // Far beyond what a mount takes on a loaded machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (stat(backing.c_str(), &below) == 0 && stat(mounted.c_str(), &above) == 0 &&
            below.st_dev != above.st_dev) {
            return server;
        }
        if (waitpid(server, nullptr, WNOHANG) == server) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

inline void Unmount(const std::string& mounted, pid_t server) {
    kill(server, SIGCONT);
    std::system(("umount " + mounted).c_str());
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
}

}  // namespace varno::testing
