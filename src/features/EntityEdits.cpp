// The geometric edits of one entity: cutting a line, splitting parts into entities, moving,
// mirroring, turning, scaling and affine transforms, reprojection and unit changes, snapping to
// another class and the text export. They work on the loaded coordinate list and, except for
// the cutting and splitting (which make and delete entities), save nothing: the bulk commands
// of classes and selections save once per entity after the edit.
//
// What must stay true:
// - an edit touches every point in one change bracket of the list, so that a drawn entity
//   redraws once;
// - a cut that does not happen leaves the entity unsaved and as it was;
// - a split never gives a new entity the key of an entity the class already holds.
#include "features/Entity.h"

#include "core/TextStreams.h"
#include "crs/CustomProjection.h"
#include "crs/SystemFactors.h"
#include "features/EntityKinds.h"
#include "features/GeoFeature.h"
#include "geometry/LinesCoordList.h"
#include "geometry/PointList.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace tarvik {

namespace entity_edits {

// Every point of the entity's list replaced by Map(point), in one change.
template <class TMap>
void MapPoints(TCoordList* List, TMap&& Map) {
    if (!List) return;
    // All points are mapped from their old places before any is set: an area list sets a
    // ring's first and closing point together, which would otherwise be mapped twice.
    std::vector<TDPoint> mapped(static_cast<size_t>(List->PointCount()));
    for (int32_t i = 0; i < List->PointCount(); ++i) mapped[size_t(i)] = Map(List->GetPoint(i));
    List->BeginUpdate();
    for (int32_t i = 0; i < List->PointCount(); ++i) List->SetPoint(i, mapped[size_t(i)]);
    List->EndUpdate();
    List->CalcBoundsRect();
}

// Below this an axis offset counts as none (the stretch of that axis is then left alone).
constexpr double ScaleEpsilon = 1e-8;

double StretchFactor(double F, double T) {
    if (std::fabs(F) < ScaleEpsilon) return 1;
    return std::fabs(T) < ScaleEpsilon ? T : T / F;
}

}  // namespace entity_edits

// ---- cutting and splitting ----

TEntity* TEntity::SplitAt(const TDPoint& P) {
    if (!dynamic_cast<TLinesEntity*>(this)) return nullptr;
    auto* lines = dynamic_cast<TLinesCoordList*>(PointList());
    if (!lines) return nullptr;
    UnIndex(true);
    std::unique_ptr<TLinesCoordList> rest(lines->SplitAt(P, 10));
    std::unique_ptr<TEntity> made;
    if (rest) {
        Save(true, true, true, true);
        made = std::make_unique<TLinesEntity>(Project());
        made->SetFeature(FFeature);
        const std::string key = GetKey();
        // The older store makes a new key unique; setting it clears what the entity holds.
        made->SetKey(InDatabase() || !FFeature ? key : FFeature->GetNewKeyFrom(key));
        made->PointList()->Assign(rest.get());
        made->Save(true, true, true, true);
        made->Index();
        made->UpdateQueries(std::string(), nullptr);
    }
    Index();
    UpdateQueries(std::string(), nullptr);
    return made.release();
}

namespace entity_edits {

// Saves every piece as a new entity of Owner's class, keyed after Key, and deletes Owner.
void SaveSplitPieces(TEntity& Owner, const std::vector<std::unique_ptr<TCoordList>>& Pieces) {
    TGeoFeature* feature = Owner.Feature();
    if (!feature || Pieces.empty()) return;
    const std::string key = Owner.GetKey();
    std::unique_ptr<TEntity> made(feature->CreateEntity(std::string()));
    if (!made) return;
    made->SetFeatureType(Owner.GetFeatureType());
    for (size_t i = 0; i < Pieces.size(); ++i) {
        const std::string number = IntToStr(int64_t(i) + 1);
        std::string hashes = "#";
        made->Clear();
        while (feature->ContainsEntity(key + hashes + number)) {
            hashes += '#';
            made->Clear();
        }
        made->SetKey(key + hashes + number);
        made->PointList()->Assign(Pieces[i].get());
        made->Save(true, true, true, true);
        made->Index();
    }
    made.reset();
    Owner.Delete(true);
}

}  // namespace entity_edits

namespace entity_edits {

// The pieces a split makes: the parts (with their islands) or the exploded pieces of a lines
// list, else the single points of any other list of more than one point. Each piece is a list
// of Owner's kind.
std::vector<std::unique_ptr<TCoordList>> SplitPieces(TEntity& Owner, bool Explode) {
    std::vector<std::unique_ptr<TCoordList>> pieces;
    TCoordList* list = Owner.PointList();
    if (!list) return pieces;
    if (auto* lines = dynamic_cast<TLinesCoordList*>(list)) {
        std::unique_ptr<TPartList> parts(Explode ? lines->Explode() : lines->SplitParts(TSplitIslands::siKeepIslands));
        for (int32_t i = 0; parts && i < parts->Count(); ++i) {
            std::unique_ptr<TCoordList> piece(Owner.CreatePointList());
            piece->Assign(parts->GetItem(i));
            pieces.push_back(std::move(piece));
        }
    } else if (list->PointCount() > 1) {
        // A point keeps its angle and text.
        for (int32_t i = 0; i < list->PointCount(); ++i) {
            std::unique_ptr<TCoordList> piece(Owner.CreatePointList());
            piece->AddPartialPoints(list, i, i);
            pieces.push_back(std::move(piece));
        }
    }
    return pieces;
}

}  // namespace entity_edits

void TEntity::SplitParts(double /*Tolerance*/) {
    entity_edits::SaveSplitPieces(*this, entity_edits::SplitPieces(*this, false));
}

void TEntity::Explode() {
    entity_edits::SaveSplitPieces(*this, entity_edits::SplitPieces(*this, true));
}

// ---- moving, mirroring, turning ----

void TEntity::Translate(double dX, double dY) {
    entity_edits::MapPoints(PointList(), [&](const TDPoint& p) { return TDPoint{p.X + dX, p.Y + dY}; });
}

void TEntity::Flip(bool FlipX, bool FlipY, bool SwitchXY) {
    entity_edits::MapPoints(PointList(), [&](TDPoint p) {
        if (FlipX) p.X = -p.X;
        if (FlipY) p.Y = -p.Y;
        if (SwitchXY) std::swap(p.X, p.Y);
        return p;
    });
}

void TEntity::Rotate(double OriginX, double OriginY, double /*Alpha*/, double CosAlpha, double SinAlpha) {
    entity_edits::MapPoints(PointList(), [&](const TDPoint& p) {
        const double dx = p.X - OriginX, dy = p.Y - OriginY;
        return TDPoint{OriginX + CosAlpha * dx - SinAlpha * dy, OriginY + SinAlpha * dx + CosAlpha * dy};
    });
}

// ---- scaling ----

void TEntity::Scale(double OriginX, double OriginY, double ScaleX, double ScaleY) {
    entity_edits::MapPoints(PointList(), [&](const TDPoint& p) {
        return TDPoint{OriginX + ScaleX * (p.X - OriginX), OriginY + ScaleY * (p.Y - OriginY)};
    });
}

void TEntity::Scale(double ScaleX, double ScaleY) {
    TCoordList* list = PointList();
    if (!list) return;
    const TDPoint c = list->CalcCentroid();
    Scale(c.X, c.Y, ScaleX, ScaleY);
}

void TEntity::Scale(double OriginX, double OriginY, double FromX, double FromY, double ToX, double ToY,
                    double Angle, double CosAngle, double SinAngle) {
    using entity_edits::StretchFactor;
    const double fx = FromX - OriginX, fy = FromY - OriginY, tx = ToX - OriginX, ty = ToY - OriginY;
    if (std::fabs(Angle) <= entity_edits::ScaleEpsilon) {
        const double kx = StretchFactor(fx, tx), ky = StretchFactor(fy, ty);
        entity_edits::MapPoints(PointList(), [&](const TDPoint& p) {
            return TDPoint{OriginX + (p.X - OriginX) * kx, OriginY + (p.Y - OriginY) * ky};
        });
        return;
    }
    const double C = CosAngle, S = SinAngle;
    const double k1 = StretchFactor(fx * C + fy * S, tx * C + ty * S);
    const double k2 = StretchFactor(-fx * S + fy * C, -tx * S + ty * C);
    entity_edits::MapPoints(PointList(), [&](const TDPoint& p) {
        const double dx = p.X - OriginX, dy = p.Y - OriginY;
        const double u = (dx * C + dy * S) * k1, v = (-dx * S + dy * C) * k2;
        return TDPoint{OriginX + C * u - S * v, OriginY + S * u + C * v};
    });
}

void TEntity::Scale(double FromX, double FromY, double ToX, double ToY, double Angle, double CosAngle,
                    double SinAngle) {
    TCoordList* list = PointList();
    if (!list) return;
    const TDPoint c = list->CalcCentroid();
    Scale(c.X, c.Y, FromX, FromY, ToX, ToY, Angle, CosAngle, SinAngle);
}

void TEntity::Transform(double A, double B, double C, double D, double E, double F) {
    entity_edits::MapPoints(PointList(), [&](const TDPoint& p) {
        return TDPoint{A * p.X + B * p.Y + C, D * p.X + E * p.Y + F};
    });
    if (TCoordList* list = PointList()) list->CheckIslands();
}

// ---- snapping ----

void TEntity::SnapCoordinates(TGeoFeature* ToFeature, double PointSnapBuffer, double LineSnapBuffer,
                              double LineSnapDist) {
    TCoordList* list = PointList();
    if (!list) return;
    if (ToFeature && (PointSnapBuffer > 0 || LineSnapBuffer > 0)) {
        for (int32_t i = 0; i < list->PointCount(); ++i) {
            const TDPoint p = list->GetPoint(i);
            if (PointSnapBuffer > 0) {
                TDPoint q = p;
                double buffer = PointSnapBuffer;
                if (ToFeature->GetSnapPoint(q, buffer, TNearTests{TNearTest::ntPoints}, this, -1, nullptr, nullptr)) {
                    list->SetPoint(i, q);
                    list->Changed();
                    continue;
                }
            }
            if (LineSnapBuffer <= 0) continue;
            TDPoint q = p;
            double buffer = LineSnapBuffer;
            if (!ToFeature->GetSnapPoint(q, buffer, TNearTests{TNearTest::ntLines}, this, -1, nullptr, nullptr))
                continue;
            if (LineSnapDist > 1e-8 && list->Projection()) {
                ICoordMeasure& measure = *list->Projection();
                const double direction = measure.GetDirection(q.X, q.Y, p.X, p.Y, true);
                double x = q.X, y = q.Y;
                measure.GetCoordinate1(q.X, q.Y, LineSnapDist, direction, x, y, false);
                q = TDPoint{x, y};
            }
            list->SetPoint(i, q);
            list->Changed();
        }
    }
    list->CheckIslands();
    list->CalcBoundsRect();
}

// ---- text export ----

void TEntity::ExportWJX(TTextWriteStream& Stream) {
    Stream.WriteLine("K " + GetKey());
    if (TCoordList* list = PointList()) list->ExportWJX(Stream);
}

// ---- coordinate systems ----

void TEntity::ChangeProjection(TCustomProjection* FromProjection, TCustomProjection* ToProjection) {
    if (!FromProjection || !ToProjection || FromProjection == ToProjection) return;
    if (IsNonEarth(FromProjection) || IsNonEarth(ToProjection)) return;
    entity_edits::MapPoints(PointList(), [&](const TDPoint& p) {
        long double lat = 0, lon = 0;
        FromProjection->XY2LL(p.X, p.Y, lat, lon);
        FromProjection->DatumShift(lat, lon);
        TDPoint q;
        ToProjection->LL2XY(lat, lon, q.X, q.Y);
        return q;
    });
}

void TEntity::ChangeProjection(TCustomProjection* ToProjection) {
    ChangeProjection(Project() ? Project()->Projection() : nullptr, ToProjection);
}

void TEntity::ChangeUnits(TCustomProjection* FromProjection, TCustomProjection* ToProjection) {
    if (!FromProjection || !ToProjection) return;
    const double k = UnitFactorOf(*FromProjection) / UnitFactorOf(*ToProjection);
    entity_edits::MapPoints(PointList(), [&](const TDPoint& p) { return TDPoint{p.X * k, p.Y * k}; });
}

}  // namespace tarvik
