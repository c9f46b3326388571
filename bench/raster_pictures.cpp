// Whole pictures decoded by the picture readers, beside netpbm's decoders in the same run:
//   <format>_ours  LoadFromFile of the reader into its bitmap;
//   <format>_peer  pngtopnm, giftopnm or tgatoppm writing the pixel map to /dev/null, as a
//                  process (its start is counted: a few milliseconds against the decode).
// The pictures, 4000 x 3000, are made once per run, untimed, by ImageMagick from a smooth
// random picture: PNG RGB 8-bit and the same Adam7-interlaced, GIF (256 colours), run-length
// Targa. TARVIK_BENCH_PICTURES scales their side (a fraction, e.g. 0.25).
#include "raster/GIFGraphic.h"
#include "raster/OlderRasterGraphics.h"
#include "raster/PNGGraphic.h"
#include "Spawn.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

struct TPictureSet {
    std::filesystem::path Folder;
    std::string PNG, InterlacedPNG, GIF, Targa;
};

const TPictureSet& Pictures() {
    static const TPictureSet set = [] {
        TPictureSet s;
        s.Folder = tarvik_bench::DataFolder("TARVIK_BENCH_PICTURES_DIR", "tarvik-bench-pictures");
        const double scale = tarvik_bench::EnvScale("TARVIK_BENCH_PICTURES");
        const int w = std::max(16, int(4000 * scale)), h = std::max(16, int(3000 * scale));
        s.PNG = (s.Folder / "picture.png").string();
        s.InterlacedPNG = (s.Folder / "interlaced.png").string();
        s.GIF = (s.Folder / "picture.gif").string();
        s.Targa = (s.Folder / "picture.tga").string();
        const std::string size = std::to_string(w / 8) + "x" + std::to_string(h / 8);
        const std::string full = std::to_string(w) + "x" + std::to_string(h) + "!";
        const std::string base = (s.Folder / "base.ppm").string();
        if (!std::filesystem::exists(s.Targa)) {
            tarvik_bench::Spawn({"/usr/bin/convert", "-size", size, "xc:", "+noise", "Random", "-blur", "0x2",
                                  "-resize", full, base});
            tarvik_bench::Spawn({"/usr/bin/convert", base, "-define", "png:color-type=2", s.PNG});
            tarvik_bench::Spawn({"/usr/bin/convert", base, "-interlace", "PNG", "-define", "png:color-type=2",
                                  s.InterlacedPNG});
            tarvik_bench::Spawn({"/usr/bin/convert", base, "-colors", "256", s.GIF});
            tarvik_bench::Spawn({"/usr/bin/convert", base, "-compress", "RLE", s.Targa});
        }
        return s;
    }();
    return set;
}

template <typename G>
void Ours(benchmark::State& state, const std::string& File) {
    for (auto _ : state) {
        G picture;
        picture.LoadFromFile(File);
        benchmark::DoNotOptimize(picture.ScanLine(0));
    }
    state.SetItemsProcessed(state.iterations());
}

void Peer(benchmark::State& state, const char* Tool, const std::string& File) {
    for (auto _ : state)
        if (tarvik_bench::Spawn({"/bin/sh", "-c", std::string(Tool) + " '" + File + "' > /dev/null 2>&1"}) != 0)
            state.SkipWithError("the peer failed");
    state.SetItemsProcessed(state.iterations());
}

void BM_PNG_ours(benchmark::State& s) { Ours<tarvik::TPNGGraphic>(s, Pictures().PNG); }
void BM_PNG_peer(benchmark::State& s) { Peer(s, "pngtopnm", Pictures().PNG); }
void BM_InterlacedPNG_ours(benchmark::State& s) { Ours<tarvik::TPNGGraphic>(s, Pictures().InterlacedPNG); }
void BM_InterlacedPNG_peer(benchmark::State& s) { Peer(s, "pngtopnm", Pictures().InterlacedPNG); }
void BM_GIF_ours(benchmark::State& s) { Ours<tarvik::TGIFGraphic>(s, Pictures().GIF); }
void BM_GIF_peer(benchmark::State& s) { Peer(s, "giftopnm", Pictures().GIF); }
void BM_Targa_ours(benchmark::State& s) { Ours<tarvik::TTargaGraphic>(s, Pictures().Targa); }
void BM_Targa_peer(benchmark::State& s) { Peer(s, "tgatoppm", Pictures().Targa); }

BENCHMARK(BM_PNG_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PNG_peer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InterlacedPNG_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InterlacedPNG_peer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GIF_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GIF_peer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Targa_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Targa_peer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
