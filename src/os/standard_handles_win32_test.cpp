// The standard handles of Windows with a console that Wine's test runs do
// not have, answered through the seam: a console gets the characters, a
// redirected standard error the OEM code page, and a console nobody sees is
// not waited on.
#include "os/standard_handles_win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pwmigrate::os {
namespace {

class ConsoleCalls : public Win32Calls {
 public:
  bool console = true;
  bool visible = true;
  std::wstring shown;  // what the console got
  std::string bytes;   // what a redirected handle got

  bool IsConsole(HANDLE) override { return console; }
  BOOL WriteConsole(HANDLE, const wchar_t* text, DWORD size, DWORD* written) override {
    shown.append(text, size);
    *written = size;
    return TRUE;
  }
  BOOL Write(HANDLE, const void* data, DWORD size, DWORD* written) override {
    bytes.append(static_cast<const char*>(data), size);
    *written = size;
    return TRUE;
  }
  bool WindowStationIsVisible() override { return visible; }
};

TEST(StandardHandleChannel, ConsoleShowsTheCharacters) {
  ConsoleCalls calls;
  StandardHandleChannel output(STD_OUTPUT_HANDLE, calls);
  EXPECT_TRUE(output.IsConsole());
  EXPECT_EQ(output.WriteText("Benutzer J\u00FCrgen, \u0141\u00F3d\u017A: f\u00FChren \U0001F511"),
            0);
  EXPECT_EQ(calls.shown, L"Benutzer J\u00FCrgen, \u0141\u00F3d\u017A: f\u00FChren \U0001F511");
  EXPECT_EQ(calls.bytes, "");
}

// Redirected, as cmd's and PowerShell's pipes read it: the OEM code page
// (437 in Wine's C locale), a plain look-alike for what it lacks.
TEST(StandardHandleChannel, RedirectedGetsTheOemCodePage) {
  ConsoleCalls calls;
  calls.console = false;
  StandardHandleChannel error(STD_ERROR_HANDLE, calls);
  EXPECT_EQ(error.WriteText("schreibgesch\u00FCtzt \u20AC"), 0);
  EXPECT_EQ(calls.bytes, "schreibgesch\x81tzt EUR");
  EXPECT_EQ(calls.shown, L"");
}

TEST(StandardHandleChannel, ConsoleNobodySeesIsNotWaitedOn) {
  ConsoleCalls calls;
  StandardHandleChannel input(STD_INPUT_HANDLE, calls);
  EXPECT_TRUE(input.CanBeAnswered());
  calls.visible = false;
  EXPECT_FALSE(input.CanBeAnswered());
  calls.console = false;  // a pipe or a file ends by itself
  EXPECT_TRUE(input.CanBeAnswered());
}

}  // namespace
}  // namespace pwmigrate::os
