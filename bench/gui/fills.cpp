// The fill element against the same primitives drawn directly with QPainter, in the same run:
// 100k areas of 20 vertices into a 1920x1080 image, solid, see-through at Alpha 0.5 (an 8 x 8
// screen door) and hatched (lines at 45 and 0 degrees, 10 pixels apart, clipped to the area).
#include "drawing/DrawTarget.h"
#include "platform/gui/QtCanvas.h"
#include "project/Project.h"
#include "symbology/Fill.h"
#include "symbology/Hatch.h"
#include "symbology/HatchLibrary.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <random>
#include <vector>

using namespace tarvik;

namespace {

// Times the fill element and plain QPainter over one shared set of areas. The set is built once,
// ahead of the timed loops, and both benchmark functions walk it with a moving pointer, 20 points
// at a time. Clearing the image and making the canvas or painter fall inside the loop on both
// sides, so the times of a pair compare like with like.
constexpr int KAreas = 100000;
constexpr int KVertices = 20;
constexpr int KWidth = 1920;
constexpr int KHeight = 1080;
constexpr int KHatchStep = 10;

// Star-shaped rings around random centres, as a map's small areas look.
struct Areas {
    // One flat array: area s takes the 20 points from index s * 20, and its first point is not
    // repeated at the end.
    std::vector<TPoint> Points;
    Areas() {
        std::mt19937 rng(20261214);
        std::uniform_int_distribution<int> cx(0, KWidth - 1), cy(0, KHeight - 1), radius(3, 30);
        std::uniform_real_distribution<double> wobble(0.5, 1.0);
        Points.reserve(KAreas * KVertices);
        for (int s = 0; s < KAreas; ++s) {
            const int x = cx(rng), y = cy(rng), r = radius(rng);
            for (int v = 0; v < KVertices; ++v) {
                // Vertices stand 18 degrees apart, each at 0.5 to 1 times r from the centre: r =
                // 30, v = 5 and a wobble of 0.8 give d = 24 at 90 degrees, the point (x, y + 24).
                // Centres near the border give negative or outlying points.
                const double a = v * 2 * M_PI / KVertices, d = r * wobble(rng);
                Points.push_back(TPoint{x + static_cast<int32_t>(std::lround(d * std::cos(a))),
                                        y + static_cast<int32_t>(std::lround(d * std::sin(a)))});
            }
        }
    }
};

const Areas& Data() {
    static const Areas areas;
    return areas;
}

enum class Kind { Solid, SeeThrough, Hatch };

void ThroughFill(benchmark::State& state, Kind kind) {
    TProject project;
    THatch* hatch = project.Hatches()->Add();
    // The leading number is the angle and the trailing 1 the spacing in hatch units, which the
    // unit size set below makes 10 pixels.
    hatch->Lines()->Add()->ReadLine("45, 0,0, 0,1");
    hatch->Lines()->Add()->ReadLine("0, 0,0, 0,1");
    TFill* fill = Construct<TFill>(&project);
    fill->SetFillType(kind == Kind::Solid ? TFillType::ftSolid : kind == Kind::SeeThrough ? TFillType::ftTransparent : TFillType::ftHatch);
    fill->SetFillColor(clNavy);
    fill->SetAlpha(0.5);
    fill->SetHatch(hatch);
    TUnit* px = GlobalUnits().GetByAbbrev({utPaper}, "px");
    fill->SetHatchUnits(px);
    fill->SetHatchUnitSize(KHatchStep);
    fill->SetLineWidthUnits(px);
    fill->SetLineWidth(1);
    const Areas& areas = Data();
    QImage image(KWidth, KHeight, QImage::Format_RGB32);
    const int32_t count[1] = {KVertices};
    for (auto _ : state) {
        image.fill(Qt::white);
        TQtCanvas canvas(&image);
        TDrawTarget target;
        target.SetCanvas(&canvas);
        const TPoint* p = areas.Points.data();
        for (int s = 0; s < KAreas; ++s, p += KVertices) fill->DrawPolygons(target.DrawContext(), p, count, 1);
        benchmark::DoNotOptimize(image.constBits());
    }
    // Freed by hand while project is still alive, since the fill was constructed on it and holds a
    // hatch from its list.
    fill->Free();
}

void DirectQPainter(benchmark::State& state, Kind kind) {
    const Areas& areas = Data();
    QImage image(KWidth, KHeight, QImage::Format_RGB32);
    QImage tile(8, 8, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    // Cells with a threshold up to 32 become opaque dark blue and the others stay transparent;
    // used as a brush, the tile repeats over the whole image.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (32 >= FillAlphaThreshold[x][y]) tile.setPixel(x, y, QColor(Qt::darkBlue).rgba());
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(kind == Kind::Hatch ? QPen(QColor(Qt::darkBlue), 0) : QPen(Qt::NoPen));
        painter.setBrush(kind == Kind::Solid ? QBrush(QColor(Qt::darkBlue)) : kind == Kind::SeeThrough ? QBrush(tile) : QBrush());
        // Reads the points in place, so TPoint has to keep QPoint's layout: two 32-bit integers, x
        // first.
        const QPoint* p = reinterpret_cast<const QPoint*>(areas.Points.data());
        for (int s = 0; s < KAreas; ++s, p += KVertices) {
            if (kind != Kind::Hatch) {
                painter.drawPolygon(p, KVertices, Qt::WindingFill);
                continue;
            }
            const QRect box = QPolygon(QList<QPoint>(p, p + KVertices)).boundingRect();
            QPainterPath path;
            path.addPolygon(QPolygonF(QPolygon(QList<QPoint>(p, p + KVertices))));
            painter.save();
            painter.setClipPath(path);
            // Starts on a multiple of 10, so horizontal lines of different areas fall on the same
            // rows: a top of 57 starts at 50, which the clip hides, and a top of -13 starts at
            // -10.
            for (int y = box.top() - box.top() % KHatchStep; y <= box.bottom(); y += KHatchStep)
                painter.drawLine(box.left(), y, box.right() + 1, y);
            // The diagonals rise to the right from the bottom edge, shifted by d. A box 40 wide
            // and 30 high gives a reach of 70, more than the shifts of about -30 to 40 that can
            // cross it; the clip drops the rest.
            const int reach = box.width() + box.height();
            for (int d = -reach; d <= reach; d += KHatchStep)
                painter.drawLine(box.left() + d, box.bottom(), box.left() + d + box.height(), box.top());
            painter.restore();
        }
        benchmark::DoNotOptimize(image.constBits());
    }
}

}  // namespace

BENCHMARK_CAPTURE(ThroughFill, solid, Kind::Solid)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DirectQPainter, solid, Kind::Solid)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ThroughFill, see_through, Kind::SeeThrough)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DirectQPainter, see_through, Kind::SeeThrough)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ThroughFill, hatch, Kind::Hatch)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DirectQPainter, hatch, Kind::Hatch)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
