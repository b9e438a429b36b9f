#include "os/file_writers_win32.h"

#include <sddl.h>

#include <initializer_list>

#include "os/win32_helpers.h"

namespace pwmigrate::os {
namespace {

// What lets an account change a file's content or take it: writing,
// appending, deleting (which a rename over it needs), and changing its DACL
// or owner.
constexpr ACCESS_MASK kChanges = FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC |
                                 WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
// What lets an account delete or rename the files in a folder.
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

// Calls each(sid) for every account that an allowing entry of the DACL
// grants any of `rights` (entries only for what the file's children inherit
// do not count).
template <typename Each>
void ForEachGrant(PACL dacl, ACCESS_MASK rights, Each each) {
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) continue;
    const ACE_HEADER* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
      continue;
    }
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Mask & rights) each(static_cast<PSID>(const_cast<DWORD*>(&allowed->SidStart)));
  }
}

bool Grants(const Protection& protection, PSID sid) {
  if (protection.null_dacl) return true;
  bool granted = false;
  ForEachGrant(protection.dacl, kChanges,
               [&](PSID grantee) { granted = granted || ::EqualSid(grantee, sid) != FALSE; });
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

std::optional<CopyDoubt> DoubtOfCopy(const Protection& copy, const Protection* file,
                                     PSID folder_owner) {
  const bool no_file = file == nullptr;
  const PSID owner = no_file ? folder_owner : file->owner;
  const std::string copy_owner = copy.owner != nullptr ? AccountName(copy.owner) : "?";
  const std::string file_owner = owner != nullptr ? AccountName(owner) : "?";
  const auto trusted = [&](PSID sid) {
    return sid != nullptr && ((owner != nullptr && ::EqualSid(sid, owner)) || IsSystemAccount(sid));
  };
  if (!trusted(copy.owner)) {
    return CopyDoubt{CopyDoubt::Kind::kOwner,      copy_owner, file_owner, no_file,
                     CopyDoubt::Writer::kEveryone, {}};
  }
  if (copy.null_dacl && !(file != nullptr && file->null_dacl)) {
    return CopyDoubt{CopyDoubt::Kind::kWriter,     copy_owner, file_owner, no_file,
                     CopyDoubt::Writer::kEveryone, {}};
  }
  std::optional<CopyDoubt> doubt;
  ForEachGrant(copy.dacl, kChanges, [&](PSID grantee) {
    if (doubt || trusted(grantee) || ::EqualSid(grantee, copy.owner)) return;
    if (file != nullptr && Grants(*file, grantee)) return;
    const CopyDoubt::Writer writer = IsEveryone(grantee) ? CopyDoubt::Writer::kEveryone
                                     : IsGroup(grantee)  ? CopyDoubt::Writer::kGroup
                                                         : CopyDoubt::Writer::kUser;
    doubt = CopyDoubt{CopyDoubt::Kind::kWriter, copy_owner, file_owner, no_file, writer,
                      AccountName(grantee)};
  });
  return doubt;
}

bool OthersMayDeleteIn(const Protection& folder) {
  if (folder.null_dacl) return true;
  bool others = false;
  ForEachGrant(folder.dacl, kDeletesChildren, [&](PSID grantee) {
    if (!IsSystemAccount(grantee) &&
        !(folder.owner != nullptr && ::EqualSid(grantee, folder.owner))) {
      others = true;
    }
  });
  return others;
}

}  // namespace pwmigrate::os
