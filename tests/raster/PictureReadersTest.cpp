// The picture readers against files written by independent tools (tests/fixtures/raster/formats,
// made by make-fixtures.sh there): each fixture's pixels equal what pngtopnm, giftopnm or
// ImageMagick decode from it, and the registry's content test names each fixture's reader.
#include "platform/rtl/Classes.h"
#include "raster/ContainerGraphics.h"
#include "raster/GIFGraphic.h"
#include "raster/OlderRasterGraphics.h"
#include "raster/PNGGraphic.h"
#include "support/FixturePaths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Fixtures and their reference files share this folder.
std::string FormatsFixture(const std::string& Name) { return FixturePath("raster/formats/" + Name); }

// A binary pixel map of maxval 255, as the reference tools wrote it.
struct TReference {
    int Width = 0, Height = 0;
    // Rows from the top without padding: pixel (x, y) starts at (y * Width + x) * 3.
    std::vector<uint8_t> RGB;
};

// Reads a P6 file: three header numbers, then the samples. The checks are of the EXPECT kind
// because gtest's ASSERT macros return without a value and so cannot be used in a function that
// returns one.
TReference ReadReference(const std::string& Path) {
    TFileStream f(Path, fmOpenRead);
    std::vector<uint8_t> bytes(size_t(f.GetSize()));
    f.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    // Starts after the two characters of "P6", so that the 6 is not taken for the width.
    size_t at = 2;
    auto number = [&] {
        // Skips to the next digit. A '#' skips the rest of its line first, so digits inside a
        // comment do not count: in "P6\n# 2\n21 13\n255\n" the first number is 21.
        while (at < bytes.size() && (bytes[at] < '0' || bytes[at] > '9')) {
            if (bytes[at] == '#')
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            ++at;
        }
        int v = 0;
        while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') v = v * 10 + (bytes[at++] - '0');
        // The position is left on the character after the last digit, which the start of the
        // samples below depends on.
        return v;
    };
    TReference r;
    EXPECT_EQ(bytes[1], '6') << Path;
    // The three calls must stay in this order, because each one moves the shared position on to
    // the next number.
    r.Width = number();
    r.Height = number();
    EXPECT_EQ(number(), 255) << Path;
    // Exactly one whitespace byte separates the maximum value from the samples. Skipping more
    // could swallow a first sample that happens to equal a space or line feed.
    r.RGB.assign(bytes.begin() + int64_t(at) + 1, bytes.end());
    EXPECT_EQ(r.RGB.size(), size_t(r.Width) * size_t(r.Height) * 3) << Path;
    return r;
}

struct TFixtureCase {
    const char* File;
    // A function pointer rather than the class itself, so the table needs no class object to exist
    // while static data is being initialised. The class is asked for when a test runs.
    TGraphicClass (*Class)();
    // The largest difference allowed in a single channel, not the sum over the three.
    int Tolerance;  // 16-bit samples: the reference rounds, the reader truncates
};

// Each row feeds both tests below and needs its reference beside it under the full file name plus
// ".ppm", such as png-g1.png.ppm. A new row without that file fails the pixel test.
const TFixtureCase kFixtureCases[] = {
    {"png-g1.png", &TPNGGraphic::StaticClass, 0},
    {"png-g2.png", &TPNGGraphic::StaticClass, 0},
    {"png-g4.png", &TPNGGraphic::StaticClass, 0},
    {"png-g8.png", &TPNGGraphic::StaticClass, 0},
    {"png-g16.png", &TPNGGraphic::StaticClass, 1},
    {"png-rgb8.png", &TPNGGraphic::StaticClass, 0},
    {"png-rgb16.png", &TPNGGraphic::StaticClass, 1},
    {"png-ga8.png", &TPNGGraphic::StaticClass, 0},
    {"png-ga16.png", &TPNGGraphic::StaticClass, 1},
    {"png-rgba8.png", &TPNGGraphic::StaticClass, 0},
    {"png-rgba16.png", &TPNGGraphic::StaticClass, 1},
    {"png-p1.png", &TPNGGraphic::StaticClass, 0},
    {"png-p2.png", &TPNGGraphic::StaticClass, 0},
    {"png-p4.png", &TPNGGraphic::StaticClass, 0},
    {"png-p8.png", &TPNGGraphic::StaticClass, 0},
    {"png-p-trns.png", &TPNGGraphic::StaticClass, 0},
    {"png-rgb8-adam7.png", &TPNGGraphic::StaticClass, 0},
    {"png-g4-adam7.png", &TPNGGraphic::StaticClass, 0},
    {"png-bkgd.png", &TPNGGraphic::StaticClass, 0},
    {"gif-plain.gif", &TGIFGraphic::StaticClass, 0},
    {"gif-interlaced.gif", &TGIFGraphic::StaticClass, 0},
    {"gif-animated.gif", &TGIFGraphic::StaticClass, 0},
    {"tga-rle-top.tga", &TTargaGraphic::StaticClass, 0},
    {"tga-rle-bottom.tga", &TTargaGraphic::StaticClass, 0},
    {"tga-plain.tga", &TTargaGraphic::StaticClass, 0},
    {"tga-15.tga", &TTargaGraphic::StaticClass, 1},
    {"tga-16.tga", &TTargaGraphic::StaticClass, 1},
    {"tga-32.tga", &TTargaGraphic::StaticClass, 0},
    {"tga-mapped.tga", &TTargaGraphic::StaticClass, 0},
    {"tga-grey.tga", &TTargaGraphic::StaticClass, 0},
    {"pcx-1.pcx", &TPCXGraphic::StaticClass, 0},
    {"pcx-4.pcx", &TPCXGraphic::StaticClass, 0},
    {"pcx-4packed.pcx", &TPCXGraphic::StaticClass, 0},
    {"pcx-8.pcx", &TPCXGraphic::StaticClass, 0},
    {"pcx-24.pcx", &TPCXGraphic::StaticClass, 0},
    {"pnm-p1.pbm", &TPPMGraphic::StaticClass, 0},
    {"pnm-p2.pgm", &TPPMGraphic::StaticClass, 0},
    {"pnm-p3.ppm", &TPPMGraphic::StaticClass, 0},
    {"pnm-p4.pbm", &TPPMGraphic::StaticClass, 0},
    {"pnm-p5.pgm", &TPPMGraphic::StaticClass, 0},
    {"pnm-p6.ppm", &TPPMGraphic::StaticClass, 0},
    {"pnm-p6-16.ppm", &TPPMGraphic::StaticClass, 0},
    {"pnm-p6-1023.ppm", &TPPMGraphic::StaticClass, 1},
    {"pnm-p5-16.pgm", &TPPMGraphic::StaticClass, 1},
    {"sgi-rgb.sgi", &TSGIGraphic::StaticClass, 0},
    {"sgi-rgb-rle.sgi", &TSGIGraphic::StaticClass, 0},
    {"sgi-rgba.sgi", &TSGIGraphic::StaticClass, 0},
    {"sgi-grey.sgi", &TSGIGraphic::StaticClass, 0},
    {"sgi-grey16.sgi", &TSGIGraphic::StaticClass, 1},
    {"sgi-rgb16-rle.sgi", &TSGIGraphic::StaticClass, 1},
    {"psd-rgb.psd", &TPSDGraphic::StaticClass, 0},
    {"psd-cmyk.psd", &TPSDGraphic::StaticClass, 1},
    {"psd-grey.psd", &TPSDGraphic::StaticClass, 0},
    {"psd-layers.psd", &TPSDGraphic::StaticClass, 0},
    {"eps-preview.eps", &TEPSGraphic::StaticClass, 0},
};

class PictureFixtures : public ::testing::TestWithParam<TFixtureCase> {};

TEST_P(PictureFixtures, DecodedPixelsEqualTheIndependentDecoder) {
    const TFixtureCase& c = GetParam();
    const TReference ref = ReadReference(FormatsFixture(std::string(c.File) + ".ppm"));
    // The object comes from the class named in the row, not from the registry, so a wrong content
    // test cannot hide a decoding error or cause one here.
    const std::unique_ptr<TGraphic2> graphic = c.Class()->Create();
    graphic->LoadFromFile(FormatsFixture(c.File));
    // Fatal, because the loop uses one pair of coordinates for both pictures and would read
    // outside the smaller one.
    ASSERT_EQ(graphic->Width(), ref.Width);
    ASSERT_EQ(graphic->Height(), ref.Height);
    int worst = 0, wx = 0, wy = 0;
    for (int y = 0; y < ref.Height; ++y)
        for (int x = 0; x < ref.Width; ++x) {
            const TColor got = graphic->Pixel(x, y);
            const uint8_t* want = &ref.RGB[(size_t(y) * size_t(ref.Width) + size_t(x)) * 3];
            // The difference of a pixel is that of its worst channel: 10, 20, 30 against 10, 21,
            // 28 gives 2.
            const int d = std::max({std::abs(GetRValue(got) - want[0]), std::abs(GetGValue(got) - want[1]),
                                    std::abs(GetBValue(got) - want[2])});
            // The strict comparison keeps the first of several equally bad pixels. One check after
            // the loop then reports a single position instead of a failure for each pixel.
            if (d > worst) worst = d, wx = x, wy = y;
        }
    EXPECT_LE(worst, c.Tolerance) << "worst pixel at " << wx << "," << wy;
}

TEST_P(PictureFixtures, ContentNamesTheReader) {
    const TFixtureCase& c = GetParam();
    // Compares class objects by identity, so a reader derived from the expected class does not
    // pass.
    EXPECT_EQ(FileFormatList().GraphicFromContent(FormatsFixture(c.File)), c.Class());
}

INSTANTIATE_TEST_SUITE_P(Formats, PictureFixtures, ::testing::ValuesIn(kFixtureCases),
                         [](const ::testing::TestParamInfo<TFixtureCase>& info) {
                             // gtest accepts only letters, digits and underscores in these names,
                             // so "png-g1.png" becomes "png_g1_png". The results must stay
                             // distinct: two files differing only in punctuation would clash.
                             std::string name = info.param.File;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// Random bytes are no picture of any reader that looks at the content: only the wavelet
// readers, which leave the content test to their libraries, are left to answer.
TEST(PictureContent, RandomBytesAreNoReadersPicture) {
    // The seed is fixed and the C++ standard defines this generator's sequence, so each run tests
    // the same bytes and a failing round can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 20; ++round) {
        // The sizes run from 40 to 9540 bytes, so readers meet both very short and longer input.
        std::vector<uint8_t> bytes(size_t(40 + round * 500));
        for (uint8_t& b : bytes) b = uint8_t(random());
        TBytesStream stream(bytes);
        const TGraphicClass found = FileFormatList().GraphicFromContent(stream);
        // Fatal, because the next line reads the name through the pointer.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->ClassName, "TECWGraphic") << "round " << round;
        // However many readers have looked at the stream, it must be back at its start for the one
        // that loads it.
        EXPECT_EQ(stream.GetPosition(), 0);
    }
}

// Every reader's row is in the registry, and the order of probing is the registration order.
TEST(PictureContent, RegistryHoldsEveryReaderInOrder) {
    std::vector<std::string> names;
    // The registry can also hold classes that are not derived from TGraphic2, and these are left
    // out of the comparison.
    for (const auto& entry : FileFormatList().ClassList())
        if (entry->GraphicClass->InheritsFrom(TGraphic2::StaticClass())) names.push_back(entry->GraphicClass->ClassName);
    const std::vector<std::string> expected = {
        "TGraphic2",   "TTargaGraphic", "TTIFFGraphic", "TEPSGraphic",   "TPCXGraphic",      "TRLAGraphic",
        "TSGIGraphic", "TPSDGraphic",   "TPPMGraphic",  "TAutodeskGraphic", "TPCDGraphic",   "TGIFGraphic",
        "TCUTGraphic", "TPSPGraphic"};
    // Only the first names are compared, so readers registered after these do not break the test.
    // The size check must be fatal, or the range below could run past the end of the names.
    ASSERT_GE(names.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + int64_t(expected.size())), expected);
    EXPECT_EQ(FileFormatList().GraphicFromExtension("pcc"), TPCXGraphic::StaticClass());
    // The lookup takes a whole file name as well as a bare extension.
    EXPECT_EQ(FileFormatList().GraphicFromExtension("photo.rgba"), TSGIGraphic::StaticClass());
    EXPECT_EQ(FileFormatList().GraphicFromExtension("png"), TPNGGraphic::StaticClass());
}

}  // namespace
}  // namespace tarvik
