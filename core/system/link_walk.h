// The open of the message file by its name, through the links on the way where the rule for
// links lets it (link_walk_posix.cpp): the one way in for the read and the post alike.
#pragma once

#include <optional>
#include <string>

#include "system/file_handle.h"

namespace varno {

struct OpenedByName {
    FileHandle file;
    int error = 0;             // the system's code where nothing opened
    bool linkRefused = false;  // a link that the rule refused stood in the way
};

// Opens `path` with `flags` (open(2)'s). Where a link stands at its name, each link on the way
// to the file, at a name or among the folders a link names, is judged and read through a
// descriptor of its own, and the file is opened only where no one who made or could have
// replaced any of them gains a file they could not write themselves.
OpenedByName OpenByName(const std::string& path, int flags);

// Whether `place` (an open folder or file) lies on an SMB share, as the kernel's clients mount
// them; nothing where the system could not say.
std::optional<bool> OnSmbClient(int place);

// The folder part of a path ("." where it names none) and its last name.
std::string FolderOf(const std::string& path);
std::string NameIn(const std::string& path);

}  // namespace varno
