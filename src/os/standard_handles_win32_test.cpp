// The standard handles of Windows with a console that Wine's test runs do
// not have, answered through the seam: a console gets the characters, a
// redirected standard error the OEM code page, and a console nobody sees is
// not waited on.
#include "os/standard_handles_win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace pwmigrate::os {
namespace {

// Takes all that a call is given.
constexpr DWORD kAll = ~DWORD{0};

class ConsoleCalls : public Win32Calls {
 public:
  bool console = true;
  bool visible = true;
  std::wstring shown;  // what the console got
  std::string bytes;   // what a redirected handle got
  // How much each write call takes, in turn (at most what it is given);
  // the calls after these take all.
  std::vector<DWORD> takes;
  int writes = 0;

  bool IsConsole(HANDLE) override { return console; }
  BOOL WriteConsole(HANDLE, const wchar_t* text, DWORD size, DWORD* written) override {
    *written = Take(size);
    shown.append(text, *written);
    return TRUE;
  }
  BOOL Write(HANDLE, const void* data, DWORD size, DWORD* written) override {
    *written = Take(size);
    bytes.append(static_cast<const char*>(data), *written);
    return TRUE;
  }
  bool WindowStationIsVisible() override { return visible; }

 private:
  DWORD Take(DWORD size) {
    const auto turn = static_cast<std::size_t>(writes++);
    return turn < takes.size() ? std::min(takes[turn], size) : size;
  }
};

// A real pipe as standard output, whose state and access the seam tells as
// Windows' pipe file system would; writes are counted.
class PipeCalls : public Win32Calls {
 public:
  std::optional<ULONG> state;  // nullopt: the pipe does not tell
  ACCESS_MASK access = FILE_WRITE_DATA;
  int writes = 0;

  bool PipeState(HANDLE, ULONG* pipe_state) override {
    if (state) *pipe_state = *state;
    return state.has_value();
  }
  bool GrantedAccess(HANDLE, ACCESS_MASK* granted) override {
    *granted = access;
    return true;
  }
  BOOL Write(HANDLE file, const void* data, DWORD size, DWORD* written) override {
    ++writes;
    return Win32Calls::Write(file, data, size, written);
  }
};

// Standard output a pipe: its reader gone, or its read end given, is found
// before the run writes a line, and a pipe that tells its state is asked,
// never sent an empty write (which its reader would read as the end).
TEST(StandardHandleChannel, OutputPipeIsAskedNotWrittenTo) {
  HANDLE read = nullptr, write = nullptr;
  ASSERT_TRUE(::CreatePipe(&read, &write, nullptr, 0));
  const HANDLE before = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, write);
  const struct {
    std::optional<ULONG> state;
    ACCESS_MASK access;
    int usable;
    int writes;
  } rows[] = {
      {3, FILE_WRITE_DATA, 0, 0},                         // connected
      {kPipeClosing, FILE_WRITE_DATA, ERROR_NO_DATA, 0},  // the reader has gone
      {3, FILE_READ_DATA, ERROR_ACCESS_DENIED, 0},        // the read end
      {std::nullopt, FILE_WRITE_DATA, 0, 1},              // Wine's host pipe: an empty write
  };
  for (const auto& row : rows) {
    PipeCalls calls;
    calls.state = row.state;
    calls.access = row.access;
    StandardHandleChannel output(STD_OUTPUT_HANDLE, calls);
    EXPECT_EQ(output.UnusableError(Channel::Direction::kOutput), row.usable);
    EXPECT_EQ(calls.writes, row.writes);
  }
  ::SetStdHandle(STD_OUTPUT_HANDLE, before);
  ::CloseHandle(read);
  ::CloseHandle(write);
}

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

// A console or a redirected handle whose writes report success with nothing
// written: given up (ERROR_WRITE_FAULT) after 3 such calls in a row, never
// written to for ever; a call that takes some starts the count anew.
TEST(StandardHandleChannel, WriteThatTakesNothingFailsAfterThreeTries) {
  const struct {
    const char* name;
    bool console;
    std::vector<DWORD> takes;
    int result;
    int writes;
  } rows[] = {
      {"console, nothing ever", true, {0, 0, 0, 0}, ERROR_WRITE_FAULT, 3},
      {"console, nothing twice", true, {0, 0}, 0, 3},
      {"console, a character between", true, {0, 0, 1, 0, 0, 1, 0, 0}, 0, 9},
      {"redirected, nothing ever", false, {0, 0, 0, 0}, ERROR_WRITE_FAULT, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ConsoleCalls calls;
    calls.console = row.console;
    calls.takes = row.takes;
    StandardHandleChannel output(STD_OUTPUT_HANDLE, calls);
    EXPECT_EQ(output.WriteText("Benutzer"), row.result);
    EXPECT_EQ(calls.writes, row.writes);
    if (row.result == 0) {
      EXPECT_EQ(row.console ? std::string(calls.shown.begin(), calls.shown.end()) : calls.bytes,
                "Benutzer");
    }
  }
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
