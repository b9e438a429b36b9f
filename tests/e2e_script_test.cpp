// Rolled out by script, on Linux and for pwmigrate.exe under Wine: every
// situation in every mode (the dialogue with Enter, the dialogue with an
// empty input, the unattended mode) ends with an exit code that tells what
// happened, and the unattended mode reads nothing and ends with its line for
// scripts. A console shows the characters of the words, a file or a pipe
// gets the product's bytes.
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>

#include "tests/support/case_name.h"
#include "tests/support/endings.h"
#include "tests/support/fault_library.h"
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

enum class Mode { kDialogue, kEmptyInput, kUnattended };

// A situation, and how a run in it ends.
struct Situation {
  const char* name;
  std::function<void(const TempDir& dir, RunOptions& options)> arrange;
  std::string lines;   // the users' lines (UTF-8), in every mode
  bool fails = false;  // the failure text ends the output
  int exit = 0;        // the exit code in the dialogue
  int unattended_exit = 0;
  std::string counts;       // what the line for scripts counts
  std::string err = "";     // what standard error starts with (UTF-8), {dir} for the folder
  bool linux_only = false;  // the fault library's
};

std::string Users(int from, int to, const char* said) {
  std::string out;
  for (int i = from; i < to; ++i) out += "Benutzer u" + std::to_string(i) + said + "\r\n";
  return out;
}

// ManyUsers(3, 3) with a user dora the product added afterwards.
std::string WithDora() {
  std::string text = ManyUsers(3, 3);
  text.insert(text.find("[user-u0]"), "dora=1\r\n");
  return text + "[user-dora]\r\npassword=dora5678\r\n";
}

void Preload(RunOptions& options, const TempDir& dir, const std::vector<std::string>& settings) {
  static const FaultLibrary library;
  library.AddTo(options, dir.path().string(), settings);
}

const std::vector<Situation> kSituations = {
    {"success",
     [](const TempDir& dir, RunOptions&) { WriteBytes(dir.File("Quorvel.ini"), ManyUsers(3)); },
     Users(0, 3, " migriert"), false, 0, 0, "migriert=3 bereits=0 unveraendert=0"},
    {"already migrated",
     [](const TempDir& dir, RunOptions&) {
       WriteBytes(dir.File("Quorvel.ini"), ManyUsers(3, 3));
       WriteBytes(dir.File(kCopyName), ManyUsers(3));
     },
     Users(0, 3, " bereits migriert"), false, 0, 0, "migriert=0 bereits=3 unveraendert=0"},
    {"users left as they are",
     [](const TempDir& dir, RunOptions&) {
       WriteBytes(dir.File("Quorvel.ini"), WithDora());
       WriteBytes(dir.File(kCopyName), ManyUsers(3));
     },
     Users(0, 3, " bereits migriert") + "Benutzer dora nicht in der Kopie, nicht migriert\r\n",
     false, 7, 7, "migriert=0 bereits=3 unveraendert=1"},
    // The closing Enter is only a pause: an input that fails keeps the code.
    {"users left as they are, the closing Enter cannot be read",
     [](const TempDir& dir, RunOptions& options) {
       WriteBytes(dir.File("Quorvel.ini"), WithDora());
       WriteBytes(dir.File(kCopyName), ManyUsers(3));
       Preload(options, dir, {"_CALL=read-stdin", "_ERRNO=" + std::to_string(EIO)});
     },
     Users(0, 3, " bereits migriert") + "Benutzer dora nicht in der Kopie, nicht migriert\r\n",
     false, 7, 7, "migriert=0 bereits=3 unveraendert=1", "", true},
    {"wrong folder", [](const TempDir&, RunOptions&) {}, "", false, 0, 8,
     "migriert=0 bereits=0 unveraendert=0", "Hinweis: In {dir} gibt es keine Datei Quorvel.ini."},
    {"refused: read-only",
     [](const TempDir& dir, RunOptions&) {
       WriteBytes(dir.File("Quorvel.ini"), ManyUsers(3));
       fs::permissions(dir.File("Quorvel.ini"), fs::perms(0444));
     },
     "", true, 3, 3, "migriert=0 bereits=0 unveraendert=0", "Ursache: "},
    {"refused: a copy that does not fit",
     [](const TempDir& dir, RunOptions&) {
       WriteBytes(dir.File("Quorvel.ini"), ManyUsers(3));
       WriteBytes(dir.File(kCopyName), "[users]\r\nzoe=1\r\n");
     },
     "", true, 3, 3, "migriert=0 bereits=0 unveraendert=0", "Ursache: "},
    {"failed part-way: the disk fills at the second user",
     [](const TempDir& dir, RunOptions& options) {
       WriteBytes(dir.File("Quorvel.ini"), ManyUsers(3));
       // write-new #1 is the copy; a user's write is three pieces.
       Preload(options, dir, {"_CALL=write-new", "_NTH=5", "_ERRNO=" + std::to_string(ENOSPC)});
     },
     Users(0, 1, " migriert"), true, 6, 6, "migriert=1 bereits=0 unveraendert=0",
     "Ursache: ", true},
    // Each user's line is a write of its own; the fourth is the closing
    // prompt, or the line for scripts: the run told its copy already.
    {"failed part-way: standard output fails at the end",
     [](const TempDir& dir, RunOptions& options) {
       WriteBytes(dir.File("Quorvel.ini"), ManyUsers(3));
       Preload(options, dir, {"_CALL=write-stdout", "_NTH=4", "_ERRNO=" + std::to_string(EIO)});
     },
     Users(0, 3, " migriert"), true, 6, 6, "migriert=3 bereits=0 unveraendert=0",
     "Hinweis: pwmigrate hat die Kopie ", true},
};

struct Run {
  Situation situation;
  Mode mode;
};

void PrintTo(const Run& run, std::ostream* os) { *os << run.situation.name; }

class Situations : public testing::TestWithParam<Run> {};

TEST_P(Situations, EndWithAnExitCodeThatTellsWhatHappened) {
  const Situation& s = GetParam().situation;
  const Mode mode = GetParam().mode;
  if (s.linux_only && ProgramIsWindowsExe()) GTEST_SKIP() << "the fault library's";
  TempDir dir;
  RunOptions options;
  options.working_dir = dir.path().string();
  s.arrange(dir, options);
  if (mode == Mode::kUnattended) {
    options.arguments = {"--batch"};
    // Reads nothing: a closed input stops no unattended run.
    options.input = Input::kClosed;
  } else {
    options.input_bytes = mode == Mode::kDialogue ? "\n" : "";
  }

  const RunResult result = RunPwmigrate(options);

  std::string out = Out(s.lines);
  const int exit = mode == Mode::kUnattended ? s.unattended_exit : s.exit;
  if (mode == Mode::kUnattended) {
    if (s.fails) out += kFailedLine;
    out += "pwmigrate status=" + std::to_string(exit) + " " + s.counts +
           " ordner=" + ProgramPathForScripts(dir.path().string()) + "\r\n";
  } else {
    if (s.lines.find("bereits") != std::string::npos) {
      out += Out(s.lines.find("dora") != std::string::npos
                     ? "Ergebnis: 0 migriert, 3 bereits migriert, 1 nicht migriert.\r\n"
                     : "Ergebnis: 0 migriert, 3 bereits migriert, 0 nicht migriert.\r\n");
    }
    out += s.fails ? kFailed : kDone;
  }
  EXPECT_EQ(result.out, out);
  EXPECT_EQ(result.exit_code, exit);
  std::string err = s.err;
  if (const std::size_t at = err.find("{dir}"); at != std::string::npos) {
    err.replace(at, 5, ProgramPath(dir.path().string()));
  }
  EXPECT_TRUE(result.err.starts_with(Err(err))) << result.err;
  // The copy is told once, also where the failure ending follows the run's end.
  const std::string copy_note = "Hinweis: pwmigrate hat die Kopie ";
  const std::size_t told = result.err.find(copy_note);
  EXPECT_TRUE(told == std::string::npos ||
              result.err.find(copy_note, told + 1) == std::string::npos)
      << result.err;
}

std::vector<Run> AllRuns() {
  std::vector<Run> runs;
  for (const Situation& situation : kSituations) {
    for (const Mode mode : {Mode::kDialogue, Mode::kEmptyInput, Mode::kUnattended}) {
      runs.push_back({situation, mode});
    }
  }
  return runs;
}

std::string RunName(const testing::TestParamInfo<Run>& info) {
  static constexpr const char* kModes[] = {"dialogue", "empty_input", "unattended"};
  return CaseName(info.param.situation.name) + "_" + kModes[static_cast<int>(info.param.mode)];
}

INSTANTIATE_TEST_SUITE_P(Table, Situations, testing::ValuesIn(AllRuns()), RunName);

// The dry run and the restore, unattended: the same words, then the line
// for scripts; a second run, a bad -C and an interrupt, in every mode.
TEST(Unattended, DryRunAndRestoreEndWithTheLineForScripts) {
  TempDir dir;
  WriteBytes(dir.File("Quorvel.ini"), ManyUsers(3, 3));
  WriteBytes(dir.File(kCopyName), ManyUsers(3));
  RunOptions options;
  options.working_dir = dir.path().string();
  options.input = Input::kClosed;
  options.arguments = {"-n", "/batch"};
  const std::string folder = " ordner=" + ProgramPathForScripts(dir.path().string()) + "\r\n";
  RunResult result = RunPwmigrate(options);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(result.out.ends_with(Out("\r\nProbelauf: Es wurde nichts geändert.\r\npwmigrate "
                                       "status=0 migriert=0 bereits=3 unveraendert=0") +
                                   folder))
      << result.out;
  options.arguments = {"-b", "--restore"};
  result = RunPwmigrate(options);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(result.out.ends_with("pwmigrate status=0 wiederhergestellt=1" + folder))
      << result.out;
  EXPECT_EQ(ReadBytes(dir.File("Quorvel.ini")), ManyUsers(3));
}

// A second run while the first waits at its prompt: refused at once in
// every mode, 3.
TEST(Unattended, SecondRunIsRefusedInEveryMode) {
  TempDir dir;
  RunAtItsPrompt first(dir, 3);
  for (const bool unattended : {false, true}) {
    RunOptions second;
    second.working_dir = dir.path().string();
    second.input = unattended ? Input::kClosed : Input::kText;
    second.input_bytes = "\n";
    if (unattended) second.arguments = {"-b"};
    const RunResult result = RunPwmigrate(second);
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_TRUE(result.err.starts_with(Err("Ursache: pwmigrate läuft bereits in "))) << result.err;
  }
  EXPECT_EQ(first.Finish().exit_code, 0);
}

// A folder to name: the run, dry run and restore there behave as if started
// in it; the dry run shows it as written and in full (redirected: as the
// system's bytes, on Windows in its code page), the line for scripts with
// its blank, '%' and umlaut encoded.
TEST(Folder, NamedIsAsIfStartedThere) {
  TempDir base;
  const std::string name = "quorvel 100% M\u00FCller";
  const fs::path folder = base.path() / name;
  fs::create_directory(folder);
  WriteBytes((folder / "Quorvel.ini").string(), ManyUsers(2));
  RunOptions options;
  options.working_dir = base.path().string();
  options.input_bytes = "\n";
  options.arguments = {"-C", name, "-n"};
  const RunResult dry_run = RunPwmigrate(options);
  EXPECT_EQ(dry_run.exit_code, 0);
  EXPECT_TRUE(dry_run.out.starts_with(
      "Ordner: " + (ProgramIsWindowsExe() ? Out(name) : name) + " (" + OutPath(folder.string()) +
      ")\r\nEinstellungsdatei: " + OutPath((folder / "Quorvel.ini").string()) + "\r\n"))
      << dry_run.out;
  options.arguments = {"/c", name, "/batch"};
  const RunResult run = RunPwmigrate(options);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.out.ends_with("ordner=" + ProgramPathForScripts(folder.string()) + "\r\n"))
      << run.out;
  EXPECT_NE(run.out.find("quorvel%20100%25%20M%C3%BCller\r\n"), std::string::npos) << run.out;
  EXPECT_EQ(ReadBytes((folder / "Quorvel.ini").string()), ManyUsers(2, 2));
  EXPECT_EQ(ReadBytes((folder / kCopyName).string()), ManyUsers(2));
  // The restore too works in the folder named, not in the one it starts in.
  WriteBytes(base.File("Quorvel.ini"), ManyUsers(2, 2));
  WriteBytes(base.File(kCopyName), ManyUsers(1));
  options.arguments = {"--restore", "-C", name, "-b"};
  const RunResult restore = RunPwmigrate(options);
  EXPECT_EQ(restore.exit_code, 0) << restore.err;
  EXPECT_EQ(ReadBytes((folder / "Quorvel.ini").string()), ManyUsers(2));
  EXPECT_EQ(ReadBytes(base.File("Quorvel.ini")), ManyUsers(2, 2));
  fs::remove(base.File("Quorvel.ini"));
  fs::remove(base.File(kCopyName));
  EXPECT_EQ(base.Names(), Strings{name});
}

// Every request with every option it can take, on each system that has the
// option: it acts on the folder named after -C (else the one it starts in),
// ends with the request's exit code, and the unattended mode with its line
// for scripts. Both folders hold the same files: two of three users
// migrated, one added since, and the copy.
struct RequestKind {
  const char* name;
  Strings arguments;
  int exit;
  std::string fields;  // the line for scripts', between status and folder
  std::string after;   // Quorvel.ini in the folder acted on, afterwards
  bool dry = false;    // shows the file: nothing changes
};

// ManyUsers(3, k) with a user dora, not in the copy, added after it.
std::string WithDoraAdded(int k) {
  std::string text = ManyUsers(3, k);
  text.insert(text.find("[user-u0]"), "dora=1\r\n");
  return text + "[user-dora]\r\npassword=dora5678\r\n";
}

const RequestKind kRequestKinds[] = {
    {"run", {}, 7, "migriert=1 bereits=2 unveraendert=1", WithDoraAdded(3)},
    {"dry run", {"-n"}, 7, "migriert=1 bereits=2 unveraendert=1", WithDoraAdded(2), true},
    {"restore", {"-r"}, 0, "wiederhergestellt=1", ManyUsers(3)},
    {"restore's dry run", {"-r", "-n"}, 0, "wiederhergestellt=0", WithDoraAdded(2), true},
};

struct RequestWithOptions {
  RequestKind request;
  bool folder;
  bool batch;
  bool character_set;
};

void PrintTo(const RequestWithOptions& c, std::ostream* os) { *os << c.request.name; }

class RequestsWithOptions : public testing::TestWithParam<RequestWithOptions> {};

TEST_P(RequestsWithOptions, ActOnTheirFolderAndEndWithTheirCodeAndLine) {
  const RequestWithOptions& c = GetParam();
  if (c.character_set && ProgramIsWindowsExe()) GTEST_SKIP() << "--zeichensatz is Linux's";
  TempDir base;
  const fs::path named = base.path() / "benannt";
  fs::create_directory(named);
  for (const fs::path& folder : {base.path(), named}) {
    WriteBytes((folder / "Quorvel.ini").string(), WithDoraAdded(2));
    WriteBytes((folder / kCopyName).string(), ManyUsers(3));
  }
  RunOptions options;
  options.working_dir = base.path().string();
  options.arguments = c.request.arguments;
  if (c.folder) options.arguments.insert(options.arguments.end(), {"-C", "benannt"});
  if (c.character_set)
    options.arguments.insert(options.arguments.end(), {"--zeichensatz", "UTF-8"});
  if (c.batch) {
    options.arguments.push_back("--batch");
    options.input = Input::kClosed;
  } else {
    options.input_bytes = "\n";
  }

  const RunResult result = RunPwmigrate(options);

  const fs::path acted = c.folder ? named : base.path();
  const fs::path other = c.folder ? base.path() : named;
  EXPECT_EQ(result.exit_code, c.request.exit) << result.err;
  EXPECT_EQ(ReadBytes((acted / "Quorvel.ini").string()), c.request.after);
  EXPECT_EQ(ReadBytes((other / "Quorvel.ini").string()), WithDoraAdded(2));
  if (c.request.dry) {
    EXPECT_NE(result.out.find("Einstellungsdatei: " + OutPath((acted / "Quorvel.ini").string())),
              std::string::npos)
        << result.out;
  }
  const std::string line = "pwmigrate status=" + std::to_string(c.request.exit) + " " +
                           c.request.fields + " ordner=" + ProgramPathForScripts(acted.string()) +
                           "\r\n";
  if (c.batch) {
    EXPECT_TRUE(result.out.ends_with(line)) << result.out;
  } else {
    EXPECT_EQ(result.out.find("pwmigrate status="), std::string::npos) << result.out;
  }
}

std::vector<RequestWithOptions> AllRequestsWithOptions() {
  std::vector<RequestWithOptions> cases;
  for (const RequestKind& request : kRequestKinds) {
    for (const bool folder : {false, true}) {
      for (const bool batch : {false, true}) {
        for (const bool character_set : {false, true}) {
          cases.push_back({request, folder, batch, character_set});
        }
      }
    }
  }
  return cases;
}

std::string RequestWithOptionsName(const testing::TestParamInfo<RequestWithOptions>& info) {
  const RequestWithOptions& c = info.param;
  return CaseName(c.request.name) + (c.folder ? "_C" : "") + (c.batch ? "_batch" : "") +
         (c.character_set ? "_zeichensatz" : "");
}

INSTANTIATE_TEST_SUITE_P(Table, RequestsWithOptions, testing::ValuesIn(AllRequestsWithOptions()),
                         RequestWithOptionsName);

// An interrupt ends every mode as the system ends an interrupted process;
// the unattended mode's line says so first.
TEST(Interrupt, EndsEveryModeByTheSignal) {
  if (ProgramIsWindowsExe()) GTEST_SKIP() << "Linux signals, by the fault library";
  for (const bool unattended : {false, true}) {
    TempDir dir;
    WriteBytes(dir.File("Quorvel.ini"), ManyUsers(3));
    RunOptions options;
    options.working_dir = dir.path().string();
    options.input_bytes = "\n";
    if (unattended) options.arguments = {"--batch"};
    Preload(options, dir,
            {"_CALL=rename-exchange", "_NTH=2", "_SIGNAL=" + std::to_string(SIGTERM)});
    const RunResult result = RunPwmigrate(options);
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_EQ(result.out,
              "Benutzer u0 migriert\r\nBenutzer u1 migriert\r\n" +
                  std::string(unattended ? "pwmigrate status=143 migriert=2 bereits=0 "
                                           "unveraendert=0 ordner=" +
                                               ProgramPathForScripts(dir.path()) + "\r\n"
                                         : ""));
    EXPECT_EQ(ReadBytes(dir.File("Quorvel.ini")), ManyUsers(3, 2));
  }
}

// An interrupt during the restore's replace waits for its end: the operator
// reads that the copy is back before the signal ends the dialogue.
TEST(Interrupt, RestoreSaysItIsMadeBeforeTheSignal) {
  if (ProgramIsWindowsExe()) GTEST_SKIP() << "Linux signals, by the fault library";
  TempDir dir;
  WriteBytes(dir.File("Quorvel.ini"), ManyUsers(3, 3));
  WriteBytes(dir.File(kCopyName), ManyUsers(3));
  RunOptions options;
  options.working_dir = dir.path().string();
  options.arguments = {"--restore"};
  Preload(options, dir, {"_CALL=rename-exchange", "_NTH=1", "_SIGNAL=" + std::to_string(SIGTERM)});
  const RunResult result = RunPwmigrate(options);
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_TRUE(result.out.starts_with(OutPath(dir.File("Quorvel.ini")) + " wurde aus der Kopie " +
                                     OutPath(dir.File(kCopyName)) + " wiederhergestellt.\r\n"))
      << result.out;
  // The second line, whole: where the file as it was is kept.
  EXPECT_NE(result.out.find("), liegt jetzt in " + OutPath(dir.path().string())), std::string::npos)
      << result.out;
  EXPECT_TRUE(result.out.ends_with(".\r\n")) << result.out;
  EXPECT_EQ(ReadBytes(dir.File("Quorvel.ini")), ManyUsers(3));
}

// Every other ending of the unattended mode, on each system where it can
// happen (the run's own are in the table above): the exit code or the
// signal, and the line for scripts last, wherever standard output still
// takes it.
struct UnattendedEnding {
  const char* name;
  Strings arguments;
  std::function<void(const TempDir& dir, RunOptions& options)> arrange;
  int exit = 0;             // or, for an interrupt, 0
  int signal = 0;           // the signal that ends it
  std::string line = "";    // before " ordner=" (empty: standard output takes none)
  std::string folder = "";  // as the line gives it; empty: the folder's
  std::string err = "";     // what standard error starts with (UTF-8), {ini} for the file
  std::optional<std::string> out = std::nullopt;          // standard output before the line
  std::optional<std::string> after = ManyUsers(3);        // Quorvel.ini afterwards
  std::optional<Strings> names = Strings{"Quorvel.ini"};  // the folder's afterwards
  bool linux_only = false;                                // signals and limits
};

void PrintTo(const UnattendedEnding& ending, std::ostream* os) { *os << ending.name; }

Strings Signal(const char* call, int nth, int signal) {
  return {std::string("_CALL=") + call, "_NTH=" + std::to_string(nth),
          "_SIGNAL=" + std::to_string(signal)};
}

void WithSettings(const TempDir& dir, RunOptions&) {
  WriteBytes(dir.File("Quorvel.ini"), ManyUsers(3));
}
void Migrated(const TempDir& dir, RunOptions&) {
  WriteBytes(dir.File("Quorvel.ini"), ManyUsers(3, 3));
  WriteBytes(dir.File(kCopyName), ManyUsers(3));
}
// The settings file, then what else the case needs.
auto And(std::function<void(const TempDir&, RunOptions&)> then) {
  return [then](const TempDir& dir, RunOptions& options) {
    WithSettings(dir, options);
    then(dir, options);
  };
}
// The settings file, and one fault of the library.
auto Faulted(Strings fault) {
  return And([fault](const TempDir& dir, RunOptions& options) { Preload(options, dir, fault); });
}
auto Limited(Output output, std::size_t limit) {
  return And([output, limit](const TempDir&, RunOptions& options) {
    options.output = output;
    options.file_size_limit = limit;
  });
}

const std::string kCounts0 = "migriert=0 bereits=0 unveraendert=0";
const std::string kInterrupted0 =
    "Abgebrochen: 0 von 3 Benutzern sind migriert; ein neuer Lauf migriert den Rest.\r\n";
const std::string kTooLarge =
    "Ursache: {ini} würde größer, als eine Datei hier sein darf (eine Grenze der Dateigröße, etwa "
    "ulimit -f); heben Sie die Grenze auf.\r\n";
const std::string kOutputFailed = "Ursache: Ein- oder Ausgabefehler der Konsole (E/A-Fehler ";
const Strings kWithCopy = {"Quorvel.ini", kCopyName};

const std::vector<UnattendedEnding> kUnattendedEndings = {
    {.name = "unknown argument before the request",
     .arguments = {"--bogus", "--batch"},
     .arrange = WithSettings,
     .exit = 2,
     .line = "pwmigrate status=2 " + kCounts0,
     .err = "Unbekanntes Argument: --bogus\r\n",
     .out = ""},
    {.name = "folder that is not there, as given",
     .arguments = {"-b", "-C", "nicht da"},
     .arrange = WithSettings,
     .exit = 2,
     .line = "pwmigrate status=2 " + kCounts0,
     .folder = "nicht%20da",
     .err = "Den Ordner nicht da gibt es nicht"},
    {.name = "restore without its folder",
     .arguments = {"/restore", "/b", "-C"},
     .arrange = WithSettings,
     .exit = 2,
     .line = "pwmigrate status=2 wiederhergestellt=0",
     .err = "Nach -C fehlt <Ordner>.\r\n"},
    {.name = "dry run without a settings file",
     .arguments = {"-n", "-b"},
     .arrange = [](const TempDir&, RunOptions&) {},
     .exit = 8,
     .line = "pwmigrate status=8 " + kCounts0,
     .err = "Hinweis: In ",
     .after = std::nullopt,
     .names = Strings{}},
    {.name = "dry run that finds the run would fail",
     .arguments = {"-n", "-b"},
     .arrange = And([](const TempDir& dir, RunOptions&) {
       fs::permissions(dir.File("Quorvel.ini"), fs::perms(0444));
     }),
     .exit = 3,
     .line = "pwmigrate status=3 " + kCounts0,
     .err = "Ursache: "},
    {.name = "restore without a copy",
     .arguments = {"-r", "-b"},
     .arrange = WithSettings,
     .exit = 3,
     .line = "pwmigrate status=3 wiederhergestellt=0"},
    {.name = "restore's dry run",
     .arguments = {"-r", "-n", "-b"},
     .arrange = Migrated,
     .line = "pwmigrate status=0 wiederhergestellt=0",
     .after = ManyUsers(3, 3),
     .names = kWithCopy},
    // Interrupts: the signal, after the line that gives its status.
    {.name = "SIGINT at the first user's move",
     .arguments = {"-b"},
     .arrange = Faulted(Signal("rename-exchange", 1, SIGINT)),
     .signal = SIGINT,
     .line = "pwmigrate status=130 migriert=1 bereits=0 unveraendert=0",
     .err = "Abgebrochen: 1 von 3 Benutzern ist migriert; ein neuer Lauf migriert den Rest.\r\n",
     .out = Users(0, 1, " migriert"),
     .after = ManyUsers(3, 1),
     .names = kWithCopy,
     .linux_only = true},
    {.name = "SIGHUP at the last user's move",
     .arguments = {"-b"},
     .arrange = Faulted(Signal("rename-exchange", 3, SIGHUP)),
     .signal = SIGHUP,
     .line = "pwmigrate status=129 migriert=3 bereits=0 unveraendert=0",
     .err = "Abgebrochen: alle 3 Benutzer sind migriert.\r\n",
     .out = Users(0, 3, " migriert"),
     .after = ManyUsers(3, 3),
     .names = kWithCopy,
     .linux_only = true},
    {.name = "SIGTERM during the checks, before the first write",
     .arguments = {"-b"},
     .arrange = Faulted(Signal("read-file", 1, SIGTERM)),
     .signal = SIGTERM,
     .line = "pwmigrate status=143 " + kCounts0,
     .err = kInterrupted0,
     .out = "",
     .linux_only = true},
    // Once the line is written, an interrupt comes too late: the process
    // ends as the line says.
    {.name = "SIGTERM after the line",
     .arguments = {"-b"},
     .arrange = Faulted(Signal("write-stdout", 4, SIGTERM)),
     .line = "pwmigrate status=0 migriert=3 bereits=0 unveraendert=0",
     .out = Users(0, 3, " migriert"),
     .after = ManyUsers(3, 3),
     .names = kWithCopy,
     .linux_only = true},
    // The wait for another program that it ends at once is no failure: the
    // interrupt ends the run.
    {.name = "SIGTERM before a wait for another program",
     .arguments = {"-b"},
     .arrange = Faulted({"_CALL=fsync-new", "_NTH=2", "_SIGNAL=" + std::to_string(SIGTERM),
                         "2_CALL=rename-exchange", "2_NTH=1", "2_TIMES=3",
                         "2_ERRNO=" + std::to_string(EAGAIN)}),
     .signal = SIGTERM,
     .line = "pwmigrate status=143 " + kCounts0,
     .err = kInterrupted0,
     .out = "",
     .names = kWithCopy,
     .linux_only = true},
    {.name = "SIGINT during a dry run",
     .arguments = {"-n", "-b"},
     .arrange = Faulted(Signal("read-file", 1, SIGINT)),
     .signal = SIGINT,
     .line = "pwmigrate status=130 migriert=3 bereits=0 unveraendert=0",
     .linux_only = true},
    {.name = "SIGHUP during a restore",
     .arguments = {"-r", "-b"},
     .arrange =
         [](const TempDir& dir, RunOptions& options) {
           Migrated(dir, options);
           Preload(options, dir, Signal("rename-exchange", 1, SIGHUP));
         },
     .signal = SIGHUP,
     .line = "pwmigrate status=129 wiederhergestellt=1",
     .names = std::nullopt,
     .linux_only = true},
    // A limit of a file's size is a cause like a full disk, found by the
    // check before the first write.
    {.name = "file-size limit, run",
     .arguments = {"-b"},
     .arrange = Limited(Output::kPipe, ManyUsers(3).size() - 1),
     .exit = 3,
     .line = "pwmigrate status=3 " + kCounts0,
     .err = kTooLarge,
     .linux_only = true},
    {.name = "file-size limit, dry run",
     .arguments = {"-n", "-b"},
     .arrange = Limited(Output::kPipe, ManyUsers(3).size() - 1),
     .exit = 3,
     .line = "pwmigrate status=3 " + kCounts0,
     .err = kTooLarge,
     .linux_only = true},
    // Standard output that fails: its cause on standard error.
    {.name = "standard output on a full device",
     .arguments = {"-b"},
     .arrange = And([](const TempDir&, RunOptions& options) { options.output = Output::kDevFull; }),
     .exit = 6,
     .err = kOutputFailed + "28).\r\n",
     .after = ManyUsers(3, 1),
     .names = kWithCopy,
     .linux_only = true},
    {.name = "standard output past the file-size limit",
     .arguments = {"-n", "-b"},
     .arrange = Limited(Output::kFile, ManyUsers(3).size()),
     .exit = 3,
     .err = kOutputFailed + "27).\r\n",
     .linux_only = true},
};

class UnattendedEndings : public testing::TestWithParam<UnattendedEnding> {};

TEST_P(UnattendedEndings, EndWithTheirCodeAndLine) {
  const UnattendedEnding& e = GetParam();
  if (e.linux_only && ProgramIsWindowsExe()) GTEST_SKIP() << "Linux signals and limits";
  TempDir dir;
  RunOptions options;
  options.working_dir = dir.path().string();
  options.input = Input::kClosed;
  options.arguments = e.arguments;
  e.arrange(dir, options);

  const RunResult result = RunPwmigrate(options);

  EXPECT_EQ(result.exit_code, e.signal != 0 ? -1 : e.exit);
  EXPECT_EQ(result.signal, e.signal);
  const std::size_t line_at = result.out.find("pwmigrate status=");
  if (e.line.empty()) {
    EXPECT_EQ(line_at, std::string::npos) << result.out;
  } else {
    const std::string line =
        e.line +
        " ordner=" + (e.folder.empty() ? ProgramPathForScripts(dir.path().string()) : e.folder) +
        "\r\n";
    EXPECT_EQ(line_at, result.out.size() - std::min(line.size(), result.out.size())) << result.out;
    EXPECT_TRUE(result.out.ends_with(line)) << result.out;
    if (e.out) {
      EXPECT_EQ(result.out, *e.out + line);
    }
  }
  std::string err = e.err;
  if (const std::size_t at = err.find("{ini}"); at != std::string::npos) {
    err.replace(at, 5, ProgramPath(dir.File("Quorvel.ini")));
  }
  EXPECT_TRUE(result.err.starts_with(Err(err))) << result.err;
  if (e.after) {
    EXPECT_EQ(ReadBytes(dir.File("Quorvel.ini")), *e.after);
  } else {
    EXPECT_FALSE(fs::exists(dir.File("Quorvel.ini")));
  }
  if (e.names) {
    EXPECT_EQ(dir.Names(), *e.names);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, UnattendedEndings, testing::ValuesIn(kUnattendedEndings),
                         NameField());

// A shell loop over folders, fed from its standard input: the dialogue's
// closing read takes the loop's next line, whole, and so skips its folder;
// the unattended mode reads nothing and migrates every one.
TEST(Script, LoopOverFoldersFromStandardInput) {
  TempDir base;
  std::string list;
  for (const char* name : {"a", "b", "c"}) {
    fs::create_directory(base.path() / name);
    WriteBytes((base.path() / name / "Quorvel.ini").string(), ManyUsers(1));
    list += (base.path() / name).string() + "\n";
  }
  std::string program = TestSetting("PWMIGRATE_EXE");
  if (const std::string runner = TestSetting("PWMIGRATE_RUNNER"); !runner.empty()) {
    program = runner + " '" + program + "'";
  } else {
    program = "'" + program + "'";
  }
  for (const bool unattended : {false, true}) {
    SCOPED_TRACE(unattended ? "unattended" : "dialogue");
    for (const char* name : {"a", "b", "c"}) {
      WriteBytes((base.path() / name / "Quorvel.ini").string(), ManyUsers(1));
      fs::remove(base.path() / name / kCopyName);
    }
    RunOptions options;
    options.program = "/bin/sh";
    options.arguments = {"-c", "while read d; do (cd \"$d\" && " + program +
                                   (unattended ? " --batch" : "") + " >/dev/null); done"};
    options.working_dir = base.path().string();
    options.input_bytes = list;
    const RunResult result = RunPwmigrate(options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::string migrated;
    for (const char* name : {"a", "b", "c"}) {
      if (ReadBytes((base.path() / name / "Quorvel.ini").string()) == ManyUsers(1, 1)) {
        migrated += name;
      }
    }
    // The dialogue's Enter takes the script's next line, and nothing more.
    EXPECT_EQ(migrated, unattended ? "abc" : "ac");
  }
}

// A terminal shows the characters of the words and of the names, in the
// locale's character set; the same run into a pipe gets the product's
// Windows-1252 bytes and the names as stored. Standard error, a pipe here,
// is in the locale's character set.
TEST(Terminal, ShowsTheCharactersOfWordsAndNames) {
  if (ProgramIsWindowsExe()) GTEST_SKIP() << "a Linux terminal; the exe's console is a unit test";
  // A Latin-1 file, its set named: the name's bytes are no UTF-8.
  const std::string settings =
      "[users]\r\nJ\xFCrgen=1\r\n[user-J\xFCrgen]\r\npassword=pw\xE4xy\r\n";
  const std::string failure =
      "Migration fehlgeschlagen. Bitte kopieren Sie dieses Programm in den Quorvel Ordner und "
      "führen Sie es dort aus!\r\nBitte Enter druecken, um fortzufahren";
  for (const Output output : {Output::kTerminal, Output::kPipe}) {
    const bool terminal = output == Output::kTerminal;
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    for (const bool read_only : {false, true}) {
      TempDir dir;
      WriteBytes(dir.File("Quorvel.ini"), settings);
      if (read_only) fs::permissions(dir.File("Quorvel.ini"), fs::perms(0444));
      RunOptions options;
      options.working_dir = dir.path().string();
      options.input_bytes = "\n";
      options.output = output;
      options.arguments = {"--zeichensatz", "ISO-8859-1"};
      options.environment = {"LC_ALL=C.UTF-8"};
      const RunResult result = RunPwmigrate(options);
      if (read_only) {
        EXPECT_EQ(result.out, terminal ? failure : Out(failure));
        EXPECT_EQ(result.err,
                  "Ursache: " + dir.File("Quorvel.ini") + " ist schreibgesch\u00FCtzt.\r\n");
      } else {
        EXPECT_EQ(result.out, (terminal ? "Benutzer J\u00FCrgen migriert\r\n"
                                        : "Benutzer J\xFCrgen migriert\r\n") +
                                  kDone);
      }
    }
  }
}

}  // namespace
}  // namespace pwmigrate
