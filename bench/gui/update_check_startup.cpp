// The automatic update check must never hold start-up. The program starts the check once the
// main window has painted its first frame; this times making and showing the main window until
// that first paint has ended, with the check armed against a service that does not answer,
// beside the same start with the check off, in the same run. Two services that do not answer: a
// closed local port (the connection is refused at once) and a server that takes the connection
// and never answers (the request waits for its time-out, long after the window is up). The
// silent case waits for each check to end before the next start, so it is set beside starts made
// after the same idle time (an idle process starts its next window more slowly).
#include "app/Main.h"
#include "app/UpdateCheck.h"
#include "core/MapConst.h"
#include "platform/gui/QtMessagePump.h"
#include "platform/os/Registry.h"
#include "project/EngineRoutines.h"
#include "project/ProjectList.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMetaObject>
#include <QTcpServer>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace tarvik;

namespace {

void StartEngineOnce() {
    static TMemorySettingsStore store;
    static const bool started = [] {
        SetSettingsStore(&store);
        StartMapEngine("TarvikState-bench-" + std::to_string(::getpid()));
        // The first window of the process loads fonts, styles and icons: not part of either figure.
        auto form = std::make_unique<TMainForm>();
        form->show();
        QApplication::processEvents();
        form.reset();
        return true;
    }();
    (void)started;
}

// A local port nobody listens on: bound for a moment, then closed.
int ClosedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const int port = server.serverPort();
    server.close();
    return port;
}

void PointServiceAt(const std::string& Address) {
    TRegistry reg;
    reg.OpenKey(UpdateEditionKey, true);
    reg.WriteString("UpdateAddress", Address);
}

// Notes the moment the window's first paint has ended: a call posted at the paint runs right
// after it, and before the check, which is posted behind it.
class TFirstPaintEnd : public QObject {
public:
    bool Ended = false;
    std::chrono::steady_clock::time_point At;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Paint) {
            Watched->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this,
                [this] {
                    At = std::chrono::steady_clock::now();
                    Ended = true;
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

// Makes the main window, arms the check when asked, shows the window and waits until its first
// paint has ended; answers the seconds that took (negative on failure, Error set). The window is
// closed and the check ended outside that time, then IdleMs more pass.
double StartMainWindow(bool Check, int IdleMs, std::string& Error) {
    const auto start = std::chrono::steady_clock::now();
    auto form = std::make_unique<TMainForm>();
    if (Check) CheckForUpdatesAfterFirstPaint(*form);
    TFirstPaintEnd painted;
    form->installEventFilter(&painted);  // after the check's watch, so it sees the paint first
    form->show();
    QElapsedTimer waited;
    waited.start();
    while (!painted.Ended && waited.elapsed() < 10000) QApplication::processEvents();
    if (!painted.Ended) {
        Error = "the main window did not paint";
        return -1;
    }
    const double seconds = std::chrono::duration<double>(painted.At - start).count();
    QApplication::processEvents();  // the check, posted right behind the paint, starts
    form.reset();
    Projects().CloseAll();
    waited.restart();
    while (UpdateCheckRunning() && waited.elapsed() < 15000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (UpdateCheckRunning()) {
        Error = "the update check did not end";
        return -1;
    }
    // The ended request's objects go now, not inside the next timed start.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    while (waited.elapsed() < IdleMs) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return seconds;
}

void ShowMainWindow(benchmark::State& state, const std::string& Address, int IdleMs = 0) {
    StartEngineOnce();
    if (!Address.empty()) PointServiceAt(Address);
    for (auto _ : state) {
        std::string error;
        const double seconds = StartMainWindow(!Address.empty(), IdleMs, error);
        if (seconds < 0) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(seconds);
    }
}

double MedianOf(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values.empty() ? 0 : Values[Values.size() / 2];
}

// Starts with the check against the refusing service and starts with it off, taken in turns
// (on-off, off-on, ...) so that both see the same machine; the iteration time is the start with
// the check, and the counters give both medians and their ratio.
void BM_RefusingBesideOffInTurns(benchmark::State& state) {
    StartEngineOnce();
    PointServiceAt("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/");
    std::vector<double> on, off;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const bool check = (on.size() + off.size()) % 4 == 0 || (on.size() + off.size()) % 4 == 3;
            std::string error;
            const double seconds = StartMainWindow(check, 50, error);
            if (seconds < 0) {
                state.SkipWithError(error.c_str());
                return;
            }
            (check ? on : off).push_back(seconds);
        }
        state.SetIterationTime(on.back());
    }
    const double medianOn = MedianOf(on), medianOff = MedianOf(off);
    state.counters["on_ms"] = medianOn * 1000;
    state.counters["off_ms"] = medianOff * 1000;
    state.counters["on_over_off"] = medianOff > 0 ? medianOn / medianOff : 0;
}

// Each start of the refusing pair follows the one before by the same short pause, so that what
// the ended request leaves behind (its network thread winding down) is gone before the next
// start, as it is at a real start of the program.
constexpr int SettleMs = 200;

void BM_MainWindowCheckOff(benchmark::State& state) { ShowMainWindow(state, "", SettleMs); }
void BM_MainWindowCheckOffIdle(benchmark::State& state) { ShowMainWindow(state, "", 3000); }
void BM_MainWindowServiceRefuses(benchmark::State& state) {
    ShowMainWindow(state, "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", SettleMs);
}
// A service that takes the connection and never answers: the check waits for its time-out.
void BM_MainWindowServiceSilent(benchmark::State& state) {
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost, 0);
    ShowMainWindow(state, "http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/");
}

BENCHMARK(BM_MainWindowCheckOff)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MainWindowServiceRefuses)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RefusingBesideOffInTurns)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_MainWindowCheckOffIdle)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MainWindowServiceSilent)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    InstallQtMessagePump();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
