// The built program under what only Linux lets a test do to it: a preloaded
// library (tests/support/fault_shim.cpp) that fails, interrupts or signals
// one chosen system call, or writes down every call; kills; links, ACLs and
// file flags.
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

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

constexpr const char* kLinuxOnly = "Linux signals, links and preloading";

// "Benutzer u0 migriert\r\n" ... for the first n users.
std::string Shown(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "Benutzer u" + std::to_string(i) + " migriert\r\n";
  return out;
}

// The names in dir, with every temporary file of the tool as one "<tmp>".
Strings Listing(const TempDir& dir) {
  Strings names;
  for (const std::string& name : dir.Names()) {
    names.push_back(name.starts_with(".pwmigrate-") && name.ends_with(".tmp") ? "<tmp>" : name);
  }
  return names;
}

enum class Ending { kDone, kFailed, kSignal };

struct FaultPoint {
  const char* name;
  Strings settings;  // PWMIGRATE_FAULT... without the prefix: "_CALL=rename", ...
  int cut;           // users whose password is cut afterwards
  int shown;         // users shown
  Ending ending;
  int signal = 0;          // for Ending::kSignal
  const char* cause = "";  // what the cause line on standard error starts with
  bool recorded = false;   // the run's record is there afterwards
  bool told = false;       // an interrupt was told on standard error
  bool leftover = false;   // a temporary file is left, for the next run to remove
  bool waited = false;     // the run waited for another program, and said so
};

void PrintTo(const FaultPoint& point, std::ostream* os) { *os << point.name; }

std::string Setting(const char* name, const std::string& value) {
  return std::string(name) + "=" + value;
}
Strings Fail(const char* call, int nth, int error) {
  return {Setting("_CALL", call), Setting("_NTH", std::to_string(nth)),
          Setting("_ERRNO", std::to_string(error))};
}
Strings Raise(const char* call, int nth, int signal) {
  return {Setting("_CALL", call), Setting("_NTH", std::to_string(nth)),
          Setting("_SIGNAL", std::to_string(signal))};
}
// The nth call does nothing and reports success with nothing written.
Strings Nothing(const char* call, int nth) {
  return {Setting("_CALL", call), Setting("_NTH", std::to_string(nth)), Setting("_NOTHING", "1")};
}
Strings And(Strings a, const Strings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Strings Times(Strings fault, int times) {
  fault.push_back(Setting("_TIMES", std::to_string(times)));
  return fault;
}
// The second fault, or the file system without unnamed files.
Strings AsSecond(const Strings& fault) {
  Strings second;
  for (const std::string& setting : fault) second.push_back("2" + setting);
  return second;
}
Strings Second(const char* call, int nth, int error) { return AsSecond(Fail(call, nth, error)); }
const Strings kNoUnnamedFiles = {"_NO_TMPFILE=1"};

// What the run says on standard error when an interrupt ends it after
// `migrated` of 3 users.
std::string Told(int migrated) {
  if (migrated == 3) return "Abgebrochen: alle 3 Benutzer sind migriert.\r\n";
  return "Abgebrochen: " + std::to_string(migrated) + " von 3 Benutzern " +
         (migrated == 1 ? "ist" : "sind") + " migriert; ein neuer Lauf migriert den Rest.\r\n";
}

const std::string kWaiting =
    "Warte auf die Datei Quorvel.ini, die ein anderes Programm geöffnet hat ...\r\n";

class FaultPoints : public testing::TestWithParam<FaultPoint> {
 protected:
  void SetUp() override {
    if (const std::string why = shim_.Unusable(); !why.empty()) GTEST_SKIP() << why;
  }
  FaultLibrary shim_;
  TempDir dir_;
};

// Another program that saves the file at an exact point of the move: its
// save is never written over (but in the one instant that a file system
// without the exchange leaves), the run stops, and its exit code tells what
// the file holds as it stands.
struct SaveRow {
  const char* name;
  Strings settings;  // with "<stale>", "<kept>", "<second>": commands that save
  int shown;
  int exit_code;
  const char* file;       // what Quorvel.ini holds afterwards: "stale", "kept", or "cut:<n>"
  const char* displaced;  // what a displaced file holds, or "" for none
  const char* cause;      // the cause's words after the path, or "" for a run that ends well
  bool batch = false;     // a failing run unattended: its line for scripts counts those shown
};

void PrintTo(const SaveRow& row, std::ostream* os) { *os << row.name; }

class AnotherProgramsSave : public testing::TestWithParam<SaveRow> {
 protected:
  void SetUp() override {
    if (const std::string why = shim_.Unusable(); !why.empty()) GTEST_SKIP() << why;
    WriteBytes(saves_.File("stale"), ManyUsers(3) + "; stale save\r\n");
    WriteBytes(saves_.File("kept"), ManyUsers(3, 1) + "; save that kept the cut\r\n");
    WriteBytes(saves_.File("second"), ManyUsers(3) + "; second save\r\n");
  }
  // A save of another program: into the file itself, or, for the second,
  // a new file put at its name.
  std::string Command(const std::string& setting) const {
    const std::string ini = "'" + dir_.File("Quorvel.ini") + "'";
    for (const char* save : {"stale", "kept"}) {
      const std::string mark = std::string("<") + save + ">";
      if (setting.ends_with(mark)) {
        return setting.substr(0, setting.size() - mark.size()) + "cp '" + saves_.File(save) + "' " +
               ini;
      }
    }
    if (setting.ends_with("<second>")) {
      return setting.substr(0, setting.size() - 8) + "cp '" + saves_.File("second") + "' '" +
             saves_.File("x") + "' && mv '" + saves_.File("x") + "' " + ini;
    }
    return setting;
  }
  std::string Expected(const std::string& what) const {
    if (what.starts_with("cut:")) return ManyUsers(3, std::stoi(what.substr(4)));
    return ReadBytes(saves_.File(what));
  }
  FaultLibrary shim_;
  TempDir dir_;
  TempDir saves_;
};

TEST_P(AnotherProgramsSave, IsNeverWrittenOver) {
  const SaveRow& row = GetParam();
  const std::string ini = dir_.File("Quorvel.ini");
  WriteBytes(ini, ManyUsers(3));
  Strings settings;
  for (const std::string& setting : row.settings) settings.push_back(Command(setting));
  RunOptions options = shim_.Options(dir_, settings);
  if (row.batch) options.arguments = {"--batch"};
  const RunResult result = RunPwmigrate(options);
  EXPECT_EQ(result.exit_code, row.exit_code) << result.err;
  if (row.batch) {
    EXPECT_TRUE(result.out.starts_with(Shown(row.shown) + kFailedLine +
                                       "pwmigrate status=" + std::to_string(row.exit_code) +
                                       " migriert=" + std::to_string(row.shown) + " "))
        << result.out;
  } else {
    EXPECT_EQ(result.out, Shown(row.shown) + (*row.cause == '\0' ? kDone : kFailed));
  }
  EXPECT_EQ(ReadBytes(ini), Expected(row.file));
  std::string displaced;
  Strings listing;
  for (const std::string& name : dir_.Names()) {
    if (name.starts_with("Quorvel.ini.verdraengt-")) {
      displaced = ReadBytes(dir_.File(name));
      EXPECT_NE(result.err.find(dir_.File(name)), std::string::npos) << result.err;
    } else {
      listing.push_back(name);
    }
  }
  EXPECT_EQ(displaced, *row.displaced == '\0' ? "" : Expected(row.displaced));
  EXPECT_EQ(listing, (Strings{"Quorvel.ini", kCopyName}));
  if (*row.cause != '\0') {
    EXPECT_TRUE(
        result.err.starts_with(Err("Ursache: Ein anderes Programm hat " + ini + " " + row.cause)))
        << result.err;
  }
}

// Another program's save left under the new file's own temporary name: the
// displaced one of two saves that cannot be given a name of its own (the
// second put at the name, or saved into the run's new file), or the one
// displaced by the exchange when a kill follows it. The next run (here its
// dry run) keeps it and names it.
TEST_F(AnotherProgramsSave, KeptUnderATemporaryNameIsNeverRemoved) {
  const std::string ini = dir_.File("Quorvel.ini");
  const std::string second_time = "'" + saves_.File("second time") + "'";
  // Right before the exchange a save into the file; right before the
  // exchange back a second one, by `second`.
  const auto two_saves = [&](const std::string& second) {
    return "_BEFORE=if [ -e " + second_time + " ]; then " + second + "; else touch " + second_time +
           " && " + Command("<stale>") + "; fi";
  };
  const Strings unnamable = {"2_CALL=rename-noreplace", "2_NTH=2", "2_ERRNO=5", "2_TIMES=100"};
  struct Row {
    const char* name;
    Strings settings;
    bool killed;
    const char* kept;  // what the file under the temporary name holds
  };
  const Row rows[] = {
      {"the second save put at the name",
       And({"_CALL=rename-exchange", "_TIMES=2", two_saves(Command("<second>"))}, unnamable), false,
       "second"},
      {"the second save into the run's new file",
       And({"_CALL=rename-exchange", "_TIMES=2",
            two_saves("cp '" + saves_.File("second") + "' '" + ini + "'")},
           unnamable),
       false, "second"},
      {"a save right before the exchange, a kill right after it",
       {"_CALL=rename-exchange", Command("_BEFORE=<stale>"), "_SIGNAL=9"},
       true,
       "stale"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const std::string& name : dir_.Names()) std::filesystem::remove(dir_.File(name));
    std::filesystem::remove(saves_.File("second time"));
    WriteBytes(ini, ManyUsers(3));
    const RunResult run = RunPwmigrate(shim_.Options(dir_, row.settings));
    EXPECT_EQ(run.signal, row.killed ? SIGKILL : 0);
    if (!row.killed) {
      EXPECT_EQ(run.exit_code, 3) << run.err;
    }
    std::string kept;
    for (const std::string& name : dir_.Names()) {
      if (name.starts_with(".pwmigrate-")) kept = dir_.File(name);
    }
    ASSERT_FALSE(kept.empty()) << run.err;
    EXPECT_EQ(ReadBytes(kept), Expected(row.kept));
    if (!row.killed) {
      EXPECT_NE(run.err.find(kept), std::string::npos) << run.err;
    }

    RunOptions dry_run;
    dry_run.arguments = {"--dry-run"};
    dry_run.working_dir = dir_.path().string();
    const RunResult next = RunPwmigrate(dry_run);
    EXPECT_EQ(ReadBytes(kept), Expected(row.kept));
    EXPECT_TRUE(next.err.starts_with(Err("Hinweis: " + kept + " ist eine Fassung von " + ini)))
        << next.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, AnotherProgramsSave,
                         testing::Values(
                             // Right before the move, after the last look: the file replaced is
                             // looked at after the exchange, and the save goes back to its name.
                             SaveRow{"between the last look and the move",
                                     {"_CALL=rename-exchange", "_BEFORE=<stale>"},
                                     0,
                                     3,
                                     "stale",
                                     "",
                                     "während des Laufs geändert oder ersetzt."},
                             // Into the run's file right after the first move, keeping its cut:
                             // the user is not shown, and the file as it stands holds the cut.
                             SaveRow{"a save right after the move that kept its cut",
                                     {"_CALL=rename-exchange", "_RUN=<kept>"},
                                     0,
                                     6,
                                     "kept",
                                     "",
                                     "während des Laufs geändert oder ersetzt.",
                                     true},
                             // The second user's write: the save kept the first cut, or undid it,
                             // which the exit code tells.
                             SaveRow{"a save that kept the first cut",
                                     {"_CALL=rename-exchange", "_NTH=2", "_BEFORE=<kept>"},
                                     1,
                                     6,
                                     "kept",
                                     "",
                                     "während des Laufs geändert oder ersetzt."},
                             SaveRow{"a save that undid the first cut",
                                     {"_CALL=rename-exchange", "_NTH=2", "_BEFORE=<stale>"},
                                     1,
                                     3,
                                     "stale",
                                     "",
                                     "während des Laufs geändert oder ersetzt."},
                             // A second save while the first goes back: both are kept.
                             SaveRow{"two saves",
                                     {"_CALL=rename-exchange", "_BEFORE=<stale>",
                                      "2_CALL=rename-exchange", "2_NTH=2", "2_BEFORE=<second>"},
                                     0,
                                     3,
                                     "stale",
                                     "second",
                                     "gespeichert, während pwmigrate die Datei ersetzte."},
                             // Two saves at the second user's move, neither with the first cut:
                             // the file as it stands holds no change of the run.
                             SaveRow{"two saves that undid the first cut",
                                     {"_CALL=rename-exchange", "_NTH=2", "_BEFORE=<stale>",
                                      "2_CALL=rename-exchange", "2_NTH=3", "2_BEFORE=<second>"},
                                     1,
                                     3,
                                     "stale",
                                     "second",
                                     "gespeichert, während pwmigrate die Datei ersetzte."},
                             // No way back: the run's file stays, the save beside it.
                             SaveRow{"the exchange back fails",
                                     {"_CALL=rename-exchange", "_BEFORE=<stale>",
                                      "2_CALL=rename-exchange", "2_NTH=2", "2_ERRNO=5"},
                                     1,
                                     6,
                                     "cut:1",
                                     "stale",
                                     "gespeichert, während pwmigrate die Datei ersetzte."},
                             // Without the exchange the last look comes right before renameat, and
                             // a save before it is kept.
                             SaveRow{"without the exchange, before the last look",
                                     {"_CALL=rename-exchange", "_ERRNO=22", "_TIMES=100",
                                      "_BEFORE=<stale>"},
                                     0,
                                     3,
                                     "stale",
                                     "",
                                     "während des Laufs geändert oder ersetzt."},
                             // A save in the instant between the look and the rename is lost, as
                             // README says.
                             SaveRow{"without the exchange, in the instant that remains",
                                     {"_CALL=rename-exchange", "_ERRNO=22", "_TIMES=100",
                                      "2_CALL=rename", "2_BEFORE=<stale>"},
                                     3,
                                     0,
                                     "cut:3",
                                     "",
                                     ""}));

// A fault at one exact call of a run over three users: which users are cut,
// which are shown, how the run ends and what it leaves in the folder; and the
// next run does exactly the rest, by the record where one was made, and
// leaves the folder clean.
TEST_P(FaultPoints, LeaveExactlyWhatTheyShould) {
  const FaultPoint& p = GetParam();
  const std::string ini = dir_.File("Quorvel.ini");
  WriteBytes(ini, ManyUsers(3));
  const RunResult result = RunPwmigrate(shim_.Options(dir_, p.settings));

  std::string out = Shown(p.shown);
  if (p.ending == Ending::kDone) out += kDone;
  if (p.ending == Ending::kFailed) out += kFailed;
  EXPECT_EQ(result.out, out);
  EXPECT_EQ(result.signal, p.ending == Ending::kSignal ? p.signal : 0);
  EXPECT_EQ(result.exit_code, p.ending == Ending::kSignal ? -1
                              : p.ending == Ending::kDone ? 0
                              : p.cut > 0                 ? 6
                                                          : 3);
  if (p.ending == Ending::kFailed) {
    EXPECT_TRUE(result.err.starts_with(Err(std::string("Ursache: ") + p.cause))) << result.err;
    EXPECT_TRUE(result.err.ends_with(".\r\n")) << result.err;
  } else {
    // A run that made the copy and went to its end says so last.
    EXPECT_EQ(
        result.err,
        Err((p.waited ? kWaiting : "") + (p.told ? Told(p.shown) : "")) +
            (p.ending == Ending::kDone && p.recorded ? CopyMadeNote(dir_.File(kCopyName)) : ""));
  }
  EXPECT_EQ(ReadBytes(ini), ManyUsers(3, p.cut));
  Strings listing = {"Quorvel.ini"};
  if (p.recorded) listing.push_back(kCopyName);
  if (p.leftover) listing.insert(listing.begin(), "<tmp>");
  EXPECT_EQ(Listing(dir_), listing);
  if (p.recorded) {
    EXPECT_EQ(ReadBytes(dir_.File(kCopyName)), ManyUsers(3));
  }

  // The next run removes what this one left, and cuts exactly the rest.
  const RunResult next = RunPwmigrate(shim_.Options(dir_, {}));
  std::string rest;
  for (int i = 0; i < 3; ++i) {
    rest += "Benutzer u" + std::to_string(i) +
            (p.recorded && i < p.cut ? " bereits migriert\r\n" : " migriert\r\n");
  }
  if (p.recorded) {
    rest += "Ergebnis: " + std::to_string(3 - p.cut) + " migriert, " + std::to_string(p.cut) +
            " bereits migriert, 0 nicht migriert.\r\n";
  }
  EXPECT_EQ(next.out, rest + kDone);
  EXPECT_EQ(ReadBytes(ini), ManyUsers(3, 3));
  EXPECT_EQ(Listing(dir_), (Strings{"Quorvel.ini", kCopyName}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FaultPoints,
    testing::Values(
        // Before the first write: nothing is cut, no record is made.
        FaultPoint{"folder unreadable", Fail("getcwd", 1, EACCES), 0, 0, Ending::kFailed, 0,
                   "Der aktuelle Ordner kann nicht gelesen werden"},
        FaultPoint{"second run holds the folder", Fail("flock-dir", 1, EWOULDBLOCK), 0, 0,
                   Ending::kFailed, 0, "pwmigrate läuft bereits in /"},
        // A file system without locks (some network shares): the run goes on.
        FaultPoint{"no lock from the file system", Fail("flock-dir", 1, ENOLCK), 3, 3,
                   Ending::kDone, 0, "", true},
        FaultPoint{"file unreadable", Fail("open-file", 1, EACCES), 0, 0, Ending::kFailed, 0,
                   "Keine Berechtigung, /"},
        FaultPoint{"read fails", Fail("read-file", 1, EIO), 0, 0, Ending::kFailed, 0,
                   "Der Datenträger von /"},
        // The closing Enter is only a pause: once "Migration fertig" is
        // shown, an input that fails ends the run as done, the copy told once.
        FaultPoint{"the closing Enter cannot be read", Fail("read-stdin", 1, EIO), 3, 3,
                   Ending::kDone, 0, "", true},
        FaultPoint{"busy file is waited out on open", Fail("open-file", 1, EAGAIN), 3, 3,
                   Ending::kDone, 0, "", true, false, false, true},
        FaultPoint{"busy file is waited out on read", Fail("read-file", 1, EAGAIN), 3, 3,
                   Ending::kDone, 0, "", true, false, false, true},
        FaultPoint{"no permission, checked before the first write", Fail("faccessat", 1, EACCES), 0,
                   0, Ending::kFailed, 0, "Keine Berechtigung, /"},
        // The check before the first write makes a trial file that gets no
        // name (open-new, flistxattr-new, fchmod-new, close-new #1).
        FaultPoint{"trial file cannot be made", Fail("open-new", 1, EIO), 0, 0, Ending::kFailed},
        FaultPoint{"trial file's mode cannot be set", Fail("fchmod-new", 1, EPERM), 0, 0,
                   Ending::kFailed, 0, "Keine Berechtigung, /"},
        // The record is the first write (#2 of the new files): when it cannot
        // be made, nothing is cut.
        FaultPoint{"disk full while writing the record", Fail("write-new", 1, ENOSPC), 0, 0,
                   Ending::kFailed, 0, "Kein Platz mehr auf dem Datenträger von /"},
        FaultPoint{"the record cannot be named", Fail("linkat", 1, EIO), 0, 0, Ending::kFailed},
        FaultPoint{"the record appeared meanwhile", Fail("rename-noreplace", 1, EEXIST), 0, 0,
                   Ending::kFailed, 0, "Ein anderes Programm hat während des Laufs /"},
        // After the record is moved, its folder's flush fails: no user is cut,
        // and the record is there for the next run.
        FaultPoint{"the record's folder flush fails", Fail("fsync-dir", 1, EIO), 0, 0,
                   Ending::kFailed, 0, "Der Datenträger von /", true},
        // A replace that fails before its move leaves the file and no copy.
        FaultPoint{"new file cannot be made", Fail("open-new", 3, EIO), 0, 0, Ending::kFailed, 0,
                   "", true},
        FaultPoint{"its attributes cannot be listed", Fail("flistxattr-new", 3, EIO), 0, 0,
                   Ending::kFailed, 0, "", true},
        FaultPoint{"its mode cannot be set", Fail("fchmod-new", 3, EPERM), 0, 0, Ending::kFailed, 0,
                   "Keine Berechtigung, /", true},
        FaultPoint{"disk full while writing", Fail("write-new", 2, ENOSPC), 0, 0, Ending::kFailed,
                   0, "Kein Platz mehr auf dem Datenträger von /", true},
        // A write that reports success with nothing written is made at most
        // 3 times in a row, then fails as the disk's failure.
        FaultPoint{"its write takes nothing 3 times", Times(Nothing("write-new", 2), 3), 0, 0,
                   Ending::kFailed, 0, "Der Datenträger von /", true},
        FaultPoint{"its write takes nothing twice", Times(Nothing("write-new", 2), 2), 3, 3,
                   Ending::kDone, 0, "", true},
        FaultPoint{"its flush fails", Fail("fsync-new", 2, EIO), 0, 0, Ending::kFailed, 0,
                   "Der Datenträger von /", true},
        FaultPoint{"it cannot be named", Fail("linkat", 2, EIO), 0, 0, Ending::kFailed, 0, "",
                   true},
        FaultPoint{"its late write error", Fail("close-new", 3, EIO), 0, 0, Ending::kFailed, 0, "",
                   true},
        FaultPoint{"the move fails", Fail("rename-exchange", 1, EIO), 0, 0, Ending::kFailed, 0,
                   "Der Datenträger von /", true},
        FaultPoint{"the second user's move fails", Fail("rename-exchange", 2, EIO), 1, 1,
                   Ending::kFailed, 0, "", true},
        FaultPoint{"interrupted clean-up is made again",
                   And(Fail("rename-exchange", 1, EIO), Second("unlink", 1, EINTR)), 0, 0,
                   Ending::kFailed, 0, "", true},
        FaultPoint{"clean-up that fails leaves the copy for the next run",
                   And(Fail("rename-exchange", 1, EIO), Second("unlink", 1, EIO)), 0, 0,
                   Ending::kFailed, 0, "Der Datenträger von /", true, false, true},
        // After the move the user is cut, and shown before the failure.
        FaultPoint{"folder flush fails after the move", Fail("fsync-dir", 2, EIO), 1, 1,
                   Ending::kFailed, 0, "Der Datenträger von /", true},
        // Without unnamed files the new file has its name from the start.
        FaultPoint{"named new file, flush fails", And(kNoUnnamedFiles, Fail("fsync-new", 2, EIO)),
                   0, 0, Ending::kFailed, 0, "", true},
        FaultPoint{"named new file, move fails",
                   And(kNoUnnamedFiles, Fail("rename-exchange", 2, EIO)), 1, 1, Ending::kFailed, 0,
                   "", true},
        // Interrupts wait until the user at hand is cut and shown, and are
        // told.
        FaultPoint{"SIGINT while writing the record", Raise("write-new", 1, SIGINT), 0, 0,
                   Ending::kSignal, SIGINT, "", true, true},
        FaultPoint{"SIGTERM while naming", Raise("linkat", 2, SIGTERM), 1, 1, Ending::kSignal,
                   SIGTERM, "", true, true},
        FaultPoint{"SIGHUP while moving the second", Raise("rename-exchange", 2, SIGHUP), 2, 2,
                   Ending::kSignal, SIGHUP, "", true, true},
        FaultPoint{"SIGQUIT after the last move", Raise("fsync-dir", 4, SIGQUIT), 3, 3,
                   Ending::kSignal, SIGQUIT, "", true, true},
        FaultPoint{"SIGTERM while writing a named file",
                   And(kNoUnnamedFiles, Raise("write-new", 2, SIGTERM)), 1, 1, Ending::kSignal,
                   SIGTERM, "", true, true},
        // The flush after the first user's move fails while an interrupt
        // waits: the user is cut, shown and counted in the interrupt's line.
        FaultPoint{"SIGTERM, then the folder flush after the move fails",
                   And(Raise("write-new", 2, SIGTERM), Second("fsync-dir", 2, EIO)), 1, 1,
                   Ending::kSignal, SIGTERM, "", true, true},
        FaultPoint{"SIGINT before the first write ends the run at once",
                   Raise("read-file", 1, SIGINT), 0, 0, Ending::kSignal, SIGINT},
        // An interrupt ends a wait for another program at once: the user at
        // hand is not cut, though the hold would end after three tries.
        FaultPoint{"interrupt while waiting",
                   And(Raise("fsync-new", 2, SIGTERM),
                       AsSecond(Times(Fail("rename-exchange", 1, EAGAIN), 3))),
                   0, 0, Ending::kSignal, SIGTERM, "", true, true},
        // A kill cannot wait: it leaves a copy only while the file has a name.
        FaultPoint{"kill while writing", Raise("write-new", 2, SIGKILL), 0, 0, Ending::kSignal,
                   SIGKILL, "", true},
        FaultPoint{"kill right after naming the record", Raise("linkat", 1, SIGKILL), 0, 0,
                   Ending::kSignal, SIGKILL, "", false, false, true},
        FaultPoint{"kill right after naming", Raise("linkat", 2, SIGKILL), 0, 0, Ending::kSignal,
                   SIGKILL, "", true, false, true},
        // Without unnamed files or renameat2's flags the record is linked to
        // its name: a kill before its temporary name goes leaves the record
        // with two names, which the next run heals under its lock.
        FaultPoint{"kill between the record's link and its temporary name's removal",
                   And(And(kNoUnnamedFiles, Raise("linkat", 1, SIGKILL)),
                       Second("rename-noreplace", 2, EINVAL)),
                   0, 0, Ending::kSignal, SIGKILL, "", true, false, true},
        // The exchange leaves the old file under the new file's temporary
        // name, until the run removes it; the next run removes it as the
        // file's state before one cut, which it is.
        FaultPoint{"kill right after the move", Raise("rename-exchange", 1, SIGKILL), 1, 0,
                   Ending::kSignal, SIGKILL, "", true, false, true},
        // Each user's line is on its way before the next write begins (a
        // user's write is three pieces: write-new #2 to #4 for the first).
        FaultPoint{"kill while the second user is written", Raise("write-new", 5, SIGKILL), 1, 1,
                   Ending::kSignal, SIGKILL, "", true},
        FaultPoint{"kill while writing a named file",
                   And(kNoUnnamedFiles, Raise("write-new", 2, SIGKILL)), 0, 0, Ending::kSignal,
                   SIGKILL, "", true, false, true}),
    NameField());

// Interrupted once, every call is made again: the run ends as if nothing
// happened.
class InterruptedCalls : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (const std::string why = shim_.Unusable(); !why.empty()) GTEST_SKIP() << why;
  }
  FaultLibrary shim_;
  TempDir dir_;
};

TEST_P(InterruptedCalls, AreMadeAgain) {
  WriteBytes(dir_.File("Quorvel.ini"), ManyUsers(3));
  // An extended attribute to carry, so that those calls are made too.
  ASSERT_EQ(::setxattr(dir_.File("Quorvel.ini").c_str(), "user.pwmigrate-test", "1", 1, 0), 0);
  const RunResult result = RunPwmigrate(shim_.Options(dir_, Fail(GetParam(), 1, EINTR)));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, Shown(3) + kDone);
  EXPECT_EQ(result.err, CopyMadeNote(dir_.File(kCopyName)));
  EXPECT_EQ(ReadBytes(dir_.File("Quorvel.ini")), ManyUsers(3, 3));
  EXPECT_EQ(Listing(dir_), (Strings{"Quorvel.ini", kCopyName}));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, InterruptedCalls,
    testing::Values("getcwd", "lstat", "open-dir", "fstatat", "stat", "flock-dir", "open-file",
                    "fstat-file", "read-file", "statx", "faccessat", "flistxattr-file",
                    "fgetxattr-file", "open-new", "fstat-new", "flistxattr-new", "fsetxattr-new",
                    "fchmod-new", "write-new", "fsync-new", "linkat", "rename-exchange",
                    "rename-noreplace", "fsync-dir", "write-stdout", "read-stdin"),
    [](const testing::TestParamInfo<const char*>& param) { return CaseName(param.param); });

// The order that makes a replace durable: the new file is flushed before it
// gets its name and is moved, and the folder after the move.
TEST(DurableReplace, FlushesTheFileBeforeTheMoveAndTheFolderAfterIt) {
  FaultLibrary shim;
  if (const std::string why = shim.Unusable(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir, trace_dir;
  WriteBytes(dir.File("Quorvel.ini"), ManyUsers(1));
  const std::string trace = trace_dir.File("trace");
  ASSERT_EQ(RunPwmigrate(shim.Options(dir, {"_TRACE=" + trace})).exit_code, 0);
  Strings calls;
  std::istringstream lines(ReadBytes(trace));
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  // The calls that order a write, a run of writes as one.
  Strings order;
  for (const std::string& call : calls) {
    const bool orders = call == "write-new" || call == "fsync-new" || call == "linkat" ||
                        call.starts_with("rename") || call == "fsync-dir";
    if (orders && !(call == "write-new" && !order.empty() && order.back() == call)) {
      order.push_back(call);
    }
  }
  // The record first, made only where nothing is; then the user's replace.
  EXPECT_EQ(order, (Strings{"write-new", "fsync-new", "linkat", "rename-noreplace", "fsync-dir",
                            "write-new", "fsync-new", "linkat", "rename-exchange", "fsync-dir"}));
}

// The look at the name right after the first user's move fails (an I/O
// error): the move was made, so the user is shown and the run ends part-way
// (6), never as unchanged (3). The look is found in a trace of the same run.
TEST(DurableReplace, LookThatFailsAfterTheMoveStillShowsTheUser) {
  FaultLibrary shim;
  if (const std::string why = shim.Unusable(); !why.empty()) GTEST_SKIP() << why;
  TempDir traced, dir, trace_dir;
  WriteBytes(traced.File("Quorvel.ini"), ManyUsers(3));
  const std::string trace = trace_dir.File("trace");
  ASSERT_EQ(RunPwmigrate(shim.Options(traced, {"_TRACE=" + trace})).exit_code, 0);
  int looks = 0, nth = 0;
  bool moved = false;
  std::istringstream lines(ReadBytes(trace));
  for (std::string line; nth == 0 && std::getline(lines, line);) {
    if (line == "fstatat") ++looks;
    if (moved && line == "fstatat") nth = looks;
    moved = moved || line == "rename-exchange";
  }
  ASSERT_GT(nth, 0);
  WriteBytes(dir.File("Quorvel.ini"), ManyUsers(3));
  const RunResult result = RunPwmigrate(shim.Options(dir, Fail("fstatat", nth, EIO)));
  EXPECT_EQ(result.out, Shown(1) + kFailed);
  EXPECT_EQ(result.exit_code, 6);
  EXPECT_NE(result.err.find(Err("Hinweis: Die letzte Änderung hat " + dir.File("Quorvel.ini") +
                                " erreicht; ob sie dort dauerhaft steht, konnte pwmigrate nicht "
                                "prüfen.")),
            std::string::npos)
      << result.err;
  EXPECT_EQ(ReadBytes(dir.File("Quorvel.ini")), ManyUsers(3, 1));
}

// Another program that holds the file while the run waits at its move (a
// lease: EAGAIN), saves and lets it go: the retried move looks again, and
// the save is never written over; the user is not cut, nor shown.
TEST(DurableReplace, SaveOfAHolderWhileTheRunWaitsIsKept) {
  FaultLibrary shim;
  if (const std::string why = shim.Unusable(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  const std::string ini = dir.File("Quorvel.ini");
  WriteBytes(ini, ManyUsers(3));
  const std::string saved = ManyUsers(3) + "[saved]\r\n";
  const RunResult result = RunPwmigrate(
      shim.Options(dir, And(Fail("rename-exchange", 1, EAGAIN),
                            {Setting("_RUN", "printf '[saved]\\r\\n' >> '" + ini + "'")})));
  EXPECT_EQ(result.out, kFailed);
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.err, Err(kWaiting + "Ursache: Ein anderes Programm hat " + ini +
                            " während des Laufs geändert oder ersetzt.\r\n") +
                            CopyMadeNote(dir.File(kCopyName)));
  EXPECT_EQ(ReadBytes(ini), saved);
  EXPECT_EQ(Listing(dir), (Strings{"Quorvel.ini", kCopyName}));
}

// Another program that writes the file while the run reads it: the run
// refuses, so that it never judges or cuts a file that was in no one state.
TEST(DurableReplace, FileWrittenWhileItIsReadIsRefused) {
  FaultLibrary shim;
  if (const std::string why = shim.Unusable(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  const std::string ini = dir.File("Quorvel.ini");
  WriteBytes(ini, ManyUsers(3));
  const RunResult result = RunPwmigrate(shim.Options(
      dir, {Setting("_CALL", "read-file"), Setting("_RUN", "printf x >> '" + ini + "'")}));
  EXPECT_EQ(result.out, kFailed);
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.err, Err("Ursache: Ein anderes Programm hat " + ini +
                            " während des Laufs geändert oder ersetzt.\r\n"));
  EXPECT_EQ(ReadBytes(ini), ManyUsers(3) + "x");
  EXPECT_EQ(Listing(dir), Strings{"Quorvel.ini"});
}

// A file that only its group may write (0464) is no read-only file: root
// migrates it, and it keeps its mode.
TEST(Permissions, FileWritableByItsGroupAloneIsMigrated) {
  if (ProgramIsWindowsExe()) GTEST_SKIP() << kLinuxOnly;
  if (::geteuid() != 0) GTEST_SKIP() << "only root may write a file whose owner may not";
  TempDir dir;
  const std::string ini = dir.File("Quorvel.ini");
  WriteBytes(ini, ManyUsers(2));
  fs::permissions(ini, fs::perms(0464));
  RunOptions options;
  options.working_dir = dir.path().string();
  options.input_bytes = "\n";
  const RunResult result = RunPwmigrate(options);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(ReadBytes(ini), ManyUsers(2, 2));
  EXPECT_EQ(fs::status(ini).permissions(), fs::perms(0464));
}

// One replace alone, without the run's own hold around it: the replace
// holds an interrupt back itself while its new file has a name.
TEST(DurableReplace, HoldsInterruptsWhileTheNewFileHasAName) {
  FaultLibrary shim;
  if (const std::string why = shim.Unusable(); !why.empty()) GTEST_SKIP() << why;
  const std::string replace_once = TestSetting("PWMIGRATE_REPLACE_ONCE");
  for (const Strings& settings :
       {Raise("linkat", 1, SIGTERM), And(kNoUnnamedFiles, Raise("write-new", 1, SIGTERM))}) {
    TempDir dir;
    WriteBytes(dir.File("Quorvel.ini"), ManyUsers(1));
    RunOptions options = shim.Options(dir, settings);
    options.program = replace_once;
    options.arguments = {dir.File("Quorvel.ini"), "user-u0", "password", "pw0"};
    const RunResult result = RunPwmigrate(options);
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_EQ(ReadBytes(dir.File("Quorvel.ini")), ManyUsers(1, 1));
    EXPECT_EQ(Listing(dir), Strings{"Quorvel.ini"});
  }
}

// A restore at exact faults: one that fails before the copy took the file's
// place changes nothing and removes what it kept, unless another program
// changed the file meanwhile (then what it kept stays, named); one whose
// replace took effect is reported as made, whatever fails after it, also
// where another program saved into it then and kept what it put back.
TEST(RestoreFaults, ReportWhatWasMade) {
  FaultLibrary shim;
  if (const std::string why = shim.Unusable(); !why.empty()) GTEST_SKIP() << why;
  struct Fault {
    const char* name;
    Strings settings;
    int exit;
    bool restored;
    bool kept;
    std::string saved = "";  // what another program's save added to the restored file
  };
  for (const Fault& fault :
       {Fault{"the replace's move fails", Fail("rename-exchange", 1, EIO), 3, false, false},
        Fault{"the file is saved while the move waits",
              And(Fail("rename-exchange", 1, EAGAIN),
                  {Setting("_RUN", "printf '; saved\r\n' >> Quorvel.ini")}),
              3, false, true},
        Fault{"the restored file is saved right after the move",
              {Setting("_CALL", "rename-exchange"),
               Setting("_RUN", "printf '; saved\r\n' >> Quorvel.ini")},
              6,
              true,
              true,
              "; saved\r\n"},
        Fault{"the folder flush after the replace fails", Fail("fsync-dir", 2, EIO), 6, true, true},
        Fault{"the report's line fails", Fail("write-stdout", 1, EIO), 6, true, true},
        // Given up after 3 writes in a row that took nothing.
        Fault{"the report's line is taken by nobody", Times(Nothing("write-stdout", 1), 3), 6, true,
              true}}) {
    SCOPED_TRACE(fault.name);
    TempDir dir;
    WriteBytes(dir.File("Quorvel.ini"), ManyUsers(3, 3));
    WriteBytes(dir.File(kCopyName), ManyUsers(3));
    RunOptions options = shim.Options(dir, fault.settings);
    options.arguments = {"--restore", "--batch"};
    const RunResult result = RunPwmigrate(options);
    EXPECT_EQ(result.exit_code, fault.exit) << result.err;
    EXPECT_NE(result.out.find(std::string("pwmigrate status=") + std::to_string(fault.exit) +
                              " wiederhergestellt=" + (fault.restored ? "1" : "0")),
              std::string::npos)
        << result.out;
    const std::string now = ReadBytes(dir.File("Quorvel.ini"));
    if (fault.restored) {
      EXPECT_EQ(now, ManyUsers(3) + fault.saved);
    } else {
      EXPECT_TRUE(now.starts_with(ManyUsers(3, 3))) << now;
    }
    const Strings names = Listing(dir);
    EXPECT_EQ(names.size(), fault.kept ? 3u : 2u) << testing::PrintToString(names);
    if (fault.kept && !fault.restored) {
      EXPECT_NE(result.err.find("Quorvel.ini.vor-wiederherstellung-"), std::string::npos)
          << result.err;
    }
  }
}

// A hang-up that the starting shell ignores (nohup) is no interrupt: the run
// goes on to its end as if it had not come.
TEST(Interrupts, IgnoredHangUpIsNoInterrupt) {
  FaultLibrary shim;
  if (const std::string why = shim.Unusable(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  WriteBytes(dir.File("Quorvel.ini"), ManyUsers(3));
  RunOptions options = shim.Options(dir, Raise("rename-exchange", 1, SIGHUP));
  options.ignore_hangup = true;
  const RunResult result = RunPwmigrate(options);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, Shown(3) + kDone);
  EXPECT_EQ(result.err, CopyMadeNote(dir.File(kCopyName)));
  EXPECT_EQ(ReadBytes(dir.File("Quorvel.ini")), ManyUsers(3, 3));
}

// A SIGQUIT whose default action would write a core file with every password
// into the folder.
TEST(CoreDumps, AreNeverWritten) {
  FaultLibrary shim;
  if (const std::string why = shim.Unusable(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  WriteBytes(dir.File("Quorvel.ini"), ManyUsers(3));
  RunOptions options = shim.Options(dir, Raise("rename-exchange", 2, SIGQUIT));
  options.allow_core_dumps = true;
  const RunResult result = RunPwmigrate(options);
  EXPECT_EQ(result.signal, SIGQUIT);
  EXPECT_FALSE(result.core_dumped);
  EXPECT_EQ(Listing(dir), (Strings{"Quorvel.ini", kCopyName}));
}

// Kills at random moments: the file is always whole (some users cut, in
// order), and whatever a kill left, the next run removes.
TEST(Kills, AtRandomMomentsLeaveTheFileWhole) {
  if (ProgramIsWindowsExe()) GTEST_SKIP() << kLinuxOnly;
  std::mt19937 random(20261215);
  for (int kill = 0; kill < 8; ++kill) {
    TempDir dir;
    WriteBytes(dir.File("Quorvel.ini"), ManyUsers(1500));
    RunOptions options;
    options.working_dir = dir.path().string();
    options.input = Input::kOpenPipe;
    const std::chrono::milliseconds delay(std::uniform_int_distribution<int>(5, 1500)(random));
    SCOPED_TRACE(testing::Message() << "after " << delay.count() << " ms");
    {
      RunningProgram program(options);
      std::this_thread::sleep_for(delay);
      program.Signal(SIGKILL);
      EXPECT_EQ(program.Finish().signal, SIGKILL);
    }
    const std::optional<int> cut = MigratedUsers(ReadBytes(dir.File("Quorvel.ini")), 1500);
    ASSERT_TRUE(cut.has_value());
    // A run that cut anything made its record first, whole.
    if (*cut > 0) {
      EXPECT_EQ(ReadBytes(dir.File(kCopyName)), ManyUsers(1500));
    }
    // The next run removes what the kill left and does the rest.
    options.input = Input::kText;
    const RunResult next = RunPwmigrate(options);
    EXPECT_EQ(next.exit_code, 0);
    EXPECT_TRUE(next.out.ends_with(kDone));
    EXPECT_EQ(ReadBytes(dir.File("Quorvel.ini")), ManyUsers(1500, 1500));
    EXPECT_EQ(Listing(dir), (Strings{"Quorvel.ini", kCopyName}));
  }
}

// The file system's own refusals and links, each before the first write.
class Refusals : public testing::Test {
 protected:
  void SetUp() override {
    if (ProgramIsWindowsExe()) GTEST_SKIP() << kLinuxOnly;
    WriteBytes(dir_.File("real.ini"), ManyUsers(2));
    options_.working_dir = dir_.path().string();
    options_.input_bytes = "\n";
  }
  // The run fails with a cause that starts so; nothing changed.
  void ExpectRefused(const std::string& cause, const Strings& listing) {
    const RunResult result = RunPwmigrate(options_);
    EXPECT_EQ(result.out, kFailed);
    EXPECT_TRUE(result.err.starts_with("Ursache: " + cause)) << result.err;
    EXPECT_EQ(ReadBytes(dir_.File("real.ini")), ManyUsers(2));
    EXPECT_EQ(Listing(dir_), listing);
  }
  TempDir dir_;
  RunOptions options_;
};

// The second name is named, so that the operator knows what to remove.
TEST_F(Refusals, SecondHardLink) {
  fs::create_hard_link(dir_.File("real.ini"), dir_.File("Quorvel.ini"));
  ExpectRefused(dir_.File("Quorvel.ini") + " hat einen zweiten Namen, " + dir_.File("real.ini") +
                    " (ein harter Link)",
                {"Quorvel.ini", "real.ini"});
}

// A copy that is a second name of Quorvel.ini itself: refused, and the
// cause advises removing neither of the two.
TEST_F(Refusals, CopyThatIsASecondNameOfTheFileAdvisesNoRemoval) {
  fs::rename(dir_.File("real.ini"), dir_.File("Quorvel.ini"));
  fs::create_symlink("Quorvel.ini", dir_.File("real.ini"));
  fs::create_hard_link(dir_.File("Quorvel.ini"), dir_.File(kCopyName));
  ExpectRefused(dir_.File(kCopyName) + " hat mehr als einen Namen (harte Links).\r\n",
                {"Quorvel.ini", kCopyName, "real.ini"});
}

// A file whose copy's name would pass the file system's 255 bytes can never
// be migrated: refused before any write, by the run and the dry run.
TEST_F(Refusals, CopyNameTooLongForTheFileSystem) {
  const std::string name = std::string(240, 'x') + ".ini";
  fs::rename(dir_.File("real.ini"), dir_.File(name));
  fs::create_symlink(name, dir_.File("real.ini"));
  fs::create_symlink(name, dir_.File("Quorvel.ini"));
  const std::string cause = Err("Der Name " + dir_.File(name) +
                                ".vor-migration ist zu lang für das Dateisystem (höchstens 255 "
                                "Bytes je Name)");
  ExpectRefused(cause, {"Quorvel.ini", "real.ini", name});
  options_.arguments = {"--dry-run"};
  const RunResult dry_run = RunPwmigrate(options_);
  EXPECT_EQ(dry_run.exit_code, 3);
  EXPECT_TRUE(dry_run.err.starts_with("Ursache: " + cause)) << dry_run.err;
}

// A rename in such a folder fails after the new file was made, and the new
// file could not be removed either.
TEST_F(Refusals, AppendOnlyFolder) {
  fs::rename(dir_.File("real.ini"), dir_.File("Quorvel.ini"));
  fs::create_symlink("Quorvel.ini", dir_.File("real.ini"));
  const std::string folder = dir_.path().string();
  if (std::system(("chattr +a '" + folder + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no chattr, or not root, or a file system without the flag";
  }
  struct Unflag {
    std::string folder;
    ~Unflag() { static_cast<void>(std::system(("chattr -a '" + folder + "'").c_str())); }
  } unflag{folder};
  ExpectRefused(Err(folder + " ist als unveränderlich oder nur zum Anhängen markiert"),
                {"Quorvel.ini", "real.ini"});
}

// An immutable or append-only Quorvel.ini: the run refuses it, naming it as
// such, and so does the dry run.
TEST_F(Refusals, ImmutableAndAppendOnlyFiles) {
  fs::rename(dir_.File("real.ini"), dir_.File("Quorvel.ini"));
  fs::create_symlink("Quorvel.ini", dir_.File("real.ini"));
  const std::string file = dir_.File("Quorvel.ini");
  for (const char* flag : {"+i", "+a"}) {
    SCOPED_TRACE(flag);
    if (std::system(("chattr " + std::string(flag) + " '" + file + "' 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "no chattr, or not root, or a file system without the flag";
    }
    struct Unflag {
      std::string file;
      ~Unflag() { static_cast<void>(std::system(("chattr -i -a '" + file + "'").c_str())); }
    } unflag{file};
    const std::string cause = Err(file + " ist als unveränderlich oder nur zum Anhängen markiert");
    ExpectRefused(cause, {"Quorvel.ini", "real.ini"});
    options_.arguments = {"--dry-run"};
    const RunResult dry_run = RunPwmigrate(options_);
    options_.arguments.clear();
    EXPECT_EQ(dry_run.exit_code, 3);
    EXPECT_TRUE(dry_run.err.starts_with("Ursache: " + cause)) << dry_run.err;
  }
}

// Two folders whose Quorvel.ini leads to one file: the lock is on the folder
// that is written, so one run fails and every user is cut once.
TEST(Locks, TwoRunsThroughLinksToOneFile) {
  if (ProgramIsWindowsExe()) GTEST_SKIP() << kLinuxOnly;
  TempDir real, first_dir, second_dir;
  WriteBytes(real.File("Quorvel.ini"), ManyUsers(50));
  fs::create_symlink(real.File("Quorvel.ini"), first_dir.File("Quorvel.ini"));
  fs::create_symlink(real.File("Quorvel.ini"), second_dir.File("Quorvel.ini"));
  RunOptions options;
  options.input = Input::kOpenPipe;
  options.working_dir = first_dir.path().string();
  RunningProgram first(options);
  options.working_dir = second_dir.path().string();
  RunningProgram second(options);
  for (RunningProgram* run : {&first, &second}) {
    EXPECT_TRUE(run->AwaitOutputEnding({kDone, kFailed}, std::chrono::seconds(60)));
    run->CloseInput();
  }
  RunResult results[] = {first.Finish(), second.Finish()};
  if (results[0].out == kFailed) std::swap(results[0], results[1]);
  EXPECT_EQ(results[0].out, Shown(50) + kDone);
  EXPECT_EQ(results[1].out, kFailed);
  EXPECT_EQ(results[1].err,
            Err("Ursache: pwmigrate läuft bereits in " + real.path().string() + ".\r\n"));
  EXPECT_EQ(ReadBytes(real.File("Quorvel.ini")), ManyUsers(50, 50));
}

// Another run that replaces the file while this one looks at it is told as
// that run, never as a change by another program: the lock comes first.
TEST(Locks, AnotherRunsReplaceWhileTheFileIsLookedAtIsASecondRun) {
  FaultLibrary shim;
  if (const std::string why = shim.Unusable(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  RunAtItsPrompt first(dir, 3);
  // The first run's rename, as if it fell between two looks of the second.
  const std::string replace =
      "cd '" + dir.path().string() + "' && cp -p Quorvel.ini .other && mv .other Quorvel.ini";
  const RunResult second = RunPwmigrate(shim.Options(
      dir, {Setting("_CALL", "fstatat"), Setting("_NTH", "2"), Setting("_RUN", replace)}));
  EXPECT_EQ(second.out, kFailed);
  EXPECT_EQ(second.err,
            Err("Ursache: pwmigrate läuft bereits in " + dir.path().string() + ".\r\n"));
  EXPECT_EQ(first.Finish().exit_code, 0);
  EXPECT_EQ(ReadBytes(dir.File("Quorvel.ini")), ManyUsers(3, 3));
}

// What a killed run left is removed only under the lock: without one (a file
// system that gives none) another run's new file could be taken for it.
TEST(Leftovers, AreRemovedOnlyUnderTheLock) {
  FaultLibrary shim;
  if (const std::string why = shim.Unusable(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  WriteBytes(dir.File("Quorvel.ini"), ManyUsers(1));
  WriteBytes(dir.File(".pwmigrate-0123456789abcdef.tmp"), "old copy");
  EXPECT_EQ(RunPwmigrate(shim.Options(dir, Fail("flock-dir", 1, ENOLCK))).exit_code, 0);
  EXPECT_EQ(Listing(dir), (Strings{"<tmp>", "Quorvel.ini", kCopyName}));
  EXPECT_EQ(RunPwmigrate(shim.Options(dir, {})).exit_code, 0);
  EXPECT_EQ(Listing(dir), (Strings{"Quorvel.ini", kCopyName}));
}

// What a killed run may leave is removed by the next one, and nothing else.
TEST(Leftovers, OnlyTheToolsOwnAreRemoved) {
  if (ProgramIsWindowsExe()) GTEST_SKIP() << kLinuxOnly;
  TempDir dir;
  WriteBytes(dir.File("Quorvel.ini"), ManyUsers(1));
  const Strings others = {".pwmigrate-0123456789ABCDEF.tmp", ".pwmigrate-0123.tmp",
                          ".pwmigrate-0123456789abcdef.tmp.bak", "Quorvel.ini"};
  for (const std::string& name : others) {
    if (name != "Quorvel.ini") WriteBytes(dir.File(name), "keep");
  }
  WriteBytes(dir.File(".pwmigrate-0123456789abcdef.tmp"), "old copy");
  fs::create_directory(dir.File(".pwmigrate-fedcba9876543210.tmp"));
  fs::create_symlink("Quorvel.ini", dir.File(".pwmigrate-1111111111111111.tmp"));
  RunOptions options;
  options.working_dir = dir.path().string();
  EXPECT_EQ(RunPwmigrate(options).exit_code, 0);
  Strings expected = others;
  expected.push_back(".pwmigrate-fedcba9876543210.tmp");
  expected.push_back(".pwmigrate-1111111111111111.tmp");
  expected.push_back(kCopyName);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.Names(), expected);
}

}  // namespace
}  // namespace pwmigrate
