// Styled lines through the pen element against QPainter's own wide and dashed pens, in the same
// run: 100k polylines of 10 vertices into a 1920x1080 image, once cased (a yellow band of 6
// pixels between black outlines) and once dashed (the same band cut 3 on, 1 off). The peer draws
// the same look with two QPainter strokes per line (a black pen two pixels wider under the
// yellow one), flat ends, mitred joins, aliased.
#include "drawing/DrawTarget.h"
#include "platform/gui/QtCanvas.h"
#include "platform/rtl/Classes.h"
#include "symbology/Pen.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <random>
#include <vector>

using namespace tarvik;

namespace {

constexpr int KLines = 100000;
constexpr int KVertices = 10;
constexpr int KWidth = 1920;
constexpr int KHeight = 1080;
constexpr TColor KYellow = RGB(255, 200, 0);

// Random walks with turns of any sharpness, as roads on a small-scale map look.
struct Lines {
    std::vector<TPoint> Points;
    Lines() {
        std::mt19937 rng(20261214);
        std::uniform_real_distribution<double> x(0, KWidth), y(0, KHeight), step(5, 30), turn(-2.5, 2.5);
        Points.reserve(KLines * KVertices);
        for (int l = 0; l < KLines; ++l) {
            double px = x(rng), py = y(rng), heading = turn(rng) * 2;
            for (int v = 0; v < KVertices; ++v) {
                Points.push_back(TPoint{static_cast<int32_t>(std::lround(px)), static_cast<int32_t>(std::lround(py))});
                heading += turn(rng);
                const double s = step(rng);
                px += s * std::cos(heading);
                py += s * std::sin(heading);
            }
        }
    }
};

const Lines& Data() {
    static const Lines lines;
    return lines;
}

// A pattern pen in pixels, prepared as a draw target would: a 6-pixel band, 1-pixel outlines.
TPen* MakePen(bool Dashed) {
    TPen* pen = Construct<TPen>();
    pen->SetPenType(TPenType::ptPattern);
    pen->SetWidthUnitsName("px");
    pen->SetOutlineWidthUnitsName("px");
    pen->SetWidth(6);
    pen->SetOutlineWidth(1);
    pen->SetFillColor(KYellow);
    pen->SetOutlineColor(clBlack);
    if (Dashed) pen->SetPatternString("3,-1");
    return pen;
}

void DrawWithPen(benchmark::State& state, bool Dashed) {
    const Lines& d = Data();
    TQtBitmap bitmap(KWidth, KHeight, pf32bit);
    TCanvas* c = bitmap.Canvas();
    TPen* pen = MakePen(Dashed);
    // One call per line through a screen draw target, as features are drawn.
    TDrawTarget target;
    target.SetCanvas(c);
    const int32_t count = KVertices;
    for (auto _ : state) {
        for (int l = 0; l < KLines; ++l) pen->DrawPolylines(target.DrawContext(), &d.Points[l * KVertices], &count, 1);
        benchmark::DoNotOptimize(bitmap.ScanLine(0));
    }
    state.SetItemsProcessed(state.iterations() * KLines);
    pen->Free();
}

void DrawWithQPainter(benchmark::State& state, bool Dashed) {
    const Lines& d = Data();
    QImage image(KWidth, KHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    auto Make = [Dashed](const QColor& color, int width) {
        QPen pen(color);
        pen.setWidth(width);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        // Dashes of 18 and gaps of 6 pixels, in pen widths.
        if (Dashed) pen.setDashPattern({18.0 / width, 6.0 / width});
        return pen;
    };
    const QPen casing = Make(Qt::black, 8), band = Make(QColor(255, 200, 0), 6);
    const auto* pts = reinterpret_cast<const QPoint*>(d.Points.data());
    for (auto _ : state) {
        for (int l = 0; l < KLines; ++l) {
            p.setPen(casing);
            p.drawPolyline(pts + l * KVertices, KVertices);
            p.setPen(band);
            p.drawPolyline(pts + l * KVertices, KVertices);
        }
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * KLines);
}

void BM_CasedLines_Pen(benchmark::State& state) { DrawWithPen(state, false); }
void BM_CasedLines_QPainter(benchmark::State& state) { DrawWithQPainter(state, false); }
void BM_DashedLines_Pen(benchmark::State& state) { DrawWithPen(state, true); }
void BM_DashedLines_QPainter(benchmark::State& state) { DrawWithQPainter(state, true); }

}  // namespace

BENCHMARK(BM_CasedLines_Pen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CasedLines_QPainter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DashedLines_Pen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DashedLines_QPainter)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
