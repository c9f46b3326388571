// Printing a map page and moving boxes over the map.
//
// Page: one A4 sheet through a frameset of the six map contents (primary map 140 x 207 mm,
// secondary map beside it, and below them the legend, the locality map, and the north arrow
// above the scale bar), printed to a PDF file at 300 and 600 dpi through PrintMapView, over
// - the demo project (Natural Earth countries and cities), and
// - a generated project of 100k polygons of 12 vertices (fixed seed; made once and cached in
//   /tmp/tarvik-bench-print-100000 with a GeoPackage of the same polygons written by ogr2ogr).
// Peer: QGIS's print layout of the same data, page and items exported by QgsLayoutExporter
// (bench/compare/print_qgis.py with python3-qgis; scripts/install-deps --bench), run once as a
// process that reports its export time and peak memory. The peer's maps are unlabelled, while
// ours place the demo's labels in all three maps; QGISLabelled has the peer label its maps as
// the demo's displays are labelled. Counter "peak_MB": the process's peak resident memory; run
// one benchmark per process (--benchmark_filter) to read it.
//
// Drag: a 1920 x 1080 map holding 20 framed text boxes; each iteration moves one box by a
// millimetre and repaints as the map window does: the kept map picture, then the boxes over it.
// Counter "draw_views": how often the map itself was drawn during the drags (0 expected).
#include "drawing/DrawTarget.h"
#include "drawing/DrawView.h"
#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/WKB.h"
#include "layout/FloatingObjects.h"
#include "layout/MapContent.h"
#include "layout/Page.h"
#include "layout/PagePrinting.h"
#include "layout/PrintFrames.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtPrinter.h"
#include "platform/os/Printers.h"
#include "platform/os/Registry.h"
#include "platform/os/SharedMemory.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Display.h"
#include "symbology/Fill.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"

#include "../PeakMemory.h"
#include "support/DemoFrameset.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

using namespace tarvik;

namespace {

constexpr int KPolygons = 100000;
constexpr int KRing = 12;
// Map units of the generated polygons: 192 km x 108 km.
constexpr double KMapWidth = 192000, KMapHeight = 108000;

std::string PolygonDir() { return "/tmp/tarvik-bench-print-" + std::to_string(KPolygons); }
std::string PolygonProject() { return PolygonDir() + "/bench.map"; }
std::string PolygonPackage() { return PolygonDir() + "/peers.gpkg"; }
std::string DemoFolder() { return std::filesystem::path(TARVIK_DEMO_PROJECT).parent_path().string(); }

void MakePolygons() {
    const std::string dir = PolygonDir();
    if (std::filesystem::exists(dir + "/ready")) return;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto* project = new TProject();
    if (!project->New(PolygonProject())) throw std::runtime_error("cannot make " + PolygonProject());
    TGeoFeature* f = project->GeoFeatures()->New("polygons", TFeatureTypes5{TFeatureType5::ft5Polygons}, nullptr);
    TTarvikSQLite* db = f->ProjectDatabase();
    const std::string csv = dir + "/polygons.csv";
    std::ofstream out(csv);
    out << "WKT,id\n";
    std::mt19937 rng(7101);
    std::uniform_real_distribution<double> x(0, KMapWidth), y(0, KMapHeight), r(100, 600);
    db->Start(true);
    char buf[64];
    for (int i = 0; i < KPolygons; ++i) {
        const double cx = x(rng), cy = y(rng), radius = r(rng);
        std::string wkt = "POLYGON ((";
        for (int v = 0; v <= KRing; ++v) {
            const double a = 2 * M_PI * (v % KRing) / KRing;
            std::snprintf(buf, sizeof buf, "%s%.2f %.2f", v ? "," : "", cx + radius * std::cos(a),
                          cy + radius * std::sin(a));
            wkt += buf;
        }
        wkt += "))";
        out << '"' << wkt << "\"," << i + 1 << '\n';
        TWKBFeature wkb;
        wkb.LoadFromWKT(wkt);
        wkb.TagIsCentroid();
        f->TarvikClass()->SaveFeature(wkb, false, false, true);
    }
    db->Commit();
    out.close();
    const std::string command = "ogr2ogr -f GPKG " + PolygonPackage() + " " + csv +
                                " -nln polygons -nlt POLYGON -oo KEEP_GEOM_COLUMNS=NO > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "ogr2ogr failed: %s\n", command.c_str());
    std::filesystem::remove(csv);
    db->SyncRTree();
    TNewStyle* style = project->NewStyles()->New("Polygons");
    auto* fill = static_cast<TFill*>(style->StyleElements()->Add(TStyleElementType::etFill));
    fill->SetFillType(TFillType::ftSolid);
    fill->SetFillColor(RGB(220, 220, 220));
    auto* pen = static_cast<TPen*>(style->StyleElements()->Add(TStyleElementType::etPen));
    pen->SetPenType(TPenType::ptSolid);
    pen->SetOutlineColor(clBlack);
    pen->SetWidth(1);
    pen->SetWidthUnitsName("px");
    TMapView* view = project->Views()->New("Polygons");
    view->SetExtent(TDRect(0, 0, KMapWidth, KMapHeight));
    view->SetBgColor(clWhite);
    TDisplay* display = view->Displays()->New("Polygons", f, style);
    display->SetInLegend(true);
    project->Save();
    TProject::Release(project);
    std::ofstream(dir + "/ready") << "made\n";
}

// A project open with its view on a 1920 x 1080 screen target, the frameset attached.
struct TSheet {
    TProject* Project = nullptr;
    TMapView* View = nullptr;
    TPage Page;
    std::unique_ptr<TQtBitmap> Picture;
    std::unique_ptr<TDrawTarget> Target;

    TSheet(const std::string& File, const std::string& ViewName) {
        Project = new TProject();
        Project->OpenMAP(File);
        View = Project->Views()->GetByName(ViewName);
        if (!View) throw std::runtime_error("no view " + ViewName + " in " + File);
        Picture = std::make_unique<TQtBitmap>(1920, 1080, pf32bit);
        Target = std::make_unique<TDrawTarget>();
        Target->SetPage(&Page);
        Target->SetPiWidth(1920);
        Target->SetPiHeight(1080);
        Target->SetCanvas(Picture->Canvas());
        Target->SetProject(Project);
        Target->SetLimitVisibleRect(false);
        Target->SetActiveView(View);
        Target->SetVisibleRect(View->Extent());
        View->SetPrintFrame(AddSixContentFrameset(*Project));
    }
    ~TSheet() {
        View->SetPrintFrame(nullptr);
        Target->SetActiveView(nullptr);
        Target.reset();
        TProject::Release(Project);
    }
};

struct TEngine {
    std::string StateName = "TarvikState-bench-print-" + std::to_string(getpid());
    TMemorySettingsStore Store;
    TEngine() {
        SetSettingsStore(&Store);
        StartMapEngine(StateName);
        InstallViewDrawer();
    }
    ~TEngine() {
        SetDrawViewProc(nullptr);
        EndMapEngine();
        TSharedMemory::Unlink(StateName);
        SetSettingsStore(nullptr);
    }
};

TEngine& Engine() {
    static TEngine engine;
    return engine;
}

// Argument 0: 0 the demo, 1 the 100k polygons; argument 1: dots per inch.
void Ours(benchmark::State& State) {
    Engine();
    const bool polygons = State.range(0) == 1;
    if (polygons) MakePolygons();
    TSheet sheet(polygons ? PolygonProject() : DemoFolder() + "/demo.map", polygons ? "Polygons" : "World (WGS 84)");
    const std::string pdf = "/tmp/tarvik-bench-print-" + std::to_string(getpid()) + ".pdf";
    for (auto _ : State) {
        TQtPrinter printer(pdf, static_cast<int32_t>(State.range(1)));
        TPrinter* previous = HasPrinter() ? &Printer() : nullptr;
        SetPrinter(&printer);
        PrintMapView(sheet.Page, *sheet.Target, sheet.View);
        SetPrinter(previous);
    }
    State.counters["pdf_kB"] = static_cast<double>(std::filesystem::file_size(pdf)) / 1024.0;
    std::filesystem::remove(pdf);
    bench::CountPeakMemory(State);
    State.SetLabel(std::string(polygons ? "100k polygons" : "demo") + " at " + std::to_string(State.range(1)) + " dpi");
}

// Labelled: the peer's layers labelled from their names as the demo's displays are (the
// generated polygons have no names, so the demo only).
void RunPeer(benchmark::State& State, bool Labelled) {
    const bool polygons = State.range(0) == 1;
    if (polygons) {
        Engine();
        MakePolygons();
    }
    const std::string demo = std::string(TARVIK_SOURCE_DIR) + "/resources/demo/";
    const std::string sources = polygons ? "'" + PolygonPackage() + "|layername=polygons'"
                                         : "'" + demo + "naturalearth_lowres.shp' '" + demo + "naturalearth_cities.shp'";
    const std::string pdf = "/tmp/tarvik-bench-print-qgis-" + std::to_string(getpid()) + ".pdf";
    const std::string command = std::string("/usr/bin/python3 ") + TARVIK_SOURCE_DIR + "/bench/compare/print_qgis.py " +
                                (Labelled ? "--labels " : "") + std::to_string(State.range(1)) + " " + pdf + " " +
                                sources + " 2>/dev/null";
    double seconds = -1, peak = -1;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf %lf", &seconds, &peak) < 2) seconds = -1;
        pclose(pipe);
    }
    if (seconds < 0) {
        State.SkipWithError("peer not available: install python3-qgis (scripts/install-deps --bench)");
        for (auto _ : State) {
        }
        return;
    }
    for (auto _ : State) State.SetIterationTime(seconds);
    if (std::filesystem::exists(pdf)) {
        State.counters["pdf_kB"] = static_cast<double>(std::filesystem::file_size(pdf)) / 1024.0;
        std::filesystem::remove(pdf);
    }
    State.counters["peak_MB"] = peak;
    State.SetLabel(std::string(polygons ? "100k polygons" : Labelled ? "demo labelled" : "demo") + " at " +
                   std::to_string(State.range(1)) + " dpi");
}

// The peer's page as it stands: its maps unlabelled.
void QGIS(benchmark::State& State) { RunPeer(State, false); }

// The peer placing and printing the labels our page has.
void QGISLabelled(benchmark::State& State) { RunPeer(State, true); }

int GDrawViews = 0;
TDrawViewProc GViewDrawer = nullptr;
void CountingDrawView(TDrawTarget& Target, TMapView& View) {
    ++GDrawViews;
    if (GViewDrawer) GViewDrawer(Target, View);
}

void DragBox(benchmark::State& State) {
    Engine();
    TSheet sheet(DemoFolder() + "/demo.map", "World (WGS 84)");
    sheet.View->SetPrintFrame(nullptr);
    sheet.Target->DrawView(sheet.View);
    const QImage map = sheet.Picture->Image().copy();
    TFloatingObject* moved = nullptr;
    for (int i = 0; i < 20; ++i) {
        TFloatingObject* fo = sheet.Project->FloatingObjects()->New("TInsetText");
        auto* text = dynamic_cast<TInsetText*>(fo->Content());
        TStringList lines;
        lines.Add("Box " + std::to_string(i + 1));
        lines.Add("$scale");
        text->SetText(&lines);
        text->SetTextSize(10);
        fo->SetDrawXOffset(10 + (i % 5) * 90);
        fo->SetDrawXOffsetType(0);
        fo->SetDrawYOffset(10 + (i / 5) * 60);
        fo->SetDrawYOffsetType(0);
        fo->SetDrawWidth(60);
        fo->SetDrawHeight(30);
        fo->SetVisible(true);
        sheet.View->FloatingObjects().Add(fo);
        if (!moved) moved = fo;
    }
    QImage window(1920, 1080, QImage::Format_RGB32);
    GViewDrawer = SetDrawViewProc(&CountingDrawView);
    GDrawViews = 0;
    double step = 1;
    for (auto _ : State) {
        moved->SetDrawXOffset(moved->DrawXOffset() + step);
        if (moved->DrawXOffset() > 300 || moved->DrawXOffset() < 10) step = -step;
        QPainter painter(&window);
        painter.drawImage(0, 0, map);
        TQtCanvas canvas(&painter);
        sheet.Target->DrawFloatingObjects(canvas);
    }
    SetDrawViewProc(GViewDrawer);
    State.counters["draw_views"] = GDrawViews;
    State.SetLabel("20 boxes over a 1920x1080 map");
}

}  // namespace

BENCHMARK(Ours)->ArgsProduct({{0, 1}, {300, 600}})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(QGIS)->ArgsProduct({{0, 1}, {300, 600}})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(QGISLabelled)->ArgsProduct({{0}, {300, 600}})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DragBox)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    RegisterQtGraphics();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
