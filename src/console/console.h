// The console dialogue: lines and prompts on standard output, Enter from
// standard input, and notes and causes on standard error. Each statement
// raises ConsoleError by itself when a write or read during it failed, so no
// failure can pass unseen.
//
// Output goes through a 128-byte buffer. A full buffer is written out at
// once; on a character device so is each completed line; otherwise completed
// lines wait for a full buffer, a prompt, or the end of the process. A failed
// write-out drops the buffered bytes, and its error is raised at the end of
// the statement during which it failed. Line ends are CR LF.
//
// Where standard output is a console, each piece of a line goes out in the
// console's own characters (from its UTF-8 form); otherwise as its bytes (the
// tool's words in Windows-1252). Standard error always gets the UTF-8 form,
// which its channel writes in the characters it shows.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "os/channel.h"
#include "os/display_text.h"

namespace pwmigrate {

class Console {
 public:
  static constexpr std::size_t kBufferSize = 128;
  static constexpr std::string_view kLineEnd = "\r\n";
  static constexpr char kEndOfInputMark = '\x1A';  // Ctrl-Z

  // enter_can_be_pressed: false where nobody can answer the input (a console
  // that no one sees): then a wait for Enter returns at once.
  Console(os::Channel& input, os::Channel& output, os::Channel& error,
          bool enter_can_be_pressed = true)
      : input_(input),
        output_(output),
        error_channel_(error),
        enter_can_be_pressed_(enter_can_be_pressed) {}

  // Writes the parts one after the other and a line end.
  void Line(std::initializer_list<DisplayText> parts = {});
  // Writes text without a line end and flushes, so that it shows.
  void Prompt(const DisplayText& text);
  // Writes out what is buffered, so that it shows.
  void Flush();
  // Writes UTF-8 text and a line end to standard error at once, after what
  // standard output buffers. Its own errors are ignored: it only adds to what
  // standard output already said.
  void ErrorLine(std::string_view utf8);
  // Reads one line and returns it without its line end. A line ends at LF; a
  // CR right before the LF belongs to the line end. The end of input or a
  // Ctrl-Z byte ends the line at once, without an error and without waiting;
  // later reads return empty lines. It takes no byte past the line's end, so
  // that what follows in an input shared with others (a script's next line)
  // stays for them.
  std::string ReadLine();
  // Reads one line and forgets it: the operator's Enter; returns at once
  // where nobody can press it.
  void WaitForEnter();
  // Raises ConsoleError when standard output, and where the dialogue reads
  // it standard input, cannot serve the dialogue (os::Channel::UnusableError),
  // before a run changes anything that only the dialogue would report.
  void CheckUsable(bool reads_input);
  // Writes out what is still buffered, at the end of the process, when
  // nobody is left to be told of an error.
  void FlushAtExit() noexcept;

 private:
  void Put(std::string_view text);
  void WriteOut();
  // One byte at a time: a buffer would take bytes past the line's end.
  bool ReadByte(char& c);
  // The end of a statement: raises the error of a write or read in it.
  void RaisePending();

  os::Channel& input_;
  os::Channel& output_;
  os::Channel& error_channel_;
  bool enter_can_be_pressed_;
  std::optional<bool> character_device_;  // asked at the first write
  std::optional<bool> console_;           // likewise
  char out_[kBufferSize] = {};
  std::size_t out_used_ = 0;
  bool at_end_ = false;
  int error_ = 0;  // of the statement under way
};

}  // namespace pwmigrate
