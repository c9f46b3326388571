// File names relative to the folder of a base file, so that a set of files that refer to one
// another (store files, a project database and the files its scripts name) can move together.
//
// POSIX form: "/" separates folders; there are no drive letters. The part that plays the
// drive is the "scheme://authority" prefix of a URL-like name ("tcp://server"); a plain path
// has none. Folder names compare exactly (Linux file names are case-sensitive); the
// scheme and authority compare without regard to ASCII case. Names of any length are
// handled whole. Resolving is lexical: "." parts and a ".." after a folder name cancel out,
// symbolic links are not followed, and ".." at the root stays at the root.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

// The "scheme://authority" prefix of a URL-like name; empty for a plain path.
std::string ExtractFileDrive(std::string_view fileName);
// The folder part of fileName (up to and including its last "/") without its drive.
std::string ExtractDirNoDrive(std::string_view fileName);
// Cuts the next part off a path text at its first "/": rest moves past the "/", or becomes
// empty (no value) when no "/" remains.
std::string_view NextPathPart(std::optional<std::string_view>& rest);
// A folder text cut at every "/": a leading "/" opens no part; a folder ending in "/" ends in
// an empty part (so the last index is the number of names).
std::vector<std::string> SplitPath(std::string_view folder);

// fileName relative to the folder of baseFileName ("." for that folder itself). A name with
// a different drive, or an absolute name beside a relative base, comes back unchanged.
std::string MakeRelativeFileName(std::string_view baseFileName, std::string_view fileName);

// The full name of fileName taken relative to the folder of baseFileName: empty or "." gives
// that folder (with its trailing "/"), a name with a drive stays as it is, an absolute name
// gets the base's drive. With confine, fileName must name something inside the base's folder:
// an absolute name, a name with a drive, or one whose ".." parts climb above the folder raises
// EInvalidArgument instead.
std::string ExpandRelativePath(std::string_view baseFileName, std::string_view fileName,
                               bool confine = false);
// The same rule under the name stored scripts use for files named beside the project database.
inline std::string ExpandRelativeFileName(std::string_view baseFileName, std::string_view fileName,
                                          bool confine = false) {
    return ExpandRelativePath(baseFileName, fileName, confine);
}

}  // namespace tarvik
