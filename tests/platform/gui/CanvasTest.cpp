// The canvas through the layer alone: pixel counts and exact pixel positions on bitmaps.
#include "platform/gui/QtCanvas.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace tarvik;

namespace {

int CountColor(const TBitmap& b, TColor c, const TRect* within = nullptr) {
    int n = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            if (within && (x < within->Left || x >= within->Right || y < within->Top ||
                           y >= within->Bottom))
                continue;
            if (b.Pixel(x, y) == c) ++n;
        }
    return n;
}

// Bounding box of the pixels differing from c.
TRect InkBox(const TBitmap& b, TColor c) {
    TRect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (b.Pixel(x, y) != c) {
                r.Left = std::min(r.Left, x);
                r.Top = std::min(r.Top, y);
                r.Right = std::max(r.Right, x + 1);
                r.Bottom = std::max(r.Bottom, y + 1);
            }
    return r;
}

bool SameBitmaps(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
    return true;
}

// A text picture of the bitmap: '#' for c, '.' otherwise; for golden comparisons.
std::string Picture(const TBitmap& b, TColor c) {
    std::string s;
    for (int y = 0; y < b.Height(); ++y) {
        for (int x = 0; x < b.Width(); ++x) s += b.Pixel(x, y) == c ? '#' : '.';
        s += '\n';
    }
    return s;
}

std::unique_ptr<TBitmap> White(int w, int h, TPixelFormat f = pf32bit) {
    RegisterQtGraphics();
    return NewBitmap(w, h, f);
}

}  // namespace

TEST(Canvas, FillCoversPixelCentresInsideBothFormats) {
    for (TPixelFormat f : {pf24bit, pf32bit}) {
        auto b = White(20, 20, f);
        TCanvas* c = b->Canvas();
        c->Pen.Style = psClear;
        c->Brush.Color = clRed;
        const TPoint sq[] = {{2, 2}, {10, 2}, {10, 10}, {2, 10}};
        c->Polygon(sq, 4);
        EXPECT_EQ(CountColor(*b, clRed), 64);
        EXPECT_EQ(InkBox(*b, clWhite), Rect(2, 2, 10, 10));
        c->Brush.Color = clBlue;
        c->FillRect(Rect(12, 12, 15, 14));
        EXPECT_EQ(CountColor(*b, clBlue), 6);
    }
}

TEST(Canvas, PolyPolygonHoleUnderWindingRule) {
    auto b = White(30, 30);
    TCanvas* c = b->Canvas();
    c->Pen.Style = psClear;
    c->Brush.Color = clGreen;
    // Outer ring clockwise on screen, inner ring the other way: a hole.
    const TPoint pts[] = {{0, 0}, {20, 0}, {20, 20}, {0, 20},
                          {5, 5}, {5, 15}, {15, 15}, {15, 5}};
    const int32_t counts[] = {4, 4};
    c->PolyPolygon(pts, counts, 2);
    EXPECT_EQ(CountColor(*b, clGreen), 400 - 100);
    EXPECT_EQ(b->Pixel(10, 10), clWhite);

    // Both rings the same way: winding fills the inner ring as well.
    auto b2 = White(30, 30);
    TCanvas* c2 = b2->Canvas();
    c2->Pen.Style = psClear;
    c2->Brush.Color = clGreen;
    const TPoint same[] = {{0, 0}, {20, 0}, {20, 20}, {0, 20},
                           {5, 5}, {15, 5}, {15, 15}, {5, 15}};
    c2->PolyPolygon(same, counts, 2);
    EXPECT_EQ(CountColor(*b2, clGreen), 400);
}

TEST(Canvas, OnePixelPenStylesAndLastPixel) {
    struct Case {
        TPenStyle Style;
        int Expected;  // pixels of a 96-pixel horizontal line
    };
    // Rhythms in pixels: dash 18/6, dot 3/3, dash-dot 9/6/3/6, dash-dot-dot 9/3/3/3/3/3.
    const Case cases[] = {
        {psSolid, 96}, {psDash, 72}, {psDot, 48}, {psDashDot, 48}, {psDashDotDot, 60},
        {psClear, 0},  {psInsideFrame, 96}, {psUserStyle, 96}, {psAlternate, 48},
    };
    for (const Case& k : cases) {
        auto b = White(120, 5);
        TCanvas* c = b->Canvas();
        c->Pen.Style = k.Style;
        c->Pen.Color = clBlack;
        c->MoveTo(0, 2);
        c->LineTo(96, 2);  // x = 96 is the left-out last pixel
        EXPECT_EQ(CountColor(*b, clBlack), k.Expected) << "style " << k.Style;
        if (k.Expected > 0) {
            EXPECT_EQ(b->Pixel(96, 2), clWhite);
        }
        EXPECT_EQ(c->PenPos(), Point(96, 2));
    }
}

TEST(Canvas, WidePenAndInsideFrame) {
    auto b = White(40, 40);
    TCanvas* c = b->Canvas();
    c->Pen.Width = 5;
    c->Pen.Color = clBlack;
    c->MoveTo(10, 20);
    c->LineTo(30, 20);
    // Round ends add the half width beyond both end points.
    const TRect box = InkBox(*b, clWhite);
    EXPECT_EQ(box.Height(), 5);
    EXPECT_GE(box.Width(), 24);
    EXPECT_LE(box.Width(), 26);

    // An inside-frame outline stays within the rectangle.
    auto f = White(40, 40);
    TCanvas* fc = f->Canvas();
    fc->Pen.Width = 6;
    fc->Pen.Style = psInsideFrame;
    fc->Brush.Style = bsClear;
    fc->Rectangle(Rect(5, 5, 35, 35));
    EXPECT_EQ(InkBox(*f, clWhite), Rect(5, 5, 35, 35));
    EXPECT_EQ(f->Pixel(20, 20), clWhite);
    EXPECT_EQ(f->Pixel(7, 20), clBlack);
}

TEST(Canvas, RectangleOutlineAndFill) {
    auto b = White(20, 20);
    TCanvas* c = b->Canvas();
    c->Pen.Color = clBlack;
    c->Brush.Color = clYellow;
    c->Rectangle(Rect(2, 2, 12, 8));
    EXPECT_EQ(InkBox(*b, clWhite), Rect(2, 2, 12, 8));
    EXPECT_EQ(CountColor(*b, clBlack), 2 * 10 + 2 * 4);
    EXPECT_EQ(CountColor(*b, clYellow), 8 * 4);
}

TEST(Canvas, HalfOpacityStippleInsidePolygonOnly) {
    // The 8x8 screen door at half opacity: thresholds below 32 of the ordered-dither matrix.
    const uint8_t half[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    auto b = White(24, 24);
    TCanvas* c = b->Canvas();
    c->Pen.Style = psClear;
    c->Brush.Style = bsPattern;
    c->Brush.Color = clNavy;
    std::copy(std::begin(half), std::end(half), c->Brush.Pattern);
    const TPoint sq[] = {{8, 8}, {16, 8}, {16, 16}, {8, 16}};
    c->Polygon(sq, 4);
    const TRect inside = Rect(8, 8, 16, 16);
    EXPECT_EQ(CountColor(*b, clNavy, &inside), 32);
    EXPECT_EQ(CountColor(*b, clNavy), 32);
    // Anchored to device pixels: (8, 8) is bit 7 of row 0.
    EXPECT_EQ(b->Pixel(8, 8), clNavy);
    EXPECT_EQ(b->Pixel(9, 8), clWhite);

    // A shifted origin does not move the pattern.
    auto s = White(24, 24);
    TCanvas* sc = s->Canvas();
    sc->Pen.Style = psClear;
    sc->Brush = c->Brush;
    sc->MoveOrigin(1, 0);
    const TPoint sq2[] = {{7, 8}, {15, 8}, {15, 16}, {7, 16}};
    sc->Polygon(sq2, 4);
    EXPECT_TRUE(SameBitmaps(*b, *s));
}

TEST(Canvas, PathClipNestedInSaveRestore) {
    auto b = White(30, 30);
    TCanvas* c = b->Canvas();
    c->Pen.Style = psClear;
    c->Save();
    c->IntersectClipRect(Rect(0, 0, 20, 30));
    c->Save();
    const TPoint tri[] = {{0, 0}, {30, 0}, {0, 30}};
    const int32_t n[] = {3};
    c->ClipPolyPolygon(tri, n, 1, cmIntersect);
    c->Brush.Color = clRed;
    c->FillRect(Rect(0, 0, 30, 30));
    c->Restore();
    // Back to the rectangle clip only, and the brush as it was before the inner Save.
    EXPECT_EQ(c->Brush.Color, clWhite);
    c->Brush.Color = clBlue;
    c->FillRect(Rect(0, 29, 30, 30));
    c->Restore();
    EXPECT_FALSE(c->HasClip());
    c->Brush.Color = clLime;
    c->FillRect(Rect(29, 0, 30, 1));

    int red = CountColor(*b, clRed);
    // Pixels with x < 20 and x + y < 30 (centres inside the triangle).
    int expected = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x)
            if (x + 0.5 + y + 0.5 < 30) ++expected;
    EXPECT_NEAR(red, expected, 20);
    EXPECT_EQ(b->Pixel(29, 0), clLime);
    EXPECT_EQ(CountColor(*b, clBlue), 20);

    // An inverted rectangle leaves nothing to draw on.
    auto e = White(20, 20);
    TCanvas* ec = e->Canvas();
    ec->IntersectClipRect(Rect(15, 0, 5, 20));
    ec->Brush.Color = clRed;
    ec->FillRect(Rect(0, 0, 20, 20));
    EXPECT_EQ(CountColor(*e, clRed), 0);

    // Replace drops the outer rectangle clip.
    auto r = White(30, 30);
    TCanvas* rc = r->Canvas();
    rc->IntersectClipRect(Rect(0, 0, 5, 5));
    const TPoint sq[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
    const int32_t four[] = {4};
    rc->ClipPolyPolygon(sq, four, 1, cmReplace);
    rc->Brush.Color = clRed;
    rc->FillRect(Rect(0, 0, 30, 30));
    EXPECT_EQ(CountColor(*r, clRed), 100);
}

TEST(Canvas, RubberBandDrawnTwiceLeavesNothing) {
    auto b = White(60, 60);
    TCanvas* c = b->Canvas();
    c->Brush.Color = clTeal;
    c->Ellipse(Rect(5, 5, 50, 40));
    const auto before = b->Clone();
    c->Pen.Mode = pmNot;
    c->Pen.Style = psDot;
    c->Brush.Style = bsClear;
    const TPoint band[] = {{3, 3}, {55, 3}, {55, 50}, {3, 50}, {3, 3}};
    c->Polyline(band, 5);
    EXPECT_FALSE(SameBitmaps(*b, *before));
    c->Polyline(band, 5);
    EXPECT_TRUE(SameBitmaps(*b, *before));
    c->InvertRect(Rect(10, 10, 20, 20));
    EXPECT_EQ(b->Pixel(10, 10), before->Pixel(10, 10) ^ 0xFFFFFF);
    EXPECT_EQ(b->Pixel(15, 15), before->Pixel(15, 15) ^ 0xFFFFFF);
    c->InvertRect(Rect(10, 10, 20, 20));
    EXPECT_TRUE(SameBitmaps(*b, *before));
}

TEST(Canvas, XorFillTwiceRestores) {
    auto b = White(20, 20);
    TCanvas* c = b->Canvas();
    c->Brush.Color = clRed;
    c->FillRect(Rect(0, 0, 10, 20));
    const auto before = b->Clone();
    c->Pen.Mode = pmXor;
    c->Pen.Style = psClear;
    c->Brush.Color = clAqua;
    const TPoint sq[] = {{5, 5}, {15, 5}, {15, 15}, {5, 15}};
    c->Polygon(sq, 4);
    EXPECT_EQ(b->Pixel(6, 6), clRed ^ clAqua);
    EXPECT_EQ(b->Pixel(12, 6), clWhite ^ clAqua);
    c->Polygon(sq, 4);
    EXPECT_TRUE(SameBitmaps(*b, *before));
}

TEST(Canvas, ShapesStayInsideTheirRectangles) {
    auto b = White(50, 50);
    TCanvas* c = b->Canvas();
    c->Brush.Color = clRed;
    c->Ellipse(Rect(10, 10, 30, 20));
    EXPECT_EQ(InkBox(*b, clWhite), Rect(10, 10, 30, 20));
    auto p = White(50, 50);
    TCanvas* pc = p->Canvas();
    pc->Brush.Color = clRed;
    // A quarter pie: from the radial to the right, counter-clockwise to the one upward.
    pc->Pie(Rect(0, 0, 41, 41), 40, 20, 20, 0);
    const TRect box = InkBox(*p, clWhite);
    EXPECT_GE(box.Left, 19);
    EXPECT_LE(box.Bottom, 22);
    EXPECT_GT(CountColor(*p, clRed), 250);
    auto r = White(50, 50);
    TCanvas* rc = r->Canvas();
    rc->RoundRect(Rect(5, 5, 45, 25), 10, 10);
    EXPECT_EQ(InkBox(*r, clWhite), Rect(5, 5, 45, 25));
    EXPECT_EQ(r->Pixel(5, 5), clWhite);  // the corner is rounded off
}

TEST(Canvas, TextAlignmentRotationAndMetrics) {
    auto b = White(200, 200);
    TCanvas* c = b->Canvas();
    c->Font.Name = "Arial";
    c->Font.Height = -20;
    c->Font.Color = clBlack;
    c->BkMode = bkTransparent;
    const TTextMetric tm = c->GetTextMetrics();
    EXPECT_GT(tm.Ascent, 15);
    EXPECT_GT(tm.Descent, 2);
    EXPECT_EQ(tm.Height, tm.Ascent + tm.Descent);
    EXPECT_EQ(tm.InternalLeading, tm.Height - 20);
    const TSize ext = c->TextExtent("HHHH");
    EXPECT_GT(ext.cx, 40);
    EXPECT_EQ(ext.cy, tm.Height);

    struct Case {
        int Escapement;
        // Expected ink box direction: horizontal run or vertical run, and which side of the
        // reference point (100, 100) the text lies on.
        bool Vertical;
        int Sign;  // +1: to the right/down of the point, -1: left/up
    };
    const Case cases[] = {{0, false, +1}, {900, true, -1}, {2700, true, +1}};
    for (const Case& k : cases) {
        auto t = White(200, 200);
        TCanvas* tc = t->Canvas();
        tc->Font = c->Font;
        tc->Font.Escapement = k.Escapement;
        tc->BkMode = bkTransparent;
        tc->TextAlign = taLeft | taBaseline;
        tc->TextOut(100, 100, "HHHH");
        const TRect box = InkBox(*t, clWhite);
        const int along = k.Vertical ? box.Height() : box.Width();
        const int across = k.Vertical ? box.Width() : box.Height();
        EXPECT_NEAR(along, ext.cx, 4) << k.Escapement;
        EXPECT_NEAR(across, 15, 3) << k.Escapement;  // cap height of a 20-pixel em
        if (!k.Vertical) {
            EXPECT_NEAR(box.Left, 100, 3);
            EXPECT_EQ(box.Bottom, 100);  // sits on the baseline
            continue;
        }
        if (k.Sign < 0) {
            EXPECT_NEAR(box.Bottom, 100, 3);  // 90 degrees runs up
            EXPECT_EQ(box.Right, 100);
        } else {
            EXPECT_NEAR(box.Top, 100, 3);  // 270 runs down
            EXPECT_EQ(box.Left, 100);
        }
    }

    // Right and centre alignment with top reference, opaque background.
    auto a = White(200, 60);
    TCanvas* ac = a->Canvas();
    ac->Font = c->Font;
    ac->BkMode = bkOpaque;
    ac->BkColor = clYellow;
    ac->TextAlign = taRight | taTop;
    ac->TextOut(150, 10, "HHHH");
    const TRect yb = InkBox(*a, clWhite);
    EXPECT_EQ(yb, Rect(150 - ext.cx, 10, 150, 10 + tm.Height));
    auto m = White(200, 60);
    TCanvas* mc = m->Canvas();
    mc->Font = c->Font;
    mc->BkColor = clYellow;
    mc->TextAlign = taCenter | taBottom;
    mc->TextOut(100, 50, "HHHH");
    EXPECT_EQ(InkBox(*m, clWhite), Rect(100 - ext.cx / 2, 50 - tm.Height, 100 - ext.cx / 2 + ext.cx, 50));
}

TEST(Canvas, FontHeightSigns) {
    auto b = White(10, 10);
    TCanvas* c = b->Canvas();
    c->Font.Height = 30;  // cell height
    EXPECT_NEAR(c->GetTextMetrics().Height, 30, 1);
    c->Font.Height = -30;  // em height
    EXPECT_EQ(c->GetTextMetrics().Height - c->GetTextMetrics().InternalLeading, 30);
    c->Font.Weight = 700;
    const int bold = c->TextWidth("Tarvik");
    c->Font.Weight = 400;
    EXPECT_GT(bold, c->TextWidth("Tarvik"));
}

// A canvas keeps the advances it has measured: each font and text must still get its own, as
// a canvas that has measured nothing else gives it, however the fonts alternate.
TEST(Canvas, TextWidthsKeptPerFontAndText) {
    struct Case {
        const char* Name;
        int32_t Height;
        int32_t Weight;
        bool Italic;
        const char* Text;
    };
    const Case cases[] = {{"Arial", -20, 400, false, "Tarvik"},  {"Arial", -20, 700, false, "Tarvik"},
                          {"Arial", -20, 400, true, "Tarvik"},   {"Arial", -31, 400, false, "Tarvik"},
                          {"Arial", 31, 400, false, "Tarvik"},   {"Times New Roman", -20, 400, false, "Tarvik"},
                          {"Arial", -20, 400, false, "Tarvik W"}, {"Arial", -20, 400, false, ""}};
    const auto Apply = [](TCanvas& C, const Case& K) {
        C.Font.Name = K.Name;
        C.Font.Height = K.Height;
        C.Font.Weight = K.Weight;
        C.Font.Italic = K.Italic;
    };
    std::vector<int32_t> alone;
    for (const Case& k : cases) {
        auto b = White(10, 10);
        Apply(*b->Canvas(), k);
        alone.push_back(b->Canvas()->TextWidth(k.Text));
    }
    auto shared = White(10, 10);
    TCanvas& c = *shared->Canvas();
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < std::size(cases); ++i) {
            // Colour and turn leave the advance alone.
            c.Font.Color = round ? clRed : clBlack;
            c.Font.Escapement = round ? 900 : 0;
            Apply(c, cases[i]);
            EXPECT_EQ(c.TextWidth(cases[i].Text), alone[i]) << "case " << i << " round " << round;
        }
    // The cases differ in what they measure.
    EXPECT_NE(alone[0], alone[1]);
    EXPECT_NE(alone[0], alone[3]);
    EXPECT_NE(alone[0], alone[6]);
}

TEST(Canvas, WordWrappedTextMeasuredAndDrawn) {
    auto b = White(200, 200);
    TCanvas* c = b->Canvas();
    c->Font.Height = -12;
    const int lineHeight = c->GetTextMetrics().Height;
    const std::string text = "one two three four five six seven eight nine ten";
    TRect r = Rect(10, 10, 70, 10);
    const int h = c->DrawText(text, r, dtCalcRect | dtWordBreak | dtNoPrefix);
    EXPECT_GE(h, 3 * lineHeight);
    EXPECT_EQ(r.Bottom - r.Top, h);
    EXPECT_LE(r.Width(), 60);
    TRect one = Rect(0, 0, 0, 0);
    c->DrawText(text, one, dtCalcRect | dtSingleLine | dtNoPrefix);
    EXPECT_EQ(one.Height(), lineHeight);
    EXPECT_NEAR(one.Width(), c->TextWidth(text), 1);

    c->BkMode = bkTransparent;
    TRect draw = Rect(10, 10, 70, 10 + h);
    c->DrawText(text, draw, dtWordBreak | dtNoPrefix);
    const TRect ink = InkBox(*b, clWhite);
    EXPECT_GE(ink.Left, 10);
    EXPECT_LE(ink.Right, 70);
    EXPECT_GT(ink.Height(), 2 * lineHeight);
    EXPECT_LE(ink.Bottom, 10 + h);
}

TEST(Canvas, ColourKeyStretchAndDither) {
    // A 4x4 source: the key colour in the left half, red in the right half.
    const TColor key = RGB(254, 255, 255);
    auto src = White(4, 4, pf24bit);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) src->SetPixel(x, y, x < 2 ? key : clRed);
    for (TStretchMode mode : {smNearest, smSmooth}) {
        auto b = White(20, 20);
        TCanvas* c = b->Canvas();
        c->Brush.Color = clBlue;
        c->FillRect(Rect(0, 0, 20, 20));
        c->DrawTransparent(Rect(2, 2, 18, 18), *src, Rect(0, 0, 4, 4), key, mode);
        // The key decides transparency on whole source pixels in both modes; smoothing only
        // softens the colours at the seam.
        const TRect right = Rect(10, 2, 18, 18);
        EXPECT_EQ(CountColor(*b, clBlue), 400 - 128) << mode;
        EXPECT_EQ(CountColor(*b, clBlue, &right), 0) << mode;
        if (mode == smNearest) {
            EXPECT_EQ(CountColor(*b, clRed), 128);
        } else {
            EXPECT_GE(CountColor(*b, clRed), 96);
        }
    }

    auto b = White(16, 16);
    TCanvas* c = b->Canvas();
    auto red = White(2, 2);
    red->Canvas()->Brush.Color = clRed;
    red->Canvas()->FillRect(Rect(0, 0, 2, 2));
    c->DrawDithered(Rect(0, 0, 16, 16), *red, Rect(0, 0, 2, 2), 0.5);
    EXPECT_EQ(CountColor(*b, clRed), 128);
    c->DrawDithered(Rect(0, 0, 16, 16), *red, Rect(0, 0, 2, 2), 1.0);
    EXPECT_EQ(CountColor(*b, clRed), 256);
}

TEST(Canvas, StretchNearestExact) {
    auto src = White(2, 1);
    src->SetPixel(0, 0, clBlack);
    auto b = White(10, 4);
    b->Canvas()->StretchDraw(Rect(0, 0, 10, 4), *src, Rect(0, 0, 2, 1), smNearest);
    EXPECT_EQ(Picture(*b, clBlack), "#####.....\n#####.....\n#####.....\n#####.....\n");
    auto s = White(10, 4);
    s->Canvas()->StretchDraw(Rect(0, 0, 10, 4), *src, Rect(0, 0, 2, 1), smSmooth);
    EXPECT_EQ(s->Pixel(0, 0), clBlack);
    EXPECT_EQ(s->Pixel(9, 3), clWhite);
}

TEST(Canvas, CopyRectAndRowAccessWhilePainting) {
    auto a = White(10, 10, pf24bit);
    TCanvas* ac = a->Canvas();
    ac->Brush.Color = clRed;
    ac->FillRect(Rect(0, 0, 5, 5));
    // Rows are B, G, R bytes and reflect the drawing so far.
    const uint8_t* row = a->ScanLine(0);
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[2], 255);
    a->ScanLine(9)[9 * 3 + 1] = 0;  // (9, 9) loses its green
    EXPECT_EQ(a->Pixel(9, 9), RGB(255, 0, 255));
    auto b = White(10, 10);
    b->Canvas()->CopyRect(Rect(5, 5, 10, 10), *ac, Rect(0, 0, 5, 5));
    EXPECT_EQ(CountColor(*b, clRed), 25);
    EXPECT_EQ(b->Pixel(5, 5), clRed);
    b->Canvas()->Draw(0, 0, *a);
    EXPECT_EQ(b->Pixel(9, 9), RGB(255, 0, 255));
    // A bitmap keeps its pixels when it grows.
    a->SetSize(12, 12);
    EXPECT_EQ(a->Pixel(0, 0), clRed);
    EXPECT_EQ(a->Pixel(11, 11), clWhite);
    a->Canvas()->SetPixel(11, 11, clBlue);
    EXPECT_EQ(a->Pixel(11, 11), clBlue);
    EXPECT_EQ(a->Canvas()->GetPixel(11, 11), clBlue);
}

namespace {

class PaintedWidget : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        TQtCanvas canvas(&painter);
        canvas.Brush.Color = clWhite;
        canvas.FillRect(Rect(0, 0, width(), height()));
        canvas.Pen.Style = psClear;
        canvas.Brush.Color = clRed;
        const TPoint tri[] = {{0, 0}, {10, 0}, {0, 10}};
        canvas.Polygon(tri, 3);
    }
};

}  // namespace

TEST(Canvas, OnAWidgetDuringItsPaintEvent) {
    PaintedWidget w;
    w.resize(20, 20);
    const QImage image = w.grab().toImage();
    TQtBitmap b(image);
    // The same pixels as on a bitmap: the triangle's rows shrink by one pixel each.
    auto same = White(20, 20);
    same->Canvas()->Pen.Style = psClear;
    same->Canvas()->Brush.Color = clRed;
    const TPoint tri[] = {{0, 0}, {10, 0}, {0, 10}};
    same->Canvas()->Polygon(tri, 3);
    EXPECT_TRUE(SameBitmaps(b, *same));
    EXPECT_EQ(CountColor(b, clRed), 55);
    EXPECT_EQ(b.Pixel(0, 0), clRed);
    EXPECT_EQ(b.Pixel(9, 9), clWhite);
}

TEST(Canvas, GoldenOutlinedPolygonWithHole) {
    auto b = White(12, 10);
    TCanvas* c = b->Canvas();
    c->Pen.Color = clBlack;
    c->Brush.Color = clRed;
    const TPoint pts[] = {{1, 1}, {10, 1}, {10, 8}, {1, 8}, {4, 3}, {4, 6}, {7, 6}, {7, 3}};
    const int32_t counts[] = {4, 4};
    c->PolyPolygon(pts, counts, 2);
    std::string picture;
    for (int y = 0; y < b->Height(); ++y) {
        for (int x = 0; x < b->Width(); ++x) {
            const TColor p = b->Pixel(x, y);
            picture += p == clBlack ? '#' : p == clRed ? 'r' : '.';
        }
        picture += '\n';
    }
    EXPECT_EQ(picture,
              "............\n"
              ".##########.\n"
              ".#rrrrrrrr#.\n"
              ".#rr####rr#.\n"
              ".#rr#..#rr#.\n"
              ".#rr#..#rr#.\n"
              ".#rr####rr#.\n"
              ".#rrrrrrrr#.\n"
              ".##########.\n"
              "............\n")
        << picture;
}

// Pictures of several megabytes (a map at a printer's resolution) are laid out in memory of
// their own: white when made, drawn exactly as a picture made the ordinary way, rows where
// ScanLine says, kept when grown and copied whole. The odd width gives the 24-bit rows their
// padding.
TEST(Canvas, PicturesOfSeveralMegabytesDrawAsSmallOnes) {
    RegisterQtGraphics();
    const int w = 1501, h = 1403;
    for (const TPixelFormat f : {pf32bit, pf24bit}) {
        auto big = NewBitmap(w, h, f);
        EXPECT_EQ(big->Pixel(0, 0), clWhite);
        EXPECT_EQ(big->Pixel(w - 1, h - 1), clWhite);
        QImage plain(w, h, f == pf24bit ? QImage::Format_BGR888 : QImage::Format_RGB32);
        plain.fill(Qt::white);
        const auto draw = [&](TCanvas& c) {
            c.Pen.Color = clBlack;
            c.Pen.Width = 3;
            c.Brush.Color = RGB(200, 30, 60);
            const TPoint star[] = {{100, 1300}, {750, 40}, {1400, 1300}, {40, 500}, {1460, 500}};
            c.Polygon(star, 5);
            c.Font.Height = -60;
            c.BkMode = bkTransparent;
            c.TextOut(300, 600, "Gazetteer");
        };
        draw(*big->Canvas());
        big->ReleaseCanvas();
        {
            TQtCanvas canvas(&plain);
            draw(canvas);
        }
        const auto reference = std::make_unique<TQtBitmap>(plain);
        EXPECT_TRUE(SameBitmaps(*big, *reference)) << f;
        // The last row read through its address holds what Pixel reads.
        const uint8_t* row = big->ScanLine(h - 101);
        const int bytes = f == pf24bit ? 3 : 4;
        for (int x = 0; x < w; x += 97) {
            const TColor c = big->Pixel(x, h - 101);
            EXPECT_EQ(row[x * bytes + 2], GetRValue(c)) << x;
            EXPECT_EQ(row[x * bytes + 1], GetGValue(c)) << x;
        }
        const std::unique_ptr<TBitmap> copy = big->Clone();
        EXPECT_TRUE(SameBitmaps(*copy, *big));
        big.reset();
        EXPECT_EQ(copy->Pixel(750, 600) != clWhite, reference->Pixel(750, 600) != clWhite);
    }
    // Grown from a small picture: what was drawn stays, the rest is white.
    auto grown = NewBitmap(10, 10, pf32bit);
    grown->Canvas()->SetPixel(3, 4, clRed);
    grown->ReleaseCanvas();
    grown->SetSize(1600, 1500);
    EXPECT_EQ(grown->Pixel(3, 4), clRed);
    EXPECT_EQ(CountColor(*grown, clWhite), 1600 * 1500 - 1);
}
