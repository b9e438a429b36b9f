#include "migration.h"

#include <unordered_set>

#include "platform/current_dir.h"
#include "platform/exceptions.h"
#include "settings/ini_document.h"
#include "settings/ini_file.h"

namespace pwmigrate {
namespace {

constexpr std::string_view kSettingsFileName = "Quorvel.ini";
constexpr std::string_view kUsersSection = "users";
constexpr std::string_view kUserSectionPrefix = "user-";
constexpr std::string_view kPasswordKey = "password";

constexpr std::string_view kMigratedBefore = "Benutzer ";
constexpr std::string_view kMigratedAfter = " migriert";
constexpr std::string_view kDonePrompt = "Migration fertig. Bitte Enter druecken, um fortzufahren!";
// Windows-1252 bytes: 0xFC is the "ü" of "führen".
constexpr std::string_view kFailureText =
    "Migration fehlgeschlagen. Bitte kopieren Sie dieses Programm in den Quorvel Ordner und "
    "f\xFChren Sie es dort aus!";
constexpr std::string_view kFailurePrompt = "Bitte Enter druecken, um fortzufahren";

// Each console statement is followed by this test of the pending error.
void Check(int io_error) {
  if (io_error != 0) throw EInOutError(io_error);
}

void WriteLineChecked(TextWriter& out, std::string_view text) {
  out.WriteLine(text);
  Check(out.TakeError());
}

void PromptChecked(TextWriter& out, std::string_view prompt) {
  out.Write(prompt);
  out.Flush();
  Check(out.TakeError());
}

void WaitForEnterChecked(TextReader& in) {
  in.ReadLine();
  Check(in.TakeError());
}

void Migrate(TextWriter& out) {
  std::string path = CurrentDirectory();
  path += kPathSeparator;
  path += kSettingsFileName;
  TIniFile settings(path);
  TStringList users;
  settings.ListKeys(kUsersSection, users);
  const std::unique_ptr<CodePage> code_page = SystemCodePage();

  // A name listed twice (in any case) is one user: cutting again would lose
  // two more characters of the same password.
  std::unordered_set<std::string> done;
  for (const std::string& name : users) {
    std::string section(kUserSectionPrefix);
    section += name;
    if (!done.insert(FoldName(section)).second) continue;
    const std::string stored = settings.ReadValue(section, kPasswordKey, "");
    settings.WriteValue(section, kPasswordKey, ShortenPassword(stored, *code_page));
    out.Write(kMigratedBefore);
    out.Write(name);
    out.WriteLine(kMigratedAfter);
    Check(out.TakeError());
  }
}

}  // namespace

std::string ShortenPassword(std::string_view stored, const CodePage& code_page) {
  std::size_t last = std::string_view::npos;
  std::size_t before_last = std::string_view::npos;
  for (std::size_t pos = 0; pos < stored.size(); pos += code_page.CharLength(stored.substr(pos))) {
    before_last = last;
    last = pos;
  }
  return before_last == std::string_view::npos ? std::string()
                                               : std::string(stored.substr(0, before_last));
}

int RunMigration(TextWriter& out, TextReader& in) {
  try {
    Migrate(out);
    WriteLineChecked(out, "");
    PromptChecked(out, kDonePrompt);
    WaitForEnterChecked(in);
    return 0;
  } catch (...) {
    // Every cause gets the same text; the exception's own message is not shown.
  }
  WriteLineChecked(out, kFailureText);
  PromptChecked(out, kFailurePrompt);
  WaitForEnterChecked(in);
  return 0;
}

}  // namespace pwmigrate
