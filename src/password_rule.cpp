#include "password_rule.h"

namespace pwmigrate {

std::optional<std::string> ShortenPassword(std::string_view stored, const os::CodePage& code_page) {
  std::size_t last = std::string_view::npos;
  std::size_t before_last = std::string_view::npos;
  for (std::size_t pos = 0; pos < stored.size();) {
    const std::optional<std::size_t> length = code_page.CharLength(stored.substr(pos));
    if (!length) return std::nullopt;
    before_last = last;
    last = pos;
    pos += *length;
  }
  return before_last == std::string_view::npos ? std::string()
                                               : std::string(stored.substr(0, before_last));
}

}  // namespace pwmigrate
