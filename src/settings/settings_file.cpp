#include "settings/settings_file.h"

#include <array>
#include <stdexcept>
#include <utility>

#include "errors.h"

namespace pwmigrate {
namespace {

std::optional<std::string> BytesOf(std::optional<os::FileContent> content) {
  if (!content) return std::nullopt;
  return std::move(content->bytes);
}

// The bytes of a text as it was read, unedited.
FileText::Bytes Whole(const SettingsText& text) {
  const std::array<std::string_view, 1> whole = {text.document().text()};
  return text.Encode(whole);
}

}  // namespace

SettingsFile::SettingsFile(os::Target& target, os::Patience& patience)
    : target_(target), text_(target.file(), BytesOf(target.Read(patience))) {}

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
  if (outcome.unflushed) {
    SystemError error = *outcome.unflushed;
    error.MarkWritten();
    throw error;
  }
}

std::string SettingsFile::RecordName() const { return target_.name() + std::string(kRecordSuffix); }

std::string SettingsFile::RecordPath() const { return target_.PathOf(RecordName()); }

std::optional<SettingsText> SettingsFile::ReadRecord(os::Patience& patience) {
  std::optional<os::FileContent> content = target_.ReadBeside(RecordName(), patience);
  if (!content) return std::nullopt;
  return SettingsText(RecordPath(), std::move(content->bytes));
}

void SettingsFile::CheckRecordWritable(os::Patience& patience) {
  target_.CheckWritable(Recording(), patience);
}

void SettingsFile::MakeRecord(os::Patience& patience) {
  if (written_) throw std::logic_error("a record made after a write");
  const os::WriteOutcome outcome = target_.Write(Recording(), Whole(text_).pieces(), patience);
  if (outcome.unflushed) throw *outcome.unflushed;
}

void SettingsFile::Restore(const SettingsText& record, os::Patience& patience) {
  // Without a file, the record gives the security it was made with.
  const std::string& model = text_.exists() ? target_.name() : RecordName();
  const os::WriteOutcome outcome =
      target_.Write({model, target_.name(), true}, Whole(record).pieces(), patience);
  // The run's last write: text_ keeps what the file held before it.
  written_ = true;
  if (outcome.unflushed) {
    SystemError error = *outcome.unflushed;
    error.MarkWritten();
    throw error;
  }
}

}  // namespace pwmigrate
