// The copy of the settings file as it was before the migration
// (Quorvel.ini.vor-migration, beside the file): made before the first change
// of the first run, kept afterwards, the evidence by which every later run
// judges each user, and what a restore puts back (restoration.h). Found
// under its name or, doubted, under another that only a copy has.
// Everything the run, the dry run and the restore know of the copy they ask
// of it.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "copy_trust.h"
#include "os/code_page.h"
#include "os/display_text.h"
#include "os/patience.h"
#include "os/target.h"
#include "settings/settings_file.h"
#include "settings/settings_text.h"

namespace pwmigrate {

// What the copy says of one user of the settings file.
enum class Verdict {
  kToCut,          // the password is the copy's: this run cuts it
  kAlreadyCut,     // it is the copy's password cut by the rule
  kNotInCopy,      // the copy does not list the user: left as it is
  kOtherPassword,  // neither: left as it is
  kCutInOtherSet,  // the copy's password cut in another character set: left as it is
};

struct Judgement {
  Verdict verdict;
  // A match proves something only where the copy's password is longer than
  // two characters: an empty password, or one that cuts to empty, matches
  // any file.
  bool evidence;
  // For kCutInOtherSet: the character set in which it is the copy's cut.
  std::string other_set = {};
};

class MigrationCopy {
 public:
  // What the copy's name adds to the file's: German, says what it is, and
  // keeps it from ending in ".ini" or being hidden.
  static constexpr std::string_view kSuffix = ".vor-migration";

  // Reads the copy beside the target's file, where there is one; characters
  // must outlive the object. Throws SystemError as os::Target::ReadCopy does.
  MigrationCopy(os::Target& target, const CharacterSetChoice& characters, os::Patience& patience);

  // True where a copy was found: under its name, or under another that only
  // a copy has (FoundUnderOtherName), which makes it doubted.
  bool exists() const { return copy_.has_value(); }
  // Its path: where it was found, or where it will be made.
  std::string path() const { return target_.PathOf(found_name_); }
  // When it was made (its last write), in local time: "2027-01-02 14:03".
  std::string Made() const;

  // Throws CopyDoubted where the copy cannot be trusted as the record of
  // this file's migration (copy_trust.h).
  void CheckTrusted() const;
  // True where other accounts may rename or delete files in the folder:
  // there no copy can protect against a second cut.
  bool MayBeReplacedByOthers() const { return replaceable_by_others_; }

  // What the copy says of the user `name` (names compared as the reading
  // rules compare them), whose password is now `password` in a file that has
  // the key or not. Requires a copy. Throws ContentError where the reading
  // rules refuse the copy (UTF-16 big-endian text, a NUL byte).
  Judgement Judge(std::string_view name, const std::string& password, bool has_key) const;
  // Throws CopyMismatch unless the users' judgements show that the file
  // descends from the copy: every user is explained (to cut, or cut
  // already), or at least one user with evidence is cut already.
  void CheckFits(std::span<const Judgement> judgements, const std::string& settings_path) const;

  // Throws SystemError (Cause::kNameTooLong) where the folder cannot hold
  // the copy's name, before any write.
  void CheckNameFits() const;

  // Makes the copy from the settings file as read, before any write of it:
  // the same bytes and the same security, never over a file at its name. A
  // copy that is not durable is none: throws then too.
  void Make(const SettingsFile& settings, os::Patience& patience);
  // True once Make made the copy.
  bool MadeByThisRun() const { return made_; }

  // Its bytes as read, and its name in the folder (where it was found).
  // Require a copy.
  const std::string& bytes() const { return copy_->content.bytes; }
  const std::string& name() const { return found_name_; }
  // Its text by the reading rules. Requires a copy. Throws ContentError where
  // the reading rules refuse it (UTF-16 big-endian text).
  const SettingsText& Text() const;

 private:
  // The copy's users by their folded names, and their passwords.
  const std::unordered_map<std::string, std::string>& Users() const;
  // The character sets in which another run may have cut, but this run's;
  // opened once, at the first user who needs them.
  const std::vector<std::unique_ptr<os::CodePage>>& OtherCharacterSets() const;
  // Where there is no copy under its name, one that looks like it (another
  // case, ".bak", "- Kopie"), taken as a doubted copy: a run that took the
  // folder for a first one would cut every password a second time.
  void FindUnderOtherName(os::Patience& patience);

  os::Target& target_;
  const CharacterSetChoice& characters_;
  std::string name_;
  std::string found_name_;  // name_, or the other name the copy was found under
  std::optional<os::CopyContent> copy_;
  std::optional<CopyDoubt> doubt_;  // of the copy found; nullopt: trusted, or none
  bool replaceable_by_others_ = false;
  bool made_ = false;
  mutable std::optional<SettingsText> text_;
  mutable std::optional<std::unordered_map<std::string, std::string>> users_;
  mutable std::optional<std::vector<std::unique_ptr<os::CodePage>>> other_sets_;
};

}  // namespace pwmigrate
