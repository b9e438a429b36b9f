#include "session.h"

#include "ascii.h"
#include "errors.h"
#include "failure_cause.h"
#include "os/code_page.h"
#include "os/paths.h"
#include "os/process.h"

namespace pwmigrate {
namespace {

constexpr std::string_view kSettingsFileName = "Quorvel.ini";

}  // namespace

Session::Session(const RunSettings& settings, Console& console)
    : run_(settings), console_(console), characters_(settings.character_set) {
  if (run_.batch) hold_.emplace();
}

void Session::Resolve() {
  folder_ = os::WorkingFolder();
  os::Patience patience = PatienceFor(nullptr);
  target_ = std::make_unique<os::Target>(os::CurrentFolder{}, folder_,
                                         std::string(kSettingsFileName), patience);
  for (const std::string& kept : target_->RemoveLeftovers()) {
    console_.ErrorLine("Hinweis: " + os::DisplayPath(kept).utf8 + " ist eine Fassung von " +
                       os::DisplayPath(target_->file()).utf8 +
                       ", die ein Lauf von pwmigrate beim Ersetzen der Datei verdrängt hat, "
                       "vielleicht was ein anderes Programm gerade gespeichert hatte. pwmigrate "
                       "entfernt sie nicht: Vergleichen Sie die beiden Dateien und behalten Sie "
                       "die richtige.");
  }
}

void Session::Open() {
  Resolve();
  os::Patience patience = PatienceFor(nullptr);
  settings_ = std::make_unique<SettingsFile>(*target_, characters_, patience);
  copy_ = std::make_unique<MigrationCopy>(*target_, characters_, patience);
}

void Session::OpenForRestore() {
  Resolve();
  os::Patience patience = PatienceFor(nullptr);
  copy_ = std::make_unique<MigrationCopy>(*target_, characters_, patience);
}

Restoration& Session::PlanRestore(os::Patience& patience) {
  restoration_ = std::make_unique<Restoration>(*target_, *copy_, characters_, patience);
  return *restoration_;
}

RestoreOutcome Session::RestoreMade() const {
  return restoration_ ? restoration_->outcome() : RestoreOutcome{};
}

os::Patience Session::PatienceFor(const os::InterruptHold* hold) {
  if (hold == nullptr && hold_) hold = &*hold_;
  return os::Patience(hold, [this](const SystemError& held) { TellOnce(WaitNote(held)); });
}

void Session::TellOnce(const std::string& note) {
  if (told_.contains(note)) return;
  // Told once it is written: where flushing standard output before it fails,
  // the failure ending tells it.
  console_.ErrorLine(note);
  told_.insert(note);
}

DisplayText Session::ShownName(std::string_view name) const {
  if (settings_) return settings_->text().ShownName(name);
  return {std::string(name), ValidUtf8(name)};
}

DisplayText Session::FolderShown() const {
  const DisplayText shown = os::DisplayPath(folder_);
  if (!run_.folder) return shown;
  return os::DisplayPath(*run_.folder) + " (" + shown + ")";
}

bool Session::Shown(const std::function<void()>& output) {
  if (!failed_) {
    output();
    return true;
  }
  try {
    output();
    return true;
  } catch (const ConsoleError&) {
    return false;
  }
}

void Session::AwaitEnter(std::string_view prompt) {
  if (!Shown([&] { console_.Prompt(prompt); })) return;
  try {
    console_.WaitForEnter();
  } catch (const ConsoleError&) {
    // The failure ending's escapes (the last-chance report); after the done
    // ending's prompt the outcome is decided and shown, and the Enter is
    // only a pause: an input that fails ends it as the end of input does.
    if (failed_) throw;
  }
}

int Session::End(const Outcome& outcome, std::string_view prompt) {
  if (!run_.batch && !prompt.empty()) AwaitEnter(prompt);
  const int interrupted = hold_ ? hold_->ExitStatus() : 0;
  const int exit_code = interrupted != 0 ? interrupted : Code(CodeOf(outcome, run_.batch));
  Shown([&] {
    if (run_.batch) {
      const std::string line = LineForScripts(exit_code, outcome, folder_);
      console_.Line({DisplayText(line, line)});
    }
    console_.Flush();
  });
  if (hold_) {
    if (interrupted != 0) hold_->Release();
    hold_->HoldToExit();
  }
  return exit_code;
}

bool Session::EndedByInterrupt(std::exception_ptr error) const {
  if (!hold_ || !hold_->Pending()) return false;
  try {
    std::rethrow_exception(error);
  } catch (const SystemError& e) {
    return os::IsHold(e);
  } catch (...) {
    return false;
  }
}

void Session::ReportFailure(const DisplayText& text, std::exception_ptr error) {
  failed_ = true;
  if (EndedByInterrupt(error)) return;
  Shown([&] {
    console_.Line({text});
    console_.Flush();
  });
  console_.ErrorLine(CauseLine(
      error, [this](std::string_view name) { return ShownName(name).utf8; },
      target_ ? target_->name() : std::string(kSettingsFileName)));
}

void Session::HintAtMissingFile() {
  std::string hint = "Hinweis: In " + os::DisplayPath(folder_).utf8 + " gibt es keine Datei " +
                     std::string(kSettingsFileName);
  if (target_) {
    for (const std::string& name : target_->FileNames()) {
      if (name != target_->name() && EqualsIgnoringAsciiCase(name, target_->name())) {
        hint += "; dort liegt aber " + os::DisplayPath(target_->PathOf(name)).utf8 +
                " (Groß- und Kleinschreibung zählen)";
        break;
      }
    }
    if (copy_ && copy_->exists()) {
      hint += "; die Kopie " + os::DisplayPath(copy_->path()).utf8 + " liegt aber dort";
    }
  }
  console_.ErrorLine(hint + ".");
}

int RunRequest(const RunSettings& settings, Console& console, const Request& request) {
  Session session(settings, console);
  std::exception_ptr error;
  try {
    return session.End(request.run(session), request.done_prompt);
  } catch (...) {
    error = std::current_exception();
  }
  session.ReportFailure(request.failure_text, error);
  return session.End(request.failed(session, error), request.failure_prompt);
}

}  // namespace pwmigrate
