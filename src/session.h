// What a run, a dry run or a restore holds from its start to the end of the
// process: the settings file in the current folder, resolved once and
// locked, its content, and the copy beside it; and how it tells the
// operator of waits, failures and a missing file. The lock lasts through the
// closing prompt, so that a second run started meanwhile fails at once.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "console/console.h"
#include "migration_copy.h"
#include "os/display_text.h"
#include "os/interrupts.h"
#include "os/patience.h"
#include "os/target.h"
#include "outcome.h"
#include "restoration.h"
#include "settings/settings_file.h"
#include "settings/settings_text.h"

namespace pwmigrate {

// How the command line asked for the run.
struct RunSettings {
  // The unattended mode: nothing read from standard input, no prompt, one
  // summary line for scripts at the end.
  bool batch = false;
  // The character set of the passwords, where the command line names one.
  std::optional<std::string> character_set;
  // The folder as the operator wrote it after -C, where one was named.
  std::optional<std::string> folder;
};

class Session {
 public:
  Session(const RunSettings& settings, Console& console);

  // Resolves and locks; removes what a killed run left, only under the lock,
  // so that no other run's file can be taken for it; reads the file by the
  // reading rules (unless for a restore, which reads it as bytes) and its
  // copy.
  void Open();
  void OpenForRestore();

  const RunSettings& run_settings() const { return run_; }
  Console& console() { return console_; }
  // The settings file's path as given, the file really written (after a
  // link), and the path of another name in that file's folder.
  const std::string& GivenPath() const { return target_->path(); }
  const std::string& FilePath() const { return target_->file(); }
  std::string PathInFolder(const std::string& name) const { return target_->PathOf(name); }
  SettingsFile& settings() { return *settings_; }
  MigrationCopy& copy() { return *copy_; }
  // False where opening the session failed before the copy was looked at.
  bool CopyLookedAt() const { return copy_ != nullptr; }
  // True once this run made the copy (Open may not have got so far).
  bool MadeCopy() const { return copy_ && copy_->MadeByThisRun(); }
  // True once Open read a settings file (there is one).
  bool HasSettingsFile() const { return settings_ && settings_->text().exists(); }

  // The restore of the copy, planned (restoration.h), and how far it got,
  // also where it failed (nothing where none was planned).
  Restoration& PlanRestore(os::Patience& patience);
  RestoreOutcome RestoreMade() const;

  // The waits of one write, told once on standard error; a pending
  // interrupt ends them where hold is given, and in the unattended mode
  // always.
  os::Patience PatienceFor(const os::InterruptHold* hold);
  // A note on standard error, told once in the session however often it is
  // asked for: the failure ending may ask again for what the run told.
  void TellOnce(const std::string& note);

  // A name from the file as the operator reads it.
  DisplayText ShownName(std::string_view name) const;
  // The folder's full path, and as the operator named it where it was
  // named: for the dry run.
  DisplayText FolderShown() const;

  // The end of a request: in the dialogue, where prompt is given, the
  // prompt and the operator's Enter (after a failure, no Enter where
  // standard output cannot show the prompt: nobody was asked; without one,
  // an Enter that cannot be read ends the pause as the end of input does,
  // as the outcome is decided and shown); in the
  // unattended mode the line for scripts; then what is buffered is written
  // out. Returns the outcome's exit code. An interrupt that waits ends the
  // process here, the line giving its status; one that comes later is
  // dropped, so that the process ends as its line says. After a failure,
  // standard output that fails raises nothing: the cause on standard error
  // said what failed.
  int End(const Outcome& outcome, std::string_view prompt);

  // The failure text and, on standard error, its cause; standard output
  // that cannot take the text stops no cause. A wait that a pending
  // interrupt ended is no failure: the interrupt ends the run.
  void ReportFailure(const DisplayText& text, std::exception_ptr error);
  // On standard error, where there is no settings file: which folder has
  // none, a file of another case that is there, and a copy that is there.
  void HintAtMissingFile();

 private:
  void Resolve();
  void AwaitEnter(std::string_view prompt);
  // Makes output; in the failure ending, a failure of standard output is
  // not raised: false then.
  bool Shown(const std::function<void()>& output);
  // True where error is a wait that a pending interrupt ended.
  bool EndedByInterrupt(std::exception_ptr error) const;

  const RunSettings& run_;
  Console& console_;
  CharacterSetChoice characters_;
  std::string folder_;
  std::unique_ptr<os::Target> target_;
  std::unique_ptr<SettingsFile> settings_;
  std::unique_ptr<MigrationCopy> copy_;
  std::unique_ptr<Restoration> restoration_;
  std::set<std::string> told_;  // the notes said so far (TellOnce): each once
  // The unattended mode's, from the start to the line for scripts, which
  // tells how an interrupt ended the run.
  std::optional<os::InterruptHold> hold_;
  bool failed_ = false;  // the failure ending is under way
};

// A request of the command line (the run, its dry run, the restore, its
// dry run), as RunRequest holds it in its session.
struct Request {
  // Opens the session and does what is asked: how it ended.
  std::function<Outcome(Session&)> run;
  // Where run fails: what the operator reads before the cause.
  std::string_view failure_text;
  // Then: what else the operator learns of the failure, and how far the
  // request got.
  std::function<Outcome(Session&, std::exception_ptr)> failed;
  // The dialogue's closing prompts, where it waits for Enter.
  std::string_view done_prompt = {};
  std::string_view failure_prompt = {};
};

// Runs the request in a session of its own and ends it (Session::End), a
// failure of run or of its end's output with the failure text, its cause and
// the failure prompt. Returns the exit code. An error raised while the failure
// ending reads the Enter escapes to the caller.
int RunRequest(const RunSettings& settings, Console& console, const Request& request);

}  // namespace pwmigrate
