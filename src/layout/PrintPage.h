// A small writer of text reports on a printer canvas. The caller works in millimetres from the
// top left corner of the area inside the margins; the writer keeps a current position, writes
// text there (wrapping it within a width when asked or needed), moves down line by line and
// counts pages, and offers lines, rectangles, framed boxes whose text shrinks to fit and
// pictures placed in boxes.
//
// What must stay true:
// - paging works by layout passes: the writer counts the page it lays out (CurPage) and draws
//   only while that is the page to output (PageNumber); running one layout with PageNumber set
//   to each page in turn prints a report sheet by sheet, and the writer never ejects a sheet;
// - drawing calls on another page draw nothing but still move the position;
// - every layout ends: a wrapped block taller than a whole page is split over as many pages as
//   it needs, cut between lines.
#pragma once

#include "platform/os/Graphics.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TPrinter;

// The sheet around the printable area, in device pixels (as the printer reports it). All zero:
// the printable area is the whole sheet.
struct TPrintSheet {
    int32_t PhysicalWidth = 0;
    int32_t PhysicalHeight = 0;
    int32_t PhysicalOffsetX = 0;
    int32_t PhysicalOffsetY = 0;
};

class TPrintPage {
public:
    // The writer's own alignments: the same values as the program-wide ones, without a
    // baseline alignment.
    enum THAlign { haLeft, haCenter, haRight };
    enum TVAlign { vaTop, vaCenter, vaBottom };
    enum TImageMode { imScale, imStretch, imCrop };

    // Canvas is not owned; PageWidth x PageHeight is the printable area in device pixels.
    TPrintPage(TCanvas& Canvas, int32_t PageWidth, int32_t PageHeight, const TPrintSheet& Sheet = {});
    // On the printing printer's canvas, with its printable area and sheet.
    explicit TPrintPage(TPrinter& Printer);

    // Margins in mm from the edges of the printable area; a margin is stored less that side's
    // unprintable strip (never negative) and reads back so.
    double LeftMargin() const { return FLeftMargin / FXFactor; }
    double RightMargin() const { return FRightMargin / FXFactor; }
    double TopMargin() const { return FTopMargin / FYFactor; }
    double BottomMargin() const { return FBottomMargin / FYFactor; }
    void SetLeftMargin(double Mm);
    void SetRightMargin(double Mm);
    void SetTopMargin(double Mm);
    void SetBottomMargin(double Mm);
    double MarginWidth() const { return (FPageWidth - FLeftMargin - FRightMargin) / FXFactor; }
    double MarginHeight() const { return (FPageHeight - FTopMargin - FBottomMargin) / FYFactor; }

    // The current position in mm inside the margins.
    double CurX() const { return (FCurX - FLeftMargin) / FXFactor; }
    double CurY() const { return (FCurY - FTopMargin) / FYFactor; }
    void SetCurX(double Mm) { FCurX = Round(Mm * FXFactor) + FLeftMargin; }
    void SetCurY(double Mm) { FCurY = Round(Mm * FYFactor) + FTopMargin; }

    const TCanvasFont& Font() const { return FCanvas.Font; }
    void SetFont(const TCanvasFont& Value) { FCanvas.Font = Value; }
    THAlign HAlign() const { return FHAlign; }
    TVAlign VAlign() const { return FVAlign; }
    void SetHAlign(THAlign Value);
    void SetVAlign(TVAlign Value);

    int32_t CurPage() const { return FCurPage; }
    void SetCurPage(int32_t Value) { FCurPage = Value; }
    int32_t PageCount() const { return FPageCount; }
    void SetPageCount(int32_t Value) { FPageCount = Value; }
    // The page drawn on; the others are laid out only.
    int32_t PageNumber() const { return FPageNo; }
    void SetPageNumber(int32_t Value) { FPageNo = Value; }

    double XFactor() const { return FXFactor; }
    double YFactor() const { return FYFactor; }
    // The height of a line of the canvas font in mm, with 0.2 mm between lines.
    double LineHeight();

    int32_t X2Pix(double X) const { return Round(X * FXFactor) + FLeftMargin; }
    int32_t Y2Pix(double Y) const { return Round(Y * FYFactor) + FTopMargin; }

    // Text at the current position, wrapped within WrapWidth mm when it is wider (0: within
    // the margins), always wrapped when it holds a line feed.
    void TextOut(const std::string& Text, double WrapWidth = 0);
    // To the left margin and LineSpacing lines down; a new page at the bottom margin.
    void NewLine(double LineSpacing = 1.0);
    void NewPage();

    // The width in mm of the text wrapped in a MaxW x MaxH box (at most MaxW), or on one line.
    double TextWidth(const std::string& Text, double MaxW = 0, double MaxH = 0);
    // The height in mm of the text fitted into a MaxW x MaxH box framed with LineWidth and
    // padded by Spacing (at most MaxH), or of one line.
    double TextHeight(const std::string& Text, double MaxW = 0, double MaxH = 0, double LineWidth = 0,
                      double Spacing = 0);
    // The height of a box from X0 to X1 that holds the fitted text, frame and padding included;
    // MaxH 1 gives one line, MaxH above 0 caps it.
    double TextHeight2(const std::string& Text, double X0, double X1, double MaxH, double LineWidth = 0,
                       double Spacing = 0);

    // Draws from the current position to (NewX, NewY), which becomes the position on every page.
    void LineTo(double NewX, double NewY, double LineWidth);
    void DrawLine(double X0, double Y0, double X1, double Y1, double LineWidth);
    // A clear rectangle whose black line is centred on the edges.
    void DrawRect(double X0, double Y0, double X1, double Y1, double LineWidth);
    // A filled box framed with LineWidth (0: no frame) holding the text fitted into it less
    // Spacing; BoxHAlign 0 centres, 1 right, else left; BoxVAlign 0 centres, 1 bottom, else top.
    void DrawBox(double X0, double Y0, double X1, double Y1, double LineWidth, double Spacing,
                 const std::string& Text, int32_t BoxHAlign, int32_t BoxVAlign, TColor FillColor);

    // A picture in a box: scaled to keep its proportions and placed by HAlign and VAlign,
    // stretched, or its middle cropped to the box's proportions.
    void PutGraphic(double X0, double Y0, double X1, double Y1, TImageMode Mode, const TBitmap& Picture);
    // A picture file through the shared cache; a file that fails to load is reported once and
    // never drawn.
    void PutGraphic(double X0, double Y0, double X1, double Y1, TImageMode Mode, const std::string& FileName);
    // As PutGraphic, except that imCrop stretches and that with vaTop the bottom of the placed
    // picture is written back into Y1.
    void PutGraphic2(double& X0, double& Y0, double& X1, double& Y1, TImageMode Mode, const TBitmap& Graphic);

    // The pixel rectangle of two positions; false (R untouched) off the output page.
    bool GetRect(double X0, double Y0, double X1, double Y1, TRect& R) const;

    // Device pixels, for checks.
    int32_t LeftMarginPixels() const { return FLeftMargin; }
    int32_t TopMarginPixels() const { return FTopMargin; }
    int32_t CurXPixels() const { return FCurX; }
    int32_t CurYPixels() const { return FCurY; }
    int32_t LeftUnprintable() const { return FLeftUnprintable; }
    int32_t TopUnprintable() const { return FTopUnprintable; }

    // Round half to even.
    static int32_t Round(double Value);

private:
    bool OnOutputPage() const { return FCurPage == FPageNo; }
    int32_t PenWidth(double LineWidth) const;
    // Shrinks the canvas font until the text fits into Box (not below 6 pixels) and returns
    // the text with any break opportunities added; Fitted is its measured rectangle.
    std::string FitText(const std::string& Text, const TRect& Box, TRect& Fitted);
    // Draws the text block in R split over pages: Slice pixels of it per page.
    void TextOutSplit(const std::string& Text, const TRect& R, uint32_t Format, int32_t BlockHeight);
    void DrawStretched(const TRect& Dest, const TBitmap& Picture, const TRect& Source, TStretchMode Mode);
    void SetTextAlign();

    TCanvas& FCanvas;
    int32_t FPageWidth, FPageHeight;
    int32_t FLeftMargin = 0, FRightMargin = 0, FTopMargin = 0, FBottomMargin = 0;
    int32_t FLeftUnprintable = 0, FRightUnprintable = 0, FTopUnprintable = 0, FBottomUnprintable = 0;
    int32_t FCurX = 0, FCurY = 0;
    int32_t FCurPage = 1, FPageCount = 1, FPageNo = 1;
    TVAlign FVAlign = vaTop;
    THAlign FHAlign = haLeft;
    double FXFactor, FYFactor;
};

// The number of pictures the shared cache of picture files keeps.
inline constexpr int32_t PrintPictureCacheSize = 10;
// Empties the cache (pictures included); the program does it when it ends.
void ClearPrintPictureCache();
// The files the cache holds, oldest first (for checks).
std::vector<std::string> PrintPictureCacheFiles();

}  // namespace tarvik
