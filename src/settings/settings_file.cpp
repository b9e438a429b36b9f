#include "settings/settings_file.h"

#include <array>
#include <stdexcept>
#include <utility>

#include "errors.h"

namespace pwmigrate {
namespace {

// The bytes read, kept in read: what the copy must hold.
std::optional<std::string> Keep(std::optional<os::FileContent> content, std::string& read) {
  if (!content) return std::nullopt;
  read = content->bytes;
  return std::move(content->bytes);
}

}  // namespace

void ThrowIfUnflushed(const os::WriteOutcome& outcome) {
  if (!outcome.unflushed) return;
  SystemError error = *outcome.unflushed;
  error.MarkWritten();
  throw error;
}

SettingsFile::SettingsFile(os::Target& target, const CharacterSetChoice& characters,
                           os::Patience& patience)
    : target_(target), text_(target.file(), Keep(target.Read(patience), read_), characters) {}

void SettingsFile::CheckCanHold(std::string_view section, std::string_view key,
                                std::string_view value) const {
  if (!IniDocument::CanHold(section, key, value)) {
    throw ContentError(Cause::kNameCannotBeSection, path(), std::string(section));
  }
}

void SettingsFile::CheckWritable(os::Patience& patience) {
  target_.CheckWritable(os::WriteSpec::Replacing(target_.name()), patience);
}

void SettingsFile::CheckRoom(bool with_copy) {
  const std::uint64_t size = read_.size();
  target_.CheckRoom(with_copy ? 2 * size : size, with_copy ? 2 : 1);
}

void SettingsFile::SetValue(std::string_view section, std::string_view key, std::string_view value,
                            os::Patience& patience) {
  if (!text_.exists()) throw std::logic_error("a write of a settings file that is not there");
  CheckCanHold(section, key, value);
  IniDocument& document = text_.document();
  const IniDocument::Edit edit = document.PlanValue(section, key, value);
  // The file gets the text before the edit, the edit and the rest: the
  // document itself changes only once the file has.
  const std::string_view all = document.text();
  const std::array<std::string_view, 3> pieces = {all.substr(0, edit.offset), edit.inserted,
                                                  all.substr(edit.offset + edit.removed)};
  const os::WriteOutcome outcome = target_.Write(os::WriteSpec::Replacing(target_.name()),
                                                 text_.Encode(pieces).pieces(), patience);
  document.Apply(edit);
  written_ = true;
  ThrowIfUnflushed(outcome);
}

}  // namespace pwmigrate
