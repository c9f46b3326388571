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

constexpr const char* cModule = "DEMTree";

// Positions are counted in samples (1/7200 degree) from longitude -180 and latitude -90.
constexpr int64_t kPerDegree = 7200;
constexpr int64_t kColumns = 360 * kPerDegree;
constexpr int64_t kRows = 180 * kPerDegree;
constexpr int64_t kCell3Deg = 3 * kPerDegree;  // top cell
constexpr int64_t kHalfDegree = kPerDegree / 2;
constexpr int64_t kTenthDegree = kPerDegree / 10;
constexpr int64_t kBlock = kPerDegree / 40;  // 0.025 degree: a 1.5' cell and a sample page
constexpr int64_t kCell15Sec = kPerDegree / 240;
constexpr int64_t kCell3Sec = kPerDegree / 1200;
constexpr int32_t kTopLon = 120, kTopLat = 60;
constexpr int32_t kSamples = 180;

constexpr int16_t kNoSample = TDEMTree::NoSample;
constexpr int16_t kEmptyMax = -32768;

// A level of pages between the top page and the samples: Blocks x Blocks blocks, each a child
// page number and Cells x Cells minimum/maximum pairs.
struct TLevel {
    int32_t Blocks;
    int32_t BlockBytes;
    int32_t Cells;
};
constexpr TLevel kLevel3{6, 1604, 20};
constexpr TLevel kLevel2{5, 2308, 24};
constexpr TLevel kLevel1{4, 3604, 30};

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

uint8_t* TopCell(uint8_t* top, int64_t i, int64_t j) { return top + (i * kTopLat + j) * 8; }
uint8_t* BlockOf(uint8_t* page, const TLevel& level, int64_t bi, int64_t bj) {
    TARVIK_ASSERT(bi >= 0 && bi < level.Blocks && bj >= 0 && bj < level.Blocks, cModule, "Block index out of range");
    return page + (bi * level.Blocks + bj) * level.BlockBytes;
}
TPair PairOf(uint8_t* block, const TLevel& level, int64_t ci, int64_t cj) {
    TARVIK_ASSERT(ci >= 0 && ci < level.Cells && cj >= 0 && cj < level.Cells, cModule, "Cell index out of range");
    return TPair{block + 4 + (ci * level.Cells + cj) * 4};
}
uint8_t* SampleOf(uint8_t* page, int64_t r, int64_t c) { return page + (r * kSamples + c) * 2; }

double ToLon(int64_t x) { return double(x) / kPerDegree - 180.0; }
double ToLat(int64_t y) { return double(y) / kPerDegree - 90.0; }

struct TPos {
    int64_t X, Y;
    double Fx, Fy;  // the point's place inside its sample, 0 to 1
};

TPos ToPos(double Lat, double Lon) {
    TARVIK_ASSERT(Lon >= -180.0 && Lon < 180.0 && Lat >= -90.0 && Lat < 90.0, cModule, "Point outside the grid");
    const double x = (Lon + 180.0) * kPerDegree, y = (Lat + 90.0) * kPerDegree;
    TPos p{int64_t(std::floor(x)), int64_t(std::floor(y)), 0, 0};
    p.X = std::min(p.X, kColumns - 1);
    p.Y = std::min(p.Y, kRows - 1);
    p.Fx = std::clamp(x - double(p.X), 0.0, 1.0);
    p.Fy = std::clamp(y - double(p.Y), 0.0, 1.0);
    return p;
}

void ClearLevelPage(uint8_t* page, const TLevel& level) {
    for (int32_t bi = 0; bi < level.Blocks; ++bi)
        for (int32_t bj = 0; bj < level.Blocks; ++bj) {
            uint8_t* block = BlockOf(page, level, bi, bj);
            SetI32(block, 0);
            for (int32_t ci = 0; ci < level.Cells; ++ci)
                for (int32_t cj = 0; cj < level.Cells; ++cj) PairOf(block, level, ci, cj).Clear();
        }
}

int16_t ToCode(double Alt) {
    TARVIK_ASSERT(Alt > -500.0 && Alt <= 2777.0, cModule, "Altitude out of range");
    const double code = std::nearbyint((Alt + 500.0) * 10.0);
    // Codes from 32767 up do not fit beside the no-sample code.
    TARVIK_ASSERT(code < kNoSample, cModule, "Altitude out of range");
    return int16_t(code);
}

}  // namespace

// The pages one operation takes, given back when it ends.
class TDEMTree::TPages {
public:
    explicit TPages(older::TPageFile& file) : FFile(file) {}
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
        TARVIK_ASSERT(FFile.HasPage(page), cModule, "Invalid page number");
        uint8_t* p = FFile.GetPage(page, !writable);
        FHeld.emplace_back(page, p);
        return p;
    }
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

TDEMTree::TDEMTree(const std::string& FileName, bool Exclusive)
    : FPageFile(std::make_unique<older::TPageFile>(FileName, true, Exclusive, older::cPageSize)) {
    FPageFile->AddChangeEvent(MakeMethod(this, &TDEMTree::PageFileChanged));
}

TDEMTree::~TDEMTree() = default;

void TDEMTree::PageFileChanged(older::TPageFile*) { FUpdating = false; }

void TDEMTree::BeginUpdate() {
    FPageFile->CheckState(pfsUpdating);
    FUpdating = true;
}

void TDEMTree::Commit() {
    FPageFile->ReleaseAll();
    FPageFile->Commit();
    FUpdating = false;
}

void TDEMTree::AddSample(double Lat, double Lon, double Alt) {
    if (!FUpdating) BeginUpdate();
    const int16_t code = ToCode(Alt);
    const TPos pos = ToPos(Lat, Lon);
    older::TPageFile& file = *FPageFile;
    TPages pages(file);
    uint8_t* top;
    if (file.PageCount() == 0) {
        TARVIK_ASSERT(file.CreatePage() == 1, cModule, "The top page must be page 1");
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
    TPair{cell + 4}.Widen(code, code);

    // One step down: widen the cell's pair in the block and make the block's child page.
    auto descend = [&](uint8_t* link, const TLevel& child, bool samples) {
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
    const int64_t x3 = X % kCell3Deg, y3 = Y % kCell3Deg;
    uint8_t* half = BlockOf(level3, kLevel3, x3 / kHalfDegree, y3 / kHalfDegree);
    const int64_t x2 = x3 % kHalfDegree, y2 = y3 % kHalfDegree;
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
    if (code < stored || stored < 0) SetI16(sample, code);
}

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

double TDEMTree::GetAlt(double Lat, double Lon, int32_t& Level) {
    Level = 5;
    const TPos pos = ToPos(Lat, Lon);
    FPageFile->CheckState(pfsReading);
    if (FPageFile->PageCount() == 0) return kNoSample;
    TPages pages(*FPageFile);
    double value = kNoSample;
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
        const int32_t g = std::abs(int32_t(GetI16(SampleOf(samples, x0, y0))));
        if (g != kNoSample) {
            Level = 0;
            const int64_t bx = X - x0, by = Y - y0;
            // A neighbour's value; a missing neighbour counts as the sample itself.
            auto neighbour = [&](int64_t x, int64_t y) -> double {
                const uint8_t* p;
                if (x >= bx && x < bx + kSamples && y >= by && y < by + kSamples) {
                    p = SampleOf(samples, x - bx, y - by);
                } else {
                    const int32_t other = Level0PageAt(pages, x, y);
                    if (other == 0) return g;
                    p = SampleOf(pages.Get(other, false), x % kBlock, y % kBlock);
                }
                const int32_t v = std::abs(int32_t(GetI16(p)));
                return v == kNoSample ? g : v;
            };
            const int64_t dx = pos.Fx < 0.5 ? -1 : 1, dy = pos.Fy < 0.5 ? -1 : 1;
            const double m = neighbour(X + dx, Y), l = neighbour(X, Y + dy), k = neighbour(X + dx, Y + dy);
            const double o = std::fabs(pos.Fx - 0.5), q = std::fabs(pos.Fy - 0.5);
            value = std::nearbyint(g * (1 - o) * (1 - q) + m * o * (1 - q) + l * (1 - o) * q + k * o * q);
        }
    }
    return value < kNoSample ? value / 10 - 500 : kNoSample;
}

void TDEMTree::IterateLevel(const TLevelIterProc& Proc) {
    FPageFile->CheckState(pfsReading);
    if (FPageFile->PageCount() == 0) return;
    TPages pages(*FPageFile);
    uint8_t* top = pages.Get(1, false);
    auto report = [&](int64_t x, int64_t y, int64_t size, int16_t lo, int16_t hi) {
        Proc(ToLat(y), ToLon(x), ToLat(y + size), ToLon(x + size), lo, hi);
    };
    for (int32_t i = 0; i < kTopLon; ++i)
        for (int32_t j = 0; j < kTopLat; ++j) {
            const int32_t page3 = GetI32(TopCell(top, i, j));
            if (page3 == 0) continue;
            TPages cellPages(*FPageFile);
            uint8_t* level3 = cellPages.Get(page3, false);
            for (int32_t bi = 0; bi < kLevel3.Blocks; ++bi)
                for (int32_t bj = 0; bj < kLevel3.Blocks; ++bj) {
                    uint8_t* half = BlockOf(level3, kLevel3, bi, bj);
                    const int64_t hx = i * kCell3Deg + bi * kHalfDegree, hy = j * kCell3Deg + bj * kHalfDegree;
                    for (int32_t ci = 0; ci < kLevel3.Cells; ++ci)
                        for (int32_t cj = 0; cj < kLevel3.Cells; ++cj) {
                            const TPair pair = PairOf(half, kLevel3, ci, cj);
                            if (!pair.Empty()) report(hx + ci * kBlock, hy + cj * kBlock, kBlock, pair.Min(), pair.Max());
                        }
                    const int32_t page2 = GetI32(half);
                    if (page2 == 0) continue;
                    uint8_t* level2 = cellPages.Get(page2, false);
                    for (int32_t ti = 0; ti < kLevel2.Blocks; ++ti)
                        for (int32_t tj = 0; tj < kLevel2.Blocks; ++tj) {
                            const int32_t page1 = GetI32(BlockOf(level2, kLevel2, ti, tj));
                            if (page1 == 0) continue;
                            uint8_t* level1 = cellPages.Get(page1, false);
                            for (int32_t ki = 0; ki < kLevel1.Blocks; ++ki)
                                for (int32_t kj = 0; kj < kLevel1.Blocks; ++kj) {
                                    const int32_t page0 = GetI32(BlockOf(level1, kLevel1, ki, kj));
                                    if (page0 == 0) continue;
                                    uint8_t* samples = cellPages.Get(page0, false);
                                    const int64_t bx = hx + ti * kTenthDegree + ki * kBlock;
                                    const int64_t by = hy + tj * kTenthDegree + kj * kBlock;
                                    report(bx, by, kBlock, 0, 0);
                                    for (int32_t r = 0; r < kSamples; ++r)
                                        for (int32_t c = 0; c < kSamples; ++c) {
                                            const int16_t code = GetI16(SampleOf(samples, r, c));
                                            if (code != kNoSample) report(bx + r, by + c, 1, code, 0);
                                        }
                                }
                        }
                }
        }
}

void TDEMTree::CalcMinMaxAlts() {
    BeginUpdate();
    if (FPageFile->PageCount() == 0) return;
    {
        TPages pages(*FPageFile);
        uint8_t* top = pages.Get(1, true);
        for (int32_t i = 0; i < kTopLon; ++i)
            for (int32_t j = 0; j < kTopLat; ++j) {
                uint8_t* cell = TopCell(top, i, j);
                const int32_t page3 = GetI32(cell);
                if (page3 == 0) continue;
                TPages cellPages(*FPageFile);
                TPair cellPair{cell + 4};
                cellPair.Clear();
                uint8_t* level3 = cellPages.Get(page3, true);
                for (int32_t bi = 0; bi < kLevel3.Blocks; ++bi)
                    for (int32_t bj = 0; bj < kLevel3.Blocks; ++bj) {
                        uint8_t* half = BlockOf(level3, kLevel3, bi, bj);
                        const int32_t page2 = GetI32(half);
                        if (page2 == 0) continue;
                        uint8_t* level2 = cellPages.Get(page2, true);
                        for (int32_t ti = 0; ti < kLevel2.Blocks; ++ti)
                            for (int32_t tj = 0; tj < kLevel2.Blocks; ++tj) {
                                uint8_t* tenth = BlockOf(level2, kLevel2, ti, tj);
                                const int32_t page1 = GetI32(tenth);
                                if (page1 == 0) continue;
                                uint8_t* level1 = cellPages.Get(page1, true);
                                // 3" cells from the measured samples (interpolated ones do not count).
                                for (int32_t ki = 0; ki < kLevel1.Blocks; ++ki)
                                    for (int32_t kj = 0; kj < kLevel1.Blocks; ++kj) {
                                        uint8_t* block = BlockOf(level1, kLevel1, ki, kj);
                                        const int32_t page0 = GetI32(block);
                                        if (page0 == 0) continue;
                                        uint8_t* samples = cellPages.Get(page0, false);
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
                                    }
                                // 15" cells from their 5 x 5 cells of 3".
                                for (int32_t a = 0; a < kLevel2.Cells; ++a)
                                    for (int32_t b = 0; b < kLevel2.Cells; ++b) {
                                        TPair pair = PairOf(tenth, kLevel2, a, b);
                                        pair.Clear();
                                        for (int32_t x = a * 5; x < a * 5 + 5; ++x)
                                            for (int32_t y = b * 5; y < b * 5 + 5; ++y)
                                                pair.Merge(PairOf(BlockOf(level1, kLevel1, x / 30, y / 30), kLevel1,
                                                                  x % 30, y % 30));
                                    }
                            }
                        // 1.5' cells from their 6 x 6 cells of 15".
                        for (int32_t a = 0; a < kLevel3.Cells; ++a)
                            for (int32_t b = 0; b < kLevel3.Cells; ++b) {
                                TPair pair = PairOf(half, kLevel3, a, b);
                                pair.Clear();
                                for (int32_t x = a * 6; x < a * 6 + 6; ++x)
                                    for (int32_t y = b * 6; y < b * 6 + 6; ++y)
                                        pair.Merge(
                                            PairOf(BlockOf(level2, kLevel2, x / 24, y / 24), kLevel2, x % 24, y % 24));
                            }
                    }
                for (int32_t bi = 0; bi < kLevel3.Blocks; ++bi)
                    for (int32_t bj = 0; bj < kLevel3.Blocks; ++bj)
                        for (int32_t a = 0; a < kLevel3.Cells; ++a)
                            for (int32_t b = 0; b < kLevel3.Cells; ++b)
                                cellPair.Merge(PairOf(BlockOf(level3, kLevel3, bi, bj), kLevel3, a, b));
            }
    }
    Commit();
}

void TDEMTree::InterpolateLevel0() {
    BeginUpdate();
    if (FPageFile->PageCount() == 0) return;
    // The sample pages with the position of their south-west sample.
    struct TSamplePage {
        int32_t Page;
        int64_t X, Y;
    };
    std::vector<TSamplePage> found;
    {
        TPages pages(*FPageFile);
        uint8_t* top = pages.Get(1, false);
        for (int32_t i = 0; i < kTopLon; ++i)
            for (int32_t j = 0; j < kTopLat; ++j) {
                const int32_t page3 = GetI32(TopCell(top, i, j));
                if (page3 == 0) continue;
                TPages cellPages(*FPageFile);
                uint8_t* level3 = cellPages.Get(page3, false);
                for (int32_t bi = 0; bi < kLevel3.Blocks; ++bi)
                    for (int32_t bj = 0; bj < kLevel3.Blocks; ++bj) {
                        const int32_t page2 = GetI32(BlockOf(level3, kLevel3, bi, bj));
                        if (page2 == 0) continue;
                        uint8_t* level2 = cellPages.Get(page2, false);
                        for (int32_t ti = 0; ti < kLevel2.Blocks; ++ti)
                            for (int32_t tj = 0; tj < kLevel2.Blocks; ++tj) {
                                const int32_t page1 = GetI32(BlockOf(level2, kLevel2, ti, tj));
                                if (page1 == 0) continue;
                                uint8_t* level1 = cellPages.Get(page1, false);
                                for (int32_t ki = 0; ki < kLevel1.Blocks; ++ki)
                                    for (int32_t kj = 0; kj < kLevel1.Blocks; ++kj) {
                                        const int32_t page0 = GetI32(BlockOf(level1, kLevel1, ki, kj));
                                        if (page0 == 0) continue;
                                        found.push_back({page0,
                                                         i * kCell3Deg + bi * kHalfDegree + ti * kTenthDegree + ki * kBlock,
                                                         j * kCell3Deg + bj * kHalfDegree + tj * kTenthDegree + kj * kBlock});
                                    }
                            }
                    }
            }
    }
    constexpr int32_t kLine = 3 * kSamples;
    auto valid = [](int16_t code) { return code > 0 && code != kNoSample; };
    // Nearest measured sample before and after each place of a line of three pages.
    auto nearest = [&](const std::array<int16_t, kLine>& line, std::array<int32_t, kLine>& before,
                       std::array<int32_t, kLine>& after) {
        int32_t last = -1;
        for (int32_t k = 0; k < kLine; ++k) {
            before[size_t(k)] = last;
            if (valid(line[size_t(k)])) last = k;
        }
        last = -1;
        for (int32_t k = kLine - 1; k >= 0; --k) {
            after[size_t(k)] = last;
            if (valid(line[size_t(k)])) last = k;
        }
    };
    for (const TSamplePage& sp : found) {
        TPages pages(*FPageFile);
        uint8_t* own = pages.Get(sp.Page, true);
        auto neighbourPage = [&](int64_t dx, int64_t dy) -> uint8_t* {
            const int32_t page = Level0PageAt(pages, sp.X + dx * kBlock, sp.Y + dy * kBlock);
            return page ? pages.Get(page, false) : nullptr;
        };
        uint8_t* west = neighbourPage(-1, 0);
        uint8_t* east = neighbourPage(1, 0);
        uint8_t* south = neighbourPage(0, -1);
        uint8_t* north = neighbourPage(0, 1);
        auto codeIn = [](uint8_t* page, int64_t r, int64_t c) { return page ? GetI16(SampleOf(page, r, c)) : kNoSample; };
        std::vector<int16_t> result(size_t(kSamples) * kSamples);
        for (int32_t r = 0; r < kSamples; ++r)
            for (int32_t c = 0; c < kSamples; ++c) result[size_t(r * kSamples + c)] = GetI16(SampleOf(own, r, c));
        std::array<int16_t, kLine> line;
        std::array<int32_t, kLine> before, after;
        // Along rows (longitude): west and east neighbours; a = west, b = east.
        std::vector<std::array<int32_t, 4>> rowFound(size_t(kSamples) * kSamples, {-1, -1, -1, -1});
        for (int32_t c = 1; c < kSamples - 1; ++c) {
            for (int32_t k = 0; k < kSamples; ++k) {
                line[size_t(k)] = codeIn(west, k, c);
                line[size_t(kSamples + k)] = GetI16(SampleOf(own, k, c));
                line[size_t(2 * kSamples + k)] = codeIn(east, k, c);
            }
            nearest(line, before, after);
            for (int32_t r = 1; r < kSamples - 1; ++r) {
                rowFound[size_t(r * kSamples + c)][0] = before[size_t(kSamples + r)];
                rowFound[size_t(r * kSamples + c)][1] = after[size_t(kSamples + r)];
            }
        }
        for (int32_t r = 1; r < kSamples - 1; ++r) {
            for (int32_t k = 0; k < kSamples; ++k) {
                line[size_t(k)] = codeIn(south, r, k);
                line[size_t(kSamples + k)] = GetI16(SampleOf(own, r, k));
                line[size_t(2 * kSamples + k)] = codeIn(north, r, k);
            }
            nearest(line, before, after);
            for (int32_t c = 1; c < kSamples - 1; ++c) {
                const int16_t code = GetI16(SampleOf(own, r, c));
                if (code != kNoSample && code >= 0) continue;
                const std::array<int32_t, 4>& f = rowFound[size_t(r * kSamples + c)];
                const int32_t s = before[size_t(kSamples + c)], n = after[size_t(kSamples + c)];
                if (f[0] < 0 || f[1] < 0 || s < 0 || n < 0) continue;
                auto rowCode = [&](int32_t k) {
                    return double(k < kSamples ? codeIn(west, k, c)
                                               : k < 2 * kSamples ? GetI16(SampleOf(own, k - kSamples, c))
                                                                  : codeIn(east, k - 2 * kSamples, c));
                };
                const double a = rowCode(f[0]), b = rowCode(f[1]);
                const double da = kSamples + r - f[0], db = f[1] - (kSamples + r);
                const double cs = line[size_t(s)], dn = line[size_t(n)];
                const double ds = kSamples + c - s, dd = n - (kSamples + c);
                const double v = ((a * db + b * da) / (da + db) + (cs * dd + dn * ds) / (ds + dd)) / 2;
                result[size_t(r * kSamples + c)] = int16_t(-std::nearbyint(v));
            }
        }
        for (int32_t r = 1; r < kSamples - 1; ++r)
            for (int32_t c = 1; c < kSamples - 1; ++c) SetI16(SampleOf(own, r, c), result[size_t(r * kSamples + c)]);
    }
}

}  // namespace tarvik
