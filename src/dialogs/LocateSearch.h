// What the locate-by-key and locate-by-label dialogs do apart from their windows: how a search
// text becomes a key prefix and a mask, the wildcard masks, the search histories of the run,
// and the pages of results with their check marks.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace tarvik {

class TGeoFeature;

// A wildcard mask: "?" one character, "*" any run, "[abc]", "[a-z]" and "[!abc]" one character
// of (or not of) a set; letters compare without regard to case.
class TWildcardMask {
public:
    explicit TWildcardMask(std::string Mask);
    bool Matches(const std::string& Text) const;
    const std::string& Mask() const { return FMask; }

private:
    std::string FMask;
};

inline bool HasWildcards(const std::string& Text) { return Text.find_first_of("*?") != std::string::npos; }

// A key search: the trimmed text; with "*" or "?" the whole text is the mask and the part before
// the first of them the key prefix, otherwise the whole text is the prefix and there is no mask.
struct TKeySearchText {
    explicit TKeySearchText(const std::string& SearchText);
    std::string Text, PartialKey, KeyMask;
    bool Matches(const std::string& Key) const;
};

// The texts searched for during the run, one list per dialog kind; the newest comes first.
class TSearchHistory {
public:
    static constexpr int MaxCount = 10;
    void Add(const std::string& Text);
    std::vector<std::string> NewestFirst() const;
    int Count() const { return static_cast<int>(FItems.size()); }

private:
    std::deque<std::string> FItems;  // oldest first
};
TSearchHistory& KeySearchHistory();
TSearchHistory& LabelSearchHistory();

// One found feature of a result list.
struct TFoundFeature {
    TGeoFeature* Feature = nullptr;
    int64_t Id = 0;
    std::string Key;
    std::string Text;  // the class's path (key search) or the label (label search)
    bool Checked = false;
};

// The pages of a result list. Next visits one entity (false at the end) and says whether it is
// listed; Escaped ends a page early.
class TSearchResultsPages {
public:
    static constexpr int PageSize = 100;
    static constexpr int CheckAllMax = 5;
    using TVisit = std::function<bool(TFoundFeature& Row, bool& Listed)>;

    // Empties the list and fills it up to a page; the rows visited are counted in Visited.
    void FillPage(const TVisit& Next, const std::function<bool()>& Escaped);
    std::vector<TFoundFeature> Rows;
    bool NextVisible() const { return FNextVisible; }
    int64_t Visited() const { return FVisited; }
    bool AnyChecked() const;
    // The header of the check column: every row takes the opposite of the given row's state
    // (of the first row's when Selected is -1).
    void ToggleAll(int Selected);

private:
    bool FNextVisible = false;
    int64_t FVisited = 0;
};

}  // namespace tarvik
