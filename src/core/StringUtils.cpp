/*
 * Turns 0-based std::string_view searches into 1-based positions, cuts text around a separator and
 * compares versions by splitting them into integers.
 */
#include "core/StringUtils.h"

#include "platform/rtl/SysUtils.h"

#include <vector>

namespace tarvik {

int LastPos(std::string_view sub, std::string_view s) {
    if (sub.empty()) return 0;
    const size_t p = s.rfind(sub);
    return p == std::string_view::npos ? 0 : int(p) + 1;
}

int PosFrom(std::string_view sub, std::string_view s, int offset) {
    if (sub.empty()) return 0;
    // Offset 3 starts at index 2; the result still counts from the start of s, so "a" in "banana"
    // from 3 is found at 4.
    const size_t from = offset > 1 ? size_t(offset - 1) : 0;
    if (from >= s.size()) return 0;
    const size_t p = s.find(sub, from);
    return p == std::string_view::npos ? 0 : int(p) + 1;
}

std::string TextBefore(std::string_view s, std::string_view sep, bool wholeIfAbsent) {
    const size_t p = s.find(sep);
    if (p == std::string_view::npos) return wholeIfAbsent ? std::string(s) : std::string();
    return std::string(s.substr(0, p));
}

std::string TextAfter(std::string_view s, std::string_view sep, bool wholeIfAbsent) {
    const size_t p = s.find(sep);
    if (p == std::string_view::npos) return wholeIfAbsent ? std::string(s) : std::string();
    return std::string(s.substr(p + sep.size()));
}

namespace {

std::vector<int32_t> VersionParts(std::string_view v) {
    std::vector<int32_t> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = v.find('.', start);
        // A trailing dot leaves an empty last component, which goes to StrToInt too.
        parts.push_back(StrToInt(v.substr(start, dot == std::string_view::npos ? v.npos : dot - start)));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

}  // namespace

// Both texts are split in full before the comparison, so a bad component raises even when an
// earlier one would decide. 1.10 is above 1.9 (10 > 9), and 1.2 is below 1.2.0.
int CompareVersions(std::string_view a, std::string_view b) {
    const std::vector<int32_t> pa = VersionParts(a), pb = VersionParts(b);
    for (size_t i = 0; i < pa.size() && i < pb.size(); ++i)
        if (pa[i] != pb[i]) return pa[i] > pb[i] ? 1 : -1;
    if (pa.size() == pb.size()) return 0;
    return pa.size() > pb.size() ? 1 : -1;
}

}  // namespace tarvik
