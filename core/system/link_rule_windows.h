// The rule for a symbolic link or junction on the way to the message file on Windows: followed
// only where nobody who made it, or could have put another in its place, gains by it.
#pragma once

#include <windows.h>

#include <vector>

namespace varno {

// Whether `account` is the poster's, the administrators' or the system's: the privilege to make
// links is by default theirs alone, and none of them gains a file by a link of theirs.
bool GainsNothing(PSID account);

// Those whom the links a walk met leave to be judged by the file they lead to.
class LinkMakers {
public:
    // Adds the owner of a link and whoever may write the folder that holds it (`folder`, its
    // security descriptor with owner and access list), where the owner is not one that gains
    // nothing.
    void Add(PSID linkOwner, PSECURITY_DESCRIPTOR folder);
    // Whether each of them could write the file whose security descriptor `file` is.
    bool MayAllWrite(PSECURITY_DESCRIPTOR file) const;
    bool Empty() const { return makers_.empty(); }

private:
    std::vector<std::vector<BYTE>> makers_;  // the accounts and groups, as SIDs
};

}  // namespace varno
