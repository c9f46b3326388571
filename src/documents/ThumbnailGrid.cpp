/*
 * Computes the grid as pure functions of sizes and counts, without state or drawing. The layout
 * comes first, and hit testing and cell rectangles take it as input. A hit gives a running index,
 * which ThumbnailCellContent turns into the sketch, a result row or nothing.
 */
#include "documents/ThumbnailGrid.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

TThumbnailGridLayout LayoutThumbnailGrid(int32_t PaintWidth, int32_t PaintHeight, bool HasResult, int64_t RowCount,
                                         bool SketchCell) {
    TThumbnailGridLayout g;
    const int32_t s = g.ThumbSpace;
    if (PaintWidth < s + 320) {
        g.ThumbWidth = std::max(PaintWidth - 2 * s, 1);
        g.ThumbHeight = std::max(g.ThumbWidth * 3 / 4, 1);
    } else {
        g.ThumbWidth = 320;
        g.ThumbHeight = 260;
    }
    // A box 1000 wide gives (1000 - 1) / 321 = 3 columns; a very narrow one still gets 1.
    g.Columns = std::max((PaintWidth - s) / (g.ThumbWidth + s), 1);
    if (HasResult) {
        const int64_t cells = std::max<int64_t>(RowCount, 0) + (SketchCell ? 1 : 0);
        // Rounds up, so 10 cells in 3 columns take 4 rows.
        g.Rows = int32_t((cells + g.Columns - 1) / g.Columns);
    }
    // Counts a row cut off at the bottom: a height of 600 gives (600 + 260 - 2) / 261 = 3.
    g.VisibleRows = std::max((PaintHeight + g.ThumbHeight - s - 1) / (g.ThumbHeight + s), 0);
    g.ScrollVisible = g.Rows >= g.VisibleRows;
    if (g.ScrollVisible) {
        g.ScrollMaximum = g.Rows + 1;
        g.ScrollPage = std::max(std::min(g.Rows, g.VisibleRows - 1), 1);
    }
    return g;
}

TThumbnailCell ThumbnailCellContent(int64_t Index, bool SketchCell, int64_t RowCount) {
    TThumbnailCell c;
    if (Index < 0) return c;
    if (SketchCell && Index == 0) {
        c.Kind = tcSketch;
        return c;
    }
    const int64_t row = Index - (SketchCell ? 1 : 0);
    if (row < RowCount) {
        c.Kind = tcRow;
        c.Row = row;
    }
    return c;
}

// The scroll position counts rows. With 3 columns of 320 x 260 cells at position 2, the point
// (700, 300) is column 2 of row 3, index 11. The gap left of and above a cell belongs to it, and
// the index may lie past the last cell, for which ThumbnailCellContent answers tcEmpty.
int64_t ThumbnailCellAt(const TThumbnailGridLayout& Layout, int32_t ScrollPosition, int32_t X, int32_t Y) {
    if (X < 0 || Y < 0) return -1;
    const int32_t column = X / (Layout.ThumbWidth + Layout.ThumbSpace);
    if (column >= Layout.Columns) return -1;
    return (int64_t(ScrollPosition) + Y / (Layout.ThumbHeight + Layout.ThumbSpace)) * Layout.Columns + column;
}

TRect ThumbnailCellRect(const TThumbnailGridLayout& Layout, int32_t VisibleRow, int32_t Column) {
    const int32_t left = Layout.ThumbSpace + Column * (Layout.ThumbWidth + Layout.ThumbSpace);
    const int32_t top = Layout.ThumbSpace + VisibleRow * (Layout.ThumbHeight + Layout.ThumbSpace);
    return TRect{left, top, left + Layout.ThumbWidth, top + Layout.ThumbHeight};
}

TRect FitPictureInCell(const TRect& Cell, int32_t PictureWidth, int32_t PictureHeight) {
    if (PictureWidth <= 0 || PictureHeight <= 0) return TRect{Cell.Left, Cell.Top, Cell.Left, Cell.Top};
    const int32_t cw = Cell.Width(), ch = Cell.Height();
    TRect r = Cell;
    // Compares proportions by 64-bit cross multiplication, without division or overflow. A 400 x
    // 300 picture in a 320 x 260 cell fills the width, becomes 240 high and starts 10 below the
    // cell's top.
    if (int64_t(cw) * PictureHeight >= int64_t(ch) * PictureWidth) {
        const int32_t w = int32_t(std::nearbyint(double(PictureWidth) * ch / PictureHeight));
        r.Left = Cell.Left + (cw - w) / 2;
        r.Right = r.Left + w;
    } else {
        const int32_t h = int32_t(std::nearbyint(double(PictureHeight) * cw / PictureWidth));
        r.Top = Cell.Top + (ch - h) / 2;
        r.Bottom = r.Top + h;
    }
    return r;
}

bool IsPanoramaPicture(int32_t Width, int32_t Height) { return Height > 0 && double(Width) / Height > 1.99; }

}  // namespace tarvik
