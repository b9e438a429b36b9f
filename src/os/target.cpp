// What a target does the same on every system; the rest is os/target_*.cpp.
#include "os/target.h"

#include <stdexcept>

#include "os/paths.h"
#include "os/target_last_identities.h"

namespace pwmigrate::os {

const std::string& Target::path() const { return paths_.path; }
const std::string& Target::file() const { return paths_.file; }
const std::string& Target::name() const { return paths_.name; }

std::string Target::PathOf(const std::string& name) const { return JoinPath(paths_.folder, name); }

std::optional<FileIdentity> Target::LastIdentityOf(const std::string& name) const {
  const auto found = last_identities_->identities.find(name);
  if (found == last_identities_->identities.end()) return std::nullopt;
  return found->second;
}

void Target::Remember(const std::string& name, const FileIdentity& identity) {
  last_identities_->identities[name] = identity;
}

std::optional<FileContent> Target::Read(Patience& patience) {
  std::optional<FileContent> content = ReadName(name(), patience);
  if (content) Remember(name(), content->identity);
  return content;
}

std::optional<CopyContent> Target::ReadCopy(const std::string& name, Patience& patience) {
  std::optional<CopyContent> copy = ReadCopyName(name, patience);
  if (copy) Remember(name, copy->content.identity);
  return copy;
}

bool Target::RemoveWritten(const std::string& name) {
  const std::optional<FileIdentity> written = LastIdentityOf(name);
  if (!written || *written == FileIdentity{} || !RemoveName(name, *written)) return false;
  Remember(name, FileIdentity{});
  return true;
}

void Target::CheckWritable(const WriteSpec& spec, Patience& patience) {
  const std::optional<FileIdentity> expected = LastIdentityOf(spec.model);
  if (!expected) throw std::logic_error("a check whose model was not read");
  CheckDurably(*Steps(spec), *expected, patience);
}

WriteOutcome Target::Write(const WriteSpec& spec, std::span<const std::string_view> pieces,
                           Patience& patience) {
  const std::optional<FileIdentity> expected = LastIdentityOf(spec.model);
  if (!expected) throw std::logic_error("a write whose model was not read");
  // What is there after a failed write is not known: no later write of it
  // matches.
  Remember(spec.name, FileIdentity{});
  WriteOutcome outcome = WriteDurably(*Steps(spec), *expected, pieces, patience);
  Remember(spec.name, outcome.identity);
  return outcome;
}

}  // namespace pwmigrate::os
