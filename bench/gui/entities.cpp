// Drawing a display through the entity routines against QPainter drawing the same shapes
// straight from memory, in the same run, into a 1920x1080 image showing the whole data set:
// - 1M points as 5-pixel circles (lime fill, black outline);
// - 100k polygons of 12 vertices, each with a 6-vertex hole, filled and outlined by a 1-pixel pen.
// Ours walks the R-tree leaves of the spatial index (decoding each record), converts the map
// coordinates into the draw target's device point lists and hands one batch per leaf to the
// display's style. The peer converts the same map coordinates in its loop and calls QPainter per
// shape (an ellipse per point; a path with its hole per polygon, as a simple map renderer does).
#include "drawing/DrawTarget.h"
#include "drawing/EntityDrawing.h"
#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "layout/Page.h"
#include "platform/gui/QtCanvas.h"
#include "platform/os/Registry.h"
#include "platform/os/SharedMemory.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"
#include "storage/PageFile.h"
#include "storage/RTree.h"
#include "symbology/Display.h"
#include "symbology/Fill.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"
#include "symbology/Symbol.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <filesystem>
#include <random>
#include <unistd.h>
#include <vector>

using namespace tarvik;

namespace {

constexpr int KPoints = 1000000;
constexpr int KPolygons = 100000;
constexpr int KRing = 12;
constexpr int KHole = 6;
constexpr int KWidth = 1920;
constexpr int KHeight = 1080;
// Map units: a 192 km x 108 km sheet, stored to the centimetre.
constexpr double KMapWidth = 192000, KMapHeight = 108000;
constexpr double KAccuracy = 0.01;
constexpr TColor KFill = RGB(240, 160, 160);

struct TData {
    std::vector<TDPoint> Points;
    // KRing outer then KHole inner vertices per polygon.
    std::vector<TDPoint> Polygons;
    TData() {
        std::mt19937 rng(20261214);
        std::uniform_real_distribution<double> x(0, KMapWidth), y(0, KMapHeight), r(100, 600);
        Points.reserve(KPoints);
        for (int i = 0; i < KPoints; ++i) Points.push_back({x(rng), y(rng)});
        Polygons.reserve(size_t(KPolygons) * (KRing + KHole));
        for (int i = 0; i < KPolygons; ++i) {
            const double cx = x(rng), cy = y(rng), radius = r(rng);
            for (int v = 0; v < KRing; ++v) {
                const double a = 2 * M_PI * v / KRing;
                Polygons.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
            }
            for (int v = 0; v < KHole; ++v) {
                const double a = -2 * M_PI * v / KHole;
                Polygons.push_back({cx + radius * 0.4 * std::cos(a), cy + radius * 0.4 * std::sin(a)});
            }
        }
    }
};

const TData& Data() {
    static const TData data;
    return data;
}

int64_t GridOf(double V) { return int64_t(std::llround(V / KAccuracy)); }

// A project showing the sheet on 1920x1080, a feature class of each kind in a page file, and a
// display with a style for each.
struct TScene {
    std::string Dir = "/tmp/bench-entities-" + std::to_string(getpid());
    std::string StateName = "TarvikState-bench-" + std::to_string(getpid());
    TMemorySettingsStore Store;
    TPage Page;
    TProject* Project = nullptr;
    std::unique_ptr<TPageFile> PF;
    std::unique_ptr<TRTree> PointTree, PolygonTree;
    TDisplay* PointDisplay = nullptr;
    TDisplay* PolygonDisplay = nullptr;
    std::unique_ptr<TQtBitmap> Bitmap;
    std::unique_ptr<TDrawTarget> Target;

    TScene() {
        SetSettingsStore(&Store);
        StartMapEngine(StateName);
        std::filesystem::create_directories(Dir);
        PF = TPageFile::CreateTmp(Dir + "/index", 65536);
        PointTree = std::make_unique<TRTree>(PF.get(), 1);
        PolygonTree = std::make_unique<TRTree>(PF.get(), 2);
        const TData& d = Data();
        TREntity e;
        for (int i = 0; i < KPoints; ++i) {
            e.New();
            e.Id = i + 1;
            e.SetFeatureType(0);
            e.AddCoordinate(GridOf(d.Points[size_t(i)].X), GridOf(d.Points[size_t(i)].Y), 3);
            PointTree->BatchInsert(e);
        }
        PointTree->BatchComplete();
        for (int i = 0; i < KPolygons; ++i) {
            e.New();
            e.Id = i + 1;
            e.SetFeatureType(2);
            const TDPoint* p = &d.Polygons[size_t(i) * (KRing + KHole)];
            e.TagX = GridOf(p[0].X);
            e.TagY = GridOf(p[0].Y);
            for (int v = 0; v < KRing + KHole; ++v)
                e.AddCoordinate(GridOf(p[v].X), GridOf(p[v].Y), v == KRing - 1 ? 1 : v == KRing + KHole - 1 ? 3 : 0);
            PolygonTree->BatchInsert(e);
        }
        PolygonTree->BatchComplete();

        Project = new TProject();
        TMapView* view = Project->Views()->Add();
        view->SetExtent(TDRect(0, 0, KMapWidth, KMapHeight));
        TNewStyle* pointStyle = Project->NewStyles()->New("Points");
        auto* symbol = static_cast<TSymbol*>(pointStyle->StyleElements()->Add(TStyleElementType::etSymbol));
        symbol->SetUnitsName("px");
        symbol->SetLineWidthUnitsName("px");
        symbol->SetLineWidth(1);
        symbol->SetWidth(5);
        symbol->SetHeight(5);
        symbol->SetFillColor(clLime);
        TNewStyle* polygonStyle = Project->NewStyles()->New("Polygons");
        auto* fill = static_cast<TFill*>(polygonStyle->StyleElements()->Add(TStyleElementType::etFill));
        fill->SetFillType(TFillType::ftSolid);
        fill->SetFillColor(KFill);
        auto* pen = static_cast<TPen*>(polygonStyle->StyleElements()->Add(TStyleElementType::etPen));
        pen->SetPenType(TPenType::ptSolid);
        pen->SetOutlineColor(clBlack);
        pen->SetWidth(1);
        pen->SetWidthUnitsName("px");
        PointDisplay = MakeDisplay(view, pointStyle, PointTree.get(), 1);
        PolygonDisplay = MakeDisplay(view, polygonStyle, PolygonTree.get(), 4);

        Bitmap = std::make_unique<TQtBitmap>(KWidth, KHeight, pf32bit);
        Target = std::make_unique<TDrawTarget>();
        Target->SetPage(&Page);
        Target->SetPiWidth(KWidth);
        Target->SetPiHeight(KHeight);
        Target->SetCanvas(Bitmap->Canvas());
        Target->SetProject(Project);
        Target->SetLimitVisibleRect(false);
        Target->SetVisibleRect(TDRect(0, 0, KMapWidth, KMapHeight));
        Target->Accuracy = KAccuracy;
        Target->SearchRect = DRectToI64Rect(Target->VisibleRect(), KAccuracy);
        Target->SetDrawRect(Target->VisibleRect());
        Target->SetDrawPriority(-10);
    }
    TDisplay* MakeDisplay(TMapView* View, TNewStyle* Style, TRTree* Tree, uint64_t Types) {
        TGeoFeature* feature = Project->GeoFeatures()->Add();
        feature->SetFeatureClassId(int32_t(Types));
        feature->SetAllowedTypes(TFeatureTypes5::FromMask(Types));
        feature->SetRTree(Tree);
        TDisplay* display = View->Displays()->Add();
        display->SetFeature(feature);
        display->SetNewStyle(Style);
        return display;
    }
    ~TScene() {
        for (TDisplay* d : {PointDisplay, PolygonDisplay}) d->Feature()->SetRTree(nullptr);
        Target.reset();
        TProject::Release(Project);
        PointTree.reset();
        PolygonTree.reset();
        PF.reset();
        std::filesystem::remove_all(Dir);
        EndMapEngine();
        TSharedMemory::Unlink(StateName);
        SetSettingsStore(nullptr);
    }
    void Draw(TDisplay* Display, std::initializer_list<TStyleElementType> Passes) {
        Target->SetDrawDisplay(Display);
        TDisplayDrawSettings settings;
        TEntityDrawer drawer(*Target, settings);
        for (TStyleElementType pass : Passes) drawer.DrawDisplayStep(pass);
    }
};

TScene& Scene() {
    static TScene scene;
    return scene;
}

// The peer's white image with an aliased painter of a 1-pixel black pen and a brush of Fill,
// and its view transform (the same as the draw target's for this sheet).
struct TPeer {
    QImage Image{KWidth, KHeight, QImage::Format_RGB32};
    QPainter Painter;
    double Sx = KWidth / KMapWidth, Sy = KHeight / KMapHeight;
    explicit TPeer(const QColor& Fill) {
        Image.fill(Qt::white);
        Painter.begin(&Image);
        Painter.setRenderHint(QPainter::Antialiasing, false);
        Painter.setPen(QPen(Qt::black, 1));
        Painter.setBrush(Fill);
    }
    QPointF operator()(const TDPoint& P) const { return QPointF(P.X * Sx, (KMapHeight - P.Y) * Sy); }
};

void BM_Points_EntityRoutines(benchmark::State& state) {
    TScene& s = Scene();
    for (auto _ : state) {
        s.Draw(s.PointDisplay, {TStyleElementType::etSymbol});
        benchmark::DoNotOptimize(s.Bitmap->ScanLine(0));
    }
    state.SetItemsProcessed(state.iterations() * KPoints);
}

void BM_Points_QPainter(benchmark::State& state) {
    const TData& d = Data();
    TPeer peer(QColor(0, 255, 0));
    for (auto _ : state) {
        for (const TDPoint& pt : d.Points) {
            const QPointF c = peer(pt);
            peer.Painter.drawEllipse(QRectF(std::round(c.x()) - 2.5, std::round(c.y()) - 2.5, 5, 5));
        }
        benchmark::DoNotOptimize(peer.Image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * KPoints);
}

void BM_Polygons_EntityRoutines(benchmark::State& state) {
    TScene& s = Scene();
    for (auto _ : state) {
        s.Draw(s.PolygonDisplay, {TStyleElementType::etFill, TStyleElementType::etPen});
        benchmark::DoNotOptimize(s.Bitmap->ScanLine(0));
    }
    state.SetItemsProcessed(state.iterations() * KPolygons);
}

void BM_Polygons_QPainter(benchmark::State& state) {
    const TData& d = Data();
    TPeer peer(QColor(240, 160, 160));
    QPolygonF ring(KRing), hole(KHole);
    for (auto _ : state) {
        for (int i = 0; i < KPolygons; ++i) {
            const TDPoint* v = &d.Polygons[size_t(i) * (KRing + KHole)];
            for (int k = 0; k < KRing; ++k) ring[k] = peer(v[k]);
            for (int k = 0; k < KHole; ++k) hole[k] = peer(v[KRing + k]);
            QPainterPath path;
            path.setFillRule(Qt::WindingFill);
            path.addPolygon(ring);
            path.closeSubpath();
            path.addPolygon(hole);
            path.closeSubpath();
            peer.Painter.drawPath(path);
        }
        benchmark::DoNotOptimize(peer.Image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * KPolygons);
}

}  // namespace

BENCHMARK(BM_Points_EntityRoutines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Points_QPainter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Polygons_EntityRoutines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Polygons_QPainter)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
