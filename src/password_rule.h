// How a stored password is migrated.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "os/code_page.h"

namespace pwmigrate {

// The stored password without its last two characters, as the code page
// forms characters; empty for a value of two characters or fewer. Always a
// prefix of the stored bytes: nothing is converted. nullopt where the bytes
// are no text of the code page (os::CodePage::CharLength), which no cut
// could count.
std::optional<std::string> ShortenPassword(std::string_view stored, const os::CodePage& code_page);

}  // namespace pwmigrate
