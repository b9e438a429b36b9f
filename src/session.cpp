#include "session.h"

#include "ascii.h"
#include "failure_cause.h"
#include "os/code_page.h"
#include "os/paths.h"
#include "os/process.h"

namespace pwmigrate {
namespace {

constexpr std::string_view kSettingsFileName = "Quorvel.ini";

// A path for the summary line: UTF-8, every byte that is no visible ASCII
// (a blank among them) and '%' as %XX, so that the line splits at blanks.
std::string PercentEncoded(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F && byte != '%') {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xF];
    }
  }
  return encoded;
}

}  // namespace

Session::Session(const RunSettings& settings, Console& console)
    : run_(settings), console_(console), characters_(settings.character_set) {}

void Session::Resolve() {
  folder_ = os::WorkingFolder();
  os::Patience patience = Waiting(nullptr);
  target_ = std::make_unique<os::Target>(os::CurrentFolder{}, folder_,
                                         std::string(kSettingsFileName), patience);
  target_->RemoveLeftovers();
}

void Session::Open() {
  Resolve();
  os::Patience patience = Waiting(nullptr);
  settings_ = std::make_unique<SettingsFile>(*target_, characters_, patience);
  record_ = std::make_unique<Record>(*target_, characters_, patience);
}

void Session::OpenForRestore() {
  Resolve();
  os::Patience patience = Waiting(nullptr);
  record_ = std::make_unique<Record>(*target_, characters_, patience);
}

Restoration Session::PlanRestore(os::Patience& patience) {
  return Restoration(*target_, *record_, characters_, patience);
}

os::Patience Session::Waiting(const os::InterruptHold* hold) {
  return os::Patience(hold, [this](const SystemError& held) {
    const std::string note = WaitNote(held);
    if (told_.insert(note).second) console_.ErrorLine(note);
  });
}

DisplayText Session::ShownName(std::string_view name) const {
  if (settings_) return settings_->text().ShownName(name);
  return {std::string(name), ValidUtf8(name)};
}

DisplayText Session::FolderShown() const {
  DisplayText shown = os::DisplayPath(folder_);
  if (run_.folder) {
    const DisplayText named = os::DisplayPath(*run_.folder);
    shown = {named.bytes + " (" + shown.bytes + ")", named.utf8 + " (" + shown.utf8 + ")"};
  }
  return shown;
}

std::string Session::FolderForScripts() const { return PercentEncoded(folder_); }

int Session::End(int exit_code, const std::string& fields) {
  if (run_.batch) {
    const std::string line = "pwmigrate status=" + std::to_string(exit_code) + " " + fields +
                             " ordner=" + FolderForScripts();
    console_.Line({DisplayText(line, line)});
  }
  console_.Flush();
  return exit_code;
}

void Session::ReportFailure(const DisplayText& text, std::exception_ptr error) {
  console_.Line({text});
  console_.ErrorLine(
      CauseLine(error, [this](std::string_view name) { return ShownName(name).utf8; }));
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
    if (record_ && record_->exists()) {
      hint += "; die Kopie " + os::DisplayPath(record_->path()).utf8 + " liegt aber dort";
    }
  }
  console_.ErrorLine(hint + ".");
}

}  // namespace pwmigrate
