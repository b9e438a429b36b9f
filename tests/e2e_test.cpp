// The built program, run in a folder of its own with small settings files:
// exact bytes on standard output and standard error, the file afterwards and
// the exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace pwmigrate {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const std::string kDone = "\r\nMigration fertig. Bitte Enter druecken, um fortzufahren!";
const std::string kFailed =
    "Migration fehlgeschlagen. Bitte kopieren Sie dieses Programm in den Quorvel Ordner und "
    "f\xFChren Sie es dort aus!\r\nBitte Enter druecken, um fortzufahren";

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

std::string Report(const std::string& error_number) {
  return "Exception EInOutError in Modul " + ProgramFileName() +
         " bei [0-9A-F]{8,}\\.\r\nE/A-Fehler " + error_number + "\\.\r\n\r\n";
}
// Error numbers differ between systems: any number on a bad handle.
const std::string kAnyError = "[0-9]+";

// Where a case can happen at all.
enum class Only { kAnywhere, kLinux, kWindows };

bool TargetIsWindows() { return ProgramFileName().ends_with(".exe"); }

struct Case {
  const char* name;
  std::optional<std::string> settings;  // nullopt: no Quorvel.ini
  RunOptions options;
  std::string expected_out;
  std::optional<std::string> expected_settings;  // nullopt: no Quorvel.ini
  int expected_exit = 0;
  std::string expected_err_pattern = "";
  bool read_only = false;
  Only only = Only::kAnywhere;
};

Case LinuxOnly(Case c) {
  c.only = Only::kLinux;
  return c;
}

Case WindowsOnly(Case c) {
  c.only = Only::kWindows;
  return c;
}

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

RunOptions InDeletedFolder() {
  RunOptions options = Options();
  options.delete_working_dir = true;
  return options;
}

std::string Users(const std::string& names, const std::string& sections) {
  return "[users]\n" + names + sections;
}

class EndToEnd : public testing::TestWithParam<Case> {};

TEST_P(EndToEnd, Run) {
  const Case& c = GetParam();
  if (c.only == (TargetIsWindows() ? Only::kLinux : Only::kWindows)) {
    GTEST_SKIP() << "cannot happen on this system";
  }
  TempDir dir;
  const std::string ini = dir.File("Quorvel.ini");
  if (c.settings) WriteBytes(ini, *c.settings);
  if (c.read_only) fs::permissions(ini, fs::perms(0444));
  RunOptions options = c.options;
  options.working_dir = c.options.delete_working_dir ? dir.File("gone") : dir.path().string();
  if (c.options.delete_working_dir) fs::create_directory(options.working_dir);

  const RunResult result = RunPwmigrate(options);

  EXPECT_EQ(result.exit_code, c.expected_exit);
  EXPECT_EQ(result.out, c.expected_out);
  EXPECT_TRUE(std::regex_match(result.err, std::regex(c.expected_err_pattern)))
      << "standard error: " << result.err;
  if (c.expected_settings) {
    EXPECT_EQ(ReadBytes(ini), *c.expected_settings);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"Quorvel.ini"});
  } else {
    EXPECT_FALSE(fs::exists(ini));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndToEnd,
    testing::Values(
        Case{"NoSettingsFile", std::nullopt, Options(), kDone, std::nullopt},
        Case{"EmptyUsers", "[users]\r\n[user-a]\r\npassword=abc\r\n", Options(), kDone,
             "[users]\r\n[user-a]\r\npassword=abc\r\n"},
        Case{"ThreeUsersInFileOrder", kThreeUsers, Options(), kThreeUsersOutput,
             kThreeUsersMigrated},
        Case{"PasswordLengths",
             Users("u0=\nu1=\nu2=\nu3=\nu6=\n",
                   "[user-u0]\npassword=\n[user-u1]\npassword=a\n[user-u2]\npassword=ab\n"
                   "[user-u3]\npassword=abc\n[user-u6]\npassword=abcdef\n"),
             Options(),
             "Benutzer u0 migriert\r\nBenutzer u1 migriert\r\nBenutzer u2 migriert\r\n"
             "Benutzer u3 migriert\r\nBenutzer u6 migriert\r\n" +
                 kDone,
             Users("u0=\nu1=\nu2=\nu3=\nu6=\n",
                   "[user-u0]\npassword=\n[user-u1]\npassword=\n[user-u2]\npassword=\n"
                   "[user-u3]\npassword=a\n[user-u6]\npassword=abcd\n")},
        Case{"UserWithoutSection", Users("ghost=1\n", "[user-x]\npassword=abc\n"), Options(),
             "Benutzer ghost migriert\r\n" + kDone,
             Users("ghost=1\n", "[user-x]\npassword=abc\n[user-ghost]\npassword=\n")},
        Case{"NameListedTwiceIsMigratedOnce",
             Users("Anna=1\nanna=2\nAnna=3\n", "[user-anna]\npassword=123456\n"), Options(),
             "Benutzer Anna migriert\r\n" + kDone,
             Users("Anna=1\nanna=2\nAnna=3\n", "[user-anna]\npassword=1234\n")},
        Case{"ReadOnlyFile", kThreeUsers, Options(), kFailed, kThreeUsers, 0, "", true},
        Case{"FailureTextToAFile", kThreeUsers, Options(Input::kText, "\n", Output::kFile), kFailed,
             kThreeUsers, 0, "", true},
        Case{"OutputToAFile", kThreeUsers, Options(Input::kText, "\n", Output::kFile),
             kThreeUsersOutput, kThreeUsersMigrated},
        Case{"EmptyInputDoesNotWait", kThreeUsers, Options(Input::kText, ""), kThreeUsersOutput,
             kThreeUsersMigrated},
        Case{"CtrlZEndsInput", kThreeUsers, Options(Input::kOpenPipe, "\x1A"), kThreeUsersOutput,
             kThreeUsersMigrated},
        Case{"ClosedInputEscapesFailurePath", kThreeUsers, Options(Input::kClosed),
             kThreeUsersOutput + kFailed, kThreeUsersMigrated, 1, Report(kAnyError)},
        Case{"ClosedOutputPipe", kThreeUsers, Options(Input::kText, "\n", Output::kClosedPipe), "",
             kThreeUsersMigrated, 1, Report(kAnyError)},
        // Windows refuses to delete a process's working folder.
        LinuxOnly(Case{"DeletedWorkingDirectory", std::nullopt, InDeletedFolder(), kFailed,
                       std::nullopt}),
        // The locale names the character set here; Wine maps no locale to UTF-8.
        LinuxOnly(Case{"Utf8LocaleCutsCharacters",
                       Users("a=1\n", "[user-a]\npassword=pr\xC3\xBC\xC3\xBC\n"),
                       WithLocale(Options(), "C.UTF-8"), "Benutzer a migriert\r\n" + kDone,
                       Users("a=1\n", "[user-a]\npassword=pr\n")}),
        LinuxOnly(Case{"UninstalledUtf8LocaleStillCutsCharacters",
                       Users("a=1\n", "[user-a]\npassword=pr\xC3\xBC\xC3\xBC\n"),
                       WithLocale(Options(), "xx_NOWHERE.UTF-8"), "Benutzer a migriert\r\n" + kDone,
                       Users("a=1\n", "[user-a]\npassword=pr\n")}),
        // Wine gives a Japanese locale the ANSI code page 932 (Shift-JIS).
        WindowsOnly(Case{"DoubleByteCodePageCutsCharacters",
                         Users("a=1\n", "[user-a]\npassword=pr\x82\xA9\x82\xC8\n"),
                         WithLocale(Options(), "ja_JP.UTF-8"), "Benutzer a migriert\r\n" + kDone,
                         Users("a=1\n", "[user-a]\npassword=pr\n")}),
        Case{"CLocaleCutsBytes", Users("a=1\n", "[user-a]\npassword=pr\xC3\xBC\xC3\xBC\n"),
             WithLocale(Options(), "C"), "Benutzer a migriert\r\n" + kDone,
             Users("a=1\n", "[user-a]\npassword=pr\xC3\xBC\n")}),
    [](const testing::TestParamInfo<Case>& param) { return param.param.name; });

// Linux devices: /dev/full takes no byte, so the first user's line fails, after
// that user was migrated and before the next one is.
TEST(EndToEndLinux, FullOutputDevice) {
  if (TargetIsWindows()) GTEST_SKIP() << "no such device on Windows";
  TempDir dir;
  WriteBytes(dir.File("Quorvel.ini"), kThreeUsers);
  RunOptions options = Options(Input::kText, "\n", Output::kDevFull);
  options.working_dir = dir.path().string();
  const RunResult result = RunPwmigrate(options);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(std::regex_match(result.err, std::regex(Report("28")))) << result.err;
  std::string first_only = kThreeUsers;
  first_only.replace(first_only.find("zoe-pw"), 6, "zoe-");
  EXPECT_EQ(ReadBytes(dir.File("Quorvel.ini")), first_only);
}

TEST(EndToEndRepeated, SecondRunCutsTwoMore) {
  TempDir dir;
  WriteBytes(dir.File("Quorvel.ini"), Users("a=1\n", "[user-a]\npassword=abcdefg\n"));
  RunOptions options = Options();
  options.working_dir = dir.path().string();
  ASSERT_EQ(RunPwmigrate(options).exit_code, 0);
  ASSERT_EQ(RunPwmigrate(options).exit_code, 0);
  EXPECT_EQ(ReadBytes(dir.File("Quorvel.ini")), Users("a=1\n", "[user-a]\npassword=abc\n"));
}

}  // namespace
}  // namespace pwmigrate
