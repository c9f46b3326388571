// Hit tests of a layer on its spatial index. Every test runs on the index's integer grid with
// the records' own coordinates, so no entity is loaded to decide a hit.
#include "features/CustomFeatures.h"

#include "features/Entities.h"
#include "features/GeoFeature.h"
#include "storage/RTree.h"
#include "storage/RTreeEntity.h"
#include "storage/RTreeNode.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace {

enum class TFeatureProbeKind { Touch, Inside };

// One probe over the leaves of a layer's R-tree: a point with a rectangular tolerance (and,
// when Radius is above 0, a round one), or a box that must hold the whole entity.
class TFeatureHitProbe {
public:
    TFeatureHitProbe(TCustomFeature* Owner, TEntities& Found, TFeatureProbeKind Kind) :
        FOwner(Owner), FFound(Found), FKind(Kind) {}

    void Leaf(TRNode* Node, bool& Stop, void*) {
        for (TREntity* e = Node->FirstEntity(); e; e = Node->NextEntity()) {
            e->ReadBounds();
            if (!Meets(e->BoundBox())) continue;
            if (!Hits(*e)) continue;
            e->ReadId();
            if (e->Id <= 0) continue;
            FFound.Add(FOwner, e->Id);
            if (OnlyOne) {
                Stop = true;
                return;
            }
        }
    }

    int64_t X = 0, Y = 0, XBuf = 0, YBuf = 0, Radius = 0;
    TI64Rect Box;
    bool EdgesOnly = false, OnlyOne = false;

private:
    bool Meets(const TI64Rect& B) const {
        return B.Left <= Box.Right && B.Right >= Box.Left && B.Top <= Box.Bottom && B.Bottom >= Box.Top;
    }
    bool Hits(TREntity& E) const {
        if (FKind == TFeatureProbeKind::Inside) return E.Within(Box);
        if (!EdgesOnly && E.Encloses(X, Y)) return true;
        if (Radius <= 0) return E.Touches(X, Y, XBuf, YBuf);
        int64_t tx = 0, ty = 0;
        // A point record compares against the distance handed in.
        double td = double(Radius) + 0.5;
        int32_t ti = 0;
        return E.Touches(X, Y, XBuf, YBuf, Radius, tx, ty, td, ti);
    }

    TCustomFeature* FOwner;
    TEntities& FFound;
    TFeatureProbeKind FKind;
};

// The index a layer is searched in: its own, or a query's feature class's.
TRTree* HitIndexOf(const TCustomFeature* Feature) {
    if (Feature->RTree()) return Feature->RTree();
    TGeoFeature* geo = Feature->GetGeoFeature();
    return geo && geo != Feature ? geo->RTree() : nullptr;
}

int64_t GridSteps(double Value, double Accuracy) {
    return std::llround(std::max(0.0, Value) / Accuracy);
}

// Probes P with XBuffer across and YBuffer up and down (Round: within the distance too).
void ProbeFeature(TCustomFeature* Feature, const TDPoint& P, double XBuffer, double YBuffer, bool Round,
                  TFeatureProbeKind Kind, TEntities& Entities, bool EdgesOnly, bool OnlyOne) {
    TRTree* tree = HitIndexOf(Feature);
    if (!tree) return;
    const double accuracy = Feature->IndexAccuracy();
    TFeatureHitProbe probe(Feature, Entities, Kind);
    const TI64Point c = DPointToI64Point(P, accuracy);
    probe.X = c.X;
    probe.Y = c.Y;
    probe.XBuf = GridSteps(XBuffer, accuracy);
    probe.YBuf = GridSteps(YBuffer, accuracy);
    if (Round) probe.Radius = std::max(probe.XBuf, probe.YBuf);
    probe.Box = TI64Rect(probe.X - probe.XBuf, probe.Y - probe.YBuf, probe.X + probe.XBuf, probe.Y + probe.YBuf);
    probe.EdgesOnly = EdgesOnly;
    probe.OnlyOne = OnlyOne;
    tree->Search(probe.Box, MakeMethod(&probe, &TFeatureHitProbe::Leaf), nullptr);
}

}  // namespace

void TCustomFeature::GetEntitiesAt(const TDRect& R, double Buffer, TEntities& Entities, bool EdgesOnly, bool OnlyOne,
                                   bool Add) {
    if (!Add) Entities.Clear();
    const TDPoint centre{(R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2};
    ProbeFeature(this, centre, std::fabs(R.Right - R.Left) / 2 + Buffer, std::fabs(R.Bottom - R.Top) / 2 + Buffer,
                 false, TFeatureProbeKind::Touch, Entities, EdgesOnly, OnlyOne);
}

void TCustomFeature::GetEntitiesAt(const TDPoint& P, double Buffer, TEntities& Entities, bool EdgesOnly, bool OnlyOne,
                                   bool Add) {
    if (!Add) Entities.Clear();
    ProbeFeature(this, P, Buffer, Buffer, true, TFeatureProbeKind::Touch, Entities, EdgesOnly, OnlyOne);
}

void TCustomFeature::GetEntitiesAt(const TDPoint& P, double XBuffer, double YBuffer, TEntities& Entities,
                                   bool EdgesOnly, bool OnlyOne, bool Add) {
    if (!Add) Entities.Clear();
    ProbeFeature(this, P, XBuffer, YBuffer, false, TFeatureProbeKind::Touch, Entities, EdgesOnly, OnlyOne);
}

void TCustomFeature::GetEntitiesIn(const TDPoint& P, double Buffer, TEntities& Entities, bool Add) {
    GetEntitiesIn(P, Buffer, Buffer, Entities, Add);
}

void TCustomFeature::GetEntitiesIn(const TDPoint& P, double XBuffer, double YBuffer, TEntities& Entities, bool Add) {
    if (!Add) Entities.Clear();
    ProbeFeature(this, P, XBuffer, YBuffer, false, TFeatureProbeKind::Inside, Entities, false, false);
}

}  // namespace tarvik
