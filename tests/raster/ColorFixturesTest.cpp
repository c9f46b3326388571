// Real files against an independent decoder: the raw rows of TIFF files made by ImageMagick and
// libtiff's tools (tests/fixtures/raster/colour/make-fixtures.sh) are read with libtiff and
// converted by the colour manager; the pixels must equal libtiff's TIFFReadRGBAImage, or come
// within 1 where the two use different arithmetic.
#include "raster/GraphicColor.h"

#include "support/FixturePaths.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

struct TTiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TTiff = std::unique_ptr<TIFF, TTiffCloser>;

TTiff OpenFixture(const std::string& name) {
    TIFFSetWarningHandler(nullptr);
    return TTiff(TIFFOpen(FixturePath("raster/colour/" + name).c_str(), "r"));
}

struct TRGB {
    int R, G, B;
};

// libtiff's own decoding of the whole image, top row first.
std::vector<TRGB> LibtiffPixels(TIFF* tif, uint32_t& w, uint32_t& h) {
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<uint32_t> raster(size_t(w) * h);
    EXPECT_EQ(TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0), 1);
    std::vector<TRGB> out;
    for (uint32_t p : raster) out.push_back({int(TIFFGetR(p)), int(TIFFGetG(p)), int(TIFFGetB(p))});
    return out;
}

// The stored bytes of every strip, one after the other.
std::vector<uint8_t> RawImage(TIFF* tif) {
    std::vector<uint8_t> all;
    std::vector<uint8_t> strip(size_t(TIFFStripSize(tif)));
    for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
        const tmsize_t n = TIFFReadEncodedStrip(tif, s, strip.data(), tmsize_t(strip.size()));
        EXPECT_GT(n, 0);
        all.insert(all.end(), strip.begin(), strip.begin() + n);
    }
    return all;
}

// Converts each stored row (BytesPerRow apart) and compares with libtiff's pixels; Colour
// gives the colour of position x of a converted row.
void ExpectSameImage(TIFF* tif, TColorManager& m, size_t targetBytes, int tolerance,
                     const std::function<TRGB(const std::vector<uint8_t>&, uint32_t)>& Colour) {
    const std::vector<uint8_t> raw = RawImage(tif);
    const size_t rowBytes = size_t(TIFFScanlineSize(tif));
    uint32_t w = 0, h = 0;
    const std::vector<TRGB> expected = LibtiffPixels(tif, w, h);
    ASSERT_GE(raw.size(), rowBytes * h);
    std::vector<uint8_t> row(targetBytes);
    int worst = 0;
    for (uint32_t y = 0; y < h; ++y) {
        m.ConvertRow(raw.data() + y * rowBytes, row.data(), w);
        for (uint32_t x = 0; x < w; ++x) {
            const TRGB got = Colour(row, x), want = expected[size_t(y) * w + x];
            worst = std::max({worst, std::abs(got.R - want.R), std::abs(got.G - want.G), std::abs(got.B - want.B)});
        }
    }
    EXPECT_LE(worst, tolerance);
}

TRGB FromRGBRow(const std::vector<uint8_t>& row, uint32_t x) {
    return {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
}

TEST(ColorFixturesTest, PaletteAndMinIsWhiteGreyMatchLibtiff) {
    for (const char* name : {"palette8.tif", "palette4.tif", "miniswhite8.tif", "miniswhite1.tif"}) {
        SCOPED_TRACE(name);
        TTiff tif = OpenFixture(name);
        ASSERT_TRUE(tif);
        uint16_t bits = 0, photometric = 0;
        TIFFGetField(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
        TColorManager m;
        const bool palette = photometric == PHOTOMETRIC_PALETTE;
        m.SetSourceColorScheme(palette ? csIndexed : csG);
        m.SetTargetColorScheme(palette ? csIndexed : csG);
        m.SetSourceBitsPerSample(uint8_t(bits));
        m.SetTargetBitsPerSample(8);
        m.SetSourceSamplesPerPixel(1);
        m.SetTargetSamplesPerPixel(1);
        TRasterPalette colours;
        if (palette) {
            uint16_t *r, *g, *b;
            ASSERT_EQ(TIFFGetField(tif.get(), TIFFTAG_COLORMAP, &r, &g, &b), 1);
            const void* planes[3] = {r, g, b};
            colours = m.CreateColorPalette(planes, pfPlane16Triple, 1u << bits, false);
        } else {
            ASSERT_EQ(photometric, PHOTOMETRIC_MINISWHITE);
            colours = m.CreateGrayscalePalette(true);
        }
        ASSERT_EQ(colours.Entries.size(), 256u);
        // A 16-bit colour map entry becomes v div 257 here and its high byte in libtiff.
        ExpectSameImage(tif.get(), m, 64, palette ? 1 : 0, [&](const std::vector<uint8_t>& row, uint32_t x) {
            const TPaletteEntry& e = colours.Entries[row[x]];
            return TRGB{e.Red, e.Green, e.Blue};
        });
    }
}

TEST(ColorFixturesTest, CMYKMatchesLibtiffExactly) {
    TTiff tif = OpenFixture("cmyk.tif");
    ASSERT_TRUE(tif);
    TColorManager m;
    m.SetSourceColorScheme(csCMYK);
    m.SetSourceSamplesPerPixel(4);
    m.SetTargetColorScheme(csRGB);
    ExpectSameImage(tif.get(), m, 3 * 64, 0, FromRGBRow);
}

TEST(ColorFixturesTest, YCbCrWithoutSubsamplingComesWithinOne) {
    TTiff tif = OpenFixture("ycbcr11.tif");
    ASSERT_TRUE(tif);
    float* refbw = nullptr;
    ASSERT_EQ(TIFFGetFieldDefaulted(tif.get(), TIFFTAG_REFERENCEBLACKWHITE, &refbw), 1);
    ASSERT_FLOAT_EQ(refbw[2], 128);  // chroma centred as the tables are
    TColorManager m;
    m.SetSourceColorScheme(csYCbCr);
    m.SetTargetColorScheme(csRGB);
    ExpectSameImage(tif.get(), m, 3 * 64, 1, FromRGBRow);
}

// The 2 x 2 subsampled data units of a JPEG-coded YCbCr TIFF made by tiffcp, read raw through
// libtiff and stored again uncompressed (libtiff would hand a JPEG file's colours to the JPEG
// library for conversion; the uncompressed copy has libtiff convert them itself).
TEST(ColorFixturesTest, SubsampledYCbCrComesWithinOne) {
    TTiff jpeg = OpenFixture("ycbcr22jpeg.tif");
    ASSERT_TRUE(jpeg);
    uint32_t w = 0, h = 0, rowsPerStrip = 0;
    uint16_t hs = 0, vs = 0;
    TIFFGetField(jpeg.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(jpeg.get(), TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(jpeg.get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    TIFFGetFieldDefaulted(jpeg.get(), TIFFTAG_YCBCRSUBSAMPLING, &hs, &vs);
    ASSERT_EQ(hs, 2);
    ASSERT_EQ(vs, 2);
    const std::vector<uint8_t> units = RawImage(jpeg.get());

    TScratchFolder folder("raster-base-ycbcr");
    const std::string copy = folder.Dir() + "/ycbcr22.tif";
    {
        TTiff out(TIFFOpen(copy.c_str(), "w"));
        ASSERT_TRUE(out);
        TIFFSetField(out.get(), TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(out.get(), TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(out.get(), TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(out.get(), TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(out.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(out.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(out.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(out.get(), TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
        TIFFSetField(out.get(), TIFFTAG_ROWSPERSTRIP, h);
        float refbw[6] = {0, 255, 128, 255, 128, 255};
        TIFFSetField(out.get(), TIFFTAG_REFERENCEBLACKWHITE, refbw);
        std::vector<uint8_t> data = units;
        ASSERT_GT(TIFFWriteEncodedStrip(out.get(), 0, data.data(), tmsize_t(data.size())), 0);
    }
    TTiff tif(TIFFOpen(copy.c_str(), "r"));
    ASSERT_TRUE(tif);
    std::vector<TRGB> expected = LibtiffPixels(tif.get(), w, h);

    TColorManager m;
    const float weights[3] = {0.299f, 0.587f, 0.114f};
    m.SetYCbCrParameters(weights, 2, 2);
    m.SetSourceColorScheme(csYCbCr);
    m.SetTargetColorScheme(csRGB);
    const size_t groupBytes = size_t((w + 1) / 2) * 6;
    std::vector<uint8_t> row(size_t(w) * 3);
    int worst = 0;
    for (uint32_t y = 0; y < h; ++y) {
        // The first row of a group reads its units; the second is served from the buffer.
        m.ConvertRow(units.data() + (y / 2) * groupBytes, row.data(), w);
        for (uint32_t x = 0; x < w; ++x) {
            const TRGB got = FromRGBRow(row, x), want = expected[size_t(y) * w + x];
            worst = std::max({worst, std::abs(got.R - want.R), std::abs(got.G - want.G), std::abs(got.B - want.B)});
        }
    }
    EXPECT_LE(worst, 1);
}

// libtiff's CIE L*a*b* routines, set up with the white point (X = Y = Z = 1), the linear
// matrix and the unit gamma of our rule, decode the same samples within 1 wherever both use the
// cube law (libtiff picks the linear segment per component, our rule by L* alone).
TEST(ColorFixturesTest, CIELabComesWithinOneOfLibtiffsRoutines) {
    TTiff tif = OpenFixture("lab.tif");
    ASSERT_TRUE(tif);
    uint32_t w = 0, h = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    const std::vector<uint8_t> raw = RawImage(tif.get());
    const size_t rowBytes = size_t(TIFFScanlineSize(tif.get()));

    TIFFDisplay display = {{{2.998f, -1.458f, -0.541f}, {-0.952f, 1.893f, 0.059f}, {0.099f, -0.198f, 1.099f}},
                           1.0f, 1.0f, 1.0f, 255, 255, 255, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    float white[3] = {1.0f, 1.0f, 1.0f};
    auto cielab = std::make_unique<TIFFCIELabToRGB>();
    ASSERT_EQ(TIFFCIELabToRGBInit(cielab.get(), &display, white), 0);

    TColorManager m;
    m.SetSourceColorScheme(csCIELab);
    m.SetSourceOptions(coLabByteRange);
    m.SetTargetColorScheme(csRGB);
    std::vector<uint8_t> row(size_t(w) * 3);
    int worst = 0;
    uint32_t compared = 0;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = raw.data() + y * rowBytes;
        m.ConvertRow(src, row.data(), w);
        for (uint32_t x = 0; x < w; ++x) {
            const float L = src[3 * x] * 100.0f / 255.0f, t = (L + 16) / 116;
            if (L < 8.856f || t + int8_t(src[3 * x + 1]) / 500.0f < 0.2069f || t - int8_t(src[3 * x + 2]) / 200.0f < 0.2069f)
                continue;
            ++compared;
            float X, Y, Z;
            uint32_t r, g, b;
            TIFFCIELabToXYZ(cielab.get(), src[3 * x], int8_t(src[3 * x + 1]), int8_t(src[3 * x + 2]), &X, &Y, &Z);
            TIFFXYZToRGB(cielab.get(), X, Y, Z, &r, &g, &b);
            const TRGB got = FromRGBRow(row, x);
            worst = std::max({worst, std::abs(got.R - int(r)), std::abs(got.G - int(g)), std::abs(got.B - int(b))});
        }
    }
    EXPECT_LE(worst, 1);
    EXPECT_GT(compared, w * h / 2);
}

}  // namespace
}  // namespace tarvik
