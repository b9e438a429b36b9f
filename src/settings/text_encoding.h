// The settings file's bytes as the INI engine reads them (README rules 11
// and 12). A file that begins with the UTF-16 LE byte order mark (FF FE) is
// UTF-16 to the product's Windows reader, which reads and writes it as
// such through its ANSI calls too; everything else is text of the code page.
//
// The design: one engine and one set of rules for both. A UTF-16 file is
// transcoded at the file's edge, without loss, to WTF-8, the form of UTF-8
// that also holds an unpaired surrogate (as a three-byte sequence), and back.
// Every rule is about ASCII characters (line ends, blanks, brackets, '=',
// ';', quotes, ASCII case folding), which keep their bytes in WTF-8, and no
// other character contains one of those bytes, so the engine reads a
// transcoded file exactly as the rules read its characters. Each UTF-16 code
// unit sequence has one WTF-8 form and back, so text the engine leaves alone
// is written back as the same bytes; only the edited value's code units
// change. Names and values compare and cut as characters: a surrogate pair is
// one four-byte sequence, one character (Utf16Characters).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/code_page.h"

namespace pwmigrate {

enum class Encoding {
  kCodePage,  // bytes of the system's code page, read as they are
  kUtf16Le,   // begins with FF FE
  kUtf16Be,   // begins with FE FF: the product's reader cannot read it
};

Encoding EncodingOf(std::string_view bytes);

// A file's text in the engine's form, and what it takes to write it back.
class FileText {
 public:
  FileText() = default;
  // The bytes of a file of the code page or of UTF-16 LE (not BE).
  explicit FileText(std::string bytes);

  Encoding encoding() const { return encoding_; }
  // What the engine reads: the file's bytes, or for UTF-16 the WTF-8 form of
  // what follows the byte order mark (without an odd last byte).
  std::string& text() { return text_; }

  // The file's bytes for the engine's whole text, given in pieces: the same
  // pieces for a file of the code page; for UTF-16 LE, their code units, with
  // the byte order mark first and any odd last byte at the end.
  class Bytes {
   public:
    Bytes() = default;
    Bytes(Bytes&&) = default;  // the views stay valid: the strings do not move
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    std::span<const std::string_view> pieces() const { return views_; }

   private:
    friend class FileText;
    std::vector<std::string> owned_;
    std::vector<std::string_view> views_;
  };
  Bytes Encode(std::span<const std::string_view> pieces) const;

 private:
  Encoding encoding_ = Encoding::kCodePage;
  std::string text_;
  std::string odd_byte_;
};

// The code points of WTF-8 text (an unpaired surrogate is one of them).
std::u32string CodePoints(std::string_view wtf8);

// The characters of WTF-8 text, for the password rule: a sequence, of one to
// four bytes, is one character; a byte that starts none is one of its own.
class Utf16Characters final : public os::CodePage {
 public:
  std::optional<std::size_t> CharLength(std::string_view text) const override;
  std::string Name() const override { return "UTF-16"; }
  std::string ToUtf8(std::string_view text) const override;
};

}  // namespace pwmigrate
