// pwmigrate.exe under what only Windows (here Wine) has: folders that the
// ANSI code page cannot name, paths past MAX_PATH, other programs that hold
// its files for a moment, UAC's VirtualStore, and cmd running the guide's
// script.
#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/endings.h"
#include "tests/support/many_users.h"
#include "tests/support/windows_process.h"

namespace pwmigrate {
namespace {

using namespace testing_support;
using Names = std::vector<std::wstring>;

const std::wstring kCopyName = L"Quorvel.ini.vor-migration";

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR folder = nullptr;
  std::wstring path;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &folder))) path = folder;
  ::CoTaskMemFree(folder);
  return path;
}

// A fresh folder in `within`, removed with everything in it afterwards.
class Folder {
 public:
  explicit Folder(const std::wstring& within) {
    path_ = within + L"\\pwmigrate-e2e-" + std::to_wstring(std::random_device()());
    MakeFolders(path_);
  }
  Folder() : Folder(Temp()) {}
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() { RemoveTree(path_); }
  const std::wstring& path() const { return path_; }

 private:
  static std::wstring Temp() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    return std::wstring(temp, length - 1);  // without its final backslash
  }
  std::wstring path_;
};

// Folders that the ANSI code page cannot name, or names only by a look-alike,
// and one whose temporary file's path passes MAX_PATH: each is migrated in
// place, and the look-alike sibling is not touched.
TEST(WideFolders, AreMigratedInPlace) {
  Folder base;
  const std::wstring sibling = base.path() + L"\\L\u00F3dz";  // "Lódz", in code page 1252
  MakeFolders(sibling);
  WriteFileW(sibling + L"\\Quorvel.ini", ManyUsers(2));
  std::wstring long_name = base.path() + L"\\";
  while (long_name.size() < 245) long_name += L'q';
  for (const std::wstring& folder :
       {base.path() + L"\\M\u00FCller", base.path() + L"\\\u041F\u0430\u0440\u043E\u043B\u0438",
        base.path() + L"\\\u8A2D\u5B9A", base.path() + L"\\\u0141\u00F3d\u017A", long_name}) {
    SCOPED_TRACE(testing::Message() << "folder of " << folder.size() << " characters");
    MakeFolders(folder);
    WriteFileW(folder + L"\\Quorvel.ini", ManyUsers(2));
    const ExeResult result = RunExe(folder, "\n");
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(result.out, "Benutzer u0 migriert\r\nBenutzer u1 migriert\r\n" + kDone);
    // One note, that the copy was made (its path in the console's code page).
    EXPECT_TRUE(result.err.starts_with("Hinweis: pwmigrate hat die Kopie ") &&
                result.err.ends_with(" angelegt. Sie verhindert, dass ein weiterer Lauf die "
                                     "Passw\x94rter noch einmal k\x81rzt: Bewahren Sie sie "
                                     "auf.\r\n") &&
                result.err.find('\n') == result.err.size() - 1)
        << result.err;
    EXPECT_EQ(ReadFileW(folder + L"\\Quorvel.ini"), ManyUsers(2, 2));
    EXPECT_EQ(NamesIn(folder), (Names{L"Quorvel.ini", kCopyName}));
  }
  EXPECT_EQ(ReadFileW(sibling + L"\\Quorvel.ini"), ManyUsers(2));
}

// Like a virus scanner: opens each new temporary file of the tool as soon as
// it can, without delete sharing, and holds it for a while.
class Scanner {
 public:
  Scanner(std::wstring folder, DWORD hold_ms)
      : folder_(std::move(folder)), hold_ms_(hold_ms), thread_([this] { Scan(); }) {}
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;
  ~Scanner() {
    stop_ = true;
    thread_.join();
  }
  int caught() const { return caught_; }

 private:
  void Scan() {
    std::set<std::wstring> seen;
    while (!stop_) {
      for (const std::wstring& name : NamesIn(folder_)) {
        if (!name.starts_with(L".pwmigrate-") || !seen.insert(name).second) continue;
        const std::wstring path = Long(folder_ + L"\\" + name);
        // The tool holds it alone while it writes; the scanner waits for its close.
        while (!stop_ && ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
          const HANDLE file =
              ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
          if (file == INVALID_HANDLE_VALUE) continue;
          ++caught_;
          ::Sleep(hold_ms_);
          ::CloseHandle(file);
          break;
        }
      }
    }
  }

  std::wstring folder_;
  DWORD hold_ms_;
  std::atomic<bool> stop_{false};
  std::atomic<int> caught_{0};
  std::thread thread_;
};

// Every round ends with every user migrated and no copy left, however the
// scanner's holds fall.
TEST(Scanners, HoldingTheNewFileDelayTheRunButNeverBreakIt) {
  struct Round {
    int users;
    DWORD hold_ms;
  };
  int caught = 0;
  for (const Round& round : {Round{300, 1}, Round{300, 1}, Round{10, 200}, Round{10, 200}}) {
    SCOPED_TRACE(testing::Message() << round.users << " users, held " << round.hold_ms << " ms");
    Folder folder;
    WriteFileW(folder.path() + L"\\Quorvel.ini", ManyUsers(round.users));
    ExeResult result;
    {
      const Scanner scanner(folder.path(), round.hold_ms);
      result = RunExe(folder.path(), "\n");
      caught += scanner.caught();
    }
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_TRUE(result.out.ends_with(kDone)) << result.out.substr(0, 200);
    EXPECT_EQ(ReadFileW(folder.path() + L"\\Quorvel.ini"), ManyUsers(round.users, round.users));
    EXPECT_EQ(NamesIn(folder.path()), (Names{L"Quorvel.ini", kCopyName}));
  }
  RecordProperty("temporary_files_held", caught);
  EXPECT_GT(caught, 0) << "the scanner never caught a temporary file: the test proved nothing";
}

// Like Explorer, an indexer or a backup agent: looks at the file's
// attributes every 0-2 ms, sharing everything, which keeps a rename over the
// file out while it looks, and no probe sees it.
class Looker {
 public:
  explicit Looker(std::wstring path) : path_(Long(path)), thread_([this] { Look(); }) {}
  Looker(const Looker&) = delete;
  Looker& operator=(const Looker&) = delete;
  ~Looker() {
    stop_ = true;
    thread_.join();
  }
  int looks() const { return looks_; }

 private:
  void Look() {
    std::minstd_rand random(std::random_device{}());
    while (!stop_) {
      const HANDLE file =
          ::CreateFileW(path_.c_str(), FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        ++looks_;
        ::CloseHandle(file);
      }
      ::Sleep(static_cast<DWORD>(random() % 2));
    }
  }

  std::wstring path_;
  std::atomic<bool> stop_{false};
  std::atomic<int> looks_{0};
  std::thread thread_;
};

// A program that only looks at the file is no denial: the run waits for
// each look to end, and migrates every user. (Wine's probe sees such a look
// at times, so the refusal of a look without the wait is caught by the
// seam's row, WindowsSteps.MoveBlockedByAnotherProgramNamesTheFile.)
TEST(Lookers, OfTheFileDelayTheRunButNeverBreakIt) {
  Folder folder;
  const std::wstring ini = folder.path() + L"\\Quorvel.ini";
  WriteFileW(ini, ManyUsers(30));
  ExeResult result;
  int looks = 0;
  {
    const Looker looker(ini);
    result = RunExe(folder.path(), "\n");
    looks = looker.looks();
  }
  EXPECT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_TRUE(result.out.ends_with(kDone)) << result.out.substr(0, 200);
  EXPECT_EQ(ReadFileW(ini), ManyUsers(30, 30));
  EXPECT_EQ(NamesIn(folder.path()), (Names{L"Quorvel.ini", kCopyName}));
  EXPECT_GT(looks, 0) << "the looker never looked: the test proved nothing";
}

// Another program that holds Quorvel.ini itself: a short hold is waited
// out; one past the budget ends the run with the file as it was. A holder
// that shares everything keeps the move out too, and the dry run says so.
TEST(Holders, OfTheFileAreWaitedOutForTenSeconds) {
  const struct {
    DWORD share;
    DWORD hold_ms;
    bool dry_run;
  } rows[] = {
      {0, 2'000, false},
      {0, 12'000, false},
      {FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 2'000, false},
      {FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 12'000, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "share " << row.share << ", held " << row.hold_ms << " ms"
                                    << (row.dry_run ? ", dry run" : ""));
    Folder folder;
    const std::wstring ini = folder.path() + L"\\Quorvel.ini";
    WriteFileW(ini, ManyUsers(3));
    const HANDLE held = ::CreateFileW(Long(ini).c_str(), GENERIC_READ | GENERIC_WRITE, row.share,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread release([&] {
      ::Sleep(row.hold_ms);
      ::CloseHandle(held);
    });
    const ExeResult result =
        row.dry_run ? RunExe(folder.path(), "", {L"/n"}) : RunExe(folder.path(), "\n");
    release.join();
    const bool waited_out = row.hold_ms < 10'000;
    EXPECT_EQ(result.exit_code, waited_out ? 0u : 3u);
    // The operator is told of the wait at once, and once (standard error in
    // the OEM code page 437 of Wine's C locale: 0x94 is the "ö").
    EXPECT_TRUE(
        result.err.starts_with("Warte auf die Datei Quorvel.ini, die ein anderes Programm ge\x94"
                               "ffnet hat ...\r\n"))
        << result.err;
    if (waited_out) {
      EXPECT_TRUE(result.out.ends_with(kDone)) << result.out;
      EXPECT_EQ(ReadFileW(ini), ManyUsers(3, 3));
      EXPECT_EQ(NamesIn(folder.path()), (Names{L"Quorvel.ini", kCopyName}));
    } else {
      if (!row.dry_run) {
        EXPECT_EQ(result.out, kFailed);
      }
      EXPECT_TRUE(
          result.err.ends_with("Quorvel.ini ist in einem anderen Programm ge\x94"
                               "ffnet; pwmigrate hat bis zu 10 Sekunden darauf gewartet.\r\n"))
          << result.err;
      EXPECT_EQ(ReadFileW(ini), ManyUsers(3));
      EXPECT_EQ(NamesIn(folder.path()), Names{L"Quorvel.ini"});
    }
  }
}

// A lock that cannot be taken is never run without: a folder at the lock
// file's name, which no run removes, stops the run and the dry run at once.
TEST(Locks, ThatCannotBeTakenStopTheRun) {
  Folder folder;
  const std::wstring ini = folder.path() + L"\\Quorvel.ini";
  WriteFileW(ini, ManyUsers(3));
  MakeFolders(folder.path() + L"\\.pwmigrate.lock");
  const ExeResult dry_run = RunExe(folder.path(), "", {L"/n"});
  const ExeResult run = RunExe(folder.path(), "\n");
  EXPECT_EQ(dry_run.exit_code, 3u);
  EXPECT_EQ(run.out, kFailed);
  for (const ExeResult* result : {&dry_run, &run}) {
    EXPECT_TRUE(result->err.starts_with("Ursache: Wo die Sperrdatei ")) << result->err;
    EXPECT_TRUE(result->err.find(".pwmigrate.lock hingeh\x94"
                                 "rt, steht ein Ordner") != std::string::npos)
        << result->err;
  }
  EXPECT_EQ(ReadFileW(ini), ManyUsers(3));
  EXPECT_EQ(NamesIn(folder.path()), (Names{L".pwmigrate.lock", L"Quorvel.ini"}));
}

// Standard output to NUL, a character device that is no console: every mode
// ends as to a file, with its exit code.
TEST(NulDevice, TakesTheOutputOfEveryMode) {
  Folder folder;
  const std::wstring ini = folder.path() + L"\\Quorvel.ini";
  WriteFileW(ini, ManyUsers(2));
  EXPECT_EQ(RunExe(folder.path(), "\n", {}, true).exit_code, 0u);
  EXPECT_EQ(ReadFileW(ini), ManyUsers(2, 2));
  EXPECT_EQ(RunExe(folder.path(), "", {L"/batch"}, true).exit_code, 0u);
  EXPECT_EQ(RunExe(folder.path(), "", {L"/n"}, true).exit_code, 0u);
  const Folder empty;
  EXPECT_EQ(RunExe(empty.path(), "", {L"/batch"}, true).exit_code, 8u);
}

// In a folder that UAC virtualizes, a copy of Quorvel.ini in the user's
// VirtualStore is what an old product reads: the run stops before it writes.
TEST(VirtualStore, CopyStopsTheRun) {
  const Folder installed(KnownFolder(FOLDERID_ProgramFiles));
  const std::wstring name = installed.path().substr(installed.path().find_last_of(L'\\') + 1);
  const std::wstring store = KnownFolder(FOLDERID_LocalAppData) + L"\\VirtualStore";
  const std::wstring copy_folder = store + installed.path().substr(2, installed.path().size() - 2);
  const std::wstring ini = installed.path() + L"\\Quorvel.ini";
  WriteFileW(ini, ManyUsers(2));

  // Without a copy, the run goes through.
  EXPECT_TRUE(RunExe(installed.path(), "\n").out.ends_with(kDone));
  WriteFileW(ini, ManyUsers(2));

  MakeFolders(copy_folder);
  WriteFileW(copy_folder + L"\\Quorvel.ini", ManyUsers(2));
  const ExeResult result = RunExe(installed.path(), "\n");
  RemoveTree(store + L"\\Program Files\\" + name);
  EXPECT_EQ(result.exit_code, 3u);
  EXPECT_EQ(result.out, kFailed);
  EXPECT_TRUE(
      result.err.starts_with("Ursache: Windows zeigt Quorvel eine andere Kopie der Datei: "))
      << result.err;
  EXPECT_TRUE(result.err.ends_with("\\VirtualStore\\Program Files\\" +
                                   std::string(name.begin(), name.end()) + "\\Quorvel.ini.\r\n"))
      << result.err;
  EXPECT_EQ(ReadFileW(ini), ManyUsers(2));
}

// The lines of the guide's indented block that begins with first, without
// their indentation.
std::vector<std::string> GuideBlock(const std::string& guide, const std::string& first) {
  const std::string indent = "     ";
  std::vector<std::string> lines;
  std::size_t at = guide.find("\r\n" + indent + first + "\r\n");
  if (at == std::string::npos) return lines;
  for (at += 2; guide.compare(at, indent.size(), indent) == 0;) {
    const std::size_t end = guide.find("\r\n", at);
    lines.push_back(guide.substr(at + indent.size(), end - at - indent.size()));
    at = end + 2;
  }
  return lines;
}

// The guide's script for several folders, as it stands, run by Wine's cmd
// (here its stand-in for Windows' own), from another folder than its own as
// a scheduled task starts it: each folder's exit code read right, though the
// runs end differently; the log with each run's line and the cause; and the
// guide's detection rule, applied to the dry run's line, true of a folder
// after its migration (also of one whose run left a user, 7) and not before.
// ordner.txt is made as the guide makes a line with an umlaut: by cmd's echo,
// in the code page that cmd reads it in.
TEST(Guide, ScriptForSeveralFoldersReadsEachExitCode) {
  const std::string guide = ReadFileW(GuidePath());
  std::string script;
  for (const std::string& line : GuideBlock(guide, "@echo off")) script += line + "\r\n";
  ASSERT_NE(script.find("pwmigrate.exe"), std::string::npos) << "no script in the guide";
  // cmd reads a script in the console's code page: the guide's is ASCII.
  EXPECT_TRUE(std::all_of(script.begin(), script.end(), [](char c) { return (c & 0x80) == 0; }));
  const std::string rule_line = "$zeile = & .\\pwmigrate.exe /batch /n | Select-String '";
  const std::size_t rule_at = guide.find(rule_line);
  ASSERT_NE(rule_at, std::string::npos) << "no detection rule in the guide";
  const std::size_t pattern_at = rule_at + rule_line.size();
  const std::regex migrated(guide.substr(pattern_at, guide.find('\'', pattern_at) - pattern_at));

  Folder base;
  // The guide's dry run: pwmigrate.exe /batch /n -C <folder>.
  const auto detected = [&](const std::wstring& folder) {
    std::istringstream lines(RunExe(base.path(), "", {L"/batch", L"/n", L"-C", folder}).out);
    for (std::string line; std::getline(lines, line);) {
      if (std::regex_search(line, migrated)) return true;
    }
    return false;
  };
  const std::wstring scripts = base.path() + L"\\Skripte 1";
  MakeFolders(scripts);
  WriteFileW(scripts + L"\\migration.cmd", script);
  ASSERT_TRUE(
      ::CopyFileW(Long(ExePath()).c_str(), Long(scripts + L"\\pwmigrate.exe").c_str(), FALSE));
  // A migrated file with a user the product added since, which a run leaves.
  std::string with_dora = ManyUsers(3, 3);
  with_dora.insert(with_dora.find("[user-u0]"), "dora=1\r\n");
  with_dora += "[user-dora]\r\npassword=dora5678\r\n";
  struct Row {
    std::wstring name;
    bool made;             // the folder is there
    std::string settings;  // Quorvel.ini, if any
    std::string copy;      // the copy, if any
    int exit_code;
    std::string after;  // Quorvel.ini after the script
    bool migrated;      // by the guide's rule, after the script
  };
  const std::string fresh = ManyUsers(3);
  const Row rows[] = {{L"Quorvel A", true, fresh, "", 0, ManyUsers(3, 3), true},
                      {L"Quorvel 100%", true, fresh, "[users]\r\nzoe=1\r\n", 3, fresh, false},
                      {L"Quorvel C", false, "", "", 2, "", false},
                      {L"M\u00FCller", true, fresh, "", 0, ManyUsers(3, 3), true},
                      {L"Quorvel D", true, with_dora, fresh, 7, with_dora, true},
                      {L"leer", true, "", "", 8, "", false}};
  for (const Row& row : rows) {
    const std::wstring folder = base.path() + L"\\" + row.name;
    if (row.made) MakeFolders(folder);
    if (!row.settings.empty()) WriteFileW(folder + L"\\Quorvel.ini", row.settings);
    if (!row.copy.empty()) WriteFileW(folder + L"\\" + kCopyName, row.copy);
    const ExeResult echo =
        RunCommand(scripts, L"cmd.exe /c \">> ordner.txt echo " + folder + L"\"");
    ASSERT_EQ(echo.exit_code, 0u);
  }
  EXPECT_FALSE(detected(base.path() + L"\\Quorvel A"));

  const ExeResult run = RunCommand(base.path(), L"cmd.exe /c \"" + scripts + L"\\migration.cmd\"");

  // The script's own is its last folder's, as the guide says.
  EXPECT_EQ(run.exit_code, 8u);
  std::istringstream shown(run.out);
  std::string log = ReadFileW(scripts + L"\\migration.log");
  std::size_t line_at = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "folder " << std::string(row.name.begin(), row.name.end()));
    std::string line;
    std::getline(shown, line);
    EXPECT_TRUE(line.ends_with(": " + std::to_string(row.exit_code) + "\r")) << line;
    // The runs' lines in their order, a wrong call's among them.
    line_at = log.find("pwmigrate status=" + std::to_string(row.exit_code) + " ", line_at);
    EXPECT_NE(line_at, std::string::npos) << log;
    const std::wstring folder = base.path() + L"\\" + row.name;
    if (!row.after.empty()) {
      EXPECT_EQ(ReadFileW(folder + L"\\Quorvel.ini"), row.after);
    }
    EXPECT_EQ(detected(folder), row.migrated);
  }
  std::string rest;
  EXPECT_FALSE(std::getline(shown, rest)) << rest;
  // The cause of the refusal, from standard error.
  EXPECT_NE(log.find("Ursache: "), std::string::npos) << log;
}

}  // namespace
}  // namespace pwmigrate
