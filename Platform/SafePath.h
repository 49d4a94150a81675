// The one place where a destination folder and a path taken from an archive
// meet. Every extraction, work-folder copy, drag, clipboard transfer and entry
// opening goes through SafeJoin.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Platform {

// Joins destDir (a local folder, "/" separated) and archivePath (a path from an
// archive, "\" or "/" separated). Empty and "." parts are dropped. Refused
// (std::nullopt): "..", a part made only of dots and blanks, an absolute path,
// a drive prefix ("C:"), a UNC prefix, a NUL byte, an empty result, and any
// path whose existing parts inside destDir include a symlink that leads
// outside destDir (a dangling symlink counts as leading outside). An empty
// destDir is refused too. The caller skips a refused entry and reports it.
// Parts that are not refused keep their spelling ("x. " stays "x. ").
std::optional<std::string> SafeJoin(const std::string& destDir, std::string_view archivePath);

// Splits an archive path on "\" and "/" and drops empty and "." parts.
// Returns std::nullopt under the same refusal rules as SafeJoin (without the
// symlink check, which needs a destination).
std::optional<std::string> SafeRelativePath(std::string_view archivePath);

}  // namespace Platform
