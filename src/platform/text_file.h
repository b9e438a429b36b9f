// Console text files: standard output through a 128-byte buffer, standard
// input read a line at a time. Like the runtime's text files they never throw:
// a failed read or write leaves a pending error number, which the caller tests
// after each statement (TakeError) and turns into EInOutError.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pwmigrate {

// One standard handle as raw bytes; platform files provide the real ones.
class Channel {
 public:
  virtual ~Channel() = default;
  // Writes every byte. Returns 0, or the system's error number.
  virtual int Write(std::string_view bytes) = 0;
  // Reads up to size bytes and sets got; got is 0 at the end of input (a
  // broken pipe counts as the end). Returns 0, or the system's error number.
  virtual int Read(char* buffer, std::size_t size, std::size_t& got) = 0;
  // True for a character device (terminal, /dev/null), where each completed
  // line is written out at its line end.
  virtual bool IsCharacterDevice() = 0;
};

class TextWriter {
 public:
  static constexpr std::size_t kBufferSize = 128;
  static constexpr std::string_view kLineEnd = "\r\n";

  explicit TextWriter(Channel& channel) : channel_(channel) {}

  // Buffers the bytes of text; a full buffer is written out at once, and on a
  // character device so is each completed line. Does nothing while an error
  // is pending; a failed write drops the buffered bytes.
  void Write(std::string_view text);
  // Write(text), then the line end CR LF.
  void WriteLine(std::string_view text = {});
  // Writes out what is buffered.
  void Flush();
  // The pending error number (0 for none); asking clears it.
  int TakeError();

 private:
  void WriteOut();

  Channel& channel_;
  std::optional<bool> character_device_;  // asked at the first write
  char buffer_[kBufferSize] = {};
  std::size_t used_ = 0;
  int error_ = 0;
};

class TextReader {
 public:
  static constexpr char kEndOfFileMark = '\x1A';  // Ctrl-Z

  explicit TextReader(Channel& channel) : channel_(channel) {}

  // Consumes bytes up to and including the first LF and returns the line
  // without its line end (LF, or CR LF). The end of input or a Ctrl-Z byte
  // ends the line at once, without an error; later reads return empty lines.
  std::string ReadLine();
  // The pending error number (0 for none); asking clears it.
  int TakeError();

 private:
  bool Fill();

  Channel& channel_;
  char buffer_[128] = {};
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  int error_ = 0;
};

}  // namespace pwmigrate
