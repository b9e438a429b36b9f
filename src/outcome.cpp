#include "outcome.h"

namespace pwmigrate {
namespace {

// A path for the summary line: UTF-8, every byte that is no visible ASCII
// (a blank among them) and '%' as %XX, so that the line splits at blanks.
std::string PercentEncoded(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F && byte != '%') {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xF];
    }
  }
  return encoded;
}

std::string Fields(const Outcome& outcome) {
  if (!outcome.users) return outcome.restored ? "wiederhergestellt=1" : "wiederhergestellt=0";
  const Tally& tally = *outcome.users;
  return "migriert=" + std::to_string(tally.cut) + " bereits=" + std::to_string(tally.already) +
         " unveraendert=" + std::to_string(tally.left);
}

}  // namespace

ExitCode CodeOf(const Outcome& outcome, bool batch) {
  switch (outcome.ending) {
    case Outcome::Ending::kCommandLine:
      return ExitCode::kCommandLine;
    case Outcome::Ending::kRefused:
      return ExitCode::kRefused;
    case Outcome::Ending::kPartWay:
      return ExitCode::kPartWay;
    case Outcome::Ending::kNoSettingsFile:
      if (batch) return ExitCode::kNoSettingsFile;
      break;
    case Outcome::Ending::kDone:
      break;
  }
  return outcome.users && outcome.users->left > 0 ? ExitCode::kUsersLeft : ExitCode::kDone;
}

std::string LineForScripts(int exit_code, const Outcome& outcome, std::string_view folder) {
  return "pwmigrate status=" + std::to_string(exit_code) + " " + Fields(outcome) +
         " ordner=" + PercentEncoded(folder);
}

}  // namespace pwmigrate
