/*
 * Writes text, lines, boxes and pictures onto printed pages, taking millimetres from the caller
 * and working in device pixels. Text and lines share a current position, FCurX and FCurY, which
 * the margins bound and which NewLine, NewPage and wrapped text carry on to further pages. A page
 * change touches only the position and the counters; drawing reaches the canvas only while
 * OnOutputPage answers true, so measuring and moving the position must go on in the other passes
 * as well. Boxes measure their text with FitText before drawing it, and pictures named by file
 * come from a small cache shared by all pages.
 */
#include "layout/PrintPage.h"

#include "platform/os/Printers.h"
#include "platform/os/UIServices.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <utility>

namespace tarvik {

namespace {

// Compares ranges directly, so the answer does not depend on the C locale as that of std::isalnum
// does.
bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Works on its own copy and strips breaks at the end only, so line breaks inside the text stay. A
// text of nothing but breaks comes back empty.
std::string WithoutTrailingBreaks(std::string Text) {
    while (!Text.empty() && (Text.back() == '\r' || Text.back() == '\n')) Text.pop_back();
    return Text;
}

// A place where a blank lets a too wide word break: scanning from the end, the last character
// that is no blank and follows a non-alphanumeric character that itself follows a letter or
// digit ("a-b" breaks before "b"); npos when there is none.
size_t BreakOpportunity(const std::string& Text) {
    // The test runs before the decrement, so i goes from size - 1 down to 2 and both look-backs
    // stay inside the text; fewer than three characters give npos. For "a-b" the answer is 2. Once
    // a blank is put there ("a- b") the place no longer matches, which lets FitText call this
    // repeatedly without looping forever.
    for (size_t i = Text.size(); i-- > 2;)
        if (Text[i] != ' ' && !IsAsciiAlnum(Text[i - 1]) && IsAsciiAlnum(Text[i - 2])) return i;
    return std::string::npos;
}

// One cache entry. A failed load is kept too, so the file is not read and reported again while its
// entry lasts.
struct TCachedPicture {
    std::string FileName;
    std::unique_ptr<TBitmap> Picture;  // null: the file failed to load
};

// Built on first use and shared by every TPrintPage. The front is the oldest entry.
std::deque<TCachedPicture>& PictureCache() {
    static std::deque<TCachedPicture> Cache;
    return Cache;
}

// The cached picture of a file, loading it when needed; null for a file that failed.
const TBitmap* CachedPicture(const std::string& FileName) {
    std::deque<TCachedPicture>& Cache = PictureCache();
    // A hit does not move the entry, so eviction goes by age of loading and not by last use. Names
    // are compared exactly as given.
    for (const TCachedPicture& c : Cache)
        if (c.FileName == FileName) return c.Picture.get();
    // Room is made before the new entry goes in, so the cache does not grow past its limit. The
    // evicted bitmap is freed here: a pointer returned earlier is good only until a later load or
    // ClearPrintPictureCache.
    if (static_cast<int32_t>(Cache.size()) >= PrintPictureCacheSize) Cache.pop_front();
    std::unique_ptr<TBitmap> Picture = NewBitmap(1, 1);
    if (!Picture->LoadFromFile(FileName)) {
        // The null is stored below like a picture, and callers take it as nothing to draw.
        Picture.reset();
        UIServices().ShowException("Cannot load the picture \"" + FileName + "\"");
    }
    Cache.push_back({FileName, std::move(Picture)});
    return Cache.back().Picture.get();
}

}  // namespace

// Frees the bitmaps and also forgets failed loads, so those files are tried again at their next
// use.
void ClearPrintPictureCache() { PictureCache().clear(); }

// Names in order of loading, oldest first, including files that failed to load.
std::vector<std::string> PrintPictureCacheFiles() {
    std::vector<std::string> Files;
    for (const TCachedPicture& c : PictureCache()) Files.push_back(c.FileName);
    return Files;
}

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
// The value must fit into 32 bits.
int32_t TPrintPage::Round(double Value) { return static_cast<int32_t>(std::nearbyint(Value)); }

TPrintPage::TPrintPage(TCanvas& Canvas, int32_t PageWidth, int32_t PageHeight, const TPrintSheet& Sheet)
    : FCanvas(Canvas), FPageWidth(PageWidth), FPageHeight(PageHeight) {
    FCanvas.Font.Color = clBlack;
    FCanvas.Pen.Color = clBlack;
    FCanvas.Pen.Style = psSolid;
    FCanvas.Pen.Width = 1;
    FCanvas.Brush.Style = bsClear;
    FCanvas.BkMode = bkTransparent;
    // Pixels per millimetre, an inch being 25.4 mm: 600 dpi gives about 23.62. The two directions
    // are kept apart because a device may differ in them.
    FXFactor = FCanvas.PixelsPerInchX() / 25.4;
    FYFactor = FCanvas.PixelsPerInchY() / 25.4;
    FLeftUnprintable = Sheet.PhysicalOffsetX;
    // What remains of the sheet after the printable width and the left strip: 4960 - 4760 - 100
    // leaves 100. With a left offset of 0 the right strip counts as 0 too, whatever the physical
    // width says.
    FRightUnprintable = FLeftUnprintable > 0 ? Sheet.PhysicalWidth - PageWidth - FLeftUnprintable : 0;
    FTopUnprintable = Sheet.PhysicalOffsetY;
    FBottomUnprintable = FTopUnprintable > 0 ? Sheet.PhysicalHeight - PageHeight - FTopUnprintable : 0;
    // Both setters write the canvas's TextAlign, so after the second one it agrees with the two
    // fields.
    SetVAlign(vaTop);
    SetHAlign(haLeft);
}

TPrintPage::TPrintPage(TPrinter& Printer)
    : TPrintPage(*Printer.Canvas(), Printer.PageWidth(), Printer.PageHeight(),
                 TPrintSheet{Printer.PhysicalWidth(), Printer.PhysicalHeight(), Printer.PhysicalOffsetX(),
                             Printer.PhysicalOffsetY()}) {}

// The margin is counted from the sheet's edge, while pixel 0 is the first printable one, so the
// unprintable strip is taken off: 20 mm at 600 dpi is 472 pixels, less 100 gives 372. A margin
// narrower than the strip becomes 0. A position left of the new margin moves onto it; one further
// right stays.
void TPrintPage::SetLeftMargin(double Mm) {
    FLeftMargin = std::max(0, Round(Mm * FXFactor) - FLeftUnprintable);
    FCurX = std::max(FCurX, FLeftMargin);
}

// Mirror of SetLeftMargin: a position beyond the new right margin is pulled back to it.
void TPrintPage::SetRightMargin(double Mm) {
    FRightMargin = std::max(0, Round(Mm * FXFactor) - FRightUnprintable);
    FCurX = std::min(FCurX, FPageWidth - FRightMargin);
}

void TPrintPage::SetTopMargin(double Mm) {
    FTopMargin = std::max(0, Round(Mm * FYFactor) - FTopUnprintable);
    FCurY = std::max(FCurY, FTopMargin);
}

void TPrintPage::SetBottomMargin(double Mm) {
    FBottomMargin = std::max(0, Round(Mm * FYFactor) - FBottomUnprintable);
    FCurY = std::min(FCurY, FPageHeight - FBottomMargin);
}

// The canvas holds both alignments in one value, so each setter has to rebuild it whole. With
// vaCenter the baseline of the text lies on the position.
void TPrintPage::SetTextAlign() {
    uint32_t Align = FHAlign == haCenter ? taCenter : FHAlign == haRight ? taRight : taLeft;
    Align |= FVAlign == vaCenter ? taBaseline : FVAlign == vaBottom ? taBottom : taTop;
    FCanvas.TextAlign = Align;
}

void TPrintPage::SetHAlign(THAlign Value) {
    FHAlign = Value;
    SetTextAlign();
}

void TPrintPage::SetVAlign(TVAlign Value) {
    FVAlign = Value;
    SetTextAlign();
}

// Millimetres for the current font, with the same 0.2 mm extra that NewLine adds, so at spacing 1
// the two agree up to rounding.
double TPrintPage::LineHeight() {
    const TTextMetric tm = FCanvas.GetTextMetrics();
    return (tm.Height + tm.ExternalLeading) / FYFactor + 0.2;
}

// At least one pixel, so thin lines do not vanish: 0.1 mm at 96 dpi rounds to 0 and becomes 1.
int32_t TPrintPage::PenWidth(double LineWidth) const { return std::max(1, Round(LineWidth * FXFactor)); }

// Text that fits on the line is written at the position, which then moves right by its width. Text
// with a line feed, text running over a margin or text wider than WrapWidth is laid out in a
// rectangle R, and goes to a fresh page or over several pages when it is too tall. A WrapWidth of
// 0 or less sets no width of its own.
void TPrintPage::TextOut(const std::string& Text, double WrapWidth) {
    const int32_t w = FCanvas.TextWidth(Text);
    const int32_t ww = Round(WrapWidth * FXFactor);
    const int32_t RightEdge = FPageWidth - FRightMargin;
    const int32_t Below = Round(0.1 * FYFactor);
    const int32_t Limit = FPageHeight - FTopMargin - FBottomMargin;
    bool Wrap = Text.find('\n') != std::string::npos;
    TRect R;
    uint32_t Format = dtWordBreak | dtNoPrefix;
    switch (FHAlign) {
    case haLeft:
        R = Rect(FCurX, FCurY + Below, RightEdge, Limit);
        if (FCurX + w > RightEdge || (ww > 0 && ww < w)) {
            Wrap = true;
            // WrapWidth may only narrow the rectangle: from 100 to a right edge of 1000, a ww of
            // 200 ends it at 300.
            if (ww > 0 && ww < R.Width()) R.Right = R.Left + ww;
        }
        break;
    case haCenter:
        R = Rect(FLeftMargin, FCurY, RightEdge, Limit);
        Format |= dtCenter;
        // Half the width must fit on either side of the position, with one pixel to spare.
        if (FCurX - w / 2 - 1 < FLeftMargin || FCurX + w / 2 + 1 > RightEdge || (ww > 0 && ww < w)) {
            Wrap = true;
            if (ww > 0 && ww < R.Width()) {
                // With a wrap width the block is centred on the position; without one it keeps the
                // full width between the margins and is centred there.
                R.Left = FCurX - ww / 2;
                R.Right = R.Left + ww;
            }
        }
        break;
    case haRight:
        R = Rect(FLeftMargin, FCurY, FCurX, Limit);
        Format |= dtRight;
        if (FCurX - w < FLeftMargin || (ww > 0 && ww < w)) {
            Wrap = true;
            if (ww > 0 && ww < R.Width()) R.Left = R.Right - ww;
        }
        break;
    }
    if (!Wrap) {
        if (OnOutputPage()) FCanvas.TextOut(FCurX, FCurY + Below, Text);
        // Done on every pass, drawn or not, so that later text finds the same place.
        FCurX += w;
        return;
    }

    const uint32_t SavedAlign = FCanvas.TextAlign;
    const int32_t Width = R.Width();
    // dtCenter centres the lines inside the rectangle, so the canvas itself is set to left and
    // only its vertical bits are kept. SavedAlign is put back on each way out.
    if (FHAlign == haCenter) FCanvas.TextAlign = taLeft | (SavedAlign & (taBaseline | taBottom));
    // Measured on a copy, because dtCalcRect changes the rectangle and R is still needed for
    // drawing.
    TRect Measured = R;
    FCanvas.DrawText(Text, Measured, Format | dtCalcRect);
    const int32_t BlockHeight = Measured.Height();
    const int32_t tmHeight = FCanvas.GetTextMetrics().Height;
    if (Measured.Bottom < Limit) {
        TRect Out = R;
        Out.Bottom = Measured.Bottom;
        if (FHAlign == haCenter) {
            // Measuring shrank the rectangle to the text, so it is centred again in R: 400 pixels
            // of text in 1000 start 300 in.
            Out.Left = R.Left + (Width - Measured.Width()) / 2;
            Out.Right = Out.Left + Measured.Width();
        }
        if (OnOutputPage()) FCanvas.DrawText(Text, Out, Format | dtNoClip);
        FCanvas.TextAlign = SavedAlign;
        FCurX = RightEdge;
        // The position ends at the top of the block's last line, so that a following NewLine goes
        // just below the block.
        FCurY = Measured.Bottom - tmHeight;
        return;
    }
    FCanvas.TextAlign = SavedAlign;
    // The block does not fit below the position: on a fresh page when it fits there, else split
    // over pages from the top of one.
    const bool FitsOnEmptyPage = FTopMargin + (R.Top - FCurY) + BlockHeight < Limit;
    // A block too tall for any page that already starts at the top skips the page change, which
    // would only leave an empty page behind.
    if (FCurY != FTopMargin || FitsOnEmptyPage) {
        NewPage();
        if (FitsOnEmptyPage) {
            // Starts over because NewPage has moved the position, and the rectangle must be worked
            // out from there.
            TextOut(Text, WrapWidth);
            return;
        }
        R.Top = FCurY + (FHAlign == haLeft ? Below : 0);
        if (FHAlign == haLeft) {
            // The block moves to the left margin but keeps its width, since BlockHeight was
            // measured for that width and other line breaks would make it wrong.
            const int32_t BlockWidth = R.Width();
            R.Left = FCurX;
            R.Right = std::min(RightEdge, R.Left + BlockWidth);
        }
    }
    if (FHAlign == haCenter) FCanvas.TextAlign = taLeft | (SavedAlign & (taBaseline | taBottom));
    TextOutSplit(Text, R, Format, BlockHeight);
    FCanvas.TextAlign = SavedAlign;
}

// Draws the whole text on each page, shifted up by what earlier pages have shown and clipped to
// one slice. The caller sets the canvas alignment and passes the height measured for R's width.
void TPrintPage::TextOutSplit(const std::string& Text, const TRect& R, uint32_t Format, int32_t BlockHeight) {
    const int32_t Limit = FPageHeight - FTopMargin - FBottomMargin;
    const int32_t tmHeight = std::max(1, FCanvas.GetTextMetrics().Height);
    // At least one line high, so that every round makes progress even when there is hardly any
    // room.
    const int32_t Room = std::max(tmHeight, Limit - R.Top);
    // Whole lines per page, so that no line is cut in two.
    const int32_t Slice = std::max(tmHeight, Room / tmHeight * tmHeight);
    // Pixels of the block already shown. A block of 1000 with 50-pixel lines and room for 430 has
    // slices of 400, so Done runs 0, 400, 800.
    int32_t Done = 0;
    int32_t Top = R.Top;
    for (;;) {
        if (OnOutputPage()) {
            FCanvas.Save();
            FCanvas.IntersectClipRect(Rect(R.Left, Top, R.Right, Top + Slice));
            TRect Out = Rect(R.Left, Top - Done, R.Right, Top - Done + BlockHeight);
            FCanvas.DrawText(Text, Out, Format);
            FCanvas.Restore();
        }
        // Tested before the page change, so the last slice is not followed by an empty page.
        if (BlockHeight - Done <= Slice) break;
        Done += Slice;
        NewPage();
        Top = FCurY;
    }
    FCurX = FPageWidth - FRightMargin;
    // As after an unsplit block, the top of the last line: with 200 pixels left on the last page
    // and 50-pixel lines, Top + 150.
    FCurY = Top + (BlockHeight - Done) - tmHeight;
}

void TPrintPage::NewLine(double LineSpacing) {
    const TTextMetric tm = FCanvas.GetTextMetrics();
    FCurX = FLeftMargin;
    // LineSpacing scales the font's height but not the extra 0.2 mm: 50 pixels at 1.5 and 600 dpi
    // give 75 + 4.72, rounded to 80.
    FCurY += Round((tm.Height + tm.ExternalLeading) * LineSpacing + 0.2 * FYFactor);
    if (FCurY >= FPageHeight - FTopMargin - FBottomMargin) NewPage();
}

// Sends nothing to the canvas. FPageCount keeps the highest page reached, so it does not fall when
// FCurPage is lower.
void TPrintPage::NewPage() {
    FCurX = FLeftMargin;
    FCurY = FTopMargin;
    ++FCurPage;
    FPageCount = std::max(FPageCount, FCurPage);
}

// Makes the text fit Box by adding blanks where it may break and then by shrinking the font;
// returns the text with those blanks and its measured size in Fitted. The canvas font is left at
// the reduced height, which the drawing needs, so callers save the height before and restore it
// afterwards.
std::string TPrintPage::FitText(const std::string& Text, const TRect& Box, TRect& Fitted) {
    std::string s = WithoutTrailingBreaks(Text);
    for (;;) {
        Fitted = Box;
        FCanvas.DrawText(s, Fitted, dtWordBreak | dtNoPrefix | dtCalcRect);
        const bool Wider = Fitted.Width() > Box.Width();
        const bool Taller = Fitted.Height() > Box.Height();
        // Breaking a long word costs height but no font size, so it is tried first, and only while
        // the height still fits.
        if (Wider && !Taller) {
            const size_t At = BreakOpportunity(s);
            if (At != std::string::npos) {
                s.insert(At, 1, ' ');
                continue;
            }
        }
        if (!Wider && !Taller) break;
        const int32_t Height = std::abs(FCanvas.Font.Height);
        // The font shrinks a pixel at a time down to 6. After that the loop gives up, and Fitted
        // may still be larger than Box.
        if (Height < 7) break;
        FCanvas.Font.Height = -(Height - 1);
    }
    return s;
}

// With both limits the text is wrapped in that box and the width is at most MaxW; otherwise it is
// measured as one line. The font is not shrunk here.
double TPrintPage::TextWidth(const std::string& Text, double MaxW, double MaxH) {
    if (MaxW > 0 && MaxH > 0) {
        TRect R = Rect(0, 0, Round(MaxW * FXFactor), Round(MaxH * FYFactor));
        FCanvas.DrawText(Text, R, dtWordBreak | dtNoPrefix | dtCalcRect);
        return std::min(MaxW, R.Width() / FXFactor);
    }
    return FCanvas.TextWidth(Text) / FXFactor;
}

// Height of the text alone, without line or spacing, as DrawBox would fit it. Without both limits
// it is the height of unwrapped text.
double TPrintPage::TextHeight(const std::string& Text, double MaxW, double MaxH, double LineWidth, double Spacing) {
    if (!(MaxW > 0 && MaxH > 0)) return FCanvas.TextHeight(Text) / FYFactor;
    const int32_t w = LineWidth > 0 ? PenWidth(LineWidth) : 0;
    const int32_t sx = Round(Spacing * FXFactor), sy = Round(Spacing * FYFactor);
    // The same area DrawBox leaves for its text, moved to the origin: half the line outwards, one
    // pixel for the excluded right and bottom edges, then the spacing inwards. If the two drift
    // apart, measured and drawn heights no longer agree.
    const TRect Box = Rect(-(w / 2) + sx, -(w / 2) + sy, Round(MaxW * FXFactor) + 1 + w / 2 - sx,
                           Round(MaxH * FYFactor) + 1 + w / 2 - sy);
    const int32_t SavedHeight = FCanvas.Font.Height;
    TRect Fitted;
    FitText(Text, Box, Fitted);
    FCanvas.Font.Height = SavedHeight;
    return std::min(MaxH, Fitted.Height() / FYFactor);
}

// Height of a whole cell between X0 and X1, with line width and spacing counted in. A MaxH of
// exactly 1 asks for the plain height of unwrapped text; 0 or less sets no limit.
double TPrintPage::TextHeight2(const std::string& Text, double X0, double X1, double MaxH, double LineWidth,
                               double Spacing) {
    if (MaxH == 1) return FCanvas.TextHeight(Text) / FYFactor;
    const int32_t w = LineWidth > 0 ? PenWidth(LineWidth) : 0;
    const int32_t sx = Round(Spacing * FXFactor), sy = Round(Spacing * FYFactor);
    // Without a height the box is as tall as any text: only the width makes the text fit.
    const int32_t Bottom = MaxH > 0 ? Round(MaxH * FYFactor) + 1 : (1 << 24);
    const TRect Box = Rect(X2Pix(X0) + w / 2 + sx, w / 2 + sy, X2Pix(X1) + 1 - w / 2 - sx, Bottom - w / 2 - sy);
    const int32_t SavedHeight = FCanvas.Font.Height;
    TRect Fitted;
    FitText(Text, Box, Fitted);
    FCanvas.Font.Height = SavedHeight;
    const double Height = (w + Fitted.Height() + 2 * sy) / FYFactor;
    return MaxH > 0 ? std::min(MaxH, Height) : Height;
}

void TPrintPage::LineTo(double NewX, double NewY, double LineWidth) {
    const int32_t x = X2Pix(NewX), y = Y2Pix(NewY);
    if (OnOutputPage()) {
        FCanvas.Pen.Width = PenWidth(LineWidth);
        FCanvas.MoveTo(FCurX, FCurY);
        FCanvas.LineTo(x, y);
    }
    // The position moves on pages that are not drawn too; DrawLine leaves it alone.
    FCurX = x;
    FCurY = y;
}

void TPrintPage::DrawLine(double X0, double Y0, double X1, double Y1, double LineWidth) {
    if (!OnOutputPage()) return;
    FCanvas.Pen.Width = PenWidth(LineWidth);
    FCanvas.MoveTo(X2Pix(X0), Y2Pix(Y0));
    FCanvas.LineTo(X2Pix(X1), Y2Pix(Y1));
}

void TPrintPage::DrawRect(double X0, double Y0, double X1, double Y1, double LineWidth) {
    if (!OnOutputPage()) return;
    FCanvas.Pen.Style = psSolid;
    FCanvas.Pen.Color = clBlack;
    FCanvas.Pen.Width = PenWidth(LineWidth);
    FCanvas.Brush.Style = bsClear;
    const int32_t w = FCanvas.Pen.Width;
    // Grown by half the line on each side, plus one pixel because Rectangle leaves out the right
    // and bottom edges. Boxes sharing a coordinate therefore share the border: with a one-pixel
    // line both draw it on the same pixel.
    FCanvas.Rectangle(Rect(X2Pix(X0) - w / 2, Y2Pix(Y0) - w / 2, X2Pix(X1) + w / 2 + 1, Y2Pix(Y1) + w / 2 + 1));
}

// Fills and frames a box and fits the text inside. BoxHAlign 0 centres, 1 aligns right and other
// values left; BoxVAlign 0 centres, 1 aligns to the bottom and other values to the top.
void TPrintPage::DrawBox(double X0, double Y0, double X1, double Y1, double LineWidth, double Spacing,
                         const std::string& Text, int32_t BoxHAlign, int32_t BoxVAlign, TColor FillColor) {
    if (!OnOutputPage()) return;
    const std::string s = WithoutTrailingBreaks(Text);
    // The rectangle and the format flags place the text below, so the canvas alignment must be
    // plain left and top.
    SetHAlign(haLeft);
    SetVAlign(vaTop);
    int32_t w = 0;
    FCanvas.Pen.Color = clBlack;
    if (LineWidth > 0) {
        w = PenWidth(LineWidth);
        FCanvas.Pen.Style = psSolid;
        FCanvas.Pen.Width = w;
    } else {
        // Without a line w stays 0 and the clear pen lets Rectangle paint the fill alone.
        FCanvas.Pen.Style = psClear;
    }
    const TRect Box = Rect(X2Pix(X0) - w / 2, Y2Pix(Y0) - w / 2, X2Pix(X1) + w / 2 + 1, Y2Pix(Y1) + w / 2 + 1);
    FCanvas.Brush.Style = bsSolid;
    FCanvas.Brush.Color = FillColor;
    FCanvas.Rectangle(Box);
    // Back to no fill, so that what is drawn next does not cover the background.
    FCanvas.Brush.Style = bsClear;
    FCanvas.Pen.Style = psSolid;

    const int32_t sx = Round(Spacing * FXFactor), sy = Round(Spacing * FYFactor);
    const TRect Area = Rect(Box.Left + sx, Box.Top + sy, Box.Right - sx, Box.Bottom - sy);
    const int32_t SavedHeight = FCanvas.Font.Height;
    TRect Fitted;
    // The returned text has to be drawn, not s: its added blanks decide the line breaks that
    // Fitted was measured with.
    const std::string Fit = FitText(s, Area, Fitted);
    uint32_t Format = dtWordBreak | dtNoPrefix;
    if (BoxHAlign == 0) Format |= dtCenter;
    else if (BoxHAlign == 1) Format |= dtRight;
    int32_t Top = Area.Top;
    // 40 pixels of text in an area of 100 start 30 down. Text that is still too tall gives a
    // negative shift and overhangs above and below alike.
    if (BoxVAlign == 0) Top += (Area.Height() - Fitted.Height()) / 2;
    else if (BoxVAlign == 1) Top = Area.Bottom - Fitted.Height();
    TRect Out = Rect(Area.Left, Top, Area.Right, Top + Fitted.Height());
    FCanvas.DrawText(Fit, Out, Format | dtNoClip);
    FCanvas.Font.Height = SavedHeight;
}

void TPrintPage::DrawStretched(const TRect& Dest, const TBitmap& Picture, const TRect& Source, TStretchMode Mode) {
    // Scaling a very narrow picture can round a side to 0, in which case nothing is drawn.
    if (IsEmptyRect(Dest) || IsEmptyRect(Source)) return;
    FCanvas.StretchDraw(Dest, Picture, Source, Mode);
}

namespace {

// The largest rectangle of the picture's proportions inside Box, placed by the alignments.
TRect ScaledPlace(const TRect& Box, int32_t PictureWidth, int32_t PictureHeight, TPrintPage::THAlign HAlign,
                  TPrintPage::TVAlign VAlign) {
    // The height must not be 0, which callers check. A 400 by 200 picture has ratio 2: in a box of
    // 300 by 300 the width stays and the height becomes 150. Small pictures are enlarged in the
    // same way.
    const double Ratio = static_cast<double>(PictureWidth) / PictureHeight;
    int32_t w = Box.Width(), h = Box.Height();
    if (w > TPrintPage::Round(h * Ratio)) w = TPrintPage::Round(h * Ratio);
    else if (h > TPrintPage::Round(w / Ratio)) h = TPrintPage::Round(w / Ratio);
    int32_t Left = Box.Left, Top = Box.Top;
    if (HAlign == TPrintPage::haRight) Left = Box.Right - w;
    else if (HAlign == TPrintPage::haCenter) Left = Box.Left + (Box.Width() - w) / 2;
    if (VAlign == TPrintPage::vaBottom) Top = Box.Bottom - h;
    else if (VAlign == TPrintPage::vaCenter) Top = Box.Top + (Box.Height() - h) / 2;
    return Bounds(Left, Top, w, h);
}

// The middle part of the picture with the box's proportions.
TRect CroppedSource(const TRect& Box, int32_t PictureWidth, int32_t PictureHeight) {
    const double BoxRatio = static_cast<double>(Box.Width()) / Box.Height();
    int32_t w = PictureWidth, h = PictureHeight;
    // Cuts the side that is too long for the box: of a 400 by 200 picture in a square box the
    // middle 200 columns are used, starting at 100. The box must not be empty.
    if (static_cast<double>(PictureWidth) / PictureHeight > BoxRatio) w = TPrintPage::Round(PictureHeight * BoxRatio);
    else h = TPrintPage::Round(PictureWidth / BoxRatio);
    return Bounds(std::max(0, (PictureWidth - w) / 2), std::max(0, (PictureHeight - h) / 2), w, h);
}

}  // namespace

void TPrintPage::PutGraphic(double X0, double Y0, double X1, double Y1, TImageMode Mode, const TBitmap& Picture) {
    if (!OnOutputPage() || Picture.Width() <= 0 || Picture.Height() <= 0) return;
    // Starts one pixel in and ends before X1 and Y1, which leaves a one-pixel border on the same
    // coordinates uncovered.
    const TRect Box = Rect(X2Pix(X0) + 1, Y2Pix(Y0) + 1, X2Pix(X1), Y2Pix(Y1));
    if (IsEmptyRect(Box)) return;
    const TRect Whole = Rect(0, 0, Picture.Width(), Picture.Height());
    switch (Mode) {
    case imScale:
        DrawStretched(ScaledPlace(Box, Picture.Width(), Picture.Height(), FHAlign, FVAlign), Picture, Whole, smSmooth);
        break;
    case imStretch: DrawStretched(Box, Picture, Whole, smSmooth); break;
    case imCrop: DrawStretched(Box, Picture, CroppedSource(Box, Picture.Width(), Picture.Height()), smSmooth); break;
    }
}

void TPrintPage::PutGraphic(double X0, double Y0, double X1, double Y1, TImageMode Mode, const std::string& FileName) {
    // Tested before the cache is asked, so files are loaded only for pages that are drawn.
    if (!OnOutputPage()) return;
    if (const TBitmap* Picture = CachedPicture(FileName)) PutGraphic(X0, Y0, X1, Y1, Mode, *Picture);
}

// Like PutGraphic, but with top alignment it also reports through Y1 where the picture ends, in
// millimetres below the top margin. The place is therefore worked out before the output page is
// tested. An empty picture or box leaves Y1 as it was.
void TPrintPage::PutGraphic2(double& X0, double& Y0, double& X1, double& Y1, TImageMode Mode, const TBitmap& Graphic) {
    if (Graphic.Width() <= 0 || Graphic.Height() <= 0) return;
    const TRect Box = Rect(X2Pix(X0) + 1, Y2Pix(Y0) + 1, X2Pix(X1), Y2Pix(Y1));
    if (IsEmptyRect(Box)) return;
    const TRect Placed = Mode == imScale ? ScaledPlace(Box, Graphic.Width(), Graphic.Height(), FHAlign, FVAlign) : Box;
    // The bottom is written back on every pass, so that what follows lies out alike on all pages.
    if (FVAlign == vaTop) Y1 = (Placed.Bottom - FTopMargin) / FYFactor;
    if (OnOutputPage()) DrawStretched(Placed, Graphic, Rect(0, 0, Graphic.Width(), Graphic.Height()), smSmooth);
}

// Gives the pixel rectangle for drawing done by the caller. On false R is left untouched and
// nothing should be drawn.
bool TPrintPage::GetRect(double X0, double Y0, double X1, double Y1, TRect& R) const {
    if (!OnOutputPage()) return false;
    R = Rect(X2Pix(X0), Y2Pix(Y0), X2Pix(X1), Y2Pix(Y1));
    return true;
}

}  // namespace tarvik
