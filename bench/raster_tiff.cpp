// Large TIFFs, beside GDAL in the same run:
//   Pyramid/<layout>_ours  the whole conversion of a TIFF into a tiled JPEG pyramid (tiles of
//                          100, quality 80, every level), in a child process of its own so that
//                          its peak memory ("peak_MiB") is its own;
//   Pyramid/<layout>_gdal  gdal_translate -co TILED=YES -co COMPRESS=JPEG, then gdaladdo on the
//                          result (peak: the larger of the two runs);
//   LoadRect/<layout>_ours 64 windows of 1024 x 768 read by the TIFF reader (InitFromStream once,
//                          then LoadRect per window);
//   LoadRect/<layout>_gdal the same windows read by python3-gdal's ReadAsArray, timed inside the
//                          Python process (its start is not counted).
// Layouts of the 20000 x 20000 RGB TIFFs: tiled 256 x 256 without compression, with LZW, deflate
// and JPEG (quality 85, YCbCr), and stripped LZW. They are made once per run, untimed, by
// ImageMagick and gdal_translate from a smooth random picture. TARVIK_BENCH_RASTER scales their
// side (a fraction, e.g. 0.25); TARVIK_BENCH_RASTER_DIR names a folder that keeps them (they
// take about 4 GB: give a folder on disk, not the default one in memory).
#include "raster/JPEGPyramid.h"
#include "raster/TIFFGraphic.h"
#include "Spawn.h"
#include "platform/rtl/Classes.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

int32_t Side() { return int32_t(20000 * tarvik_bench::EnvScale("TARVIK_BENCH_RASTER")); }

const fs::path& Work() {
    static const fs::path dir = tarvik_bench::DataFolder("TARVIK_BENCH_RASTER_DIR", "tarvik-bench-raster");
    return dir;
}

void Run(const std::string& Command) {
    if (std::system(Command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", Command.c_str());
        std::abort();
    }
}

// The TIFF of a layout ("tiled-none", "tiled-lzw", "tiled-deflate", "tiled-jpeg",
// "stripped-lzw"), made on first use.
fs::path Source(const std::string& Layout) {
    const std::string side = std::to_string(Side());
    const fs::path tif = Work() / (Layout + "-" + side + ".tif");
    if (fs::exists(tif)) return tif;
    const fs::path seed = Work() / "seed.tif";
    if (!fs::exists(seed)) Run("convert -seed 7 -size 800x800 plasma:fractal -depth 8 '" + seed.string() + "'");
    const bool tiled = Layout.rfind("tiled-", 0) == 0;
    const std::string codec = Layout.substr(Layout.find('-') + 1);
    std::string options = tiled ? " -co TILED=YES -co BLOCKXSIZE=256 -co BLOCKYSIZE=256" : "";
    if (codec == "lzw") options += " -co COMPRESS=LZW";
    if (codec == "deflate") options += " -co COMPRESS=DEFLATE";
    if (codec == "jpeg") options += " -co COMPRESS=JPEG -co PHOTOMETRIC=YCBCR -co JPEG_QUALITY=85";
    Run("gdal_translate -q -of GTiff -outsize " + side + " " + side + " -r bilinear" + options + " '" +
        seed.string() + "' '" + tif.string() + "'");
    return tif;
}
fs::path Source(bool Tiled) { return Source(std::string(Tiled ? "tiled-lzw" : "stripped-lzw")); }

// Our conversion in a child process; its peak memory in MiB, -1 on failure.
double ConvertOurs(const fs::path& Tif, const fs::path& Out) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int code = 0;
        try {
            TFileStream source(Tif.string(), fmOpenRead);
            TFileStream dest(Out.string(), fmCreate);
            ConvertTIFFToIJP(source, dest, 100, 80);
        } catch (...) {
            code = 1;
        }
        _exit(code);
    }
    return tarvik_bench::ReapPeak(pid);
}

double ConvertGDAL(const fs::path& Tif, const fs::path& Out) {
    const double translate = tarvik_bench::SpawnPeak({"/usr/bin/gdal_translate", "-q", "-co", "TILED=YES", "-co",
                                                      "COMPRESS=JPEG", Tif.string(), Out.string()});
    if (translate < 0) return -1;
    const double overviews = tarvik_bench::SpawnPeak({"/usr/bin/gdaladdo", "-q", Out.string()});
    return overviews < 0 ? -1 : std::max(translate, overviews);
}

void BM_Pyramid(benchmark::State& state, bool Tiled, bool Ours) {
    const fs::path tif = Source(Tiled);
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path out = Work() / (Ours ? "out.ijp" : "out-gdal.tif");
        fs::remove(out);
        state.ResumeTiming();
        peak = Ours ? ConvertOurs(tif, out) : ConvertGDAL(tif, out);
        if (peak < 0) state.SkipWithError("the conversion failed");
        state.PauseTiming();
        state.counters["out_MiB"] = double(fs::file_size(out)) / (1 << 20);
        fs::remove(out);
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = peak;
}

constexpr int32_t kWindowWidth = 1024, kWindowHeight = 768;

// The windows both readers read: spread over the image by a fixed sequence.
std::vector<std::pair<int32_t, int32_t>> Windows() {
    std::vector<std::pair<int32_t, int32_t>> w;
    const int32_t spanX = std::max(1, Side() - kWindowWidth), spanY = std::max(1, Side() - kWindowHeight);
    uint32_t x = 12345;
    for (int i = 0; i < 64; ++i) {
        x = x * 1103515245u + 12345u;
        const int32_t a = int32_t((x >> 8) % uint32_t(spanX));
        x = x * 1103515245u + 12345u;
        w.emplace_back(a, int32_t((x >> 8) % uint32_t(spanY)));
    }
    return w;
}

void BM_LoadRectOurs(benchmark::State& state, const std::string& Layout) {
    const fs::path tif = Source(Layout);
    const auto windows = Windows();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TFileStream stream(tif.string(), fmOpenRead);
        TTIFFGraphic reader;
        if (!reader.InitFromStream(stream)) state.SkipWithError("not read");
        for (const auto& [x, y] : windows) {
            reader.LoadRect(TRect{x, y, x + kWindowWidth, y + kWindowHeight});
            benchmark::DoNotOptimize(reader.ScanLine(0));
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(windows.size()));
}

void BM_LoadRectGDAL(benchmark::State& state, const std::string& Layout) {
    const fs::path tif = Source(Layout);
    std::string list;
    for (const auto& [x, y] : Windows()) list += std::to_string(x) + "," + std::to_string(y) + ";";
    list.pop_back();
    const std::string script =
        "import sys,time\nfrom osgeo import gdal\ngdal.UseExceptions()\nt=time.perf_counter()\n"
        "d=gdal.Open(sys.argv[1])\n"
        "for w in sys.argv[2].split(';'):\n x,y=map(int,w.split(','))\n d.ReadAsArray(x,y," +
        std::to_string(kWindowWidth) + "," + std::to_string(kWindowHeight) +
        ")\n"
        "print(time.perf_counter()-t)\n";
    const fs::path py = Work() / "loadrect.py";
    {
        TFileStream out(py.string(), fmCreate);
        out.WriteBuffer(script.data(), int64_t(script.size()));
    }
    for (auto _ : state) {
        const std::string cmd = "/usr/bin/python3 '" + py.string() + "' '" + tif.string() + "' '" + list + "'";
        double seconds = -1;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            if (std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
            pclose(p);
        }
        if (seconds < 0) state.SkipWithError("python3-gdal failed");
        state.SetIterationTime(std::max(seconds, 1e-9));
    }
    state.SetItemsProcessed(state.iterations() * 64);
}

BENCHMARK_CAPTURE(BM_Pyramid, stripped_ours, false, true)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Pyramid, stripped_gdal, false, false)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Pyramid, tiled_ours, true, true)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Pyramid, tiled_gdal, true, false)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
#define TARVIK_LOADRECT_PAIR(name, layout)                                                                   \
    BENCHMARK_CAPTURE(BM_LoadRectOurs, name##_ours, std::string(layout))                                     \
        ->Unit(benchmark::kMillisecond)                                                                      \
        ->Iterations(3)                                                                                      \
        ->UseManualTime();                                                                                   \
    BENCHMARK_CAPTURE(BM_LoadRectGDAL, name##_gdal, std::string(layout))                                     \
        ->Unit(benchmark::kMillisecond)                                                                      \
        ->Iterations(3)                                                                                      \
        ->UseManualTime()
TARVIK_LOADRECT_PAIR(tiled_none, "tiled-none");
TARVIK_LOADRECT_PAIR(tiled_lzw, "tiled-lzw");
TARVIK_LOADRECT_PAIR(tiled_deflate, "tiled-deflate");
TARVIK_LOADRECT_PAIR(tiled_jpeg, "tiled-jpeg");
TARVIK_LOADRECT_PAIR(stripped_lzw, "stripped-lzw");

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
