// Drawing a whole view (the draw target's DrawView over a project database) against QGIS's map
// renderer and Mapnik, on the same data, the same 1920x1080 image and the same simple styles:
// - 1M points as 5-pixel lime squares with a 1-pixel black outline (the built-in square: the
//   same simple symbol in every renderer);
// - 100k lines of 100 vertices (10M vertices) as 1-pixel blue lines;
// - 50k polygons of 12 vertices with a 6-vertex hole, filled pink with a 1-pixel black outline;
// - the demo's 177 Natural Earth countries (a small map) in the polygons' style, the world
//   from -180 to 180 degrees across the image.
// Counts: TARVIK_BENCH_DRAW_POINTS, TARVIK_BENCH_DRAW_LINES, TARVIK_BENCH_DRAW_LINE_VERTICES and
// TARVIK_BENCH_DRAW_POLYGONS. The data (fixed seed) is made once per set of counts and cached in
// /tmp/tarvik-bench-draw-<counts>-shp: one shapefile per kind (the countries copied from the demo), written by ogr2ogr from CSV files
// of the geometry as WKT, which the peers read and our shapefile import brings into our project.
// Every renderer is warm (one untimed draw first) and reports a median of several draws; no
// renderer antialiases, except Mapnik's markers, which it cannot draw otherwise.
// Ours: one view with one display of the class, drawn through DrawView with the installed view
// drawer (R-tree search, decoding, device points, styles, progressive copies). Counter
// "first_copy_ms": time until the first progressive copy reached the update canvas;
// "first_batch_ms": time until the first batch was drawn.
// Peers (bench/compare/draw_qgis.py with python3-qgis, draw_mapnik.py with python3-mapnik;
// scripts/install-deps --bench) run as processes and report the median of their own warm
// rendering times (TARVIK_PEER_RUNS, default 5) and its CPU time as "cpu_ms" (the CPU column of
// a peer row is the bench's own process; on a loaded machine compare CPU times); QGIS also
// reports when its parallel renderer's preview image first shows features ("first_copy_ms").
// Beside every time: "peak_MB", the process's peak resident memory (run one row per process,
// --benchmark_filter, to read ours), and the picture check: "ink_px", the pixels that are not
// background, "main_px", those of the kind's own colour, and "ink_l/t/r/b", the box around them.
// TARVIK_BENCH_DRAW_PICTURES=<folder> keeps the pictures of all three there.
// Selection: every polygon selected and drawn over the map in the project's selection style
// ("Default selection": a translucent fill and an outline), as the map window draws a
// selection (the draw target's DrawEntities, which reads a large selection from the spatial
// index), against QGIS drawing the same polygons as a layer with a similar fill and outline
// (QGIS/2). Warm (one untimed draw first); five repetitions of three draws, reported as their
// median, with "peak_MB" beside it. Counters "first_batch_ms": time until the first batch was on
// the canvas; "by_id_ms": one draw of the same selection with every entity loaded by its id
// instead (the reading the index replaces), for comparison in the same run. For the selection
// alone: TARVIK_BENCH_DRAW_POINTS=1 TARVIK_BENCH_DRAW_LINES=1
// TARVIK_BENCH_DRAW_LINE_VERTICES=2 TARVIK_BENCH_DRAW_POLYGONS=200000
// --benchmark_filter='Selection' and, in a process of its own for its peak memory,
// --benchmark_filter='QGIS/2'.
#include "drawing/DrawTarget.h"
#include "drawing/DrawView.h"
#include "drawing/MapView.h"
#include "drawing/SelectionDrawing.h"
#include "features/Entities.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/FeatureImport.h"
#include "formats/ShpCursor.h"
#include "layout/Page.h"
#include "platform/gui/QtCanvas.h"
#include "platform/os/Registry.h"
#include "platform/os/SharedMemory.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Delegate.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Display.h"
#include "symbology/Fill.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"
#include "symbology/Symbol.h"

#include "../PeakMemory.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace tarvik;

namespace {

constexpr int KWidth = 1920;
constexpr int KHeight = 1080;
// Map units: a 192 km x 108 km sheet.
constexpr double KMapWidth = 192000, KMapHeight = 108000;
constexpr int KRing = 12;
constexpr int KHole = 6;
// The built-in library's square.
constexpr int32_t KSquareShape = -10;

int CountFromEnv(const char* Name, int Default) {
    const char* v = std::getenv(Name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : Default;
}

struct TCounts {
    int Points = CountFromEnv("TARVIK_BENCH_DRAW_POINTS", 1000000);
    int Lines = CountFromEnv("TARVIK_BENCH_DRAW_LINES", 100000);
    int LineVertices = CountFromEnv("TARVIK_BENCH_DRAW_LINE_VERTICES", 100);
    int Polygons = CountFromEnv("TARVIK_BENCH_DRAW_POLYGONS", 50000);
    std::string Dir() const {
        return "/tmp/tarvik-bench-draw-" + std::to_string(Points) + "-" + std::to_string(Lines) + "x" +
               std::to_string(LineVertices) + "-" + std::to_string(Polygons) + "-countries-shp";
    }
};

const TCounts& Counts() {
    static const TCounts counts;
    return counts;
}

std::string Coord(double X, double Y) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f %.2f", X, Y);
    return buf;
}

// The WKT of every feature of one kind, in id order (the same for every run).
void EachPointWKT(const std::function<void(const std::string&)>& Visit) {
    std::mt19937 rng(3501);
    std::uniform_real_distribution<double> x(0, KMapWidth), y(0, KMapHeight);
    for (int i = 0; i < Counts().Points; ++i) {
        const double px = x(rng), py = y(rng);
        Visit("POINT (" + Coord(px, py) + ")");
    }
}

void EachLineWKT(const std::function<void(const std::string&)>& Visit) {
    std::mt19937 rng(3502);
    std::uniform_real_distribution<double> x(0, KMapWidth), y(0, KMapHeight), turn(-0.5, 0.5), step(50, 250),
        heading(0, 2 * M_PI);
    std::string wkt;
    for (int i = 0; i < Counts().Lines; ++i) {
        double px = x(rng), py = y(rng), a = heading(rng);
        wkt = "LINESTRING (" + Coord(px, py);
        for (int v = 1; v < Counts().LineVertices; ++v) {
            a += turn(rng);
            const double s = step(rng);
            px += s * std::cos(a);
            py += s * std::sin(a);
            wkt += "," + Coord(px, py);
        }
        wkt += ")";
        Visit(wkt);
    }
}

void EachPolygonWKT(const std::function<void(const std::string&)>& Visit) {
    std::mt19937 rng(3503);
    std::uniform_real_distribution<double> x(0, KMapWidth), y(0, KMapHeight), r(200, 1200);
    for (int i = 0; i < Counts().Polygons; ++i) {
        const double cx = x(rng), cy = y(rng), radius = r(rng);
        std::string wkt = "POLYGON ((";
        for (int v = 0; v <= KRing; ++v) {
            const double a = 2 * M_PI * (v % KRing) / KRing;
            wkt += (v ? "," : "") + Coord(cx + radius * std::cos(a), cy + radius * std::sin(a));
        }
        wkt += "),(";
        for (int v = 0; v <= KHole; ++v) {
            const double a = -2 * M_PI * (v % KHole) / KHole;
            wkt += (v ? "," : "") + Coord(cx + radius * 0.4 * std::cos(a), cy + radius * 0.4 * std::sin(a));
        }
        wkt += "))";
        Visit(wkt);
    }
}

struct TKind {
    const char* Name;
    TFeatureType5 Type;
    const char* OgrType;
    // The generated features; none: the demo's countries.
    void (*Each)(const std::function<void(const std::string&)>&);
    // The map extent drawn, 16:9 as the image.
    TDRect Extent;
};
constexpr int KKinds = 4;
const TKind Kinds[KKinds] = {
    {"points", TFeatureType5::ft5Points, "POINT", &EachPointWKT, TDRect(0, 0, KMapWidth, KMapHeight)},
    {"lines", TFeatureType5::ft5Lines, "LINESTRING", &EachLineWKT, TDRect(0, 0, KMapWidth, KMapHeight)},
    {"polygons", TFeatureType5::ft5Polygons, "POLYGON", &EachPolygonWKT, TDRect(0, 0, KMapWidth, KMapHeight)},
    {"countries", TFeatureType5::ft5Polygons, "POLYGON", nullptr, TDRect(-180, -101.25, 180, 101.25)}};
constexpr int KCountries = 177;

std::string ProjectFile() { return Counts().Dir() + "/bench.map"; }
std::string ShapeFile(int Kind) { return Counts().Dir() + "/" + Kinds[Kind].Name + ".shp"; }

// Imports one shapefile into a new feature class of the project, as the import dialog does.
void ImportShapeFile(TProject& P, int Kind) {
    TShpCursor Cursor(ShapeFile(Kind), fmOpenRead);
    TGeoFeature* f = P.GeoFeatures()->New(Kinds[Kind].Name, TFeatureTypes5{Kinds[Kind].Type}, nullptr);
    Cursor.Columns()[Cursor.GetColumnIndex("SHAPE")]->ImportMatch = -1;
    TScheduledImport Settings;
    Settings.SetDataFormat(TImportDataFormat::idfShape);
    Settings.SetXField("SHAPE");
    ImportFeatures(*f, Settings, Cursor);
}

// Writes the shapefiles every renderer reads (ogr2ogr from CSV files of the WKT) and imports
// them into our project, once per set of counts.
void MakeData() {
    const std::string Dir = Counts().Dir();
    if (std::filesystem::exists(Dir + "/ready")) return;
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    for (const TKind& k : Kinds) {
        if (!k.Each) {
            for (const char* Ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"})
                std::filesystem::copy_file(std::string(TARVIK_SOURCE_DIR) + "/resources/demo/naturalearth_lowres" + Ext,
                                           Dir + "/" + k.Name + Ext);
            continue;
        }
        const std::string Csv = Dir + "/" + k.Name + ".csv";
        {
            std::ofstream Out(Csv);
            Out << "WKT,id\n";
            int64_t Id = 0;
            k.Each([&](const std::string& Wkt) { Out << '"' << Wkt << "\"," << ++Id << '\n'; });
        }
        const std::string Command = "ogr2ogr -f 'ESRI Shapefile' " + Dir + "/" + k.Name + ".shp " + Csv +
                                    " -nln " + k.Name + " -nlt " + k.OgrType +
                                    " -oo KEEP_GEOM_COLUMNS=NO > /dev/null 2>&1";
        if (std::system(Command.c_str()) != 0) throw std::runtime_error("ogr2ogr failed: " + Command);
        std::filesystem::remove(Csv);
    }
    auto* P = new TProject();
    if (!P->New(ProjectFile())) throw std::runtime_error("cannot make " + ProjectFile());
    for (int Kind = 0; Kind < KKinds; ++Kind) ImportShapeFile(*P, Kind);
    if (TTarvikSQLite* db = P->GeoFeatures()->GetItem(0)->ProjectDatabase()) db->SyncRTree();
    P->Save();
    TProject::Release(P);
    std::ofstream(Dir + "/ready") << "made\n";
}

// The picture check: pixels that differ from the white background and the box around them,
// so a renderer that draws nothing, too little or off the sheet shows beside its time.
// "main_px" counts the pixels of the kind's own colour (the lime of the squares, the blue of the
// lines, the pink of the fills), which tells apart pictures that cover the same ground.
const uint32_t KMainColour[KKinds] = {0x00FF00, 0x0000FF, 0xF0A0A0, 0xF0A0A0};

struct TInk {
    int64_t Pixels = 0, Main = 0;
    int Left = -1, Top = -1, Right = -1, Bottom = -1;
};

TInk InkOf(TQtBitmap& Bitmap, int Kind) {
    TInk Ink;
    Ink.Left = KWidth;
    Ink.Top = KHeight;
    for (int y = 0; y < KHeight; ++y) {
        const auto* Row = reinterpret_cast<const uint32_t*>(Bitmap.ScanLine(y));
        for (int x = 0; x < KWidth; ++x)
            if ((Row[x] & 0xFFFFFF) != 0xFFFFFF) {
                ++Ink.Pixels;
                if ((Row[x] & 0xFFFFFF) == KMainColour[Kind]) ++Ink.Main;
                Ink.Left = std::min(Ink.Left, x);
                Ink.Right = std::max(Ink.Right, x);
                Ink.Top = std::min(Ink.Top, y);
                Ink.Bottom = std::max(Ink.Bottom, y);
            }
    }
    if (Ink.Pixels == 0) Ink.Left = Ink.Top = -1;
    return Ink;
}

void CountInk(benchmark::State& State, const TInk& Ink) {
    State.counters["ink_px"] = double(Ink.Pixels);
    State.counters["main_px"] = double(Ink.Main);
    State.counters["ink_l"] = Ink.Left;
    State.counters["ink_t"] = Ink.Top;
    State.counters["ink_r"] = Ink.Right;
    State.counters["ink_b"] = Ink.Bottom;
}

// Times the batches of a draw: the first batch and the first progressive copy.
class TDrawWatch : public TObject {
public:
    std::string ClassName() const override { return "TDrawWatch"; }
    void Progress(TObject*) {
        const double Ms = std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
        if (FirstBatchMs < 0) FirstBatchMs = Ms;
        if (FirstCopyMs < 0 && Drawer && Drawer->CopyCount() > 0) FirstCopyMs = Ms;
    }
    using Clock = std::chrono::steady_clock;
    Clock::time_point Start;
    TViewDrawer* Drawer = nullptr;
    double FirstBatchMs = -1, FirstCopyMs = -1;
};

// Our project opened with a view of one display per kind, drawn on a 1920x1080 bitmap with a
// screen of the same size as update canvas.
struct TScene {
    std::string StateName = "TarvikState-bench-draw-" + std::to_string(getpid());
    TMemorySettingsStore Store;
    TPage Page;
    TProject* Project = nullptr;
    std::unique_ptr<TQtBitmap> Bitmap, Screen;
    std::unique_ptr<TDrawTarget> Target;
    TMapView* Views[KKinds] = {};

    TScene() {
        SetSettingsStore(&Store);
        StartMapEngine(StateName);
        MakeData();
        Project = new TProject();
        Project->OpenMAP(ProjectFile());
        TNewStyle* Styles[3] = {Project->NewStyles()->New("Points"), Project->NewStyles()->New("Lines"),
                                Project->NewStyles()->New("Polygons")};
        auto* symbol = static_cast<TSymbol*>(Styles[0]->StyleElements()->Add(TStyleElementType::etSymbol));
        // The built-in square: every renderer draws the same simple symbol per point.
        symbol->SetShapeId(KSquareShape);
        symbol->SetUnitsName("px");
        symbol->SetLineWidthUnitsName("px");
        symbol->SetLineWidth(1);
        symbol->SetWidth(5);
        symbol->SetHeight(5);
        symbol->SetFillColor(clLime);
        AddPen(*Styles[1], clBlue);
        auto* fill = static_cast<TFill*>(Styles[2]->StyleElements()->Add(TStyleElementType::etFill));
        fill->SetFillType(TFillType::ftSolid);
        fill->SetFillColor(RGB(240, 160, 160));
        AddPen(*Styles[2], clBlack);
        for (int i = 0; i < KKinds; ++i) {
            Views[i] = Project->Views()->Add();
            Views[i]->SetExtent(Kinds[i].Extent);
            Views[i]->SetBgColor(clWhite);
            // The peers draw each feature whole, its fill and then its outline, so a polygon on
            // top covers the outlines under it: a view without smart ordering draws the same.
            Views[i]->SetSmartOrdering(false);
            TDisplay* d = Views[i]->Displays()->Add();
            d->SetFeature(Project->GeoFeatures()->GetByName(Kinds[i].Name, false));
            d->SetNewStyle(Styles[std::min(i, 2)]);
        }
        Bitmap = std::make_unique<TQtBitmap>(KWidth, KHeight, pf32bit);
        Screen = std::make_unique<TQtBitmap>(KWidth, KHeight, pf32bit);
        Target = std::make_unique<TDrawTarget>();
        Target->SetPage(&Page);
        Target->SetPiWidth(KWidth);
        Target->SetPiHeight(KHeight);
        Target->SetCanvas(Bitmap->Canvas());
        Target->SetUpdateCanvas(Screen->Canvas());
        Target->SetProject(Project);
        Target->SetLimitVisibleRect(false);
        Target->SetVisibleRect(TDRect(0, 0, KMapWidth, KMapHeight));
        InstallViewDrawer();
    }
    static void AddPen(TNewStyle& Style, TColor Colour) {
        auto* pen = static_cast<TPen*>(Style.StyleElements()->Add(TStyleElementType::etPen));
        pen->SetPenType(TPenType::ptSolid);
        pen->SetOutlineColor(Colour);
        pen->SetWidth(1);
        pen->SetWidthUnitsName("px");
    }
    ~TScene() {
        SetDrawViewProc(nullptr);
        Target.reset();
        TProject::Release(Project);
        EndMapEngine();
        TSharedMemory::Unlink(StateName);
        SetSettingsStore(nullptr);
    }
    int64_t FeatureCount(int Kind) const {
        return Kind == 0 ? Counts().Points : Kind == 1 ? Counts().Lines : Kind == 2 ? Counts().Polygons : KCountries;
    }
};

TScene& Scene() {
    static TScene scene;
    return scene;
}

void Ours(benchmark::State& State) {
    TScene& S = Scene();
    const int Kind = int(State.range(0));
    // Warm, as the peers are: the first draw of a kind reads the file into the page cache and
    // our caches; it is not timed.
    static bool Warm[KKinds] = {};
    if (!Warm[Kind]) {
        S.Target->SetVisibleRect(Kinds[Kind].Extent);
        S.Target->DrawView(S.Views[Kind]);
        Warm[Kind] = true;
    }
    S.Target->SetVisibleRect(Kinds[Kind].Extent);
    // The map window draws without an update canvas: the timed draws do too.
    S.Target->SetUpdateCanvas(nullptr);
    for (auto _ : State) {
        S.Target->DrawView(S.Views[Kind]);
        benchmark::DoNotOptimize(S.Bitmap->ScanLine(0));
    }
    const TInk Ink = InkOf(*S.Bitmap, Kind);
    // One more draw, watched batch by batch, for the time to the first copy on the screen.
    TDrawWatch Watch;
    S.Target->SetUpdateCanvas(S.Screen->Canvas());
    TViewDrawer Drawer(*S.Target);
    Watch.Drawer = &Drawer;
    S.Target->SetOnDrawProgress(MakeMethod(&Watch, &TDrawWatch::Progress));
    Watch.Start = TDrawWatch::Clock::now();
    Drawer.DrawRound(*S.Views[Kind]);
    // A draw shorter than the copy interval shows its first copy when its first round ends.
    if (Watch.FirstCopyMs < 0 && Drawer.CopyCount() > 0)
        Watch.FirstCopyMs = std::chrono::duration<double, std::milli>(TDrawWatch::Clock::now() - Watch.Start).count();
    S.Target->SetOnDrawProgress(TNotifyEvent());
    if (const char* Dir = std::getenv("TARVIK_BENCH_DRAW_PICTURES"))
        S.Bitmap->SaveToFile(std::string(Dir) + "/ours-" + Kinds[Kind].Name + ".png");
    State.counters["first_batch_ms"] = Watch.FirstBatchMs;
    State.counters["first_copy_ms"] = Watch.FirstCopyMs;
    CountInk(State, Ink);
    tarvik::bench::CountPeakMemory(State);
    State.SetLabel(Kinds[Kind].Name);
    State.SetItemsProcessed(State.iterations() * S.FeatureCount(Kind));
}

void Selection(benchmark::State& State) {
    TScene& S = Scene();
    S.Target->SetVisibleRect(TDRect(0, 0, KMapWidth, KMapHeight));
    TGeoFeature* Polygons = S.Project->GeoFeatures()->GetByName("polygons", false);
    TEntities Set;
    for (int64_t Id = 1; Id <= Counts().Polygons; ++Id) Set.Add(Polygons, Id);
    const auto Wipe = [&S] {
        S.Bitmap->Canvas()->Brush = TCanvasBrush{};
        S.Bitmap->Canvas()->FillRect(TRect{0, 0, KWidth, KHeight});
    };
    // Warm, as the peers are: the first draw reads the index into the page cache.
    static bool Warm = false;
    if (!Warm) {
        S.Target->DrawEntities(*S.Bitmap->Canvas(), Set, nullptr);
        Warm = true;
    }
    TDrawWatch Watch;
    S.Target->SetOnDrawProgress(MakeMethod(&Watch, &TDrawWatch::Progress));
    double FirstBatchMs = 0;
    for (auto _ : State) {
        State.PauseTiming();
        Wipe();
        Watch.FirstBatchMs = -1;
        State.ResumeTiming();
        Watch.Start = TDrawWatch::Clock::now();
        S.Target->DrawEntities(*S.Bitmap->Canvas(), Set, nullptr);
        benchmark::DoNotOptimize(S.Bitmap->ScanLine(0));
        FirstBatchMs = std::max(FirstBatchMs, Watch.FirstBatchMs);
    }
    S.Target->SetOnDrawProgress(TNotifyEvent());
    if (const char* Dir = std::getenv("TARVIK_BENCH_DRAW_PICTURES"))
        S.Bitmap->SaveToFile(std::string(Dir) + "/ours-selection.png");
    // The same draw with each entity loaded by id, once per process.
    static double ByIdMs = -1;
    if (ByIdMs < 0) {
        Wipe();
        const auto Start = std::chrono::steady_clock::now();
        TSelectionDrawer Drawer(*S.Target, *S.Bitmap->Canvas(), S.Project->SelectStyle(), S.Project->HighlightStyle());
        Drawer.SetIndexUse(TSelectionDrawer::TIndexUse::Never);
        Drawer.DrawEntities(Set, nullptr);
        ByIdMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
    }
    State.counters["first_batch_ms"] = FirstBatchMs;
    State.counters["by_id_ms"] = ByIdMs;
    tarvik::bench::CountPeakMemory(State);
    State.SetLabel("polygons selected");
    State.SetItemsProcessed(State.iterations() * Counts().Polygons);
}

// The release of a box selection over the points: the entities inside the middle quarter of the
// sheet selected (TagIn, as the map's inside-rectangle mode does on release) and the selection
// drawn over the map picture, as the map panel repaints its annotation layer. Counter
// "select_ms": the selection alone; "found": the points selected.
const TDRect KSelectBox(KMapWidth / 4, KMapHeight / 4, KMapWidth * 3 / 4, KMapHeight * 3 / 4);

void BoxSelect(benchmark::State& State) {
    TScene& S = Scene();
    S.Target->SetActiveView(S.Views[0]);
    S.Target->SetVisibleRect(TDRect(0, 0, KMapWidth, KMapHeight));
    const TDPoint Centre{(KSelectBox.Left + KSelectBox.Right) / 2, (KSelectBox.Top + KSelectBox.Bottom) / 2};
    const double HalfW = KSelectBox.Width() / 2, HalfH = KSelectBox.Height() / 2;
    double SelectMs = 1e300;
    for (auto _ : State) {
        State.PauseTiming();
        S.Target->Tags().Clear();
        S.Target->Selections().Clear();
        State.ResumeTiming();
        const auto Start = std::chrono::steady_clock::now();
        S.Target->TagIn(Centre, HalfW, HalfH, false);
        SelectMs = std::min(SelectMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count());
        S.Target->DrawSelection(*S.Screen->Canvas(), S.Target->Selections());
        benchmark::DoNotOptimize(S.Screen->ScanLine(0));
    }
    State.counters["select_ms"] = SelectMs;
    State.counters["found"] = S.Target->Selections().Entities().Count();
    State.SetLabel("points in a box, selected and drawn");
}

// QGIS's selectByRect on the same points and box (bench/compare/select_qgis.py).
void QGISBoxSelect(benchmark::State& State) {
    MakeData();
    const std::string Command = std::string("/usr/bin/python3 ") + TARVIK_SOURCE_DIR +
                                "/bench/compare/select_qgis.py " + ShapeFile(0) + " points " +
                                std::to_string(KSelectBox.Left) + " " + std::to_string(KSelectBox.Top) + " " +
                                std::to_string(KSelectBox.Right) + " " + std::to_string(KSelectBox.Bottom) +
                                " 2>/dev/null";
    double Seconds = -1, Found = -1;
    if (FILE* Pipe = popen(Command.c_str(), "r")) {
        if (std::fscanf(Pipe, "%lf %lf", &Seconds, &Found) < 1) Seconds = -1;
        pclose(Pipe);
    }
    if (Seconds < 0) {
        State.SkipWithError("peer not available: install python3-qgis (scripts/install-deps --bench)");
        for (auto _ : State) {
        }
        return;
    }
    for (auto _ : State) State.SetIterationTime(Seconds);
    State.counters["found"] = Found;
    State.SetLabel("selectByRect");
}

// What a peer script reports: the median of its warm runs (wall and CPU seconds), QGIS's
// preview time, its peak memory and the picture check of its image.
struct TPeerRun {
    double Seconds = -1, FirstSeconds = -1, CpuSeconds = -1, PeakMB = -1;
    TInk Ink;
};

// Runs a peer script on the shapefile of the kind; false when it gave no answer.
bool RunPeer(const char* Script, int Kind, TPeerRun& Run) {
    MakeData();
    const std::string Command = std::string("/usr/bin/python3 ") + TARVIK_SOURCE_DIR + "/bench/compare/" + Script +
                                " " + ShapeFile(Kind) + " " + Kinds[Kind].Name + " " +
                                std::to_string(Kinds[Kind].Extent.Left) + " " + std::to_string(Kinds[Kind].Extent.Top) +
                                " " + std::to_string(Kinds[Kind].Extent.Right) + " " +
                                std::to_string(Kinds[Kind].Extent.Bottom) + " 2>/dev/null";
    Run = TPeerRun();
    if (FILE* Pipe = popen(Command.c_str(), "r")) {
        long long Pixels = 0, Main = 0;
        const int Read = std::fscanf(Pipe, "%lf %lf %lf %lf %lld %lld %d %d %d %d", &Run.Seconds,
                                     &Run.FirstSeconds, &Run.CpuSeconds, &Run.PeakMB, &Pixels, &Main,
                                     &Run.Ink.Left, &Run.Ink.Top, &Run.Ink.Right, &Run.Ink.Bottom);
        Run.Ink.Pixels = Pixels;
        Run.Ink.Main = Main;
        if (Read < 1) Run.Seconds = -1;
        pclose(Pipe);
    }
    return Run.Seconds >= 0;
}

void Peer(benchmark::State& State, const char* Script, const char* Package) {
    const int Kind = int(State.range(0));
    TPeerRun Run;
    if (!RunPeer(Script, Kind, Run)) {
        State.SkipWithError((std::string("peer not available: install ") + Package +
                             " (scripts/install-deps --bench)").c_str());
        for (auto _ : State) {
        }
        return;
    }
    for (auto _ : State) State.SetIterationTime(Run.Seconds);
    if (Run.FirstSeconds >= 0) State.counters["first_copy_ms"] = Run.FirstSeconds * 1000;
    if (Run.CpuSeconds >= 0) State.counters["cpu_ms"] = Run.CpuSeconds * 1000;
    if (Run.PeakMB >= 0) State.counters["peak_MB"] = Run.PeakMB;
    CountInk(State, Run.Ink);
    State.SetLabel(Kinds[Kind].Name);
    State.SetItemsProcessed(State.iterations() * Scene().FeatureCount(Kind));
}

void QGIS(benchmark::State& State) { Peer(State, "draw_qgis.py", "python3-qgis"); }
void Mapnik(benchmark::State& State) { Peer(State, "draw_mapnik.py", "python3-mapnik"); }

}  // namespace

// Argument: 0 points, 1 lines, 2 polygons, 3 countries.
// Ours: five repetitions of a few warm draws each, reported as their median (as the peers
// report the median of their warm runs).
BENCHMARK(Ours)->DenseRange(0, KKinds - 1)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(Selection)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BoxSelect)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(QGISBoxSelect)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(QGIS)->DenseRange(0, KKinds - 1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Mapnik)->DenseRange(0, KKinds - 1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
