// The folder an admin gives deploy: found once, at the start, following only the links that no
// one but the admin (or root) could have put on the way, and later reached again only if it is
// that very folder.
#pragma once

#include <string>
#include <vector>

#include "descriptor.h"

struct FoundFolder {
    // With every link resolved; its last names may be folders still to be made.
    std::string path;
    // What ReachFolder needs to know the folder again: the device and inode of the deepest
    // folder that exists, and how many names of `path` lead to it.
    std::string token;
    // Empty where the folder can be deployed into; else the one sentence that says why not.
    std::string refusal;
};

// Looks at `given` (an absolute path) one name at a time from the root, opening each name
// without following it. A link is followed only where its owner is root or this user, or where
// the folder that holds it can be written by no one else: a link that another user could have
// put there is refused, whatever the system's own rule for links in shared folders says. The
// deepest folder that exists must be one this user can write in.
FoundFolder FindFolder(const std::string& given);

struct ReachedFolder {
    Descriptor folder;              // open for reading, as a folder
    std::vector<std::string> made;  // the folders made on the way, by their paths
    std::string refusal;            // as for FoundFolder
};

// Walks `path` from the root again, following no link at all, to the folder `token` names, and
// makes the folders after it, each in the one before through its descriptor. A name on the way
// that is a link now, or a folder other than the one found, is refused.
ReachedFolder ReachFolder(const std::string& path, const std::string& token);

// What a link says: `name` in the folder open as `at`, or the link open as `at` itself where
// `name` is empty; empty where it cannot be read.
std::string LinkText(int at, const std::string& name);
