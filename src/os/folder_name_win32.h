// How a folder named on the command line reads on Windows, by the rules of
// its path formats alone, so that no call that rewrites a name (a final dot
// or blank stripped, a length limit) decides which folder the run works in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "os/process.h"

namespace pwmigrate::os {

// What in folder would make Windows take it for another folder: a name that
// ends in a dot or a blank (shown: that name), or a drive-relative form such
// as "C:" or "C:Quorvel" (shown empty: what it means is the system's to
// say). "." and ".." are steps, not names, except after a "\\?\" or "\\.\"
// prefix, after which every name stands as written.
std::optional<FolderNameProblem> ProblemOfFolderName(std::wstring_view folder);

// folder, free of such problems, as an absolute path: after a "\\?\" or
// "\\.\" prefix as written; otherwise on the drive or share it names, or on
// current's (an absolute folder, as GetCurrentDirectoryW gives it) where it
// names none, below current where it is relative, with "." and ".." resolved
// (never above the root) and one backslash between names. A root keeps its
// backslash: "C:\", "\\server\share\".
std::wstring ResolvedFolder(std::wstring_view folder, std::wstring_view current);

}  // namespace pwmigrate::os
