// Geometry moved, mirrored, turned, scaled and transformed in bulk: every entity of a class
// (with its child classes), the entities of a selection, or the entities of a class while they
// are copied into another; and the estimate of a transformation from control points that the
// user digitises into the temporary group "Transformation".
//
// The estimate fits, in turn, a translation (the mean offset), a stretch along two axes turned
// by the current rotation (a least-squares line per axis), and a rotation (half the difference
// of the slopes of the X residuals against Y and the Y residuals against X), repeating the last
// until the rotation step vanishes. The corners of the control points' bounding box move with
// the points, so that the estimate is handed out as a corner and where it goes, the box's far
// corner and where the stretch takes it, and the rotation: the form the entities' own
// Translate, Scale and Rotate take.
//
// What must stay true:
// - every bulk loop closes its update bracket and its progress, also when an entity fails; the
//   entities saved before the failure stay changed;
// - a class whose spatial index was dropped for the loop gets it back afterwards (Translate
//   keeps it throughout, Transform always builds one).
#include "features/FeatureTransforms.h"

#include "core/Busy.h"
#include "core/ProgressTimer.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/PointList.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapInterface.h"
#include "project/Project.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

namespace feature_transforms {

// What a whole-class command does with the class's spatial index.
enum class TIndexRule { Keep, RestoreWhenIndexed, AlwaysBuild };

struct TClassCommand {
    std::string ProgressText;  // empty: the busy status of a flip
    TIndexRule Index;
    bool RecordChange;
};

void RunOnClass(TGeoFeature& Feature, const TClassCommand& Command, const TEntityOp& Op) {
    Feature.BeginUpdate();
    TScopeGuard closeBracket([&] { Feature.EndUpdate(); });
    const bool flip = Command.ProgressText.empty();
    std::unique_ptr<TProgressTask> progress;
    if (flip) {
        BusyHandler().Start("Flipping feature class %s...", {Feature.GetName()});
    } else {
        progress = std::make_unique<TProgressTask>(Feature.GetEntityCount(true), Command.ProgressText);
    }
    TScopeGuard stopBusy([&] {
        if (flip) BusyHandler().Stop();
    });
    bool indexed = false;
    if (Command.Index != TIndexRule::Keep) {
        indexed = Feature.IsIndexed();
        Feature.DropGrid();
    }
    Feature.ResetBounds();
    {
        TEntityIterator it(&Feature, true);
        int32_t done = 0;
        for (std::unique_ptr<TEntity> e(it.First()); e && !ProgressTimer().Escape(); e.reset(it.Next())) {
            Op(*e);
            e->Save(true, true, true, Command.RecordChange);
            ++done;
            if (flip) {
                if (done % 100 == 0) BusyHandler().Chat("Flipped %d features", {done});
            } else {
                ProgressTimer().Step();
            }
        }
    }
    progress.reset();
    stopBusy.Run();
    closeBracket.Run();
    if (Command.Index == TIndexRule::AlwaysBuild || (Command.Index == TIndexRule::RestoreWhenIndexed && indexed))
        Feature.CreateGridIndex();
}

void RunOnEntities(TGeoFeatures& Collection, TEntities& Entities, const std::string& Text, const TEntityOp& Op) {
    TEntityIterator it(&Entities, nullptr);
    Collection.BeginUpdate();
    TScopeGuard closeBracket([&] { Collection.EndUpdate(); });
    TProgressTask progress(Entities.Count(), Text);
    for (std::unique_ptr<TEntity> e(it.First()); e && !ProgressTimer().Escape(); e.reset(it.Next())) {
        e->UnIndex(true);
        Op(*e);
        e->Save(true, true, true, true);
        e->Index();
        ProgressTimer().Step();
    }
}

TEntityOp EstimateOp(double Rotation, const TDPoint& TranslateFrom, const TDPoint& TranslateTo,
                     const TDPoint& ScaleFrom, const TDPoint& ScaleTo) {
    const double c = std::cos(Rotation), s = std::sin(Rotation);
    return [=](TEntity& e) {
        e.Translate(TranslateTo.X - TranslateFrom.X, TranslateTo.Y - TranslateFrom.Y);
        e.Scale(TranslateTo.X, TranslateTo.Y, ScaleFrom.X, ScaleFrom.Y, ScaleTo.X, ScaleTo.Y, 0, 1, 0);
        e.Rotate(TranslateTo.X, TranslateTo.Y, Rotation, c, s);
    };
}

}  // namespace feature_transforms

// ---- whole classes ----

void TGeoFeature::TranslateFeature(const TDPoint& FromCoord, const TDPoint& ToCoord) {
    const double dx = ToCoord.X - FromCoord.X, dy = ToCoord.Y - FromCoord.Y;
    feature_transforms::RunOnClass(*this, {"Translating feature class...", feature_transforms::TIndexRule::Keep, false},
                                   [&](TEntity& e) { e.Translate(dx, dy); });
}

void TGeoFeature::FlipFeature(bool FlipX, bool FlipY, bool SwitchXY) {
    feature_transforms::RunOnClass(*this, {"", feature_transforms::TIndexRule::RestoreWhenIndexed, false},
                                   [&](TEntity& e) { e.Flip(FlipX, FlipY, SwitchXY); });
}

void TGeoFeature::RotateFeature(const TDPoint& CenterCoord, double Angle) {
    const double c = std::cos(Angle), s = std::sin(Angle);
    feature_transforms::RunOnClass(*this, {"Rotating feature...", feature_transforms::TIndexRule::RestoreWhenIndexed, true},
                                   [&](TEntity& e) { e.Rotate(CenterCoord.X, CenterCoord.Y, Angle, c, s); });
}

void TGeoFeature::ScaleFeature(const TDPoint& Origin, double ScaleX, double ScaleY) {
    feature_transforms::RunOnClass(*this, {"Scaling feature...", feature_transforms::TIndexRule::RestoreWhenIndexed, true},
                                   [&](TEntity& e) { e.Scale(Origin.X, Origin.Y, ScaleX, ScaleY); });
}

void TGeoFeature::ScaleFeature(double ScaleX, double ScaleY) {
    feature_transforms::RunOnClass(*this, {"Scaling feature...", feature_transforms::TIndexRule::RestoreWhenIndexed, true},
                                   [&](TEntity& e) { e.Scale(ScaleX, ScaleY); });
}

void TGeoFeature::ScaleFeature(const TDPoint& CenterCoord, const TDPoint& FromCoord, const TDPoint& ToCoord,
                               double Angle, double CosAngle, double SinAngle) {
    feature_transforms::RunOnClass(
        *this, {"Scaling feature class...", feature_transforms::TIndexRule::RestoreWhenIndexed, true}, [&](TEntity& e) {
            e.Scale(CenterCoord.X, CenterCoord.Y, FromCoord.X, FromCoord.Y, ToCoord.X, ToCoord.Y, Angle, CosAngle,
                    SinAngle);
        });
}

void TGeoFeature::ScaleFeature(const TDPoint& FromCoord, const TDPoint& ToCoord, double Angle, double CosAngle,
                               double SinAngle) {
    feature_transforms::RunOnClass(
        *this, {"Scaling feature class...", feature_transforms::TIndexRule::RestoreWhenIndexed, true}, [&](TEntity& e) {
            e.Scale(FromCoord.X, FromCoord.Y, ToCoord.X, ToCoord.Y, Angle, CosAngle, SinAngle);
        });
}

void TGeoFeature::TransformFeature(double Rotation, const TDPoint& TranslateFrom, const TDPoint& TranslateTo,
                                   const TDPoint& /*ScaleFix*/, const TDPoint& ScaleFrom, const TDPoint& ScaleTo) {
    feature_transforms::RunOnClass(*this, {"Transforming feature...", feature_transforms::TIndexRule::AlwaysBuild, true},
                                   feature_transforms::EstimateOp(Rotation, TranslateFrom, TranslateTo, ScaleFrom, ScaleTo));
}

// ---- copies with an affine transform ----

void TGeoFeature::TransformCopy(TGeoFeature* FromFeature, bool Add, bool Move, double A, double B, double C,
                                double D, double E, double F, TDupAction DupAction) {
    if (!FromFeature) return;
    if (GetIsGroup()) {
        ChildFeatures()->TransformCopy(FromFeature, Add, Move, A, B, C, D, E, F, DupAction);
        return;
    }
    if (FromFeature->GetIsGroup()) {
        TGeoFeatures* children = FromFeature->ChildFeatures();
        for (int i = 0; i < children->Count(); ++i)
            if (CanAccept(children->GetItem(i)))
                TransformCopy(children->GetItem(i), Add, Move, A, B, C, D, E, F, DupAction);
        return;
    }
    if (FromFeature->GetEntityCount(true) == 0) return;
    const bool indexed = FromFeature->IsIndexed();
    if (!Add) Empty(true);
    TProgressTask progress(FromFeature->GetEntityCount(true), "Copying features of " + FromFeature->GetPath() + "...");
    std::unique_ptr<TEntity> target(CreateEntity(std::string()));
    if (!target) return;
    TEntityIterator it(FromFeature, true);
    for (std::unique_ptr<TEntity> source(it.First()); source && !ProgressTimer().Escape(); source.reset(it.Next())) {
        source->Transform(A, B, C, D, E, F);
        target->Clear();
        if (TCoordList* points = source->PointList()) target->PointList()->Assign(points);
        target->SetLabelStr(source->GetLabelStr());
        target->Save(true, true, true, true);
        if (indexed) target->Index();
        if (Move) source->Delete(true);
        ProgressTimer().Step();
    }
}

void TGeoFeatures::TransformCopy(TGeoFeature* FromFeature, bool Add, bool Move, double A, double B, double C,
                                 double D, double E, double F, TDupAction DupAction) {
    if (!FromFeature) return;
    TGeoFeature* target = GetByName(FromFeature->GetName(), false);
    if (!target || !target->CanAccept(FromFeature)) {
        target = New(FromFeature->GetName(), FromFeature);
        target->SetIsGroup(FromFeature->GetIsGroup());
        target->SetDefaultStyle(FromFeature->DefaultStyle());
    }
    if (FromFeature->GetIsGroup()) {
        TGeoFeatures* children = FromFeature->ChildFeatures();
        for (int i = 0; i < children->Count(); ++i)
            target->TransformCopy(children->GetItem(i), Add, Move, A, B, C, D, E, F, DupAction);
    } else {
        target->TransformCopy(FromFeature, Add, Move, A, B, C, D, E, F, DupAction);
    }
}

// ---- the transformation estimate ----

namespace feature_transforms {

// The control points while the estimate runs: the moving sources A, their targets Q, and the
// corners M and N of the sources' first bounding box, which move with A.
struct TFit {
    std::vector<TDPoint> A, Q;
    TDPoint M, N;
    double SX = 0, SY = 0;

    size_t Count() const { return A.size(); }

    template <class TMap>
    void MoveSources(TMap&& Map) {
        for (TDPoint& p : A) p = Map(p);
        M = Map(M);
        N = Map(N);
    }

    static TDPoint Turned(const TDPoint& p, const TDPoint& c, double cs, double sn) {
        const double dx = p.X - c.X, dy = p.Y - c.Y;
        return TDPoint{c.X + cs * dx - sn * dy, c.Y + sn * dx + cs * dy};
    }

    void Translate() {
        double dx = 0, dy = 0;
        for (size_t i = 0; i < Count(); ++i) {
            dx += Q[i].X - A[i].X;
            dy += Q[i].Y - A[i].Y;
        }
        dx /= double(Count());
        dy /= double(Count());
        MoveSources([&](const TDPoint& p) { return TDPoint{p.X + dx, p.Y + dy}; });
    }

    // The least-squares line Target ~ k * Source + b over the points; false when the sources
    // do not spread along the axis (no line can be fitted).
    static bool FitLine(const std::vector<double>& Source, const std::vector<double>& Target, double& k, double& b) {
        const double n = double(Source.size());
        double ms = 0, mt = 0;
        for (size_t i = 0; i < Source.size(); ++i) {
            ms += Source[i];
            mt += Target[i];
        }
        ms /= n;
        mt /= n;
        double sst = 0, sss = 0;
        for (size_t i = 0; i < Source.size(); ++i) {
            sst += (Target[i] - mt) * (Source[i] - ms);
            sss += (Source[i] - ms) * (Source[i] - ms);
        }
        if (sss == 0) return false;
        k = sst / sss;
        b = mt - k * ms;
        return true;
    }

    // A stretch along the axes turned by Theta about the first source.
    void Stretch(double Theta) {
        const TDPoint c = A.front();
        const double cs = std::cos(Theta), sn = std::sin(Theta);
        MoveSources([&](const TDPoint& p) { return Turned(p, c, cs, -sn); });
        for (TDPoint& q : Q) q = Turned(q, c, cs, -sn);
        const double w0 = N.X - M.X, h0 = N.Y - M.Y;
        std::vector<double> src(Count()), dst(Count());
        double k = 1, b = 0;
        for (size_t i = 0; i < Count(); ++i) src[i] = A[i].X, dst[i] = Q[i].X;
        if (FitLine(src, dst, k, b)) MoveSources([&](TDPoint p) { return p.X = k * p.X + b, p; });
        for (size_t i = 0; i < Count(); ++i) src[i] = A[i].Y, dst[i] = Q[i].Y;
        if (FitLine(src, dst, k, b)) MoveSources([&](TDPoint p) { return p.Y = k * p.Y + b, p; });
        SX += (N.X - M.X) - w0;
        SY += (N.Y - M.Y) - h0;
        MoveSources([&](const TDPoint& p) { return Turned(p, c, cs, sn); });
        for (TDPoint& q : Q) q = Turned(q, c, cs, sn);
    }

    // Slope and intercept of the X residuals against the targets' Y (Second: of the Y residuals
    // against the targets' X).
    bool ResidualSlope(bool Second, double& a, double& b) const {
        std::vector<double> along(Count()), residual(Count());
        for (size_t i = 0; i < Count(); ++i) {
            along[i] = Second ? Q[i].X : Q[i].Y;
            residual[i] = Second ? Q[i].Y - A[i].Y : Q[i].X - A[i].X;
        }
        return FitLine(along, residual, a, b);
    }

    double Residual() const {
        double sum = 0;
        for (size_t i = 0; i < Count(); ++i) {
            const double dx = Q[i].X - A[i].X, dy = Q[i].Y - A[i].Y;
            sum += dx * dx + dy * dy;
        }
        return std::sqrt(sum / (2.0 * double(Count())));
    }
};

constexpr size_t MaxControlPairs = 30;
constexpr int MaxRotationRounds = 51;

}  // namespace feature_transforms

double TGeoFeatures::GetTransformationParams(bool DoTranslate, bool DoStretch, bool DoRotate, bool DoSkew,
                                             bool UpdateVectors, double& Rotation, double& XAngle, double& YAngle,
                                             TDPoint& TranslateFrom, TDPoint& TranslateTo, TDPoint& ScaleFix,
                                             TDPoint& ScaleFrom, TDPoint& ScaleTo) {
    using feature_transforms::MaxControlPairs;
    Rotation = XAngle = YAngle = 0;
    TranslateFrom = TranslateTo = ScaleFrom = ScaleTo = TDPoint{0, 0};

    TProject* project = Project();
    TGeoFeatures* top = project ? project->GeoFeatures() : this;
    TGeoFeature* group = top->GetByName("Transformation", false);
    if (!group) group = top->NewGroup("Transformation", true);
    if (!group->ChildFeatures()->GetByName("Vectors", false))
        group->ChildFeatures()->New("Vectors", TFeatureType::ftLines, true, nullptr);
    if (!group->ChildFeatures()->GetByName("Fixed points", false))
        group->ChildFeatures()->New("Fixed points", TFeatureType::ftSymbol, true, nullptr);

    feature_transforms::TFit fit;
    int32_t entities = 0;
    {
        TEntityIterator it(group, true);
        for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) {
            ++entities;
            TCoordList* list = e->PointList();
            if (!list || list->PointCount() == 0 || fit.Count() >= MaxControlPairs) continue;
            const TDPoint p = list->GetPoint(0);
            fit.A.push_back(p);
            fit.Q.push_back(list->PointCount() >= 2 ? list->GetPoint(1) : p);
        }
    }
    if (entities < 3)
        throw EMapError("Create a total of at least 3 transformation vectors and fixed points before doing a transform");
    // Entities without points count towards the three but give no pair; with no pair at all
    // there is nothing to average.
    if (fit.Count() == 0) throw EMapError("The transformation vectors and fixed points hold no coordinates");

    TDPoint lo = fit.A.front(), hi = fit.A.front();
    for (const TDPoint& p : fit.A) {
        lo = TDPoint{std::min(lo.X, p.X), std::min(lo.Y, p.Y)};
        hi = TDPoint{std::max(hi.X, p.X), std::max(hi.Y, p.Y)};
    }
    fit.M = lo;
    fit.N = hi;
    const double w = hi.X - lo.X, h = hi.Y - lo.Y;

    if (DoTranslate) fit.Translate();
    if (DoStretch) fit.Stretch(0);
    if (DoRotate) {
        for (int round = 0; round < feature_transforms::MaxRotationRounds; ++round) {
            TDPoint bl = fit.A.front(), tr = fit.A.front();
            for (const TDPoint& p : fit.A) {
                bl = TDPoint{std::min(bl.X, p.X), std::min(bl.Y, p.Y)};
                tr = TDPoint{std::max(tr.X, p.X), std::max(tr.Y, p.Y)};
            }
            const TDPoint c{(bl.X + tr.X) / 2, (bl.Y + tr.Y) / 2};
            double a1 = 0, a2 = 0, b = 0;
            fit.ResidualSlope(false, a1, b);
            fit.ResidualSlope(true, a2, b);
            const double delta = (std::atan(a2) - std::atan(a1)) / 2;
            if (!(std::fabs(delta) >= 1e-8)) break;  // also ends on NaN
            Rotation += delta;
            const double cs = std::cos(delta), sn = std::sin(delta);
            fit.MoveSources([&](const TDPoint& p) { return feature_transforms::TFit::Turned(p, c, cs, sn); });
            if (DoTranslate) fit.Translate();
            if (DoStretch) fit.Stretch(Rotation);
        }
    }

    TranslateFrom = lo;
    TranslateTo = fit.M;
    ScaleFix = TranslateTo;
    ScaleFrom = TDPoint{ScaleFix.X + w, ScaleFix.Y + h};
    ScaleTo = TDPoint{ScaleFrom.X + fit.SX, ScaleFrom.Y + fit.SY};

    if (DoSkew) {
        double a1 = 0, b1 = 0;
        if (fit.ResidualSlope(false, a1, b1)) {
            YAngle = -std::atan(a1);
            fit.MoveSources([&](TDPoint p) { return p.X = p.X + a1 * p.Y + b1, p; });
        }
        double a2 = 0, b2 = 0;
        if (fit.ResidualSlope(true, a2, b2)) {
            XAngle = std::atan(a2);
            fit.MoveSources([&](TDPoint p) { return p.Y = p.Y + a2 * p.X + b2, p; });
        }
    }

    if (UpdateVectors) {
        // The vectors start where the estimate puts their sources: what is left shows the error.
        TEntityIterator it(group, true);
        size_t i = 0;
        for (std::unique_ptr<TEntity> e(it.First()); e && i < fit.Count(); e.reset(it.Next())) {
            TCoordList* list = e->PointList();
            if (!list || list->PointCount() == 0) continue;
            e->UnIndex(true);
            list->SetPoint(0, fit.A[i++]);
            e->Save(true, true, true, true);
            e->Index();
        }
    }
    return fit.Residual();
}

}  // namespace tarvik
