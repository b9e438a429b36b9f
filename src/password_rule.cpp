#include "password_rule.h"

namespace pwmigrate {

std::string ShortenPassword(std::string_view stored, const os::CodePage& code_page) {
  std::size_t last = std::string_view::npos;
  std::size_t before_last = std::string_view::npos;
  for (std::size_t pos = 0; pos < stored.size(); pos += code_page.CharLength(stored.substr(pos))) {
    before_last = last;
    last = pos;
  }
  return before_last == std::string_view::npos ? std::string()
                                               : std::string(stored.substr(0, before_last));
}

}  // namespace pwmigrate
