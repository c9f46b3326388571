// Rows per second turning stored samples into bitmap rows: the colour manager beside libtiff's
// TIFFReadRGBAStrip on the same uncompressed TIFF (10,000 pixels wide, 1,000 rows; the rate per
// row does not depend on the height). Both sides read the strips through libtiff, so the
// difference is the conversion. Layouts: 2 x 2 subsampled YCbCr, 8-bit CMYK, 4-bit palette
// and 16-bit RGB. The colour manager's side allocates nothing per row.
//
// Run: bench_raster_colour; the ratio is items_per_second of BM_Manager/<n> over BM_Libtiff/<n>.
#include "raster/GraphicColor.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace tarvik;

// 1000 rows in strips of 16 give 63 strips, the last with 8 rows. The strip height has to stay
// even, or a 2 x 2 YCbCr group would straddle two strips.
constexpr uint32_t kWidth = 10000, kHeight = 1000, kRowsPerStrip = 16;

// The values 0 to 3 are the benchmark arguments and also the indexes into kNames, so both lists
// must keep the same order.
enum TLayout { lYCbCr22, lCMYK, lPalette4, lRGB16 };
const char* const kNames[] = {"ycbcr22", "cmyk", "palette4", "rgb16"};

// The process id keeps two runs at the same time from overwriting each other's image.
std::string FileOf(TLayout layout) {
    return "/tmp/raster-base-bench-" + std::string(kNames[layout]) + "-" + std::to_string(getpid()) + ".tif";
}

// Writes the test image with libtiff: pseudo-random samples, uncompressed strips.
void WriteImage(TLayout layout) {
    TIFF* tif = TIFFOpen(FileOf(layout).c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
    std::vector<uint16_t> map(16);
    switch (layout) {
        case lYCbCr22: {
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
            TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
            // Black and white pairs for Y, Cb and Cr: luma uses the full range 0 to 255, chroma is
            // centred on 128.
            float refbw[6] = {0, 255, 128, 255, 128, 255};
            TIFFSetField(tif, TIFFTAG_REFERENCEBLACKWHITE, refbw);
            break;
        }
        case lCMYK:
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
            break;
        case lPalette4: {
            // The bit depth has to be set before the colour map, because libtiff takes the map's
            // length from it: 4 bits mean 16 entries per channel.
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 4);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
            // A grey ramp over the full 16-bit range: entry 1 is 4369 and entry 15 is 15 * 4369 =
            // 65535.
            for (int i = 0; i < 16; ++i) map[i] = uint16_t(i * 4369);
            TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
            break;
        }
        case lRGB16:
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            break;
    }
    // The size follows from the tags set above, so it can't be asked for earlier. For YCbCr, 5000
    // groups of 6 bytes cover two rows, and 8 such group rows make 240,000 bytes.
    std::vector<uint8_t> strip(size_t(TIFFStripSize(tif)));
    uint32_t seed = 12345;
    for (uint8_t& b : strip) {
        // The product wraps modulo 2^32. The byte comes from bits 16 to 23, since the low bits of
        // such a generator repeat after short periods. The fixed seed gives both benchmarks the
        // same samples.
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
        // Strip 62 starts at row 992, leaving min(16, 8) = 8 rows. Every strip gets the same
        // bytes, the last one just fewer of them.
        const uint32_t rows = std::min(kRowsPerStrip, kHeight - s * kRowsPerStrip);
        TIFFWriteEncodedStrip(tif, s, strip.data(), TIFFVStripSize(tif, rows));
    }
    TIFFClose(tif);
}

void SetUpManager(TColorManager& m, TLayout layout) {
    switch (layout) {
        case lYCbCr22: {
            // These are also libtiff's default weights, which apply on its side because WriteImage
            // stores none in the file.
            const float weights[3] = {0.299f, 0.587f, 0.114f};
            m.SetYCbCrParameters(weights, 2, 2);
            m.SetSourceColorScheme(csYCbCr);
            m.SetTargetColorScheme(csBGR);
            break;
        }
        case lCMYK:
            m.SetSourceColorScheme(csCMYK);
            m.SetSourceSamplesPerPixel(4);
            m.SetTargetColorScheme(csBGR);
            break;
        case lPalette4:
            m.SetSourceColorScheme(csIndexed);
            m.SetSourceBitsPerSample(4);
            m.SetSourceSamplesPerPixel(1);
            // The target is indexed too, so the manager is given no colour map.
            m.SetTargetColorScheme(csIndexed);
            m.SetTargetSamplesPerPixel(1);
            break;
        case lRGB16:
            m.SetSourceBitsPerSample(16);
            m.SetSourceColorScheme(csRGB);
            m.SetTargetColorScheme(csBGR);
            break;
    }
}

// Writing the image, opening it and allocating the buffers happen before the timed loop. A pass
// sets up one manager and uses it for all 1000 rows.
void BM_Manager(benchmark::State& state) {
    const auto layout = TLayout(state.range(0));
    WriteImage(layout);
    TIFF* tif = TIFFOpen(FileOf(layout).c_str(), "r");
    std::vector<uint8_t> strip(size_t(TIFFStripSize(tif)));
    // Four bytes per pixel leave room for the widest target row used here, three-byte BGR.
    std::vector<uint8_t> row(size_t(kWidth) * 4);
    // A subsampled strip holds row groups of two rows; the others hold one row after another.
    const size_t step = layout == lYCbCr22 ? size_t(kWidth / 2) * 6 : size_t(TIFFScanlineSize(tif));
    for (auto _ : state) {
        TColorManager m;
        SetUpManager(m, layout);
        for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
            TIFFReadEncodedStrip(tif, s, strip.data(), tmsize_t(strip.size()));
            const uint32_t rows = std::min(kRowsPerStrip, kHeight - s * kRowsPerStrip);
            for (uint32_t r = 0; r < rows; ++r) {
                // Both rows of a YCbCr group get the same address: r = 4 and r = 5 start at 2 *
                // 30,000 = 60,000. In the other layouts each row has its own offset.
                const size_t at = layout == lYCbCr22 ? (r / 2) * step : r * step;
                m.ConvertRow(strip.data() + at, row.data(), kWidth);
            }
        }
        benchmark::DoNotOptimize(row.data());
    }
    // An item is one row, so items_per_second reads as rows per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * kHeight);
    state.SetLabel(kNames[layout]);
    TIFFClose(tif);
    std::remove(FileOf(layout).c_str());
}

void BM_Libtiff(benchmark::State& state) {
    const auto layout = TLayout(state.range(0));
    WriteImage(layout);
    TIFF* tif = TIFFOpen(FileOf(layout).c_str(), "r");
    std::vector<uint32_t> raster(size_t(kWidth) * kRowsPerStrip);
    for (auto _ : state) {
        // TIFFReadRGBAStrip accepts only the first row of a strip, hence the step of
        // kRowsPerStrip. The call at row 992 fills just 8 rows of the raster.
        for (uint32_t row = 0; row < kHeight; row += kRowsPerStrip) TIFFReadRGBAStrip(tif, row, raster.data());
        benchmark::DoNotOptimize(raster.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kHeight);
    state.SetLabel(kNames[layout]);
    TIFFClose(tif);
    std::remove(FileOf(layout).c_str());
}

// DenseRange includes both ends, so it covers the four values of TLayout; a new layout needs a
// higher end here and on the next line.
BENCHMARK(BM_Manager)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libtiff)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
