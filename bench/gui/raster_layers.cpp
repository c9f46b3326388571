// Drawing a raster picture into a 1920 x 1080 map image beside GDAL's windowed read of the same
// window at the same output size, in the same run:
//   Pyramid/<scale>_ours  a 40000 x 40000 tiled JPEG pyramid (".ijp", tiles of 256) drawn by the
//                         picture drawing of a draw target (the file mapped, the level chosen,
//                         the tiles decoded at the codec's scaling and stretched onto the image)
//                         at 1:1, 1:4 and 1:64 (at 1:64 the whole image, 625 x 625 pixels);
//   Pyramid/<scale>_gdal  bench/compare/raster_gdal.py: python3-gdal's ReadRaster of the same
//                         window with a buffer of the drawn size, from the same image as a
//                         tiled JPEG GeoTIFF with JPEG overviews (gdaladdo), so that GDAL too
//                         reads the level that fits;
//   TiledTIFF/1_ours      the tiled TIFF itself drawn at 1:1 (pieces of 1024 source pixels);
//   TiledTIFF/1_gdal      ReadRaster of the same window.
// Times are the best of 3 runs each, the file opened in every run (GDAL's time is taken inside
// the Python process, its start not counted). The image (from a smooth random picture by
// ImageMagick and gdal_translate) and our pyramid (by the converter, from the TIFF) are made
// once, untimed, in TARVIK_BENCH_RASTER_DIR (about 2 GB: a folder on disk) or a new folder under
// /tmp that the run deletes. TARVIK_BENCH_RASTER scales the side (a fraction).
#include "drawing/DrawTarget.h"
#include "drawing/EntityDrawing.h"
#include "layout/Page.h"
#include "platform/gui/QtCanvas.h"
#include "platform/os/Registry.h"
#include "platform/os/SharedMemory.h"
#include "platform/rtl/Classes.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"
#include "raster/JPEGPyramid.h"

#include "../Spawn.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

constexpr int32_t KWidth = 1920, KHeight = 1080;

int32_t Side() { return int32_t(40000 * tarvik_bench::EnvScale("TARVIK_BENCH_RASTER")); }

struct TRasterData {
    fs::path Dir;
    bool Owned = false;
    fs::path Tiff, Pyramid;
    TRasterData() {
        if (const char* given = std::getenv("TARVIK_BENCH_RASTER_DIR")) {
            Dir = given;
            fs::create_directories(Dir);
        } else {
            std::string pattern = "/tmp/tarvik-bench-raster-layers-XXXXXX";
            Dir = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path("/tmp");
            Owned = Dir != "/tmp";
        }
        const std::string side = std::to_string(Side());
        Tiff = Dir / ("layer-" + side + ".tif");
        Pyramid = Dir / ("layer-" + side + ".ijp");
        const fs::path seed = Dir / "seed.tif";
        if (!fs::exists(Tiff)) {
            Run("convert -seed 11 -size 1000x1000 plasma:fractal -depth 8 '" + seed.string() + "'");
            Run("gdal_translate -q -of GTiff -outsize " + side + " " + side +
                " -r bilinear -co TILED=YES -co BLOCKXSIZE=256 -co BLOCKYSIZE=256 -co COMPRESS=JPEG"
                " -co PHOTOMETRIC=YCBCR -co JPEG_QUALITY=85 -co BIGTIFF=IF_SAFER '" +
                seed.string() + "' '" + Tiff.string() + "'");
            Run("gdaladdo -q -r average --config COMPRESS_OVERVIEW JPEG --config PHOTOMETRIC_OVERVIEW YCBCR"
                " --config JPEG_QUALITY_OVERVIEW 85 '" +
                Tiff.string() + "' 2 4 8 16 32 64 128");
        }
        if (!fs::exists(Pyramid)) {
            TFileStream source(Tiff.string(), fmOpenRead);
            TFileStream dest(Pyramid.string(), fmCreate);
            ConvertTIFFToIJP(source, dest, 256, 85);
        }
    }
    ~TRasterData() {
        std::error_code ec;
        if (Owned) fs::remove_all(Dir, ec);
    }
    static void Run(const std::string& Command) {
        if (std::system(Command.c_str()) != 0) {
            std::fprintf(stderr, "failed: %s\n", Command.c_str());
            std::abort();
        }
    }
};

TRasterData& Data() {
    static TRasterData data;
    return data;
}

// A draw target over a 1920 x 1080 image; the picture covers (0, 0, Side, Side) in map units
// of one source pixel each.
struct TRasterScene {
    const std::string StateName = "TarvikState-rasterbench-" + std::to_string(getpid());
    TMemorySettingsStore Store;
    TPage Page;
    TProject* Project = nullptr;
    std::unique_ptr<TQtBitmap> Bitmap;
    std::unique_ptr<TDrawTarget> Target;
    TDisplayDrawSettings Settings;
    TRasterScene() {
        RegisterQtGraphics();
        SetSettingsStore(&Store);
        StartMapEngine(StateName);
        Project = new TProject();
        Bitmap = std::make_unique<TQtBitmap>(KWidth, KHeight, pf32bit);
        Target = std::make_unique<TDrawTarget>();
        Target->SetPage(&Page);
        Target->SetPiWidth(KWidth);
        Target->SetPiHeight(KHeight);
        Target->SetCanvas(Bitmap->Canvas());
        Target->SetProject(Project);
        Target->SetLimitVisibleRect(false);
    }
    ~TRasterScene() {
        Target.reset();
        TProject::Release(Project);
        EndMapEngine();
        TSharedMemory::Unlink(StateName);
        SetSettingsStore(nullptr);
    }
    // The window of the view at 1:Scale, centred on the image.
    static TDRect Window(int32_t Scale) {
        const double w = double(KWidth) * Scale, h = double(KHeight) * Scale, c = Side() / 2.0;
        return TDRect(c - w / 2, c - h / 2, c + w / 2, c + h / 2);
    }
};

TRasterScene& Scene() {
    static TRasterScene scene;
    return scene;
}

void BM_Ours(benchmark::State& State, bool Pyramid, int32_t Scale) {
    TRasterData& D = Data();
    TRasterScene& S = Scene();
    const TDRect view = TRasterScene::Window(Scale);
    S.Target->SetVisibleRect(view);
    const TDRect image(0, 0, Side(), Side());
    const TDRect visible(std::max(view.Left, 0.0), std::max(view.Top, 0.0), std::min(view.Right, image.Right),
                         std::min(view.Bottom, image.Bottom));
    double best = 1e30;
    for (auto _ : State) {
        for (int run = 0; run < 3; ++run) {
            const auto start = std::chrono::steady_clock::now();
            TEntityDrawer drawer(*S.Target, S.Settings);
            drawer.DrawRasterImage((Pyramid ? D.Pyramid : D.Tiff).string(), visible, image);
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        State.SetIterationTime(best);
    }
    if (const char* keep = std::getenv("TARVIK_BENCH_RASTER_PICTURES")) {
        S.Bitmap->ReleaseCanvas();
        S.Bitmap->SaveToFile(std::string(keep) + "/ours-" + (Pyramid ? "pyramid-" : "tiff-") + std::to_string(Scale) +
                             ".png");
        S.Target->SetCanvas(S.Bitmap->Canvas());
    }
}

void BM_GDAL(benchmark::State& State, int32_t Scale) {
    TRasterData& D = Data();
    const TDRect view = TRasterScene::Window(Scale);
    // The same window in source pixels and the size ours draws it at.
    const int32_t x0 = int32_t(std::max(view.Left, 0.0)), y0 = int32_t(std::max(view.Top, 0.0));
    const int32_t x1 = int32_t(std::min(view.Right, double(Side()))), y1 = int32_t(std::min(view.Bottom, double(Side())));
    const int32_t bw = (x1 - x0 + Scale - 1) / Scale, bh = (y1 - y0 + Scale - 1) / Scale;
    for (auto _ : State) {
        const std::string cmd = "/usr/bin/python3 '" TARVIK_SOURCE_DIR "/bench/compare/raster_gdal.py' '" +
                                D.Tiff.string() + "' " + std::to_string(x0) + " " + std::to_string(y0) + " " +
                                std::to_string(x1 - x0) + " " + std::to_string(y1 - y0) + " " + std::to_string(bw) +
                                " " + std::to_string(bh);
        double seconds = -1;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            if (std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
            pclose(p);
        }
        if (seconds < 0) State.SkipWithError("python3-gdal failed");
        State.SetIterationTime(std::max(seconds, 1e-9));
    }
}

BENCHMARK_CAPTURE(BM_Ours, Pyramid/1_ours, true, 1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_GDAL, Pyramid/1_gdal, 1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_Ours, Pyramid/4_ours, true, 4)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_GDAL, Pyramid/4_gdal, 4)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_Ours, Pyramid/64_ours, true, 64)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_GDAL, Pyramid/64_gdal, 64)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_Ours, TiledTIFF/1_ours, false, 1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_GDAL, TiledTIFF/1_gdal, 1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
