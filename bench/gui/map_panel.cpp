// How soon the map panel shows a wheel step or a pan drag, against a bare Qt widget that does
// nothing but scale or shift one cached image, in the same run (offscreen). The time runs from
// the input event to the end of the first paint after it. The map is drawn by a stand-in for
// the view drawing: the light one paints the view's extent, the heavy one 1,000,000 points in
// batches of 50,000, and for it the wheel step arrives while a draw is running, as it does
// when the user spins the wheel through a slow map.
#include "app/MapPanel.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtMessagePump.h"
#include "platform/os/Registry.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"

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
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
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

struct TPanelRig {
    TMemorySettingsStore Store;
    TProject* Project = nullptr;
    std::unique_ptr<TMapPanel> Panel;
    TPaintClock Clock;
    TPanelRig() {
        SetSettingsStore(&Store);
        StartMapEngine("TarvikState-bench-" + std::to_string(::getpid()));
        Project = new TProject();
        TMapView* view = Project->Views()->Add();
        view->SetName("Overview");
        view->SetExtent(TDRect(0, 0, 1000, 500));
        Project->SetIsOpen(true);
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
        EndMapEngine();
        SetSettingsStore(nullptr);
    }
    static void Pump(int Ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < Ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    void WaitForDraw(int Before) {
        QElapsedTimer t;
        t.start();
        while (Panel->DrawCount() == Before && t.elapsed() < 10000) QApplication::processEvents();
    }
    void WaitForPaint() {
        QElapsedTimer t;
        t.start();
        while (Clock.End < 0 && t.elapsed() < 10000) QApplication::processEvents();
    }
};

TPanelRig& Rig() {
    static TPanelRig rig;
    return rig;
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

void WheelToFirstPaint(benchmark::State& state, bool Heavy) {
    TPanelRig& rig = Rig();
    GHeavy = Heavy;
    int delta = 120;
    for (auto _ : state) {
        const int before = rig.Panel->DrawCount();
        rig.Clock.Start = rig.Clock.End = -1;
        delta = -delta;
        if (Heavy) {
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
    GHeavy = false;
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

void PanDragToFirstPaint(benchmark::State& state) {
    TPanelRig& rig = Rig();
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

BENCHMARK_CAPTURE(WheelToFirstPaint, stand_in_view, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK_CAPTURE(WheelToFirstPaint, million_points_while_drawing, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK(PeerWheelToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(PanDragToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(PeerPanDragToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    InstallQtMessagePump();
    SetDrawViewProc(&StandInDrawView);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
