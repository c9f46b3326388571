/*
 * Turns file names into names relative to a base file's folder and back, by text alone and without
 * looking at the disk. SplitName cuts a name into drive, resolved folder parts and file name; the
 * two conversions work on those pieces, and JoinFolder puts a folder together again.
 * MakeRelativeFileName drops the common leading folders and climbs out of the rest of the base
 * with "../". ExpandRelativePath takes the climbs off the base's folders and appends what remains.
 * Both depend on Resolve having left ".." only at the front of the parts.
 */
#include "core/RelativePaths.h"

#include "platform/rtl/SysUtils.h"

#include <cstddef>

namespace tarvik {

namespace {

// Length of the drive prefix: "scheme://authority" up to the next "/".
size_t DriveLength(std::string_view name) {
    const size_t sep = name.find("://");
    if (sep == std::string_view::npos || sep == 0) return 0;
    // Only letters, digits, "+", "-" and "." make a scheme; "a/b://c" is a path.
    for (size_t i = 0; i < sep; ++i) {
        const char c = name[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok) return 0;
    }
    const size_t slash = name.find('/', sep + 3);
    return slash == std::string_view::npos ? name.size() : slash;
}

// Parts holds no empty or "." entries, and ".." only as a leading run in a name that is not
// absolute.
struct TSplitName {
    std::string Drive;
    bool Absolute = false;           // the folder starts at the drive's root
    std::vector<std::string> Parts;  // folder names, lexically resolved
    std::string Name;                // the last part when it names a file
};

// Resolves "." and "name/.." and drops empty parts; ".." that cannot cancel a name stays in
// front (or vanishes at the root of an absolute folder).
std::vector<std::string> Resolve(const std::vector<std::string>& parts, bool absolute) {
    std::vector<std::string> out;
    for (const std::string& p : parts) {
        if (p.empty() || p == ".") continue;
        if (p == "..") {
            // A ".." already kept must not be cancelled by the next one. "a/../../b" resolves to
            // "..", "b" when relative and to "b" alone when absolute.
            if (!out.empty() && out.back() != "..")
                out.pop_back();
            else if (!absolute)
                out.push_back(p);
            continue;
        }
        out.push_back(p);
    }
    return out;
}

TSplitName SplitName(std::string_view fileName) {
    TSplitName s;
    const size_t drive = DriveLength(fileName);
    s.Drive = std::string(fileName.substr(0, drive));
    std::string_view rest = fileName.substr(drive);
    s.Absolute = !s.Drive.empty() || (!rest.empty() && rest[0] == '/');
    const size_t slash = rest.rfind('/');
    std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    // A trailing "." or ".." names a folder, not a file.
    if (name == "." || name == "..") name = {};
    s.Name = std::string(name);
    // With the name cut off, "/a/b/../c.txt" leaves "/a/b/../" and Parts becomes "a". The empty
    // part SplitPath yields for the trailing "/" is dropped by Resolve.
    s.Parts = Resolve(SplitPath(rest.substr(0, rest.size() - name.size())), s.Absolute);
    return s;
}

// Ends in "/" so that a file name can follow directly; a relative folder without parts gives an
// empty text.
std::string JoinFolder(const TSplitName& s, const std::vector<std::string>& parts) {
    std::string out = s.Drive;
    if (s.Absolute) out += '/';
    for (const std::string& p : parts) {
        out += p;
        out += '/';
    }
    return out;
}

[[noreturn]] void OutsideFolder(std::string_view fileName, const std::string& folder) {
    throw EInvalidArgument(
        Format("The file name \"%s\" lies outside the folder \"%s\"", fileName, folder));
}

}  // namespace

std::string ExtractFileDrive(std::string_view fileName) {
    return std::string(fileName.substr(0, DriveLength(fileName)));
}

std::string ExtractDirNoDrive(std::string_view fileName) {
    std::string_view rest = fileName.substr(DriveLength(fileName));
    const size_t slash = rest.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(rest.substr(0, slash + 1));
}

// An empty rest and no rest differ: "a/" yields "a" and then one more, empty part, after which
// rest has no value. The result is a view into the caller's text, which must outlive it.
std::string_view NextPathPart(std::optional<std::string_view>& rest) {
    if (!rest) return {};
    const std::string_view text = *rest;
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        rest.reset();
        return text;
    }
    rest = text.substr(slash + 1);
    return text.substr(0, slash);
}

std::vector<std::string> SplitPath(std::string_view folder) {
    std::vector<std::string> parts;
    if (folder.empty()) return parts;
    // "/a/b/" gives "a", "b" and an empty part; "/" gives a single empty part, while an empty text
    // gives none.
    if (folder[0] == '/') folder.remove_prefix(1);
    std::optional<std::string_view> rest = folder;
    while (rest) parts.emplace_back(NextPathPart(rest));
    return parts;
}

// With base "/p/db/main.x" and file "/p/img/a.png" one folder is common, "db" costs one "../", and
// the result is "../img/a.png".
std::string MakeRelativeFileName(std::string_view baseFileName, std::string_view fileName) {
    const TSplitName base = SplitName(baseFileName), file = SplitName(fileName);
    if (!SameText(base.Drive, file.Drive) || base.Absolute != file.Absolute)
        return std::string(fileName);
    size_t common = 0;
    // A leading ".." is not counted as common, so a base that starts with one gets the file name
    // back unchanged from the loop below.
    while (common < base.Parts.size() && common < file.Parts.size() &&
           base.Parts[common] == file.Parts[common] && base.Parts[common] != "..")
        ++common;
    std::string out;
    for (size_t i = common; i < base.Parts.size(); ++i) {
        // A relative base that starts above its own folder cannot be climbed back down.
        if (base.Parts[i] == "..") return std::string(fileName);
        out += "../";
    }
    for (size_t i = common; i < file.Parts.size(); ++i) {
        out += file.Parts[i];
        out += '/';
    }
    out += file.Name;
    // Nothing is left when fileName is the base's own folder, as "/a/" is for base "/a/b.x";
    // ExpandRelativePath turns the "." back into that folder.
    return out.empty() ? std::string(".") : out;
}

std::string ExpandRelativePath(std::string_view baseFileName, std::string_view fileName,
                               bool confine) {
    const TSplitName base = SplitName(baseFileName);
    const std::string folder = JoinFolder(base, base.Parts);
    // Comes before the confine checks, so the folder itself is accepted there too, and it makes
    // sure fileName[0] exists below.
    if (fileName.empty() || fileName == "." || fileName == "./") return folder;
    const bool hasDrive = DriveLength(fileName) > 0;
    const bool rooted = fileName[0] == '/';
    if (confine && (hasDrive || rooted))
        OutsideFolder(fileName, folder);
    if (hasDrive) return std::string(fileName);
    TSplitName file = SplitName(fileName);
    if (rooted) {
        file.Drive = base.Drive;
        return JoinFolder(file, file.Parts) + file.Name;
    }
    std::vector<std::string> parts = base.Parts;
    size_t i = 0;
    // Only leading ".." parts can remain after Resolve, so "sub/../x" passes with confine while
    // "sub/../../x", resolved to "../x", raises.
    for (; i < file.Parts.size() && file.Parts[i] == ".."; ++i) {
        if (confine)
            OutsideFolder(fileName, folder);
        // From base "/a/f", "../../x" stops at the root and gives "/x"; from the relative base
        // "a/f" it gives "../x".
        if (!parts.empty() && parts.back() != "..")
            parts.pop_back();
        else if (!base.Absolute)
            parts.push_back("..");
    }
    parts.insert(parts.end(), file.Parts.begin() + std::ptrdiff_t(i), file.Parts.end());
    return JoinFolder(base, parts) + file.Name;
}

}  // namespace tarvik
