/*
 * Turns the dialogue's statements into buffered transfers on the channels. WriteOut and Fill
 * record a failure in error_ instead of throwing, and while it is set Put and Fill do nothing
 * more. RaisePending, at the end of a statement, clears it and throws.
 */
#include "console/console.h"

#include "errors.h"

namespace pwmigrate {

void Console::Line(std::initializer_list<std::string_view> parts) {
  for (const std::string_view part : parts) Put(part);
  Put(kLineEnd);
  RaisePending();
}

void Console::Prompt(std::string_view text) {
  Put(text);
  if (error_ == 0) WriteOut();
  RaisePending();
}

void Console::Flush() { Prompt({}); }

void Console::ErrorLine(std::string_view text) {
  Flush();
  std::string line(text);
  line += kLineEnd;
  error_channel_.Write(line);
}

std::string Console::ReadLine() {
  std::string line;
  while (in_pos_ < in_end_ || Fill()) {
    const char c = in_[in_pos_++];
    if (c == kEndOfInputMark) {
      at_end_ = true;
      in_pos_ = in_end_ = 0;
      break;
    }
    if (c == '\n') {
      // The CR is looked for in the line, not in the input buffer, so a CR LF split between two
      // reads is still recognised.
      if (line.ends_with('\r')) line.pop_back();
      break;
    }
    line += c;
  }
  RaisePending();
  return line;
}

void Console::CheckUsable() {
  for (Channel* channel : {&input_, &output_}) {
    if (const int error = channel->Usable()) throw ConsoleError(error);
  }
}

void Console::FlushAtExit() noexcept {
  if (error_ == 0) WriteOut();
  error_ = 0;
}

void Console::Put(std::string_view text) {
  if (!character_device_) character_device_ = output_.IsCharacterDevice();
  for (const char c : text) {
    // After a failed write-out the rest of the statement is dropped too.
    if (error_ != 0) return;
    out_[out_used_++] = c;
    if (out_used_ == kBufferSize || (c == '\n' && *character_device_)) WriteOut();
  }
}

void Console::WriteOut() {
  if (out_used_ == 0) return;
  error_ = output_.Write(std::string_view(out_, out_used_));
  // Emptied after a failure too, so that a later statement does not send the lost bytes again.
  out_used_ = 0;
}

bool Console::Fill() {
  if (at_end_ || error_ != 0) return false;
  std::size_t got = 0;
  error_ = input_.Read(in_, sizeof in_, got);
  if (error_ != 0) return false;
  if (got == 0) at_end_ = true;
  in_pos_ = 0;
  in_end_ = got;
  return got != 0;
}

void Console::RaisePending() {
  if (error_ == 0) return;
  const int error = error_;
  // Cleared before the throw, since Put would otherwise drop the output of the next statement.
  error_ = 0;
  throw ConsoleError(error);
}

}  // namespace pwmigrate
