// How soon the map panel shows a wheel step or a pan drag, against a bare Qt widget that does
// nothing but scale or shift one cached image, in the same run (offscreen). The time runs from
// the input event to the end of the first paint after it. The map is drawn by a stand-in for
// the view drawing (the light one paints the view's extent, the heavy one 1,000,000 points in
// batches) and by the real view drawer: on the demo project's countries, and on a generated
// feature class of short lines (TARVIK_BENCH_FEATURES of them, 1,000,000 by default; the
// spatial index is made once and kept in /tmp). In the "while drawing" cases the wheel step
// arrives while a full draw is running, as it does when the user spins the wheel through a slow
// map.
#include "app/MapPanel.h"
#include "drawing/DrawTarget.h"
#include "drawing/DrawView.h"
#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/WKB.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtMessagePump.h"
#include "platform/os/Registry.h"
#include "platform/os/UIServices.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "storage/PageFile.h"
#include "storage/RTree.h"
#include "storage/RTreeEntity.h"
#include "symbology/Display.h"
#include "symbology/Fill.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tarvik;

namespace {

constexpr int KPoints = 1000000;
constexpr int KBatch = 10000;

std::vector<TDPoint>& HeavyPoints() {
    static std::vector<TDPoint> points = [] {
        std::vector<TDPoint> p;
        std::mt19937 rng(20261214);
        std::uniform_real_distribution<double> x(0, 1000), y(0, 500);
        p.reserve(KPoints);
        for (int i = 0; i < KPoints; ++i) p.push_back(TDPoint{x(rng), y(rng)});
        return p;
    }();
    return points;
}

bool GHeavy = false;

void StandInDrawView(TDrawTarget& Target, TMapView& View) {
    QPainter* p = static_cast<TQtCanvas*>(Target.Canvas())->Painter();
    p->fillRect(QRect(0, 0, Target.PiWidth(), Target.PiHeight()), Qt::white);
    const TRect r = Target.MapRectToPixRect(View.Extent());
    p->fillRect(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top), QColor(200, 220, 240));
    if (!GHeavy) return;
    std::vector<QPoint> batch;
    batch.reserve(KBatch);
    const std::vector<TDPoint>& points = HeavyPoints();
    for (size_t i = 0; i < points.size(); i += KBatch) {
        batch.clear();
        for (size_t j = i; j < i + KBatch && j < points.size(); ++j) {
            const TPoint q = Target.MapToPix(points[j]);
            batch.emplace_back(q.X, q.Y);
        }
        p->drawPoints(batch.data(), static_cast<int>(batch.size()));
        if (Target.DrawProgress()) return;
    }
}

// Records when the paint that follows an input event ends (the start may be taken on another
// thread, which posts the event).
class TPaintClock : public QObject {
public:
    std::atomic<int64_t> Start{-1};
    int64_t End = -1;
    static int64_t Now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void Arm() {
        End = -1;
        Start = Now();
    }
    double Latency() const { return (End - Start) / 1e9; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() != QEvent::Paint || Start < 0) return false;
        // The widget paints now; the time is taken when it has finished.
        Watched->event(Event);
        if (End < 0) End = Now();
        return true;
    }
};

// The peer: one cached image, scaled about the mouse on a wheel step, shifted on a drag.
class TPeerMap : public QWidget {
public:
    QImage Image;
    double Zoom = 1;
    QPointF Offset;
    QPoint Pressed;
    TPeerMap() {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(1280, 800);
        Image = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        Image.fill(Qt::white);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.drawImage(QRectF(Offset, QSizeF(Image.size()) * Zoom), Image);
    }
    void wheelEvent(QWheelEvent* e) override {
        Zoom *= e->angleDelta().y() > 0 ? 1.25 : 0.8;
        update();
    }
    void mousePressEvent(QMouseEvent* e) override { Pressed = e->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* e) override {
        Offset = e->position() - Pressed;
        update();
    }
};

void StartEngineOnce() {
    static TMemorySettingsStore store;
    static const bool started = [] {
        SetSettingsStore(&store);
        StartMapEngine("TarvikState-bench-" + std::to_string(::getpid()));
        return true;
    }();
    (void)started;
}

// A shown 1280 x 800 panel on a project, its first draw done.
struct TPanelRig {
    TProject* Project = nullptr;
    std::unique_ptr<TMapPanel> Panel;
    TPaintClock Clock;
    explicit TPanelRig(TProject* AProject) : Project(AProject) {
        Panel = std::make_unique<TMapPanel>();
        Panel->resize(1280, 800);
        Panel->SetProject(Project);
        Panel->show();
        Pump(300);  // the size settles
        Panel->SetRedrawEnabled(true);
        Panel->InvalidateMap(false);
        WaitForDraw(Panel->DrawCount());
        Panel->PaintBox()->installEventFilter(&Clock);
    }
    ~TPanelRig() {
        Panel.reset();
        TProject::Release(Project);
    }
    static void Pump(int Ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < Ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    void WaitForDraw(int Before) {
        QElapsedTimer t;
        t.start();
        while (Panel->DrawCount() == Before && t.elapsed() < 60000) QApplication::processEvents();
    }
    void WaitForPaint() {
        QElapsedTimer t;
        t.start();
        while (Clock.End < 0 && t.elapsed() < 10000) QApplication::processEvents();
    }
};

TProject* StandInProject() {
    StartEngineOnce();
    auto* project = new TProject();
    TMapView* view = project->Views()->Add();
    view->SetName("Overview");
    view->SetExtent(TDRect(0, 0, 1000, 500));
    project->SetIsOpen(true);
    return project;
}

TPanelRig& Rig() {
    SetDrawViewProc(&StandInDrawView);
    // The rigs stay to the end of the process: their widgets must not be freed after the
    // application object.
    static TPanelRig* rig = new TPanelRig(StandInProject());
    return *rig;
}

TNewStyle* FillAndPenStyle(TProject& P, const std::string& Name) {
    TNewStyle* style = P.NewStyles()->New(Name);
    auto* fill = static_cast<TFill*>(style->StyleElements()->Add(TStyleElementType::etFill));
    fill->SetFillType(TFillType::ftSolid);
    fill->SetFillColor(0x60A040);
    auto* pen = static_cast<TPen*>(style->StyleElements()->Add(TStyleElementType::etPen));
    pen->SetPenType(TPenType::ptSolid);
    pen->SetOutlineColor(0x202020);
    pen->SetWidth(1);
    pen->SetWidthUnitsName("px");
    return style;
}

// The demo project's countries in a view of the world (the demo's own views are not used: the
// view here is the same whatever the demo gets).
TPanelRig& DemoRig() {
    InstallViewDrawer();
    static TPanelRig* rig = new TPanelRig([] {
        StartEngineOnce();
        static TScriptedUIServices quiet;
        SetUIServices(&quiet);
        TProject* p = Projects().AddLocation(TARVIK_DEMO_PROJECT, false, "");
        if (!p) {
            std::fprintf(stderr, "map_panel: the demo project %s does not open\n", TARVIK_DEMO_PROJECT);
            std::exit(1);
        }
        p->Reference();
        TMapView* view = p->Views()->Add();
        view->SetName("Bench world");
        view->SetExtent(TDRect(-180, -90, 180, 90));
        view->Displays()->New("Countries", p->GeoFeatures()->GetByName("Countries", true),
                              FillAndPenStyle(*p, "Bench land"));
        view->SetIndex(0);
        return p;
    }());
    return *rig;
}

int FeatureCount() {
    const char* text = std::getenv("TARVIK_BENCH_FEATURES");
    const int n = text ? std::atoi(text) : 1000000;
    return n > 0 ? n : 1000000;
}

// Short lines scattered over 0..1000 x 0..500 in one feature class whose spatial index lives in
// a page file of /tmp, made on the first run for that count and opened by the later ones.
struct TGeneratedLines {
    std::unique_ptr<TPageFile> Pages;
    std::unique_ptr<TRTree> Tree;
};

TGeneratedLines& GeneratedLines(double Accuracy) {
    static TGeneratedLines lines = [Accuracy] {
        TGeneratedLines l;
        const int count = FeatureCount();
        const std::string name = "/tmp/tarvik-bench-lines-" + std::to_string(count) + ".f2d";
        const bool made = std::filesystem::exists(name) && std::filesystem::file_size(name) > 0;
        if (!made) std::filesystem::remove(name + ".part");
        const std::string file = made ? name : name + ".part";
        l.Pages = std::make_unique<TPageFile>(file, true, false, 65536, 3, false);
        l.Tree = std::make_unique<TRTree>(l.Pages.get(), 1);
        if (!made) {
            std::mt19937 rng(20261214);
            std::uniform_real_distribution<double> x(0, 1000), y(0, 500), d(-2, 2);
            TREntity e;
            for (int i = 1; i <= count; ++i) {
                const double x0 = x(rng), y0 = y(rng);
                TWKBFeature wkb;
                wkb.LoadFromWKT("LINESTRING (" + std::to_string(x0) + " " + std::to_string(y0) + ", " +
                                std::to_string(x0 + d(rng)) + " " + std::to_string(y0 + d(rng)) + ")");
                wkb.FeatureId = i;
                wkb.TagIsCentroid();
                e.FromWKB(wkb, Accuracy);
                l.Tree->BatchInsert(e);
            }
            l.Tree->BatchComplete();
            l.Pages->Commit();
            // Kept under its final name only when complete.
            l.Tree.reset();
            l.Pages.reset();
            std::filesystem::rename(name + ".part", name);
            l.Pages = std::make_unique<TPageFile>(name, true, false, 65536, 3, false);
            l.Tree = std::make_unique<TRTree>(l.Pages.get(), 1);
        }
        return l;
    }();
    return lines;
}

TPanelRig& GeneratedRig() {
    InstallViewDrawer();
    static TPanelRig* rig = new TPanelRig([] {
        TProject* p = StandInProject();
        TGeoFeature* feature = p->GeoFeatures()->Add();
        feature->SetFeatureClassId(1);
        feature->SetAllowedTypes(TFeatureTypes5::FromMask(2));
        feature->SetRTree(GeneratedLines(feature->IndexAccuracy()).Tree.get());
        TMapView* view = p->Views()->GetItem(0);
        TDisplay* d = view->Displays()->Add();
        d->SetFeature(feature);
        d->SetNewStyle(FillAndPenStyle(*p, "Bench lines"));
        d->SetAllowedTypes(TFeatureTypes5::FromMask(2));
        return p;
    }());
    return *rig;
}

void SendWheel(QWidget* To, int Delta) {
    const QPoint at(To->width() / 3, To->height() / 3);
    QWheelEvent e(at, To->mapToGlobal(at), QPoint(), QPoint(0, Delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(To, &e);
}

void SendMouse(QWidget* To, QEvent::Type Type, QPoint At, Qt::MouseButton Button, Qt::MouseButtons Buttons) {
    QMouseEvent e(Type, QPointF(At), To->mapToGlobal(QPointF(At)), Button, Buttons, Qt::NoModifier);
    QApplication::sendEvent(To, &e);
}

void WheelToFirstPaint(benchmark::State& state, TPanelRig& rig, bool WhileDrawing) {
    int delta = 120;
    for (auto _ : state) {
        const int before = rig.Panel->DrawCount();
        rig.Clock.Start = rig.Clock.End = -1;
        delta = -delta;
        if (WhileDrawing) {
            // A draw of the whole map is running when the wheel turns.
            // The wheel event comes from the window system at any moment of a batch: posted from
            // another thread, it waits for the draw's next look at the messages.
            rig.Panel->InvalidateMap(false);
            QWidget* box = rig.Panel->PaintBox();
            const QPoint at(box->width() / 3, box->height() / 3);
            const QPoint global = box->mapToGlobal(at);
            std::thread([&rig, box, at, global, delta]() {
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                rig.Clock.Start = TPaintClock::Now();
                QCoreApplication::postEvent(box, new QWheelEvent(at, global, QPoint(), QPoint(0, delta), Qt::NoButton,
                                                                 Qt::NoModifier, Qt::NoScrollPhase, false));
            }).detach();
        } else {
            rig.Clock.Arm();
            SendWheel(rig.Panel->PaintBox(), delta);
        }
        rig.WaitForPaint();
        state.SetIterationTime(rig.Clock.Latency());
        rig.WaitForDraw(before);
        rig.Clock.Start = -1;
    }
}

void StandInWheel(benchmark::State& state, bool Heavy) {
    TPanelRig& rig = Rig();
    GHeavy = Heavy;
    WheelToFirstPaint(state, rig, Heavy);
    GHeavy = false;
}

void DemoWheel(benchmark::State& state, bool WhileDrawing) { WheelToFirstPaint(state, DemoRig(), WhileDrawing); }
void GeneratedWheel(benchmark::State& state, bool WhileDrawing) {
    WheelToFirstPaint(state, GeneratedRig(), WhileDrawing);
}

// The peer shown, with its paints timed.
struct TPeerRig {
    TPeerMap Peer;
    TPaintClock Clock;
    TPeerRig() {
        Peer.show();
        TPanelRig::Pump(100);
        Peer.installEventFilter(&Clock);
    }
    void WaitForPaint() {
        while (Clock.End < 0) QApplication::processEvents();
    }
};

void PeerWheelToFirstPaint(benchmark::State& state) {
    TPeerRig rig;
    int delta = 120;
    for (auto _ : state) {
        delta = -delta;
        rig.Clock.Arm();
        SendWheel(&rig.Peer, delta);
        rig.WaitForPaint();
        state.SetIterationTime(rig.Clock.Latency());
    }
}

void PanDragToFirstPaint(benchmark::State& state, TPanelRig& rig) {
    QWidget* box = rig.Panel->PaintBox();
    const QPoint from(400, 300);
    SendMouse(box, QEvent::MouseButtonPress, from, Qt::MiddleButton, Qt::MiddleButton);
    int i = 0;
    for (auto _ : state) {
        const QPoint to = from + QPoint(1 + i % 40, i % 25);
        ++i;
        rig.Clock.Arm();
        SendMouse(box, QEvent::MouseMove, to, Qt::NoButton, Qt::MiddleButton);
        rig.WaitForPaint();
        state.SetIterationTime(rig.Clock.Latency());
    }
    rig.Clock.Start = -1;
    SendMouse(box, QEvent::MouseButtonRelease, from, Qt::MiddleButton, Qt::NoButton);
    rig.WaitForDraw(rig.Panel->DrawCount());
}

void StandInPanDrag(benchmark::State& state) { PanDragToFirstPaint(state, Rig()); }
void DemoPanDrag(benchmark::State& state) { PanDragToFirstPaint(state, DemoRig()); }
void GeneratedPanDrag(benchmark::State& state) { PanDragToFirstPaint(state, GeneratedRig()); }

void PeerPanDragToFirstPaint(benchmark::State& state) {
    TPeerRig rig;
    const QPoint from(400, 300);
    SendMouse(&rig.Peer, QEvent::MouseButtonPress, from, Qt::MiddleButton, Qt::MiddleButton);
    int i = 0;
    for (auto _ : state) {
        const QPoint to = from + QPoint(1 + i % 40, i % 25);
        ++i;
        rig.Clock.Arm();
        SendMouse(&rig.Peer, QEvent::MouseMove, to, Qt::NoButton, Qt::MiddleButton);
        rig.WaitForPaint();
        state.SetIterationTime(rig.Clock.Latency());
    }
}

}  // namespace

BENCHMARK_CAPTURE(StandInWheel, stand_in_view, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK_CAPTURE(StandInWheel, million_points_while_drawing, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK_CAPTURE(DemoWheel, demo, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK_CAPTURE(DemoWheel, demo_while_drawing, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK_CAPTURE(GeneratedWheel, generated_lines, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(GeneratedWheel, generated_lines_while_drawing, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(PeerWheelToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(StandInPanDrag)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(DemoPanDrag)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(GeneratedPanDrag)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(PeerPanDragToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    InstallQtMessagePump();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
