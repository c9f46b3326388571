/*
 * Decides whether keys and labels fit a typed search text, remembers recent search texts, and
 * collects found features a page at a time. A search text is split once into a prefix and, when it
 * holds a wildcard, a mask; matching then takes the mask path or the plain prefix path. The two
 * histories are static objects shared by all callers in the process. A results object is refilled
 * page by page through a caller-supplied visitor, and its check marks belong to the current page
 * alone.
 */
#include "dialogs/LocateSearch.h"

#include "platform/rtl/SysUtils.h"

#include <cctype>

namespace tarvik {

namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 127 can have.
char SearchFold(char C) { return static_cast<char>(std::tolower(static_cast<unsigned char>(C))); }

// The set at Mask[i] (just after "["); i ends after "]". An unclosed "[" is a plain character.
bool SearchSetMatches(const std::string& Mask, size_t& i, char C, bool& Valid) {
    size_t j = i;
    bool negate = false;
    if (j < Mask.size() && Mask[j] == '!') negate = true, ++j;
    bool found = false;
    const size_t start = j;
    // A "]" in first place is a member of the set, not its end, so "[]a]" matches "]" or "a".
    while (j < Mask.size() && (Mask[j] != ']' || j == start)) {
        char lo = SearchFold(Mask[j]), hi = lo;
        // A dash just before the closing "]" is a plain member: "[a-]" matches "a" or "-".
        if (j + 2 < Mask.size() && Mask[j + 1] == '-' && Mask[j + 2] != ']') {
            hi = SearchFold(Mask[j + 2]);
            j += 2;
        }
        if (SearchFold(C) >= lo && SearchFold(C) <= hi) found = true;
        ++j;
    }
    Valid = j < Mask.size();
    if (!Valid) return false;
    // The caller's index moves only for a closed set; on failure it stays put and "[" is then read
    // as a character.
    i = j + 1;
    return found != negate;
}

bool SearchMaskMatches(const std::string& Mask, size_t m, const std::string& Text, size_t t) {
    while (m < Mask.size()) {
        const char c = Mask[m];
        if (c == '*') {
            while (m < Mask.size() && Mask[m] == '*') ++m;
            if (m == Mask.size()) return true;
            // Each possible length of the run is tried, including the empty tail at k ==
            // Text.size(). For "a*c" on "abbc" the rest "c" fails at positions 1 and 2 and matches
            // at 3.
            for (size_t k = t; k <= Text.size(); ++k)
                if (SearchMaskMatches(Mask, m, Text, k)) return true;
            return false;
        }
        if (t >= Text.size()) return false;
        if (c == '?') {
            ++m, ++t;
        } else if (c == '[') {
            size_t next = m + 1;
            bool valid = false;
            const bool in = SearchSetMatches(Mask, next, Text[t], valid);
            if (valid) {
                if (!in) return false;
                m = next, ++t;
            } else {
                if (SearchFold(Text[t]) != '[') return false;
                ++m, ++t;
            }
        } else {
            if (SearchFold(c) != SearchFold(Text[t])) return false;
            ++m, ++t;
        }
    }
    // The mask must cover the whole text, so "ab" does not match "abc".
    return t == Text.size();
}

}  // namespace

TWildcardMask::TWildcardMask(std::string Mask) : FMask(std::move(Mask)) {}

bool TWildcardMask::Matches(const std::string& Text) const { return SearchMaskMatches(FMask, 0, Text, 0); }

TKeySearchText::TKeySearchText(const std::string& SearchText) : Text(Trim(SearchText)) {
    const size_t wild = Text.find_first_of("*?");
    if (wild == std::string::npos) {
        PartialKey = Text;
    } else {
        KeyMask = Text;
        PartialKey = Text.substr(0, wild);
    }
}

bool TKeySearchText::Matches(const std::string& Key) const {
    if (KeyMask.empty()) {
        return Key.size() >= PartialKey.size() && SameText(Key.substr(0, PartialKey.size()), PartialKey);
    }
    return TWildcardMask(KeyMask).Matches(Key);
}

void TSearchHistory::Add(const std::string& Text) {
    // Repeated texts are stored again; beyond ten entries the oldest drops out.
    FItems.push_back(Text);
    while (static_cast<int>(FItems.size()) > MaxCount) FItems.pop_front();
}

std::vector<std::string> TSearchHistory::NewestFirst() const { return {FItems.rbegin(), FItems.rend()}; }

TSearchHistory& KeySearchHistory() {
    static TSearchHistory history;
    return history;
}

TSearchHistory& LabelSearchHistory() {
    static TSearchHistory history;
    return history;
}

void TSearchResultsPages::FillPage(const TVisit& Next, const std::function<bool()>& Escaped) {
    Rows.clear();
    bool ended = false;
    while (static_cast<int>(Rows.size()) < PageSize) {
        if (Escaped && Escaped()) {
            ended = true;
            break;
        }
        TFoundFeature row;
        bool listed = false;
        if (!Next(row, listed)) {
            ended = true;
            break;
        }
        // The count runs on over successive pages, while Rows starts empty each time. Entities
        // that are visited but not listed count too.
        ++FVisited;
        if (listed) Rows.push_back(std::move(row));
    }
    // A page that fills up reports a next page without looking ahead, so that next page may turn
    // out empty.
    FNextVisible = !ended;
    if (!FNextVisible && static_cast<int>(Rows.size()) <= CheckAllMax)
        for (TFoundFeature& row : Rows) row.Checked = true;
}

bool TSearchResultsPages::AnyChecked() const {
    for (const TFoundFeature& row : Rows)
        if (row.Checked) return true;
    return false;
}

void TSearchResultsPages::ToggleAll(int Selected) {
    if (Rows.empty()) return;
    // A selection outside the rows falls back to the first row.
    const int from = Selected >= 0 && Selected < static_cast<int>(Rows.size()) ? Selected : 0;
    const bool value = !Rows[from].Checked;
    for (TFoundFeature& row : Rows) row.Checked = value;
}

}  // namespace tarvik
