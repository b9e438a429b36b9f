// The usual Linux set-up: the Quorvel folder belongs to the product's service
// account, and the operator runs the tool as root. The account can neither
// steer the run into another file, at its start or between two users, nor
// make it show a user it did not cut; and for an operator without root, the
// dry run's verdict is the run's own.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "tests/support/case_name.h"
#include "tests/support/endings.h"
#include "tests/support/fault_library.h"
#include "tests/support/many_users.h"
#include "tests/support/program_texts.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace pwmigrate {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Strings = std::vector<std::string>;

constexpr unsigned kService = 1500;  // the product's account, which owns the folder
constexpr unsigned kOther = 1600;    // yet another account

// "Benutzer u0 migriert\r\n" ... for the first n users.
std::string Shown(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "Benutzer u" + std::to_string(i) + " migriert\r\n";
  return out;
}

void Own(const fs::path& path, unsigned user, unsigned group) {
  ASSERT_EQ(::lchown(path.c_str(), user, group), 0) << path;
}

// The folders of a case: base (root's) holds the Quorvel folder (the
// service account's), a folder only root may enter with a file of users, and
// a folder of the service account with a file of users.
class SharedFolder : public testing::Test {
 public:
  const fs::path& secret() const { return secret_; }

  // The Quorvel folder made a small file system of its own (a tmpfs with
  // these options), the settings file in it; unmounted at the end.
  void MountSmall(const std::string& options) const {
    const std::string mount = "mount -t tmpfs -o mode=0755,uid=1500,gid=1500," + options +
                              " pwmigrate-test '" + quorvel_.string() + "'";
    ASSERT_EQ(std::system(mount.c_str()), 0) << mount;
    mounted_ = true;
    WriteBytes(ini_, ManyUsers(3));
    Own(ini_, kService, kService);
  }

 protected:
  void SetUp() override {
    if (ProgramIsWindowsExe()) GTEST_SKIP() << "Linux accounts";
    if (::geteuid() != 0) GTEST_SKIP() << "another account needs root";
    fs::create_directory(quorvel_);
    Own(quorvel_, kService, kService);
    fs::create_directory(root_only_);
    fs::permissions(root_only_, fs::perms(0700));
    WriteBytes(secret_, ManyUsers(3));
    fs::permissions(secret_, fs::perms(0600));
    fs::create_directory(theirs_.parent_path());
    Own(theirs_.parent_path(), kService, kService);
    WriteBytes(theirs_, ManyUsers(3));
    Own(theirs_, kService, kService);
  }

  void TearDown() override {
    if (mounted_) static_cast<void>(std::system(("umount '" + quorvel_.string() + "'").c_str()));
  }

  // The settings file in the Quorvel folder, the service account's.
  void SettingsFile(const fs::path& path) {
    WriteBytes(path, ManyUsers(3));
    Own(path, kService, kService);
  }

  RunOptions Options(Strings arguments = {}) const {
    RunOptions options;
    options.working_dir = quorvel_.string();
    options.input_bytes = "\n";
    options.arguments = std::move(arguments);
    return options;
  }

  // Nothing outside the Quorvel folder changed.
  void ExpectOthersUntouched() {
    EXPECT_EQ(ReadBytes(secret_), ManyUsers(3));
    EXPECT_EQ(fs::status(secret_).permissions(), fs::perms(0600));
    EXPECT_EQ(ReadBytes(theirs_), ManyUsers(3));
  }

  TempDir base_;
  fs::path quorvel_ = base_.path() / "quorvel";
  fs::path ini_ = quorvel_ / "Quorvel.ini";
  fs::path root_only_ = base_.path() / "root-only";
  fs::path secret_ = root_only_ / "secret.ini";
  fs::path theirs_ = base_.path() / "theirs" / "theirs.ini";
  mutable bool mounted_ = false;
};

// A swap by the service account right after user 1 is cut (its move made
// durable).
struct Race {
  const char* name;
  bool through_link;  // Quorvel.ini is the account's link to data/Quorvel.ini
  const char* swap;   // a shell command the account runs in the Quorvel folder
  const char* moved;  // where the file the run began with is afterwards
};

void PrintTo(const Race& race, std::ostream* os) { *os << race.name; }

class Races : public SharedFolder, public testing::WithParamInterface<Race> {};

// Each swap is found before the next write: the run refuses, every user it
// showed was cut in the file it began with, and nothing outside the Quorvel
// folder was written.
TEST_P(Races, AreRefusedBeforeTheNextWrite) {
  const Race& race = GetParam();
  const FaultLibrary library;
  if (const std::string why = library.Unusable(); !why.empty()) GTEST_SKIP() << why;
  if (race.through_link) {
    fs::create_directory(quorvel_ / "data");
    Own(quorvel_ / "data", kService, kService);
    SettingsFile(quorvel_ / "data" / "Quorvel.ini");
    fs::create_symlink("data/Quorvel.ini", ini_);
    Own(ini_, kService, kService);
  } else {
    SettingsFile(ini_);
  }
  RunOptions options = Options();
  const std::string as_service = "setpriv --reuid=" + std::to_string(kService) +
                                 " --regid=" + std::to_string(kService) + " --clear-groups";
  library.AddTo(
      options, quorvel_.string(),
      {"_CALL=fsync-dir", "_NTH=2",
       "_RUN=cd '" + quorvel_.string() + "' && " + as_service + " sh -c '" + race.swap + "'"});
  const RunResult result = RunPwmigrate(options);
  EXPECT_EQ(result.out, Shown(1) + kFailed);
  EXPECT_EQ(result.exit_code, 6);
  EXPECT_TRUE(result.err.starts_with("Ursache: Ein anderes Programm hat ")) << result.err;
  EXPECT_EQ(ReadBytes(quorvel_ / race.moved), ManyUsers(3, 1));
  ExpectOthersUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Table, Races,
    testing::Values(
        Race{"file replaced by a link to a root-only file", false,
             "mv Quorvel.ini moved.ini && ln -s ../root-only/secret.ini Quorvel.ini", "moved.ini"},
        Race{"file replaced by a link to the account's own file", false,
             "mv Quorvel.ini moved.ini && ln -s ../theirs/theirs.ini Quorvel.ini", "moved.ini"},
        Race{"link swapped for one to a root-only file", true,
             "ln -sfn ../root-only/secret.ini Quorvel.ini", "data/Quorvel.ini"},
        Race{"folder the link leads through swapped", true,
             "mv data data.old && mkdir data && ln -s ../../root-only/secret.ini data/Quorvel.ini",
             "data.old/Quorvel.ini"}),
    NameField());

// The service account puts a file of its own at the temporary name of root's
// new file, between its naming and the move: the name then holds the
// account's file, and the run does not report the user as migrated.
TEST_F(SharedFolder, NewFileSwappedBeforeTheMoveIsNotReportedAsMigrated) {
  const FaultLibrary library;
  if (const std::string why = library.Unusable(); !why.empty()) GTEST_SKIP() << why;
  SettingsFile(ini_);
  RunOptions options = Options();
  library.AddTo(options, quorvel_.string(),
                {"_CALL=linkat", "_NTH=2",
                 "_RUN=cd '" + quorvel_.string() +
                     "' && setpriv --reuid=1500 --regid=1500 --clear-groups sh -c 'for f in "
                     ".pwmigrate-*.tmp; do echo theirs > x && mv -f x \"$f\"; done'"});
  const RunResult result = RunPwmigrate(options);
  EXPECT_EQ(result.out, kFailed);
  EXPECT_TRUE(result.err.starts_with(Err("Ursache: Ein anderes Programm hat " + ini_.string() +
                                         " während des Laufs geändert oder ersetzt.")))
      << result.err;
  EXPECT_EQ(ReadBytes(ini_), "theirs\n");
  ExpectOthersUntouched();
}

// What the operator runs as, and what the case does to the folder.
struct Verdict {
  const char* name;
  std::function<void(const SharedFolder&, const fs::path& ini)> arrange;
  bool as_service;    // the operator is the service account, not root
  const char* cause;  // what the cause line starts with, after "Ursache: ", {ini}/{dir} replaced
  bool opens = true;  // the dry run resolves and reads the file before it refuses
};

void PrintTo(const Verdict& verdict, std::ostream* os) { *os << verdict.name; }

class Verdicts : public SharedFolder, public testing::WithParamInterface<Verdict> {};

// A dry run that finds the run would fail says so with the run's own cause,
// and the run then refuses before anything changes.
TEST_P(Verdicts, OfTheDryRunAreTheRunsOwn) {
  const Verdict& verdict = GetParam();
  SettingsFile(ini_);
  verdict.arrange(*this, ini_);
  std::string cause = std::string("Ursache: ") + verdict.cause;
  for (const auto& [mark, path] : {std::pair<std::string, std::string>{"{ini}", ini_.string()},
                                   std::pair<std::string, std::string>{"{dir}", quorvel_}}) {
    for (std::size_t at; (at = cause.find(mark)) != std::string::npos;) {
      cause.replace(at, mark.size(), path);
    }
  }
  for (const bool dry_run : {true, false}) {
    SCOPED_TRACE(dry_run ? "dry run" : "run");
    RunOptions options = Options(dry_run ? Strings{"--dry-run"} : Strings{});
    if (verdict.as_service) options.user = kService;
    const RunResult result = RunPwmigrate(options);
    const std::string file_line =
        verdict.opens ? "Einstellungsdatei: " + ini_.string() + "\r\n" : "";
    EXPECT_EQ(result.out, dry_run ? file_line + kFailedLine : kFailed);
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_TRUE(result.err.starts_with(Err(cause))) << result.err;
  }
  EXPECT_EQ(ReadBytes(secret_), ManyUsers(3));
  fs::permissions(quorvel_, fs::perms(0700), fs::perm_options::add);
  EXPECT_EQ(ReadBytes(ini_), ManyUsers(3));
  Strings names;
  for (const auto& entry : fs::directory_iterator(quorvel_)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, Strings{"Quorvel.ini"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, Verdicts,
    testing::Values(
        // Found before this change too, for comparison.
        Verdict{
            "read-only file",
            [](const SharedFolder&, const fs::path& ini) { fs::permissions(ini, fs::perms(0444)); },
            true, "{ini} ist schreibgeschützt."},
        Verdict{"no write permission on the file",
                [](const SharedFolder&, const fs::path& ini) { Own(ini, 0, 0); }, true,
                "Keine Berechtigung, {ini} zu schreiben."},
        // Found now, where the run used to fail after the dry run passed.
        Verdict{"a folder the operator may write but not read",
                [](const SharedFolder&, const fs::path& ini) {
                  fs::permissions(ini.parent_path(), fs::perms(0300));
                },
                true, "Keine Berechtigung, {dir} zu lesen.", false},
        Verdict{"a file of a group the operator is not in",
                [](const SharedFolder&, const fs::path& ini) {
                  Own(ini, kService, 0);
                  fs::permissions(ini, fs::perms(0640));
                },
                true, "{ini} gehört 1500 (Gruppe root); nur ein Administrator kann"},
        Verdict{"another user's file that the group may write",
                [](const SharedFolder&, const fs::path& ini) {
                  Own(ini, kOther, kService);
                  fs::permissions(ini, fs::perms(0660));
                },
                true, "{ini} gehört 1600 (Gruppe 1500); nur ein Administrator kann"},
        Verdict{"another user's file that an ACL entry lets the operator write",
                [](const SharedFolder&, const fs::path& ini) {
                  Own(ini, kOther, kOther);
                  fs::permissions(ini, fs::perms(0600));
                  ASSERT_EQ(std::system(("setfacl -m u:1500:rw '" + ini.string() + "'").c_str()),
                            0);
                },
                true, "{ini} gehört 1600 (Gruppe 1600); nur ein Administrator kann"},
        Verdict{"a security attribute the operator cannot set",
                [](const SharedFolder&, const fs::path& ini) {
                  ASSERT_EQ(::setxattr(ini.c_str(), "security.pwmigrate-test", "1", 1, 0), 0);
                },
                true, "Das Attribut security.pwmigrate-test von {ini} kann nicht übertragen"},
        Verdict{"another account's link to a root-only file",
                [](const SharedFolder& folder, const fs::path& ini) {
                  fs::remove(ini);
                  fs::create_symlink(folder.secret(), ini);
                  Own(ini, kService, kService);
                },
                false, "{ini} ist ein Link eines anderen Benutzers auf ", false},
        // Room for what the run writes before its first cut: the copy and a
        // new file, their blocks and inodes.
        Verdict{"no room for the copy",
                [](const SharedFolder& folder, const fs::path&) { folder.MountSmall("size=4k"); },
                true,
                "Kein Platz auf dem Datenträger von {dir} für die Kopie und eine neue "
                "Quorvel.ini: nötig sind 8192 Bytes, frei 0."},
        Verdict{"room for the copy but not for the new file",
                [](const SharedFolder& folder, const fs::path&) { folder.MountSmall("size=8k"); },
                true,
                "Kein Platz auf dem Datenträger von {dir} für die Kopie und eine neue "
                "Quorvel.ini: nötig sind 8192 Bytes, frei 4096."},
        Verdict{"one free inode",
                [](const SharedFolder& folder, const fs::path&) {
                  folder.MountSmall("size=1m,nr_inodes=3");
                },
                false,
                "Kein Platz auf dem Datenträger von {dir} für die Kopie und eine neue "
                "Quorvel.ini; es können dort keine Dateien mehr angelegt werden"}),
    NameField());

// A file that grows (its users get their sections) stands twice during a
// later write, before and after: room for the copy and one largest file is
// not enough, and the dry run and the run refuse before the first cut.
TEST_F(SharedFolder, RoomCountsTheFileBesideItsReplacement) {
  MountSmall("size=40k");
  std::string users = "[users]\r\n";
  for (int i = 0; i < 600; ++i) users += "u" + std::to_string(i) + "=1\r\n";
  WriteBytes(ini_, users);
  for (const bool dry_run : {true, false}) {
    SCOPED_TRACE(dry_run ? "dry run" : "run");
    RunOptions options = Options(dry_run ? Strings{"--dry-run"} : Strings{});
    options.user = kService;
    const RunResult result = RunPwmigrate(options);
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_TRUE(result.err.starts_with(Err("Ursache: Kein Platz auf dem Datenträger von " +
                                           quorvel_.string() +
                                           " für die Kopie und eine neue Quorvel.ini: nötig sind "
                                           "40960 Bytes, frei 32768.")))
        << result.err;
  }
  EXPECT_EQ(ReadBytes(ini_), users);
}

// The restore's dry run checks the room as the restore does: the file kept
// and the copy's bytes beside the old file while it is replaced; neither
// changes anything where they do not fit, nor leaves a kept file.
TEST_F(SharedFolder, RestoreAndItsDryRunCheckTheRoom) {
  MountSmall("size=12k");
  WriteBytes(ini_, ManyUsers(3, 3));
  Own(ini_, kService, kService);
  WriteBytes(quorvel_ / kCopyName, ManyUsers(3));
  Own(quorvel_ / kCopyName, kService, kService);
  for (const bool dry_run : {true, false}) {
    SCOPED_TRACE(dry_run ? "dry run" : "restore");
    RunOptions options = Options(dry_run ? Strings{"--restore", "-n"} : Strings{"--restore"});
    options.user = kService;
    const RunResult result = RunPwmigrate(options);
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_TRUE(result.err.starts_with(
        Err("Ursache: Kein Platz auf dem Datenträger von " + quorvel_.string() +
            " für die aufbewahrte Datei und die zurückgeholte Quorvel.ini: nötig sind 8192 Bytes, "
            "frei 4096.")))
        << result.err;
  }
  EXPECT_EQ(ReadBytes(ini_), ManyUsers(3, 3));
  Strings names;
  for (const auto& entry : fs::directory_iterator(quorvel_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Strings{"Quorvel.ini", kCopyName}));
}

// In a folder where another account may add files (sticky, 1777, like
// /tmp), a copy that account planted, or a real one whose owner or mode was
// changed later, is never trusted and never treated as absent: the run, the
// dry run (which still shows what the copy would decide) and the restore
// refuse, naming what differs, and root's file stays as it is.
struct Planted {
  const char* name;
  std::function<void(const fs::path& copy)> arrange;
  const char* doubt;  // what the cause says after "Die Kopie {copy} "
};

void PrintTo(const Planted& planted, std::ostream* os) { *os << planted.name; }

class PlantedCopies : public SharedFolder, public testing::WithParamInterface<Planted> {};

TEST_P(PlantedCopies, AreRefusedAndProtectAllTheSame) {
  const Planted& planted = GetParam();
  Own(quorvel_, 0, 0);
  fs::permissions(quorvel_, fs::perms(01777));
  WriteBytes(ini_, ManyUsers(3, 1));
  fs::permissions(ini_, fs::perms(0600));
  const fs::path copy = quorvel_ / kCopyName;
  WriteBytes(copy, ManyUsers(3));
  fs::permissions(copy, fs::perms(0600));
  planted.arrange(copy);
  std::string doubt = planted.doubt;
  doubt.replace(doubt.find("{ini}"), 5, ini_.string());
  // What differs, and that pwmigrate never makes such a copy: no advice that
  // would make a copy of unknown origin trusted.
  const auto says_the_truth = [&](const std::string& err) {
    EXPECT_TRUE(err.starts_with(Err("Ursache: Die Kopie " + copy.string() + " (angelegt am ")))
        << err;
    EXPECT_NE(err.find(Err(doubt)), std::string::npos) << err;
    EXPECT_NE(err.find(Err(". pwmigrate legt seine Kopie immer mit dem Besitzer und den Rechten "
                           "von Quorvel.ini an: Diese Datei stammt so, wie sie ist, nicht von "
                           "pwmigrate. pwmigrate traut ihr nicht und hat nichts geändert.")),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("geben Sie ihr"), std::string::npos) << err;
  };
  const RunResult run = RunPwmigrate(Options());
  EXPECT_EQ(run.out, kFailed);
  EXPECT_EQ(run.exit_code, 3);
  says_the_truth(run.err);
  // The copy's word is shown as such, never as a verdict.
  const RunResult dry_run = RunPwmigrate(Options({"-n"}));
  EXPECT_EQ(dry_run.out,
            Out("Einstellungsdatei: " + ini_.string() +
                "\r\nBenutzer u0: laut der nicht vertrauenswürdigen Kopie bereits migriert "
                "(ungeprüft)\r\nBenutzer u1: laut der nicht vertrauenswürdigen Kopie noch zu "
                "migrieren (ungeprüft)\r\nBenutzer u2: laut der nicht vertrauenswürdigen Kopie "
                "noch zu migrieren (ungeprüft)\r\n") +
                kFailedLine);
  EXPECT_EQ(dry_run.exit_code, 3);
  says_the_truth(dry_run.err);
  const RunResult restore = RunPwmigrate(Options({"--restore"}));
  EXPECT_EQ(restore.out, "Wiederherstellung fehlgeschlagen.\r\n");
  EXPECT_EQ(restore.exit_code, 3);
  says_the_truth(restore.err);
  EXPECT_EQ(ReadBytes(ini_), ManyUsers(3, 1));
  EXPECT_EQ(fs::status(ini_).permissions(), fs::perms(0600));
  Strings names;
  for (const auto& entry : fs::directory_iterator(quorvel_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Strings{"Quorvel.ini", kCopyName}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlantedCopies,
    testing::Values(Planted{"planted by the account",
                            [](const fs::path& copy) { Own(copy, kService, kService); },
                            "gehört 1500, {ini} gehört root"},
                    Planted{"writable by the account's group",
                            [](const fs::path& copy) {
                              Own(copy, 0, kService);
                              fs::permissions(copy, fs::perms(0660));
                            },
                            "darf die Gruppe 1500 ändern, {ini} aber nicht"},
                    Planted{"an ACL entry lets the account write it",
                            [](const fs::path& copy) {
                              ASSERT_EQ(
                                  std::system(
                                      ("setfacl -m u:1500:rw '" + copy.string() + "'").c_str()),
                                  0);
                            },
                            "darf der Benutzer 1500 ändern, {ini} aber nicht"},
                    Planted{"a real copy made writable by everyone later",
                            [](const fs::path& copy) { fs::permissions(copy, fs::perms(0606)); },
                            "darf jeder ändern, {ini} aber nicht"},
                    // Not only by its group, which may write it too.
                    Planted{"writable by everyone and its group",
                            [](const fs::path& copy) { fs::permissions(copy, fs::perms(0666)); },
                            "darf jeder ändern, {ini} aber nicht"}),
    NameField());

// Where other accounts may rename or delete files in the folder (writable
// by them, not sticky), the dry run says that the copy cannot protect there.
TEST_F(SharedFolder, DryRunSaysWhereTheCopyCannotProtect) {
  SettingsFile(ini_);
  fs::permissions(quorvel_, fs::perms(0777));
  const RunResult result = RunPwmigrate(Options({"-n"}));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.out.find(Out("Achtung: Andere Konten dürfen in diesem Ordner Dateien "
                                "umbenennen und löschen; dort kann die Kopie nicht sicher vor "
                                "einem zweiten Kürzen schützen.")),
            std::string::npos)
      << result.out;
  // The run itself, which a script starts without a dry run, says it too
  // (on standard error, as its dialogue is the product's).
  for (const Strings& arguments : {Strings{}, Strings{"--batch"}}) {
    const RunResult run = RunPwmigrate(Options(arguments));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find(Err("Achtung: Andere Konten dürfen in diesem Ordner")),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("Achtung"), std::string::npos);
  }
  fs::permissions(quorvel_, fs::perms(01777));
  EXPECT_EQ(RunPwmigrate(Options({"-n"})).out.find("Achtung"), std::string::npos);
  EXPECT_EQ(RunPwmigrate(Options({})).err.find("Achtung"), std::string::npos);
}

// The folder the run was started in, renamed and swapped for a link by the
// account that owns its parent right after the run asked for its path: the
// run, and a restore without a Quorvel.ini, still work in the folder itself,
// and nothing is written where the link leads.
TEST_F(SharedFolder, FolderSwappedAfterTheStartCannotRedirect) {
  const FaultLibrary library;
  if (const std::string why = library.Unusable(); !why.empty()) GTEST_SKIP() << why;
  const fs::path parent = base_.path() / "parent";
  fs::create_directory(parent);
  Own(parent, kService, kService);
  const fs::path folder = parent / "quorvel";
  fs::create_directory(folder);
  WriteBytes(root_only_ / "Quorvel.ini", ManyUsers(3));
  for (const bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "restore" : "run");
    fs::remove_all(parent / "quorvel.old");
    fs::remove(folder);
    fs::create_directory(folder);
    if (!restore) WriteBytes(folder / "Quorvel.ini", ManyUsers(3));
    if (restore) WriteBytes(folder / kCopyName, ManyUsers(3));
    RunOptions options = Options(restore ? Strings{"--restore"} : Strings{});
    options.working_dir = folder.string();
    library.AddTo(
        options, base_.path().string(),
        {"_CALL=getcwd", "_RUN=cd '" + parent.string() +
                             "' && setpriv --reuid=1500 --regid=1500 "
                             "--clear-groups sh -c 'mv quorvel quorvel.old && ln -s ../root-only "
                             "quorvel'"});
    const RunResult result = RunPwmigrate(options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(ReadBytes(parent / "quorvel.old" / "Quorvel.ini"),
              restore ? ManyUsers(3) : ManyUsers(3, 3));
    EXPECT_EQ(ReadBytes(root_only_ / "Quorvel.ini"), ManyUsers(3));
    EXPECT_FALSE(fs::exists(root_only_ / kCopyName));
    ExpectOthersUntouched();
  }
}

// The service account's link to a file of root's in the account's own
// folder: the account does not own what the link leads to, so root never
// follows it, though the folder is the account's.
TEST_F(SharedFolder, LinkOfTheAccountToARootFileInItsFolderIsRefused) {
  const fs::path roots = quorvel_ / "root.ini";
  WriteBytes(roots, ManyUsers(3));
  fs::permissions(roots, fs::perms(0600));
  fs::create_symlink("root.ini", ini_);
  Own(ini_, kService, kService);
  for (const bool dry_run : {true, false}) {
    SCOPED_TRACE(dry_run ? "dry run" : "run");
    const RunResult result = RunPwmigrate(Options(dry_run ? Strings{"-n"} : Strings{}));
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_TRUE(result.err.starts_with(
        Err("Ursache: " + ini_.string() + " ist ein Link eines anderen Benutzers auf ")))
        << result.err;
  }
  EXPECT_EQ(ReadBytes(roots), ManyUsers(3));
  EXPECT_FALSE(fs::exists(quorvel_ / "root.ini.vor-migration"));
}

// A file mounted over the settings file's name: a rename over it must fail,
// so the check refuses it before anything changes.
TEST_F(SharedFolder, BindMountIsRefusedByTheDryRunAndTheRun) {
  SettingsFile(ini_);
  const std::string mount = "mount --bind '" + theirs_.string() + "' '" + ini_.string() + "'";
  if (std::system((mount + " 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "no bind mounts here";
  struct Unmount {
    std::string path;
    ~Unmount() { static_cast<void>(std::system(("umount '" + path + "'").c_str())); }
  } unmount{ini_.string()};
  for (const bool dry_run : {true, false}) {
    const RunResult result = RunPwmigrate(Options(dry_run ? Strings{"-n"} : Strings{}));
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_TRUE(result.err.starts_with(Err("Ursache: " + ini_.string() + " ist ein Einhängepunkt")))
        << result.err;
  }
  EXPECT_EQ(ReadBytes(theirs_), ManyUsers(3));
}

}  // namespace
}  // namespace pwmigrate
