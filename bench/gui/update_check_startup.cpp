// The automatic update check must never hold start-up. The program starts the check just before
// it shows the main window; this times making and showing the main window (until it is exposed
// and painted) with the check started against a service that does not answer, beside the same
// start with the check off, in the same run. Two services that do not answer: a closed local
// port (the connection is refused at once) and a server that takes the connection and never
// answers (the request waits for its time-out, long after the window is up). The silent case
// waits for each check to end before the next start, so it is set beside starts made after the
// same idle time (an idle process starts its next window more slowly).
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
#include <QTcpServer>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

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

// Makes the main window, starts the check when asked, shows the window and waits until it has
// painted; the time of that, the window closed and the check ended outside the timing.
void ShowMainWindow(benchmark::State& state, const std::string& Address, int IdleMs = 0) {
    StartEngineOnce();
    if (!Address.empty()) PointServiceAt(Address);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto form = std::make_unique<TMainForm>();
        if (!Address.empty() && !CheckForUpdates(false)) {
            state.SkipWithError("the update check did not start");
            break;
        }
        form->show();
        QElapsedTimer waited;
        waited.start();
        while (!form->isVisible() && waited.elapsed() < 10000) QApplication::processEvents();
        QApplication::processEvents();  // the first paint
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        form.reset();
        Projects().CloseAll();
        waited.restart();
        while (UpdateCheckRunning() && waited.elapsed() < 15000) QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (UpdateCheckRunning()) {
            state.SkipWithError("the update check did not end");
            break;
        }
        while (waited.elapsed() < IdleMs) QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

void BM_MainWindowCheckOff(benchmark::State& state) { ShowMainWindow(state, ""); }
void BM_MainWindowCheckOffIdle(benchmark::State& state) { ShowMainWindow(state, "", 3000); }
void BM_MainWindowServiceRefuses(benchmark::State& state) {
    ShowMainWindow(state, "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/");
}
// A service that takes the connection and never answers: the check waits for its time-out.
void BM_MainWindowServiceSilent(benchmark::State& state) {
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost, 0);
    ShowMainWindow(state, "http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/");
}

BENCHMARK(BM_MainWindowCheckOff)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_MainWindowServiceRefuses)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_MainWindowCheckOffIdle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_MainWindowServiceSilent)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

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
