/*
 * Moves console text through fixed buffers between the callers and a Channel. Write fills the
 * writer's buffer and WriteOut empties it; ReadLine drains the reader's buffer and calls Fill for
 * more. A nonzero error_ stops further channel reads or writes until TakeError clears it.
 */
#include "platform/text_file.h"

namespace pwmigrate {

void TextWriter::Write(std::string_view text) {
  if (!character_device_) character_device_ = channel_.IsCharacterDevice();
  for (const char c : text) {
    // Tested for each byte, as a WriteOut earlier in this same text may have failed.
    if (error_ != 0) return;
    buffer_[used_++] = c;
    if (used_ == kBufferSize || (c == '\n' && *character_device_)) WriteOut();
  }
}

void TextWriter::WriteLine(std::string_view text) {
  Write(text);
  Write(kLineEnd);
}

void TextWriter::Flush() {
  if (error_ == 0) WriteOut();
}

void TextWriter::WriteOut() {
  if (used_ == 0) return;
  error_ = channel_.Write(std::string_view(buffer_, used_));
  used_ = 0;
}

int TextWriter::TakeError() {
  const int error = error_;
  error_ = 0;
  return error;
}

bool TextReader::Fill() {
  if (at_end_ || error_ != 0) return false;
  std::size_t got = 0;
  error_ = channel_.Read(buffer_, sizeof buffer_, got);
  if (error_ != 0) return false;
  if (got == 0) at_end_ = true;
  pos_ = 0;
  end_ = got;
  return got != 0;
}

std::string TextReader::ReadLine() {
  std::string line;
  while (pos_ < end_ || Fill()) {
    const char c = buffer_[pos_++];
    if (c == kEndOfFileMark) {
      at_end_ = true;
      // Discards what was buffered behind the mark; with at_end_ set, Fill then refuses to read
      // on.
      pos_ = end_ = 0;
      break;
    }
    if (c == '\n') {
      if (line.ends_with('\r')) line.pop_back();
      break;
    }
    line += c;
  }
  return line;
}

int TextReader::TakeError() {
  const int error = error_;
  error_ = 0;
  return error;
}

}  // namespace pwmigrate
