/*
 * Checks the buffering, line splitting and pending errors of TextWriter and TextReader against a
 * channel in memory. Each test sets up a FakeChannel, drives one writer or reader over it, and
 * compares the recorded writes or the returned lines. The writer and reader hold the channel by
 * reference, so a test can change its errors between calls.
 */
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace pwmigrate {
namespace {

// Records every write-out; can fail them, and serves reads from a script.
class FakeChannel final : public Channel {
 public:
  explicit FakeChannel(bool character_device = false) : character_device_(character_device) {}

  int Write(std::string_view bytes) override {
    if (write_error != 0) return write_error;
    writes.emplace_back(bytes);
    return 0;
  }
  int Read(char* buffer, std::size_t size, std::size_t& got) override {
    got = 0;
    // With the script used up, got stays 0: the end of input, or a failure when read_error is set.
    if (reads.empty()) return read_error;
    std::string& next = reads.front();
    // One call serves at most one piece, and a long piece takes several: 305 bytes come as 128,
    // 128 and 49.
    got = std::min(size, next.size());
    next.copy(buffer, got);
    next.erase(0, got);
    if (next.empty()) reads.erase(reads.begin());
    return 0;
  }
  bool IsCharacterDevice() override { return character_device_; }

  std::vector<std::string> writes;
  std::vector<std::string> reads;
  int write_error = 0;
  int read_error = 0;

 private:
  bool character_device_;
};

TEST(TextWriterTest, FileOrPipeKeepsLinesUntilBufferFillsOrFlush) {
  FakeChannel channel;
  TextWriter out(channel);
  out.WriteLine("Benutzer a migriert");
  out.WriteLine();
  EXPECT_TRUE(channel.writes.empty());
  out.Write(std::string(200, 'x'));
  ASSERT_EQ(channel.writes.size(), 1u);
  EXPECT_EQ(channel.writes[0].size(), TextWriter::kBufferSize);
  EXPECT_EQ(channel.writes[0].substr(0, 25), "Benutzer a migriert\r\n\r\nxx");
  out.Flush();
  ASSERT_EQ(channel.writes.size(), 2u);
  // The two lines take 21 + 2 = 23 bytes, so 105 of the x went out with the full buffer and 95 are
  // left.
  EXPECT_EQ(channel.writes[1], std::string(200 - (128 - 23), 'x'));
  EXPECT_EQ(out.TakeError(), 0);
}

TEST(TextWriterTest, CharacterDeviceGetsEachCompletedLine) {
  FakeChannel channel(/*character_device=*/true);
  TextWriter out(channel);
  out.WriteLine("eins");
  out.Write("zwei ohne Ende");
  EXPECT_EQ(channel.writes, std::vector<std::string>{"eins\r\n"});
  out.Flush();
  EXPECT_EQ(channel.writes.back(), "zwei ohne Ende");
}

TEST(TextWriterTest, FailedWriteDropsBufferAndStaysPendingUntilTaken) {
  FakeChannel channel(/*character_device=*/true);
  TextWriter out(channel);
  channel.write_error = ENOSPC;
  out.WriteLine("verloren");
  channel.write_error = 0;
  // The channel works again, but the error is still pending, so this line is never buffered.
  out.WriteLine("auch verloren, solange der Fehler ansteht");
  out.Flush();
  EXPECT_TRUE(channel.writes.empty());
  EXPECT_EQ(out.TakeError(), ENOSPC);
  EXPECT_EQ(out.TakeError(), 0);
  out.Write("neu");
  out.Flush();
  EXPECT_EQ(channel.writes, std::vector<std::string>{"neu"});
}

TEST(TextReaderTest, ReadsOneLineAtATime) {
  FakeChannel channel;
  // Covers a line split between two reads, a CR inside a line, a line longer than the reader's
  // buffer, and a last line without LF.
  channel.reads = {"ers", "te\r\nzwei\rte\n", std::string(300, 'z') + "\nrest"};
  TextReader in(channel);
  EXPECT_EQ(in.ReadLine(), "erste");
  EXPECT_EQ(in.ReadLine(), "zwei\rte");
  EXPECT_EQ(in.ReadLine(), std::string(300, 'z'));
  EXPECT_EQ(in.ReadLine(), "rest");
  EXPECT_EQ(in.ReadLine(), "");  // end of input: no error, no waiting
  EXPECT_EQ(in.TakeError(), 0);
}

TEST(TextReaderTest, CtrlZEndsInputAtOnce) {
  FakeChannel channel;
  // The literal is split because \x takes every hex digit that follows, and c and d are hex
  // digits.
  channel.reads = {
      "ab\x1A"
      "cd\n",
      "never read\n"};
  TextReader in(channel);
  EXPECT_EQ(in.ReadLine(), "ab");
  EXPECT_EQ(in.ReadLine(), "");
  // The second piece is still queued, so the second ReadLine did not touch the channel.
  EXPECT_EQ(channel.reads.size(), 1u);
  EXPECT_EQ(in.TakeError(), 0);
}

TEST(TextReaderTest, ReadErrorIsPending) {
  FakeChannel channel;
  channel.read_error = EBADF;
  TextReader in(channel);
  // The line is empty just as at the end of input; only TakeError tells the two apart.
  EXPECT_EQ(in.ReadLine(), "");
  EXPECT_EQ(in.TakeError(), EBADF);
  EXPECT_EQ(in.TakeError(), 0);
}

}  // namespace
}  // namespace pwmigrate
