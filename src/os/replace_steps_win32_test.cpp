// The Windows steps driven through their seam (os/win32_calls.h): what Wine
// cannot show, answered as real Windows answers it, and what it can show,
// watched at the calls.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "os/paths.h"
#include "os/retry.h"
#include "os/target.h"
#include "os/target_win32.h"
#include "tests/support/temp_dir.h"

namespace pwmigrate::os {
namespace {

using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;
using Strings = std::vector<std::string>;

const std::string kOld = "[user-a]\r\npassword=old\r\n";
const std::string kNew = "[user-a]\r\npassword=new\r\n";

// The real calls, with a hook before the new file is made and while it is
// written.
class WatchedCalls : public Win32Calls {
 public:
  std::function<void(const std::wstring& path)> before_new_file;
  std::function<void(const std::wstring& path)> while_written;
  std::vector<std::wstring> new_files;

  HANDLE Create(const std::wstring& path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                DWORD disposition, DWORD flags) override {
    if (disposition == CREATE_NEW) {
      if (before_new_file) before_new_file(path);
      new_files.push_back(path);
    }
    return Win32Calls::Create(path, access, share, security, disposition, flags);
  }
  BOOL Write(HANDLE file, const void* bytes, DWORD size, DWORD* written) override {
    if (while_written && !new_files.empty()) while_written(new_files.back());
    return Win32Calls::Write(file, bytes, size, written);
  }
};

class WindowsSteps : public testing::Test {
 protected:
  void SetUp() override { WriteBytes(path_, kOld); }

  // Replaces the file through calls.
  void Replace(Win32Calls& calls) {
    Target target(path_);
    Patience patience;
    target.Read(patience);
    const Target::Place place{path_, target.file(), target.folder(), target.name()};
    const std::unique_ptr<ReplaceSteps> steps =
        WindowsReplaceSteps(place, {target.name(), target.name(), true}, calls);
    const std::array<std::string_view, 1> pieces = {kNew};
    WriteDurably(*steps, *target.Known(target.name()), pieces, patience);
  }

  TempDir dir_;
  std::string path_ = dir_.File("Quorvel.ini");
};

// While it is written, the new file is the tool's alone: no other program
// can open it, not even to read.
TEST_F(WindowsSteps, NewFileCannotBeOpenedWhileItIsWritten) {
  WatchedCalls calls;
  DWORD error = 0;
  calls.while_written = [&](const std::wstring& path) {
    const HANDLE other = ::CreateFileW(path.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    error = other == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
    if (other != INVALID_HANDLE_VALUE) ::CloseHandle(other);
  };
  Replace(calls);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(ReadBytes(path_), kNew);
}

// A file that is already at the first temporary name is another program's:
// it stays as it is, and the new file takes another name.
TEST_F(WindowsSteps, FileAtTheFirstTemporaryNameIsLeftAlone) {
  WatchedCalls calls;
  std::wstring taken;
  calls.before_new_file = [&](const std::wstring& path) {
    if (!taken.empty()) return;
    taken = path;
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(file, "mine", 4, &written, nullptr);
    ::CloseHandle(file);
  };
  Replace(calls);
  ASSERT_EQ(calls.new_files.size(), 2u);
  EXPECT_NE(calls.new_files[0], calls.new_files[1]);
  EXPECT_EQ(ReadBytes(path_), kNew);
  const std::string name = NameOf(PlainPath(taken));
  EXPECT_TRUE(IsTemporaryName(name)) << name;
  EXPECT_EQ(ReadBytes(dir_.File(name)), "mine");
}

}  // namespace
}  // namespace pwmigrate::os
