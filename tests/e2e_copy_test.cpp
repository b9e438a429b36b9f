// The copy of the settings file as it was before the migration
// (Quorvel.ini.vor-migration) through real runs, on Linux and for
// pwmigrate.exe under Wine: one table of the copy's states and what each
// request (run, dry run, restore, the restore's dry run) does with it. No
// run cuts a password twice, none cuts one the copy cannot vouch for, and no
// restore loses what it replaces.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>

#include "tests/support/case_name.h"
#include "tests/support/endings.h"
#include "tests/support/many_users.h"
#include "tests/support/program_texts.h"
#include "tests/support/run_at_its_prompt.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace pwmigrate {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Strings = std::vector<std::string>;

const std::string kKeptPrefix = "Quorvel.ini.vor-wiederherstellung-";

// The product's failure ending, in UTF-8 like the rest of this table's words.
const std::string kFailedEnding =
    "Migration fehlgeschlagen. Bitte kopieren Sie dieses Programm in den Quorvel Ordner und "
    "führen Sie es dort aus!\r\nBitte Enter druecken, um fortzufahren";
const std::string kFailedDryRun =
    "Migration fehlgeschlagen. Bitte kopieren Sie dieses Programm in den Quorvel Ordner und "
    "führen Sie es dort aus!\r\n";
const std::string kDryRunDone = "\r\nProbelauf: Es wurde nichts geändert.\r\n";

// One run in a row of runs: its arguments and locale, and what it says and
// ends with. Its words are UTF-8, with "{ini}", "{copy}", "{dir}" for the
// paths as the program sees them, "{made}" for the copy's time, "{charset}"
// for the character set of the cut, "{utf8}" for UTF-8 by the program's name
// of it, and "{kept}" for the path of a file a
// restore keeps (any time in its name).
struct Step {
  Strings arguments;
  std::string out;
  int exit = 0;
  std::string err = "";  // what standard error starts with
  std::string locale = "C";
};

struct CopyCase {
  const char* name;
  std::optional<std::string> settings;  // nullopt: none
  std::optional<std::string> copy;      // nullopt: none
  std::vector<Step> steps;
  std::optional<std::string> final_settings;
  std::optional<std::string> final_copy;
  int kept = 0;  // how many files the restores kept
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

// "Benutzer u<i> <said>" for users [from, to).
std::string Lines(int from, int to, const char* said) {
  std::string out;
  for (int i = from; i < to; ++i) out += "Benutzer u" + std::to_string(i) + said + "\r\n";
  return out;
}
std::string Cut(int from, int to) { return Lines(from, to, " migriert"); }
std::string Already(int from, int to) { return Lines(from, to, " bereits migriert"); }
std::string Will(int from, int to) { return Lines(from, to, " wird migriert"); }
std::string Result(int cut, int already, int left) {
  return "Ergebnis: " + std::to_string(cut) + " migriert, " + std::to_string(already) +
         " bereits migriert, " + std::to_string(left) + " nicht migriert.\r\n";
}

// ManyUsers(3, k) with a user dora the product added afterwards.
std::string WithDora(std::string text) {
  text.insert(text.find("[user-u0]"), "dora=1\r\n");
  return text + "[user-dora]\r\nname=Dora\r\npassword=dora5678\r\n";
}
const std::string kDoraLeft = "Benutzer dora nicht in der Kopie, nicht migriert\r\n";

// ManyUsers(3, 3) where the product since gave u1 a new password.
std::string ChangedAfterwards() {
  std::string text = ManyUsers(3, 3);
  text.replace(text.find("pw1\r\n"), 3, "neues-pw");
  return text;
}

std::string Mismatch(int as_in_copy, int other, int not_in_copy, int too_short) {
  return "Ursache: {ini} passt nicht zur Kopie {copy} (angelegt am {made}): Kein Benutzer hat "
         "das gekürzte Passwort der Kopie. Benutzer mit dem Passwort der Kopie: " +
         std::to_string(as_in_copy) + ", mit einem anderen Passwort: " + std::to_string(other) +
         ", nicht in der Kopie: " + std::to_string(not_in_copy) +
         ", mit höchstens zwei Zeichen in der Kopie (das zeigt nichts): " +
         std::to_string(too_short) +
         ". pwmigrate hat nichts geändert. Was ist seit der Migration geschehen? Hat Quorvel "
         "danach jedem Benutzer ein neues Passwort gegeben, ist nichts zu tun: Bewahren Sie die "
         "Kopie auf, und beenden Sie einen geplanten Lauf von pwmigrate, der hier immer wieder so "
         "endet. Wurde eine Quorvel.ini zurückgespielt, die noch nie migriert wurde (eine "
         "Sicherung von vor der Migration, oder von einer Installation, auf der pwmigrate nie "
         "lief), legen Sie die Kopie in einen anderen Ordner und "
         "starten Sie pwmigrate erst dann erneut. Wissen Sie es nicht, ändern Sie nichts und "
         "fragen Sie Ihren Administrator.";
}

const std::string kRestored =
    "{ini} wurde aus der Kopie {copy} wiederhergestellt.\r\nDie Datei, wie sie vor der "
    "Wiederherstellung war (mit den gekürzten Passwörtern und allen späteren Änderungen), liegt "
    "jetzt in {kept}.\r\n";
const std::string kNoCopy = "Keine Kopie vorhanden ({copy}); es wurde nichts geändert.\r\n";

std::string Replaced(std::string text, const std::string& mark, const std::string& value) {
  for (std::size_t at; (at = text.find(mark)) != std::string::npos;) {
    text.replace(at, mark.size(), value);
  }
  return text;
}

// When the copy was made, as the program shows it.
std::string Made(const TempDir& dir) {
  std::error_code missing;
  const auto written = fs::last_write_time(dir.File(kCopyName), missing);
  if (missing) return "?";
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
  std::tm parts{};
  ::localtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
  return text;
}

// The paths as the program sees them (UTF-8), or as standard output carries
// them (OutPath).
std::string Placed(std::string text, const TempDir& dir, const std::string& charset,
                   std::string (*as)(const std::string&) = ProgramPath) {
  text = Replaced(text, "{copy}", as(dir.File(kCopyName)));
  text = Replaced(text, "{ini}", as(dir.File("Quorvel.ini")));
  text = Replaced(text, "{dir}", as(dir.path().string()));
  text = Replaced(text, "{made}", Made(dir));
  text = Replaced(text, "{utf8}", ProgramIsWindowsExe() ? "Codepage 65001" : "UTF-8");
  return Replaced(text, "{charset}", charset);
}

// True when actual is expected with each "{kept}" a kept file's path.
bool MatchesWithKept(const std::string& actual, const std::string& expected, const TempDir& dir) {
  std::string pattern;
  std::size_t from = 0;
  for (std::size_t at; (at = expected.find("{kept}", from)) != std::string::npos; from = at + 6) {
    pattern += std::regex_replace(expected.substr(from, at - from),
                                  std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    pattern += std::regex_replace(OutPath(dir.File(kKeptPrefix)),
                                  std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
               R"(\d{4}-\d\d-\d\d-\d{6}(-\d+)?)";
  }
  pattern +=
      std::regex_replace(expected.substr(from), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
  return std::regex_match(actual, std::regex(pattern));
}

class CopyRuns : public testing::TestWithParam<CopyCase> {};

TEST_P(CopyRuns, RunsInARow) {
  const CopyCase& c = GetParam();
  TempDir dir;
  const std::string ini = dir.File("Quorvel.ini");
  if (c.settings) WriteBytes(ini, *c.settings);
  if (c.copy) WriteBytes(dir.File(kCopyName), *c.copy);
  int number = 0;
  for (const Step& step : c.steps) {
    SCOPED_TRACE(testing::Message() << "run " << ++number);
    RunOptions options;
    options.working_dir = dir.path().string();
    options.input_bytes = "\n";
    options.arguments = step.arguments;
    options.environment = {"LC_ALL=" + step.locale};
    const std::string charset = ProgramIsWindowsExe() ? "Codepage 1252"
                                : step.locale == "C"  ? "ANSI_X3.4-1968"
                                                      : "UTF-8";
    const RunResult result = RunPwmigrate(options);
    const std::string out = Placed(Out(step.out), dir, charset, OutPath);
    EXPECT_TRUE(MatchesWithKept(result.out, out, dir)) << result.out << "\n---\n" << out;
    EXPECT_EQ(result.exit_code, step.exit);
    const std::string err = Err(Placed(step.err, dir, charset));
    EXPECT_TRUE(result.err.starts_with(err) && (!err.empty() || result.err.empty())) << result.err;
  }
  if (c.final_settings) {
    EXPECT_EQ(ReadBytes(ini), *c.final_settings);
  } else {
    EXPECT_FALSE(fs::exists(ini));
  }
  Strings expected_names;
  if (c.final_settings) expected_names.push_back("Quorvel.ini");
  if (c.final_copy) {
    expected_names.push_back(kCopyName);
    EXPECT_EQ(ReadBytes(dir.File(kCopyName)), *c.final_copy);
  }
  int kept = 0;
  for (const std::string& name : dir.Names()) {
    if (name.starts_with(kKeptPrefix)) {
      ++kept;
      expected_names.push_back(name);
    }
  }
  EXPECT_EQ(kept, c.kept);
  std::sort(expected_names.begin(), expected_names.end());
  EXPECT_EQ(dir.Names(), expected_names);
}

// The notes by which a first run, and its dry run, tell to keep the copy.
const std::string kCopyKeeps =
    ". Sie verhindert, dass ein weiterer Lauf die Passwörter noch einmal kürzt: Bewahren Sie sie "
    "auf.";
const std::string kCopyMade = "Hinweis: pwmigrate hat die Kopie {copy} angelegt" + kCopyKeeps;
const std::string kCopyToBeMade = "Hinweis: Ein Lauf legt die Kopie {copy} an" + kCopyKeeps;

const Step kRun = {{}, Cut(0, 3) + kDone, 0, kCopyMade};

INSTANTIATE_TEST_SUITE_P(
    Table, CopyRuns,
    testing::Values(
        CopyCase{"no copy: the first run makes it, a second cuts nothing",
                 ManyUsers(3),
                 std::nullopt,
                 {{{"-r"}, kNoCopy, 3},
                  {{"-r", "-n"}, kNoCopy, 3},
                  {{"-n"},
                   "Einstellungsdatei: {ini}\r\n" + Will(0, 3) +
                       "Zeichensatz: {charset}\r\nKopie: {copy} (wird vor der ersten Änderung "
                       "angelegt)\r\n" +
                       kDryRunDone,
                   0,
                   kCopyToBeMade},
                  kRun,
                  {{}, Already(0, 3) + Result(0, 3, 0) + kDone},
                  {{"-n"},
                   "Einstellungsdatei: {ini}\r\n" + Already(0, 3) +
                       "Kopie: {copy} (vorhanden, angelegt am {made})\r\n" + kDryRunDone}},
                 ManyUsers(3, 3),
                 ManyUsers(3)},
        CopyCase{"a user the product added after the migration is left as it is",
                 WithDora(ManyUsers(3, 3)),
                 ManyUsers(3),
                 {{{}, Already(0, 3) + kDoraLeft + Result(0, 3, 1) + kDone, 7},
                  {{"-n"},
                   "Einstellungsdatei: {ini}\r\n" + Already(0, 3) + kDoraLeft +
                       "Kopie: {copy} (vorhanden, angelegt am {made})\r\n" + kDryRunDone,
                   7},
                  {{"--restore", "--dry-run"},
                   "Kopie: {copy} (angelegt am {made}, 3 Benutzer)\r\nEinstellungsdatei: "
                   "{ini}\r\nBenutzer dora: nach der Migration hinzugekommen; fehlt nach der "
                   "Wiederherstellung.\r\nDie Datei, wie sie jetzt ist (mit den gekürzten "
                   "Passwörtern und allen späteren Änderungen), würde aufbewahrt in "
                   "{kept}.\r\n" +
                       kDryRunDone},
                  {{"/wiederherstellen"}, kRestored}},
                 ManyUsers(3),
                 ManyUsers(3),
                 1},
        CopyCase{"a password the product changed after the migration is left as it is",
                 ChangedAfterwards(),
                 ManyUsers(3),
                 {{{},
                   Already(0, 1) +
                       "Benutzer u1 hat ein anderes Passwort als die Kopie, nicht migriert\r\n" +
                       Already(2, 3) + Result(0, 2, 1) + kDone,
                   7}},
                 ChangedAfterwards(),
                 ManyUsers(3)},
        // What a failure, an interrupt or a kill at the second user leaves.
        CopyCase{"a run after one that ended part-way does the rest",
                 ManyUsers(3, 1),
                 ManyUsers(3),
                 {{{"/n"},
                   "Einstellungsdatei: {ini}\r\n" + Already(0, 1) + Will(1, 3) +
                       "Zeichensatz: {charset}\r\nKopie: {copy} (vorhanden, angelegt am "
                       "{made})\r\n" +
                       kDryRunDone},
                  {{}, Already(0, 1) + Cut(1, 3) + Result(2, 1, 0) + kDone}},
                 ManyUsers(3, 3),
                 ManyUsers(3)},
        CopyCase{"part-way, then the product added a user: the rest is cut, the user left",
                 WithDora(ManyUsers(3, 1)),
                 ManyUsers(3),
                 {{{}, Already(0, 1) + Cut(1, 3) + kDoraLeft + Result(2, 1, 1) + kDone, 7}},
                 WithDora(ManyUsers(3, 3)),
                 ManyUsers(3)},
        CopyCase{"no user cut, then the product added one: nothing shows the file cut, refused",
                 WithDora(ManyUsers(3)),
                 ManyUsers(3),
                 {{{}, kFailedEnding, 3, Mismatch(3, 0, 1, 0)},
                  {{"-n"},
                   "Einstellungsdatei: {ini}\r\n" + Will(0, 3) + kDoraLeft + kFailedDryRun,
                   3,
                   Mismatch(3, 0, 1, 0)}},
                 WithDora(ManyUsers(3)),
                 ManyUsers(3)},
        // Cut in UTF-8 before (Käse€ to Käs), judged by bytes now: the copy's
        // cut differs, so the user is left as it is, named with the set it was
        // cut in, never cut twice nor called changed.
        CopyCase{"a rerun under another character set leaves the user alone",
                 "[users]\r\nu0=1\r\nk=1\r\n[user-u0]\r\npassword=pw0\r\n[user-k]\r\n"
                 "password=K\xC3\xA4s\r\n",
                 "[users]\r\nu0=1\r\nk=1\r\n[user-u0]\r\npassword=pw0xy\r\n[user-k]\r\n"
                 "password=K\xC3\xA4se\xE2\x82\xAC\r\n",
                 {{{},
                   Already(0, 1) +
                       "Benutzer k ist schon im Zeichensatz {utf8} gekürzt (dieser Lauf zählt "
                       "in {charset}), nicht migriert\r\n" +
                       Result(0, 1, 1) + kDone,
                   7,
                   "Hinweis: Ein Benutzer ist in einem anderen Zeichensatz gekürzt, als dieser "
                   "Lauf zählt"}},
                 "[users]\r\nu0=1\r\nk=1\r\n[user-u0]\r\npassword=pw0\r\n[user-k]\r\n"
                 "password=K\xC3\xA4s\r\n",
                 "[users]\r\nu0=1\r\nk=1\r\n[user-u0]\r\npassword=pw0xy\r\n[user-k]\r\n"
                 "password=K\xC3\xA4se\xE2\x82\xAC\r\n"},
        // Two such users: the note speaks of them in the plural.
        CopyCase{"two users cut in another character set are told of together",
                 "[users]\r\nk=1\r\nm=1\r\n[user-k]\r\npassword=K\xC3\xA4s\r\n[user-m]\r\n"
                 "password=M\xC3\xBC\r\n",
                 "[users]\r\nk=1\r\nm=1\r\n[user-k]\r\npassword=K\xC3\xA4se\xE2\x82\xAC\r\n"
                 "[user-m]\r\npassword=M\xC3\xBC\xC3\xBC\xC3\xBC\r\n",
                 {{{},
                   "Benutzer k ist schon im Zeichensatz {utf8} gekürzt (dieser Lauf zählt in "
                   "{charset}), nicht migriert\r\nBenutzer m ist schon im Zeichensatz {utf8} "
                   "gekürzt (dieser Lauf zählt in {charset}), nicht migriert\r\n" +
                       Result(0, 0, 2) + kDone,
                   7,
                   "Hinweis: Benutzer sind in einem anderen Zeichensatz gekürzt, als dieser "
                   "Lauf zählt"}},
                 "[users]\r\nk=1\r\nm=1\r\n[user-k]\r\npassword=K\xC3\xA4s\r\n[user-m]\r\n"
                 "password=M\xC3\xBC\r\n",
                 "[users]\r\nk=1\r\nm=1\r\n[user-k]\r\npassword=K\xC3\xA4se\xE2\x82\xAC\r\n"
                 "[user-m]\r\npassword=M\xC3\xBC\xC3\xBC\xC3\xBC\r\n"},
        CopyCase{"a new Quorvel.ini beside an old copy is refused",
                 "[users]\r\na=1\r\nb=1\r\n[user-a]\r\npassword=aaaa11\r\n[user-b]\r\n"
                 "password=bbbb22\r\n",
                 ManyUsers(3),
                 {{{}, kFailedEnding, 3, Mismatch(0, 0, 2, 0)},
                  {{"-r"},
                   "Wiederherstellung fehlgeschlagen.\r\n",
                   3,
                   "Ursache: Die Kopie {copy} nennt keinen der Benutzer von {ini}"}},
                 "[users]\r\na=1\r\nb=1\r\n[user-a]\r\npassword=aaaa11\r\n[user-b]\r\n"
                 "password=bbbb22\r\n",
                 ManyUsers(3)},
        CopyCase{"one that shares only a user without a section with it is refused",
                 "[users]\r\nghost=1\r\nzoe=1\r\n[user-zoe]\r\npassword=zoe12345\r\n",
                 "[users]\r\nghost=1\r\nu0=1\r\n[user-u0]\r\npassword=pw0xy\r\n",
                 {{{}, kFailedEnding, 3, Mismatch(0, 0, 1, 1)}},
                 "[users]\r\nghost=1\r\nzoe=1\r\n[user-zoe]\r\npassword=zoe12345\r\n",
                 "[users]\r\nghost=1\r\nu0=1\r\n[user-u0]\r\npassword=pw0xy\r\n"},
        // A damaged copy protects all the same: never treated as absent, never
        // put back.
        CopyCase{"an empty copy",
                 ManyUsers(3, 3),
                 "",
                 {{{}, kFailedEnding, 3, Mismatch(0, 0, 3, 0)},
                  {{"-r"},
                   "Wiederherstellung fehlgeschlagen.\r\n",
                   3,
                   "Ursache: Die Kopie {copy} ist keine lesbare Einstellungsdatei mit Benutzern"}},
                 ManyUsers(3, 3),
                 ""},
        CopyCase{"a copy in UTF-16 big-endian",
                 ManyUsers(3, 3),
                 std::string("\xFE\xFF\0[", 4),
                 {{{}, kFailedEnding, 3, "Ursache: {copy} ist UTF-16-Text in Big-Endian"},
                  {{"-r", "-n"},
                   "Wiederherstellung fehlgeschlagen.\r\n",
                   3,
                   "Ursache: Die Kopie {copy} ist keine lesbare Einstellungsdatei mit Benutzern"}},
                 ManyUsers(3, 3),
                 std::string("\xFE\xFF\0[", 4)},
        CopyCase{"a truncated copy",
                 ManyUsers(3, 3),
                 ManyUsers(3).substr(0, 12),
                 {{{}, kFailedEnding, 3, Mismatch(0, 1, 2, 0)}},
                 ManyUsers(3, 3),
                 ManyUsers(3).substr(0, 12)},
        CopyCase{
            "two restores: the second of the same file changes nothing, a later one keeps "
            "another file",
            ManyUsers(3, 3),
            ManyUsers(3),
            {{{"-r"}, kRestored},
             {{"-r"}, "{ini} ist schon gleich der Kopie {copy}; es wurde nichts geändert.\r\n"},
             {{}, Cut(0, 3) + Result(3, 0, 0) + kDone},
             {{"-r"}, kRestored}},
            ManyUsers(3),
            ManyUsers(3),
            2},
        CopyCase{"no Quorvel.ini beside a copy: said, and the restore makes it",
                 std::nullopt,
                 ManyUsers(3),
                 {{{},
                   kDone,
                   0,
                   "Hinweis: In {dir} gibt es keine Datei Quorvel.ini; die Kopie {copy} liegt "
                   "aber dort."},
                  {{"-r", "-n"},
                   "Kopie: {copy} (angelegt am {made}, 3 Benutzer)\r\nEinstellungsdatei: {ini} "
                   "(nicht vorhanden; wird aus der Kopie angelegt)\r\n" +
                       kDryRunDone},
                  {{"-r"}, "{ini} wurde aus der Kopie {copy} angelegt.\r\n"}},
                 ManyUsers(3),
                 ManyUsers(3)}),
    NameField());

// The copy's states (as a run made it; under another name; loosened;
// truncated; without sections; another folder's; damaged; cut in another
// character set) x every request, plain, with -C and unattended: the exit
// code, the file's bytes, the files left, and no line that reads as a
// verdict while the copy is doubted.
struct CopyState {
  const char* name;
  std::string copy_name;
  std::string copy;
  std::string file;
  std::function<void(const std::string& copy)> arrange;
  int run, dry_run, restore, restore_dry_run;  // the exit codes
  bool doubted = false;
  bool linux_only = false;
};

void PrintTo(const CopyState& state, std::ostream* os) { *os << state.name; }

class CopyStates : public testing::TestWithParam<CopyState> {};

TEST_P(CopyStates, EndEveryRequestAsTheyShould) {
  const CopyState& state = GetParam();
  if (state.linux_only && ProgramIsWindowsExe()) GTEST_SKIP() << "a Linux state";
  const std::regex verdict("(^|\n)Benutzer [^\r\n]* (bereits )?migriert\r?(\n|$)");
  for (const Strings& request :
       std::vector<Strings>{{}, {"-n"}, {"--restore"}, {"--restore", "-n"}}) {
    for (const int form : {0, 1, 2}) {  // plain, -C, --batch
      SCOPED_TRACE(testing::PrintToString(request) + " form " + std::to_string(form));
      TempDir base;
      const fs::path folder = base.path() / "quorvel";
      fs::create_directory(folder);
      const std::string ini = (folder / "Quorvel.ini").string();
      const std::string copy = (folder / state.copy_name).string();
      WriteBytes(ini, state.file);
      WriteBytes(copy, state.copy);
      if (state.arrange) state.arrange(copy);
      RunOptions options;
      options.working_dir = form == 1 ? base.path().string() : folder.string();
      options.input_bytes = "\n";
      options.environment = {"LC_ALL=C"};
      options.arguments = request;
      if (form == 1) options.arguments.insert(options.arguments.end(), {"-C", "quorvel"});
      if (form == 2) options.arguments.push_back("--batch");
      const RunResult result = RunPwmigrate(options);
      const bool restore = !request.empty() && request[0] == "--restore";
      const bool dry = request.size() == (restore ? 2u : 1u);
      const int exit = restore ? (dry ? state.restore_dry_run : state.restore)
                               : (dry ? state.dry_run : state.run);
      EXPECT_EQ(result.exit_code, exit) << result.err;
      if (form == 2) {
        EXPECT_NE(result.out.find("pwmigrate status=" + std::to_string(exit) + " "),
                  std::string::npos)
            << result.out;
      }
      if (state.doubted) {
        EXPECT_FALSE(std::regex_search(result.out, verdict)) << result.out;
      }
      const bool changes = exit == 0 && !dry && (restore || state.file != state.copy);
      Strings names = {"Quorvel.ini", state.copy_name};
      if (changes && restore) {
        EXPECT_EQ(ReadBytes(ini), state.copy);
        names.push_back(kKeptPrefix);
      } else if (exit == 3) {
        EXPECT_EQ(ReadBytes(ini), state.file);
      }
      Strings found;
      for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        found.push_back(name.starts_with(kKeptPrefix) ? kKeptPrefix : name);
      }
      std::sort(found.begin(), found.end());
      std::sort(names.begin(), names.end());
      EXPECT_EQ(found, names);
    }
  }
}

const std::string kCharsetFile =
    "[users]\r\nu0=1\r\nk=1\r\n[user-u0]\r\npassword=pw0\r\n[user-k]\r\npassword=K\xC3\xA4s\r\n";
const std::string kCharsetCopy =
    "[users]\r\nu0=1\r\nk=1\r\n[user-u0]\r\npassword=pw0xy\r\n[user-k]\r\npassword="
    "K\xC3\xA4se\xE2\x82\xAC\r\n";
std::string WithNul() {
  std::string copy = ManyUsers(3);
  copy.replace(copy.find("pw0xy"), 1, std::string(1, '\0'));
  return copy;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CopyStates,
    testing::Values(
        CopyState{"as a run made it", kCopyName, ManyUsers(3), ManyUsers(3, 3), {}, 0, 0, 0, 0},
        CopyState{"in another case",
                  "quorvel.ini.vor-migration",
                  ManyUsers(3),
                  ManyUsers(3, 3),
                  {},
                  3,
                  3,
                  3,
                  3,
                  true,
                  true},
        CopyState{"a backup's name",
                  "Quorvel.ini.vor-migration.bak",
                  ManyUsers(3),
                  ManyUsers(3, 3),
                  {},
                  3,
                  3,
                  3,
                  3,
                  true},
        CopyState{"loosened", kCopyName, ManyUsers(3), ManyUsers(3, 3),
                  [](const std::string& copy) { fs::permissions(copy, fs::perms(0666)); }, 3, 3, 3,
                  3, true, true},
        CopyState{
            "truncated", kCopyName, ManyUsers(3).substr(0, 40), ManyUsers(3, 3), {}, 3, 3, 3, 3},
        CopyState{"without sections",
                  kCopyName,
                  "[users]\r\nu0=1\r\nu1=1\r\nu2=1\r\n",
                  ManyUsers(3, 3),
                  {},
                  3,
                  3,
                  3,
                  3},
        CopyState{"another folder's",
                  kCopyName,
                  "[users]\r\nu0=1\r\n[user-u0]\r\npassword=other12\r\n",
                  ManyUsers(3, 3),
                  {},
                  3,
                  3,
                  3,
                  3},
        CopyState{"damaged", kCopyName, WithNul(), ManyUsers(3, 3), {}, 3, 3, 3, 3},
        CopyState{
            "cut in another character set", kCopyName, kCharsetCopy, kCharsetFile, {}, 7, 7, 0, 0}),
    NameField());

// The restore and its dry run refuse a file they cannot write, before
// anything is kept: the dry run's verdict is the restore's.
TEST(RestoreChecks, RefuseAReadOnlyFileBeforeKeepingIt) {
  TempDir dir;
  WriteBytes(dir.File("Quorvel.ini"), ManyUsers(3, 3));
  WriteBytes(dir.File(kCopyName), ManyUsers(3));
  fs::permissions(dir.File("Quorvel.ini"), fs::perms(0444));
  for (const Strings& arguments : std::vector<Strings>{{"--restore", "-n"}, {"--restore"}}) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    RunOptions options;
    options.working_dir = dir.path().string();
    options.arguments = arguments;
    const RunResult result = RunPwmigrate(options);
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(result.out, "Wiederherstellung fehlgeschlagen.\r\n");
    EXPECT_TRUE(result.err.starts_with(
        Err("Ursache: " + ProgramPath(dir.File("Quorvel.ini")) + " ist schreibgeschützt.")))
        << result.err;
  }
  EXPECT_EQ(ReadBytes(dir.File("Quorvel.ini")), ManyUsers(3, 3));
  EXPECT_EQ(dir.Names(), (Strings{"Quorvel.ini", kCopyName}));
}

// A copy under another name than its own (another case, a copy tool's or a
// backup's name) is never taken for none, which would cut every password a
// second time: every request refuses, names it with its owner and says how
// to settle it, and shows no user as migrated. Renamed back, it is the copy.
class CopyUnderOtherName : public testing::TestWithParam<const char*> {};

TEST_P(CopyUnderOtherName, IsNeverTakenForNone) {
  const std::string name = GetParam();
  // Windows opens a name in another case as the name itself: the copy.
  if (ProgramIsWindowsExe() && name == "quorvel.ini.vor-migration") GTEST_SKIP();
  TempDir dir;
  WriteBytes(dir.File("Quorvel.ini"), ManyUsers(3, 3));
  WriteBytes(dir.File(name), ManyUsers(3));
  const std::regex verdict("(^|\n)Benutzer [^\r\n]* (bereits )?migriert\r?(\n|$)");
  for (const Strings& arguments : std::vector<Strings>{
           {}, {"-n"}, {"-b"}, {"--restore"}, {"--restore", "-n"}, {"-C", ".", "-n", "-b"}}) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    RunOptions options;
    options.working_dir = dir.path().string();
    options.input_bytes = "\n";
    options.arguments = arguments;
    const RunResult result = RunPwmigrate(options);
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_NE(result.err.find(Err("Ursache: Neben " + ProgramPath(dir.File("Quorvel.ini")) +
                                  " liegt " + ProgramPath(dir.File(name)) + " (Besitzer: ")),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(Err("Benennen Sie die Datei in Quorvel.ini.vor-migration um")),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(std::regex_search(result.out, verdict)) << result.out;
  }
  EXPECT_EQ(ReadBytes(dir.File("Quorvel.ini")), ManyUsers(3, 3));
  Strings names = {"Quorvel.ini", name};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(dir.Names(), names);
  fs::rename(dir.File(name), dir.File(kCopyName));
  RunOptions options;
  options.working_dir = dir.path().string();
  options.input_bytes = "\n";
  const RunResult renamed = RunPwmigrate(options);
  EXPECT_EQ(renamed.exit_code, 0) << renamed.err;
  EXPECT_EQ(ReadBytes(dir.File("Quorvel.ini")), ManyUsers(3, 3));
}

INSTANTIATE_TEST_SUITE_P(
    Names, CopyUnderOtherName,
    testing::Values("quorvel.ini.vor-migration", "Quorvel.ini.vor-migration.bak",
                    "Quorvel.ini - Kopie.vor-migration", "Quorvel.ini (1).vor-migration",
                    "QUORVEL.INI.VOR-MIGRATION.txt"),
    [](const testing::TestParamInfo<const char*>& param) { return CaseName(param.param); });

// The lock lasts through the closing prompt: a second run and a dry run
// started while the first waits for Enter fail at once and change nothing.
TEST(OneRunAtATime, UntilTheFirstEnds) {
  TempDir dir;
  RunAtItsPrompt first(dir, 3);
  const std::string second_run = Err("Ursache: pwmigrate läuft bereits in ");
  RunOptions options;
  options.working_dir = dir.path().string();
  options.input_bytes = "\n";
  const RunResult second = RunPwmigrate(options);
  EXPECT_EQ(second.out, kFailed);
  EXPECT_EQ(second.exit_code, 3);
  EXPECT_TRUE(second.err.starts_with(second_run)) << second.err;
  options.arguments = {"--dry-run"};
  const RunResult dry_run = RunPwmigrate(options);
  EXPECT_EQ(dry_run.out, kFailedLine);
  EXPECT_EQ(dry_run.exit_code, 3);
  EXPECT_TRUE(dry_run.err.starts_with(second_run)) << dry_run.err;
  EXPECT_EQ(first.Finish().out, Cut(0, 3) + kDone);
  EXPECT_EQ(ReadBytes(dir.File("Quorvel.ini")), ManyUsers(3, 3));
}

}  // namespace
}  // namespace pwmigrate
