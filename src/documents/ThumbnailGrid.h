// The arithmetic of the thumbnail grid docked beside result grids: cell size and columns from
// the width, rows and the scroll bar, which cell a click hits and what a cell shows, and how a
// picture is fitted into a cell. The sketch, when there is one, takes the first cell.
#pragma once

#include "platform/rtl/Types.h"

#include <cstdint>

namespace tarvik {

struct TThumbnailGridLayout {
    int32_t ThumbSpace = 1;
    int32_t ThumbWidth = 0, ThumbHeight = 0;
    int32_t Columns = 1, Rows = 0, VisibleRows = 0;
    bool ScrollVisible = false;
    // The scroll bar's maximum and page as a bar whose last position is Maximum - Page + 1.
    int32_t ScrollMaximum = 0, ScrollPage = 1;
    int32_t LastScrollPosition() const { return ScrollVisible ? ScrollMaximum - ScrollPage + 1 : 0; }
};

// Cells of 320 x 260 when the box is at least 321 wide, else as wide as the box less the gaps
// and three quarters as high; HasResult false lays out no rows. SketchCell: the sketch takes
// the first cell.
TThumbnailGridLayout LayoutThumbnailGrid(int32_t PaintWidth, int32_t PaintHeight, bool HasResult, int64_t RowCount,
                                         bool SketchCell);

enum TThumbnailCellKind { tcSketch, tcRow, tcEmpty };
struct TThumbnailCell {
    TThumbnailCellKind Kind = tcEmpty;
    int64_t Row = -1;  // the result row of a tcRow cell
};
// What cell Index (row by row from 0) shows.
TThumbnailCell ThumbnailCellContent(int64_t Index, bool SketchCell, int64_t RowCount);

// The index of the cell under (X, Y) of the paint box at the scroll position; -1 outside every
// cell's column (the margin right of the last column).
int64_t ThumbnailCellAt(const TThumbnailGridLayout& Layout, int32_t ScrollPosition, int32_t X, int32_t Y);
// The rectangle of the cell in visible row VisibleRow and column Column.
TRect ThumbnailCellRect(const TThumbnailGridLayout& Layout, int32_t VisibleRow, int32_t Column);

// The picture fitted into Cell keeping its proportions and centred on the free axis (rounded
// half to even).
TRect FitPictureInCell(const TRect& Cell, int32_t PictureWidth, int32_t PictureHeight);

// A photograph wider than 1.99 times its height is a panorama.
bool IsPanoramaPicture(int32_t Width, int32_t Height);

}  // namespace tarvik
