#include "copy_trust.h"

namespace pwmigrate {

std::optional<CopyDoubt> DoubtOfCopy(const os::CopyAccess& access, bool under_own_name) {
  if (!access.owner_is_files_or_systems) {
    return CopyDoubt{CopyDoubt::Kind::kOwner,      access.owner,
                     access.judged_owner,          access.no_file,
                     CopyDoubt::Writer::kEveryone, {}};
  }
  if (!access.others_may_change.empty()) {
    const os::CopyAccess::Writer& writer = access.others_may_change.front();
    return CopyDoubt{CopyDoubt::Kind::kWriter, access.owner,   access.judged_owner,
                     access.no_file,           writer.account, writer.name};
  }
  // One that the file's owner could have made is doubted for its name alone.
  if (!under_own_name) {
    return CopyDoubt{
        CopyDoubt::Kind::kOtherName, access.owner, {}, false, CopyDoubt::Writer::kEveryone, {}};
  }
  return std::nullopt;
}

}  // namespace pwmigrate
