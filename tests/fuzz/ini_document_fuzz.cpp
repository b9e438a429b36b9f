// libFuzzer target of the INI engine: any bytes as a file, any names and
// value. The engine must read as the reference reading does, and a write it
// accepts must read back exactly and leave every other line alone. A file
// that begins with FF FE is also read as UTF-16 LE: transcoding it must lose
// nothing, and the engine must read its characters as the reference reads
// its code units.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>

#include "settings/ini_document.h"
#include "settings/text_encoding.h"
#include "tests/support/joined_bytes.h"
#include "tests/support/reference_ini.h"
#include "tests/support/utf16.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckUtf16(const std::string& bytes, const std::string& section, const std::string& key) {
  using namespace pwmigrate::testing_support;
  pwmigrate::FileText file(bytes);
  const std::string_view whole[] = {file.text()};
  Require(Joined(file.Encode(whole)) == bytes);
  const std::u16string units = UnitsOf(std::string_view(bytes).substr(2));
  const pwmigrate::IniDocument document(file.text());
  const Utf16ReferenceIni reference(units);
  const std::u16string wide_section = FromLatin1(section), wide_key = FromLatin1(key);
  std::vector<std::u16string> names;
  for (const std::string& name : document.KeyNames(Utf16ToWtf8(wide_section))) {
    names.push_back(Wtf8ToUtf16(name));
  }
  Require(names == reference.KeyNames(wide_section));
  const std::optional<std::string> value =
      document.Value(Utf16ToWtf8(wide_section), Utf16ToWtf8(wide_key));
  Require((value ? std::optional(Wtf8ToUtf16(*value)) : std::nullopt) ==
          reference.Value(wide_section, wide_key));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string section = input.ConsumeRandomLengthString(16);
  const std::string key = input.ConsumeRandomLengthString(16);
  const std::string value = input.ConsumeRandomLengthString(32);
  const std::string text = input.ConsumeRemainingBytesAsString();

  using pwmigrate::IniDocument;
  using pwmigrate::testing_support::ReferenceIni;
  if (pwmigrate::EncodingOf(text) == pwmigrate::Encoding::kUtf16Le) CheckUtf16(text, section, key);
  IniDocument document(text);
  const ReferenceIni before(text);
  Require(document.KeyNames(section) == before.KeyNames(section));
  Require(document.Value(section, key) == before.Value(section, key));
  if (!IniDocument::CanHold(section, key, value)) return 0;

  const IniDocument::Edit edit = document.PlanValue(section, key, value);
  Require(edit.offset + edit.removed <= text.size());
  // Only bytes of one line are replaced; anything else is added.
  Require(std::string_view(text).substr(edit.offset, edit.removed).find_first_of("\r\n") ==
          std::string_view::npos);
  document.Apply(edit);
  Require(document.Value(section, key) == value);
  const ReferenceIni after(document.text());
  Require(after.Value(section, key) == value);
  for (const std::string& other : before.KeyNames(section)) {
    if (ReferenceIni::Fold(other) == ReferenceIni::Fold(key)) continue;
    Require(after.Value(section, other) == before.Value(section, other));
  }
  return 0;
}
