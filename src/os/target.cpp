// What a target does the same on every system; the rest is os/target_*.cpp.
#include "os/target.h"

#include <stdexcept>
#include <utility>

#include "os/paths.h"
#include "os/target_last_states.h"

namespace pwmigrate::os {

const std::string& Target::path() const { return paths_.path; }
const std::string& Target::file() const { return paths_.file; }
const std::string& Target::name() const { return paths_.name; }
const std::string& Target::folder() const { return paths_.folder; }

std::string Target::PathOf(const std::string& name) const { return JoinPath(paths_.folder, name); }

const FileState* Target::LastStateOf(const std::string& name) const {
  const auto found = last_states_->states.find(name);
  return found == last_states_->states.end() ? nullptr : &found->second;
}

void Target::Remember(const std::string& name, FileState state) {
  last_states_->states[name] = std::move(state);
}

std::optional<FileContent> Target::Read(Patience& patience) {
  std::optional<FileContent> content = ReadName(name(), true, patience);
  if (content) Remember(name(), {content->identity, content->bytes});
  return content;
}

std::optional<FileContent> Target::ReadAsItStands(Patience& patience) {
  return ReadName(name(), false, patience);
}

std::optional<CopyContent> Target::ReadCopy(const std::string& name, Patience& patience) {
  std::optional<CopyContent> copy = ReadCopyName(name, patience);
  if (copy) Remember(name, {copy->content.identity, copy->content.bytes});
  return copy;
}

bool Target::RemoveWritten(const std::string& name) {
  const FileState* written = LastStateOf(name);
  if (written == nullptr || written->identity == FileIdentity{} ||
      !RemoveName(name, written->identity)) {
    return false;
  }
  Remember(name, {});
  return true;
}

void Target::CheckWritable(const WriteSpec& spec, Patience& patience) {
  const FileState* expected = LastStateOf(spec.model);
  if (expected == nullptr) throw std::logic_error("a check whose model was not read");
  CheckDurably(*Steps(spec), *expected, patience);
}

WriteOutcome Target::Write(const WriteSpec& spec, std::span<const std::string_view> pieces,
                           Patience& patience) {
  auto model = last_states_->states.find(spec.model);
  if (model == last_states_->states.end()) {
    throw std::logic_error("a write whose model was not read");
  }
  // What is there after a failed write is not known: no later write of it
  // matches. A replace takes its model's state over (the file is small, but
  // copied at every write it would not be).
  FileState expected;
  const FileState* compared = &model->second;
  if (spec.name == spec.model) {
    expected = std::exchange(model->second, {});
    compared = &expected;
  } else {
    Remember(spec.name, {});
  }
  const WriteOutcome outcome = WriteDurably(*Steps(spec), *compared, pieces, patience);
  expected.identity = outcome.identity;
  expected.bytes.clear();
  for (const std::string_view piece : pieces) expected.bytes += piece;
  Remember(spec.name, std::move(expected));
  return outcome;
}

}  // namespace pwmigrate::os
