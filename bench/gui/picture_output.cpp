// A small file declaring a huge picture, drawn small: a 7424 x 7424 run-length coded BMP
// (55 million pixels in 0.8 MB) and a JPEG of the same picture, both made by ImageMagick, drawn
// into 400 x 400 pixels:
//   Read/<file>/Whole     the whole picture read and converted at full size, then stretched onto
//                         the output (how pictures were drawn before they were read at the
//                         output's scale);
//   Read/<file>/AtOutput  read at the output's scale (the JPEG decoded at 1/8, the BMP converted
//                         at 1/16), then stretched onto the output;
//   Inset/AtOutput        an image inset of the BMP loaded as "Insert image" loads it and drawn
//                         the first time, as a page shows it;
//   Inset/Whole           the same as the inset did it before: the file read whole, kept as a
//                         24-bit bitmap, decoded again and stretched onto the output.
// Times are the best of 3 runs each. The pictures are made once, untimed, in a new folder under
// /tmp that the run deletes.
#include "layout/FloatingObjects.h"
#include "layout/MapContent.h"
#include "platform/gui/QtCanvas.h"
#include "project/Project.h"
#include "raster/PictureLoader.h"
#include "symbology/SymbolPicture.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

constexpr int32_t KOutput = 400;

struct TPictures {
    fs::path Dir, Bmp, Jpeg;
    TPictures() {
        char name[] = "/tmp/tarvik-bench-pictures-XXXXXX";
        Dir = mkdtemp(name);
        Bmp = Dir / "huge-rle.bmp";
        Jpeg = Dir / "huge.jpg";
        const std::string make = "convert rose: -colors 64 -sample 7424x7424! -type Palette -compress RLE bmp3:" +
                                 Bmp.string() + " && convert rose: -scale 7424x7424! -quality 80 " + Jpeg.string();
        if (std::system(make.c_str()) != 0) std::abort();
    }
    ~TPictures() {
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
};

TPictures& Pictures() {
    static TPictures pictures;
    return pictures;
}

void Stretch(const TBitmap& Picture) {
    std::unique_ptr<TBitmap> out = NewBitmap(KOutput, KOutput, pf24bit);
    out->Canvas()->StretchDraw(TRect{0, 0, KOutput, KOutput}, Picture, TRect{0, 0, Picture.Width(), Picture.Height()},
                               smSmooth);
    out->ReleaseCanvas();
    benchmark::DoNotOptimize(out->ScanLine(0));
}

// Arguments: the file (0 BMP, 1 JPEG), whether it is read at the output's scale.
void Read(benchmark::State& State) {
    const fs::path file = State.range(0) == 0 ? Pictures().Bmp : Pictures().Jpeg;
    const bool atOutput = State.range(1) != 0;
    for (auto _ : State) {
        const std::unique_ptr<TBitmap> picture =
            atOutput ? ReadPictureFile(file.string(), KOutput, KOutput) : ReadPictureFile(file.string());
        Stretch(*picture);
    }
    State.SetLabel(std::string(State.range(0) == 0 ? "rle_bmp" : "jpeg") + (atOutput ? "/AtOutput" : "/Whole"));
}

void Inset(benchmark::State& State) {
    const std::string file = Pictures().Bmp.string();
    if (State.range(0) == 0) {
        for (auto _ : State) {
            TSymbolPicture picture;
            picture.SetBitmap(*ReadPictureFile(file));
            Stretch(*picture.Bitmap());
        }
        State.SetLabel("Whole");
        return;
    }
    State.SetLabel("AtOutput");
    TProject* project = new TProject;
    for (auto _ : State) {
        TFloatingObject* holder = project->FloatingObjects()->New("TInsetImage");
        auto* inset = static_cast<TInsetImage*>(holder->Content());
        inset->LoadFromFile(file);
        std::unique_ptr<TBitmap> page = NewBitmap(KOutput, KOutput, pf24bit);
        inset->DrawContent(nullptr, nullptr, page->Canvas(), TRect{0, 0, KOutput, KOutput});
        page->ReleaseCanvas();
        benchmark::DoNotOptimize(page->ScanLine(0));
    }
    TProject::Release(project);
}

BENCHMARK(Read)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(false);
BENCHMARK(Inset)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace
}  // namespace tarvik

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    tarvik::RegisterQtGraphics();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
