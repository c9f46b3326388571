/*
 * Stores an altitude grid of 1/7200 degree samples in a page file, as a tree that runs from one
 * top page through three levels of min/max pages down to sample pages. Page number 0 means no
 * child, so areas without data take no pages. AddSample walks down the tree, widening a pair at
 * each level and creating missing pages, while GetAlt walks the same path and keeps the finest
 * value it meets. Measured codes are stored as they are, interpolated ones negated, and the
 * calculations over the whole tree rely on that sign. Changes need the updating state, which
 * AddSample enters by itself and Commit ends.
 */
#include "storage/DEMTree.h"

#include "platform/rtl/Assert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace tarvik {

namespace {

constexpr const char* cDEMTreeModule = "DEMTree";

// Positions are counted in samples (1/7200 degree) from longitude -180 and latitude -90.
constexpr int64_t kPerDegree = 7200;
constexpr int64_t kColumns = 360 * kPerDegree;
constexpr int64_t kRows = 180 * kPerDegree;
// Each cell size divides the next larger one: 21600, 3600, 720 and 180 samples for the links, 30
// and 6 for the fine cells. That lets the remainder of one step serve as the position for the
// next.
constexpr int64_t kCell3Deg = 3 * kPerDegree;  // top cell
constexpr int64_t kHalfDegree = kPerDegree / 2;
constexpr int64_t kTenthDegree = kPerDegree / 10;
constexpr int64_t kBlock = kPerDegree / 40;  // 0.025 degree: a 1.5' cell and a sample page
constexpr int64_t kCell15Sec = kPerDegree / 240;
constexpr int64_t kCell3Sec = kPerDegree / 1200;
constexpr int32_t kTopLon = 120, kTopLat = 60;
// Equals kBlock, since a sample page covers one 0.025 degree block. A page holds 180 x 180
// two-byte codes, 64800 bytes.
constexpr int32_t kSamples = 180;

constexpr int16_t kNoSample = TDEMTree::NoSample;
// Lies below every altitude code, so a pair that has taken in a code can no longer look empty.
constexpr int16_t kEmptyMax = -32768;

// A level of pages between the top page and the samples: Blocks x Blocks blocks, each a child
// page number and Cells x Cells minimum/maximum pairs.
struct TLevel {
    int32_t Blocks;
    // Must equal 4 + Cells x Cells x 4, the link followed by the pairs: 4 + 20 x 20 x 4 = 1604 for
    // kLevel3.
    int32_t BlockBytes;
    int32_t Cells;
};
// Blocks times the block size must give the block size of the level above: 6 x 3600 = 21600, 5 x
// 720 = 3600 and 4 x 180 = 720 samples. The cells split a block in the same way: 3600 / 20 = 180,
// 720 / 24 = 30 and 180 / 30 = 6 samples.
constexpr TLevel kLevel3{6, 1604, 20};
constexpr TLevel kLevel2{5, 2308, 24};
constexpr TLevel kLevel1{4, 3604, 30};

// Numbers are copied in the machine's own byte order, so the page bytes depend on it. The copy
// also avoids reading a byte buffer through a pointer of another type.
int32_t GetI32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void SetI32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
int16_t GetI16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void SetI16(uint8_t* p, int16_t v) { std::memcpy(p, &v, 2); }

// A minimum/maximum pair of codes in a page.
struct TPair {
    uint8_t* P;
    int16_t Min() const { return GetI16(P); }
    int16_t Max() const { return GetI16(P + 2); }
    bool Empty() const { return Max() == kEmptyMax; }
    // The minimum starts above and the maximum below all codes, so the first Widen sets both to
    // its code without a special case.
    void Clear() {
        SetI16(P, kNoSample);
        SetI16(P + 2, kEmptyMax);
    }
    void Widen(int16_t lo, int16_t hi) {
        SetI16(P, std::min(Min(), lo));
        SetI16(P + 2, std::max(Max(), hi));
    }
    void Merge(const TPair& other) {
        if (!other.Empty()) Widen(other.Min(), other.Max());
    }
};

// A top cell is 8 bytes: the child page number in the first 4, the minimum/maximum pair in the
// last 4. Longitude is the slow index, here and in the blocks, cells and samples.
uint8_t* TopCell(uint8_t* top, int64_t i, int64_t j) { return top + (i * kTopLat + j) * 8; }
uint8_t* BlockOf(uint8_t* page, const TLevel& level, int64_t bi, int64_t bj) {
    TARVIK_ASSERT(bi >= 0 && bi < level.Blocks && bj >= 0 && bj < level.Blocks, cDEMTreeModule, "Block index out of range");
    return page + (bi * level.Blocks + bj) * level.BlockBytes;
}
TPair PairOf(uint8_t* block, const TLevel& level, int64_t ci, int64_t cj) {
    TARVIK_ASSERT(ci >= 0 && ci < level.Cells && cj >= 0 && cj < level.Cells, cDEMTreeModule, "Cell index out of range");
    return TPair{block + 4 + (ci * level.Cells + cj) * 4};
}
// r counts along the longitude and c along the latitude, both from the south-west corner of the
// page.
uint8_t* SampleOf(uint8_t* page, int64_t r, int64_t c) { return page + (r * kSamples + c) * 2; }

double ToLon(int64_t x) { return double(x) / kPerDegree - 180.0; }
double ToLat(int64_t y) { return double(y) / kPerDegree - 90.0; }

struct TPos {
    int64_t X, Y;
    double Fx, Fy;  // the point's place inside its sample, 0 to 1
};

// The west and south edges belong to the grid, the east and north edges do not: longitude 180 must
// be given as -180, and latitude 90 is refused.
TPos ToPos(double Lat, double Lon) {
    TARVIK_ASSERT(Lon >= -180.0 && Lon < 180.0 && Lat >= -90.0 && Lat < 90.0, cDEMTreeModule, "Point outside the grid");
    const double x = (Lon + 180.0) * kPerDegree, y = (Lat + 90.0) * kPerDegree;
    TPos p{int64_t(std::floor(x)), int64_t(std::floor(y)), 0, 0};
    // A longitude just below 180 can round to 360 when 180 is added, which would give column
    // 2592000, one past the last. The clamps below then keep the fraction within 0 to 1.
    p.X = std::min(p.X, kColumns - 1);
    p.Y = std::min(p.Y, kRows - 1);
    p.Fx = std::clamp(x - double(p.X), 0.0, 1.0);
    p.Fy = std::clamp(y - double(p.Y), 0.0, 1.0);
    return p;
}

// A new page must pass through here before use, since the walks read its links and pairs without
// any other sign that a block is unused.
void ClearLevelPage(uint8_t* page, const TLevel& level) {
    for (int32_t bi = 0; bi < level.Blocks; ++bi)
        for (int32_t bj = 0; bj < level.Blocks; ++bj) {
            uint8_t* block = BlockOf(page, level, bi, bj);
            SetI32(block, 0);
            for (int32_t ci = 0; ci < level.Cells; ++ci)
                for (int32_t cj = 0; cj < level.Cells; ++cj) PairOf(block, level, ci, cj).Clear();
        }
}

// Every cell of the top page, in order of longitude, then latitude.
template <typename F>
void ForEachTopCell(uint8_t* top, F visit) {
    for (int64_t i = 0; i < kTopLon; ++i)
        for (int64_t j = 0; j < kTopLat; ++j) visit(i, j, TopCell(top, i, j));
}

// Every block of a level page, in order of longitude, then latitude.
template <typename F>
void ForEachBlock(uint8_t* page, const TLevel& level, F visit) {
    for (int64_t bi = 0; bi < level.Blocks; ++bi)
        for (int64_t bj = 0; bj < level.Blocks; ++bj) visit(bi, bj, BlockOf(page, level, bi, bj));
}

// Rebuilds each cell of a block from the cells of the finer level page below it that it covers
// (a square of n x n, n being the ratio of the two cell sizes), merging only non-empty pairs.
void RebuildCells(uint8_t* block, const TLevel& level, uint8_t* finer, const TLevel& finerLevel) {
    // With kLevel2 below kLevel3 this is 5 x 24 / 20 = 6, and with kLevel1 below kLevel2 it is 4 x
    // 30 / 24 = 5. The division must leave no remainder, or cells would cover the wrong area.
    const int32_t n = finerLevel.Blocks * finerLevel.Cells / level.Cells;
    for (int32_t a = 0; a < level.Cells; ++a)
        for (int32_t b = 0; b < level.Cells; ++b) {
            TPair pair = PairOf(block, level, a, b);
            pair.Clear();
            for (int32_t x = a * n; x < a * n + n; ++x)
                for (int32_t y = b * n; y < b * n + n; ++y)
                    pair.Merge(PairOf(BlockOf(finer, finerLevel, x / finerLevel.Cells, y / finerLevel.Cells),
                                      finerLevel, x % finerLevel.Cells, y % finerLevel.Cells));
        }
}

int16_t ToCode(double Alt) {
    // Also refuses a NaN, for which both comparisons are false.
    TARVIK_ASSERT(Alt > -500.0 && Alt <= 2777.0, cDEMTreeModule, "Altitude out of range");
    // Tenths above -500: an altitude of 20 gives 5200. The limit of 2777 would give 32770, so the
    // check below is the one that decides near the top of the range.
    const double code = std::nearbyint((Alt + 500.0) * 10.0);
    // Codes from 32767 up do not fit beside the no-sample code.
    TARVIK_ASSERT(code < kNoSample, cDEMTreeModule, "Altitude out of range");
    return int16_t(code);
}

}  // namespace

// The pages one operation takes, given back when it ends.
class TDEMTree::TPages {
public:
    explicit TPages(older::TPageFile& file) : FFile(file) {}
    // Pages go back in reverse order, and a page taken twice is released twice. An exception must
    // not leave a destructor, least of all while another one is unwinding the stack, so it ends
    // here.
    ~TPages() {
        for (auto it = FHeld.rbegin(); it != FHeld.rend(); ++it) {
            try {
                FFile.ReleasePage(it->first, it->second);
            } catch (...) {
                // a damaged page tail was reported when the page was taken
            }
        }
    }
    TPages(const TPages&) = delete;
    TPages& operator=(const TPages&) = delete;

    // A page number read from the file is followed only when the file has that page.
    uint8_t* Get(int32_t page, bool writable) {
        TARVIK_ASSERT(FFile.HasPage(page), cDEMTreeModule, "Invalid page number");
        uint8_t* p = FFile.GetPage(page, !writable);
        FHeld.emplace_back(page, p);
        return p;
    }
    // The page a block links to, null when it has none.
    uint8_t* Child(const uint8_t* link, bool writable) {
        const int32_t page = GetI32(link);
        return page == 0 ? nullptr : Get(page, writable);
    }
    // Returns the page number and sets p to the page, already cleared. The caller has to store the
    // number in the parent's link, or nothing leads to the page.
    int32_t NewLevelPage(const TLevel& level, uint8_t*& p) {
        const int32_t page = FFile.CreatePage();
        p = Get(page, true);
        ClearLevelPage(p, level);
        return page;
    }
    int32_t NewSamplePage(uint8_t*& p) {
        const int32_t page = FFile.CreatePage();
        p = Get(page, true);
        for (int32_t i = 0; i < kSamples * kSamples; ++i) SetI16(p + 2 * i, kNoSample);
        return page;
    }

private:
    older::TPageFile& FFile;
    std::vector<std::pair<int32_t, uint8_t*>> FHeld;
};

namespace {

// Every sample page below a half-degree block: visit(x, y, link, samples) with the position of
// the page's south-west sample inside the block and the block's link to the page.
template <typename TPagesOf, typename F>
void ForEachSamplePage(TPagesOf& pages, uint8_t* half, bool writable, F visit) {
    // The pages taken on the way stay held by the caller's object, so the pointers remain usable
    // after visit returns. A missing page at either level skips the whole area below it.
    uint8_t* level2 = pages.Child(half, writable);
    if (!level2) return;
    ForEachBlock(level2, kLevel2, [&](int64_t ti, int64_t tj, uint8_t* tenth) {
        uint8_t* level1 = pages.Child(tenth, writable);
        if (!level1) return;
        ForEachBlock(level1, kLevel1, [&](int64_t ki, int64_t kj, uint8_t* block) {
            uint8_t* samples = pages.Child(block, writable);
            if (samples) visit(ti * kTenthDegree + ki * kBlock, tj * kTenthDegree + kj * kBlock, block, samples);
        });
    });
}

}  // namespace

TDEMTree::TDEMTree(const std::string& FileName, bool Exclusive)
    : FPageFile(std::make_unique<older::TPageFile>(FileName, true, Exclusive, older::cPageSize)) {
    FPageFile->AddChangeEvent(MakeMethod(this, &TDEMTree::PageFileChanged));
}

TDEMTree::~TDEMTree() = default;

// Clearing the flag makes the next AddSample call BeginUpdate again instead of relying on an
// earlier check of the state.
void TDEMTree::PageFileChanged(older::TPageFile*) { FUpdating = false; }

void TDEMTree::BeginUpdate() {
    // Comes before the flag is set: if the check throws, FUpdating stays as it was.
    FPageFile->CheckState(pfsUpdating);
    FUpdating = true;
}

void TDEMTree::Commit() {
    FPageFile->ReleaseAll();
    FPageFile->Commit();
    FUpdating = false;
}

// Altitude and position are checked before a page is touched, so a refused sample leaves the tree
// as it was.
void TDEMTree::AddSample(double Lat, double Lon, double Alt) {
    if (!FUpdating) BeginUpdate();
    const int16_t code = ToCode(Alt);
    const TPos pos = ToPos(Lat, Lon);
    older::TPageFile& file = *FPageFile;
    TPages pages(file);
    uint8_t* top;
    if (file.PageCount() == 0) {
        // The readers take page 1 as the top page without looking it up, so it has to be the first
        // page created.
        TARVIK_ASSERT(file.CreatePage() == 1, cDEMTreeModule, "The top page must be page 1");
        top = pages.Get(1, true);
        for (int32_t i = 0; i < kTopLon; ++i)
            for (int32_t j = 0; j < kTopLat; ++j) {
                SetI32(TopCell(top, i, j), 0);
                TPair{TopCell(top, i, j) + 4}.Clear();
            }
    } else {
        top = pages.Get(1, true);
    }
    const int64_t X = pos.X, Y = pos.Y;
    uint8_t* cell = TopCell(top, X / kCell3Deg, Y / kCell3Deg);
    // The pairs take in each code added, including one that the sample itself does not keep.
    // CalcMinMaxAlts later narrows them to the stored samples.
    TPair{cell + 4}.Widen(code, code);

    // One step down: widen the cell's pair in the block and make the block's child page.
    auto descend = [&](uint8_t* link, const TLevel& child, bool samples) {
        // Only follows or creates the link; the pairs are widened by the lines between the calls.
        // For a sample page the child level is not looked at, so the last call may pass any level.
        int32_t page = GetI32(link);
        uint8_t* p;
        if (page == 0) {
            page = samples ? pages.NewSamplePage(p) : pages.NewLevelPage(child, p);
            SetI32(link, page);
        } else {
            p = pages.Get(page, true);
        }
        return p;
    };
    uint8_t* level3 = descend(cell, kLevel3, false);
    // Each remainder is the place inside the block just chosen. For X = 1000000 the top cell is 46
    // with 6400 left, the half-degree block 1 with 2800 left, the tenth-degree block 3 with 640
    // left, the sample block 3 with 100 left, so x0 is 100.
    const int64_t x3 = X % kCell3Deg, y3 = Y % kCell3Deg;
    uint8_t* half = BlockOf(level3, kLevel3, x3 / kHalfDegree, y3 / kHalfDegree);
    const int64_t x2 = x3 % kHalfDegree, y2 = y3 % kHalfDegree;
    // The pair cells of a block are finer than its child blocks: a remainder of 2800 falls into
    // cell 2800 / 180 = 15 here, but into child block 2800 / 720 = 3.
    PairOf(half, kLevel3, x2 / kBlock, y2 / kBlock).Widen(code, code);

    uint8_t* level2 = descend(half, kLevel2, false);
    uint8_t* tenth = BlockOf(level2, kLevel2, x2 / kTenthDegree, y2 / kTenthDegree);
    const int64_t x1 = x2 % kTenthDegree, y1 = y2 % kTenthDegree;
    PairOf(tenth, kLevel2, x1 / kCell15Sec, y1 / kCell15Sec).Widen(code, code);

    uint8_t* level1 = descend(tenth, kLevel1, false);
    uint8_t* block = BlockOf(level1, kLevel1, x1 / kBlock, y1 / kBlock);
    const int64_t x0 = x1 % kBlock, y0 = y1 % kBlock;
    PairOf(block, kLevel1, x0 / kCell3Sec, y0 / kCell3Sec).Widen(code, code);

    uint8_t* samples = descend(block, kLevel1, true);
    uint8_t* sample = SampleOf(samples, x0, y0);
    const int16_t stored = GetI16(sample);
    // The lowest measured code wins: 5150 replaces 5200, but 5300 does not. The no-sample code is
    // above all others, so a first sample is always stored, and a negative, interpolated code
    // gives way to any measured one.
    if (code < stored || stored < 0) SetI16(sample, code);
}

// Returns 0 both for a position outside the grid and for one without a sample page, so callers may
// ask for neighbours past the edge. Longitudes do not wrap round at 180. The pages on the path
// stay held in Pages.
int32_t TDEMTree::Level0PageAt(TPages& Pages, int64_t X, int64_t Y) {
    if (X < 0 || X >= kColumns || Y < 0 || Y >= kRows || FPageFile->PageCount() == 0) return 0;
    uint8_t* top = Pages.Get(1, false);
    int32_t page = GetI32(TopCell(top, X / kCell3Deg, Y / kCell3Deg));
    if (page == 0) return 0;
    const int64_t x3 = X % kCell3Deg, y3 = Y % kCell3Deg;
    page = GetI32(BlockOf(Pages.Get(page, false), kLevel3, x3 / kHalfDegree, y3 / kHalfDegree));
    if (page == 0) return 0;
    const int64_t x2 = x3 % kHalfDegree, y2 = y3 % kHalfDegree;
    page = GetI32(BlockOf(Pages.Get(page, false), kLevel2, x2 / kTenthDegree, y2 / kTenthDegree));
    if (page == 0) return 0;
    const int64_t x1 = x2 % kTenthDegree, y1 = y2 % kTenthDegree;
    return GetI32(BlockOf(Pages.Get(page, false), kLevel1, x1 / kBlock, y1 / kBlock));
}

int32_t TDEMTree::GetLevel0Page(double Lat, double Lon) {
    const TPos pos = ToPos(Lat, Lon);
    FPageFile->CheckState(pfsReading);
    TPages pages(*FPageFile);
    return Level0PageAt(pages, pos.X, pos.Y);
}

double TDEMTree::GetAlt(double Lat, double Lon) {
    int32_t level;
    return GetAlt(Lat, Lon, level);
}

// Level tells how fine the answer is: 0 a sample, 1 to 3 a cell of 6, 30 or 180 samples, 4 a top
// cell, 5 nothing found. In the last case NoSample is returned.
double TDEMTree::GetAlt(double Lat, double Lon, int32_t& Level) {
    Level = 5;
    const TPos pos = ToPos(Lat, Lon);
    FPageFile->CheckState(pfsReading);
    if (FPageFile->PageCount() == 0) return kNoSample;
    TPages pages(*FPageFile);
    double value = kNoSample;
    // Called from coarse to fine, so a later pair replaces an earlier value, while an empty one
    // leaves the coarser value standing. A pair of 5100 and 5300 gives 5200, altitude 20.
    auto take = [&](const TPair& pair, int32_t level) {
        if (pair.Empty()) return;
        value = (double(pair.Min()) + double(pair.Max())) / 2;
        Level = level;
    };
    const int64_t X = pos.X, Y = pos.Y;
    uint8_t* cell = TopCell(pages.Get(1, false), X / kCell3Deg, Y / kCell3Deg);
    take(TPair{cell + 4}, 4);
    const int64_t x3 = X % kCell3Deg, y3 = Y % kCell3Deg, x2 = x3 % kHalfDegree, y2 = y3 % kHalfDegree;
    const int64_t x1 = x2 % kTenthDegree, y1 = y2 % kTenthDegree, x0 = x1 % kBlock, y0 = y1 % kBlock;
    int32_t page = GetI32(cell);
    if (page != 0) {
        uint8_t* half = BlockOf(pages.Get(page, false), kLevel3, x3 / kHalfDegree, y3 / kHalfDegree);
        take(PairOf(half, kLevel3, x2 / kBlock, y2 / kBlock), 3);
        page = GetI32(half);
    }
    if (page != 0) {
        uint8_t* tenth = BlockOf(pages.Get(page, false), kLevel2, x2 / kTenthDegree, y2 / kTenthDegree);
        take(PairOf(tenth, kLevel2, x1 / kCell15Sec, y1 / kCell15Sec), 2);
        page = GetI32(tenth);
    }
    if (page != 0) {
        uint8_t* block = BlockOf(pages.Get(page, false), kLevel1, x1 / kBlock, y1 / kBlock);
        take(PairOf(block, kLevel1, x0 / kCell3Sec, y0 / kCell3Sec), 1);
        page = GetI32(block);
    }
    if (page != 0) {
        uint8_t* samples = pages.Get(page, false);
        // Interpolated samples are stored negated, so the absolute value gives the code of either
        // kind. Without a sample here, the value of the finest cell found above remains.
        const int32_t g = std::abs(int32_t(GetI16(SampleOf(samples, x0, y0))));
        if (g != kNoSample) {
            Level = 0;
            // The absolute position of the page's south-west sample, needed to tell whether a
            // neighbour lies in the same page.
            const int64_t bx = X - x0, by = Y - y0;
            // A neighbour's value; a missing neighbour counts as the sample itself.
            auto neighbour = [&](int64_t x, int64_t y) -> double {
                const uint8_t* p;
                if (x >= bx && x < bx + kSamples && y >= by && y < by + kSamples) {
                    p = SampleOf(samples, x - bx, y - by);
                } else {
                    // The neighbour is in another page, which is found from the top again. Its
                    // place there is x % kBlock because pages start at multiples of 180.
                    const int32_t other = Level0PageAt(pages, x, y);
                    if (other == 0) return g;
                    p = SampleOf(pages.Get(other, false), x % kBlock, y % kBlock);
                }
                const int32_t v = std::abs(int32_t(GetI16(p)));
                return v == kNoSample ? g : v;
            };
            // Stored values count for the middle of a sample, so the point is blended with the
            // neighbours on the side it leans to.
            const int64_t dx = pos.Fx < 0.5 ? -1 : 1, dy = pos.Fy < 0.5 ? -1 : 1;
            const double m = neighbour(X + dx, Y), l = neighbour(X, Y + dy), k = neighbour(X + dx, Y + dy);
            const double o = std::fabs(pos.Fx - 0.5), q = std::fabs(pos.Fy - 0.5);
            // o and q run from 0 in the middle to 0.5 at the edge, where both samples weigh the
            // same and the value passes on without a jump. With Fx 0.25, Fy 0.5, g 5200 and a
            // western neighbour of 5240, this is 5200 x 0.75 + 5240 x 0.25 = 5210, altitude 21.
            value = std::nearbyint(g * (1 - o) * (1 - q) + m * o * (1 - q) + l * (1 - o) * q + k * o * q);
        }
    }
    return value < kNoSample ? value / 10 - 500 : kNoSample;
}

// Proc receives raw codes, not altitudes, with the south-west corner before the north-east one.
// For each half-degree block the non-empty 1.5' cells come first, then each sample page followed
// by its samples.
void TDEMTree::IterateLevel(const TLevelIterProc& Proc) {
    FPageFile->CheckState(pfsReading);
    if (FPageFile->PageCount() == 0) return;
    TPages pages(*FPageFile);
    auto report = [&](int64_t x, int64_t y, int64_t size, int16_t lo, int16_t hi) {
        Proc(ToLat(y), ToLon(x), ToLat(y + size), ToLon(x + size), lo, hi);
    };
    ForEachTopCell(pages.Get(1, false), [&](int64_t i, int64_t j, uint8_t* cell) {
        // A separate holder for each top cell gives its pages back before the next cell, so that
        // only the top page stays held throughout.
        TPages cellPages(*FPageFile);
        uint8_t* level3 = cellPages.Child(cell, false);
        if (!level3) return;
        ForEachBlock(level3, kLevel3, [&](int64_t bi, int64_t bj, uint8_t* half) {
            const int64_t hx = i * kCell3Deg + bi * kHalfDegree, hy = j * kCell3Deg + bj * kHalfDegree;
            for (int32_t ci = 0; ci < kLevel3.Cells; ++ci)
                for (int32_t cj = 0; cj < kLevel3.Cells; ++cj) {
                    const TPair pair = PairOf(half, kLevel3, ci, cj);
                    if (!pair.Empty()) report(hx + ci * kBlock, hy + cj * kBlock, kBlock, pair.Min(), pair.Max());
                }
            ForEachSamplePage(cellPages, half, false, [&](int64_t bx, int64_t by, uint8_t*, uint8_t* samples) {
                // Announces a sample page with both values 0. The samples that follow have size 1
                // and carry their code in the first value, negative when interpolated, with 0 in
                // the second.
                report(hx + bx, hy + by, kBlock, 0, 0);
                for (int32_t r = 0; r < kSamples; ++r)
                    for (int32_t c = 0; c < kSamples; ++c) {
                        const int16_t code = GetI16(SampleOf(samples, r, c));
                        if (code != kNoSample) report(hx + bx + r, hy + by + c, 1, code, 0);
                    }
            });
        });
    });
}

// Works from the samples upwards, since each level is rebuilt from the finer one. A block without
// a child page has nothing to be rebuilt from and keeps its pairs.
void TDEMTree::CalcMinMaxAlts() {
    BeginUpdate();
    if (FPageFile->PageCount() == 0) return;
    {
        TPages pages(*FPageFile);
        ForEachTopCell(pages.Get(1, true), [&](int64_t, int64_t, uint8_t* cell) {
            TPages cellPages(*FPageFile);
            uint8_t* level3 = cellPages.Child(cell, true);
            if (!level3) return;
            ForEachBlock(level3, kLevel3, [&](int64_t, int64_t, uint8_t* half) {
                uint8_t* level2 = cellPages.Child(half, true);
                if (!level2) return;
                ForEachBlock(level2, kLevel2, [&](int64_t, int64_t, uint8_t* tenth) {
                    uint8_t* level1 = cellPages.Child(tenth, true);
                    if (!level1) return;
                    // 3" cells from the measured samples (interpolated ones do not count).
                    ForEachBlock(level1, kLevel1, [&](int64_t, int64_t, uint8_t* block) {
                        // Samples are only read here, while the pages above them are taken
                        // writable for their pairs.
                        uint8_t* samples = cellPages.Child(block, false);
                        if (!samples) return;
                        for (int32_t a = 0; a < kLevel1.Cells; ++a)
                            for (int32_t b = 0; b < kLevel1.Cells; ++b) {
                                TPair pair = PairOf(block, kLevel1, a, b);
                                pair.Clear();
                                for (int64_t r = a * kCell3Sec; r < (a + 1) * kCell3Sec; ++r)
                                    for (int64_t c = b * kCell3Sec; c < (b + 1) * kCell3Sec; ++c) {
                                        const int16_t code = GetI16(SampleOf(samples, r, c));
                                        if (code > 0 && code != kNoSample) pair.Widen(code, code);
                                    }
                            }
                    });
                    // Must follow the loop over the level 1 blocks, whose fresh pairs it merges 5
                    // x 5 into each 15" cell.
                    RebuildCells(tenth, kLevel2, level1, kLevel1);
                });
                RebuildCells(half, kLevel3, level2, kLevel2);
            });
            // The top cell has a single pair, merged from all cells of its 36 half-degree blocks.
            TPair cellPair{cell + 4};
            cellPair.Clear();
            ForEachBlock(level3, kLevel3, [&](int64_t, int64_t, uint8_t* half) {
                for (int32_t a = 0; a < kLevel3.Cells; ++a)
                    for (int32_t b = 0; b < kLevel3.Cells; ++b) cellPair.Merge(PairOf(half, kLevel3, a, b));
            });
        });
    }
    // Stands outside the block above so that its pages have been given back before Commit calls
    // ReleaseAll.
    Commit();
}

// Fills gaps that have a measured sample on all four sides, looking no further than the adjoining
// pages. It does not call Commit; that is left to the caller.
void TDEMTree::InterpolateLevel0() {
    BeginUpdate();
    if (FPageFile->PageCount() == 0) return;
    // The sample pages with the position of their south-west sample.
    struct TSamplePage {
        int32_t Page;
        int64_t X, Y;
    };
    // The pages are listed first and all given back, so the second pass holds only one page, its
    // neighbours and the paths to them at a time.
    std::vector<TSamplePage> found;
    {
        TPages pages(*FPageFile);
        ForEachTopCell(pages.Get(1, false), [&](int64_t i, int64_t j, uint8_t* cell) {
            TPages cellPages(*FPageFile);
            uint8_t* level3 = cellPages.Child(cell, false);
            if (!level3) return;
            ForEachBlock(level3, kLevel3, [&](int64_t bi, int64_t bj, uint8_t* half) {
                ForEachSamplePage(cellPages, half, false, [&](int64_t bx, int64_t by, uint8_t* link, uint8_t*) {
                    found.push_back({GetI32(link), i * kCell3Deg + bi * kHalfDegree + bx,
                                     j * kCell3Deg + bj * kHalfDegree + by});
                });
            });
        });
    }
    constexpr int32_t kLine = 3 * kSamples;
    // The nearest measured sample on one side of a sample: its code and its distance (0: none).
    struct TSide {
        double Code = 0;
        int32_t Distance = 0;
    };
    // Both sides for every inner sample of a line through three pages (before, own, after),
    // searched up to the whole of the neighbouring pages; at(k) is the sample k of a page.
    auto scanLine = [](uint8_t* before, uint8_t* own, uint8_t* after, auto at, TSide* lower, TSide* upper,
                       int32_t stride) {
        std::array<int16_t, kLine> line;
        uint8_t* parts[3] = {before, own, after};
        for (int32_t part = 0; part < 3; ++part)
            for (int32_t k = 0; k < kSamples; ++k)
                line[size_t(part * kSamples + k)] = parts[part] ? GetI16(at(parts[part], k)) : kNoSample;
        // Only measured samples count. Interpolated ones never feed others, so neither the order
        // of the pages nor a repeated run changes the result.
        auto valid = [&](int32_t k) { return line[size_t(k)] > 0 && line[size_t(k)] != kNoSample; };
        int32_t last = -1;
        for (int32_t k = 0; k < 2 * kSamples - 1; ++k) {
            // Entries 180 to 359 of the line are the page's own samples, and sides are set for its
            // inner ones, 181 to 358. The side is stored before the sample itself becomes the last
            // one seen, so the distance is at least 1 and 0 can mean none.
            if (k > kSamples && k < 2 * kSamples - 1 && last >= 0)
                lower[(k - kSamples) * stride] = {double(line[size_t(last)]), k - last};
            if (valid(k)) last = k;
        }
        last = -1;
        // The same search from the other end, giving each inner sample the nearest measured one
        // above it.
        for (int32_t k = kLine - 1; k > kSamples; --k) {
            if (k < 2 * kSamples - 1 && last >= 0) upper[(k - kSamples) * stride] = {double(line[size_t(last)]), last - k};
            if (valid(k)) last = k;
        }
    };
    for (const TSamplePage& sp : found) {
        TPages pages(*FPageFile);
        uint8_t* own = pages.Get(sp.Page, true);
        auto neighbourPage = [&](int64_t dx, int64_t dy) -> uint8_t* {
            // One block away from the south-west sample is the south-west sample of the adjoining
            // page. Off the grid the result is page 0, which becomes null and reads as a page
            // without samples.
            const int32_t page = Level0PageAt(pages, sp.X + dx * kBlock, sp.Y + dy * kBlock);
            return page ? pages.Get(page, false) : nullptr;
        };
        uint8_t* west = neighbourPage(-1, 0);
        uint8_t* east = neighbourPage(1, 0);
        uint8_t* south = neighbourPage(0, -1);
        uint8_t* north = neighbourPage(0, 1);
        // Sides of sample (r, c) at r * kSamples + c: west, east, south and north.
        const size_t n = size_t(kSamples) * kSamples;
        std::vector<TSide> w(n), e(n), so(n), no(n);
        // With c fixed, k runs along the longitude, so results lie kSamples apart in w and e. The
        // next loop fixes r and fills neighbouring entries of so and no.
        for (int32_t c = 1; c < kSamples - 1; ++c)
            scanLine(west, own, east, [c](uint8_t* p, int32_t k) { return SampleOf(p, k, c); }, &w[size_t(c)],
                     &e[size_t(c)], kSamples);
        for (int32_t r = 1; r < kSamples - 1; ++r)
            scanLine(south, own, north, [r](uint8_t* p, int32_t k) { return SampleOf(p, r, k); },
                     &so[size_t(r) * kSamples], &no[size_t(r) * kSamples], 1);
        std::vector<int16_t> result(n);
        for (int32_t r = 0; r < kSamples; ++r)
            for (int32_t c = 0; c < kSamples; ++c) {
                const size_t i = size_t(r) * kSamples + size_t(c);
                // Starting from the stored code lets the samples that are not interpolated be
                // written back unchanged, including an earlier interpolated one that lacks a side.
                result[i] = GetI16(SampleOf(own, r, c));
                if (result[i] != kNoSample && result[i] >= 0) continue;
                if (!w[i].Distance || !e[i].Distance || !so[i].Distance || !no[i].Distance) continue;
                const double da = w[i].Distance, db = e[i].Distance, dc = so[i].Distance, dd = no[i].Distance;
                // Each side is weighted by the distance of the opposite one, so the nearer counts
                // more. West 5000 at 1 and east 5300 at 2 give (5000 x 2 + 5300 x 1) / 3 = 5100;
                // with 5200 from south and north the mean is 5150, stored as -5150.
                const double v = ((w[i].Code * db + e[i].Code * da) / (da + db) +
                                  (so[i].Code * dd + no[i].Code * dc) / (dc + dd)) / 2;
                result[i] = int16_t(-std::nearbyint(v));
            }
        // The outermost rows and columns have no sides calculated and are left alone.
        for (int32_t r = 1; r < kSamples - 1; ++r)
            for (int32_t c = 1; c < kSamples - 1; ++c) SetI16(SampleOf(own, r, c), result[size_t(r * kSamples + c)]);
    }
}

}  // namespace tarvik
