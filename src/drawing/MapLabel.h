// Automatic label placement on one drawing of a view, in integer device pixels (y down).
//
// The drawers add one label site per labelled feature (point, symbol, line or area); the pieces
// of one feature that the drawing clips apart are merged into one site. PlaceLabels then gives
// every site its candidate positions (each with a score, 0 best), builds the graph of
// candidates that conflict, prunes candidates that cannot win and chooses at most one
// candidate per site by a greedy pass or by simulated annealing of the objective
//   sum(score of the chosen candidate, or the omission cost of a site without one)
//   + one per overlapping pair (chosen candidate with chosen candidate or with a drawn symbol).
//
// What must stay true between moves of the placement:
// - a candidate's FOverlapCount is the number of its ConflictList entries that are chosen
//   candidates or drawn symbols (a symbol is drawn when its site has a chosen label or cannot
//   drop its symbol), counted while it is chosen and 0 otherwise; a symbol site's
//   FOverlapCount is the number of chosen candidates on its ConflictCandidates while its
//   symbol is drawn, 0 otherwise;
// - conflict links are symmetric: a candidate on another's ConflictList has it on its own, a
//   candidate on a symbol site's ConflictCandidates has that site on its ConflictList;
// - FObjective equals CalcObjective after every move that was taken or undone.
#pragma once

#include "core/MapConst.h"
#include "geometry/CompGeom.h"
#include "geometry/DevicePointList.h"
#include "geometry/WrappedAreaPointList.h"
#include "platform/rtl/Types.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TLabelSite;
class TLabelSites;
class TLabelCandidates;

// Sites beyond this many in one drawing are not added.
inline constexpr int32_t MaxLabelSites = 50000;

// The kind of a site; FindSite matches sites of exactly one kind.
enum class TLabelSiteKind : uint8_t { Point, Symbol, Area, Line };

class TLabelCandidate;

// Two rectangles come within Gap pixels of each other (touching counts).
inline bool RectsWithin(const TRect& A, const TRect& B, int32_t Gap) {
    return !(int64_t(A.Right) < int64_t(B.Left) - Gap || int64_t(B.Right) < int64_t(A.Left) - Gap ||
             int64_t(A.Bottom) < int64_t(B.Top) - Gap || int64_t(B.Bottom) < int64_t(A.Top) - Gap);
}

// An entry of a candidate's ConflictList: a candidate of another site, or a symbol site whose
// symbol the candidate overlaps. It takes one word, since crowded small-scale maps hold
// millions of entries: the low bit, free in both kinds of pointer, marks a symbol site.
class TLabelConflict {
public:
    TLabelConflict() = default;
    // A candidate (not nil): the pointer as it is.
    explicit TLabelConflict(TLabelCandidate* Candidate) : FBits(reinterpret_cast<uintptr_t>(Candidate)) {}
    // One of the two; the candidate when both are given.
    TLabelConflict(TLabelCandidate* Candidate, TLabelSite* Symbol)
        : FBits(Candidate ? reinterpret_cast<uintptr_t>(Candidate) : reinterpret_cast<uintptr_t>(Symbol) | 1) {}

    TLabelCandidate* Candidate() const { return FBits & 1 ? nullptr : reinterpret_cast<TLabelCandidate*>(FBits); }
    TLabelSite* Symbol() const { return FBits & 1 ? reinterpret_cast<TLabelSite*>(FBits & ~uintptr_t(1)) : nullptr; }
    friend bool operator==(const TLabelConflict&, const TLabelConflict&) = default;

private:
    uintptr_t FBits = 1;
};

// A candidate's conflict entries, in one of two forms the conflict graph chooses per placement:
// - a stretch of one block the graph writes every candidate's entries into (TLabelSites keeps
//   it), or
// - a row of bits over the placement's slots (every site's candidates in order, then its
//   symbol), read in slot order through a table of what each slot stands for. On crowded
//   small-scale maps, where nearly every candidate meets every other, a row is a few hundred
//   bytes where the entries took kilobytes; the order is the same in both forms.
// Entries added afterwards move the list into storage of its own.
class TConflictList {
public:
    TConflictList() = default;
    TConflictList(const TConflictList&) = delete;
    TConflictList& operator=(const TConflictList&) = delete;

    // Yields the entries by value.
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TLabelConflict;
        using difference_type = std::ptrdiff_t;
        using pointer = const TLabelConflict*;
        using reference = TLabelConflict;

        Iterator() = default;
        explicit Iterator(const TLabelConflict* Entry) : FEntry(Entry) {}
        Iterator(const uint64_t* Row, const uint64_t* End, const TLabelConflict* Slots)
            : FNext(Row), FEnd(End), FSlots(Slots) {
            Settle();
        }
        TLabelConflict operator*() const {
            return FEntry ? *FEntry : FSlots[FBase + size_t(std::countr_zero(FBits))];
        }
        Iterator& operator++() {
            if (FEntry) {
                ++FEntry;
            } else {
                FBits &= FBits - 1;
                Settle();
            }
            return *this;
        }
        Iterator operator++(int) {
            Iterator Was = *this;
            ++*this;
            return Was;
        }
        friend bool operator==(const Iterator& A, const Iterator& B) {
            return A.FEntry == B.FEntry && A.FNext == B.FNext && A.FBits == B.FBits;
        }

    private:
        void Settle() {
            while (FBits == 0 && FNext != FEnd) {
                FBits = *FNext++;
                FBase += FStarted ? 64 : 0;
                FStarted = true;
            }
        }

        const TLabelConflict* FEntry = nullptr;
        const uint64_t* FNext = nullptr;
        const uint64_t* FEnd = nullptr;
        const TLabelConflict* FSlots = nullptr;
        uint64_t FBits = 0;
        size_t FBase = 0;
        bool FStarted = false;
    };

    Iterator begin() const { return FRow ? Iterator(FRow, FRow + FWords, FSlots) : Iterator(FData); }
    Iterator end() const { return FRow ? Iterator(FRow + FWords, FRow + FWords, FSlots) : Iterator(FData + FSize); }
    size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }
    // Visits every entry in order; the form is looked at once, not per entry.
    template <typename TVisit>
    void ForEach(TVisit&& Visit) const {
        if (FRow) {
            for (uint32_t W = 0; W < FWords; ++W)
                for (uint64_t Bits = FRow[W]; Bits; Bits &= Bits - 1)
                    Visit(FSlots[size_t(W) * 64 + size_t(std::countr_zero(Bits))]);
        } else {
            for (uint32_t I = 0; I < FSize; ++I) Visit(FData[I]);
        }
    }
    void push_back(const TLabelConflict& Entry);
    // Removes the first entry equal to Entry, keeping the order of the others.
    void Remove(const TLabelConflict& Entry);
    // An empty list becomes the Count entries at Data, which must outlive it.
    void View(TLabelConflict* Data, size_t Count);
    // An empty list becomes the Count set bits of the Words words at Row, each standing for
    // the entry of its slot in Slots; both must outlive it.
    void ViewRow(uint64_t* Row, uint32_t Words, const TLabelConflict* Slots, size_t Count);

private:
    // Into storage of its own, with room for one more.
    void Own();

    TLabelConflict* FData = nullptr;
    uint32_t FSize = 0;
    // 0 while the list looks at a block or a row.
    uint32_t FCapacity = 0;
    uint32_t FWords = 0;
    std::unique_ptr<TLabelConflict[]> FOwn;
    uint64_t* FRow = nullptr;
    const TLabelConflict* FSlots = nullptr;
};

class TLabelCandidate {
public:
    virtual ~TLabelCandidate() = default;

    // Written only by the owning site: keeps the overlap counts of the chosen set current and
    // leaves the change of the objective in FObjectiveChange.
    void SetSelected(bool Value);
    // The number of ConflictList entries that would overlap it if it were chosen now: chosen
    // candidates and drawn symbols. While chosen this is FOverlapCount.
    int32_t OverlapsIfSelected() const;
    // The candidates' boxes come within Buffer of each other and, when either is angled, their
    // centre lines within the two half thicknesses plus Buffer.
    bool ConflictsWith(const TLabelCandidate& Other, int32_t Buffer) const;
    // The box comes within Buffer of a symbol rectangle that has width.
    bool OverlapsSymbol(const TRect& Symbol, int32_t Buffer) const;
    // A horizontal text box: baseline on its bottom edge, centre line through its middle.
    void SetRect(const TRect& R);

    // The fields a choice reads and writes on every conflicting candidate sit together, so a
    // kept move touches one cache line per partner.
    bool FSelected = false;
    int32_t FOverlapCount = 0;
    // While the annealing runs: OverlapsIfSelected, kept current on every choice, so a proposed
    // move costs no walk over the conflicts (TLabelSites::TrackOverlaps).
    int32_t FPotential = 0;
    TRect FBoundRect{};
    bool FAngled = false;
    TILine FBaseLine;
    TILine FCentreLine;
    int32_t FWidth = 0;
    double FScore = 0;
    double FObjectiveChange = 0;
    int32_t FConflictCount = 0;
    TLabelCandidates* FCollection = nullptr;
    TConflictList ConflictList;
};

class TAreaCandidate : public TLabelCandidate {
public:
    int32_t FHDist = 0;
    int32_t FVDist = 0;
};

// The candidates of one site, in generation order until the conflict scores sort them.
class TLabelCandidates {
public:
    explicit TLabelCandidates(TLabelSite* Site) : FSite(Site) {}
    TLabelCandidates(const TLabelCandidates&) = delete;
    TLabelCandidates& operator=(const TLabelCandidates&) = delete;

    int32_t Count() const { return int32_t(FItems.size()); }
    TLabelCandidate* operator[](int32_t Index) const { return FItems[size_t(Index)].get(); }
    TLabelSite* Site() const { return FSite; }
    int32_t IndexOf(const TLabelCandidate* Candidate) const;

    TLabelCandidate* AddRect(const TRect& R, double Score);
    // A rotated text given by its baseline and centre line; the box is the centre line's box
    // grown by WX on the left and right and WY at the top and bottom.
    TLabelCandidate* AddLine(const TILine& BaseLine, const TILine& CentreLine, int32_t Width,
                             int32_t WX, int32_t WY, double Score);
    TLabelCandidate* Add(std::unique_ptr<TLabelCandidate> Candidate);
    // Unlinks the candidate from every partner and symbol site before freeing it.
    void Delete(int32_t Index);
    void Clear();

    // Records every conflicting pair between this list and Candidates on both sides; true
    // when there was one.
    bool GetConflictsWith(TLabelCandidates& Candidates, int32_t Buffer);
    // Raises scores by up to 0.3 for the most conflicted candidates, then sorts by score.
    void GetConflictScore();
    // Drops every candidate whose box leaves the collection's bounds.
    void RemoveImpossible();
    bool InsideBounds(const TRect& R) const;

private:
    TLabelSite* FSite;
    std::vector<std::unique_ptr<TLabelCandidate>> FItems;
};

class TLabelSite {
public:
    explicit TLabelSite(TLabelSites* Owner);
    virtual ~TLabelSite();
    TLabelSite(const TLabelSite&) = delete;
    TLabelSite& operator=(const TLabelSite&) = delete;

    virtual TLabelSiteKind Kind() const { return TLabelSiteKind::Point; }
    // Fills FCandidates with the positions the label may take (point and symbol positions here).
    virtual void GenerateCandidates();

    TLabelSites* Owner() const { return FOwner; }
    // 1000 for a label that must be placed (priority 0 or less), else 0.4 + priority / 20.
    double OmissionCost() const;
    // The symbol is on the map: the site has a chosen label or cannot drop its symbol.
    bool SymbolDrawn() const { return FSelected != nullptr || !FCanDrop; }
    bool IsSymbolSite() const { return FSiteRect.Left < FSiteRect.Right; }

    // Chooses New (nil: no label), keeping all overlap counts current; the change of the
    // objective is left in FObjectiveChange.
    void SetSelected(TLabelCandidate* New);
    TLabelCandidate* Selected() const { return FSelected; }
    // Chooses another of its positions or none at random; answers the change of the objective.
    double RandomMove();
    void UndoMove() { SetSelected(FPrevSelection); }
    // The annealing's move, looked at before it is made: draws the position RandomMove would
    // choose and answers the change SetSelected would leave, touching no count; KeepMove then
    // makes it. Both answer the same change bit for bit, so a run places exactly as before.
    double ProposeMove();
    void KeepMove() { SetSelected(FProposed); }

    int32_t FDisplayId = 0;
    std::string FText;
    int32_t FPriority = 0;
    bool FFixed = false;
    bool FOriented = false;
    float FOrientation = 0;
    int32_t FTextWidth = 0, FTextHeight = 0;
    THAlign FHAlign = THAlign::haCenter;
    TVAlign FVAlign = TVAlign::vaCenter;
    double FVSpacing = 0, FHSpacing = 0;
    bool FTight = false;
    TRect FSiteRect{};
    TRect FInfluenceRect{};
    int32_t FBufferSize = 0;
    TLabelCandidate* FSelected = nullptr;
    TLabelCandidate* FPrevSelection = nullptr;
    TLabelCandidate* FProposed = nullptr;
    double FObjectiveChange = 0;
    TLabelCandidates FCandidates;
    int32_t FOverlapCount = 0;
    bool FCanDrop = false;
    std::vector<TLabelSite*> ConflictSites;
    std::vector<TLabelCandidate*> ConflictCandidates;
    int64_t FEntityId = 0;

protected:
    void GeneratePointCandidates();
    void GenerateSymbolCandidates();

private:
    // The symbol appears or goes with the label: counts of the chosen candidates over it
    // follow; answers the number of overlaps added or removed.
    int32_t ShowSymbol(bool Shown);
    // What ShowSymbol would answer, changing nothing.
    int32_t ChosenOverSymbol() const;

    TLabelSites* FOwner;
};

using TPointSite = TLabelSite;

static_assert(alignof(TLabelCandidate) > 1 && alignof(TLabelSite) > 1,
              "a conflict entry keeps its mark in the low bit");
static_assert(sizeof(TLabelConflict) == sizeof(void*));

class TSymbolSite : public TLabelSite {
public:
    using TLabelSite::TLabelSite;
    TLabelSiteKind Kind() const override { return TLabelSiteKind::Symbol; }
};

class TAreaSite : public TLabelSite {
public:
    using TLabelSite::TLabelSite;
    TLabelSiteKind Kind() const override { return TLabelSiteKind::Area; }
    void GenerateCandidates() override;

    // The outline scaled down by the text height (labels that are not fixed).
    std::unique_ptr<TWrappedAreaPointList> FPointList;
    TPoint FCentroid{};
    double FArea = 0;
};

class TLineSite : public TLabelSite {
public:
    using TLabelSite::TLabelSite;
    TLabelSiteKind Kind() const override { return TLabelSiteKind::Line; }
    void GenerateCandidates() override;
    // One candidate from A to B on a side of the line (1 above, -1 below, 0 on it), scored by
    // the line's deviation G from the chord (0..1) and by its slope.
    void AddLineCandidate(int32_t Side, TPoint A, double G, TPoint B);
    // Walks one chain from its first point, adding the candidates whose stretch of line keeps
    // close to its chord on the given side, until the site has enough.
    void WalkChain(const std::vector<TDPoint>& Chain, int32_t Side);

    TClippedLinesPointList FPointList;
    int32_t FLineOffset = 0;
};

// How PlaceLabels finds the conflicting candidates: by the grid of sites and tables of
// outcomes (every drawing), or by testing every pair of sites in turn, the plain walk the
// faster search must agree with entry for entry. IndexedLists: the grid search keeping every
// list as entries, the form it takes on large maps, whatever the map.
enum class TConflictSearch : uint8_t { Indexed, AllPairs, IndexedLists };

class TLabelSites {
public:
    TLabelSites();
    ~TLabelSites();
    TLabelSites(const TLabelSites&) = delete;
    TLabelSites& operator=(const TLabelSites&) = delete;

    int32_t Count() const { return int32_t(FItems.size()); }
    TLabelSite* GetItem(int32_t Index) const { return FItems[size_t(Index)].get(); }
    TLabelSite* operator[](int32_t Index) const { return GetItem(Index); }
    int32_t IndexOf(const TLabelSite* Site) const;

    TLabelSite* AddPoint(int32_t DisplayId, int64_t EntityId, TPoint Point, float Angle,
                         int32_t TextW, int32_t TextH, const std::string& Text, bool Fixed,
                         bool Oriented, int32_t Priority, THAlign HAlign, TVAlign VAlign,
                         double HSpacing, double VSpacing);
    TLabelSite* AddSymbol(int32_t DisplayId, int64_t EntityId, const TRect& PointRect, float Angle,
                          int32_t TextW, int32_t TextH, const std::string& Text, bool Fixed,
                          bool Oriented, int32_t Priority, bool CanDrop, THAlign HAlign,
                          TVAlign VAlign, double HSpacing, double VSpacing);
    TLabelSite* AddLine(int32_t DisplayId, int64_t EntityId, TPointList& PointList, int32_t TextW,
                        int32_t TextH, int32_t LineW, const std::string& Text, bool Fixed,
                        bool Oriented, bool Duplicates, int32_t Priority, double VSpacing);
    TLabelSite* AddArea(int32_t DisplayId, int64_t EntityId, TWrappedAreaPointList& PointList,
                        float Angle, int32_t TextW, int32_t TextH, const std::string& Text,
                        bool Fixed, bool Oriented, bool Duplicates, bool TightLabels,
                        int32_t Priority, THAlign HAlign, TVAlign VAlign);

    TLabelSite* FindSite(TLabelSiteKind SiteClass, int32_t DisplayId, int64_t EntityId,
                         const std::string& Text, const TRect& Rect) const;
    TLabelSite* FindSite(const TLabelSite* Site) const;

    // Unlinks the site from every conflict partner and frees it; answers the index it had.
    int32_t DeleteSite(TLabelSite* Site);
    void Clear();

    void PlaceLabels(int32_t MaxCount, bool Printing, TConflictSearch Search = TConflictSearch::Indexed);
    double CalcObjective() const;
    // The overlaps Candidate would have if it were chosen now (its OverlapsIfSelected).
    int32_t OverlapsIfChosen(const TLabelCandidate& Candidate) const {
        return FTracking ? Candidate.FPotential : Candidate.OverlapsIfSelected();
    }
    // Every candidate's FPotential is kept current while this is set.
    bool Tracking() const { return FTracking; }
    // Counts every candidate's FPotential and keeps it current until the tracking ends: a
    // choice changes the potentials of the candidates it conflicts with, which costs a kept
    // move one more step per conflict and makes every proposal O(1). The annealing refuses
    // most of its proposals; no site or candidate may be added or deleted while it is on.
    void TrackOverlaps(bool On);

    double FObjective = 0;
    TRect FBoundRect{};
    std::vector<TLabelSite*> AnnealList;
    std::vector<TLabelSite*> SymbolSites;
    std::vector<TLabelSite*> AreaSites;

private:
    template <typename TSite>
    TSite* Append();
    void ThinSites(int32_t MaxCount);
    void ReduceCandidates(int32_t Limit);
    void BuildConflictGraph(bool Lists);
    void BuildConflictGraphAllPairs();
    void PruneCandidates();
    void QuickChoice();
    void InitialState();
    void Anneal(bool Printing);

    // Storage for Count entries the conflict graph writes, released with the sites.
    TLabelConflict* NewConflictBlock(size_t Count);
    // Words zeroed words of rows of conflict bits, released with the sites.
    uint64_t* NewConflictRows(size_t Words);
    void* NewGraphMemory(size_t Bytes);
    // The last block made room for Count entries, keeping its first Used; answers where it is.
    TLabelConflict* GrowConflictBlock(size_t Used, size_t Count);
    void ReleaseConflictBlocks();

    std::vector<std::unique_ptr<TLabelSite>> FItems;
    struct TGraphBlock {
        void* Memory;
        size_t Bytes;
    };
    std::vector<TGraphBlock> FConflictBlocks;
    bool FTracking = false;
};

}  // namespace tarvik
