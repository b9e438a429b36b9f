// The run's record (Quorvel.ini.vor-migration) through real runs, on Linux
// and for pwmigrate.exe under Wine: a run after another never cuts a
// password twice, resumes where one ended, refuses a file changed since the
// record, and the record can be put back.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "tests/support/case_name.h"
#include "tests/support/endings.h"
#include "tests/support/many_users.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace pwmigrate {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Strings = std::vector<std::string>;

const std::string kRecordName = "Quorvel.ini.vor-migration";

// One run in a row of runs: its arguments, and what it says and ends with.
// In out and err, "{ini}" stands for the settings file's path as the program
// sees it, "{charset}" for its character set.
struct Step {
  Strings arguments;
  std::string out;
  int exit = 0;
  std::string err = "";  // what standard error starts with
};

struct RecordCase {
  const char* name;
  std::string settings;
  std::optional<std::string> record;  // nullopt: none
  std::vector<Step> steps;
  std::string final_settings;
  std::optional<std::string> final_record;
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

// "Benutzer u<i> migriert" or "... bereits migriert" for users [from, to).
std::string Lines(int from, int to, const char* after) {
  std::string out;
  for (int i = from; i < to; ++i) out += "Benutzer u" + std::to_string(i) + after + "\r\n";
  return out;
}
std::string Cut(int from, int to) { return Lines(from, to, " migriert"); }
std::string Already(int from, int to) { return Lines(from, to, " bereits migriert"); }

std::string WithPlaceholders(std::string text, const TempDir& dir) {
  const std::string charset = ProgramIsWindowsExe() ? "Codepage 1252" : "ANSI_X3.4-1968";
  for (const auto& [mark, value] :
       {std::pair<std::string, std::string>{"{ini}", ProgramPath(dir.File("Quorvel.ini"))},
        std::pair<std::string, std::string>{"{charset}", charset}}) {
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) {
      text.replace(at, mark.size(), value);
    }
  }
  return text;
}

// ManyUsers(3) with the password of u1 changed by someone else.
std::string ChangedByHand() {
  std::string text = ManyUsers(3);
  text.replace(text.find("pw1xy"), 5, "other");
  return text;
}

// A file in UTF-16 big-endian, which the run refuses.
const std::string kBigEndian = std::string("\xFE\xFF\0[", 4);

const std::string kRestored =
    "{ini} wurde aus der Kopie {ini}.vor-migration wiederhergestellt; ein neuer Lauf migriert "
    "alle Benutzer von vorn.\r\n";
const std::string kChanged =
    "Ursache: {ini} wurde seit der Kopie {ini}.vor-migration geaendert (Benutzer u1). Loeschen "
    "Sie die Kopie, um mit der heutigen Datei neu zu beginnen, oder holen Sie sie mit \"pwmigrate "
    "--restore\" zurueck, um von vorn zu beginnen.\r\n";

class Record : public testing::TestWithParam<RecordCase> {};

TEST_P(Record, RunsInARow) {
  const RecordCase& c = GetParam();
  TempDir dir;
  const std::string ini = dir.File("Quorvel.ini");
  WriteBytes(ini, c.settings);
  if (c.record) WriteBytes(dir.File(kRecordName), *c.record);
  int number = 0;
  for (const Step& step : c.steps) {
    SCOPED_TRACE(testing::Message() << "run " << ++number);
    RunOptions options;
    options.working_dir = dir.path().string();
    options.input_bytes = "\n";
    options.arguments = step.arguments;
    const RunResult result = RunPwmigrate(options);
    EXPECT_EQ(result.out, WithPlaceholders(step.out, dir));
    EXPECT_EQ(result.exit_code, step.exit);
    const std::string err = WithPlaceholders(step.err, dir);
    EXPECT_TRUE(result.err.starts_with(err) && (!err.empty() || result.err.empty())) << result.err;
  }
  EXPECT_EQ(ReadBytes(ini), c.final_settings);
  if (c.final_record) {
    EXPECT_EQ(dir.Names(), (Strings{"Quorvel.ini", kRecordName}));
    EXPECT_EQ(ReadBytes(dir.File(kRecordName)), *c.final_record);
  } else {
    EXPECT_EQ(dir.Names(), Strings{"Quorvel.ini"});
  }
}

const Step kRun = {{}, Cut(0, 3) + kDone};

INSTANTIATE_TEST_SUITE_P(
    Table, Record,
    testing::Values(
        RecordCase{"first run makes the record, a second cuts nothing",
                   ManyUsers(3),
                   std::nullopt,
                   {kRun,
                    {{}, Already(0, 3) + kDone},
                    {{"-n"},
                     "Einstellungsdatei: {ini}\r\n" + Already(0, 3) +
                         "Kopie: {ini}.vor-migration "
                         "(vorhanden: Stand vor der "
                         "Migration)\r\n\r\nProbelauf: Es "
                         "wurde nichts geaendert.\r\n"}},
                   ManyUsers(3, 3),
                   ManyUsers(3)},
        // What a failure, an interrupt or a kill at the second user leaves.
        RecordCase{
            "a run after one that ended part-way does the rest",
            ManyUsers(3, 1),
            ManyUsers(3),
            {{{"/n"},
              "Einstellungsdatei: {ini}\r\n" + Already(0, 1) + Lines(1, 3, " wird migriert") +
                  "Zeichensatz: {charset}\r\nKopie: {ini}.vor-migration (vorhanden: Stand "
                  "vor der Migration)\r\n\r\nProbelauf: Es wurde nichts geaendert.\r\n"},
             {{}, Already(0, 1) + Cut(1, 3) + kDone}},
            ManyUsers(3, 3),
            ManyUsers(3)},
        RecordCase{"a file changed since the record is refused before any write",
                   ChangedByHand(),
                   ManyUsers(3),
                   {{{}, kFailed, 0, kChanged}, {{"--dry-run"}, kFailedLine, 3, kChanged}},
                   ChangedByHand(),
                   ManyUsers(3)},
        RecordCase{"a user the record does not list is refused",
                   ManyUsers(3),
                   ManyUsers(1),
                   {{{}, kFailed, 0, kChanged}},
                   ManyUsers(3),
                   ManyUsers(1)},
        RecordCase{"restore, then a run from the start",
                   ManyUsers(3, 3),
                   ManyUsers(3),
                   {{{"--restore"}, kRestored, 4}, kRun},
                   ManyUsers(3, 3),
                   ManyUsers(3)},
        RecordCase{"restore by the German name puts back a file the run refuses",
                   kBigEndian,
                   ManyUsers(3),
                   {{{"/Wiederherstellen"}, kRestored, 4}},
                   ManyUsers(3),
                   ManyUsers(3)},
        RecordCase{"restore without a record changes nothing",
                   ManyUsers(3, 1),
                   std::nullopt,
                   {{{"-r"},
                     "Keine Kopie vorhanden ({ini}.vor-migration); es wurde nichts geaendert.\r\n",
                     5}},
                   ManyUsers(3, 1),
                   std::nullopt},
        // A password empty in the record: cut already where the key is
        // there, written as a first run would where it is not.
        RecordCase{
            "empty passwords in the record",
            "[users]\r\nu0=1\r\nu1=1\r\n[user-u0]\r\npassword=\r\n",
            "[users]\r\nu0=1\r\nu1=1\r\n[user-u0]\r\npassword=\r\n",
            {{{}, Already(0, 1) + Cut(1, 2) + kDone}},
            "[users]\r\nu0=1\r\nu1=1\r\n[user-u0]\r\npassword=\r\n[user-u1]\r\npassword=\r\n",
            "[users]\r\nu0=1\r\nu1=1\r\n[user-u0]\r\npassword=\r\n"}),
    NameField());

// The lock lasts through the closing prompt: a second run and a dry run
// started while the first waits for Enter fail at once and change nothing.
TEST(OneRunAtATime, UntilTheFirstEnds) {
  TempDir dir;
  WriteBytes(dir.File("Quorvel.ini"), ManyUsers(3));
  RunOptions options;
  options.working_dir = dir.path().string();
  options.input = Input::kOpenPipe;
  RunningProgram first(options);
  ASSERT_TRUE(first.AwaitOutputEnding({kDone}, std::chrono::seconds(60)));
  const std::string second_run = "Ursache: pwmigrate laeuft bereits in ";
  options.input = Input::kText;
  options.input_bytes = "\n";
  const RunResult second = RunPwmigrate(options);
  EXPECT_EQ(second.out, kFailed);
  EXPECT_TRUE(second.err.starts_with(second_run)) << second.err;
  options.arguments = {"--dry-run"};
  const RunResult dry_run = RunPwmigrate(options);
  EXPECT_EQ(dry_run.out, kFailedLine);
  EXPECT_EQ(dry_run.exit_code, 3);
  EXPECT_TRUE(dry_run.err.starts_with(second_run)) << dry_run.err;
  first.CloseInput();
  EXPECT_EQ(first.Finish().out, Cut(0, 3) + kDone);
  EXPECT_EQ(ReadBytes(dir.File("Quorvel.ini")), ManyUsers(3, 3));
}

}  // namespace
}  // namespace pwmigrate
