// The console dialogue: lines and prompts on standard output, Enter from
// standard input, and the cause of a failure on standard error. Each statement raises ConsoleError
// by itself when a write or read during it failed, so no failure can pass unseen.
//
// Output goes through a 128-byte buffer. A full buffer is written out at
// once; on a character device so is each completed line; otherwise completed
// lines wait for a full buffer, a prompt, or the end of the process. A failed
// write-out drops the buffered bytes, and its error is raised at the end of
// the statement during which it failed. Line ends are CR LF.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "console/channel.h"

namespace pwmigrate {

class Console {
 public:
  static constexpr std::size_t kBufferSize = 128;
  static constexpr std::string_view kLineEnd = "\r\n";
  static constexpr char kEndOfInputMark = '\x1A';  // Ctrl-Z

  Console(Channel& input, Channel& output, Channel& error)
      : input_(input), output_(output), error_channel_(error) {}

  // Writes the parts one after the other and a line end.
  void Line(std::initializer_list<std::string_view> parts = {});
  // Writes text without a line end and flushes, so that it shows.
  void Prompt(std::string_view text);
  // Writes out what is buffered, so that it shows.
  void Flush();
  // Writes text and a line end to standard error at once, after what standard
  // output buffers. Its own errors are ignored: it only adds to what standard
  // output already said.
  void ErrorLine(std::string_view text);
  // Reads one line and returns it without its line end. A line ends at LF; a
  // CR right before the LF belongs to the line end. The end of input or a
  // Ctrl-Z byte ends the line at once, without an error and without waiting;
  // later reads return empty lines.
  std::string ReadLine();
  // Reads one line and forgets it: the operator's Enter.
  void WaitForEnter() { ReadLine(); }
  // Raises ConsoleError when standard input or output cannot serve the
  // dialogue (Channel::Usable), before a run changes anything that only the
  // dialogue would report.
  void CheckUsable();
  // Writes out what is still buffered, at the end of the process, when
  // nobody is left to be told of an error.
  void FlushAtExit() noexcept;

 private:
  void Put(std::string_view text);
  void WriteOut();
  bool Fill();
  // The end of a statement: raises the error of a write or read in it.
  void RaisePending();

  Channel& input_;
  Channel& output_;
  Channel& error_channel_;
  std::optional<bool> character_device_;  // asked at the first write
  char out_[kBufferSize] = {};
  std::size_t out_used_ = 0;
  char in_[kBufferSize] = {};
  std::size_t in_pos_ = 0;
  std::size_t in_end_ = 0;
  bool at_end_ = false;
  int error_ = 0;  // of the statement under way
};

}  // namespace pwmigrate
