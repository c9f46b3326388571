// Label sites and their candidate lists: adding sites (with the merging of a feature's pieces),
// choosing candidates with the overlap bookkeeping, and deleting with the conflict links.
#include "drawing/MapLabel.h"

#include "drawing/Annealing.h"

#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace tarvik {

namespace {

// Removes the first element equal to Value and keeps the order of the rest; a value that is not in
// the list is no error. DeleteSite relies on this, since it asks every index list to drop a site
// that may not be in it.
template <typename T>
void EraseValue(std::vector<T>& List, const T& Value) {
    auto It = std::find(List.begin(), List.end(), Value);
    if (It != List.end()) List.erase(It);
}

// Sides included: rectangles that share an edge or a corner touch.
bool RectsTouch(const TRect& A, const TRect& B) {
    return A.Left <= B.Right && B.Left <= A.Right && A.Top <= B.Bottom && B.Top <= A.Bottom;
}

// DX is added on the left and on the right alike, so the width grows by 2 * DX and the height by 2
// * DY. The sides must be in order beforehand; a swapped pair would move towards each other.
TRect Grown(TRect R, int32_t DX, int32_t DY) {
    R.Left -= DX;
    R.Right += DX;
    R.Top -= DY;
    R.Bottom += DY;
    return R;
}

TRect Union(const TRect& A, const TRect& B) {
    return TRect{std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
                 std::max(A.Bottom, B.Bottom)};
}

// Every overlap count change must keep the count non-negative: a negative count means the
// chosen set and the counts have gone apart.
void Lower(int32_t& Count) {
    assert(Count > 0 && "label overlap count below zero");
    --Count;
}

}  // namespace

// --- conflict lists ---------------------------------------------------------------------

void TConflictList::Own() {
    // Both kinds of view fail this test: a row view has FRow set, and a plain view has a capacity
    // of 0. Only an owned array with a free slot is left as it is.
    if (FRow == nullptr && FSize < FCapacity) return;
    // Room for at least one more entry: an empty list gets 8 slots, a full one of 8 gets 17.
    // Doubling keeps the cost of repeated appends low.
    const uint32_t Capacity = std::max<uint32_t>(8, 2 * FSize + 1);
    auto Own = std::make_unique<TLabelConflict[]>(Capacity);
    uint32_t N = 0;
    // The entries are read through the old form, so this must run before any of the fields below
    // change.
    ForEach([&](const TLabelConflict& E) { Own[N++] = E; });
    FOwn = std::move(Own);
    FData = FOwn.get();
    FCapacity = Capacity;
    FRow = nullptr;
    FSlots = nullptr;
    FWords = 0;
}

// Appending to a view first copies its entries into an array of its own, so the block the view
// looked into is neither extended nor changed.
void TConflictList::push_back(const TLabelConflict& Entry) {
    Own();
    FData[FSize++] = Entry;
}

// Drops one entry in whichever form the list has. An entry that is not there leaves the list
// unchanged. The list is not turned into an owned one: a view is edited directly in the memory it
// looks into.
void TConflictList::Remove(const TLabelConflict& Entry) {
    if (FRow) {
        // The entry's bit is cleared; the others keep their slots and so their order.
        for (uint32_t W = 0; W < FWords; ++W)
            for (uint64_t Bits = FRow[W]; Bits; Bits &= Bits - 1) {
                // Each round handles the lowest set bit, which the loop step then clears. Bit 3 of
                // word 1 stands for slot 1 * 64 + 3 = 67.
                const int32_t Bit = std::countr_zero(Bits);
                if (!(FSlots[size_t(W) * 64 + size_t(Bit)] == Entry)) continue;
                FRow[W] &= ~(uint64_t(1) << Bit);
                --FSize;
                return;
            }
        return;
    }
    TLabelConflict* End = FData + FSize;
    TLabelConflict* It = std::find(FData, End, Entry);
    if (It == End) return;
    // Closes the gap by moving the tail down one place, which keeps the order of the entries. The
    // ranges overlap, which std::copy allows because the destination starts before the source.
    std::copy(It + 1, End, It);
    --FSize;
}

// Makes an empty list look at Count entries in memory it does not own, which must outlive the
// view. The capacity of 0 marks it as borrowed, so that the next push_back copies the entries
// instead of writing behind them.
void TConflictList::View(TLabelConflict* Data, size_t Count) {
    assert(FSize == 0 && Count <= std::numeric_limits<uint32_t>::max());
    FOwn.reset();
    FRow = nullptr;
    FData = Data;
    FSize = uint32_t(Count);
    FCapacity = 0;
}

// Makes an empty list a view of a bit row over a table of slots; a set bit means that the entry in
// that slot belongs to the list. Count must equal the number of set bits, because the size is
// taken from it and afterwards only lowered by one for each bit cleared. Row and Slots must
// outlive the view.
void TConflictList::ViewRow(uint64_t* Row, uint32_t Words, const TLabelConflict* Slots, size_t Count) {
    assert(FSize == 0 && Count <= std::numeric_limits<uint32_t>::max());
    FOwn.reset();
    FData = nullptr;
    FCapacity = 0;
    FRow = Row;
    FWords = Words;
    FSlots = Slots;
    FSize = uint32_t(Count);
}

// --- candidates -------------------------------------------------------------------------

void TLabelCandidate::SetSelected(bool Value) {
    // A repeated call must not count twice: the partners' overlap counts are changed by one per
    // call, not computed anew.
    if (Value == FSelected) return;
    FSelected = Value;
    FOverlapCount = 0;
    int32_t Entries = 0;
    // While the owner is tracking, every conflicting candidate, chosen or not, has its FPotential
    // moved by one. The overlap counts, in contrast, change only for chosen candidates and drawn
    // symbols.
    const int32_t Potential = FCollection && FCollection->Site()->Owner()->Tracking() ? (Value ? 1 : -1) : 0;
    ConflictList.ForEach([&](const TLabelConflict& E) {
        if (TLabelCandidate* C = E.Candidate()) {
            C->FPotential += Potential;
            if (!C->FSelected) return;
            if (Value)
                ++C->FOverlapCount;
            else
                Lower(C->FOverlapCount);
        } else {
            if (!E.Symbol()->SymbolDrawn()) return;
            if (Value)
                ++E.Symbol()->FOverlapCount;
            else
                Lower(E.Symbol()->FOverlapCount);
        }
        ++Entries;
    });
    // Each overlap costs 1 on top of the score. A candidate with score 0.2 that meets two chosen
    // partners changes the objective by 2.2 when selected, and by -2.2 when deselected with the
    // same partners still there.
    if (Value) {
        FOverlapCount = Entries;
        FObjectiveChange = Entries + FScore;
    } else {
        FObjectiveChange = -FScore - Entries;
    }
}

// Counts the same partners as SetSelected does, chosen candidates and drawn symbols, but changes
// nothing.
int32_t TLabelCandidate::OverlapsIfSelected() const {
    int32_t Entries = 0;
    ConflictList.ForEach([&](const TLabelConflict& E) {
        if (E.Candidate() ? E.Candidate()->FSelected : E.Symbol()->SymbolDrawn()) ++Entries;
    });
    return Entries;
}

bool TLabelCandidate::ConflictsWith(const TLabelCandidate& Other, int32_t Buffer) const {
    // The bounding boxes decide first. For two upright labels the box is the label itself, so that
    // answer is final; as soon as one is angled its box also covers empty corners, and the centre
    // lines with their half widths are compared instead.
    if (!RectsWithin(FBoundRect, Other.FBoundRect, Buffer)) return false;
    if (!FAngled && !Other.FAngled) return true;
    return SegmentsWithinDistance(FCentreLine, Other.FCentreLine, FWidth, Other.FWidth, Buffer);
}

bool TLabelCandidate::OverlapsSymbol(const TRect& Symbol, int32_t Buffer) const {
    // A symbol rectangle without width, such as the one AddPoint stores for a bare point, overlaps
    // nothing.
    return Symbol.Left < Symbol.Right && RectsWithin(FBoundRect, Symbol, Buffer);
}

// Describes an upright label in the same terms as an angled one, so that ConflictsWith can compare
// the two. For Left 10, Top 20, Right 50, Bottom 32 the base line lies at 32, the centre line at
// 26, and FWidth is 6, half the height.
void TLabelCandidate::SetRect(const TRect& R) {
    FBoundRect = R;
    FAngled = false;
    FBaseLine = TILine(R.Left, R.Bottom, R.Right, R.Bottom);
    const int32_t Mid = (R.Top + R.Bottom) / 2;
    FCentreLine = TILine(R.Left, Mid, R.Right, Mid);
    FWidth = (R.Bottom - R.Top) / 2;
}

// Position in the current order, or -1. GetConflictScore sorts the list, so an index is not valid
// beyond that, while the pointer is.
int32_t TLabelCandidates::IndexOf(const TLabelCandidate* Candidate) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == Candidate) return int32_t(i);
    return -1;
}

// The collection takes ownership. The returned pointer stays valid while the list grows or is
// sorted, because only the owning pointers move; it ends with Delete or Clear.
TLabelCandidate* TLabelCandidates::Add(std::unique_ptr<TLabelCandidate> Candidate) {
    Candidate->FCollection = this;
    FItems.push_back(std::move(Candidate));
    return FItems.back().get();
}

TLabelCandidate* TLabelCandidates::AddRect(const TRect& R, double Score) {
    auto C = std::make_unique<TLabelCandidate>();
    C->SetRect(R);
    C->FScore = Score;
    return Add(std::move(C));
}

TLabelCandidate* TLabelCandidates::AddLine(const TILine& BaseLine, const TILine& CentreLine,
                                           int32_t Width, int32_t WX, int32_t WY, double Score) {
    auto C = std::make_unique<TLabelCandidate>();
    C->FBaseLine = BaseLine;
    C->FCentreLine = CentreLine;
    C->FWidth = Width;
    C->FAngled = true;
    // The box is the extent of the centre line grown by WX and WY. A centre line from (0, 0) to
    // (30, 40) with WX 4 and WY 3 gives -4, -3, 34, 43.
    C->FBoundRect = TRect{std::min(CentreLine.X0, CentreLine.X1) - WX,
                          std::min(CentreLine.Y0, CentreLine.Y1) - WY,
                          std::max(CentreLine.X0, CentreLine.X1) + WX,
                          std::max(CentreLine.Y0, CentreLine.Y1) + WY};
    C->FScore = Score;
    return Add(std::move(C));
}

// Every partner holds a link back to this candidate, and all of them must go before the candidate
// is destroyed, or they would dangle. The overlap counts are not touched here, so a chosen
// candidate has to be deselected first where the counts still matter, as DeleteSite does.
void TLabelCandidates::Delete(int32_t Index) {
    TLabelCandidate* C = FItems[size_t(Index)].get();
    for (const TLabelConflict& E : C->ConflictList) {
        if (E.Candidate())
            E.Candidate()->ConflictList.Remove(TLabelConflict{C, nullptr});
        else
            EraseValue(E.Symbol()->ConflictCandidates, C);
    }
    if (FSite->FSelected == C) FSite->FSelected = nullptr;
    if (FSite->FPrevSelection == C) FSite->FPrevSelection = nullptr;
    FItems.erase(FItems.begin() + Index);
}

void TLabelCandidates::Clear() {
    while (!FItems.empty()) Delete(Count() - 1);
}

// Each conflict is entered on both sides, which Delete depends on to find the links back. Existing
// entries are not looked for: a second call for the same two collections would enter every
// conflict twice.
bool TLabelCandidates::GetConflictsWith(TLabelCandidates& Candidates, int32_t Buffer) {
    bool Any = false;
    for (auto& A : FItems) {
        for (auto& B : Candidates.FItems) {
            if (!A->ConflictsWith(*B, Buffer)) continue;
            A->ConflictList.push_back(TLabelConflict{B.get(), nullptr});
            B->ConflictList.push_back(TLabelConflict{A.get(), nullptr});
            ++A->FConflictCount;
            ++B->FConflictCount;
            Any = true;
        }
    }
    return Any;
}

// Adds up to 0.3 to the scores according to the number of conflicts within this site, then sorts
// by score, lowest first. With list sizes from 2 to 6, a candidate with 4 conflicts gets 0.3 * 2 /
// 4 = 0.15. The conflict lists must be complete before the call, and a second call would add the
// share again.
void TLabelCandidates::GetConflictScore() {
    if (FItems.empty()) return;
    size_t Lo = std::numeric_limits<size_t>::max(), Hi = 0;
    for (auto& C : FItems) {
        Lo = std::min(Lo, C->ConflictList.size());
        Hi = std::max(Hi, C->ConflictList.size());
    }
    // With equal counts nothing is added, which also avoids a division by zero.
    if (Hi > Lo)
        for (auto& C : FItems)
            C->FScore += 0.3 * double(C->ConflictList.size() - Lo) / double(Hi - Lo);
    // Stable, so equal scores keep their generation order and a placement repeats exactly.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const auto& A, const auto& B) { return A->FScore < B->FScore; });
}

// A rectangle that ends exactly on the bounds still counts as inside.
bool TLabelCandidates::InsideBounds(const TRect& R) const {
    const TRect& B = FSite->Owner()->FBoundRect;
    return R.Left >= B.Left && R.Top >= B.Top && R.Right <= B.Right && R.Bottom <= B.Bottom;
}

void TLabelCandidates::RemoveImpossible() {
    // From the last to the first, because Delete moves all later candidates down by one index.
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (!InsideBounds(FItems[size_t(i)]->FBoundRect)) Delete(i);
}

// --- sites ------------------------------------------------------------------------------

TLabelSite::TLabelSite(TLabelSites* Owner) : FCandidates(this), FOwner(Owner) {}

TLabelSite::~TLabelSite() = default;

double TLabelSite::OmissionCost() const {
    return FPriority <= 0 ? 1000.0 : 0.4 + double(FPriority) / 20.0;
}

// Updates the counts on both sides when the symbol appears or disappears, and returns how many
// chosen candidates lie over it. Calls must alternate between shown and hidden, as the counts are
// changed by steps and Lower asserts that they stay non-negative.
int32_t TLabelSite::ShowSymbol(bool Shown) {
    int32_t N = 0;
    const int32_t Potential = FOwner->Tracking() ? (Shown ? 1 : -1) : 0;
    for (TLabelCandidate* C : ConflictCandidates) {
        C->FPotential += Potential;
        if (!C->FSelected) continue;
        if (Shown) {
            ++C->FOverlapCount;
            ++FOverlapCount;
        } else {
            Lower(C->FOverlapCount);
            Lower(FOverlapCount);
        }
        ++N;
    }
    return N;
}

void TLabelSite::SetSelected(TLabelCandidate* New) {
    // The callback switches the symbol only where it may be dropped together with its label;
    // otherwise the symbol stays and contributes no change.
    SelectForSite(*this, New, [this](bool Shown) { return FCanDrop ? ShowSymbol(Shown) : 0; });
}

double TLabelSite::RandomMove() { return RandomSiteMove(*this); }

int32_t TLabelSite::ChosenOverSymbol() const {
    int32_t N = 0;
    for (const TLabelCandidate* C : ConflictCandidates)
        if (C->FSelected) ++N;
    return N;
}

// Mirrors SelectForSite term by term, in the same order of operations, so the answer equals
// the FObjectiveChange the move would leave. The chosen candidate's own overlaps are its
// FOverlapCount (the counts are current), a new one's are counted; the other sites do not
// change during the move, so nothing the count reads is touched by it.
double TLabelSite::ProposeMove() {
    const int32_t N = FCandidates.Count();
    // The proposal starts as the present choice, so a site without candidates proposes to stay as
    // it is, at no cost.
    FProposed = FSelected;
    if (N < 1) return 0;
    // The choices are numbered 0 for no label and 1 to N for the candidates. With three candidates
    // and the second one chosen, Current is 2, which leaves 0, 1 and 3.
    const int32_t Current = FSelected ? FCandidates.IndexOf(FSelected) + 1 : 0;
    const int32_t Pick = TPlacementRandom::BelowExcept(N + 1, Current);
    TLabelCandidate* New = Pick == 0 ? nullptr : FCandidates[Pick - 1];
    TLabelCandidate* Old = FSelected;
    if (New == Old) return FObjectiveChange;
    FProposed = New;
    // A site that has never had a choice has not been charged for an omitted label yet, so there
    // is no omission cost to take back below.
    const bool NeverSelected = Old == nullptr && FPrevSelection == nullptr;
    double Change = 0;
    if (Old) {
        Change = -Old->FScore - Old->FOverlapCount;
    } else {
        Change = FCanDrop ? ChosenOverSymbol() : 0;
        if (!NeverSelected) Change -= OmissionCost();
    }
    // Example: the old candidate has score 0.2 and one overlap, priority is 12, the symbol cannot
    // be dropped, and no label is proposed. The first part gives -1.2, the omission adds 1.0, and
    // the move changes the objective by -0.2.
    if (New) {
        Change += FOwner->OverlapsIfChosen(*New) + New->FScore;
    } else {
        Change -= FCanDrop ? ChosenOverSymbol() : 0;
        Change += OmissionCost();
    }
    return Change;
}

// --- the collection ---------------------------------------------------------------------

TLabelSites::TLabelSites() : FBoundRect{-2147483647, -2147483647, 2147483647, 2147483647} {}

// Clear also hands the graph memory back to the spare store for the next placement.
TLabelSites::~TLabelSites() { Clear(); }

int32_t TLabelSites::IndexOf(const TLabelSite* Site) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == Site) return int32_t(i);
    return -1;
}

// Creates a site of the given class with this collection as its owner. The sites are held by
// pointer, so the result stays valid when the list grows.
template <typename TSite>
TSite* TLabelSites::Append() {
    auto Site = std::make_unique<TSite>(this);
    TSite* Result = Site.get();
    FItems.push_back(std::move(Site));
    return Result;
}

namespace {

void SetText(TLabelSite& S, int32_t DisplayId, int64_t EntityId, const std::string& Text,
             int32_t TextW, int32_t TextH, bool Fixed, bool Oriented, int32_t Priority) {
    S.FDisplayId = DisplayId;
    S.FEntityId = EntityId;
    S.FText = Text;
    S.FTextWidth = TextW;
    S.FTextHeight = TextH;
    S.FFixed = Fixed;
    S.FOriented = Oriented;
    S.FPriority = Priority;
}

// The box that holds every position of a point label, turned by the label's angle.
TRect PointInfluence(const TPoint& P, double Angle, int32_t TextW, int32_t TextH, int32_t Buffer,
                     bool Fixed, THAlign HAlign) {
    const int32_t X = P.X, Y = P.Y;
    const double W = double(TextW) + Buffer, H = double(TextH) + Buffer;
    // Without rotation the box reaches the full text size plus buffer to all four sides, whatever
    // the alignment. A text of 40 x 10 with buffer 2 at (100, 100) gives 58, 88, 142, 112.
    if (Angle == 0) return TRect{int32_t(X - W), int32_t(Y - H), int32_t(X + W), int32_t(Y + H)};
    const double A = -Angle * M_PI / 180.0;
    const double C = std::cos(A), S = std::sin(A);
    TRect R{};
    // A label that is not fixed may lie on either side of the point, so its base line is taken in
    // both directions before the box is grown by the turned text height.
    if (!Fixed) {
        R = TRect{DeviceRound(X - std::fabs(W * C) - 1), DeviceRound(Y - std::fabs(W * S) - 1),
                  DeviceRound(X + std::fabs(W * C) + 1), DeviceRound(Y + std::fabs(W * S) + 1)};
        return Grown(R, std::abs(DeviceRound(H * S)), std::abs(DeviceRound(H * C)));
    }
    switch (HAlign) {
        case THAlign::haCenter:
            R = TRect{DeviceRound(X - std::fabs(W / 2 * C)), DeviceRound(Y - std::fabs(W / 2 * S)),
                      DeviceRound(X + std::fabs(W / 2 * C)), DeviceRound(Y + std::fabs(W / 2 * S))};
            break;
        case THAlign::haRight:
            R = TRect{DeviceRound(X - std::fabs(W * C)), DeviceRound(Y + W * S), X, Y};
            break;
        case THAlign::haLeft:
            R = TRect{X, Y, DeviceRound(X + std::fabs(W * C)), DeviceRound(Y - W * S)};
            break;
    }
    // Depending on the angle, the corners set above can come out in reverse order. They are sorted
    // first because Grown would shrink a reversed rectangle.
    if (R.Top > R.Bottom) std::swap(R.Top, R.Bottom);
    if (R.Left > R.Right) std::swap(R.Left, R.Right);
    return Grown(R, std::abs(DeviceRound(H * S)) + 1, std::abs(DeviceRound(H * C)) + 1);
}

}  // namespace

// Returns null once the collection is full. The angle is kept only for an oriented label;
// otherwise it is 0, which also selects the simple box in PointInfluence.
TLabelSite* TLabelSites::AddPoint(int32_t DisplayId, int64_t EntityId, TPoint Point, float Angle,
                                  int32_t TextW, int32_t TextH, const std::string& Text,
                                  bool Fixed, bool Oriented, int32_t Priority, THAlign HAlign,
                                  TVAlign VAlign, double HSpacing, double VSpacing) {
    if (Count() >= MaxLabelSites) return nullptr;
    TLabelSite* S = Append<TLabelSite>();
    SetText(*S, DisplayId, EntityId, Text, TextW, TextH, Fixed, Oriented, Priority);
    // A rectangle without extent: it marks the position but, having no width, never counts as a
    // symbol that a label can cover.
    S->FSiteRect = TRect{Point.X, Point.Y, Point.X, Point.Y};
    S->FBufferSize = TextH / 4;
    S->FOrientation = Oriented ? Angle : 0.0f;
    S->FHAlign = HAlign;
    S->FVAlign = VAlign;
    S->FHSpacing = HSpacing;
    S->FVSpacing = VSpacing;
    S->FInfluenceRect =
        PointInfluence(Point, S->FOrientation, TextW, TextH, S->FBufferSize, Fixed, HAlign);
    return S;
}

TLabelSite* TLabelSites::AddSymbol(int32_t DisplayId, int64_t EntityId, const TRect& PointRect,
                                   float Angle, int32_t TextW, int32_t TextH,
                                   const std::string& Text, bool Fixed, bool Oriented,
                                   int32_t Priority, bool CanDrop, THAlign HAlign, TVAlign VAlign,
                                   double HSpacing, double VSpacing) {
    // A symbol without width is handled as a bare point. It then gets a buffer of a quarter of the
    // text height and is not entered in SymbolSites.
    if (PointRect.Right == PointRect.Left)
        return AddPoint(DisplayId, EntityId, TPoint{PointRect.Left, PointRect.Top}, Angle, TextW,
                        TextH, Text, Fixed, Oriented, Priority, HAlign, VAlign, HSpacing, VSpacing);
    if (Count() >= MaxLabelSites) return nullptr;
    TSymbolSite* S = Append<TSymbolSite>();
    SetText(*S, DisplayId, EntityId, Text, TextW, TextH, Fixed, Oriented, Priority);
    S->FSiteRect = PointRect;
    S->FBufferSize = 0;
    S->FInfluenceRect = Grown(PointRect, TextW, TextH);
    S->FCanDrop = CanDrop;
    S->FOrientation = Oriented ? Angle : 0.0f;
    S->FHAlign = HAlign;
    S->FVAlign = VAlign;
    S->FHSpacing = HSpacing;
    S->FVSpacing = VSpacing;
    // The list only refers to the site, which FItems owns; DeleteSite has to take it out of both.
    SymbolSites.push_back(S);
    return S;
}

TLabelSite* TLabelSites::AddLine(int32_t DisplayId, int64_t EntityId, TPointList& PointList,
                                 int32_t TextW, int32_t TextH, int32_t LineW,
                                 const std::string& Text, bool Fixed, bool Oriented,
                                 bool Duplicates, int32_t Priority, double VSpacing) {
    // A text without height would divide by zero in the deviation limit of the line positions.
    if (Count() >= MaxLabelSites || PointList.PointCount() < 2 || Text.empty() || TextW / 3 <= 0 ||
        TextH <= 0)
        return nullptr;
    const TRect Bounds = PointList.BoundsRect();
    const TRect Grow = Grown(Bounds, TextW / 3, TextW / 3);
    // The new piece's bare bounds are compared with the grown influence rectangles of the existing
    // sites. Pieces with the same text therefore merge across a gap of up to a third of the text
    // width, and pieces of the same entity at any distance. With Duplicates every piece gets a
    // site of its own.
    TLabelSite* Found =
        Duplicates ? nullptr : FindSite(TLabelSiteKind::Line, DisplayId, EntityId, Text, Bounds);
    if (Found) {
        // The cast is sound because FindSite returns only sites of the requested kind. The
        // existing site keeps its text, size and priority; only its points and its influence
        // rectangle grow.
        auto* Line = static_cast<TLineSite*>(Found);
        Line->FPointList.AddPoints(PointList);
        Line->FInfluenceRect = Union(Line->FInfluenceRect, Grow);
        // The grown site may now reach other pieces of the same line.
        while (TLabelSite* Other = FindSite(Line)) {
            auto* OtherLine = static_cast<TLineSite*>(Other);
            Line->FPointList.AddPoints(OtherLine->FPointList);
            Line->FInfluenceRect = Union(Line->FInfluenceRect, OtherLine->FInfluenceRect);
            // Deleted only after its points and rectangle have been taken over, since this
            // destroys it. Each round removes one site, so the loop comes to an end.
            DeleteSite(Other);
        }
        return Line;
    }
    TLineSite* S = Append<TLineSite>();
    SetText(*S, DisplayId, EntityId, Text, TextW, TextH, Fixed, Oriented, Priority);
    S->FBufferSize = TextH / 2;
    S->FVSpacing = VSpacing;
    S->FPointList.AddPoints(PointList);
    S->FInfluenceRect = Grow;
    // Beside a line that has a width, the text must clear half the stroke plus 2 pixels. With
    // TextH 32, VSpacing 0.25 and LineW 6 the offset is max(2, 8) + 3 + 2 = 13. With a line width
    // of 0 the text is centred on the line and only the spacing, here 8, applies.
    if (LineW != 0) {
        S->FVAlign = TVAlign::vaBottom;
        S->FLineOffset = std::max(TextH / 16, DeviceRound(VSpacing * TextH)) + LineW / 2 + 2;
    } else {
        S->FVAlign = TVAlign::vaCenter;
        S->FLineOffset = DeviceRound(VSpacing * TextH);
    }
    return S;
}

TLabelSite* TLabelSites::AddArea(int32_t DisplayId, int64_t EntityId,
                                 TWrappedAreaPointList& PointList, float Angle, int32_t TextW,
                                 int32_t TextH, const std::string& Text, bool Fixed,
                                 bool Oriented, bool Duplicates, bool TightLabels,
                                 int32_t Priority, THAlign HAlign, TVAlign VAlign) {
    // The outline is kept in units of the text height: a text without height has none.
    if (Count() >= MaxLabelSites || PointList.PointCount() < 3 || Text.empty() || TextH <= 0)
        return nullptr;
    const TRect Bounds = PointList.BoundsRect();
    // An area narrower than half the text gets no label, unless the label is fixed. The test sees
    // each piece by itself, before any merging.
    if (!Fixed && Bounds.Right - Bounds.Left < TextW / 2) return nullptr;
    TAreaSite* S = static_cast<TAreaSite*>(
        Duplicates ? nullptr : FindSite(TLabelSiteKind::Area, DisplayId, EntityId, Text, Bounds));
    const bool Found = S != nullptr;
    if (!Found) {
        S = Append<TAreaSite>();
        SetText(*S, DisplayId, EntityId, Text, TextW, TextH, Fixed, Oriented, Priority);
        S->FOrientation = Angle;
        S->FHAlign = HAlign;
        S->FVAlign = VAlign;
        S->FBufferSize = TextH / 2;
        S->FTight = TightLabels;
        S->FInfluenceRect = Grown(Bounds, TextW / 3, 0);
        AreaSites.push_back(S);
    } else {
        S->FInfluenceRect = Union(S->FInfluenceRect, Grown(Bounds, TextW / 3, TextW / 3));
    }
    // A label that is not fixed needs the outline, and the pieces collect in one list. A fixed one
    // needs only the centroid and the area, so no outline is stored.
    if (!Fixed) {
        if (!S->FPointList) S->FPointList = std::make_unique<TWrappedAreaPointList>();
        S->FPointList->AddScaled(PointList, TextH);
    } else {
        double A = 0;
        const TPoint C = PointList.CalcCentroid(A);
        if (!Found) {
            S->FCentroid = C;
            S->FArea = A;
        } else {
            // The merged centroid is weighted by area: 30 units at X 10 and 10 units at X 50 give
            // (300 + 500) / 40 = 20. When the sum is not positive the earlier centroid stays,
            // which avoids dividing by zero.
            const double Sum = S->FArea + A;
            if (Sum > 0)
                S->FCentroid = TPoint{DeviceRound((S->FCentroid.X * S->FArea + C.X * A) / Sum),
                                      DeviceRound((S->FCentroid.Y * S->FArea + C.Y * A) / Sum)};
            S->FArea = Sum;
        }
    }
    return S;
}

namespace {
// Kind and display must agree in any case. Beyond that the same entity is enough, even with
// another text or far away; different entities match only with the same text and touching
// rectangles.
bool SiteMatches(const TLabelSite& S, TLabelSiteKind SiteClass, int32_t DisplayId,
                 int64_t EntityId, const std::string& Text, const TRect& Rect) {
    return S.Kind() == SiteClass && S.FDisplayId == DisplayId &&
           (S.FEntityId == EntityId || (S.FText == Text && RectsTouch(S.FInfluenceRect, Rect)));
}
}  // namespace

TLabelSite* TLabelSites::FindSite(TLabelSiteKind SiteClass, int32_t DisplayId, int64_t EntityId,
                                  const std::string& Text, const TRect& Rect) const {
    for (const auto& S : FItems)
        if (SiteMatches(*S, SiteClass, DisplayId, EntityId, Text, Rect)) return S.get();
    return nullptr;
}

// Finds another site that matches the given one, comparing influence rectangle with influence
// rectangle. AddLine calls it again after each merge, because the enlarged rectangle can reach
// further pieces.
TLabelSite* TLabelSites::FindSite(const TLabelSite* Site) const {
    for (const auto& S : FItems)
        if (S.get() != Site && SiteMatches(*S, Site->Kind(), Site->FDisplayId, Site->FEntityId,
                                           Site->FText, Site->FInfluenceRect))
            return S.get();
    return nullptr;
}

// Returns the index the site had, or -1 if it is not in this collection. All links are undone
// while the site still exists; it is destroyed only when it leaves FItems, and pointers to it or
// its candidates are invalid from then on.
int32_t TLabelSites::DeleteSite(TLabelSite* Site) {
    // A chosen label and a drawn symbol leave the overlap counts of their partners first, so
    // the counts keep describing the sites that remain.
    if (Site->FSelected) Site->FSelected->SetSelected(false);
    if (Site->SymbolDrawn()) {
        for (TLabelCandidate* C : Site->ConflictCandidates)
            if (C->FSelected) Lower(C->FOverlapCount);
    }
    Site->FSelected = nullptr;
    Site->FPrevSelection = nullptr;
    // This goes through Delete for each candidate, which also takes the candidates out of the
    // symbols' ConflictCandidates lists. The loop over this site's own list below therefore meets
    // only candidates that still exist.
    Site->FCandidates.Clear();
    for (TLabelSite* Other : Site->ConflictSites) EraseValue(Other->ConflictSites, Site);
    for (TLabelCandidate* C : Site->ConflictCandidates)
        C->ConflictList.Remove(TLabelConflict{nullptr, Site});
    EraseValue(AnnealList, Site);
    EraseValue(SymbolSites, Site);
    EraseValue(AreaSites, Site);
    const int32_t Index = IndexOf(Site);
    if (Index >= 0) FItems.erase(FItems.begin() + Index);
    return Index;
}

// All sites go together, so no links or counts need to be kept up as in DeleteSite. The graph
// blocks are released last, because the conflict lists of the sites may still look into them.
void TLabelSites::Clear() {
    SymbolSites.clear();
    AreaSites.clear();
    AnnealList.clear();
    FItems.clear();
    ReleaseConflictBlocks();
}

namespace {

// Blocks of graph memory given back by placements, kept for the next: a page printed draws
// three or more maps, each placing its labels, and a block taken afresh is paid for again page
// by page as it is first written (and, asking for huge pages, by the system gathering them).
// A few blocks of moderate size are kept, so what stays in memory is bounded.
class TSpareGraphMemory {
public:
    // Blocks outside this range are freed at once. At most 4 blocks of 16 MB, so 64 MB, stay in
    // memory.
    static constexpr size_t MinBytes = size_t(64) << 10;
    static constexpr size_t MaxBytes = size_t(16) << 20;
    static constexpr size_t MaxBlocks = 4;

    // A kept block of at least Bytes (and not much more), or null.
    void* Take(size_t Bytes, size_t& Size) {
        std::lock_guard<std::mutex> Lock(FMutex);
        size_t Best = FBlocks.size();
        for (size_t I = 0; I < FBlocks.size(); ++I) {
            const size_t Have = FBlocks[I].second;
            // The smallest block that fits wins, up to four times the request. For 1 MB, a kept
            // block of 2 MB is preferred to one of 3 MB, and one of 5 MB is left for a larger
            // request.
            if (Have >= Bytes && Have <= 4 * Bytes && (Best == FBlocks.size() || Have < FBlocks[Best].second)) Best = I;
        }
        // Size is left untouched here; NewGraphMemory relies on that and keeps the size it has set
        // itself.
        if (Best == FBlocks.size()) return nullptr;
        void* Block = FBlocks[Best].first;
        Size = FBlocks[Best].second;
        FBlocks.erase(FBlocks.begin() + std::ptrdiff_t(Best));
        return Block;
    }

    // Keeps Block or frees it; with no room, the smallest block kept gives way to a larger one.
    void Give(void* Block, size_t Bytes) {
        // Block must come from malloc or posix_memalign, as it may be freed here or by a later
        // call. The caller gives up ownership in every case.
        if (Bytes >= MinBytes && Bytes <= MaxBytes) {
            std::lock_guard<std::mutex> Lock(FMutex);
            if (FBlocks.size() < MaxBlocks) {
                FBlocks.emplace_back(Block, Bytes);
                return;
            }
            auto Smallest = std::min_element(FBlocks.begin(), FBlocks.end(),
                                             [](const auto& A, const auto& B) { return A.second < B.second; });
            if (Smallest->second < Bytes) {
                std::free(Smallest->first);
                *Smallest = {Block, Bytes};
                return;
            }
        }
        std::free(Block);
    }

private:
    std::mutex FMutex;
    std::vector<std::pair<void*, size_t>> FBlocks;
};

TSpareGraphMemory& SpareGraphMemory() {
    // Never destroyed: placements may run while the program ends.
    static auto* Spare = new TSpareGraphMemory;
    return *Spare;
}

}  // namespace

// Memory of a megabyte or more asks for huge pages: on virtual machines the first write to
// each fresh 4 kB page costs a fault that takes longer than filling the page. What is never
// written costs nothing.
void* TLabelSites::NewGraphMemory(size_t Bytes) {
    constexpr size_t HugePage = size_t(2) << 20;
    // Makes room for the entry first, so that the push_back at the end cannot throw and lose the
    // block just obtained.
    FConflictBlocks.reserve(FConflictBlocks.size() + 1);
    // malloc may return null for zero bytes, which would be taken for a lack of memory.
    Bytes = std::max<size_t>(Bytes, 1);
    // From 1 MB on, the size is rounded up to whole huge pages: 1 MB becomes 2 MB and 3 MB becomes
    // 4 MB.
    if (Bytes >= HugePage / 2) Bytes = (Bytes + HugePage - 1) / HugePage * HugePage;
    size_t Size = Bytes;
    // A kept block may be larger than requested. Its real size comes back in Size and is recorded,
    // so that it returns to the store with its full size.
    void* Block = SpareGraphMemory().Take(Bytes, Size);
    if (!Block && Bytes >= HugePage / 2) {
        if (posix_memalign(&Block, HugePage, Bytes) == 0)
            madvise(Block, Bytes, MADV_HUGEPAGE);
        else
            Block = nullptr;
    }
    // Reached for small blocks and also when the aligned allocation fails; only if this fails too
    // does the call throw.
    if (!Block) Block = std::malloc(Bytes);
    if (!Block) throw std::bad_alloc();
    FConflictBlocks.push_back(TGraphBlock{Block, Size});
    return Block;
}

// The entries are not initialised, and a reused block holds old contents, so each must be written
// before it is read.
TLabelConflict* TLabelSites::NewConflictBlock(size_t Count) {
    return static_cast<TLabelConflict*>(NewGraphMemory(Count * sizeof(TLabelConflict)));
}

uint64_t* TLabelSites::NewConflictRows(size_t Words) {
    auto* Rows = static_cast<uint64_t*>(NewGraphMemory(Words * sizeof(uint64_t)));
    // A reused block still carries the bits of an earlier placement, and each stray bit would
    // count as a conflict.
    std::fill(Rows, Rows + Words, uint64_t(0));
    return Rows;
}

// Replaces the most recently allocated block by one for Count entries and copies the first Used.
// It must be called while the block to grow is still the last one, and Used must not exceed Count.
// Pointers into the old block are invalid afterwards, so lists should be pointed at the block only
// once it has its final size.
TLabelConflict* TLabelSites::GrowConflictBlock(size_t Used, size_t Count) {
    const TGraphBlock Old = FConflictBlocks.back();
    TLabelConflict* Grown = NewConflictBlock(Count);
    std::copy(static_cast<TLabelConflict*>(Old.Memory), static_cast<TLabelConflict*>(Old.Memory) + Used, Grown);
    // The new block has just been appended, so the old one is now second to last.
    FConflictBlocks.erase(FConflictBlocks.end() - 2);
    SpareGraphMemory().Give(Old.Memory, Old.Bytes);
    return Grown;
}

// No conflict list may still look into the blocks when this runs: the store can hand them to
// another placement at once.
void TLabelSites::ReleaseConflictBlocks() {
    for (const TGraphBlock& Block : FConflictBlocks) SpareGraphMemory().Give(Block.Memory, Block.Bytes);
    FConflictBlocks.clear();
}

}  // namespace tarvik
