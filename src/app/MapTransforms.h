// The map window's transform commands without a window: a selection or a whole feature class
// moved, turned, scaled, mirrored or transformed affinely, or the estimate of a transformation
// from the control points of the group "Transformation" applied, each one undo event of the
// map's editor; and a class copied transformed into another class.
//
// What must stay true:
// 1. The undo event holds the state of every entity before the first change: entities are
//    recorded before the engine's bulk operation runs, never during it.
// 2. A class too large to keep its old states (more than UndoEntityLimit entities) is changed
//    only after the user agreed that it cannot be undone.
#pragma once

#include "geometry/CompGeom.h"

#include <cstdint>
#include <string>

namespace tarvik {

class TDrawTarget;
class TGeoFeature;
class TMapEditing;
class TProject;

enum class TTransformKind { tkTranslate, tkRotate, tkScale, tkFlip, tkAffine, tkEstimate };

struct TTransformSettings {
    TTransformKind Kind = TTransformKind::tkTranslate;
    // Translate: the shift in map units.
    double DX = 0, DY = 0;
    // Rotate and scale: the fixed point (scaling about each entity's own centroid when
    // AboutCentroid). Angles in degrees, counter-clockwise.
    TDPoint Center{0, 0};
    bool AboutCentroid = false;
    double AngleDegrees = 0;
    double ScaleX = 1, ScaleY = 1;
    bool FlipX = false, FlipY = false, SwitchXY = false;
    // x' = A x + B y + C, y' = D x + E y + F.
    double A = 1, B = 0, C = 0, D = 0, E = 1, F = 0;
    // Which parts of the estimate are fitted; UpdateVectors moves the control vectors' starts
    // to where the estimate takes them, so that they show what remains.
    bool DoTranslate = true, DoStretch = true, DoRotate = true, DoSkew = false, UpdateVectors = false;
};

// The estimate of a transformation from the control points and how well it fits.
struct TTransformEstimate {
    double Rotation = 0, XAngle = 0, YAngle = 0;
    TDPoint TranslateFrom{0, 0}, TranslateTo{0, 0}, ScaleFix{0, 0}, ScaleFrom{0, 0}, ScaleTo{0, 0};
    double Residual = 0;
};

// The undo caption of a command ("Rotate selection", "Rotate Countries").
std::string TransformCaption(TTransformKind Kind, const std::string& Target);

// A class with more entities than this is changed without keeping its old states.
inline constexpr int32_t UndoEntityLimit = 200000;

// Fits the estimate to the control points of Project (raising the engine's error when there are
// fewer than three).
TTransformEstimate EstimateTransformation(TProject& Project, const TTransformSettings& Settings);

// Changes the selected entities of Target as one undo event of Editing; the number selected.
// tkEstimate applies Estimate.
int TransformSelection(TMapEditing& Editing, TDrawTarget& Target, TProject& Project, const TTransformSettings& Settings,
                       const TTransformEstimate& Estimate = {});

// Changes every entity of Feature and its child classes as one undo event of Editing; the
// number of entities. A class above UndoEntityLimit asks first; -1 when the user declined.
int TransformFeatureClass(TMapEditing& Editing, TGeoFeature& Feature, const TTransformSettings& Settings,
                          const TTransformEstimate& Estimate = {});

}  // namespace tarvik
