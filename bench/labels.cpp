// Label placement on one 1920 x 1080 view: 10,000 point labels and 2,000 line labels.
//
// Data: points at random positions with texts of 4 to 10 characters, lines as random walks of
// 7 vertices 60 pixels apart with texts of 6 to 14 characters; a character is 7.2 pixels wide
// and a text 14 high (Liberation Mono at 12 pixels). Fixed seed, so every run places the same
// sites. Point labels take any of their positions round the point, line labels follow the
// line on it; all with priority 5. Argument: the site budget, 4,050 as the draw target gives
// it (one site per 512 pixels of the view), or 12,000 (no thinning: every site competes).
// Cases:
//  - Screen: PlaceLabels as a screen drawing (quick choice after 500 ms, 200 ms annealing).
//  - Print: as a printout (no quick choice, up to 20 s of annealing).
// Each iteration adds the sites anew and places them. Counters: "placed" labels, "overlaps"
// (pairs of placed labels whose text boxes meet, measured without clearance).
// Peer: QGIS's label engine (bench/compare/labels_qgis.py, python3-qgis offscreen) on the
// same sites written to a file, timed as rendering with labels minus rendering without; it
// runs when /usr/bin/python3 can import qgis (scripts/install-deps --bench).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "drawing/MapLabel.h"

namespace {

using namespace tarvik;

constexpr int32_t ViewW = 1920, ViewH = 1080, TextH = 14;
constexpr double CharW = 7.2;

struct TPointSiteData {
    TPoint P;
    std::string Text;
};
struct TLineSiteData {
    std::vector<TPoint> Points;
    std::string Text;
};

std::string MakeText(std::mt19937& Rng, int32_t Lo, int32_t Hi) {
    const int32_t N = Lo + int32_t(Rng() % uint32_t(Hi - Lo + 1));
    std::string S;
    for (int32_t i = 0; i < N; ++i) S += char('a' + Rng() % 26);
    return S;
}

struct TData {
    std::vector<TPointSiteData> Points;
    std::vector<TLineSiteData> Lines;
    TData() {
        std::mt19937 Rng(20261214);
        for (int32_t i = 0; i < 10000; ++i)
            Points.push_back({TPoint{int32_t(Rng() % ViewW), int32_t(Rng() % ViewH)}, MakeText(Rng, 4, 10)});
        for (int32_t i = 0; i < 2000; ++i) {
            TLineSiteData L;
            double X = Rng() % ViewW, Y = Rng() % ViewH, A = (Rng() % 628) / 100.0;
            for (int32_t k = 0; k < 7; ++k) {
                L.Points.push_back(TPoint{DeviceRound(X), DeviceRound(Y)});
                A += ((Rng() % 61) - 30) / 100.0;
                X = std::clamp(X + 60 * std::cos(A), 0.0, double(ViewW));
                Y = std::clamp(Y + 60 * std::sin(A), 0.0, double(ViewH));
            }
            L.Text = MakeText(Rng, 6, 14);
            Lines.push_back(std::move(L));
        }
    }
};

const TData& Data() {
    static const TData D;
    return D;
}

int32_t TextWidth(const std::string& S) { return DeviceRound(CharW * double(S.size())); }

void AddSites(TLabelSites& Sites, const TData& D) {
    Sites.Clear();
    Sites.FBoundRect = TRect{0, 0, ViewW, ViewH};
    int64_t Id = 0;
    for (const auto& P : D.Points)
        Sites.AddPoint(1, Id++, P.P, 0, TextWidth(P.Text), TextH, P.Text, false, false, 5,
                       THAlign::haLeft, TVAlign::vaBaseline, 0, 0);
    TPointList L;
    for (const auto& Line : D.Lines) {
        L.Clear();
        L.BeginPart();
        for (const TPoint& P : Line.Points) L.PutXY(P.X, P.Y);
        L.EndPart();
        Sites.AddLine(2, Id++, L, TextWidth(Line.Text), TextH, 0, Line.Text, false, true, true, 5, 0);
    }
}

void Count(const TLabelSites& Sites, int32_t& Placed, int32_t& Overlaps) {
    std::vector<const TLabelCandidate*> Chosen;
    for (int32_t i = 0; i < Sites.Count(); ++i)
        if (Sites[i]->Selected()) Chosen.push_back(Sites[i]->Selected());
    Placed = int32_t(Chosen.size());
    Overlaps = 0;
    for (size_t i = 0; i < Chosen.size(); ++i)
        for (size_t j = i + 1; j < Chosen.size(); ++j) Overlaps += Chosen[i]->ConflictsWith(*Chosen[j], 0);
}

void Place(benchmark::State& State, bool Printing) {
    const TData& D = Data();
    TLabelSites Sites;
    for (auto _ : State) {
        AddSites(Sites, D);
        Sites.PlaceLabels(int32_t(State.range(0)), Printing);
        benchmark::DoNotOptimize(Sites.FObjective);
    }
    int32_t Placed = 0, Overlaps = 0;
    Count(Sites, Placed, Overlaps);
    State.counters["placed"] = Placed;
    State.counters["overlaps"] = Overlaps;
    State.SetItemsProcessed(State.iterations() * int64_t(D.Points.size() + D.Lines.size()));
}

void Screen(benchmark::State& State) { Place(State, false); }
void Print(benchmark::State& State) { Place(State, true); }

// The peer runs once as a separate process; its own measured time is reported.
void QGISLabelEngine(benchmark::State& State) {
    const TData& D = Data();
    const std::string File = "/tmp/tarvik_bench_label_sites.txt";
    {
        std::ofstream Out(File);
        for (const auto& P : D.Points) Out << "P " << P.P.X << ' ' << P.P.Y << ' ' << P.Text << '\n';
        for (const auto& L : D.Lines) {
            Out << 'L';
            for (const TPoint& P : L.Points) Out << ' ' << P.X << ' ' << P.Y;
            Out << " ; " << L.Text << '\n';
        }
    }
    const std::string Command = std::string("/usr/bin/python3 ") + TARVIK_SOURCE_DIR +
                                "/bench/compare/labels_qgis.py " + File + " 2>/dev/null";
    double Seconds = -1;
    int32_t Placed = 0, Overlaps = 0;
    if (FILE* Pipe = popen(Command.c_str(), "r")) {
        if (std::fscanf(Pipe, "%lf %d %d", &Seconds, &Placed, &Overlaps) != 3) Seconds = -1;
        pclose(Pipe);
    }
    std::remove(File.c_str());
    if (Seconds < 0) {
        State.SkipWithError("QGIS not available: install python3-qgis (scripts/install-deps --bench)");
        for (auto _ : State) {
        }
        return;
    }
    for (auto _ : State) State.SetIterationTime(Seconds);
    State.counters["placed"] = Placed;
    State.counters["overlaps"] = Overlaps;
    State.SetItemsProcessed(State.iterations() * int64_t(D.Points.size() + D.Lines.size()));
}

}  // namespace

BENCHMARK(Screen)->Arg(ViewW * ViewH / 512)->Arg(12000)->Unit(benchmark::kMillisecond);
BENCHMARK(Print)->Arg(ViewW * ViewH / 512)->Arg(12000)->Unit(benchmark::kMillisecond);
BENCHMARK(QGISLabelEngine)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
