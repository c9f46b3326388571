// Shapes made from the entities of a feature class and written back as entities.
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "geometry/LinesCoordList.h"
#include "platform/rtl/InstalledHooks.h"
#include "project/Project.h"
#include "symbology/ShapeLibrary.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace tarvik {

namespace {

TShapeFeaturePicker& InstalledShapeFeaturePicker() {
    static TShapeFeaturePicker picker;
    return picker;
}

// The bounds start inverted, so the first point added sets all four limits, and bounds that took
// in no point are still inverted, which is what Empty tests.
struct TPointBounds {
    double MinX = std::numeric_limits<double>::max(), MinY = std::numeric_limits<double>::max();
    double MaxX = std::numeric_limits<double>::lowest(), MaxY = std::numeric_limits<double>::lowest();
    bool Empty() const { return MinX > MaxX; }
};

TPointBounds BoundsOf(const TCoordList& Points) {
    TPointBounds b;
    for (int32_t i = 0; i < Points.PointCount(); ++i) {
        const TDPoint p = Points.GetPoint(i);
        b.MinX = std::min(b.MinX, p.X);
        b.MinY = std::min(b.MinY, p.Y);
        b.MaxX = std::max(b.MaxX, p.X);
        b.MaxY = std::max(b.MaxY, p.Y);
    }
    return b;
}

}  // namespace

void SetShapeFeaturePicker(TShapeFeaturePicker Picker) {
    NoteInstalled(__func__);
    InstalledShapeFeaturePicker() = std::move(Picker);
}

void TShapes::ImportFeature(TGeoFeature* Feature) {
    if (!Feature) return;
    TEntityIterator it(Feature, false);
    // The loop owns one entity at a time. reset asks the iterator for the next entity before it
    // frees the current one, so the iterator may still depend on the current entity while it
    // advances.
    for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) {
        TShape* shape = Add();
        shape->SetName(e->GetKey());
        TLinesCoordList* points = shape->Points();
        points->Assign(e->PointList());
        const TPointBounds b = BoundsOf(*points);
        if (!b.Empty()) {
            const double w = b.MaxX - b.MinX, h = b.MaxY - b.MinY;
            // One factor serves both axes, which keeps the proportions. With bounds 0..200 by
            // 0..100, m is 200: the point (200, 100) becomes (20 - 10, 10 - 5) = (10, 5), so the
            // shape spans -10..10 by -5..5.
            const double m = w > h ? w : h;
            // A single point, or several on one spot, has no extent. The division by m is skipped
            // and the coordinates stay as they were in the entity.
            if (m > 0)
                for (int32_t i = 0; i < points->PointCount(); ++i) {
                    const TDPoint p = points->GetPoint(i);
                    points->SetPoint(i, TDPoint{(p.X - b.MinX) * 20 / m - w * 20 / m / 2,
                                                (p.Y - b.MinY) * 20 / m - h * 20 / m / 2});
                }
        }
        points->CalcBoundsRect();
        shape->DesignUpdate();
    }
}

void TShapes::ExportFeature(TGeoFeature* Feature) {
    if (!Feature) return;
    double offset = 0;
    for (int i = 0; i < Count(); ++i) {
        TShape* shape = GetItem(i);
        TLinesCoordList* outline = shape->Points();
        if (!outline) continue;
        std::unique_ptr<TEntity> entity(Feature->CreateEntity(shape->GetName()));
        TCoordList* points = entity ? entity->PointList() : nullptr;
        if (!points) continue;
        // An outline without a part table counts as one part over its points. With parts starting
        // at 0 and 4 and nine points, the loop writes points 0..3 and then 4..8.
        const int32_t parts = std::max<int32_t>(outline->PartCount(), 1);
        for (int32_t part = 0; part < parts; ++part) {
            const int32_t first = outline->PartCount() > 0 ? outline->GetPointIndex(part) : 0;
            const int32_t last =
                part + 1 < outline->PartCount() ? outline->GetPointIndex(part + 1) : outline->PointCount();
            points->BeginPart();
            for (int32_t p = first; p < last; ++p) {
                const TDPoint at = outline->GetPoint(p);
                points->PutXY(at.X + offset, at.Y, 0);
            }
            points->EndPart();
        }
        entity->Save(true, false, false, true);
        if (!Feature->RTree()) entity->Index();
        const TPointBounds b = BoundsOf(*outline);
        // Widths 10 and 20 give the offsets 0, 15 and 45. Shapes skipped above never get here, so
        // they take no room in the row.
        if (!b.Empty()) offset += 1.5 * (b.MaxX - b.MinX);
    }
}

void TShapes::ImportFeatureDlg() {
    if (!InstalledShapeFeaturePicker()) return;
    if (TGeoFeature* f = InstalledShapeFeaturePicker()(Project(), "Import features")) ImportFeature(f);
}

void TShapes::ExportFeatureDlg() {
    if (!InstalledShapeFeaturePicker()) return;
    if (TGeoFeature* f = InstalledShapeFeaturePicker()(Project(), "Export features")) ExportFeature(f);
}

}  // namespace tarvik
