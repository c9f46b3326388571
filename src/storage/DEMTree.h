// The elevation tree: elevation samples of the whole earth in a fixed five-level grid on an
// older page file. The top page (page 1) holds 120 x 60 cells of 3 degrees; below each cell a
// level-3 page of 6 x 6 half-degree blocks of 1.5' cells, below each block a level-2 page of
// 5 x 5 tenth-degree blocks of 15" cells, below each of those a level-1 page of 4 x 4 blocks of
// 0.025 degrees with 3" cells, and below each of those a sample page of 180 x 180 samples half
// an arc-second apart. Every coarser cell keeps the lowest and highest altitude code below it.
//
// Altitudes are codes round((Alt + 500) * 10) in 16 bits: 32767 means no sample, a negative
// code is a sample filled in by interpolation (its value is the absolute value). Grids are
// stored row by row with longitude as the row and latitude as the column; indices run west to
// east and south to north.
//
// Page numbers read from the file are checked before they are followed, and every page is
// given back when an operation ends, so a damaged tree ends in an exception and a tree of any
// size can start an update after reading.
#pragma once

#include "platform/rtl/Delegate.h"
#include "storage/OlderPageFile.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tarvik {

// (Lat0, Lon0) is the south-west and (Lat1, Lon1) the north-east corner of a cell.
using TLevelIterProc =
    TMethod<void(double Lat0, double Lon0, double Lat1, double Lon1, int16_t MinAlt, int16_t MaxAlt)>;

class TDEMTree {
public:
    static constexpr int16_t NoSample = 32767;

    // Creates the file when missing; an exclusive page file stays open.
    TDEMTree(const std::string& FileName, bool Exclusive);
    ~TDEMTree();
    TDEMTree(const TDEMTree&) = delete;
    TDEMTree& operator=(const TDEMTree&) = delete;

    void BeginUpdate();
    void Commit();

    // Keeps the lowest altitude received for a sample; Alt in (-500, 2776.65].
    void AddSample(double Lat, double Lon, double Alt);
    // Metres, or 32767 where nothing is known; Level is 0 for an interpolated sample answer,
    // 1 to 4 for a coarser cell's middle altitude and 5 without data.
    double GetAlt(double Lat, double Lon);
    double GetAlt(double Lat, double Lon, int32_t& Level);
    // The sample page covering the point; 0 when there is none.
    int32_t GetLevel0Page(double Lat, double Lon);
    // Every non-empty 1.5' cell (its minimum and maximum), every sample page (0, 0) and every
    // sample (its code, 0), codes as stored.
    void IterateLevel(const TLevelIterProc& Proc);
    // Rebuilds every cell's minimum and maximum from the measured samples, and commits.
    void CalcMinMaxAlts();
    // Fills gaps between measured samples along rows and columns.
    void InterpolateLevel0();

    older::TPageFile& PageFile() { return *FPageFile; }
    bool Updating() const { return FUpdating; }

private:
    class TPages;
    void PageFileChanged(older::TPageFile* Sender);
    int32_t Level0PageAt(TPages& Pages, int64_t X, int64_t Y);

    std::unique_ptr<older::TPageFile> FPageFile;
    bool FUpdating = false;
};

}  // namespace tarvik
