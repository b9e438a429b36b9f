// The built program, run in a folder of its own with small settings files:
// exact bytes on standard output and standard error, the file afterwards and
// the exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include "errors.h"
#include "failure_cause.h"
#include "tests/support/case_name.h"
#include "tests/support/endings.h"
#include "tests/support/many_users.h"
#include "tests/support/program_texts.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/utf16.h"

namespace pwmigrate {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Strings = std::vector<std::string>;

const std::string kThreeUsers =
    "[users]\r\nZoe=1\r\nanna=1\r\nBob=1\r\n"
    "[user-anna]\r\npassword=annas-pw\r\n"
    "[user-zoe]\r\npassword = zoe-pw\r\n"
    "[user-Bob]\r\npassword=\"b pw \"\r\n";
const std::string kThreeUsersMigrated =
    "[users]\r\nZoe=1\r\nanna=1\r\nBob=1\r\n"
    "[user-anna]\r\npassword=annas-\r\n"
    "[user-zoe]\r\npassword = zoe-\r\n"
    "[user-Bob]\r\npassword=\"b p\"\r\n";
const std::string kThreeUsersOutput =
    "Benutzer Zoe migriert\r\nBenutzer anna migriert\r\nBenutzer Bob migriert\r\n" + kDone;

// Where a case can happen at all.
enum class Only { kAnywhere, kLinux, kWindows };

// True when err is "Exception EInOutError in Modul <program> bei <8 or more
// upper-case hex digits>.\r\nE/A-Fehler <number>.\r\n\r\n".
bool IsConsoleErrorReport(std::string_view err, std::optional<int> error_number) {
  const auto take = [&](std::string_view text) {
    if (!err.starts_with(text)) return false;
    err.remove_prefix(text.size());
    return true;
  };
  const auto count = [&](std::string_view digits) {
    const std::size_t n = std::min(err.find_first_not_of(digits), err.size());
    err.remove_prefix(n);
    return n;
  };
  if (!take("Exception EInOutError in Modul " + ProgramFileName() + " bei ") ||
      count("0123456789ABCDEF") < 8 || !take(".\r\nE/A-Fehler ")) {
    return false;
  }
  if (error_number) return take(std::to_string(*error_number) + ".\r\n\r\n") && err.empty();
  return count("0123456789") > 0 && take(".\r\n\r\n") && err.empty();
}

struct Case {
  const char* name;
  std::optional<std::string> settings;  // nullopt: no Quorvel.ini
  RunOptions options;
  std::string expected_out;
  std::optional<std::string> expected_settings;  // nullopt: no Quorvel.ini
  int expected_exit = 0;
  // Standard error, in UTF-8 (program_texts.h): the cause line, "{ini}" and
  // "{dir}" standing for the settings file's and its folder's paths as the
  // program sees them.
  std::string expected_err = "";
  // Then the report of a console error (with any error number: they differ
  // between systems).
  bool expected_report = false;
  bool read_only = false;
  bool folder_named_like_the_file = false;
  Only only = Only::kAnywhere;
  // The dry run resolves and reads the file before it fails, and so names
  // it first.
  bool dry_run_opens = true;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

RunOptions Options(Input input = Input::kText, std::string input_bytes = "\n",
                   Output output = Output::kPipe) {
  RunOptions options;
  options.input = input;
  options.input_bytes = std::move(input_bytes);
  options.output = output;
  return options;
}

RunOptions WithLocale(RunOptions options, std::string locale) {
  options.environment = {"LC_ALL=" + locale};
  return options;
}

// Standard input stays open, with input_bytes in it: a program that waited
// for more would hang.
RunOptions WithArguments(std::vector<std::string> arguments, std::string input_bytes = "") {
  RunOptions options = Options(Input::kOpenPipe, std::move(input_bytes));
  options.arguments = std::move(arguments);
  return options;
}

const std::string kUsageStart = "pwmigrate: migriert die Passwörter der Quorvel-Benutzer.\r\n";
const std::string kNulCause =
    "Ursache: {ini} enthält ein NUL-Byte in einer Zeile, die gelesen wird.\r\n";
const std::string kReadOnlyCause = "Ursache: {ini} ist schreibgeschützt.\r\n";
const std::string kNoFileHint = "Hinweis: In {dir} gibt es keine Datei Quorvel.ini.\r\n";

// Users with an umlaut, one the ANSI code page 1252 lacks ("Łódź") and one in
// no Western code page, a password ending in a surrogate pair.
const std::string kUtf16Settings = Utf16LeFile(
    u"[users]\r\nM\u00FCller=1\r\n\u0141\u00F3d\u017A=1\r\n\u8A2D=1\r\n"
    u"[user-M\u00FCller]\r\npassword=geheim\U0001F511\r\n"
    u"[user-\u0141\u00F3d\u017A]\r\npassword=abc\r\n");
const std::string kUtf16Migrated = Utf16LeFile(
    u"[users]\r\nM\u00FCller=1\r\n\u0141\u00F3d\u017A=1\r\n\u8A2D=1\r\n"
    u"[user-M\u00FCller]\r\npassword=gehei\r\n"
    u"[user-\u0141\u00F3d\u017A]\r\npassword=a\r\n"
    u"[user-\u8A2D]\r\npassword=\r\n");

RunOptions InDeletedFolder() {
  RunOptions options = Options();
  options.delete_working_dir = true;
  return options;
}

std::string Users(const std::string& names, const std::string& sections) {
  return "[users]\n" + names + sections;
}

// text with "{ini}" and "{dir}" replaced by the paths in dir as the program
// sees them (UTF-8), or as standard output carries them (OutPath); "{name}"
// by dir's own name.
std::string WithPaths(std::string text, const TempDir& dir,
                      std::string (*as)(const std::string&) = ProgramPath) {
  for (const auto& [mark, path] :
       {std::pair<std::string, std::string>{"{ini}", as(dir.File("Quorvel.ini"))},
        std::pair<std::string, std::string>{"{dir}", as(dir.path().string())},
        std::pair<std::string, std::string>{"{name}", dir.path().filename().string()}}) {
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) {
      text.replace(at, mark.size(), path);
    }
  }
  return text;
}

// True when the output shows a user whose password the run cut.
bool Migrated(const std::string& out) { return out.find(" migriert\r\n") != std::string::npos; }

// The locale the case runs the program in (LC_ALL), "C" by default.
std::string LocaleOf(const RunOptions& options) {
  for (const std::string& setting : options.environment) {
    if (setting.starts_with("LC_ALL=")) return setting.substr(std::strlen("LC_ALL="));
  }
  return "C";
}

class EndToEnd : public testing::TestWithParam<Case> {};

TEST_P(EndToEnd, Run) {
  const Case& c = GetParam();
  if (c.only == (ProgramIsWindowsExe() ? Only::kLinux : Only::kWindows)) {
    GTEST_SKIP() << "cannot happen on this system";
  }
  TempDir dir(FolderFor(c.options));
  const std::string ini = dir.File("Quorvel.ini");
  if (c.settings) WriteBytes(ini, *c.settings);
  if (c.read_only) fs::permissions(ini, fs::perms(0444));
  if (c.folder_named_like_the_file) fs::create_directory(ini);
  RunOptions options = c.options;
  options.working_dir = c.options.delete_working_dir ? dir.File("gone") : dir.path().string();
  if (c.options.delete_working_dir) fs::create_directory(options.working_dir);

  const RunResult result = RunPwmigrate(options);

  EXPECT_EQ(result.exit_code, c.expected_exit);
  EXPECT_EQ(result.out, c.expected_out);
  const std::string cause = Err(WithPaths(c.expected_err, dir), LocaleOf(c.options));
  EXPECT_TRUE(result.err.starts_with(cause)) << "standard error: " << result.err;
  // A run that made the copy says so last.
  const std::string note = fs::exists(dir.File(kCopyName))
                               ? CopyMadeNote(dir.File(kCopyName), LocaleOf(c.options))
                               : std::string();
  if (c.expected_report) {
    // The cause line, whose error number differs between systems, then the report.
    std::size_t report = cause.empty() ? 0 : result.err.find("\r\n", cause.size()) + 2;
    if (!note.empty() && result.err.substr(report).starts_with(note)) report += note.size();
    EXPECT_TRUE(IsConsoleErrorReport(std::string_view(result.err).substr(report), std::nullopt))
        << "standard error: " << result.err;
  } else {
    EXPECT_EQ(result.err, cause + note);
  }
  if (c.expected_settings) {
    EXPECT_EQ(ReadBytes(ini), *c.expected_settings);
    // A run that cut a password made its record first: the file as it was.
    if (Migrated(c.expected_out)) {
      EXPECT_EQ(dir.Names(), (std::vector<std::string>{"Quorvel.ini", kCopyName}));
      EXPECT_EQ(ReadBytes(dir.File(kCopyName)), *c.settings);
    } else {
      EXPECT_EQ(dir.Names(), std::vector<std::string>{"Quorvel.ini"});
    }
  } else {
    EXPECT_EQ(fs::exists(ini), c.folder_named_like_the_file);
  }
}

const std::vector<Case> kCases = {
    Case{.name = "NoSettingsFile",
         .settings = std::nullopt,
         .options = Options(),
         .expected_out = kDone,
         .expected_settings = std::nullopt,
         .expected_err = kNoFileHint},
    Case{.name = "EmptyUsers",
         .settings = "[users]\r\n[user-a]\r\npassword=abc\r\n",
         .options = Options(),
         .expected_out = kDone,
         .expected_settings = "[users]\r\n[user-a]\r\npassword=abc\r\n"},
    Case{.name = "ThreeUsersInFileOrder",
         .settings = kThreeUsers,
         .options = Options(),
         .expected_out = kThreeUsersOutput,
         .expected_settings = kThreeUsersMigrated},
    Case{
        .name = "PasswordLengths",
        .settings = Users("u0=\nu1=\nu2=\nu3=\nu6=\n",
                          "[user-u0]\npassword=\n[user-u1]\npassword=a\n[user-u2]\npassword=ab\n"
                          "[user-u3]\npassword=abc\n[user-u6]\npassword=abcdef\n"),
        .options = Options(),
        .expected_out = "Benutzer u0 migriert\r\nBenutzer u1 migriert\r\nBenutzer u2 migriert\r\n"
                        "Benutzer u3 migriert\r\nBenutzer u6 migriert\r\n" +
                        kDone,
        .expected_settings = Users("u0=\nu1=\nu2=\nu3=\nu6=\n",
                                   "[user-u0]\npassword=\n[user-u1]\npassword=\n[user-u2]\n"
                                   "password=\n[user-u3]\npassword=a\n[user-u6]\npassword=abcd\n")},
    Case{.name = "UserWithoutSection",
         .settings = Users("ghost=1\n", "[user-x]\npassword=abc\n"),
         .options = Options(),
         .expected_out = "Benutzer ghost migriert\r\n" + kDone,
         .expected_settings =
             Users("ghost=1\n", "[user-x]\npassword=abc\n[user-ghost]\npassword=\n")},
    Case{.name = "NameListedTwiceIsMigratedOnce",
         .settings = Users("Anna=1\nanna=2\nAnna=3\n", "[user-anna]\npassword=123456\n"),
         .options = Options(),
         .expected_out = "Benutzer Anna migriert\r\n" + kDone,
         .expected_settings = Users("Anna=1\nanna=2\nAnna=3\n", "[user-anna]\npassword=1234\n")},
    // "user-a]b" cannot be a section header: the run fails, nothing is written.
    Case{.name = "NameThatCannotBeASection",
         .settings = Users("a]b=1\n", "[user-a]b]\npassword=abc\n"),
         .options = Options(),
         .expected_out = kFailed,
         .expected_settings = Users("a]b=1\n", "[user-a]b]\npassword=abc\n"),
         .expected_exit = 3,
         .expected_err =
             "Ursache: Der Abschnitt [user-a]b] kann in {ini} nicht stehen (Zeichen ] oder "
             "Zeilenumbruch im Benutzernamen).\r\n"},
    // The file rules where the product's Windows reader differs from a
    // plain reading: exact bytes before and after.
    Case{.name = "LoneCarriageReturnsEndLines",
         .settings = "[users]\ra=1\r[user-a]\rpassword=geheim12\r",
         .options = Options(),
         .expected_out = "Benutzer a migriert\r\n" + kDone,
         .expected_settings = "[users]\ra=1\r[user-a]\rpassword=geheim\r"},
    Case{.name = "CarriageReturnBeforeTheLineEnd",
         .settings = Users("a=1\n", "[user-a]\r\npassword=geheim12\r\r\n"),
         .options = Options(),
         .expected_out = "Benutzer a migriert\r\n" + kDone,
         .expected_settings = Users("a=1\n", "[user-a]\r\npassword=geheim\r\r\n")},
    Case{.name = "VerticalTabFormFeedAndCtrlZAreBlanks",
         .settings = Users("\va\f=1\n",
                           "\x1A"
                           "[\vuser-a\f]\n\fpassword\v=\x1A"
                           "abcd\v\n"),
         .options = Options(),
         .expected_out = "Benutzer a migriert\r\n" + kDone,
         .expected_settings = Users("\va\f=1\n",
                                    "\x1A"
                                    "[\vuser-a\f]\n\fpassword\v=\x1A"
                                    "ab\v\n")},
    Case{.name = "ValueEndingInABlankIsQuoted",
         .settings = Users("a=1\n", "[user-a]\npassword=ab\v12\n"),
         .options = Options(),
         .expected_out = "Benutzer a migriert\r\n" + kDone,
         .expected_settings = Users("a=1\n", "[user-a]\npassword=\"ab\v\"\n")},
    Case{.name = "ByteOrderMarkBreaksTheHeaderOnLineOne",
         .settings = "\xEF\xBB\xBF" + Users("a=1\n", "[user-a]\npassword=abcd\n"),
         .options = Options(),
         .expected_out = kDone,
         .expected_settings = "\xEF\xBB\xBF" + Users("a=1\n", "[user-a]\npassword=abcd\n")},
    Case{.name = "ByteOrderMarkIsKept",
         .settings = "\xEF\xBB\xBF; Quorvel\r\n" + Users("a=1\n", "[user-a]\npassword=abcd\n"),
         .options = Options(),
         .expected_out = "Benutzer a migriert\r\n" + kDone,
         .expected_settings =
             "\xEF\xBB\xBF; Quorvel\r\n" + Users("a=1\n", "[user-a]\npassword=ab\n")},
    Case{.name = "EmptyNameEndsTheUserList",
         .settings = Users("a=1\n=x\nb=1\n", "[user-a]\npassword=abcd\n[user-b]\npassword=abcd\n"),
         .options = Options(),
         .expected_out = "Benutzer a migriert\r\n" + kDone,
         .expected_settings =
             Users("a=1\n=x\nb=1\n", "[user-a]\npassword=ab\n[user-b]\npassword=abcd\n")},
    Case{.name = "NulInAPasswordIsRefusedBeforeAnyWrite",
         .settings =
             Users("a=1\nb=1\n", std::string("[user-a]\npassword=abcd\n[user-b]\npassword=pw\0"
                                             "34\n",
                                             44)),
         .options = Options(),
         .expected_out = kFailed,
         .expected_settings =
             Users("a=1\nb=1\n", std::string("[user-a]\npassword=abcd\n[user-b]\npassword=pw\0"
                                             "34\n",
                                             44)),
         .expected_exit = 3,
         .expected_err = kNulCause},
    Case{.name = "NulInTheUserListIsRefused",
         .settings = Users(std::string("a=1\0\n", 5), "[user-a]\npassword=abcd\n"),
         .options = Options(),
         .expected_out = kFailed,
         .expected_settings = Users(std::string("a=1\0\n", 5), "[user-a]\npassword=abcd\n"),
         .expected_exit = 3,
         .expected_err = kNulCause},
    Case{.name = "NulElsewhereIsKept",
         .settings = Users("a=1\n", std::string("[user-a]\nnote=\0\npassword=abcd\n", 30)),
         .options = Options(),
         .expected_out = "Benutzer a migriert\r\n" + kDone,
         .expected_settings = Users("a=1\n", std::string("[user-a]\nnote=\0\npassword=ab\n", 28))},
    // A name that cannot be a section header after two good ones: nothing
    // is written, not even for the good ones.
    Case{.name = "NameThatCannotBeASectionAfterGoodOnes",
         .settings =
             Users("a=1\nb=1\nc]d=1\n", "[user-a]\npassword=abcd\n[user-b]\npassword=abcd\n"),
         .options = Options(),
         .expected_out = kFailed,
         .expected_settings =
             Users("a=1\nb=1\nc]d=1\n", "[user-a]\npassword=abcd\n[user-b]\npassword=abcd\n"),
         .expected_exit = 3,
         .expected_err =
             "Ursache: Der Abschnitt [user-c]d] kann in {ini} nicht stehen (Zeichen ] oder "
             "Zeilenumbruch im Benutzernamen).\r\n"},
    Case{.name = "FolderInTheFilesPlace",
         .settings = std::nullopt,
         .options = Options(),
         .expected_out = kFailed,
         .expected_settings = std::nullopt,
         .expected_exit = 3,
         .expected_err = "Ursache: {ini} ist keine Datei.\r\n",
         .folder_named_like_the_file = true,
         .dry_run_opens = false},
    Case{.name = "ReadOnlyFile",
         .settings = kThreeUsers,
         .options = Options(),
         .expected_out = kFailed,
         .expected_settings = kThreeUsers,
         .expected_exit = 3,
         .expected_err = kReadOnlyCause,
         .read_only = true},
    Case{.name = "FailureTextToAFile",
         .settings = kThreeUsers,
         .options = Options(Input::kText, "\n", Output::kFile),
         .expected_out = kFailed,
         .expected_settings = kThreeUsers,
         .expected_exit = 3,
         .expected_err = kReadOnlyCause,
         .read_only = true},
    Case{.name = "OutputToAFile",
         .settings = kThreeUsers,
         .options = Options(Input::kText, "\n", Output::kFile),
         .expected_out = kThreeUsersOutput,
         .expected_settings = kThreeUsersMigrated},
    Case{.name = "EmptyInputDoesNotWait",
         .settings = kThreeUsers,
         .options = Options(Input::kText, ""),
         .expected_out = kThreeUsersOutput,
         .expected_settings = kThreeUsersMigrated},
    Case{.name = "CtrlZEndsInput",
         .settings = kThreeUsers,
         .options = Options(Input::kOpenPipe, "\x1A"),
         .expected_out = kThreeUsersOutput,
         .expected_settings = kThreeUsersMigrated},
    // A dialogue that cannot be held is found before the first cut.
    Case{.name = "ClosedInputIsRefusedBeforeAnyCut",
         .settings = kThreeUsers,
         .options = Options(Input::kClosed),
         .expected_out = kFailed,
         .expected_settings = kThreeUsers,
         .expected_exit = 1,
         .expected_err = "Ursache: Ein- oder Ausgabefehler der Konsole (E/A-Fehler ",
         .expected_report = true},
    Case{.name = "InputFromAFolderIsRefusedBeforeAnyCut",
         .settings = kThreeUsers,
         .options = Options(Input::kFolder),
         .expected_out = kFailed,
         .expected_settings = kThreeUsers,
         .expected_exit = 1,
         .expected_err = "Ursache: Ein- oder Ausgabefehler der Konsole (E/A-Fehler ",
         .expected_report = true},
    // Wine's pipes take an empty write whatever the reader, which is how
    // Windows tells the tool that the reader is gone. Standard output that
    // fails is a cause like any other.
    Case{.name = "ClosedOutputPipeIsRefusedBeforeAnyCut",
         .settings = kThreeUsers,
         .options = Options(Input::kText, "\n", Output::kClosedPipe),
         .expected_out = "",
         .expected_settings = kThreeUsers,
         .expected_exit = 3,
         .expected_err = "Ursache: Ein- oder Ausgabefehler der Konsole (E/A-Fehler 32).\r\n",
         .only = Only::kLinux},
    // Windows refuses to delete a process's working folder.
    Case{.name = "DeletedWorkingDirectory",
         .settings = std::nullopt,
         .options = InDeletedFolder(),
         .expected_out = kFailed,
         .expected_settings = std::nullopt,
         .expected_exit = 3,
         .expected_err = "Ursache: Der aktuelle Ordner kann nicht gelesen werden (gelöscht "
                         "oder keine Berechtigung).\r\n",
         .only = Only::kLinux,
         .dry_run_opens = false},
    // The locale names the character set here; Wine gives C.UTF-8 code page 1252.
    Case{.name = "Utf8LocaleCutsCharacters",
         .settings = Users("a=1\n", "[user-a]\npassword=pr\xC3\xBC\xC3\xBC\n"),
         .options = WithLocale(Options(), "C.UTF-8"),
         .expected_out = "Benutzer a migriert\r\n" + kDone,
         .expected_settings = Users("a=1\n", "[user-a]\npassword=pr\n"),
         .only = Only::kLinux},
    Case{.name = "UninstalledUtf8LocaleStillCutsCharacters",
         .settings = Users("a=1\n", "[user-a]\npassword=pr\xC3\xBC\xC3\xBC\n"),
         .options = WithLocale(Options(), "xx_NOWHERE.UTF-8"),
         .expected_out = "Benutzer a migriert\r\n" + kDone,
         .expected_settings = Users("a=1\n", "[user-a]\npassword=pr\n"),
         .only = Only::kLinux},
    // Wine gives a Japanese locale the ANSI code page 932 (Shift-JIS).
    Case{.name = "DoubleByteCodePageCutsCharacters",
         .settings = Users("a=1\n", "[user-a]\npassword=pr\x82\xA9\x82\xC8\n"),
         .options = WithLocale(Options(), "ja_JP.UTF-8"),
         .expected_out = "Benutzer a migriert\r\n" + kDone,
         .expected_settings = Users("a=1\n", "[user-a]\npassword=pr\n"),
         .only = Only::kWindows},
    // A locale that is not installed and names no character set: the run
    // does not guess, and says so in German.
    Case{.name = "UninstalledLocaleWithoutACharacterSetIsRefused",
         .settings = Users("a=1\n", "[user-a]\npassword=pr\xC3\xBC\xC3\xBC\n"),
         .options = WithLocale(Options(), "xx_NOWHERE@euro"),
         .expected_out = kFailed,
         .expected_settings = Users("a=1\n", "[user-a]\npassword=pr\xC3\xBC\xC3\xBC\n"),
         .expected_exit = 3,
         .expected_err = "Ursache: Die Sprachumgebung xx_NOWHERE@euro ist nicht installiert, und "
                         "ihr Name nennt keinen Zeichensatz. Installieren Sie sie, oder nennen "
                         "Sie den Zeichensatz der Passwörter mit --zeichensatz (zum Beispiel "
                         "--zeichensatz UTF-8).\r\n",
         .only = Only::kLinux},
    // Wine gives a Hindi locale the ANSI code page 65001 (UTF-8): what is no
    // UTF-8 is refused, as on Linux, and the remedy is Windows' own setting.
    Case{.name = "Utf8CodePageRefusesWhatIsNoText",
         .settings = Users("a=1\n", "[user-a]\npassword=pwGr\xFC\xDF\x65\n"),
         .options = WithLocale(Options(), "hi_IN.UTF-8"),
         .expected_out = kFailed,
         .expected_settings = Users("a=1\n", "[user-a]\npassword=pwGr\xFC\xDF\x65\n"),
         .expected_exit = 3,
         .expected_err =
             "Ursache: Das Passwort von Benutzer a in {ini} ist kein Text im Zeichensatz "
             "Codepage 65001; pwmigrate hat nichts geändert. Quorvel hat die Datei wohl in einer "
             "anderen Codepage geschrieben. Schalten Sie in der Systemsteuerung unter Region, "
             "Verwaltung, Gebietsschema ändern die Option \"Beta: Unicode UTF-8 für die "
             "weltweite Sprachunterstützung verwenden\" aus (oder wählen Sie dort die Sprache, "
             "in der Quorvel schreibt), starten Sie Windows neu und dann pwmigrate erneut.\r\n",
         .only = Only::kWindows},
    // The C locale (cron's, env -i's) has no character above ASCII: a
    // password of such bytes would be cut in the middle of one.
    Case{.name = "CLocaleRefusesWhatIsNoAscii",
         .settings = Users("a=1\n", "[user-a]\npassword=pr\xC3\xBC\xC3\xBC\n"),
         .options = WithLocale(Options(), "C"),
         .expected_out = kFailed,
         .expected_settings = Users("a=1\n", "[user-a]\npassword=pr\xC3\xBC\xC3\xBC\n"),
         .expected_exit = 3,
         .expected_err = "Ursache: Das Passwort von Benutzer a in {ini} ist kein Text im "
                         "Zeichensatz ANSI_X3.4-1968; pwmigrate hat nichts geändert. Starten Sie "
                         "pwmigrate in der Sprachumgebung, in der Quorvel seine Datei schreibt "
                         "(zum Beispiel mit LC_ALL=de_DE.UTF-8 vor dem Befehl), oder "
                         "nennen Sie deren Zeichensatz mit --zeichensatz: für eine Datei, die "
                         "Quorvel unter Linux schreibt, den seiner Sprachumgebung (meist "
                         "--zeichensatz UTF-8; file -i \"{ini}\" zeigt dann charset=utf-8); "
                         "--zeichensatz WINDOWS-1252 nur für eine Datei, die von Windows "
                         "stammt.\r\n",
         .only = Only::kLinux},
    Case{.name = "NamedCharacterSetCutsItsCharacters",
         .settings = Users("a=1\n", "[user-a]\npassword=K\xE4se\x80\x80\n"),
         .options = WithArguments({"--zeichensatz", "windows-1252"}, "\n"),
         .expected_out = "Benutzer a migriert\r\n" + kDone,
         .expected_settings = Users("a=1\n", "[user-a]\npassword=K\xE4se\n"),
         .only = Only::kLinux},
    // Windows reads 0x81, 0x8D, 0x8F, 0x90 and 0x9D of code page 1252 as
    // characters, which iconv leaves unassigned: they are cut, not refused.
    Case{.name = "WindowsCodePageBytesWithoutALetterAreCut",
         .settings = Users("a=1\n", "[user-a]\npassword=pw\x81\x8D\x8F\x90\x9D\n"),
         .options = WithArguments({"--zeichensatz", "WINDOWS-1252"}, "\n"),
         .expected_out = "Benutzer a migriert\r\n" + kDone,
         .expected_settings = Users("a=1\n", "[user-a]\npassword=pw\x81\x8D\x8F\n"),
         .only = Only::kLinux},
    // The ANSI code page 1252 of Wine's C locale: one byte, one character.
    Case{.name = "AnsiCodePageCutsBytes",
         .settings = Users("a=1\n", "[user-a]\npassword=pr\xC3\xBC\xC3\xBC\n"),
         .options = WithLocale(Options(), "C"),
         .expected_out = "Benutzer a migriert\r\n" + kDone,
         .expected_settings = Users("a=1\n", "[user-a]\npassword=pr\xC3\xBC\n"),
         .only = Only::kWindows},
    // A file saved as "Unicode": its characters are cut (the key's pair is
    // one), a missing section is made in UTF-16, and the names are shown in
    // the console's code page, '?' for what it lacks.
    Case{.name = "Utf16FileShownInTheLocalesCharacterSet",
         .settings = kUtf16Settings,
         .options = WithLocale(Options(), "C.UTF-8"),
         .expected_out = "Benutzer M\xC3\xBCller migriert\r\nBenutzer \xC5\x81\xC3\xB3"
                         "d\xC5\xBA "
                         "migriert\r\nBenutzer \xE8\xA8\xAD migriert\r\n" +
                         kDone,
         .expected_settings = kUtf16Migrated,
         .only = Only::kLinux},
    Case{.name = "Utf16FileShownInTheAnsiCodePage",
         .settings = kUtf16Settings,
         .options = Options(),
         .expected_out = "Benutzer M\xFCller migriert\r\nBenutzer ?\xF3"
                         "d? migriert\r\nBenutzer ? "
                         "migriert\r\n" +
                         kDone,
         .expected_settings = kUtf16Migrated,
         .only = Only::kWindows},
    // One '?' for a character that the code page lacks, also where it takes
    // two UTF-16 units (bytes 3d d8 00 de: U+1F600).
    Case{.name = "SupplementaryCharacterIsOneQuestionMark",
         .settings = Utf16LeFile(u"[users]\r\n\U0001F600x=1\r\n"),
         .options = Options(),
         .expected_out = "Benutzer ?x migriert\r\n" + kDone,
         .expected_settings =
             Utf16LeFile(u"[users]\r\n\U0001F600x=1\r\n[user-\U0001F600x]\r\npassword=\r\n"),
         .only = Only::kWindows},
    Case{.name = "Utf16BigEndianIsRefused",
         .settings = "\xFE\xFF" + std::string("\0[\0u", 4),
         .options = Options(),
         .expected_out = kFailed,
         .expected_settings = "\xFE\xFF" + std::string("\0[\0u", 4),
         .expected_exit = 3,
         .expected_err = "Ursache: {ini} ist UTF-16-Text in Big-Endian-Reihenfolge, den Quorvel "
                         "nicht liest.\r\n",
         .dry_run_opens = false},
    // The product's reader ends a name at a NUL: refused, unchanged.
    Case{.name = "NulInTheUsersHeader",
         .settings =
             Users(std::string("a=1\n", 4), "[user-a]\npassword=abcd\n").replace(6, 0, 1, '\0'),
         .options = Options(),
         .expected_out = kFailed,
         .expected_settings =
             Users(std::string("a=1\n", 4), "[user-a]\npassword=abcd\n").replace(6, 0, 1, '\0'),
         .expected_exit = 3,
         .expected_err = kNulCause},
    Case{.name = "NulInAUserSectionHeader",
         .settings = Users("a=1\n", std::string("[user-a\0]\npassword=abcd\n", 24)),
         .options = Options(),
         .expected_out = kFailed,
         .expected_settings = Users("a=1\n", std::string("[user-a\0]\npassword=abcd\n", 24)),
         .expected_exit = 3,
         .expected_err = kNulCause},
    Case{.name = "NulInAKeyName",
         .settings = Users("a=1\n", std::string("[user-a]\npassword\0=abc\npassword=abcd\n", 37)),
         .options = Options(),
         .expected_out = kFailed,
         .expected_settings =
             Users("a=1\n", std::string("[user-a]\npassword\0=abc\npassword=abcd\n", 37)),
         .expected_exit = 3,
         .expected_err = kNulCause}};

const auto kCaseName = [](const testing::TestParamInfo<Case>& param) { return param.param.name; };

INSTANTIATE_TEST_SUITE_P(Table, EndToEnd, testing::ValuesIn(kCases), kCaseName);

// The character set whose characters a case cuts, by its name: the file's own
// for UTF-16, else the one named, the locale's here, the ANSI code page on
// Windows.
std::string CharacterSet(const Case& c) {
  if (c.settings && c.settings->starts_with("\xFF\xFE")) return "UTF-16";
  if (c.options.arguments.size() == 2 && c.options.arguments[0] == "--zeichensatz") {
    return c.options.arguments[1];
  }
  const std::string locale = c.options.environment.front().substr(std::strlen("LC_ALL="));
  if (ProgramIsWindowsExe()) return locale.starts_with("ja_JP") ? "Codepage 932" : "Codepage 1252";
  return locale == "C" ? "ANSI_X3.4-1968" : "UTF-8";
}

// What a dry run says of a case: the settings file, what a run would do with
// each user, the character set and the copy, or the failure text; the file
// and its folder stay as they are, and nothing waits.
class DryRun : public testing::TestWithParam<Case> {};

TEST_P(DryRun, SaysWhatTheRunWouldDo) {
  const Case& c = GetParam();
  if (c.only == (ProgramIsWindowsExe() ? Only::kLinux : Only::kWindows)) {
    GTEST_SKIP() << "cannot happen on this system";
  }
  if (c.options.output != Output::kPipe || c.options.delete_working_dir || c.expected_exit == 1 ||
      (c.options.input != Input::kText && c.options.arguments.empty())) {
    GTEST_SKIP() << "a case of the console, not of the file";
  }
  TempDir dir(FolderFor(c.options));
  const std::string ini = dir.File("Quorvel.ini");
  if (c.settings) WriteBytes(ini, *c.settings);
  if (c.read_only) fs::permissions(ini, fs::perms(0444));
  if (c.folder_named_like_the_file) fs::create_directory(ini);
  std::vector<std::string> arguments = c.options.arguments;
  arguments.push_back("--dry-run");
  RunOptions options = WithArguments(arguments);
  options.environment = c.options.environment;
  options.working_dir = dir.path().string();

  const RunResult result = RunPwmigrate(options);

  const bool fails = c.expected_out.ends_with(kFailed);
  const std::string file_line =
      "Einstellungsdatei: {ini}" + std::string(c.settings ? "" : " (nicht vorhanden)") + "\r\n";
  std::string expected;
  if (fails) {
    expected = (c.dry_run_opens ? file_line : "") + kFailedLine;
  } else {
    expected = file_line + c.expected_out.substr(0, c.expected_out.size() - kDone.size());
    for (std::size_t at = 0; (at = expected.find(" migriert\r\n", at)) != std::string::npos;) {
      expected.replace(at, 9, " wird migriert");
      at += 14;
    }
    if (Migrated(c.expected_out)) {
      expected += "Zeichensatz: " + CharacterSet(c) + "\r\nKopie: {ini}.vor-migration " +
                  Out("(wird vor der ersten Änderung angelegt)") + "\r\n";
    }
    expected += "\r\n" + Out("Probelauf: Es wurde nichts geändert.") + "\r\n";
  }
  EXPECT_EQ(result.out, WithPaths(expected, dir, OutPath));
  EXPECT_EQ(result.err, Err(WithPaths(c.expected_err, dir), LocaleOf(c.options)) +
                            (!fails && Migrated(c.expected_out)
                                 ? CopyToBeMadeNote(dir.File(kCopyName), LocaleOf(c.options))
                                 : ""));
  EXPECT_EQ(result.exit_code, fails ? 3 : 0);
  if (c.settings) {
    EXPECT_EQ(ReadBytes(ini), *c.settings);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"Quorvel.ini"});
  } else {
    EXPECT_EQ(dir.Names().empty(), !c.folder_named_like_the_file);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DryRun, testing::ValuesIn(kCases), kCaseName);

// Standard input and output as the run needs them (open, the right way
// round, no folder): the dry run refuses what the run refuses, and both
// before any cut. Where the input fails, the run's failure ending cannot read
// its Enter (the last-chance report, 1); standard output that fails is a
// cause on standard error like any other (3).
TEST(ConsoleHandles, AreJudgedByTheDryRunAsByTheRun) {
  const struct {
    const char* name;
    Input input;
    Output output;
    int run_exit;
    Only only = Only::kAnywhere;
  } rows[] = {
      {"input closed", Input::kClosed, Output::kPipe, 1},
      {"input a folder", Input::kFolder, Output::kPipe, 1},
      {"input opened for writing", Input::kWriteOnly, Output::kPipe, 1},
      {"output opened for reading", Input::kText, Output::kReadOnly, 3},
      {"output a pipe whose reader has gone", Input::kText, Output::kClosedPipe, 3, Only::kLinux},
  };
  for (const auto& row : rows) {
    if (row.only == (ProgramIsWindowsExe() ? Only::kLinux : Only::kWindows)) continue;
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteBytes(dir.File("Quorvel.ini"), kThreeUsers);
    for (const bool dry_run : {true, false}) {
      SCOPED_TRACE(dry_run ? "dry run" : "run");
      RunOptions options = WithArguments(dry_run ? std::vector<std::string>{"--dry-run"}
                                                 : std::vector<std::string>{});
      options.working_dir = dir.path().string();
      options.input = row.input;
      options.input_bytes = "\n";
      options.output = row.output;
      const RunResult result = RunPwmigrate(options);
      EXPECT_EQ(result.exit_code, dry_run ? 3 : row.run_exit);
      EXPECT_NE(result.err.find("E/A-Fehler"), std::string::npos) << result.err;
      EXPECT_EQ(ReadBytes(dir.File("Quorvel.ini")), kThreeUsers);
      EXPECT_EQ(dir.Names(), std::vector<std::string>{"Quorvel.ini"});
    }
  }
}

enum class Answer { kHelp, kVersion, kDryRun, kRefused };

struct ArgumentCase {
  std::vector<std::string> arguments;
  Answer answer;
  // For kRefused: what standard error says first (UTF-8). By default that the
  // first argument is unknown. Here and in the arguments "{dir}" stands for
  // the folder, "{name}" for its name.
  std::string problem = "";
  Only only = Only::kAnywhere;
};

void PrintTo(const ArgumentCase& c, std::ostream* os) {
  for (const std::string& argument : c.arguments) *os << "[" << argument << "]";
}

class Arguments : public testing::TestWithParam<ArgumentCase> {};

// No argument cuts a password: help, the version and a dry run change
// nothing, anything else is refused with exit code 2, what is wrong and the
// usage on standard error; none of them waits for Enter (the input stays
// open).
TEST_P(Arguments, NeverCutAPassword) {
  const ArgumentCase& c = GetParam();
  if (c.only == (ProgramIsWindowsExe() ? Only::kLinux : Only::kWindows)) {
    GTEST_SKIP() << "not on this system";
  }
  TempDir dir;
  WriteBytes(dir.File("Quorvel.ini"), kThreeUsers);
  RunOptions options = WithArguments(c.arguments);
  for (std::string& argument : options.arguments) argument = WithPaths(argument, dir);
  options.working_dir = dir.path().string();

  const RunResult result = RunPwmigrate(options);

  switch (c.answer) {
    case Answer::kHelp:
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_TRUE(result.out.starts_with(Out(kUsageStart))) << result.out;
      break;
    case Answer::kVersion:
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_EQ(result.out, "pwmigrate " PWMIGRATE_VERSION "\r\n");
      break;
    case Answer::kDryRun:
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_NE(result.out.find(Out("\r\nProbelauf: Es wurde nichts geändert.\r\n")),
                std::string::npos)
          << result.out;
      break;
    case Answer::kRefused: {
      EXPECT_EQ(result.exit_code, 2);
      EXPECT_EQ(result.out, "");
      const std::string problem =
          c.problem.empty() ? "Unbekanntes Argument: " + c.arguments.front() : c.problem;
      EXPECT_TRUE(result.err.starts_with(Err(WithPaths(problem, dir) + "\r\n\r\n" + kUsageStart)))
          << result.err;
      break;
    }
  }
  if (c.answer != Answer::kRefused) {
    EXPECT_TRUE(result.out.ends_with("\r\n")) << result.out;
    EXPECT_EQ(result.err, c.answer == Answer::kDryRun ? CopyToBeMadeNote(dir.File(kCopyName)) : "");
  }
  EXPECT_EQ(ReadBytes(dir.File("Quorvel.ini")), kThreeUsers);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"Quorvel.ini"});
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, Arguments,
    testing::Values(
        ArgumentCase{{"-h"}, Answer::kHelp}, ArgumentCase{{"--help"}, Answer::kHelp},
        ArgumentCase{{"-help"}, Answer::kHelp}, ArgumentCase{{"/h"}, Answer::kHelp},
        ArgumentCase{{"/H"}, Answer::kHelp}, ArgumentCase{{"/help"}, Answer::kHelp},
        ArgumentCase{{"--HELP"}, Answer::kHelp}, ArgumentCase{{"/?"}, Answer::kHelp},
        ArgumentCase{{"-?"}, Answer::kHelp}, ArgumentCase{{"-H"}, Answer::kHelp},
        ArgumentCase{{"-v"}, Answer::kVersion}, ArgumentCase{{"-V"}, Answer::kVersion},
        ArgumentCase{{"--version"}, Answer::kVersion},
        ArgumentCase{{"--Version"}, Answer::kVersion}, ArgumentCase{{"/v"}, Answer::kVersion},
        ArgumentCase{{"/V"}, Answer::kVersion}, ArgumentCase{{"/version"}, Answer::kVersion},
        ArgumentCase{{"--dry-run"}, Answer::kDryRun}, ArgumentCase{{"-n"}, Answer::kDryRun},
        ArgumentCase{{"/n"}, Answer::kDryRun}, ArgumentCase{{"/N"}, Answer::kDryRun},
        ArgumentCase{{"/dry-run"}, Answer::kDryRun}, ArgumentCase{{"-n", "-b"}, Answer::kDryRun},
        ArgumentCase{{"/batch", "/N"}, Answer::kDryRun},
        ArgumentCase{{"-C", ".", "-n"}, Answer::kDryRun},
        // A request without a value means the same given twice.
        ArgumentCase{{"-n", "/N"}, Answer::kDryRun},
        // Together: help before the version, the version before a dry run.
        ArgumentCase{{"--dry-run", "--help"}, Answer::kHelp},
        ArgumentCase{{"--version", "--help"}, Answer::kHelp},
        ArgumentCase{{"-n", "-v"}, Answer::kVersion}, ArgumentCase{{"-v", "/n"}, Answer::kVersion},
        ArgumentCase{{"hilfe"}, Answer::kRefused}, ArgumentCase{{"/hilfe"}, Answer::kRefused},
        ArgumentCase{{"/??"}, Answer::kRefused}, ArgumentCase{{"--force"}, Answer::kRefused},
        ArgumentCase{{"Quorvel.ini"}, Answer::kRefused},
        ArgumentCase{{"--dryrun"}, Answer::kRefused},
        ArgumentCase{{"extra", "-?"}, Answer::kRefused},
        ArgumentCase{{"--help", "extra"}, Answer::kRefused, "Unbekanntes Argument: extra"},
        // A folder to name, and its mistakes.
        ArgumentCase{{"-C"}, Answer::kRefused, "Nach -C fehlt <Ordner>."},
        ArgumentCase{{"-C", ".", "/c", "."}, Answer::kRefused, "/c ist zweimal angegeben."},
        ArgumentCase{{"-C", "nowhere"},
                     Answer::kRefused,
                     "Den Ordner nowhere gibt es nicht, oder er kann nicht betreten werden."},
        ArgumentCase{{"-C", "Quorvel.ini"},
                     Answer::kRefused,
                     "Den Ordner Quorvel.ini gibt es nicht, oder er kann nicht betreten werden."},
        ArgumentCase{{"-C", "C:\\Quorvel\" -n"},
                     Answer::kRefused,
                     "Der Ordner C:\\Quorvel\" -n enthält ein Anführungszeichen. In cmd "
                     "schließt \\\" das Anführungszeichen nicht: Schreiben Sie vor dem "
                     "schließenden Anführungszeichen \\\\ statt \\ (zum Beispiel -C "
                     "\"C:\\Program Files\\Quorvel\\\\\")."},
        // What cmd makes of -C "C:\", alone and with more after it.
        ArgumentCase{{"-C", "C:\""},
                     Answer::kRefused,
                     "Der Ordner C:\" enthält ein Anführungszeichen: In cmd schließt \\\" das "
                     "Anführungszeichen nicht. Schreiben Sie die Wurzel des Laufwerks ohne "
                     "Anführungszeichen: -C C:\\"},
        ArgumentCase{{"-C", "d:\" -n"},
                     Answer::kRefused,
                     "Der Ordner d:\" -n enthält ein Anführungszeichen: In cmd schließt \\\" "
                     "das Anführungszeichen nicht. Schreiben Sie die Wurzel des Laufwerks ohne "
                     "Anführungszeichen: -C d:\\"},
        // Windows would read these as other folders: the namesake without
        // the dot or the blank (here the folder itself, which the run must
        // leave alone), a drive's current folder.
        ArgumentCase{{"-C", "{dir}."},
                     Answer::kRefused,
                     "Im Ordner {dir}. endet der Name \"{name}.\" mit einem Punkt. Windows läse "
                     "ihn ohne den Punkt, also als einen anderen Ordner; pwmigrate arbeitet nicht "
                     "in einem solchen Ordner.",
                     Only::kWindows},
        ArgumentCase{{"-C", "{dir} \\..\\{name}"},
                     Answer::kRefused,
                     "Im Ordner {dir} \\..\\{name} endet der Name \"{name} \" mit einem "
                     "Leerzeichen. Windows läse ihn ohne das Leerzeichen, also als einen anderen "
                     "Ordner; pwmigrate arbeitet nicht in einem solchen Ordner.",
                     Only::kWindows},
        ArgumentCase{{"-C", "Z:"},
                     Answer::kRefused,
                     "Der Ordner Z: meint hier {dir}, denn ohne \\ nach dem Doppelpunkt zählt "
                     "Windows vom aktuellen Ordner des Laufwerks aus. Schreiben Sie den ganzen "
                     "Pfad, zum Beispiel -C {dir}, oder -C Z:\\ für die Wurzel des Laufwerks.",
                     Only::kWindows},
        ArgumentCase{{"-C", "Z:Quorvel"},
                     Answer::kRefused,
                     "Der Ordner Z:Quorvel meint hier {dir}\\Quorvel, denn ohne \\ nach dem "
                     "Doppelpunkt zählt Windows vom aktuellen Ordner des Laufwerks aus. Schreiben "
                     "Sie den ganzen Pfad, zum Beispiel -C {dir}\\Quorvel, oder -C Z:\\ für die "
                     "Wurzel des Laufwerks.",
                     Only::kWindows},
        ArgumentCase{{"--zeichensatz", "NO-SUCH-SET"},
                     Answer::kRefused,
                     "Den Zeichensatz NO-SUCH-SET kennt dieses System nicht, oder er taugt nicht "
                     "für Quorvel.ini (iconv -l nennt, welche es kennt).",
                     Only::kLinux},
        ArgumentCase{{"--zeichensatz", "UTF-8", "/zeichensatz", "UTF-8"},
                     Answer::kRefused,
                     "/zeichensatz ist zweimal angegeben.",
                     Only::kLinux},
        ArgumentCase{{"--zeichensatz", ""},
                     Answer::kRefused,
                     "Nach --zeichensatz fehlt der Name des Zeichensatzes (zum Beispiel "
                     "--zeichensatz UTF-8).",
                     Only::kLinux},
        ArgumentCase{{"/zeichensatz", " "},
                     Answer::kRefused,
                     "Nach /zeichensatz fehlt der Name des Zeichensatzes (zum Beispiel "
                     "/zeichensatz UTF-8).",
                     Only::kLinux},
        ArgumentCase{{"--zeichensatz", "UTF-8"},
                     Answer::kRefused,
                     "--zeichensatz gibt es nur unter Linux; hier zählt der Zeichensatz des "
                     "Systems (die ANSI-Codepage).",
                     Only::kWindows}),
    [](const testing::TestParamInfo<ArgumentCase>& param) {
      return std::to_string(param.index) + "_" + CaseName(param.param.arguments.front());
    });

// A drive's root is a folder like any other: a drive letter that the test
// maps in Wine's prefix (a link in its dosdevices folder) to a fresh folder.
TEST(FolderArgument, DriveRootIsAccepted) {
  if (!ProgramIsWindowsExe()) GTEST_SKIP() << "drive letters are Windows'";
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix == nullptr) GTEST_SKIP() << "no Wine prefix named (WINEPREFIX)";
  TempDir drive;
  WriteBytes(drive.File("Quorvel.ini"), kThreeUsers);
  // A letter that the prefix does not use yet.
  fs::path mapping;
  for (char letter = 'p'; letter <= 'y' && mapping.empty(); ++letter) {
    const fs::path link = fs::path(prefix) / "dosdevices" / (std::string(1, letter) + ":");
    std::error_code error;
    fs::create_directory_symlink(drive.path(), link, error);
    if (!error) mapping = link;
  }
  ASSERT_FALSE(mapping.empty());
  const struct Unmap {
    fs::path link;
    ~Unmap() { fs::remove(link); }
  } unmap{mapping};
  const std::string root =
      std::string(1, static_cast<char>(std::toupper(mapping.filename().string().front()))) + ":\\";
  TempDir elsewhere;
  RunOptions options = WithArguments({"-C", root, "--batch"});
  options.working_dir = elsewhere.path().string();

  const RunResult result = RunPwmigrate(options);

  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(result.out.ends_with(" ordner=" + root + "\r\n")) << result.out;
  EXPECT_EQ(ReadBytes(drive.File("Quorvel.ini")), kThreeUsersMigrated);
  EXPECT_EQ(drive.Names(), (std::vector<std::string>{"Quorvel.ini", kCopyName}));
}

// A link at Quorvel.ini stays a link, and the file it leads to is migrated;
// its record lies beside that file. Under Wine it is a Unix link, which
// Windows follows without a reparse point.
TEST(Links, LinkStaysALinkAndItsFileIsMigrated) {
  TempDir dir;
  fs::create_directory(dir.File("data"));
  WriteBytes(dir.File("data/real.ini"), kThreeUsers);
  fs::create_symlink("data/real.ini", dir.File("Quorvel.ini"));
  RunOptions options = Options();
  options.working_dir = dir.path().string();
  const RunResult result = RunPwmigrate(options);
  EXPECT_EQ(result.out, kThreeUsersOutput);
  EXPECT_TRUE(fs::is_symlink(dir.File("Quorvel.ini")));
  EXPECT_EQ(ReadBytes(dir.File("data/real.ini")), kThreeUsersMigrated);
  EXPECT_EQ(ReadBytes(dir.File("data/real.ini.vor-migration")), kThreeUsers);
}

// A link that leads nowhere (a share that is not mounted) is a failure, not
// a file without users.
TEST(Links, LinkThatLeadsNowhereIsAFailure) {
  // Wine lists no Unix link whose target is missing: no Windows call can see it.
  if (ProgramIsWindowsExe()) GTEST_SKIP() << "Wine hides a dangling Unix link from Windows";
  TempDir dir;
  fs::create_symlink("unmounted/Quorvel.ini", dir.File("Quorvel.ini"));
  for (const bool dry_run : {true, false}) {
    RunOptions options = dry_run ? WithArguments({"-n"}) : Options();
    options.working_dir = dir.path().string();
    const RunResult result = RunPwmigrate(options);
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(result.err, "Ursache: " + ProgramPath(dir.File("Quorvel.ini")) +
                              " ist ein Link, dessen Ziel fehlt.\r\n");
  }
}

// Linux devices: /dev/full takes no byte, so the first user's line fails, after
// that user was migrated and before the next one is: a failure part-way, its
// cause on standard error.
TEST(EndToEndLinux, FullOutputDevice) {
  if (ProgramIsWindowsExe()) GTEST_SKIP() << "no such device on Windows";
  TempDir dir;
  WriteBytes(dir.File("Quorvel.ini"), kThreeUsers);
  RunOptions options = Options(Input::kText, "\n", Output::kDevFull);
  options.working_dir = dir.path().string();
  const RunResult result = RunPwmigrate(options);
  EXPECT_EQ(result.exit_code, 6);
  EXPECT_EQ(result.err, Err("Ursache: Ein- oder Ausgabefehler der Konsole (E/A-Fehler 28).\r\n") +
                            CopyMadeNote(dir.File(kCopyName)));
  std::string first_only = kThreeUsers;
  first_only.replace(first_only.find("zoe-pw"), 6, "zoe-");
  EXPECT_EQ(ReadBytes(dir.File("Quorvel.ini")), first_only);
}

// Help and the version on such a device: the cause on standard error and 3,
// as for any failure that changed nothing, never the last-chance report.
TEST(EndToEndLinux, HelpAndVersionOnAFullOutputDevice) {
  if (ProgramIsWindowsExe()) GTEST_SKIP() << "no such device on Windows";
  TempDir dir;
  for (const char* request : {"--help", "--version"}) {
    SCOPED_TRACE(request);
    RunOptions options = Options(Input::kText, "\n", Output::kDevFull);
    options.working_dir = dir.path().string();
    options.arguments = {request};
    const RunResult result = RunPwmigrate(options);
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(result.err, Err("Ursache: Ein- oder Ausgabefehler der Konsole (E/A-Fehler 28).\r\n"));
  }
}

// Two runs started together: one migrates, the other fails at once and
// changes nothing, so every user is cut exactly once. Both wait at their
// prompt until both have shown it, so the first cannot end early.
TEST(EndToEndRepeated, SecondRunAtTheSameTimeFailsAndChangesNothing) {
  TempDir dir;
  WriteBytes(dir.File("Quorvel.ini"), ManyUsers(50));
  RunOptions options = Options(Input::kOpenPipe, "");
  options.working_dir = dir.path().string();
  RunningProgram first(options), second(options);
  for (RunningProgram* run : {&first, &second}) {
    EXPECT_TRUE(run->AwaitOutputEnding({kDone, kFailed}, std::chrono::seconds(60)));
  }
  first.CloseInput();
  second.CloseInput();
  RunResult results[] = {first.Finish(), second.Finish()};
  if (results[0].out == kFailed) std::swap(results[0], results[1]);
  EXPECT_TRUE(results[0].out.ends_with(kDone)) << results[0].out << results[0].err;
  EXPECT_EQ(results[1].out, kFailed) << results[1].err;
  EXPECT_EQ(results[0].exit_code, 0);
  EXPECT_EQ(results[1].exit_code, 3);
  EXPECT_EQ(ReadBytes(dir.File("Quorvel.ini")), ManyUsers(50, 50));
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"Quorvel.ini", kCopyName}));
}

// The guide's text with its line ends and the indentation after them as one
// blank.
std::string Unwrapped(const std::string& text) {
  std::string flat;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      while (i + 1 < text.size() &&
             (text[i + 1] == '\r' || text[i + 1] == '\n' || text[i + 1] == ' ')) {
        ++i;
      }
      flat += ' ';
    } else {
      flat += text[i];
    }
  }
  return flat;
}

// What the operators' guide (LIESMICH.txt) quotes of the program's words, each
// checked against the program: the guide promises no text the program does
// not write, on standard output (Windows-1252) or standard error.
TEST(Guide, QuotesWhatTheProgramSays) {
  const std::string guide = Unwrapped(ReadBytes(TestSetting("PWMIGRATE_GUIDE")));
  TempDir dir;
  WriteBytes(dir.File("Quorvel.ini"), Users("anna=1\n", ""));
  RunOptions options = WithArguments({});
  options.working_dir = dir.path().string();
  std::string out, err;
  const auto run = [&](const Strings& arguments) {
    options.arguments = arguments;
    options.input_bytes = arguments.empty() ? "\n" : "";
    const RunResult result = RunPwmigrate(options);
    out += result.out;
    err += result.err;
  };
  for (const Strings& arguments : std::vector<Strings>{
           {"/n"}, {"hilfe"}, {}, {"/n"}, {}, {"/restore", "/n"}, {"/?"}, {"/batch"}}) {
    run(arguments);
  }
  // A user the product added, and one it changed, after the migration.
  WriteBytes(dir.File("Quorvel.ini"),
             Users("anna=1\nbernd=1\ndora=1\n",
                   "[user-anna]\npassword=anna12\n[user-bernd]\npassword=neu12345\n"));
  WriteBytes(dir.File("Quorvel.ini.vor-migration"),
             Users("anna=1\nbernd=1\n",
                   "[user-anna]\npassword=anna1234\n[user-bernd]\npassword=alt12345\n"));
  run({});
  fs::remove(dir.File("Quorvel.ini"));
  run({});
  out += kFailed;
  for (const char* quote :
       {"Migration fertig. Bitte Enter druecken, um fortzufahren!", "Benutzer anna migriert",
        "Benutzer anna wird migriert", "Benutzer anna bereits migriert",
        "Benutzer dora nicht in der Kopie, nicht migriert",
        "Benutzer bernd hat ein anderes Passwort als die Kopie, nicht migriert",
        "Ergebnis: 0 migriert", "Einstellungsdatei: ", "Probelauf: Es wurde nichts geändert.",
        "Migration fehlgeschlagen", "Quorvel.ini.vor-migration", "/restore",
        "pwmigrate status=0 migriert=", "bereits=", "unveraendert=", "ordner="}) {
    EXPECT_NE(guide.find(quote), std::string::npos) << quote;
    EXPECT_NE(out.find(Out(quote)), std::string::npos) << quote;
  }
  for (const char* quote :
       {"Unbekanntes Argument", "Hinweis: In ", "gibt es keine Datei Quorvel.ini",
        "Hinweis: pwmigrate hat die Kopie "}) {
    EXPECT_NE(guide.find(quote), std::string::npos) << quote;
    EXPECT_NE(err.find(Err(quote)), std::string::npos) << quote;
  }
  const CopyDoubt owner{CopyDoubt::Kind::kOwner, "x", "y", false, CopyDoubt::Writer::kEveryone, {}};
  const CopyDoubt writer{CopyDoubt::Kind::kWriter, "x", "y", false, CopyDoubt::Writer::kUser, "z"};
  const CopyDoubt renamed{CopyDoubt::Kind::kOtherName,  "x", {}, false,
                          CopyDoubt::Writer::kEveryone, {}};
  const std::pair<std::exception_ptr, const char*> causes[] = {
      {std::make_exception_ptr(ContentError(Cause::kReadOnly, "P")), "ist schreibgeschützt"},
      {std::make_exception_ptr(ContentError(Cause::kCannotWrite, "P")), "Keine Berechtigung, "},
      {std::make_exception_ptr(ContentError(Cause::kCannotWrite, "P")), " zu schreiben"},
      {std::make_exception_ptr(ContentError(Cause::kCannotRead, "P")), " zu lesen"},
      {std::make_exception_ptr(ContentError(Cause::kInUse, "P")),
       "ist in einem anderen Programm geöffnet"},
      {std::make_exception_ptr(ContentError(Cause::kSecondRun, "P")), "pwmigrate läuft bereits in"},
      {std::make_exception_ptr(ContentError(Cause::kLockUnavailable, "P")),
       "kann nicht geöffnet werden"},
      {std::make_exception_ptr(CopyMismatch("P", "C", "D", {})), "passt nicht zur Kopie"},
      {std::make_exception_ptr(CopyDoubted("P", "C", "D", owner)), "Die Kopie "},
      {std::make_exception_ptr(CopyDoubted("P", "C", "D", owner)), " gehört "},
      {std::make_exception_ptr(CopyDoubted("P", "C", "D", writer)), " ändern"},
      {std::make_exception_ptr(CopyDoubted("Quorvel.ini", "C", "D", renamed)), "Neben "},
      {std::make_exception_ptr(CopyDoubted("Quorvel.ini", "C", "D", renamed)),
       ", wohl die Kopie Quorvel.ini.vor-migration unter einem anderen Namen"},
      {std::make_exception_ptr(ContentError(Cause::kChangedDuringRun, "P")),
       "während des Laufs geändert oder"},
      {std::make_exception_ptr(ContentError(Cause::kOwnerCannotBeSet, "P")),
       "nur ein Administrator kann der neuen Datei diesen"},
      {std::make_exception_ptr(ContentError(Cause::kAttributeCannotBeSet, "P")),
       "kann nicht übertragen werden"},
      {std::make_exception_ptr(ContentError(Cause::kEncrypted, "P")), "ist verschlüsselt (EFS)"},
      {std::make_exception_ptr(ContentError(Cause::kVirtualStore, "P")),
       "Windows zeigt Quorvel eine andere Kopie der Datei:"},
      {std::make_exception_ptr(ContentError(Cause::kHardLinks, "P")),
       "hat mehr als einen Namen (harte Links)"},
      {std::make_exception_ptr(ContentError(Cause::kDanglingLink, "P")),
       "ist ein Link, dessen Ziel fehlt"},
      {std::make_exception_ptr(ContentError(Cause::kNulByte, "P")), "enthält ein NUL-Byte"},
      {std::make_exception_ptr(
           ContentError(Cause::kPasswordNotInCharacterSet, "P", "a", "Codepage 65001")),
       "ist kein Text im Zeichensatz Codepage"},
      {std::make_exception_ptr(ContentError(Cause::kDiskFull, "P")),
       "Kein Platz mehr auf dem Datenträger"},
      {std::make_exception_ptr(SystemError("c", "P", 0, Cause::kNotEnoughRoom, "2 1 0")),
       "Kein Platz auf dem Datenträger"},
      {std::make_exception_ptr(ContentError(Cause::kNewFileHeld, "P")),
       "Ein anderes Programm, etwa ein Virenscanner, hält die neue Datei"},
      {std::make_exception_ptr(ContentError(Cause::kLockIsFolder, "P")),
       "hingehört, steht ein Ordner"},
      {std::make_exception_ptr(ContentError(Cause::kReparsePoint, "P")),
       "pwmigrate ersetzt eine solche Datei nicht"},
      {std::make_exception_ptr(ContentError(Cause::kDaclDiffers, "P")),
       "Die neue Datei bekäme andere Berechtigungen als"},
      {std::make_exception_ptr(ContentError(Cause::kIoError, "P")),
       "meldet einen Ein- oder Ausgabefehler"},
      {std::make_exception_ptr(ContentError(Cause::kNetwork, "P")), "Die Verbindung zum"},
      {std::make_exception_ptr(ContentError(Cause::kNameCannotBeSection, "P")), "Der Abschnitt ["},
      {std::make_exception_ptr(ContentError(Cause::kNameCannotBeSection, "P")), "nicht stehen"}};
  for (const auto& [error, quote] : causes) {
    const std::string line = CauseLine(
        error, [](std::string_view name) { return std::string(name); }, "Quorvel.ini");
    EXPECT_NE(guide.find(quote), std::string::npos) << quote;
    EXPECT_NE(line.find(quote), std::string::npos) << quote << " in " << line;
  }
  // And the run's waiting, told to the operator.
  EXPECT_NE(
      guide.find("Warte auf die Datei Quorvel.ini, die ein anderes Programm geöffnet hat ..."),
      std::string::npos);
}

// What the usage text says the program has: each request's spellings, and
// the exit codes (the interrupt's line aside).
struct Usage {
  std::vector<std::set<std::string>> requests;
  std::set<std::string> spellings;
  std::set<int> exit_codes;
  std::map<int, std::string> exit_code_meanings;  // each code's lines, joined
  std::string interrupt;                          // the interrupt's line
};

Usage UsageOfTheProgram() {
  TempDir dir;
  RunOptions options = WithArguments({"--help"});
  options.working_dir = dir.path().string();
  const RunResult help = RunPwmigrate(options);
  Usage usage;
  std::istringstream lines(help.out);
  bool codes = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.ends_with('\r')) line.pop_back();
    if (line.starts_with("R") && line.find("ckgabewert:") != std::string::npos) codes = true;
    if (codes) {
      // "  3  abgelehnt ...": a code of the table; "  128 und ..." is the
      // interrupt's convention.
      std::istringstream words(line);
      int code = -1;
      std::string next;
      const bool numbered = static_cast<bool>(words >> code >> next);
      if (numbered && next != "und" && next != "mit") {
        usage.exit_codes.insert(code);
        usage.exit_code_meanings[code] = line;
      } else if (numbered) {
        usage.interrupt = line;
      } else if (line.starts_with("     ") && !usage.exit_code_meanings.empty()) {
        usage.exit_code_meanings.rbegin()->second += line;  // a meaning's further line
      }
    } else if (line.starts_with("  -") || line.starts_with("  /")) {
      std::set<std::string> request;
      std::istringstream words(line);
      for (std::string word; words >> word;) {
        if (word.ends_with(',')) word.pop_back();
        if (word.starts_with('-') || word.starts_with('/')) request.insert(word);
      }
      usage.spellings.insert(request.begin(), request.end());
      usage.requests.push_back(request);
    }
  }
  return usage;
}

// The text of a file from `start` to the next line starting with `end`.
std::string Section(const std::string& text, const std::string& start, const std::string& end) {
  const std::size_t from = text.find(start);
  if (from == std::string::npos) return {};
  const std::size_t to = text.find("\n" + end, from + start.size());
  return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// LIESMICH is UTF-8 with its mark and CR LF throughout, as README says:
// Notepad before Windows 10 shows a bare LF as no line end.
TEST(Guide, IsWhatNotepadShows) {
  const std::string guide = ReadBytes(TestSetting("PWMIGRATE_GUIDE"));
  EXPECT_TRUE(guide.starts_with("\xEF\xBB\xBF"));
  for (std::size_t at = guide.find('\n'); at != std::string::npos; at = guide.find('\n', at + 1)) {
    ASSERT_TRUE(at > 0 && guide[at - 1] == '\r') << "a bare LF at byte " << at;
  }
}

// LIESMICH, the man page and README state the exit codes and the request
// spellings that the program has: a promise there that the usage text (made
// from the program's own tables) contradicts fails here.
TEST(Guide, StatesTheProgramsExitCodesAndSpellings) {
  const Usage usage = UsageOfTheProgram();
  ASSERT_FALSE(usage.exit_codes.empty());
  ASSERT_FALSE(usage.requests.empty());
  const fs::path guide_path = TestSetting("PWMIGRATE_GUIDE");
  const std::string guide = ReadBytes(guide_path.string());
  const std::string readme =
      ReadBytes((guide_path.parent_path().parent_path() / "README.md").string());
  const std::string manual = ReadBytes((guide_path.parent_path() / "pwmigrate.1").string());

  // The exit codes: LIESMICH's list ("3  Abgelehnt ..."), the man page's
  // ".B 3" items, README's table rows ("| 3 | ..."), each with its text.
  using Entries = std::map<int, std::string>;
  const auto entries_of = [](const std::string& section, std::size_t number_at,
                             const std::string& opening, bool one_line) {
    Entries found;
    std::istringstream lines(section);
    std::string* current = nullptr;
    for (std::string line; std::getline(lines, line);) {
      if (line.ends_with('\r')) line.pop_back();
      if (line.starts_with(opening) && line.size() > number_at &&
          std::isdigit(static_cast<unsigned char>(line[number_at]))) {
        current = &found[std::stoi(line.substr(number_at))];
        *current = line;
      } else if (current != nullptr && !one_line && !line.empty() && !line.starts_with(".TP") &&
                 !line.starts_with(".PP")) {
        *current += " " + line;
      } else {
        current = nullptr;
      }
    }
    return found;
  };
  const Entries in_guide = entries_of(Section(guide,
                                              "Der R\xC3\xBC"
                                              "ckgabewert:",
                                              "Nach "),
                                      0, "", false);
  const Entries in_manual =
      entries_of(Section(manual, ".SH EXIT STATUS", ".SH ENVIRONMENT"), 3, ".B ", false);
  const Entries in_readme = entries_of(Section(readme, "### Exit codes", "## "), 2, "| ", true);
  const auto codes = [](const Entries& listed) {
    std::set<int> numbers;
    for (const auto& [code, text] : listed) numbers.insert(code);
    return numbers;
  };
  EXPECT_EQ(codes(in_guide), usage.exit_codes);
  EXPECT_EQ(codes(in_manual), usage.exit_codes);
  EXPECT_EQ(codes(in_readme), usage.exit_codes);
  // Each names what 7 means for a dry run and 6 for a restore.
  for (const auto& [name, listed, dry_run, restore] :
       {std::tuple<const char*, const Entries&, const char*, const char*>{"LIESMICH", in_guide,
                                                                          "Probelauf", "/restore"},
        {"pwmigrate.1", in_manual, "dry run", "restore"},
        {"README", in_readme, "dry run", "`--restore`"},
        {"usage", usage.exit_code_meanings, "Probelauf", "--restore"}}) {
    EXPECT_NE(listed.at(7).find(dry_run), std::string::npos) << name << ": " << listed.at(7);
    EXPECT_NE(listed.at(6).find(restore), std::string::npos) << name << ": " << listed.at(6);
  }

  // The interrupt's code: the usage text gives the exe's 130 (here 128 plus
  // the signal's number), and so do LIESMICH and README, none the system's
  // own STATUS_CONTROL_C_EXIT.
  if (ProgramIsWindowsExe()) {
    EXPECT_TRUE(usage.interrupt.starts_with("  130  mit Strg+C")) << usage.interrupt;
  }
  const std::string guide_codes = Unwrapped(Section(guide,
                                                    "Der R\xC3\xBC"
                                                    "ckgabewert:",
                                                    "Nach "));
  const std::string readme_codes = Unwrapped(Section(readme, "### Exit codes", "## "));
  EXPECT_NE(guide_codes.find("Fenster geschlossen: 130"), std::string::npos) << guide_codes;
  EXPECT_NE(readme_codes.find("the console window closed) with 130"), std::string::npos);
  for (const std::string& text : {guide, readme, manual}) {
    EXPECT_EQ(text.find("3221225786"), std::string::npos);
  }

  // The spellings: every one that a guide gives is the program's, and
  // README's table gives them all (the Linux program's: the exe lacks
  // --zeichensatz).
  const auto known = [&](std::string spelling) {
    std::string folded;
    for (const char c : spelling)
      folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::any_of(usage.spellings.begin(), usage.spellings.end(), [&](const std::string& s) {
      std::string other;
      for (const char c : s)
        other += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return other == folded;
    });
  };
  std::set<std::string> in_table;
  std::istringstream table(Section(readme, "| request | spellings |", "\n"));
  for (std::string line; std::getline(table, line);) {
    for (std::size_t at = 0; (at = line.find('`', at)) != std::string::npos;) {
      const std::size_t close = line.find('`', at + 1);
      std::string spelling = line.substr(at + 1, close - at - 1);
      spelling = spelling.substr(0, spelling.find(' '));  // "-C <folder>"
      if (spelling.starts_with('-') || spelling.starts_with('/')) in_table.insert(spelling);
      at = close + 1;
    }
  }
  // README and the man page give the Linux program's spellings (the exe has
  // no --zeichensatz); LIESMICH the exe's.
  const bool linux_program = !ProgramIsWindowsExe();
  if (linux_program) {
    EXPECT_EQ(in_table, usage.spellings);
  }
  // LIESMICH's section for Linux gives the Linux program's commands.
  const std::string for_linux = Section(guide, "Unter Linux\r\n", "\x01");
  EXPECT_FALSE(for_linux.empty());
  const auto commands_are_known = [&](const std::string& text, const std::string& program) {
    std::istringstream commands(text);
    for (std::string line; std::getline(commands, line);) {
      if (line.find(program) == std::string::npos) continue;
      std::istringstream words(line.substr(line.find(program)));
      for (std::string word; words >> word;) {
        if ((word.starts_with('/') || word.starts_with('-')) && word.size() > 1) {
          EXPECT_TRUE(known(word)) << "LIESMICH: " << line;
          if (known(word) && word.ends_with('C')) words >> word;  // -C's folder
        }
      }
    }
  };
  commands_are_known(guide.substr(0, guide.size() - for_linux.size()), "pwmigrate.exe ");
  if (linux_program) commands_are_known(for_linux, "pwmigrate ");
  std::istringstream options(linux_program ? Section(manual, ".SH OPTIONS", ".SH EXIT STATUS")
                                           : std::string());
  for (std::string line; std::getline(options, line);) {
    if (!line.starts_with(".BR \\-") && !line.starts_with(".BI \\-")) continue;
    std::istringstream words(line.substr(4));
    for (std::string word; words >> word;) {
      if (!word.starts_with("\\-")) continue;
      std::string spelling;
      for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '\\' && i + 1 < word.size() && word[i + 1] == '-') continue;
        if (word[i] == '"') break;
        spelling += word[i];
      }
      EXPECT_TRUE(known(spelling)) << "pwmigrate.1: " << line;
    }
  }
}

}  // namespace
}  // namespace pwmigrate
