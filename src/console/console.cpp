#include "console/console.h"

#include "errors.h"

namespace pwmigrate {
namespace {

// How many bytes at the end of text begin a UTF-8 sequence that is not
// complete yet: what a write-out keeps for the next one.
std::size_t IncompleteTail(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace

void Console::Line(std::initializer_list<DisplayText> parts) {
  if (!console_) console_ = output_.IsConsole();
  for (const DisplayText& part : parts) Put(*console_ ? part.utf8 : part.bytes);
  Put(kLineEnd);
  RaisePending();
}

void Console::Prompt(const DisplayText& text) {
  if (!console_) console_ = output_.IsConsole();
  Put(*console_ ? text.utf8 : text.bytes);
  if (error_ == 0) WriteOut();
  RaisePending();
}

void Console::Flush() { Prompt(DisplayText(std::string(), std::string())); }

void Console::ErrorLine(std::string_view utf8) {
  Flush();
  std::string line(utf8);
  line += kLineEnd;
  error_channel_.WriteText(line);
}

std::string Console::ReadLine() {
  std::string line;
  char c = 0;
  while (ReadByte(c)) {
    if (c == kEndOfInputMark) {
      at_end_ = true;
      break;
    }
    if (c == '\n') {
      if (line.ends_with('\r')) line.pop_back();
      break;
    }
    line += c;
  }
  RaisePending();
  return line;
}

void Console::WaitForEnter() {
  if (enter_can_be_pressed_) ReadLine();
}

void Console::CheckUsable(bool reads_input) {
  if (reads_input) {
    if (const int error = input_.UnusableError(os::Channel::Direction::kInput))
      throw ConsoleError(error);
  }
  if (const int error = output_.UnusableError(os::Channel::Direction::kOutput))
    throw ConsoleError(error);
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
  const std::string_view buffered(out_, out_used_);
  if (!console_.value_or(false)) {
    error_ = output_.Write(buffered);
    out_used_ = 0;
    return;
  }
  // A character cut in two by the buffer's end waits for its other bytes.
  const std::size_t kept = IncompleteTail(buffered);
  error_ = output_.WriteText(buffered.substr(0, out_used_ - kept));
  for (std::size_t i = 0; i < kept; ++i) out_[i] = out_[out_used_ - kept + i];
  out_used_ = error_ == 0 ? kept : 0;
}

bool Console::ReadByte(char& c) {
  if (at_end_ || error_ != 0) return false;
  std::size_t got = 0;
  error_ = input_.Read(&c, 1, got);
  if (error_ == 0 && got == 0) at_end_ = true;
  return error_ == 0 && got == 1;
}

void Console::RaisePending() {
  if (error_ == 0) return;
  const int error = error_;
  // Cleared before the throw, since Put would otherwise drop the output of the next statement.
  error_ = 0;
  throw ConsoleError(error);
}

}  // namespace pwmigrate
