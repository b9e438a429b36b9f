// The skeleton of a durable write, the same on every system; the steps are
// each system's (os/replace_steps_*.cpp).
#include "os/durable_replace.h"

#include <charconv>
#include <cstdio>

#include "os/interrupts.h"
#include "os/patience.h"
#include "os/process.h"

namespace pwmigrate::os {
namespace {

constexpr std::string_view kPrefix = ".pwmigrate-";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::string_view kOwnPrefix = ".pwmigrate-n";
constexpr std::size_t kDigits = 16;

// What every write looks at first: the model is still what was read or
// written last, and the file and the folder take the write.
void CheckModelAndFolder(ReplaceSteps& steps, const FileState& expected, Patience& patience) {
  if (WithPatience(patience, [&] { return steps.InspectModel(); }) != expected.identity) {
    throw SystemError("compare", steps.ModelPath(), 0, Cause::kChangedDuringRun);
  }
  WithPatience(patience, [&] { steps.CheckFolder(); });
}

}  // namespace

void CheckDurably(ReplaceSteps& steps, const FileState& expected, Patience& patience) {
  CheckModelAndFolder(steps, expected, patience);
  steps.TryOnTrialFile();
}

WriteOutcome WriteDurably(ReplaceSteps& steps, const FileState& expected,
                          std::span<const std::string_view> pieces, Patience& patience) {
  // For the whole write, so that no interrupt can leave the new file behind.
  const InterruptHold hold;
  CheckModelAndFolder(steps, expected, patience);
  WithPatience(patience, [&] { steps.MakeNewFile(); });
  try {
    steps.GiveModelSecurity();
    for (const std::string_view piece : pieces) steps.Write(piece);
    steps.FlushNewFile();
    steps.NameNewFile(expected.identity);
    steps.CloseNewFile();
    // The file is looked at again, its bytes too, at each try of the move.
    WithPatience(patience, [&] { steps.Move(expected); });
  } catch (...) {
    // Not moved: the file is the old one, and the new one goes. One that
    // cannot be removed stays for the next run, which removes it.
    try {
      WithPatience(patience, [&] { steps.RemoveNewFile(); });
    } catch (const SystemError&) {
    }
    throw;
  }
  // What another program put at the name, or saved into the new file, is not
  // this write's, but may hold its change (SystemError::moved); a look that
  // fails cannot tell, after a move that was made: the change may have
  // reached the file, and is told so (SystemError::written).
  WriteOutcome outcome;
  try {
    outcome.identity = WithPatience(patience, [&] { return steps.CheckNameHoldsNewFile(); });
  } catch (SystemError& e) {
    if (e.cause() == Cause::kChangedDuringRun) {
      e.MarkMoved();
    } else {
      e.MarkWritten();
    }
    throw;
  }
  try {
    WithPatience(patience, [&] { steps.FlushMove(); });
  } catch (const SystemError& e) {
    outcome.unflushed = e;
  }
  return outcome;
}

bool IsTemporaryName(std::string_view name) {
  if (name.size() != kPrefix.size() + kDigits + kSuffix.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kSuffix)) {
    return false;
  }
  const std::string_view digits = name.substr(kPrefix.size(), kDigits);
  return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::uint64_t MarkOf(const FileIdentity& identity) {
  // FNV-1a over the fields, byte by byte: the same on every run and build.
  std::uint64_t mark = 0xcbf29ce484222325ULL;
  for (const std::uint64_t field : {identity.device, identity.file, identity.file_high,
                                    identity.size, static_cast<std::uint64_t>(identity.modified)}) {
    for (int byte = 0; byte < 8; ++byte) {
      mark = (mark ^ ((field >> (8 * byte)) & 0xff)) * 0x100000001b3ULL;
    }
  }
  return mark;
}

std::string OwnTemporaryName(const OwnNameMarks& marks) {
  char name[64];
  std::snprintf(name, sizeof name, "%.*s%016llx-%016llx%.*s", static_cast<int>(kOwnPrefix.size()),
                kOwnPrefix.data(), static_cast<unsigned long long>(marks.new_file),
                static_cast<unsigned long long>(marks.replaced), static_cast<int>(kSuffix.size()),
                kSuffix.data());
  return name;
}

std::optional<OwnNameMarks> MarksInOwnTemporaryName(std::string_view name) {
  constexpr std::size_t kMarks = kDigits + 1 + kDigits;
  if (name.size() != kOwnPrefix.size() + kMarks + kSuffix.size() || !name.starts_with(kOwnPrefix) ||
      !name.ends_with(kSuffix)) {
    return std::nullopt;
  }
  const std::string_view marks = name.substr(kOwnPrefix.size(), kMarks);
  const auto parse = [](std::string_view digits, std::uint64_t& value) {
    if (digits.find_first_not_of("0123456789abcdef") != std::string_view::npos) return false;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    return error == std::errc() && end == digits.data() + digits.size();
  };
  OwnNameMarks parsed;
  if (marks[kDigits] != '-' || !parse(marks.substr(0, kDigits), parsed.new_file) ||
      !parse(marks.substr(kDigits + 1), parsed.replaced)) {
    return std::nullopt;
  }
  return parsed;
}

std::string NewTemporaryName() {
  const unsigned long long tag = UnforeseeableNumber();
  char name[40];
  std::snprintf(name, sizeof name, "%.*s%016llx%.*s", static_cast<int>(kPrefix.size()),
                kPrefix.data(), tag, static_cast<int>(kSuffix.size()), kSuffix.data());
  return name;
}

}  // namespace pwmigrate::os
