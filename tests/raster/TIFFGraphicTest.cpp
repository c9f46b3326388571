#include "raster/TIFFGraphic.h"

#include "platform/rtl/Classes.h"
#include "support/FileContents.h"
#include "support/FixturePaths.h"
#include "support/RaisedMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tarvik {
namespace {

std::string TIFFFixture(const std::string& Name) { return FixturePath("raster/tiff/" + Name); }

std::vector<uint8_t> ReadAll(const std::string& Path) {
    TFileStream f(Path, fmOpenRead);
    std::vector<uint8_t> bytes(size_t(f.GetSize()));
    f.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    return bytes;
}

// The bitmap's window (x, y, w, h of the image) against the reference rows (red, green, blue
// bytes of the whole image, ImageWidth wide): the worst difference and the PSNR.
struct TComparison {
    int MaxDiff = 0;
    double PSNR = INFINITY;
};

TComparison Compare(const TRasterBitmap& Bitmap, const std::vector<uint8_t>& Reference, int ImageWidth, int X, int Y) {
    TComparison c;
    double squares = 0;
    for (int row = 0; row < Bitmap.Height(); ++row) {
        const uint8_t* line = Bitmap.ScanLine(row);
        for (int col = 0; col < Bitmap.Width(); ++col)
            for (int s = 0; s < 3; ++s) {
                const int got = line[3 * col + (2 - s)];
                const int want = Reference[(size_t(Y + row) * ImageWidth + size_t(X + col)) * 3 + s];
                c.MaxDiff = std::max(c.MaxDiff, std::abs(got - want));
                squares += double(got - want) * (got - want);
            }
    }
    const double mse = squares / (3.0 * Bitmap.Width() * Bitmap.Height());
    if (mse > 0) c.PSNR = 10 * std::log10(255.0 * 255.0 / mse);
    return c;
}

struct TMatrixCase {
    const char* Name;
    bool Lossy;
    bool Big;
};

// Every layout and codec of the matrix, whole and by window, against python3-gdal's pixels.
TEST(TIFFGraphic, FixtureMatrixEqualsReferencePixels) {
    const TMatrixCase cases[] = {
        {"base", false, false},          {"strip-none-ii", false, false},     {"strip-lzw-mm", false, false},
        {"tile-deflate-ii", false, false}, {"tile-packbits-mm-big", false, true}, {"strip-lzw-big", false, true},
        {"strip-lzw-pred2", false, false}, {"strip-planar2", false, false},    {"tile-planar2", false, false},
        {"tile-jpeg-ycbcr", true, false}, {"strip-jpeg-rgb", true, false},     {"grey16-pred2-mm", false, false},
        {"palette8", false, false},      {"miniswhite8", false, false},       {"rgba", false, false},
        {"cmyk", false, false},          {"bilevel", false, false},           {"g3", false, false},
        {"g3-2d", false, false},         {"g4", false, false},                {"geo", false, false},
    };
    for (const TMatrixCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<uint8_t> reference = ReadAll(TIFFFixture(std::string(c.Name) + ".rgb"));
        TFileStream stream(TIFFFixture(std::string(c.Name) + ".tif"), fmOpenRead);
        TTIFFGraphic whole;
        whole.LoadFromStream(stream);
        const int w = whole.Width(), h = whole.Height();
        ASSERT_EQ(reference.size(), size_t(w) * h * 3);
        EXPECT_EQ(whole.BigTiff(), c.Big);
        EXPECT_EQ(whole.PixelFormat(), TRasterPixelFormat::pf24bit);
        TComparison all = Compare(whole, reference, w, 0, 0);
        if (c.Lossy) EXPECT_GE(all.PSNR, 40.0);
        else EXPECT_EQ(all.MaxDiff, 0);

        // A window away from every edge, then one hanging over all four.
        stream.SetPosition(0);
        TTIFFGraphic windowed;
        ASSERT_TRUE(windowed.InitFromStream(stream));
        const TRect window{w / 4, h / 5, w - w / 3, h - 2};
        windowed.LoadRect(window);
        ASSERT_EQ(windowed.Width(), window.Width());
        ASSERT_EQ(windowed.Height(), window.Height());
        TComparison part = Compare(windowed, reference, w, window.Left, window.Top);
        if (c.Lossy) EXPECT_GE(part.PSNR, 40.0);
        else EXPECT_EQ(part.MaxDiff, 0);
        windowed.LoadRect(TRect{-10, -10, w + 10, h + 10});
        ASSERT_EQ(windowed.Width(), w);
        ASSERT_EQ(windowed.Height(), h);
        EXPECT_EQ(Compare(windowed, reference, w, 0, 0).MaxDiff, all.MaxDiff);
    }
}

TEST(TIFFGraphic, WindowInsideOneTileDecodesOnlyThatTile) {
    TFileStream stream(TIFFFixture("tile-deflate-ii.tif"), fmOpenRead);
    TTIFFGraphic g;
    ASSERT_TRUE(g.InitFromStream(stream));
    ASSERT_EQ(g.TileWidth(), 16u);
    ASSERT_EQ(g.TilesAcross(), 3u);
    ASSERT_EQ(g.TilesDown(), 2u);
    g.LoadRect(TRect{17, 2, 31, 15});
    EXPECT_EQ(g.DecodedUnits(), 1u);
    // One column and one row further reach four tiles.
    g.LoadRect(TRect{15, 2, 31, 17});
    EXPECT_EQ(g.DecodedUnits(), 1u + 4u);
    const std::vector<uint8_t> reference = ReadAll(TIFFFixture("tile-deflate-ii.rgb"));
    EXPECT_EQ(Compare(g, reference, 37, 15, 2).MaxDiff, 0);
}

// The 32-bit windows of a drawing, asked left to right and row by row, hold LoadRect's colours
// (JPEG tiles in YCbCr go through the JPEG codec itself), and a tile under a seam of windows is
// decoded once.
TEST(TIFFGraphic, DrawingWindowsMatchLoadRect) {
    for (const char* name : {"tile-deflate-ii", "tile-jpeg-ycbcr", "tile-packbits-mm-big", "tile-planar2", "geo"}) {
        SCOPED_TRACE(name);
        TFileStream stream(TIFFFixture(std::string(name) + ".tif"), fmOpenRead);
        TTIFFGraphic whole;
        whole.LoadFromStream(stream);
        stream.SetPosition(0);
        TTIFFGraphic g;
        ASSERT_TRUE(g.InitFromStream(stream));
        if (!(g.Options & ioTiled)) continue;
        const int w = whole.Width(), h = whole.Height();
        // Windows cut at 20 and 10 (inside tiles of 16), hanging over the image's right edge; the
        // request ends at row 20, inside the last row of tiles.
        const int xs[] = {-3, 20, w + 5}, ys[] = {0, 10, 20};
        const TRect request{xs[0], ys[0], xs[2], ys[2]};
        std::vector<uint8_t> pixels(size_t(w + 8) * size_t(h + 2) * 4, 0x11);
        const ptrdiff_t pitch = ptrdiff_t(w + 8) * 4;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const TRect window{xs[i], ys[j], xs[i + 1], ys[j + 1]};
                const int left = std::max(window.Left, 0), top = std::max(window.Top, 0);
                std::fill(pixels.begin(), pixels.end(), 0x11);
                g.LoadRectBGRX(window, pixels.data(), pitch, request);
                const int right = std::min(window.Right, w), bottom = std::min(window.Bottom, h);
                for (int y = top; y < bottom; ++y)
                    for (int x = left; x < right; ++x) {
                        const uint8_t* got = &pixels[size_t(y - top) * size_t(pitch) + size_t(x - left) * 4];
                        const uint8_t* want = whole.ScanLine(y) + 3 * x;
                        ASSERT_TRUE(got[0] == want[0] && got[1] == want[1] && got[2] == want[2] && got[3] == 0xFF)
                            << "pixel " << x << ", " << y;
                    }
                // Nothing beyond the window's pixels is written.
                EXPECT_EQ(pixels[size_t(bottom - top) * size_t(pitch)], 0x11);
                EXPECT_EQ(pixels[size_t(right - left) * 4], 0x11);
            }
        // Every tile once, though the seams at 20 and 10 cut through tiles.
        EXPECT_EQ(g.DecodedUnits(), uint64_t(g.TilesAcross()) * g.TilesDown());
    }
    // A JPEG tile cut short fails as the strip reader does, decoded whole or down to a row.
    TFileStream cut(TIFFFixture("damaged-tile-jpeg-cut.tif"), fmOpenRead);
    std::vector<uint8_t> pixels(37 * 23 * 4);
    for (const TRect request : {TRect{0, 0, 37, 23}, TRect{0, 0, 37, 12}}) {
        TTIFFGraphic again;
        cut.SetPosition(0);
        ASSERT_TRUE(again.InitFromStream(cut));
        EXPECT_EQ(RaisedMessage([&] { again.LoadRectBGRX(request, pixels.data(), 37 * 4, request); }),
                  "Cannot load image. Compression error found in TIF/TIFF file.")
            << request.Bottom;
    }
}

TEST(TIFFGraphic, StripWindowStartsAtItsTopRow) {
    // Four rows per strip: a window of rows 7 .. 12 reads strips 1 .. 3 only and begins with row 7.
    TFileStream stream(TIFFFixture("strip-lzw-mm.tif"), fmOpenRead);
    TTIFFGraphic g;
    ASSERT_TRUE(g.InitFromStream(stream));
    EXPECT_EQ(g.StripCount(), 6u);
    g.LoadRect(TRect{0, 7, 37, 13});
    EXPECT_EQ(g.DecodedUnits(), 3u);
    const std::vector<uint8_t> reference = ReadAll(TIFFFixture("strip-lzw-mm.rgb"));
    EXPECT_EQ(Compare(g, reference, 37, 0, 7).MaxDiff, 0);
}

TEST(TIFFGraphic, PaletteLevelsScaleDownTruncating) {
    TFileStream stream(TIFFFixture("palette-levels.tif"), fmOpenRead);
    TTIFFGraphic g;
    g.LoadFromStream(stream);
    ASSERT_EQ(g.Width(), 4);
    const uint8_t* row = g.ScanLine(0);
    const uint8_t want[4] = {255, 1, 0, 0};
    for (int x = 0; x < 4; ++x)
        for (int s = 0; s < 3; ++s) EXPECT_EQ(row[3 * x + s], want[x]) << "pixel " << x;
    EXPECT_EQ(g.ColorMapSize(), 768u);
}

TEST(TIFFGraphic, GeoTIFFTagsEqualGdalinfo) {
    // gdalinfo geo.tif: Origin = (440720, 3751320), Pixel Size = (20, -20).
    TFileStream geo(TIFFFixture("geo.tif"), fmOpenRead);
    TTIFFGraphic g;
    ASSERT_TRUE(g.InitFromStream(geo));
    EXPECT_TRUE(g.IsGeoTiff());
    EXPECT_FALSE(g.GeoTiffKeys().empty());
    EXPECT_EQ(g.GeoTIFFTiePoint(), (std::vector<double>{0, 0, 0, 440720, 3751320, 0}));
    EXPECT_EQ(g.GeoTIFFPixelScale(), (std::vector<double>{20, 20, 0}));
    EXPECT_TRUE(g.GeoTIFFTransformation().empty());

    TFileStream plain(TIFFFixture("strip-lzw-mm.tif"), fmOpenRead);
    TTIFFGraphic p;
    ASSERT_TRUE(p.InitFromStream(plain));
    EXPECT_FALSE(p.IsGeoTiff());
}

TEST(TIFFGraphic, ImageIndexPicksDirectory) {
    TFileStream stream(TIFFFixture("two-images.tif"), fmOpenRead);
    TTIFFGraphic g;
    ASSERT_TRUE(g.InitFromStream(stream));  // the widest of the two
    EXPECT_EQ(g.ImageWidth(), 37u);
    const struct {
        uint32_t Index, Width;
    } cases[] = {{0, 19}, {1, 37}, {7, 37}, {998, 37}};
    for (const auto& c : cases) {
        TTIFFGraphic r;
        ASSERT_TRUE(r.ReadImageProperties(stream, c.Index));
        EXPECT_EQ(r.ImageWidth(), c.Width) << "index " << c.Index;
    }
}

TEST(TIFFGraphic, CanLoadChecksHeaderAndKeepsPosition) {
    std::vector<uint8_t> file = ReadAll(TIFFFixture("strip-none-ii.tif"));
    std::vector<uint8_t> embedded(file.size() + 7, 0x55);
    std::copy(file.begin(), file.end(), embedded.begin() + 7);
    TBytesStream s(embedded);
    s.SetPosition(7);
    EXPECT_TRUE(TTIFFGraphic::CanLoad(s));
    EXPECT_EQ(s.GetPosition(), 7);
    TTIFFGraphic g;
    ASSERT_TRUE(g.InitFromStream(s));
    g.LoadRect(TRect{0, 0, 37, 23});
    EXPECT_EQ(Compare(g, ReadAll(TIFFFixture("strip-none-ii.rgb")), 37, 0, 0).MaxDiff, 0);

    const struct {
        const char* What;
        std::vector<uint8_t> Bytes;
        bool Answer;
    } cases[] = {
        {"BigTIFF", {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 1, 2}, true},
        {"BigTIFF offset size 4", {'I', 'I', 43, 0, 4, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 1, 2}, false},
        {"directory beyond the end", {'M', 'M', 0, 42, 0, 0, 0, 200, 0, 0}, false},
        {"four bytes", {'I', 'I', 42, 0}, false},
        {"not TIFF", {'P', '6', ' ', '1', ' ', '1', ' ', '2'}, false},
    };
    for (const auto& c : cases) {
        TBytesStream b(c.Bytes);
        EXPECT_EQ(TTIFFGraphic::CanLoad(b), c.Answer) << c.What;
        EXPECT_EQ(b.GetPosition(), 0) << c.What;
    }
}

TEST(TIFFGraphic, DamagedFilesFailNamingTheFormat) {
    const struct {
        const char* Name;
        const char* Message;
    } cases[] = {
        {"damaged-rows-per-strip-0.tif", "Cannot load image. Invalid or unexpected TIF/TIFF image format."},
        {"damaged-huge.tif", "Cannot load image. Invalid or unexpected TIF/TIFF image format."},
        {"damaged-jpeg-cut.tif", "Cannot load image. Compression error found in TIF/TIFF file."},
        {"damaged-bits-double.tif",
         "Cannot load image. Tag 258 of the TIF/TIFF file holds a floating-point value where a whole number belongs."},
        {"damaged-offsets-float.tif",
         "Cannot load image. Tag 273 of the TIF/TIFF file holds a floating-point value where a whole number belongs."},
        // RGB tiles whose SamplesPerPixel says 1: converted into rows of one sample a pixel, the
        // three colours of each went past them.
        {"damaged-rgb-one-sample.tif", "Cannot load image. Invalid or unexpected TIF/TIFF image format."},
    };
    for (const auto& c : cases) {
        TFileStream stream(TIFFFixture(c.Name), fmOpenRead);
        TTIFFGraphic g;
        EXPECT_EQ(RaisedMessage([&] { g.LoadFromStream(stream); }), c.Message) << c.Name;
    }
    // A directory chain that comes back to its start ends there: the one image loads.
    TFileStream loop(TIFFFixture("damaged-loop.tif"), fmOpenRead);
    TTIFFGraphic g;
    g.LoadFromStream(loop);
    EXPECT_EQ(Compare(g, ReadAll(TIFFFixture("strip-none-ii.rgb")), 37, 0, 0).MaxDiff, 0);
}

// A window of an image stored in one tall strip is decoded a row at a time, down to the window's
// last row, and never costs the strip: the same window of the same page stored in strips of 64
// rows is the same pixels, and so is the checkerboard libtiff wrote (make-tall-strips.py). A
// white page of 100000 x 100000 pixels in one strip (82 KB) gives its window without the ten
// gigabytes of its strip, and is refused as a whole picture, as too large (it is sound).
TEST(TIFFGraphic, WindowsOfOneTallStripAreReadRowByRow) {
    TFileStream tall(TIFFFixture("checker-one-strip.tif"), fmOpenRead);
    TFileStream strips(TIFFFixture("checker-strips.tif"), fmOpenRead);
    TTIFFGraphic one, many;
    ASSERT_TRUE(one.InitFromStream(tall));
    ASSERT_TRUE(many.InitFromStream(strips));
    ASSERT_EQ(one.StripCount(), 1u);
    const TRect windows[] = {{0, 0, 256, 256}, {1234, 3321, 1311, 3354}, {4100, 4150, 4300, 4300}, {-5, 2990, 4205, 3010}};
    for (const TRect& w : windows) {
        SCOPED_TRACE(std::to_string(w.Left) + "," + std::to_string(w.Top));
        one.LoadRect(w);
        many.LoadRect(w);
        ASSERT_EQ(one.Width(), many.Width());
        ASSERT_EQ(one.Height(), many.Height());
        const int32_t left = std::max(w.Left, 0), top = std::max(w.Top, 0);
        int wrong = 0;
        for (int32_t y = 0; y < one.Height(); ++y)
            for (int32_t x = 0; x < one.Width(); ++x) {
                const TColor expected = ((left + x) / 100 + (top + y) / 100) % 2 == 0 ? clBlack : clWhite;
                wrong += one.Pixel(x, y) != expected || many.Pixel(x, y) != expected;
            }
        EXPECT_EQ(wrong, 0);
    }
    // one strip touched per window
    EXPECT_EQ(one.DecodedUnits(), 4u);

    TFileStream page(TIFFFixture("page-100000.tif"), fmOpenRead);
    TTIFFGraphic g;
    ASSERT_TRUE(g.InitFromStream(page));
    g.LoadRect(TRect{0, 0, 256, 256});
    ASSERT_EQ(g.Width(), 256);
    int dark = 0;
    for (int32_t y = 0; y < 256; ++y)
        for (int32_t x = 0; x < 256; ++x) dark += g.Pixel(x, y) != clWhite;
    EXPECT_EQ(dark, 0);
    TFileStream again(TIFFFixture("page-100000.tif"), fmOpenRead);
    TTIFFGraphic whole;
    EXPECT_EQ(RaisedMessage([&] { whole.LoadFromStream(again); }),
              "Cannot load the picture: the TIF/TIFF file holds an image of 100000 x 100000 pixels, too large to load "
              "whole (at most 268435456 pixels, 16384 x 16384 for example). Cut it into smaller pictures.");
}

// The checker of make-tall-strips.py and make-tall-tiles.py: black where the 100-pixel square's
// column and row numbers have an even sum.
bool CheckerBlack(int64_t X, int64_t Y) { return (X / 100 + Y / 100) % 2 == 0; }

// Rows of a stripped image asked for down the image decode each row of the one tall strip
// once, and only down to the last row asked for; those of an image in strips of 64 rows decode
// each strip once. Both give the checker (as stored: white is zero).
TEST(TIFFGraphic, RowsDownTheImageDecodeEachRowOnce) {
    for (const char* name : {"checker-one-strip.tif", "checker-strips.tif"}) {
        SCOPED_TRACE(name);
        TFileStream stream(TIFFFixture(name), fmOpenRead);
        TTIFFGraphic g;
        ASSERT_TRUE(g.InitFromStream(stream));
        std::vector<uint8_t> rows(4200 * 100, 0x77);
        EXPECT_EQ(RaisedMessage([&] { g.GetRowPixels(0, 100, rows.data(), rows.size() - 1); }), "Insufficient buffer");
        int wrong = 0;
        for (uint32_t first = 0; first < 300; first += 100) {
            g.GetRowPixels(first, 100, rows.data(), rows.size());
            for (uint32_t y = 0; y < 100; ++y)
                for (uint32_t x = 0; x < 4200; ++x) wrong += (rows[y * 4200 + x] != 0) != CheckerBlack(x, first + y);
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(g.DecodedRows(), g.StripCount() == 1 ? 300u : 320u);  // strips of 64 rows: five
    }
}

// A window of an image in tiles 4096 rows tall decodes each tile it meets from its first row
// down to the window's last row only, through LoadRect and through the windows of a drawing.
TEST(TIFFGraphic, WindowsOfTallTilesDecodeOnlyTheRowsTheyNeed) {
    const struct {
        TRect Window;
        bool Drawing;
        uint64_t Rows;  // decoded: the rows of each tile met, down to the window's bottom
    } cases[] = {
        {{10, 0, 300, 16}, false, 2 * 16},
        {{300, 1000, 310, 1010}, false, 1010},
        {{0, 0, 256, 16}, true, 16},
        {{200, 40, 300, 50}, true, 2 * 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Window.Left) + "," + std::to_string(c.Window.Top));
        TFileStream stream(TIFFFixture("checker-tall-tiles.tif"), fmOpenRead);
        TTIFFGraphic g;
        ASSERT_TRUE(g.InitFromStream(stream));
        ASSERT_EQ(g.TileHeight(), 4096u);
        const int32_t w = c.Window.Right - c.Window.Left, h = c.Window.Bottom - c.Window.Top;
        std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
        if (c.Drawing)
            g.LoadRectBGRX(c.Window, pixels.data(), w * 4, c.Window);
        else
            g.LoadRect(c.Window);
        int wrong = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t value = c.Drawing ? pixels[(size_t(y) * size_t(w) + size_t(x)) * 4] : g.ScanLine(y)[3 * x];
                wrong += (value == 0) != CheckerBlack(c.Window.Left + x, c.Window.Top + y);
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(g.DecodedRows(), c.Rows);
    }
}

// A tile of more pixels than a window may decode at once (one 16384 x 16384 tile, 4 KB of
// Group 4) is refused for a window before anything is decoded, in words the user can act on.
TEST(TIFFGraphic, TilesTooLargeForAWindowAreRefused) {
    TFileStream stream(TIFFFixture("one-tile-16384.tif"), fmOpenRead);
    TTIFFGraphic g;
    ASSERT_TRUE(g.InitFromStream(stream));
    const std::string refusal =
        "Cannot draw the picture: the TIF/TIFF file is stored in tiles of 16384 x 16384 pixels, too large to read a "
        "part at a time (at most 4096 x 4096 pixels a tile). Save it with smaller tiles, 256 x 256 for example.";
    EXPECT_EQ(RaisedMessage<EInvalidGraphic>([&] { g.LoadRect(TRect{0, 0, 256, 256}); }), refusal);
    std::vector<uint8_t> pixels(256 * 256 * 4);
    const TRect window{100, 100, 356, 356};
    EXPECT_EQ(RaisedMessage<EInvalidGraphic>([&] { g.LoadRectBGRX(window, pixels.data(), 256 * 4, window); }), refusal);
    EXPECT_EQ(g.DecodedUnits(), 0u);
}

// Sets the first directory's Compression value of a classic little-endian file.
void SetCompression(std::vector<uint8_t>& File, uint16_t Value) {
    uint32_t ifd = 0;
    std::memcpy(&ifd, &File[4], 4);
    uint16_t count = 0;
    std::memcpy(&count, &File[ifd], 2);
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t* e = &File[ifd + 2 + 12 * i];
        if (e[0] == 3 && e[1] == 1) std::memcpy(e + 8, &Value, 2);  // tag 259
    }
}

TEST(TIFFGraphic, CompressionCodesAcceptedAndRefused) {
    const std::vector<uint8_t> deflate = ReadAll(TIFFFixture("tile-deflate-ii.tif"));
    std::vector<uint8_t> alias = deflate;
    SetCompression(alias, 32946);
    TBytesStream a(alias);
    TTIFFGraphic g;
    g.LoadFromStream(a);
    EXPECT_EQ(g.Compression, TCompressionType::ctLZ77);
    EXPECT_EQ(Compare(g, ReadAll(TIFFFixture("tile-deflate-ii.rgb")), 37, 0, 0).MaxDiff, 0);

    for (uint16_t code : {uint16_t(32908), uint16_t(34661), uint16_t(99)}) {
        std::vector<uint8_t> refused = deflate;
        SetCompression(refused, code);
        TBytesStream r(refused);
        TTIFFGraphic t;
        EXPECT_EQ(RaisedMessage<EInvalidGraphic>([&] { t.InitFromStream(r); }),
                  "Cannot load image. The compression scheme is not supported for TIF/TIFF files.")
            << code;
    }
}

TEST(TIFFGraphic, RowsOfStripsAndTilesNeedRoomFirst) {
    TFileStream strips(TIFFFixture("strip-none-ii.tif"), fmOpenRead);
    TTIFFGraphic s;
    ASSERT_TRUE(s.InitFromStream(strips));
    ASSERT_EQ(s.RowsPerStrip(), (std::vector<uint32_t>{5, 5, 5, 5, 3}));
    std::vector<uint8_t> buffer(3 * 37 * 5, 0xEE);
    EXPECT_EQ(RaisedMessage([&] { s.GetStripPixels(4, buffer.data(), 3 * 37 * 3 - 1); }), "Insufficient buffer");
    EXPECT_EQ(buffer[0], 0xEE);
    s.GetStripPixels(4, buffer.data(), 3 * 37 * 3);
    const std::vector<uint8_t> reference = ReadAll(TIFFFixture("strip-none-ii.rgb"));
    // Row 20 of the image, first pixel, as blue, green, red.
    EXPECT_EQ(buffer[0], reference[20 * 37 * 3 + 2]);
    EXPECT_EQ(buffer[2], reference[20 * 37 * 3]);

    TFileStream tiles(TIFFFixture("tile-deflate-ii.tif"), fmOpenRead);
    TTIFFGraphic t;
    ASSERT_TRUE(t.InitFromStream(tiles));
    std::vector<uint8_t> tile(16 * 16 * 3);
    EXPECT_EQ(RaisedMessage([&] { t.GetTilePixels(2, 1, tile.data(), tile.size() - 1); }), "Insufficient buffer");
    t.GetTilePixels(2, 1, tile.data(), tile.size());
    // Tile (2, 1) starts at pixel (32, 16).
    EXPECT_EQ(tile[2], reference[(16 * 37 + 32) * 3]);
}

TEST(TIFFGraphic, RegisteredForItsExtensionsAndContent) {
    for (const char* ext : {"tif", "tiff", "fax"})
        EXPECT_EQ(FileFormatList().GraphicFromExtension(ext), TTIFFGraphic::StaticClass()) << ext;
    EXPECT_EQ(FileFormatList().GraphicFromContent(TIFFFixture("strip-lzw-big.tif")), TTIFFGraphic::StaticClass());
    std::unique_ptr<TGraphic2> picture = LoadPictureFromFile(TIFFFixture("g4.tif"));
    EXPECT_EQ(picture->Width(), 120);
}

TEST(TIFFGraphic, DepredictionAddsEachByteToTheNext) {
    uint8_t one[4] = {10, 1, 255, 3};
    TTIFFGraphic::Depredict1x8(one, 3);
    EXPECT_EQ(std::vector<uint8_t>(one, one + 4), (std::vector<uint8_t>{10, 11, 10, 13}));
    uint8_t three[9] = {1, 2, 3, 1, 1, 1, 255, 0, 1};
    TTIFFGraphic::Depredict3x8(three, 2);
    EXPECT_EQ(std::vector<uint8_t>(three, three + 9), (std::vector<uint8_t>{1, 2, 3, 2, 3, 4, 1, 3, 5}));
}

}  // namespace
}  // namespace tarvik
