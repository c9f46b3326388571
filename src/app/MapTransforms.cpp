/*
 * Moves, rotates, scales, flips or otherwise transforms either the selected entities or a whole
 * feature class, as one undoable command. Both routes save the old states first, then change the
 * entities, then bring the thematic layers up to date, all inside one undo event, and report the
 * stored change after that event has closed. For a fit, EstimateTransformation computes the
 * parameters beforehand and the caller hands them in; the other kinds read only the settings.
 */
#include "app/MapTransforms.h"

#include "app/MapEditing.h"
#include "app/UndoEvents.h"
#include "core/ProgressTimer.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/FeatureTransforms.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/Project.h"

#include <cmath>
#include <memory>
#include <numbers>

namespace tarvik {

namespace {

// The settings hold degrees and the rotation calls get radians: 90 becomes about 1.5708.
double Radians(double Degrees) { return Degrees * std::numbers::pi / 180; }

const char* KindVerb(TTransformKind Kind) {
    switch (Kind) {
        case TTransformKind::tkTranslate: return "Move";
        case TTransformKind::tkRotate: return "Rotate";
        case TTransformKind::tkScale: return "Scale";
        case TTransformKind::tkFlip: return "Flip";
        case TTransformKind::tkAffine: return "Transform";
        case TTransformKind::tkEstimate: return "Fit";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new kind lacks its verb.
    return "Transform";
}

// Opens an undo event on construction and closes it however the command ends: what was stored
// stays undoable.
struct TUndoBracket {
    TUndoEvents& Events;
    TUndoBracket(TUndoEvents& E, const std::string& Caption) : Events(E) { Events.StartEvent(Caption); }
    ~TUndoBracket() { Events.EndEvent(); }
    // A copy would end the same event a second time.
    TUndoBracket(const TUndoBracket&) = delete;
    TUndoBracket& operator=(const TUndoBracket&) = delete;
};

// The affine change of one entity, also for a whole class (which the engine only copies
// transformed into another).
feature_transforms::TEntityOp AffineOp(const TTransformSettings& S) {
    // The settings are captured by value, so the operation does not depend on the caller's object
    // staying alive.
    return [S](TEntity& e) { e.Transform(S.A, S.B, S.C, S.D, S.E, S.F); };
}

}  // namespace

// The text names the undo event: tkRotate with the target "selection" gives "Rotate selection".
std::string TransformCaption(TTransformKind Kind, const std::string& Target) {
    return std::string(KindVerb(Kind)) + " " + Target;
}

TTransformEstimate EstimateTransformation(TProject& Project, const TTransformSettings& S) {
    TTransformEstimate e;
    // The call fills the parts of the estimate through its arguments and returns the residual.
    // Nothing is moved until the estimate is passed to one of the transform functions.
    e.Residual = Project.GeoFeatures()->GetTransformationParams(S.DoTranslate, S.DoStretch, S.DoRotate, S.DoSkew,
                                                                S.UpdateVectors, e.Rotation, e.XAngle, e.YAngle,
                                                                e.TranslateFrom, e.TranslateTo, e.ScaleFix,
                                                                e.ScaleFrom, e.ScaleTo);
    return e;
}

int TransformSelection(TMapEditing& Editing, TDrawTarget& Target, TProject& Project, const TTransformSettings& S,
                       const TTransformEstimate& Estimate) {
    TSelections& selections = Target.Selections();
    TEntities& set = selections.Entities();
    // Leaves before the undo bracket, so an empty selection makes no undo event.
    if (set.Count() == 0) return 0;
    int count = 0;
    {
        // The enclosing block ends the event before StoredEntitiesChanged is called below.
        TUndoBracket undo(Editing.UndoEvents(), TransformCaption(S.Kind, "selection"));
        {
            // A full pass of its own, since the old states must all be saved before the first
            // entity moves. Each entity the iterator returns is owned by the unique_ptr and freed
            // at the next step.
            TEntityIterator it(&set, nullptr);
            for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) {
                Editing.UndoEvents().SaveEntity(e.get());
                ++count;
            }
        }
        TGeoFeatures& features = *Project.GeoFeatures();
        switch (S.Kind) {
            case TTransformKind::tkTranslate:
                // The two points give a shift, not a place: from 0, 0 to 10, -5 adds 10 to each X
                // and takes 5 from each Y.
                features.TranslateSelections(selections, TDPoint{0, 0}, TDPoint{S.DX, S.DY});
                break;
            case TTransformKind::tkRotate:
                features.RotateSelections(selections, S.Center, Radians(S.AngleDegrees));
                break;
            case TTransformKind::tkScale:
                // About the centroid no centre is passed; otherwise S.Center is the fixed point.
                if (S.AboutCentroid)
                    features.ScaleSelections(selections, S.ScaleX, S.ScaleY);
                else
                    features.ScaleSelections(selections, S.Center, S.ScaleX, S.ScaleY);
                break;
            case TTransformKind::tkFlip: features.FlipSelections(selections, S.FlipX, S.FlipY, S.SwitchXY); break;
            case TTransformKind::tkAffine:
                feature_transforms::RunOnEntities(features, set, "Transforming selection...", AffineOp(S));
                break;
            case TTransformKind::tkEstimate:
                // Only this kind uses Estimate, so the caller must have computed it first.
                features.TransformSelections(selections, Estimate.Rotation, Estimate.TranslateFrom,
                                             Estimate.TranslateTo, Estimate.ScaleFix, Estimate.ScaleFrom,
                                             Estimate.ScaleTo);
                break;
        }
        // A thematic layer files its entities by place: each moved entity is filed again, as an
        // edit of its vertices is (otherwise it drops out of the layers that showed it).
        TEntityIterator it(&set, nullptr);
        for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) e->UpdateQueries(std::string(), nullptr);
    }
    Editing.StoredEntitiesChanged();
    return count;
}

// Returns the number of entities counted at the start, or -1 when the user declines, which differs
// from the 0 of an empty class.
int TransformFeatureClass(TMapEditing& Editing, TGeoFeature& Feature, const TTransformSettings& S,
                          const TTransformEstimate& Estimate) {
    const int32_t total = Feature.GetEntityCount(true);
    // A class of exactly UndoEntityLimit entities still keeps its states; one more brings up the
    // question.
    const bool keepStates = total <= UndoEntityLimit;
    // Asked before the undo event opens, so declining leaves neither an event nor a change behind.
    if (!keepStates &&
        UIServices().MessageDlg("The feature class " + Feature.GetName() + " holds " + std::to_string(total) +
                                    " features, too many to keep their old places: this change cannot be undone. "
                                    "Do you want to go on?",
                                mtConfirmation, mbYesNo) != mrYes)
        return -1;
    {
        TUndoBracket undo(Editing.UndoEvents(), TransformCaption(S.Kind, Feature.GetName()));
        // Above the limit no states are saved, as the question warned.
        if (keepStates) {
            TEntityIterator it(&Feature, true);
            for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) Editing.UndoEvents().SaveEntity(e.get());
        }
        switch (S.Kind) {
            case TTransformKind::tkTranslate: Feature.TranslateFeature(TDPoint{0, 0}, TDPoint{S.DX, S.DY}); break;
            case TTransformKind::tkRotate: Feature.RotateFeature(S.Center, Radians(S.AngleDegrees)); break;
            case TTransformKind::tkScale:
                if (S.AboutCentroid)
                    Feature.ScaleFeature(S.ScaleX, S.ScaleY);
                else
                    Feature.ScaleFeature(S.Center, S.ScaleX, S.ScaleY);
                break;
            case TTransformKind::tkFlip: Feature.FlipFeature(S.FlipX, S.FlipY, S.SwitchXY); break;
            case TTransformKind::tkAffine: {
                // As the whole-class commands do: the index is dropped for the walk and built
                // again after it when the class had one.
                const bool indexed = Feature.IsIndexed();
                // The indexed flag has to be read before DropGrid, after which the class no longer
                // shows whether it had an index.
                Feature.BeginUpdate();
                // Closes the update bracket if an entity throws while it is transformed or saved;
                // on the normal path the Run below does it.
                TScopeGuard closeBracket([&] { Feature.EndUpdate(); });
                Feature.DropGrid();
                Feature.ResetBounds();
                const feature_transforms::TEntityOp op = AffineOp(S);
                {
                    TProgressTask progress(total, "Transforming feature...");
                    TEntityIterator it(&Feature, true);
                    // Escape is asked before each entity, so a stop falls between two of them:
                    // those already done are saved at their new places and the rest keep the old
                    // ones.
                    for (std::unique_ptr<TEntity> e(it.First()); e && !ProgressTimer().Escape(); e.reset(it.Next())) {
                        op(*e);
                        // This walk changes the entities directly, so each must be saved before
                        // the iterator moves on and the object is freed.
                        e->Save(true, true, true, true);
                        ProgressTimer().Step();
                    }
                }
                // Closed here and not at the end of the case, so that the index is built after the
                // update has ended.
                closeBracket.Run();
                // A class that had no index before does not gain one.
                if (indexed) Feature.CreateGridIndex();
                break;
            }
            case TTransformKind::tkEstimate:
                Feature.TransformFeature(Estimate.Rotation, Estimate.TranslateFrom, Estimate.TranslateTo,
                                         Estimate.ScaleFix, Estimate.ScaleFrom, Estimate.ScaleTo);
                break;
        }
        // The class's thematic layers are made again at the new places.
        Feature.RegenQueries(std::string());
    }
    // Comes after the undo event has closed, as in TransformSelection.
    Editing.StoredEntitiesChanged();
    return total;
}

}  // namespace tarvik
