#include "raster/JPEGPyramid.h"

#include "core/Busy.h"
#include "platform/rtl/Classes.h"
#include "raster/TIFFGraphic.h"
#include "support/FixturePaths.h"
#include "support/RaisedMessage.h"

#include <gtest/gtest.h>

#ifdef TARVIK_TEST_WITH_GUI
#include "platform/gui/QtCanvas.h"
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {
namespace {

const std::string kFixtures = FixturePath("raster/");

std::vector<uint8_t> FixtureBytes(const std::string& name) {
    TBytesStream bytes;
    TFileStream file(kFixtures + name, fmOpenRead);
    bytes.CopyFrom(file, 0);
    return bytes.ToBytes();
}

// Records the transient messages of the work.
class TChatRecorder : public TBusyHandler {
public:
    using TBusyHandler::Chat;
    void Chat(const std::string& msg, TMessageType msgType) override {
        Chats.push_back(msg);
        TBusyHandler::Chat(msg, msgType);
    }
    std::vector<std::string> Chats;
};

class JPEGPyramidTest : public ::testing::Test {
protected:
    void SetUp() override { SetBusyHandler(&FBusy); }
    void TearDown() override { SetBusyHandler(nullptr); }
    // The pyramid's bytes.
    static std::vector<uint8_t> Convert(const std::string& tiff) {
        TBytesStream source(FixtureBytes(tiff));
        TBytesStream pyramid;
        ConvertTIFFToIJP(source, pyramid, 100, 80);
        return pyramid.ToBytes();
    }
    static TJPEGPixels Tile(TStream& pyramid, const TIJPLevel& level, int32_t row, int32_t col) {
        const size_t i = size_t(row) * size_t(level.HorzDivs) + size_t(col);
        std::vector<uint8_t> jpeg(size_t(level.Offsets[i + 1] - level.Offsets[i]));
        pyramid.SetPosition(level.Offsets[i]);
        pyramid.ReadBuffer(jpeg.data(), int64_t(jpeg.size()));
        return DecodeJPEG(jpeg);
    }
    TChatRecorder FBusy;
};

// Blue, green, red of the pixel, within the coding's error.
void ExpectColour(const TJPEGPixels& p, int32_t x, int32_t y, int b, int g, int r) {
    const size_t at = (size_t(y) * size_t(p.Width) + size_t(x)) * 3;
    EXPECT_NEAR(p.Data[at], b, 12) << x << "," << y;
    EXPECT_NEAR(p.Data[at + 1], g, 12) << x << "," << y;
    EXPECT_NEAR(p.Data[at + 2], r, 12) << x << "," << y;
}

TEST_F(JPEGPyramidTest, StrippedTIFFHalvesDownToOneTile) {
    TBytesStream pyramid(Convert("quads.tif"));
    const std::vector<TIJPLevel> levels = ReadIJPLevels(pyramid);
    struct TShape {
        int32_t Width, Height, HorzDivs, VertDivs;
    };
    const std::vector<TShape> expected = {
        {1000, 600, 10, 6}, {500, 300, 5, 3}, {250, 150, 3, 2}, {125, 75, 2, 1}, {63, 38, 1, 1}};
    ASSERT_EQ(levels.size(), expected.size());
    for (size_t i = 0; i < levels.size(); ++i) {
        SCOPED_TRACE(i);
        const TIJPLevel& L = levels[i];
        EXPECT_EQ(L.Id, "IJP21");
        EXPECT_EQ(L.Width, expected[i].Width);
        EXPECT_EQ(L.Height, expected[i].Height);
        EXPECT_EQ(L.HorzDivs, expected[i].HorzDivs);
        EXPECT_EQ(L.VertDivs, expected[i].VertDivs);
        EXPECT_EQ(L.HorzSize, 100);
        EXPECT_EQ(L.Offsets.back(), L.NextImage) << "the table's last entry is the level's end";
    }
    EXPECT_EQ(levels.back().NextImage, pyramid.GetSize());
    EXPECT_EQ(FBusy.Chats, (std::vector<std::string>{"Downsampled to 500x300", "Downsampled to 250x150",
                                                    "Downsampled to 125x75", "Downsampled to 63x38"}));

    // Quadrants survive every level: red top left, white bottom right.
    ExpectColour(Tile(pyramid, levels[0], 0, 0), 50, 50, 0, 0, 255);
    ExpectColour(Tile(pyramid, levels[0], 5, 9), 50, 50, 255, 255, 255);
    const TJPEGPixels last = Tile(pyramid, levels[4], 0, 0);
    EXPECT_EQ(last.Width, 63);
    EXPECT_EQ(last.Height, 38);
    ExpectColour(last, 5, 5, 0, 0, 255);
    ExpectColour(last, 60, 35, 255, 255, 255);
    ExpectColour(last, 5, 35, 255, 0, 0);
    // An edge tile made of a missing neighbour: only the half that exists.
    const TJPEGPixels edge = Tile(pyramid, levels[3], 0, 1);
    EXPECT_EQ(edge.Width, 25);
    EXPECT_EQ(edge.Height, 75);
}

// A page stored in one strip of 4200 rows is read a row of tiles at a time: the level is the
// one made from the same page in strips of 64 rows, byte for byte, and shows the checker (black
// where the 100-pixel square's column and row numbers have an even sum).
TEST_F(JPEGPyramidTest, OneTallStripIsIndexedAsStripsAre) {
    std::vector<uint8_t> levels[2];
    const char* sources[2] = {"tiff/checker-one-strip.tif", "tiff/checker-strips.tif"};
    for (int i = 0; i < 2; ++i) {
        TBytesStream source(FixtureBytes(sources[i]));
        TBytesStream pyramid;
        IndexTIFFToIJP(source, pyramid, 100, 80);
        levels[i] = pyramid.ToBytes();
    }
    EXPECT_EQ(levels[0], levels[1]);
    TBytesStream pyramid(levels[0]);
    const TIJPLevel level = ReadIJPLevels(pyramid).front();
    ASSERT_EQ(level.HorzDivs, 42);
    ASSERT_EQ(level.VertDivs, 42);
    for (const auto& [row, col] : {std::pair{0, 0}, std::pair{0, 1}, std::pair{41, 40}, std::pair{41, 41}}) {
        const TJPEGPixels tile = Tile(pyramid, level, row, col);
        ASSERT_EQ(tile.Channels, 1);
        EXPECT_NEAR(tile.Data[50 * 100 + 50], (row + col) % 2 == 0 ? 0 : 255, 12) << row << "," << col;
    }
}

TEST_F(JPEGPyramidTest, TiledTIFFKeepsItsTilesWhole) {
    TBytesStream pyramid(Convert("tiled-grey.tif"));
    const std::vector<TIJPLevel> levels = ReadIJPLevels(pyramid);
    ASSERT_EQ(levels.size(), 2u);  // 150 x 100 fits one 256 x 256 tile
    EXPECT_EQ(levels[0].HorzSize, 256);
    EXPECT_EQ(levels[0].HorzDivs, 2);
    EXPECT_EQ(levels[0].VertDivs, 1);
    const TJPEGPixels edge = Tile(pyramid, levels[0], 0, 1);
    EXPECT_EQ(edge.Width, 256);
    EXPECT_EQ(edge.Height, 256);
    EXPECT_EQ(edge.Channels, 1);
    EXPECT_EQ(levels[1].Width, 150);
    EXPECT_EQ(levels[1].Height, 100);
}

TEST_F(JPEGPyramidTest, LevelsAddedOrRebuilt) {
    TBytesStream pyramid(Convert("quads.tif"));
    const int64_t complete = pyramid.GetSize();
    const std::vector<uint8_t> finished = pyramid.ToBytes();
    BuildIJPLevels(pyramid, 70, false);
    std::vector<TIJPLevel> levels = ReadIJPLevels(pyramid);
    ASSERT_EQ(levels.size(), 5u) << "no level below one that fits a tile";
    EXPECT_EQ(pyramid.ToBytes(), finished);
    BuildIJPLevels(pyramid, 80, true);
    levels = ReadIJPLevels(pyramid);
    ASSERT_EQ(levels.size(), 5u);
    EXPECT_EQ(pyramid.GetSize(), complete) << "the same levels at the same qualities";
}

// A source that is no TIFF, and a sound stripped TIFF of more pixels than a picture may have
// (an 82 KB white page of 100000 x 100000 pixels in one strip, made with libtiff by
// tests/fixtures/raster/tiff/make-tall-strips.py), are refused before anything is written or
// allocated for them: the one as invalid, the other as too large.
TEST_F(JPEGPyramidTest, BadSourcesAndDamagedPyramids) {
    const std::pair<const char*, const char*> sources[] = {
        {"quads.jpg", "Cannot load image. Invalid or unexpected TIF/TIFF image format."},
        {"tiff/page-100000.tif",
         "Cannot index the picture: the TIF/TIFF file holds an image of 100000 x 100000 pixels, too large to index "
         "(at most 268435456 pixels, 16384 x 16384 for example). Cut it into smaller pictures."},
    };
    for (const auto& [source, message] : sources) {
        TBytesStream notTiff(FixtureBytes(source));
        TBytesStream out;
        EXPECT_EQ(RaisedMessage<EInvalidGraphic>([&] { ConvertTIFFToIJP(notTiff, out, 100, 80); }), message) << source;
        EXPECT_EQ(out.GetSize(), 0) << "nothing written";
    }

    TBytesStream pyramid(Convert("quads.tif"));
    const std::vector<uint8_t> whole = pyramid.ToBytes();
    const std::vector<std::vector<uint8_t>> damaged = {
        std::vector<uint8_t>(whole.begin(), whole.begin() + 30),   // header cut
        std::vector<uint8_t>(whole.begin(), whole.begin() + 200),  // table cut
        std::vector<uint8_t>(whole.begin(), whole.begin() + 2000),  // tiles cut
        std::vector<uint8_t>(100, 0),
    };
    for (const auto& bytes : damaged) {
        TBytesStream s(bytes);
        EXPECT_THROW(ReadIJPLevels(s), EInvalidGraphic) << bytes.size();
    }
}

// Levels are appended at the end and found again from the last level's NextImage: a last level
// that does not end the file, or an "IJP10" level (which ends every chain), takes no levels,
// and the file is left as it was.
TEST_F(JPEGPyramidTest, LevelsAreBuiltOnlyOntoALastLevelThatEndsTheFile) {
    std::vector<uint8_t> bytes = Convert("quads.tif");
    TBytesStream whole(bytes);
    const std::vector<TIJPLevel> levels = ReadIJPLevels(whole);
    const std::vector<uint8_t> tile(bytes.begin() + levels.back().Offsets[0], bytes.begin() + levels.back().Offsets[1]);
    // The first level alone, its NextImage pointing back at the start.
    bytes.resize(size_t(levels[0].NextImage));
    std::fill(bytes.begin() + 30, bytes.begin() + 38, uint8_t(0));
    // The last level's single tile as an "IJP10" file: 34-byte header, one 32-bit offset.
    std::vector<uint8_t> older{5, 'I', 'J', 'P', '1', '0'};
    const TIJPLevel& last = levels.back();
    for (int32_t v : {last.Width, last.Height, 1, 1, last.HorzSize, last.VertSize, 0, 38})
        for (int b = 0; b < 4; ++b) older.push_back(uint8_t(uint32_t(v) >> (8 * b)));
    older.insert(older.end(), tile.begin(), tile.end());
    for (const auto& [file, message] :
         {std::pair{bytes, "Damaged pyramid: the last level ends at 0, the file at " + std::to_string(bytes.size())},
          std::pair{older, std::string("An IJP10 pyramid holds a single level: no levels can be added to it")}}) {
        TBytesStream s(file);
        ASSERT_EQ(ReadIJPLevels(s).size(), 1u);
        try {
            BuildIJPLevels(s, 70, false);
            ADD_FAILURE() << message;
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), message);
        }
        EXPECT_EQ(s.ToBytes(), file);
    }
}

// A JPEG source gives the same chain of levels as a TIFF of its size.
TEST_F(JPEGPyramidTest, JPEGSource) {
    TBytesStream source(FixtureBytes("quads.jpg"));
    TBytesStream pyramid;
    ConvertJPEGToIJP(source, pyramid, 100, 80);
    const std::vector<TIJPLevel> levels = ReadIJPLevels(pyramid);
    ASSERT_EQ(levels.size(), 3u);  // 400 x 200, 200 x 100, 100 x 50
    EXPECT_EQ(levels[2].Width, 100);
    ExpectColour(Tile(pyramid, levels[0], 1, 3), 50, 50, 255, 255, 255);
}

// Quality and sampling of a JPEG stream as ImageMagick reads them ("80 1x1,1x1,1x1").
std::string IdentifyJPEG(const std::vector<uint8_t>& Jpeg) {
    const std::string path = (std::filesystem::temp_directory_path() / "tarvik-ijp-tile.jpg").string();
    {
        TFileStream out(path, fmCreate);
        out.WriteBuffer(Jpeg.data(), int64_t(Jpeg.size()));
    }
    std::string text;
    if (FILE* p = popen(("identify -format '%Q %[jpeg:sampling-factor]' '" + path + "' 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p)) text += buffer;
        pclose(p);
    }
    std::filesystem::remove(path);
    return text;
}

TEST_F(JPEGPyramidTest, LevelsLoseFiveQualityPointsEachAfterTheSecondAndKeepFullChroma) {
    TBytesStream pyramid(Convert("quads.tif"));
    const std::vector<TIJPLevel> levels = ReadIJPLevels(pyramid);
    ASSERT_EQ(levels.size(), 5u);
    const char* expected[] = {"80 1x1,1x1,1x1", "80 1x1,1x1,1x1", "75 1x1,1x1,1x1", "70 1x1,1x1,1x1", "65 1x1,1x1,1x1"};
    for (size_t i = 0; i < levels.size(); ++i) {
        const TIJPLevel& L = levels[i];
        std::vector<uint8_t> jpeg(size_t(L.Offsets[1] - L.Offsets[0]));
        pyramid.SetPosition(L.Offsets[0]);
        pyramid.ReadBuffer(jpeg.data(), int64_t(jpeg.size()));
        EXPECT_EQ(IdentifyJPEG(jpeg), expected[i]) << "level " << i;
    }
}

// The first level against the TIFF reader's own pixels: tile shapes at the edges, colours
// within JPEG's error (PSNR), grey stored with 0 = white turned the right way round, palette
// indices through the colour map.
TEST_F(JPEGPyramidTest, TilesMatchTheSourceRegion) {
    struct TCase {
        const char* File;
        int32_t Channels, LastTileWidth, LastTileHeight;
    };
    const TCase cases[] = {{"narrow.tif", 3, 30, 40}, {"min-is-white.tif", 1, 20, 50}, {"palette.tif", 3, 80, 60},
                           {"quads.tif", 3, 100, 100}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        TBytesStream pyramid(Convert(c.File));
        const std::vector<TIJPLevel> levels = ReadIJPLevels(pyramid);
        const TIJPLevel& L = levels[0];
        const TJPEGPixels last = Tile(pyramid, L, L.VertDivs - 1, L.HorzDivs - 1);
        EXPECT_EQ(last.Channels, c.Channels);
        EXPECT_EQ(last.Width, c.LastTileWidth);
        EXPECT_EQ(last.Height, c.LastTileHeight);
        TBytesStream source(FixtureBytes(c.File));
        TTIFFGraphic tiff;
        tiff.LoadFromStream(source);
        double squares = 0;
        int64_t samples = 0;
        for (int32_t row = 0; row < L.VertDivs; ++row)
            for (int32_t col = 0; col < L.HorzDivs; ++col) {
                const TJPEGPixels t = Tile(pyramid, L, row, col);
                for (int32_t y = 0; y < t.Height; ++y)
                    for (int32_t x = 0; x < t.Width; ++x) {
                        const TColor want = tiff.Pixel(col * L.HorzSize + x, row * L.VertSize + y);
                        const uint8_t* got = &t.Data[(size_t(y) * size_t(t.Width) + size_t(x)) * size_t(t.Channels)];
                        for (int k = 0; k < t.Channels; ++k) {
                            // Blue, green, red in the tile; red, green, blue in a colour value.
                            const int w = int((want >> (t.Channels == 1 ? 0 : 8 * (2 - k))) & 0xFF);
                            squares += double(got[k] - w) * double(got[k] - w);
                            ++samples;
                        }
                    }
            }
        const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(squares / double(samples), 1e-9));
        EXPECT_GE(psnr, 35.0);
    }
    // Stored as 0 at the top with 0 = white: white there, as ImageMagick reads it too.
    TBytesStream grey(Convert("min-is-white.tif"));
    const TJPEGPixels top = Tile(grey, ReadIJPLevels(grey)[0], 0, 0);
    EXPECT_GT(top.Data[0], 235);
    EXPECT_LT(top.Data[size_t(49) * size_t(top.Width)], 20);
}

// Versions written before: "IJP20" (32-bit offsets) and "IJP10" (one level, no end entry).
TEST_F(JPEGPyramidTest, OlderVersionsRead) {
    TBytesStream pyramid(Convert("quads.tif"));
    const std::vector<TIJPLevel> levels = ReadIJPLevels(pyramid);
    const std::vector<uint8_t> bytes = pyramid.ToBytes();
    for (const std::string version : {"IJP20", "IJP10"}) {
        SCOPED_TRACE(version);
        const bool ten = version == "IJP10";
        const size_t count = ten ? 1 : levels.size();
        // Header and table sizes of the old layout, then the same tiles.
        std::vector<uint8_t> out;
        std::vector<int64_t> starts;
        int64_t at = 0;
        for (size_t i = 0; i < count; ++i) {
            const int64_t n = int64_t(levels[i].HorzDivs) * levels[i].VertDivs;
            starts.push_back(at);
            at += 34 + 4 * (ten ? n : n + 1) + (levels[i].NextImage - levels[i].Offsets[0]);
        }
        for (size_t i = 0; i < count; ++i) {
            const TIJPLevel& L = levels[i];
            const int64_t n = int64_t(L.HorzDivs) * L.VertDivs;
            const int64_t shift = starts[i] + 34 + 4 * (ten ? n : n + 1) - L.Offsets[0];
            auto put = [&](int32_t v) {
                for (int b = 0; b < 4; ++b) out.push_back(uint8_t(uint32_t(v) >> (8 * b)));
            };
            out.push_back(5);
            out.insert(out.end(), version.begin(), version.end());
            for (int32_t v : {L.Width, L.Height, L.HorzDivs, L.VertDivs, L.HorzSize, L.VertSize}) put(v);
            put(i + 1 < count ? int32_t(starts[i + 1]) : int32_t(at));
            for (int64_t k = 0; k < (ten ? n : n + 1); ++k) put(int32_t(L.Offsets[size_t(k)] + shift));
            out.insert(out.end(), bytes.begin() + L.Offsets[0], bytes.begin() + L.NextImage);
        }
        TBytesStream older(out);
        const std::vector<TIJPLevel> read = ReadIJPLevels(older);
        ASSERT_EQ(read.size(), count);
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(read[i].Id, version);
            EXPECT_EQ(read[i].Width, levels[i].Width);
            EXPECT_EQ(read[i].Offsets.back() - read[i].Offsets.front(), levels[i].NextImage - levels[i].Offsets[0]);
        }
        EXPECT_EQ(Tile(older, read.back(), 0, 0).Data, Tile(pyramid, levels[count - 1], 0, 0).Data);
    }
}

// A stream whose writes fail once a budget of bytes is spent, as a full disk does.
class TFailingStream : public TBytesStream {
public:
    TFailingStream(std::vector<uint8_t> Bytes, int64_t Budget) : TBytesStream(std::move(Bytes)), FBudget(Budget) {}
    int64_t Write(const void* Buffer, int64_t Count) override {
        if (Count > FBudget) throw EWriteError(SWriteError);
        FBudget -= Count;
        return TBytesStream::Write(Buffer, Count);
    }

private:
    int64_t FBudget;
};

TEST_F(JPEGPyramidTest, ALevelThatFailsIsCutOffAgain) {
    TBytesStream source(FixtureBytes("quads.tif"));
    TBytesStream first;
    IndexTIFFToIJP(source, first, 100, 80);
    const std::vector<uint8_t> before = first.ToBytes();
    TBytesStream complete(before);
    BuildIJPLevels(complete, 80, false);
    const std::vector<TIJPLevel> levels = ReadIJPLevels(complete);
    const std::vector<uint8_t> all = complete.ToBytes();
    // Failing within the second level, and within the third: what was complete stays.
    for (const auto& [budget, levelsLeft] : {std::pair{int64_t(3000), size_t(1)},
                                             std::pair{levels[2].Offsets[1] - levels[1].Position, size_t(2)}}) {
        SCOPED_TRACE(budget);
        TFailingStream failing(before, budget);
        EXPECT_THROW(BuildIJPLevels(failing, 80, false), EWriteError);
        const std::vector<TIJPLevel> left = ReadIJPLevels(failing);
        EXPECT_EQ(left.size(), levelsLeft);
        const std::vector<uint8_t> now = failing.ToBytes();
        const std::vector<uint8_t> expected(all.begin(), all.begin() + left.back().NextImage);
        EXPECT_EQ(now, expected);
    }
}

#ifdef TARVIK_TEST_WITH_GUI
TEST_F(JPEGPyramidTest, StretchedDrawersIncludeTheirEdgesAndDither) {
    RegisterQtGraphics();
    TQtBitmap picture(4, 4, pf24bit);
    picture.Canvas()->Brush.Color = clRed;
    picture.Canvas()->FillRect(TRect{0, 0, 4, 4});
    for (double opacity : {1.0, 0.5, 0.0}) {
        TQtBitmap target(32, 32, pf24bit);
        target.Canvas()->Brush.Color = clWhite;
        target.Canvas()->FillRect(TRect{0, 0, 32, 32});
        // Source 0..1 x 0..1 (2 x 2 pixels) into 8..23 x 8..23 (16 x 16 pixels).
        if (opacity == 1.0)
            StretchDrawBitmapRect(*target.Canvas(), TRect{0, 0, 1, 1}, TRect{8, 8, 23, 23}, picture);
        else
            StretchDrawTranslucent(*target.Canvas(), TRect{0, 0, 1, 1}, TRect{8, 8, 23, 23}, opacity, picture);
        int red = 0, outside = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const bool isRed = target.Pixel(x, y) == clRed;
                if (x >= 8 && x <= 23 && y >= 8 && y <= 23)
                    red += isRed;
                else
                    outside += isRed;
            }
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(red, int(std::lround(opacity * 256))) << opacity << ": 32 of every 64 pixels at 0.5";
    }
}
#endif

}  // namespace
}  // namespace tarvik
