// Who may write a folder or a file, as far as an access list tells it without the accounts'
// groups, and the link rule built on it. Where the list cannot tell, the rule counts the
// stricter way: more writers for a folder, fewer for a file.
#include "system/link_rule_windows.h"

#include <aclapi.h>

namespace varno {
namespace {

// Everyone, S-1-1-0: the revision, one sub-authority, the world authority, and its one value.
constexpr BYTE kWorld[] = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};

// What lets an account put a name in a folder, or take the folder's access list into its hands.
constexpr ACCESS_MASK kFolderWrite =
    FILE_ADD_FILE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
// What lets an account write or append to a file.
constexpr ACCESS_MASK kFileWrite = FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL;

std::vector<BYTE> Copy(PSID sid) {
    const auto* bytes = static_cast<const BYTE*>(sid);
    return {bytes, bytes + GetLengthSid(sid)};
}

bool IsWorld(PSID sid) {
    return IsWellKnownSid(sid, WinWorldSid) != FALSE;
}

// The access list's entries that apply to the object itself, each as its kind, mask and SID.
template <typename Each>
void ForEachEntry(PACL list, const Each& each) {
    for (DWORD at = 0; list != nullptr && at < list->AceCount; ++at) {
        void* entry = nullptr;
        if (GetAce(list, at, &entry) == FALSE) {
            continue;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) {
            continue;
        }
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE ||
            header->AceType == ACCESS_DENIED_ACE_TYPE) {
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
            each(header->AceType == ACCESS_ALLOWED_ACE_TYPE, allowed->Mask,
                 static_cast<PSID>(&allowed->SidStart));
        } else {
            each(false, ~ACCESS_MASK{0}, nullptr);  // a kind the rule cannot read: it denies
        }
    }
}

}  // namespace

bool GainsNothing(PSID account) {
    if (IsWellKnownSid(account, WinBuiltinAdministratorsSid) != FALSE ||
        IsWellKnownSid(account, WinLocalSystemSid) != FALSE) {
        return true;
    }
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == FALSE) {
        return false;
    }
    alignas(TOKEN_USER) BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    const bool poster = GetTokenInformation(token, TokenUser, user, sizeof user, &size) != FALSE &&
                        EqualSid(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, account) != FALSE;
    CloseHandle(token);
    return poster;
}

// The folder's owner may always give itself leave to write it; so may whoever an entry lets
// write it, and where it has no access list at all, everyone. Entries that deny are passed
// over: they could only make the writers fewer.
void LinkMakers::Add(PSID linkOwner, PSECURITY_DESCRIPTOR folder) {
    if (GainsNothing(linkOwner)) {
        return;
    }
    makers_.push_back(Copy(linkOwner));
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (GetSecurityDescriptorOwner(folder, &owner, &defaulted) == FALSE || owner == nullptr) {
        makers_.push_back(Copy(const_cast<BYTE*>(kWorld)));
        return;
    }
    if (!GainsNothing(owner)) {
        makers_.push_back(Copy(owner));
    }
    BOOL present = FALSE;
    PACL list = nullptr;
    if (GetSecurityDescriptorDacl(folder, &present, &list, &defaulted) == FALSE ||
        present == FALSE || list == nullptr) {
        makers_.push_back(Copy(const_cast<BYTE*>(kWorld)));
        return;
    }
    ForEachEntry(list, [&](bool allows, ACCESS_MASK mask, PSID sid) {
        if (sid == nullptr) {
            makers_.push_back(Copy(const_cast<BYTE*>(kWorld)));  // unreadable: may be anyone
        } else if (allows && (mask & kFolderWrite) != 0 && !GainsNothing(sid)) {
            makers_.push_back(Copy(sid));
        }
    });
}

// A maker may write the file as its owner, who may always give itself leave, or where an entry
// lets it, Everyone, or (for any maker but Everyone) Authenticated Users write, and no entry
// denies any writing: an entry that denies may name a group the maker is in, which the list
// alone does not tell.
bool LinkMakers::MayAllWrite(PSECURITY_DESCRIPTOR file) const {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    BOOL present = FALSE;
    PACL list = nullptr;
    if (GetSecurityDescriptorOwner(file, &owner, &defaulted) == FALSE ||
        GetSecurityDescriptorDacl(file, &present, &list, &defaulted) == FALSE) {
        return makers_.empty();
    }
    for (const std::vector<BYTE>& each : makers_) {
        const auto maker = const_cast<PSID>(static_cast<const void*>(each.data()));
        if (owner != nullptr && EqualSid(owner, maker) != FALSE) {
            continue;
        }
        if (present == FALSE || list == nullptr) {
            continue;  // no access list: everyone may do anything
        }
        bool allowed = false;
        bool denied = false;
        ForEachEntry(list, [&](bool allows, ACCESS_MASK mask, PSID sid) {
            if ((mask & kFileWrite) == 0) {
                return;
            }
            if (!allows) {
                denied = true;
            } else if (EqualSid(sid, maker) != FALSE || IsWorld(sid) ||
                       (IsWellKnownSid(sid, WinAuthenticatedUserSid) != FALSE && !IsWorld(maker))) {
                allowed = true;
            }
        });
        if (denied || !allowed) {
            return false;
        }
    }
    return true;
}

}  // namespace varno
