// Where the Windows target finds the settings file.
#include <windows.h>

#include <gtest/gtest.h>

#include "os/paths.h"
#include "os/process.h"
#include "os/retry.h"
#include "os/target.h"
#include "os/win32_helpers.h"
#include "tests/support/temp_dir.h"

namespace pwmigrate::os {
namespace {

using testing_support::TempDir;

void Write(const std::wstring& path, const std::string& bytes) {
  const HANDLE file =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  ::CloseHandle(file);
}

// A current folder whose name ends in a dot is itself, not the sibling
// without the dot (which a path through GetFullPathNameW would name).
TEST(WindowsTarget, FolderEndingInADotIsItself) {
  TempDir dir;
  const std::wstring base = ExtendedPath(dir.path().string());
  // What only a prefixed path names, only a prefixed path removes.
  struct Remove {
    std::wstring base;
    ~Remove() {
      for (const wchar_t* name : {L"\\x", L"\\x."}) {
        ::DeleteFileW((base + name + L"\\Quorvel.ini").c_str());
        ::RemoveDirectoryW((base + name).c_str());
      }
    }
  } remove{base};
  for (const wchar_t* name : {L"\\x", L"\\x."}) {
    ASSERT_TRUE(::CreateDirectoryW((base + name).c_str(), nullptr));
    Write(base + name + L"\\Quorvel.ini", name[2] == L'.' ? "dot" : "plain");
  }
  wchar_t before[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, before);
  ASSERT_TRUE(::SetCurrentDirectoryW((base + L"\\x.").c_str()));
  const std::string here = CurrentDirectory();
  ::SetCurrentDirectoryW(before);
  ASSERT_TRUE(here.ends_with("x.")) << here;
  Target target(JoinPath(here, "Quorvel.ini"));
  Patience patience;
  EXPECT_EQ(target.Read(patience)->bytes, "dot");
  EXPECT_TRUE(FolderOf(target.file()).ends_with("x.")) << target.file();
}

}  // namespace
}  // namespace pwmigrate::os
