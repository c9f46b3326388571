// Saving the map as a large JPEG: a 4000 x 3000 picture of the demo project's countries over
// the world, rendered by the map panel's GetJpeg on its temporary draw target and written to a
// file (render plus encode), beside QGIS's map renderer saving the same size and quality
// (bench/compare/export_qgis.py with python3-qgis, run once as a process reporting its best
// time of TARVIK_PEER_RUNS runs).
#include "app/MapPanel.h"
#include "drawing/DrawTarget.h"
#include "drawing/DrawView.h"
#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtMessagePump.h"
#include "platform/os/Registry.h"
#include "platform/os/UIServices.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "raster/JPEGImage.h"
#include "symbology/Display.h"
#include "symbology/Fill.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace tarvik;

namespace {

// Times the saving of one map picture by the panel and by an external QGIS script. The first
// benchmark builds the demo panel on first use, outside its timed loop, then renders and saves in
// each iteration. The second starts the script once and passes on the time it prints. Both write
// to a file of their own, report its size and delete it.
constexpr int KWidth = 4000, KHeight = 3000, KQuality = 85;

// The process id keeps two runs at the same time from writing to one file.
std::string OutFile(const char* Who) {
    return "/tmp/tarvik-bench-export-" + std::string(Who) + "-" + std::to_string(getpid()) + ".jpg";
}

// A shown panel over the demo's countries in a view of the whole world.
TMapPanel& DemoPanel() {
    // Kept through a plain pointer, so no static destructor frees the widget after main's
    // QApplication has gone.
    static TMapPanel* panel = [] {
        // Static, like the UI services below, because its address is handed over and has to stay
        // valid after the lambda returns.
        static TMemorySettingsStore store;
        SetSettingsStore(&store);
        StartMapEngine("TarvikState-bench-export-" + std::to_string(::getpid()));
        static TScriptedUIServices quiet;
        SetUIServices(&quiet);
        InstallViewDrawer();
        TProject* p = Projects().AddLocation(TARVIK_DEMO_PROJECT, false, "");
        if (!p) {
            std::fprintf(stderr, "map_export: the demo project %s does not open\n", TARVIK_DEMO_PROJECT);
            std::exit(1);
        }
        TMapView* view = p->Views()->Add();
        view->SetName("Bench world");
        view->SetExtent(TDRect(-180, -90, 180, 90));
        TNewStyle* style = p->NewStyles()->New("Bench land");
        auto* fill = static_cast<TFill*>(style->StyleElements()->Add(TStyleElementType::etFill));
        fill->SetFillType(TFillType::ftSolid);
        fill->SetFillColor(RGB(64, 160, 96));
        auto* pen = static_cast<TPen*>(style->StyleElements()->Add(TStyleElementType::etPen));
        pen->SetPenType(TPenType::ptSolid);
        pen->SetOutlineColor(RGB(32, 32, 32));
        pen->SetWidth(1);
        pen->SetWidthUnitsName("px");
        view->Displays()->New("Countries", p->GeoFeatures()->GetByName("Countries", true), style);
        view->SetIndex(0);
        auto* map = new TMapPanel();
        map->resize(1200, 900);
        map->SetProject(p);
        map->SetActiveView(view);
        map->show();
        // Handles events for 300 ms so that the show and resize take effect before redrawing is
        // enabled and the view is zoomed.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 300) QApplication::processEvents();
        map->SetRedrawEnabled(true);
        map->ZoomAll();
        return map;
    }();
    return *panel;
}

void Ours(benchmark::State& State) {
    TMapPanel& map = DemoPanel();
    // A variable named std does not disturb std::string below, as lookup before :: ignores
    // variables. The height follows the picture's shape, not the panel's: a width of 300 mm gives
    // 225 mm.
    TDrawTarget& std = *map.StdDrawTarget();
    // The window's ground, drawn 4000 pixels wide.
    const double mmWidth = std.MmWidth(), mmHeight = mmWidth * KHeight / KWidth;
    const std::string out = OutFile("ours");
    for (auto _ : State) {
        std::unique_ptr<TJPEGImage> image = map.GetJpeg(KWidth, KHeight, mmWidth, mmHeight, KQuality, false);
        if (!image) {
            State.SkipWithError("no picture");
            break;
        }
        image->SaveToFile(out);
    }
    // The file is missing if the first picture already failed, hence the check. The size is that
    // of the last save.
    if (std::filesystem::exists(out)) {
        State.counters["jpeg_kB"] = static_cast<double>(std::filesystem::file_size(out)) / 1024.0;
        std::filesystem::remove(out);
    }
}

void QGIS(benchmark::State& State) {
    const std::string out = OutFile("qgis");
    const std::string command = std::string("/usr/bin/python3 ") + TARVIK_SOURCE_DIR +
                                "/bench/compare/export_qgis.py '" + TARVIK_SOURCE_DIR +
                                "/resources/demo/naturalearth_lowres.shp' " + std::to_string(KWidth) + " " +
                                std::to_string(KHeight) + " " + std::to_string(KQuality) + " " + out + " 2>/dev/null";
    // Stays negative when the pipe cannot be opened or the output does not start with a number, as
    // when Python or its QGIS module is missing; the script's error text is discarded.
    double seconds = -1;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf", &seconds) < 1) seconds = -1;
        // Waits for the script to end, so its file is no longer being written when the size is
        // read below.
        pclose(pipe);
    }
    if (seconds < 0) {
        State.SkipWithError("peer not available: install python3-qgis (scripts/install-deps --bench)");
        for (auto _ : State) {}
        return;
    }
    for (auto _ : State) State.SetIterationTime(seconds);
    if (std::filesystem::exists(out)) {
        State.counters["jpeg_kB"] = static_cast<double>(std::filesystem::file_size(out)) / 1024.0;
        std::filesystem::remove(out);
    }
}

}  // namespace

BENCHMARK(Ours)->Unit(benchmark::kMillisecond)->Iterations(5);
// Without manual time this row would show an almost empty loop instead of the script's figure. One
// iteration is enough, as the same number would be set each time.
BENCHMARK(QGIS)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    // Has to precede QApplication, which picks its platform when constructed; a value already set
    // by the caller wins.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Must exist before the benchmarks run, because the first of them creates widgets. It also
    // takes Qt's own options out of argv before the benchmark library parses the rest.
    QApplication app(argc, argv);
    InstallQtMessagePump();
    RegisterQtGraphics();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
