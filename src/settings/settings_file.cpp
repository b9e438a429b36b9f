#include "settings/settings_file.h"

#include <array>
#include <stdexcept>
#include <utility>

#include "errors.h"

namespace pwmigrate {
namespace {

// The bytes read, kept in read: what the record must hold.
std::optional<std::string> Keep(std::optional<os::FileContent> content, std::string& read) {
  if (!content) return std::nullopt;
  read = content->bytes;
  return std::move(content->bytes);
}

// A write that failed after its move: the file holds the new content, which
// a crash soon may still undo.
void ThrowUnflushed(const os::WriteOutcome& outcome) {
  if (!outcome.unflushed) return;
  SystemError error = *outcome.unflushed;
  error.MarkWritten();
  throw error;
}

}  // namespace

SettingsFile::SettingsFile(os::Target& target, os::Patience& patience)
    : target_(target), text_(target.file(), Keep(target.Read(patience), read_)) {}

os::WriteSpec SettingsFile::Replacing() const { return {target_.name(), target_.name(), true}; }

os::WriteSpec SettingsFile::Recording() const { return {target_.name(), RecordName(), false}; }

void SettingsFile::CheckCanHold(std::string_view section, std::string_view key,
                                std::string_view value) const {
  if (!IniDocument::CanHold(section, key, value)) {
    throw ContentError(Cause::kNameCannotBeSection, path(), std::string(section));
  }
}

void SettingsFile::CheckWritable(os::Patience& patience) {
  target_.CheckWritable(Replacing(), patience);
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
  const os::WriteOutcome outcome =
      target_.Write(Replacing(), text_.Encode(pieces).pieces(), patience);
  document.Apply(edit);
  written_ = true;
  ThrowUnflushed(outcome);
}

std::string SettingsFile::RecordName() const { return pwmigrate::RecordName(target_); }

std::string SettingsFile::RecordPath() const { return target_.PathOf(RecordName()); }

std::optional<SettingsText> SettingsFile::ReadRecord(os::Patience& patience) {
  std::optional<os::FileContent> content = target_.ReadBeside(RecordName(), patience);
  if (!content) return std::nullopt;
  return SettingsText(RecordPath(), std::move(content->bytes));
}

void SettingsFile::MakeRecord(os::Patience& patience) {
  if (written_) throw std::logic_error("a record made after a write");
  const std::array<std::string_view, 1> bytes = {read_};
  // A record that is not durable is none: no password is cut without one.
  if (const os::WriteOutcome outcome = target_.Write(Recording(), bytes, patience);
      outcome.unflushed) {
    throw *outcome.unflushed;
  }
}

std::string RecordName(const os::Target& target) {
  return target.name() + std::string(kRecordSuffix);
}

bool RestoreRecord(os::Target& target, os::Patience& patience) {
  const bool file = target.Read(patience).has_value();
  const std::optional<os::FileContent> record = target.ReadBeside(RecordName(target), patience);
  if (!record) return false;
  const std::array<std::string_view, 1> bytes = {record->bytes};
  // Without a file, the record gives the security it was made with.
  const std::string model = file ? target.name() : RecordName(target);
  ThrowUnflushed(target.Write({model, target.name(), true}, bytes, patience));
  return true;
}

}  // namespace pwmigrate
