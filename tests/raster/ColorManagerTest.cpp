/*
 * Runs TColorManager over small hand-made pixel rows and compares the bytes it writes, the errors
 * it raises and the palettes it builds with values worked out beforehand. A test sets schemes,
 * depths and options first and then converts, because the converter is chosen from those settings
 * and a changed setting makes the manager choose again. Refusals are read through RaisedMessage,
 * which gives the message as text, so a changed wording fails these tests. The subsampling tests
 * at the end share one manager per test, and there the order of calls matters: a converted row
 * group stays in the manager between calls.
 */
#include "raster/GraphicColor.h"

#include "platform/rtl/Assert.h"
#include "support/RaisedMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using TBytes = std::vector<uint8_t>;

// Also the answer for pairs such as RGB to G and GA to GA, so it covers more than palette indices.
// The pairing is refused with this message, while a scheme that simply has no converter gives the
// next one.
const std::string kIndexedMismatch = "Conversion between indexed and non-indexed pixel formats is not supported.";
const std::string kNoMethod = "Color conversion failed. Could not find a proper method.";

// One end of a conversion. Samples per pixel are not part of it, and the table's loop leaves them
// at the manager's own setting.
struct TSide {
    TColorScheme Scheme;
    uint8_t Bits;
    TConvertOptions Options = 0;
};

// One row conversion: the settings, the source bytes, the target's bytes before and after (or
// the error raised, with the target left as it was).
struct TConversionCase {
    const char* Name;
    TSide Source, Target;
    TBytes SourceBytes;
    // Counts target positions, not source pixels. With a partial mask the source holds fewer
    // pixels than this: 16 positions under 0xAA use up 8 source bytes.
    uint32_t Count;
    // One bit per target position, the highest bit first, repeated every 8 positions. 0xAA writes
    // positions 0, 2, 4 and so on, and the positions between keep their old contents.
    uint8_t Mask;
    // Its size is also the size of the buffer converted into, so it must have room for Count
    // positions. Fill bytes such as 0xEE or 0x33 show which bytes or nibbles were left alone.
    TBytes TargetBefore;
    TBytes Expected;
    // Kept last with a default, so that the rows which convert without an error can leave it out
    // of their initialiser.
    std::string Error = kNothingRaised;
};

// Lays 16-bit samples out in the machine's own byte order, as the manager reads them when
// coNeedByteSwap is not set.
TBytes Words(std::initializer_list<uint16_t> words) {
    TBytes b(words.size() * 2);
    std::memcpy(b.data(), words.begin(), b.size());
    return b;
}

TEST(ColorManagerTest, ConvertsRowsAsTheTableSays) {
    // Narrowing from 16 to 8 bits divides by 257 and drops the remainder. The swapped case tells
    // this from taking the high byte: 0x3412 is 13330, which gives 51, while its high byte is 52.
    // Likewise 65534 gives 254 and 256 gives 0. Four-bit values widen by 17 and narrow by dividing
    // by 17, so index 16 becomes 0 and 34 becomes 2. When an odd count ends in the middle of a
    // byte, the unused low nibble keeps its old value: 0x0C becomes 0x2C.
    const TConversionCase cases[] = {
        {"RGB to BGR by default", {csRGB, 8}, {csBGR, 8}, {1, 2, 3, 4, 5, 6}, 2, 0xFF, TBytes(6), {3, 2, 1, 6, 5, 4}},
        {"RGBA to BGRA carries alpha", {csRGBA, 8}, {csBGRA, 8}, {1, 2, 3, 200}, 1, 0xFF, TBytes(4), {3, 2, 1, 200}},
        {"RGB to BGRA leaves target alpha", {csRGB, 8}, {csBGRA, 8}, {1, 2, 3}, 1, 0xFF, {0, 0, 0, 0x77}, {3, 2, 1, 0x77}},
        {"RGB gamma 1.0 x 2.2", {csRGB, 8}, {csRGB, 8, coApplyGamma}, {0, 1, 128}, 1, 0xFF, TBytes(3), {0, 21, 186}},
        {"GA to GA refused", {csGA, 8}, {csGA, 8}, {1, 2}, 1, 0xFF, {9}, {9}, kIndexedMismatch},
        {"GA to G drops alpha", {csGA, 8}, {csG, 8}, {10, 99, 20, 99}, 2, 0xFF, TBytes(2), {10, 20}},
        {"RGB to G refused", {csRGB, 8}, {csG, 8}, {1, 2, 3}, 1, 0xFF, {9}, {9}, kIndexedMismatch},
        {"CMY has no converter", {csCMY, 8}, {csBGR, 8}, {1, 2, 3}, 1, 0xFF, {9, 9, 9}, {9, 9, 9}, kNoMethod},
        {"IndexedA has no converter", {csIndexedA, 8}, {csBGR, 8}, {1, 2}, 1, 0xFF, {9, 9, 9}, {9, 9, 9}, kNoMethod},
        {"IndexedA is not indexed in the pairing", {csIndexedA, 8}, {csIndexed, 8}, {1, 2}, 1, 0xFF, {9}, {9},
         kIndexedMismatch},
        {"mask 0xAA over 16 positions", {csG, 8}, {csG, 4}, {255, 238, 221, 204, 187, 170, 153, 136}, 16, 0xAA,
         TBytes(8, 0x33), {0xF3, 0xE3, 0xD3, 0xC3, 0xB3, 0xA3, 0x93, 0x83}},
        {"mask 0xAA, 8-bit target", {csG, 8}, {csG, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, 16, 0xAA, TBytes(16, 0xEE),
         {1, 0xEE, 2, 0xEE, 3, 0xEE, 4, 0xEE, 5, 0xEE, 6, 0xEE, 7, 0xEE, 8, 0xEE}},
        {"1-bit grey to 8 bits", {csG, 1}, {csG, 8}, {0b10110000}, 4, 0xFF, TBytes(4), {255, 0, 255, 255}},
        {"4-bit indices times 17", {csIndexed, 4}, {csIndexed, 8}, {0x01, 0x23, 0xEF}, 6, 0xFF, TBytes(6),
         {0, 17, 34, 51, 238, 255}},
        {"8-bit to 4-bit indices divide by 17", {csIndexed, 8}, {csIndexed, 4}, {16, 255, 34}, 3, 0xFF, {0, 0x0C},
         {0x0F, 0x2C}},
        {"equal depths copy whole bytes", {csG, 1}, {csG, 1}, {0b10100111}, 3, 0xFF, {0}, {0b10100111}},
        {"16-bit 0x1234 narrows to 18", {csG, 16}, {csG, 8}, Words({0x1234}), 1, 0xFF, {0}, {18}},
        {"16-bit 0x1234 swapped narrows to 51", {csG, 16, coNeedByteSwap}, {csG, 8}, Words({0x1234}), 1, 0xFF, {0},
         {51}},
        {"16-bit 65535, 65534, 256 narrow", {csRGB, 16}, {csRGB, 8}, Words({65535, 65534, 256}), 1, 0xFF, TBytes(3),
         {255, 254, 0}},
        {"16-bit indices to an odd 4-bit row", {csIndexed, 16}, {csIndexed, 4}, Words({0xFFFF, 0, 0x8888}), 3, 0xFF,
         {0x00, 0x0F}, {0xF0, 0x8F}},
        {"4-bit indices to 16 bits", {csIndexed, 4}, {csIndexed, 16}, {0x1F}, 2, 0xFF,
         TBytes(4), Words({0x1111, 0xFFFF})},
        {"YCbCr grey", {csYCbCr, 8}, {csRGB, 8}, {128, 128, 128}, 1, 0xFF, TBytes(3), {128, 128, 128}},
        {"YCbCr red clamps green", {csYCbCr, 8}, {csRGB, 8}, {0, 128, 255}, 1, 0xFF, TBytes(3), {178, 0, 0}},
        {"YCbCr to BGR", {csYCbCr, 8}, {csBGR, 8}, {0, 128, 255}, 1, 0xFF, TBytes(3), {0, 0, 178}},
        {"PhotoYCC grey", {csPhotoYCC, 8}, {csRGB, 8}, {77, 156, 137}, 1, 0xFF, TBytes(3), {77, 77, 77}},
        {"CMYK white", {csCMYK, 8}, {csRGB, 8}, {0, 0, 0, 0}, 1, 0xFF, TBytes(3), {255, 255, 255}},
        {"CMYK full black", {csCMYK, 8}, {csBGR, 8}, {10, 200, 30, 255}, 1, 0xFF, TBytes(3), {0, 0, 0}},
        {"CMYK half ink", {csCMYK, 8}, {csRGB, 8}, {255, 0, 128, 0}, 1, 0xFF, TBytes(3), {0, 255, 127}},
        {"Lab white", {csCIELab, 8, coLabByteRange | coLabChromaOffset}, {csRGB, 8}, {255, 128, 128}, 1, 0xFF,
         TBytes(3), {255, 255, 255}},
        {"Lab black", {csCIELab, 8, coLabByteRange | coLabChromaOffset}, {csRGB, 8}, {0, 128, 128}, 1, 0xFF,
         {9, 9, 9}, {0, 0, 0}},
        {"Lab signed chroma", {csCIELab, 8}, {csRGB, 8}, {100, 0, 0}, 1, 0xFF, TBytes(3), {255, 255, 255}},
    };
    for (const TConversionCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh manager for each case, so that no converter or option chosen for an earlier row
        // can carry over.
        TColorManager m;
        m.SetSourceColorScheme(c.Source.Scheme);
        m.SetSourceBitsPerSample(c.Source.Bits);
        m.SetSourceOptions(c.Source.Options);
        m.SetTargetColorScheme(c.Target.Scheme);
        m.SetTargetBitsPerSample(c.Target.Bits);
        m.TargetOptions = c.Target.Options;
        TBytes target = c.TargetBefore;
        EXPECT_EQ(RaisedMessage([&] { m.ConvertRow(c.SourceBytes.data(), target.data(), c.Count, c.Mask); }), c.Error);
        // Compared after refusals too: an error must be raised before the first target byte is
        // written.
        EXPECT_EQ(target, c.Expected);
    }
}

// A planar source gives one pointer per sample, in the order of the source scheme, and the
// converter gathers position x from each plane. For x = 0 the planes hold 10, 20, 30, 40, which
// BGRA stores as 30, 20, 10, 40.
TEST(ColorManagerTest, PlanarSourcesTakeOnePointerPerSample) {
    const TBytes r{10, 11}, g{20, 21}, b{30, 31}, a{40, 41};
    TColorManager m;
    m.SetSourceColorScheme(csRGBA);
    m.SetTargetColorScheme(csBGRA);
    const void* planes[4] = {r.data(), g.data(), b.data(), a.data()};
    TBytes target(8);
    m.ConvertRow(TRowSource(planes, 4), target.data(), 2);
    EXPECT_EQ(target, (TBytes{30, 20, 10, 40, 31, 21, 11, 41}));

    // Four planes of CMYK, and the same pixels interleaved.
    TColorManager cmyk;
    cmyk.SetSourceColorScheme(csCMYK);
    cmyk.SetTargetColorScheme(csRGB);
    const TBytes c{255, 0}, mm{0, 0}, y{0, 0}, k{0, 255};
    const void* inks[4] = {c.data(), mm.data(), y.data(), k.data()};
    TBytes planar(6), interleaved(6);
    cmyk.ConvertRow(TRowSource(inks, 4), planar.data(), 2);
    // The first pixel is full cyan and turns into 0, 255, 255; the second is full black ink and
    // turns into 0, 0, 0.
    const TBytes packed{255, 0, 0, 0, 0, 0, 0, 255};
    cmyk.ConvertRow(packed.data(), interleaved.data(), 2);
    EXPECT_EQ(planar, (TBytes{0, 255, 255, 0, 0, 0}));
    EXPECT_EQ(interleaved, planar);
}

// Gives one manager native words and the other the same words with their bytes exchanged; the rows
// must agree. The source must also come out unchanged, so the swap has to work on values as they
// are read and not in the caller's buffer.
TEST(ColorManagerTest, SixteenBitCMYKSwapsOnlyWhatItReads) {
    TColorManager plain, swapped;
    for (TColorManager* m : {&plain, &swapped}) {
        m->SetSourceColorScheme(csCMYK);
        m->SetSourceBitsPerSample(16);
        m->SetTargetColorScheme(csRGB);
    }
    swapped.SetSourceOptions(coNeedByteSwap);
    const TBytes source = Words({0x1234, 0x8000, 0x00FF, 0x4321, 0xFFFF, 0, 0x7F7F, 0x0102});
    TBytes twin = source;
    for (size_t i = 0; i < twin.size(); i += 2) std::swap(twin[i], twin[i + 1]);
    const TBytes before = twin;
    for (uint8_t bits : {8, 16}) {
        SCOPED_TRACE(int(bits));
        plain.SetTargetBitsPerSample(bits);
        swapped.SetTargetBitsPerSample(bits);
        // Room for two RGB pixels of 16 bits. At 8 bits only the first half is written, and the
        // rest stays zero in both buffers.
        TBytes a(12), b(12);
        plain.ConvertRow(source.data(), a.data(), 2);
        swapped.ConvertRow(twin.data(), b.data(), 2);
        EXPECT_EQ(a, b);
        EXPECT_EQ(twin, before);
    }
}

TEST(ColorManagerTest, SettingsRefuseBadValuesAndKeepTheOld) {
    TColorManager m;
    const std::string depth = "Color depth is invalid. Bits per sample must be 1, 2, 4, 8 or 16.";
    const std::string samples = "Sample count per pixel does not correspond to the given color scheme.";
    // A depth of 3 is accepted although the message does not list it; the values refused below are
    // 0 and 17. Starting from 3 instead of the default 8 also shows that a refusal keeps the last
    // value set, not the default.
    m.SetSourceBitsPerSample(3);
    EXPECT_EQ(m.SourceBitsPerSample(), 3);
    for (uint8_t bad : {0, 17}) {
        EXPECT_EQ(RaisedMessage([&] { m.SetSourceBitsPerSample(bad); }), depth);
        EXPECT_EQ(RaisedMessage([&] { m.SetTargetBitsPerSample(bad); }), depth);
    }
    EXPECT_EQ(m.SourceBitsPerSample(), 3);
    EXPECT_EQ(m.TargetBitsPerSample(), 8);
    for (uint8_t bad : {0, 5}) EXPECT_EQ(RaisedMessage([&] { m.SetSourceSamplesPerPixel(bad); }), samples);
    EXPECT_EQ(m.SourceSamplesPerPixel(), 3);

    // Zero gammas raise nothing and leave 1.0 and 2.2 in place, the pair the gamma row of the
    // table relies on.
    m.SetGamma(0, 0);
    EXPECT_FLOAT_EQ(m.MainGamma(), 1.0f);
    EXPECT_FLOAT_EQ(m.DisplayGamma(), 2.2f);

    // A refused YCbCr setting keeps the weights and the subsampling it had.
    const float weights[3] = {0.2126f, 0.7152f, 0.0722f};
    EXPECT_EQ(RaisedMessage([&] { m.SetYCbCrParameters(weights, 1, 2); }),
              "Vertical subsampling value must be <= horizontal subsampling value.");
    EXPECT_EQ(RaisedMessage([&] { m.SetYCbCrParameters(weights, 3, 1); }),
              "Subsampling value is invalid. Allowed are 1, 2 and 4.");
    // Here the vertical value is also larger than the horizontal one, yet the message is the one
    // about allowed values, so that check comes first.
    EXPECT_EQ(RaisedMessage([&] { m.SetYCbCrParameters(weights, 2, 3); }),
              "Subsampling value is invalid. Allowed are 1, 2 and 4.");
    EXPECT_FLOAT_EQ(m.YCbCrCoefficients()[0], 0.299f);
    EXPECT_EQ(m.HSubSampling(), 1);
    m.SetYCbCrParameters(weights, 4, 2);
    EXPECT_FLOAT_EQ(m.YCbCrCoefficients()[1], 0.7152f);
    EXPECT_EQ(m.VSubSampling(), 2);
}

// The second identical call must raise again instead of running with no converter, and setting the
// scheme to RGB must make the manager look again. The target scheme is never set here, so the
// result 3, 2, 1 also shows that BGR is the default.
TEST(ColorManagerTest, AMissingConverterStaysMissingUntilASettingChanges) {
    TColorManager m;
    m.SetSourceColorScheme(csCMY);
    TBytes px{1, 2, 3}, out(3);
    EXPECT_EQ(RaisedMessage([&] { m.ConvertRow(px.data(), out.data(), 1); }), kNoMethod);
    EXPECT_EQ(RaisedMessage([&] { m.ConvertRow(px.data(), out.data(), 1); }), kNoMethod);
    m.SetSourceColorScheme(csRGB);
    m.ConvertRow(px.data(), out.data(), 1);
    EXPECT_EQ(out, (TBytes{3, 2, 1}));
    EXPECT_TRUE(m.RowConversion() == &TColorManager::RowConvertRGB2BGR);
    // Target options are read at each row.
    m.TargetOptions = coApplyGamma;
    m.ConvertRow(px.data(), out.data(), 1);
    // The target is BGR, so byte 2 is red, whose source value is 1. TargetOptions is a plain field
    // that no setter sees, hence the option has to take effect without a new choice of converter.
    EXPECT_EQ(out[2], m.GammaTable()[1]);
}

// A single sample is rounded to a format that exists: 2 bits become pf4bit and 16 bits become
// pf8bit. Other pairs without a match, such as 1 x 5 or 2 x 8, give pfCustom.
TEST(ColorManagerTest, PixelFormatsFollowDepthAndSamples) {
    struct TRow {
        uint8_t Samples, Bits;
        TRasterPixelFormat Format;
    };
    const TRow rows[] = {{1, 1, TRasterPixelFormat::pf1bit},  {1, 2, TRasterPixelFormat::pf4bit},  {1, 4, TRasterPixelFormat::pf4bit},   {1, 8, TRasterPixelFormat::pf8bit},  {1, 16, TRasterPixelFormat::pf8bit},
                         {1, 5, TRasterPixelFormat::pfCustom}, {3, 5, TRasterPixelFormat::pf15bit}, {3, 8, TRasterPixelFormat::pf24bit},  {4, 8, TRasterPixelFormat::pf32bit}, {4, 7, TRasterPixelFormat::pfCustom},
                         {2, 8, TRasterPixelFormat::pfCustom}};
    for (const TRow& r : rows) EXPECT_EQ(TColorManager::PixelFormatOf(r.Samples, r.Bits), r.Format) << int(r.Samples) << "x" << int(r.Bits);
}

// Each table holds a factor times (index - 128), rounded to the nearest integer. With the default
// weights the red factor is 1.402, so index 0 gives -179.456, stored as -179, and index 255 gives
// 178.054, stored as 178. The green tables fall as the index rises, because chroma is subtracted
// from green.
TEST(ColorManagerTest, ChromaTablesUseTheDefaultWeights) {
    TColorManager m;
    m.SetSourceColorScheme(csYCbCr);
    TBytes px{0, 0, 0}, out(3);
    m.ConvertRow(px.data(), out.data(), 1);
    EXPECT_EQ(m.CrToRedTable()[0], -179);
    EXPECT_EQ(m.CbToBlueTable()[0], -227);
    EXPECT_EQ(m.CrToGreenTable()[0], 91);
    EXPECT_EQ(m.CbToGreenTable()[0], 44);
    EXPECT_EQ(m.CrToRedTable()[255], 178);
    EXPECT_EQ(m.CbToBlueTable()[255], 225);
    EXPECT_EQ(m.CrToGreenTable()[255], -91);
    EXPECT_EQ(m.CbToGreenTable()[255], -44);
}

// The palette must be spread in the same way as the converter rescales indices. Going from 4 to 8
// bits, index k becomes 17 * k, so colour k has to stand at entry 17 * k, up to colour 15 at entry
// 255.
TEST(ColorManagerTest, PalettesMatchTheIndexRescaling) {
    TColorManager m;
    m.SetSourceBitsPerSample(4);
    m.SetTargetBitsPerSample(8);
    TBytes colours(16 * 3);
    for (int k = 0; k < 16; ++k) colours[3 * k] = uint8_t(k), colours[3 * k + 1] = uint8_t(100 + k), colours[3 * k + 2] = 7;
    const void* data[1] = {colours.data()};
    const TRasterPalette palette = m.CreateColorPalette(data, pfInterlaced8Triple, 16, false);
    ASSERT_EQ(palette.Entries.size(), 256u);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(palette.Entries[17 * k], (TPaletteEntry{uint8_t(k), uint8_t(100 + k), 7, 0}));
    // RGB true reads blue first at 8 bits and red first at 16 bits.
    m.SetSourceBitsPerSample(8);
    const TBytes bgr{1, 2, 3};
    const void* bgrData[1] = {bgr.data()};
    EXPECT_EQ(m.CreateColorPalette(bgrData, pfInterlaced8Triple, 1, true).Entries[0], (TPaletteEntry{3, 2, 1, 0}));
    const TBytes rgb16 = Words({0x0101, 0x0202, 0xFFFF});
    const void* rgb16Data[1] = {rgb16.data()};
    // The 16-bit words narrow by 257: 0x0101 gives 1, 0x0202 gives 2 and 0xFFFF gives 255.
    EXPECT_EQ(m.CreateColorPalette(rgb16Data, pfInterlaced16Triple, 1, true).Entries[0], (TPaletteEntry{1, 2, 255, 0}));
    // A 16-bit source's rescaled indices never read past the entries given.
    m.SetSourceBitsPerSample(16);
    const TRasterPalette wide = m.CreateColorPalette(data, pfInterlaced8Triple, 16, false);
    ASSERT_EQ(wide.Entries.size(), 256u);
    // Entry 255 is the last of the 16 colours given, (15, 115, 7), the same as in the 4-bit
    // palette.
    EXPECT_EQ(wide.Entries[255], palette.Entries[255]);

    TColorManager grey;
    // The size follows bits times samples. One bit of one sample gives 2 entries, while four bits
    // of three samples stop at 256 instead of 4096. The argument true puts white at entry 0.
    grey.SetTargetBitsPerSample(1);
    grey.SetTargetSamplesPerPixel(1);
    const TRasterPalette bilevel = grey.CreateGrayscalePalette(true);
    ASSERT_EQ(bilevel.Entries.size(), 2u);
    EXPECT_EQ(bilevel.Entries[0], (TPaletteEntry{255, 255, 255, 0}));
    EXPECT_EQ(bilevel.Entries[1], (TPaletteEntry{0, 0, 0, 0}));
    grey.SetTargetBitsPerSample(4);
    grey.SetTargetSamplesPerPixel(3);
    const TRasterPalette capped = grey.CreateGrayscalePalette(false);
    ASSERT_EQ(capped.Entries.size(), 256u);
    EXPECT_EQ(capped.Entries[200], (TPaletteEntry{200, 200, 200, 0}));
}

// Two data units of a 2 x 2 subsampled row group: four luma bytes, Cb, Cr each.
class SubsamplingTest : public ::testing::Test {
protected:
    void SetUp() override {
        const float weights[1] = {0.299f};
        FManager.SetYCbCrParameters(weights, 2, 2);
        FManager.SetSourceColorScheme(csYCbCr);
        FManager.SetTargetColorScheme(csRGB);
    }
    // The target holds exactly four RGB pixels of 8 bits. Each call asks for one output row, and
    // whether the source is read depends on how far the manager is within the current group.
    TBytes Row(const TBytes& source, uint8_t mask = 0xFF) {
        TBytes target(12);
        FManager.ConvertRow(source.data(), target.data(), 4, mask);
        return target;
    }
    TColorManager FManager;
    // Grey chroma, so each pixel is its luma.
    const TBytes FGroupA{10, 20, 30, 40, 128, 128, 50, 60, 70, 80, 128, 128};
    const TBytes FGroupB{1, 2, 3, 4, 128, 128, 5, 6, 7, 8, 128, 128};
};

// Chroma 128 adds nothing to any channel, so a pixel's three bytes all equal its luma, in RGB and
// BGR order alike.
TBytes Grey(std::initializer_list<uint8_t> lumas) {
    TBytes b;
    for (uint8_t l : lumas) b.insert(b.end(), {l, l, l});
    return b;
}

// A unit stores its luma as two pixels of the upper row, then two of the lower. Group A therefore
// gives 10, 20 and 50, 60 first, then 30, 40 and 70, 80. With a vertical subsampling of 2 the
// group is used up after two calls, and the third call reads its source again.
TEST_F(SubsamplingTest, AGroupIsDecodedOnceAndServedRowByRow) {
    EXPECT_EQ(Row(FGroupA), Grey({10, 20, 50, 60}));
    // The second row comes from the buffer, whatever the source and the mask say.
    EXPECT_EQ(Row(FGroupB, 0x80), Grey({30, 40, 70, 80}));
    EXPECT_EQ(Row(FGroupB), Grey({1, 2, 5, 6}));
}

// Both changes come while the second row of a group is still waiting in the buffer. Without a
// restart the first check would get 30, 40, 70, 80 from group A, and the last one 3, 4, 7, 8 from
// group B.
TEST_F(SubsamplingTest, ANewConversionStartsANewGroup) {
    Row(FGroupA);
    // Half-way through a group, new parameters (a new image) start from its first row.
    const float weights[1] = {0.299f};
    FManager.SetYCbCrParameters(weights, 2, 2);
    EXPECT_EQ(Row(FGroupB), Grey({1, 2, 5, 6}));
    // So does a new choice of converter.
    FManager.SetTargetColorScheme(csBGR);
    EXPECT_EQ(Row(FGroupA), Grey({10, 20, 50, 60}));
}

// The checks must come before any write: the 12-byte target of Row is too small for four RGBA
// pixels (16 bytes) or four RGB pixels of 16 bits (24 bytes). Each setting is put back before the
// next one is broken, so that only one check can fail at a time.
TEST_F(SubsamplingTest, TheFirstRowOfAGroupChecksItsSettings) {
    EXPECT_EQ(RaisedMessage<EAssertionFailed>([&] { Row(FGroupA, 0x80); }),
              "Mask FF expected in RowConvertSubsamplingYCbCr2RGB");
    FManager.SetTargetColorScheme(csRGBA);
    EXPECT_EQ(RaisedMessage<EAssertionFailed>([&] { Row(FGroupA); }),
              "YCbCr with subsampled chromas and alpha channel not supported");
    FManager.SetTargetColorScheme(csRGB);
    FManager.SetSourceBitsPerSample(16);
    EXPECT_EQ(RaisedMessage<EAssertionFailed>([&] { Row(FGroupA); }),
              "Only YCbCr with 8 bits per sample is supported when subsampling occur");
    FManager.SetSourceBitsPerSample(8);
    FManager.SetTargetBitsPerSample(16);
    EXPECT_EQ(RaisedMessage<EAssertionFailed>([&] { Row(FGroupA); }),
              "Subsampled YCbCr can be converted only into 8-bit RGB");
}

TEST_F(SubsamplingTest, PlanarUnitsAndACutLastUnit) {
    // Three positions: the second unit is read whole, only its first pixel is written.
    const TBytes luma{10, 20, 30, 40, 50, 60, 70, 80}, cb{128, 128}, cr{128, 255};
    const void* planes[3] = {luma.data(), cb.data(), cr.data()};
    // Nine bytes for the three pixels and three guard bytes, which would change if the fourth
    // pixel of the cut unit were written.
    TBytes target(9 + 3, 0xEE);
    FManager.ConvertRow(TRowSource(planes, 3), target.data(), 3);
    EXPECT_EQ(TBytes(target.begin(), target.begin() + 6), Grey({10, 20}));
    // Red of the third pixel: luma 50 plus 178, the red table's value for Cr 255. It shows that
    // the second unit takes its own chroma and not that of the first.
    EXPECT_EQ(target[6], 50 + 178);
    EXPECT_EQ(TBytes(target.begin() + 9, target.end()), TBytes(3, 0xEE));
}

}  // namespace
}  // namespace tarvik
