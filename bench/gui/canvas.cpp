// The drawing layer against the same calls made directly on QPainter, in the same run:
// 100k polygons of 20 vertices, 100k polylines of 20 vertices and 100k areas with an island
// into a 1920x1080 image.
#include "platform/gui/QtCanvas.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <random>
#include <vector>

using namespace tarvik;

namespace {

// Times filled polygons, polylines and two-ring areas as pairs, once through TCanvas on a
// TQtBitmap and once through a bare QPainter on a QImage. Both sides of a pair read the same
// vertex and colour arrays, which are built on first use and then shared by the benchmarks; the
// two-ring data is derived from the single rings. Data, image and painter are set up before the
// timed loop, so only drawing and changes of pen or brush are measured. The image is not wiped
// between iterations: each one draws over the last.
constexpr int KShapes = 100000;
constexpr int KVertices = 20;
constexpr int KWidth = 1920;
constexpr int KHeight = 1080;

// Star-shaped rings of 20 vertices around random centres, as a map's small areas look.
struct Shapes {
    // Shape s owns the vertices from s * KVertices on, so shape 3 starts at index 60. The first
    // vertex is not repeated at the end of a ring.
    std::vector<TPoint> Points;
    std::vector<TColor> Colors;  // one per shape, changing every 50 shapes like style batches
    Shapes() {
        // The fixed seed makes each run draw the same shapes, so times from separate runs can be
        // compared.
        std::mt19937 rng(20261214);
        // Centres lie inside the image but vertices need not: with a radius of 30, x can reach
        // from -30 to 1949, so some shapes are cut off at the edges.
        std::uniform_int_distribution<int> cx(0, KWidth - 1), cy(0, KHeight - 1), radius(3, 30);
        std::uniform_real_distribution<double> wobble(0.5, 1.0);
        const TColor palette[] = {clRed, clGreen, clBlue, clTeal, clOlive, clPurple, clNavy, clMaroon};
        Points.reserve(KShapes * KVertices);
        for (int s = 0; s < KShapes; ++s) {
            const int x = cx(rng), y = cy(rng), r = radius(rng);
            for (int v = 0; v < KVertices; ++v) {
                // The angle grows by 18 degrees a vertex and goes round once, while only the
                // distance varies. For r = 20, v = 5 and a wobble of 0.8 the offset is (0, 16).
                const double a = v * 2 * M_PI / KVertices;
                const double d = r * wobble(rng);
                Points.push_back(TPoint{x + static_cast<int32_t>(std::lround(d * std::cos(a))),
                                        y + static_cast<int32_t>(std::lround(d * std::sin(a)))});
            }
            // Shapes 0 to 49 are red, 50 to 99 green, and shape 400 starts again with red, which
            // makes 2000 colour runs in all.
            Colors.push_back(palette[(s / 50) % 8]);
        }
    }
};

const Shapes& Data() {
    static const Shapes shapes;
    return shapes;
}

// The direct peer: a white image of the same size and a painter on it without antialiasing,
// as the canvas draws.
struct PainterImage {
    // Must stay declared before P: members are destroyed in reverse order, so the painter ends
    // before the image it paints on is gone.
    QImage Image{KWidth, KHeight, QImage::Format_RGB32};
    QPainter P;
    PainterImage() {
        Image.fill(Qt::white);
        P.begin(&Image);
        P.setRenderHint(QPainter::Antialiasing, false);
    }
};

QColor RgbColor(TColor c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The canvas's default pen: one pixel wide, flat ends.
QPen ThinPen(const QColor& color) {
    QPen pen(color);
    // Width 0 is Qt's cosmetic pen, one pixel wide under any transformation.
    pen.setWidth(0);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

// The brush colour is assigned for each shape, even when it repeats, so whatever the canvas spends
// on a repeated colour counts in its time. The QPainter side compares first and skips the repeats.
void BM_Polygons_Canvas(benchmark::State& state) {
    const Shapes& d = Data();
    TQtBitmap bitmap(KWidth, KHeight, pf32bit);
    TCanvas* c = bitmap.Canvas();
    c->Pen.Color = clBlack;
    for (auto _ : state) {
        for (int s = 0; s < KShapes; ++s) {
            c->Brush.Color = d.Colors[s];
            c->Polygon(&d.Points[s * KVertices], KVertices);
        }
        benchmark::DoNotOptimize(bitmap.ScanLine(0));
    }
    state.SetItemsProcessed(state.iterations() * KShapes);
}

void BM_Polygons_QPainter(benchmark::State& state) {
    const Shapes& d = Data();
    PainterImage target;
    QPainter& p = target.P;
    p.setPen(ThinPen(Qt::black));
    // Relies on TPoint having the layout of QPoint, two ints with x first. If a member were added
    // or moved, this would still compile but draw wrong coordinates.
    const auto* pts = reinterpret_cast<const QPoint*>(d.Points.data());
    for (auto _ : state) {
        // clNone is not in the palette, so the first shape of an iteration always sets the brush;
        // after that it changes once in 50 shapes.
        TColor last = clNone;
        for (int s = 0; s < KShapes; ++s) {
            if (d.Colors[s] != last) {
                last = d.Colors[s];
                p.setBrush(RgbColor(last));
            }
            p.drawPolygon(pts + s * KVertices, KVertices, Qt::WindingFill);
        }
        benchmark::DoNotOptimize(target.Image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * KShapes);
}

// Only the pen colour is set; the rest of the pen stays at the canvas's defaults. Twenty points
// give 19 segments, as nothing joins the last to the first.
void BM_Polylines_Canvas(benchmark::State& state) {
    const Shapes& d = Data();
    TQtBitmap bitmap(KWidth, KHeight, pf32bit);
    TCanvas* c = bitmap.Canvas();
    for (auto _ : state) {
        for (int s = 0; s < KShapes; ++s) {
            c->Pen.Color = d.Colors[s];
            c->Polyline(&d.Points[s * KVertices], KVertices);
        }
        benchmark::DoNotOptimize(bitmap.ScanLine(0));
    }
    state.SetItemsProcessed(state.iterations() * KShapes);
}

void BM_Polylines_QPainter(benchmark::State& state) {
    const Shapes& d = Data();
    PainterImage target;
    QPainter& p = target.P;
    const auto* pts = reinterpret_cast<const QPoint*>(d.Points.data());
    for (auto _ : state) {
        TColor last = clNone;
        for (int s = 0; s < KShapes; ++s) {
            if (d.Colors[s] != last) {
                last = d.Colors[s];
                p.setPen(ThinPen(RgbColor(last)));
            }
            p.drawPolyline(pts + s * KVertices, KVertices);
        }
        benchmark::DoNotOptimize(target.Image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * KShapes);
}

// Areas with an island: the outer ring and the same ring shrunk and reversed, one call each.
struct Rings {
    // Each shape takes 40 points here: the outer ring from s * 40 and its island from s * 40 + 20.
    std::vector<TPoint> Points;
    Rings() {
        const Shapes& d = Data();
        Points.reserve(KShapes * KVertices * 2);
        for (int s = 0; s < KShapes; ++s) {
            const TPoint* ring = &d.Points[s * KVertices];
            // The centre is the mean of the vertices, since Shapes does not keep the centre it
            // drew them around.
            int64_t cx = 0, cy = 0;
            for (int v = 0; v < KVertices; ++v) {
                cx += ring[v].X;
                cy += ring[v].Y;
            }
            cx /= KVertices;
            cy /= KVertices;
            for (int v = 0; v < KVertices; ++v) Points.push_back(ring[v]);
            // Walking backwards gives the island the opposite direction, so under the winding rule
            // its inside counts 1 - 1 = 0 and stays a hole; in the same direction it would count 2
            // and be filled. With cx = 100, an X of 115 becomes 107 and one of 85 becomes 93, as
            // the division truncates towards zero.
            for (int v = KVertices - 1; v >= 0; --v)
                Points.push_back(TPoint{static_cast<int32_t>(cx + (ring[v].X - cx) / 2),
                                        static_cast<int32_t>(cy + (ring[v].Y - cy) / 2)});
        }
    }
};

const Rings& RingData() {
    static const Rings rings;
    return rings;
}

void BM_PolyPolygons_Canvas(benchmark::State& state) {
    const Shapes& d = Data();
    const Rings& r = RingData();
    const int32_t counts[] = {KVertices, KVertices};
    TQtBitmap bitmap(KWidth, KHeight, pf32bit);
    TCanvas* c = bitmap.Canvas();
    for (auto _ : state) {
        for (int s = 0; s < KShapes; ++s) {
            c->Brush.Color = d.Colors[s];
            c->PolyPolygon(&r.Points[s * 2 * KVertices], counts, 2);
        }
        benchmark::DoNotOptimize(bitmap.ScanLine(0));
    }
    state.SetItemsProcessed(state.iterations() * KShapes);
}

void BM_PolyPolygons_QPainter(benchmark::State& state) {
    const Shapes& d = Data();
    const Rings& r = RingData();
    PainterImage target;
    QPainter& p = target.P;
    p.setPen(ThinPen(Qt::black));
    for (auto _ : state) {
        TColor last = clNone;
        for (int s = 0; s < KShapes; ++s) {
            if (d.Colors[s] != last) {
                last = d.Colors[s];
                p.setBrush(RgbColor(last));
            }
            const TPoint* pts = &r.Points[s * 2 * KVertices];
            // QPainter has no direct call for several rings, so a path is built for each shape and
            // its building is part of the measured time.
            QPainterPath path;
            // A QPainterPath starts with the odd-even rule, so winding has to be asked for.
            path.setFillRule(Qt::WindingFill);
            for (int ring = 0; ring < 2; ++ring) {
                path.moveTo(pts[0].X, pts[0].Y);
                for (int v = 1; v < KVertices; ++v) path.lineTo(pts[v].X, pts[v].Y);
                // Draws the edge from the last vertex back to the first, which the stored ring
                // leaves out.
                path.closeSubpath();
                pts += KVertices;
            }
            p.drawPath(path);
        }
        benchmark::DoNotOptimize(target.Image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * KShapes);
}

}  // namespace

BENCHMARK(BM_Polygons_Canvas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Polygons_QPainter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Polylines_Canvas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Polylines_QPainter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolyPolygons_Canvas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolyPolygons_QPainter)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
