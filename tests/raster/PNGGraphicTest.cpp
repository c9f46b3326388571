// The PNG reader's answers to damaged and unusual files, built chunk by chunk here (the CRCs by
// zlib), and its transparency and background colours on the fixtures of make-fixtures.sh.
#include "raster/PNGGraphic.h"

#include "platform/rtl/Classes.h"
#include "support/FixturePaths.h"
#include "support/RaisedMessage.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// High byte first, as PNG stores its numbers: 13 becomes 00 00 00 0D.
void PutBE32(std::vector<uint8_t>& Out, uint32_t V) {
    for (int s = 24; s >= 0; s -= 8) Out.push_back(uint8_t(V >> s));
}

// The length counts the data alone, while the CRC covers the type and the data but not the length.
// That is why both are first joined in one buffer. Type must have at least four characters.
void Chunk(std::vector<uint8_t>& Out, const char* Type, const std::vector<uint8_t>& Data) {
    PutBE32(Out, uint32_t(Data.size()));
    std::vector<uint8_t> typed(Type, Type + 4);
    typed.insert(typed.end(), Data.begin(), Data.end());
    Out.insert(Out.end(), typed.begin(), typed.end());
    PutBE32(Out, uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
}

// Makes the 13 data bytes of the header. The two fixed zeros are the compression and filter
// methods, at offsets 10 and 11 after width, height, depth and colour type.
std::vector<uint8_t> IHDR(uint32_t Width, uint32_t Height, uint8_t Depth, uint8_t ColorType, uint8_t Interlace = 0) {
    std::vector<uint8_t> d;
    PutBE32(d, Width);
    PutBE32(d, Height);
    d.insert(d.end(), {Depth, ColorType, 0, 0, Interlace});
    return d;
}

// compressBound gives the largest size the result can have. compress then replaces size with the
// actual length, and the buffer is cut to it, so no stray bytes end up in the chunk.
std::vector<uint8_t> Deflated(const std::vector<uint8_t>& Raw) {
    uLongf size = compressBound(uLong(Raw.size()));
    std::vector<uint8_t> out(size);
    compress(out.data(), &size, Raw.data(), uLong(Raw.size()));
    out.resize(size);
    return out;
}

// A PNG of the given chunks between IHDR and IEND: Before goes ahead of the image data.
struct TPNGParts {
    std::vector<uint8_t> Header;
    // A vector of pairs rather than a map, because chunks must keep their order and a name may
    // occur twice.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> Before;
    std::vector<uint8_t> Rows;  // filter byte and samples of each row
    // Can be replaced to write the header under another chunk name while its data stays valid.
    const char* HeaderType = "IHDR";
};

// Lengths and CRCs are computed from whatever the parts hold, so a test that alters a part still
// gets well-formed chunks, and the reader meets only the intended damage.
std::vector<uint8_t> BuildPNG(const TPNGParts& Parts) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Chunk(out, Parts.HeaderType, Parts.Header);
    for (const auto& [type, data] : Parts.Before) Chunk(out, type.c_str(), data);
    Chunk(out, "IDAT", Deflated(Parts.Rows));
    Chunk(out, "IEND", {});
    return out;
}

// Uses a new stream and a new reader for each call, so no case can affect the next. A load without
// an error yields kNothingRaised.
std::string LoadMessage(const std::vector<uint8_t>& Bytes) {
    return RaisedMessage<EInvalidGraphic>([&] {
        TBytesStream stream(Bytes);
        TPNGGraphic png;
        png.LoadFromStream(stream);
    });
}

// 2 x 1 indexed, 8-bit: indices 0 and 2.
TPNGParts IndexedPNG() {
    TPNGParts p;
    p.Header = IHDR(2, 1, 8, 3);
    // Three entries of three bytes: red, green and blue. Index 2 in the rows is therefore blue.
    p.Before.push_back({"PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255}});
    p.Rows = {0, 0, 2};
    return p;
}

TEST(PNGGraphic, DamagedFilesFailWithTheirMessages) {
    TPNGParts shortPalette = IndexedPNG();
    // Ten bytes are no whole number of three-byte entries.
    shortPalette.Before[0].second.resize(10);
    TPNGParts badDepth;
    // Colour type 2, true colour, is defined for depths 8 and 16 only.
    badDepth.Header = IHDR(1, 1, 4, 2);
    badDepth.Rows = {0, 0};
    TPNGParts critical = IndexedPNG();
    // An upper-case first letter marks a chunk as critical, so a reader that does not know it must
    // give up.
    critical.Before.push_back({"ZZZZ", {1, 2, 3}});
    TPNGParts zeroWidth = IndexedPNG();
    zeroWidth.Header = IHDR(0, 1, 8, 3);
    TPNGParts lowerCaseHeader = IndexedPNG();
    // Chunk names are case-sensitive: "ihdr" is an unknown ancillary chunk, not the header.
    lowerCaseHeader.HeaderType = "ihdr";
    TPNGParts badCompression = IndexedPNG();
    // Offset 10 of the header data is the compression method, for which only 0 is defined.
    // BuildPNG runs later, so the CRC matches the changed byte.
    badCompression.Header[10] = 1;
    std::vector<uint8_t> truncated = BuildPNG(IndexedPNG());
    // The closing IEND chunk takes 12 bytes, so cutting 20 also removes the CRC of the image data
    // and the last four bytes of the data itself.
    truncated.resize(truncated.size() - 20);

    const struct {
        std::string Name;
        std::vector<uint8_t> Bytes;
        std::string Message;
    } cases[] = {
        {"PLTE of 10 bytes", BuildPNG(shortPalette), "Cannot load image. Palette in PNG file is invalid."},
        {"colour type 2 at depth 4", BuildPNG(badDepth), "Invalid color format in PNG file."},
        {"unknown critical chunk", BuildPNG(critical), "Cannot load PNG image. Unexpected but critical chunk detected."},
        {"width 0", BuildPNG(zeroWidth), "Cannot load image. Invalid or unexpected PNG image format."},
        {"lower-case ihdr", BuildPNG(lowerCaseHeader), "Cannot load image. Invalid or unexpected PNG image format."},
        {"compression 1", BuildPNG(badCompression),
         "Cannot load image. The compression scheme is not supported for PNG files."},
        {"truncated", truncated, "Stream read error in PNG file."},
        {"no signature", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, "Cannot load image. Invalid or unexpected PNG image format."},
    };
    for (const auto& c : cases) EXPECT_EQ(LoadMessage(c.Bytes), c.Message) << c.Name;
}

TEST(PNGGraphic, UnknownAncillaryChunkIsPassedOver) {
    TPNGParts p = IndexedPNG();
    // The lower-case first letter makes this chunk ancillary, the opposite of "ZZZZ" above.
    p.Before.push_back({"zzZz", {9, 9}});
    EXPECT_EQ(LoadMessage(BuildPNG(p)), kNothingRaised);
}

// One flipped bit of image data fails on its CRC (pngcheck finds the same: make-fixtures.sh);
// one in a text chunk does not.
TEST(PNGGraphic, ChecksumMattersInImageDataOnly) {
    TPNGGraphic png;
    EXPECT_EQ(RaisedMessage<EInvalidGraphic>([&] { png.LoadFromFile(FixturePath("raster/formats/bad-idat-crc.png")); }),
              "Cannot load image. CRC error found in PNG file.");
    // The same object is used after its failed load, so this also shows that an error does not
    // spoil the reader for the next file.
    EXPECT_EQ(RaisedMessage<EInvalidGraphic>([&] { png.LoadFromFile(FixturePath("raster/formats/bad-text-crc.png")); }),
              kNothingRaised);
    EXPECT_EQ(png.Width(), 21);
}

TEST(PNGGraphic, IndexedTransparencyGivesEachPixelItsAlpha) {
    TPNGParts p = IndexedPNG();
    // One alpha value for each of the three palette entries. The table expected below is filled up
    // to 256 with 255, which is opaque.
    p.Before.push_back({"tRNS", {0, 128, 7}});
    TBytesStream stream(BuildPNG(p));
    TPNGGraphic png;
    png.LoadFromStream(stream);
    ASSERT_EQ(png.Transparency().size(), 256u);
    EXPECT_EQ(png.Transparency()[0], 0);
    EXPECT_EQ(png.Transparency()[2], 7);
    EXPECT_EQ(png.Transparency()[3], 255);
    EXPECT_EQ(png.Transparency()[255], 255);
    // Palette entries carry no alpha in the bitmap, so the indexed pixels are widened to 32 bits.
    // Index 0 becomes red with alpha 0 and index 2 blue with alpha 7.
    ASSERT_EQ(png.PixelFormat(), TRasterPixelFormat::pf32bit);
    const uint8_t* row = png.ScanLine(0);
    // Blue, green, red, alpha.
    EXPECT_EQ(std::vector<uint8_t>(row, row + 8), (std::vector<uint8_t>{0, 0, 255, 0, 255, 0, 0, 7}));
}

TEST(PNGGraphic, GreyAndColourTransparencyNameTheTransparentColour) {
    TPNGParts grey;
    grey.Header = IHDR(2, 1, 16, 0);
    grey.Before.push_back({"tRNS", {0xFF, 0xFF}});
    grey.Before.push_back({"bKGD", {0x80, 0x00}});
    // A filter byte of 0, then two 16-bit samples. The first equals the tRNS value, so it has the
    // transparent colour.
    grey.Rows = {0, 0xFF, 0xFF, 0x00, 0x00};
    TBytesStream stream(BuildPNG(grey));
    TPNGGraphic png;
    png.LoadFromStream(stream);
    EXPECT_TRUE(png.Transparent);
    EXPECT_EQ(png.TransparentColor, RGB(255, 255, 255));
    // 0x8000 * 255 / 0xFFFF is about 127.5 and comes out as 127. Taking just the high byte would
    // give 128.
    EXPECT_EQ(png.BackgroundColor(), RGB(127, 127, 127));
    EXPECT_EQ(png.Pixel(0, 0), RGB(255, 255, 255));
    EXPECT_EQ(png.Pixel(1, 0), RGB(0, 0, 0));

    TPNGGraphic colour;
    colour.LoadFromFile(FixturePath("raster/formats/png-bkgd.png"));
    EXPECT_EQ(colour.BackgroundColor(), RGB(255, 255, 0));
    // A background colour alone must not switch transparency on.
    EXPECT_FALSE(colour.Transparent);
}

// Adam7 of a 1 x 1 image holds pass 1 only; filter type 3 on the first row averages with zero.
TEST(PNGGraphic, SmallestInterlacedImageAndAverageFilter) {
    TPNGParts tiny;
    tiny.Header = IHDR(1, 1, 8, 2, 1);
    tiny.Rows = {0, 10, 20, 30};
    TBytesStream stream(BuildPNG(tiny));
    TPNGGraphic png;
    png.LoadFromStream(stream);
    EXPECT_TRUE(png.Interlaced());
    EXPECT_EQ(png.Pixel(0, 0), RGB(10, 20, 30));

    TPNGParts average;
    average.Header = IHDR(2, 1, 8, 0);
    // With filter type 1, which adds the whole left sample, the second pixel would be 110 instead
    // of 60.
    average.Rows = {3, 100, 10};  // x1 = 10 + 100 / 2
    TBytesStream stream2(BuildPNG(average));
    png.LoadFromStream(stream2);
    EXPECT_EQ(png.Pixel(1, 0), RGB(60, 60, 60));
}

// The check value of the CRC-32 of ISO 3309, continued piece by piece.
TEST(PNGGraphic, ChunkChecksum) {
    const char* text = "123456789";
    EXPECT_EQ(CRC32(0, text, 9), 0xCBF43926u);
    // The result for the first four bytes is the start value for the other five, so a chunk can be
    // checked in pieces.
    EXPECT_EQ(CRC32(CRC32(0, text, 4), text + 4, 5), 0xCBF43926u);
    // Null data gives the initial value 0 whatever start value and length are passed, as zlib's
    // crc32 does.
    EXPECT_EQ(CRC32(5, nullptr, 3), 0u);
}

TEST(PNGGraphic, PropertiesWithoutPixels) {
    TFileStream file(FixturePath("raster/formats/png-rgba16.png"), fmOpenRead);
    TPNGGraphic png;
    ASSERT_TRUE(png.ReadImageProperties(file, 0));
    EXPECT_EQ(png.ImageWidth(), 21u);
    EXPECT_EQ(png.ImageHeight(), 13u);
    EXPECT_EQ(png.ColorScheme, csRGBA);
    EXPECT_EQ(png.BitsPerSample, 16);
    // Four channels of 16 bits each.
    EXPECT_EQ(png.BitsPerPixel, 64);
    EXPECT_TRUE(png.HasAlpha());
    EXPECT_EQ(png.Compression, TCompressionType::ctLZ77);
    // Reading the properties must not create a bitmap, even though the size is already known.
    EXPECT_TRUE(png.Empty());
}

}  // namespace
}  // namespace tarvik
