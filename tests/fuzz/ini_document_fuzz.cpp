// libFuzzer target of the INI engine: any bytes as a file, any names and
// value. The engine must read as the reference reading does, and a write it
// accepts must read back exactly and leave every other line alone.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>

#include "settings/ini_document.h"
#include "tests/support/reference_ini.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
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
