#include "os/who_may_write_win32.h"

#include <sddl.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "os/win32_helpers.h"

namespace pwmigrate::os {
namespace {

// What lets an account change a file's content or take it: writing,
// appending, deleting (which a rename over it needs), and changing its DACL
// or owner; and the generic rights in an entry's mask that map to them
// (GENERIC_WRITE to FILE_GENERIC_WRITE, GENERIC_ALL to FILE_ALL_ACCESS).
constexpr ACCESS_MASK kChanges = FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC |
                                 WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
// What lets an account delete or rename the files in a folder (GENERIC_WRITE
// maps to no FILE_DELETE_CHILD).
constexpr ACCESS_MASK kDeletesChildren = FILE_DELETE_CHILD | GENERIC_ALL | WRITE_DAC | WRITE_OWNER;

// The system's own accounts, which own and may change anything anyway.
bool IsSystemAccount(PSID sid) {
  for (const char* text : {"S-1-5-32-544", "S-1-5-18",
                           "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"}) {
    PSID known = nullptr;
    if (!::ConvertStringSidToSidA(text, &known)) continue;
    const bool same = ::EqualSid(known, sid) != FALSE;
    ::LocalFree(known);
    if (same) return true;
  }
  return false;
}

bool IsEveryone(PSID sid) {
  PSID everyone = nullptr;
  if (!::ConvertStringSidToSidA("S-1-1-0", &everyone)) return false;
  const bool same = ::EqualSid(everyone, sid) != FALSE;
  ::LocalFree(everyone);
  return same;
}

// The account an allowing entry grants its mask to, for each type of entry
// that can grant: plain, object, callback (a condition) and callback object;
// nullptr for the rest. The object forms keep their SID after the GUIDs
// that their flags say are present. Deny entries are not counted: a deny
// never grants, so leaving the copy's out can only count more accounts as
// its writers than there are, never fewer (leaving the file's out, an
// account that one entry denies what a later one grants counts as one that
// may change the file).
PSID GranteeOf(const ACE_HEADER* header) {
  const BYTE* start = reinterpret_cast<const BYTE*>(header);
  std::size_t offset = 0;
  switch (header->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
      offset = offsetof(ACCESS_ALLOWED_ACE, SidStart);
      break;
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE: {
      const DWORD flags = reinterpret_cast<const ACCESS_ALLOWED_OBJECT_ACE*>(header)->Flags;
      offset = offsetof(ACCESS_ALLOWED_OBJECT_ACE, ObjectType);
      if (flags & ACE_OBJECT_TYPE_PRESENT) offset += sizeof(GUID);
      if (flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) offset += sizeof(GUID);
      break;
    }
    default:
      return nullptr;
  }
  // The system stores no entry whose SID passes its end.
  if (offset + offsetof(SID, SubAuthority) > header->AceSize) return nullptr;
  const PSID sid = const_cast<BYTE*>(start + offset);
  if (!::IsValidSid(sid) || offset + ::GetLengthSid(sid) > header->AceSize) return nullptr;
  return sid;
}

// Calls each(sid, entry) for every account that an allowing entry of the
// DACL grants any of `rights` (entries only for what the file's children
// inherit do not count). The mask of each type of entry sits right after
// its header.
template <typename Each>
void ForEachGrant(PACL dacl, ACCESS_MASK rights, Each each) {
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) continue;
    const ACE_HEADER* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;
    const PSID grantee = GranteeOf(header);
    if (grantee != nullptr && (static_cast<ACCESS_ALLOWED_ACE*>(ace)->Mask & rights)) {
      each(grantee, header);
    }
  }
}

// Whether the file lets sid change it as the copy's entry does: a plain
// grant by any plain grant of the file; one that hangs on a condition or an
// object type only by the very same entry, so that a conditional grant of
// the file never stands for a wider one of the copy.
bool Grants(const Protection& protection, PSID sid, const ACE_HEADER* entry) {
  if (protection.null_dacl) return true;
  bool granted = false;
  ForEachGrant(protection.dacl, kChanges, [&](PSID grantee, const ACE_HEADER* own) {
    if (granted || !::EqualSid(grantee, sid)) return;
    granted = entry->AceType == ACCESS_ALLOWED_ACE_TYPE
                  ? own->AceType == ACCESS_ALLOWED_ACE_TYPE
                  : own->AceSize == entry->AceSize && std::memcmp(own, entry, own->AceSize) == 0;
  });
  return granted;
}

bool IsGroup(PSID sid) {
  wchar_t name[256], domain[256];
  DWORD name_size = 256, domain_size = 256;
  SID_NAME_USE use{};
  return ::LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use) &&
         (use == SidTypeGroup || use == SidTypeAlias || use == SidTypeWellKnownGroup);
}

}  // namespace

std::string AccountName(PSID sid) {
  wchar_t name[256], domain[256];
  DWORD name_size = 256, domain_size = 256;
  SID_NAME_USE use{};
  try {
    if (::LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use)) {
      return domain_size > 0 ? Utf8(domain) + "\\" + Utf8(name) : Utf8(name);
    }
    wchar_t* text = nullptr;
    if (::ConvertSidToStringSidW(sid, &text)) {
      const std::string sid_text = Utf8(text);
      ::LocalFree(text);
      return sid_text;
    }
  } catch (const SystemError&) {
  }
  return "?";
}

Protection ProtectionOf(PSECURITY_DESCRIPTOR descriptor) {
  Protection protection;
  protection.descriptor.reset(descriptor);
  BOOL present = FALSE, defaulted = FALSE;
  ::GetSecurityDescriptorOwner(descriptor, &protection.owner, &defaulted);
  // No DACL, or a NULL one, lets everyone do everything.
  if (::GetSecurityDescriptorDacl(descriptor, &present, &protection.dacl, &defaulted)) {
    if (!present) protection.dacl = nullptr;
    protection.null_dacl = protection.dacl == nullptr;
  }
  return protection;
}

CopyAccess AccessOfCopy(const Protection& copy, const Protection* file, PSID folder_owner) {
  const bool no_file = file == nullptr;
  const PSID owner = no_file ? folder_owner : file->owner;
  const auto trusted = [&](PSID sid) {
    return sid != nullptr && ((owner != nullptr && ::EqualSid(sid, owner)) || IsSystemAccount(sid));
  };
  CopyAccess access{copy.owner != nullptr ? AccountName(copy.owner) : "?",
                    owner != nullptr ? AccountName(owner) : "?",
                    no_file,
                    trusted(copy.owner),
                    {}};
  using Account = CopyAccess::Account;
  if (copy.null_dacl && !(file != nullptr && file->null_dacl)) {
    access.others_may_change.push_back({Account::kEveryone, {}});
  }
  ForEachGrant(copy.dacl, kChanges, [&](PSID grantee, const ACE_HEADER* entry) {
    if (trusted(grantee) || (copy.owner != nullptr && ::EqualSid(grantee, copy.owner))) return;
    if (file != nullptr && Grants(*file, grantee, entry)) return;
    const Account account = IsEveryone(grantee) ? Account::kEveryone
                            : IsGroup(grantee)  ? Account::kGroup
                                                : Account::kUser;
    access.others_may_change.push_back({account, AccountName(grantee)});
  });
  return access;
}

bool OthersMayDeleteIn(const Protection& folder) {
  if (folder.null_dacl) return true;
  bool others = false;
  ForEachGrant(folder.dacl, kDeletesChildren, [&](PSID grantee, const ACE_HEADER*) {
    if (!IsSystemAccount(grantee) &&
        !(folder.owner != nullptr && ::EqualSid(grantee, folder.owner))) {
      others = true;
    }
  });
  return others;
}

}  // namespace pwmigrate::os
