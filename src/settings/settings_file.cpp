#include "settings/settings_file.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>
#include <vector>

#include "errors.h"

namespace pwmigrate {
namespace {

// The bytes read, kept in read: what the copy must hold.
std::optional<std::string> BytesKeptIn(std::optional<os::FileContent> content, std::string& read) {
  if (!content) return std::nullopt;
  read = content->bytes;
  return std::move(content->bytes);
}

// The bytes that text takes in the file's encoding (a byte order mark not
// counted).
std::uint64_t EncodedSize(const SettingsText& text, std::string_view piece) {
  const std::array<std::string_view, 1> one = {piece};
  const FileText::Bytes encoded = text.Encode(one);
  const FileText::Bytes none = text.Encode({});
  std::uint64_t size = 0;
  for (const std::string_view bytes : encoded.pieces()) size += bytes.size();
  for (const std::string_view mark : none.pieces()) size -= mark.size();
  return size;
}

}  // namespace

void CheckRoom(os::Target& target, std::span<const std::uint64_t> sizes) {
  // A limit of a file's size refuses a write as a full disk does.
  if (const std::optional<std::uint64_t> limit = target.FileSizeLimit()) {
    for (const std::uint64_t size : sizes) {
      if (size > *limit) throw SystemError("room", target.file(), 0, Cause::kFileTooLarge);
    }
  }
  const std::optional<os::Room> room = target.FreeRoom();
  if (!room) return;
  std::uint64_t needed = 0;
  for (const std::uint64_t size : sizes)
    needed += (size + room->block - 1) / room->block * room->block;
  const std::string files = std::to_string(sizes.size());
  if (room->free_files && *room->free_files < sizes.size()) {
    throw SystemError("room", target.folder(), 0, Cause::kNotEnoughRoom, files);
  }
  if (room->free_bytes < needed) {
    throw SystemError(
        "room", target.folder(), 0, Cause::kNotEnoughRoom,
        files + " " + std::to_string(needed) + " " + std::to_string(room->free_bytes));
  }
}

void ThrowIfUnflushed(const os::WriteOutcome& outcome, const os::WriteSpec& spec,
                      const os::Target& target) {
  if (!outcome.unflushed) return;
  SystemError error = *outcome.unflushed;
  if (spec.name == target.name()) error.MarkWritten();
  throw error;
}

void CheckWritable(os::Target& target, const os::WriteSpec& spec, os::Patience& patience) {
  if (spec.name == target.name()) {
    if (const std::optional<std::string> copy = target.VirtualStoreCopy()) {
      throw SystemError("check", *copy, 0, Cause::kVirtualStore);
    }
  }
  target.CheckWritable(spec, patience);
}

SettingsFile::SettingsFile(os::Target& target, const CharacterSetChoice& characters,
                           os::Patience& patience)
    : target_(target),
      characters_(characters),
      text_(target.file(), BytesKeptIn(target.Read(patience), read_), characters) {}

void SettingsFile::CheckCanHold(std::string_view section, std::string_view key,
                                std::string_view value) const {
  if (!IniDocument::CanHold(section, key, value)) {
    throw ContentError(Cause::kNameCannotBeSection, path(), std::string(section));
  }
}

void SettingsFile::CheckWritable(os::Patience& patience) {
  pwmigrate::CheckWritable(target_, os::WriteSpec::Replacing(target_.name()), patience);
}

void SettingsFile::CheckRoom(std::span<const Value> values, bool with_copy) {
  // Each write adds what its edit inserts and drops what it removes; the
  // largest file is at most the one that only grew.
  const std::string_view all = text_.document().text();
  std::uint64_t largest = EncodedSize(text_, all);
  for (const Value& value : values) {
    const IniDocument::Edit edit =
        text_.document().PlanValue(value.section, value.key, value.value);
    const std::uint64_t inserted = EncodedSize(text_, edit.inserted);
    const std::uint64_t removed = EncodedSize(text_, all.substr(edit.offset, edit.removed));
    if (inserted > removed) largest += inserted - removed;
  }
  // During each replace the file before it stands beside the new one: on
  // the first write the file as read (with the copy made of it just
  // before), on a later one a file that may have grown as far.
  const std::uint64_t before = read_.size();
  const bool later_writes = values.size() > 1;
  std::vector<std::uint64_t> sizes = {largest};
  if (with_copy) {
    sizes.push_back(later_writes ? std::max(largest, before) : before);
  } else if (later_writes && largest > before) {
    sizes.push_back(largest - before);
  }
  pwmigrate::CheckRoom(target_, sizes);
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
  const os::WriteSpec spec = os::WriteSpec::Replacing(target_.name());
  const os::WriteOutcome outcome = target_.Write(spec, text_.Encode(pieces).pieces(), patience);
  document.Apply(edit);
  written_ = true;
  ThrowIfUnflushed(outcome, spec, target_);
}

bool SettingsFile::AnyValueStands(std::span<const Value> values, os::Patience& patience) const {
  return pwmigrate::AnyValueStands(target_, characters_, values, patience);
}

bool AnyValueStands(os::Target& target, const CharacterSetChoice& characters,
                    std::span<const SettingsFile::Value> values, os::Patience& patience) {
  std::optional<os::FileContent> now = target.ReadAsItStands(patience);
  if (!now) return false;
  const SettingsText text(target.file(), std::move(now->bytes), characters);
  for (const SettingsFile::Value& value : values) {
    if (text.HasKey(value.section, value.key) &&
        text.Value(value.section, value.key) == value.value) {
      return true;
    }
  }
  return false;
}

}  // namespace pwmigrate
