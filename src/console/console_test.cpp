#include "console/console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "errors.h"

namespace pwmigrate {
namespace {

// Records every write-out (a text's as "text:" and its UTF-8); can fail
// them, and serves reads from a script.
class FakeChannel final : public os::Channel {
 public:
  explicit FakeChannel(bool character_device = false, bool console = false)
      : character_device_(character_device || console), console_(console) {}

  int Write(std::string_view bytes) override {
    if (write_error != 0) return write_error;
    writes.emplace_back(bytes);
    return 0;
  }
  int WriteText(std::string_view utf8) override {
    if (write_error != 0) return write_error;
    writes.push_back("text:" + std::string(utf8));
    return 0;
  }
  int Read(char* buffer, std::size_t size, std::size_t& got) override {
    got = 0;
    if (reads.empty()) return read_error;
    std::string& next = reads.front();
    got = std::min(size, next.size());
    next.copy(buffer, got);
    next.erase(0, got);
    if (next.empty()) reads.erase(reads.begin());
    return 0;
  }
  bool IsCharacterDevice() override { return character_device_; }
  bool IsConsole() override { return console_; }
  int UnusableError(Direction) override {
    ++usable_asked;
    return unusable;
  }

  std::vector<std::string> writes;
  std::vector<std::string> reads;
  int write_error = 0;
  int read_error = 0;
  int unusable = 0;
  int usable_asked = 0;

 private:
  bool character_device_;
  bool console_;
};

// The error number of the ConsoleError that f raises; 0 when it raises none.
template <typename F>
int RaisedCode(F f) {
  try {
    f();
  } catch (const ConsoleError& e) {
    EXPECT_EQ(e.what(), "E/A-Fehler " + std::to_string(e.code()));
    return e.code();
  }
  return 0;
}

class ConsoleTest : public testing::Test {
 protected:
  FakeChannel input_;
  FakeChannel error_;
};

TEST_F(ConsoleTest, FileOrPipeKeepsLinesUntilBufferFillsOrPrompt) {
  FakeChannel output;
  Console console(input_, output, error_);
  console.Line({"Benutzer ", "a", " migriert"});
  console.Line();
  EXPECT_TRUE(output.writes.empty());
  console.Line({std::string(200, 'x')});
  // The two lines before left 19 + 2 + 2 = 23 bytes in the buffer, so 105 of the 200 x fill it to
  // 128 and cause the one write-out.
  ASSERT_EQ(output.writes.size(), 1u);
  EXPECT_EQ(output.writes[0].size(), Console::kBufferSize);
  EXPECT_EQ(output.writes[0].substr(0, 25), "Benutzer a migriert\r\n\r\nxx");
  console.Prompt("Enter?");
  ASSERT_EQ(output.writes.size(), 2u);
  // The other 95 x, their line end and the prompt text stayed buffered until the prompt flushed
  // them together.
  EXPECT_EQ(output.writes[1], std::string(200 - (128 - 23), 'x') + "\r\nEnter?");
}

TEST_F(ConsoleTest, CharacterDeviceGetsEachCompletedLine) {
  FakeChannel output(/*character_device=*/true);
  Console console(input_, output, error_);
  console.Line({"eins"});
  EXPECT_EQ(output.writes, std::vector<std::string>{"eins\r\n"});
  console.Prompt("zwei ohne Ende");
  EXPECT_EQ(output.writes.back(), "zwei ohne Ende");
}

TEST_F(ConsoleTest, StatementWhoseWriteFailedRaisesAndDropsItsBytes) {
  FakeChannel output(/*character_device=*/true);
  Console console(input_, output, error_);
  output.write_error = ENOSPC;
  EXPECT_EQ(RaisedCode([&] { console.Line({"verloren"}); }), ENOSPC);
  output.write_error = 0;
  // The error was raised once; the next statement starts clean.
  EXPECT_EQ(RaisedCode([&] { console.Prompt("neu"); }), 0);
  // The failed line does not turn up here: its bytes were dropped, not kept for another try.
  EXPECT_EQ(output.writes, std::vector<std::string>{"neu"});
}

TEST_F(ConsoleTest, ErrorOfAFullBufferIsRaisedByItsStatement) {
  FakeChannel output;
  Console console(input_, output, error_);
  // Leaves 102 bytes buffered without a write, so the next line fills the buffer after 26 of its
  // 100 bytes and meets the error there.
  console.Line({std::string(100, 'a')});
  output.write_error = EPIPE;
  // The buffer fills during this line: the rest of the line is dropped too.
  EXPECT_EQ(RaisedCode([&] { console.Line({std::string(100, 'b')}); }), EPIPE);
  output.write_error = 0;
  console.Prompt("c");
  EXPECT_EQ(output.writes, std::vector<std::string>{"c"});
}

TEST_F(ConsoleTest, FlushAtExitWritesTheRestAndNeverRaises) {
  FakeChannel output;
  Console console(input_, output, error_);
  console.Line({"rest"});
  console.FlushAtExit();
  EXPECT_EQ(output.writes, std::vector<std::string>{"rest\r\n"});
  output.write_error = EPIPE;
  // Raises nothing yet, because without a character device the line only waits in the buffer. The
  // write first fails inside FlushAtExit.
  console.Line({"verloren"});
  EXPECT_NO_THROW(console.FlushAtExit());
}

// The cause of a failure follows what standard output holds, and a standard
// error that fails changes nothing.
TEST_F(ConsoleTest, ErrorLineComesAfterTheBufferedOutput) {
  FakeChannel output;
  Console console(input_, output, error_);
  console.Line({"Fehlschlag"});
  console.ErrorLine("Ursache");
  EXPECT_EQ(output.writes, std::vector<std::string>{"Fehlschlag\r\n"});
  EXPECT_EQ(error_.writes, std::vector<std::string>{"text:Ursache\r\n"});
  error_.write_error = EBADF;
  EXPECT_EQ(RaisedCode([&] { console.ErrorLine("verloren"); }), 0);
}

TEST_F(ConsoleTest, ReadsOneLineAtATime) {
  FakeChannel output;
  input_.reads = {"ers", "te\r\nzwei\rte\n", std::string(300, 'z') + "\nrest"};
  Console console(input_, output, error_);
  EXPECT_EQ(console.ReadLine(), "erste");
  // Nothing past the line's end is taken: it stays for whoever reads next.
  EXPECT_EQ(input_.reads.front(), "zwei\rte\n");
  EXPECT_EQ(console.ReadLine(), "zwei\rte");
  EXPECT_EQ(console.ReadLine(), std::string(300, 'z'));
  EXPECT_EQ(console.ReadLine(), "rest");
  EXPECT_EQ(console.ReadLine(), "");  // end of input: no error, no waiting
}

TEST_F(ConsoleTest, CtrlZEndsInputAtOnce) {
  FakeChannel output;
  input_.reads = {
      "ab\x1A"
      "cd\n",
      "never read\n"};
  Console console(input_, output, error_);
  EXPECT_EQ(console.ReadLine(), "ab");
  EXPECT_EQ(console.ReadLine(), "");
  EXPECT_EQ(input_.reads, (std::vector<std::string>{"cd\n", "never read\n"}));
}

// A file or a pipe gets each piece's bytes (the tool's words in
// Windows-1252, a name as stored); a console gets its characters, from each
// piece's UTF-8, whatever character set its bytes are in.
TEST_F(ConsoleTest, ConsoleGetsCharactersAndAFileGetsBytes) {
  const DisplayText name("J\xFCrgen", "J\u00FCrgen");
  FakeChannel file, console_output(false, true);
  for (FakeChannel* output : {&file, &console_output}) {
    Console console(input_, *output, error_);
    console.Line({"Benutzer ", name, " migriert"});
    console.Prompt("Bitte führen");
  }
  EXPECT_EQ(file.writes,
            std::vector<std::string>{"Benutzer J\xFCrgen migriert\r\nBitte f\xFChren"});
  EXPECT_EQ(console_output.writes,
            (std::vector<std::string>{"text:Benutzer J\u00FCrgen migriert\r\n",
                                      "text:Bitte f\u00FChren"}));
}

// A character cut in two by a full buffer waits for its other bytes: a
// console never gets half of one.
TEST_F(ConsoleTest, ConsoleNeverGetsHalfACharacter) {
  FakeChannel output(false, true);
  Console console(input_, output, error_);
  console.Prompt(std::string(127, 'x') + "\u00FC");
  ASSERT_EQ(output.writes.size(), 2u);
  EXPECT_EQ(output.writes[0], "text:" + std::string(127, 'x'));
  EXPECT_EQ(output.writes[1], "text:\u00FC");
}

// Where nobody can press Enter (a console no one sees), the wait returns at
// once and reads nothing; a dialogue that reads nothing does not ask for
// its input.
TEST_F(ConsoleTest, NoWaitWhereNobodyCanAnswer) {
  FakeChannel output;
  input_.read_error = EBADF;
  Console console(input_, output, error_, /*enter_can_be_pressed=*/false);
  EXPECT_EQ(RaisedCode([&] { console.WaitForEnter(); }), 0);
  input_.unusable = EBADF;
  EXPECT_EQ(RaisedCode([&] { console.CheckUsable(false); }), 0);
  EXPECT_EQ(input_.usable_asked, 0);
  EXPECT_EQ(RaisedCode([&] { console.CheckUsable(true); }), EBADF);
}

TEST_F(ConsoleTest, FailedReadRaises) {
  FakeChannel output;
  // With no script entries, the first read already returns this error.
  input_.read_error = EBADF;
  Console console(input_, output, error_);
  EXPECT_EQ(RaisedCode([&] { console.WaitForEnter(); }), EBADF);
}

}  // namespace
}  // namespace pwmigrate
