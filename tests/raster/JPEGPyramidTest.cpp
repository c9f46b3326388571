#include "raster/JPEGPyramid.h"

#include "core/Busy.h"
#include "platform/rtl/Classes.h"
#include "support/FixturePaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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
    BuildIJPLevels(pyramid, 70, false);
    std::vector<TIJPLevel> levels = ReadIJPLevels(pyramid);
    ASSERT_EQ(levels.size(), 6u) << "one more level, although the last fitted one tile";
    EXPECT_EQ(levels[5].Width, 32);
    EXPECT_EQ(levels[5].Height, 19);
    BuildIJPLevels(pyramid, 80, true);
    levels = ReadIJPLevels(pyramid);
    ASSERT_EQ(levels.size(), 5u);
    EXPECT_EQ(pyramid.GetSize(), complete) << "the same levels at the same qualities";
}

TEST_F(JPEGPyramidTest, BadSourcesAndDamagedPyramids) {
    TBytesStream notTiff(FixtureBytes("quads.jpg"));
    TBytesStream out;
    try {
        ConvertTIFFToIJP(notTiff, out, 100, 80);
        ADD_FAILURE() << "a JPEG was taken for a TIFF";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "Cannot load image. Invalid or unexpected TIF/TIFF image format.");
    }
    EXPECT_EQ(out.GetSize(), 0) << "nothing written";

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

}  // namespace
}  // namespace tarvik
