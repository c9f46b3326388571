// How the map panel reads a press, drag and release: the click modes with their cursor and
// status-bar hint, the mode in force with the middle button and the Ctrl, Shift and Alt keys,
// and the user right a mode needs.
#pragma once

#include "core/MapConst.h"

#include <cstdint>

namespace tarvik {

enum class TClickMode : uint8_t {
    cmTag, cmTag2, cmUntag,
    cmTagInsideRect, cmTagInsideRect2, cmUntagInsideRect,
    cmTagIntersectRect, cmTagIntersectRect2, cmUntagIntersectRect,
    cmTagInsideRad, cmTagInsideRad2, cmUntagInsideRad,
    cmTagIntersectRad, cmTagIntersectRad2, cmUntagIntersectRad,
    cmTagInsidePoly, cmTagInsidePoly2, cmUntagInsidePoly,
    cmTagIntersectPoly, cmTagIntersectPoly2, cmUntagIntersectPoly,
    cmIndicate, cmZoomIn, cmZoomArea, cmZoomOut, cmInfo, cmPan, cmEdit,
    cmCapture, cmCapturePoint, cmCaptureLine, cmCaptureImage,
    cmDrag, cmRotate, cmScreenline, cmScreenline2, cmScreenline3, cmMeasure
};
inline constexpr int ClickModeCount = 38;

// The cross cursor of cmIndicate; the others are map-tool cursor ids.
inline constexpr int CrossCursor = 0;

struct TClickModeInfo {
    int Cursor;
    int PopupInfoCursor;  // the cursor while the floating information window is on
    const char* Hint;     // the source text, translated when shown
};
const TClickModeInfo& ClickModeInfo(TClickMode Mode);
int ClickModeCursor(TClickMode Mode, bool PopupInfo);

bool IsCaptureMode(TClickMode Mode);
bool IsPolygonTagMode(TClickMode Mode);
// Editing and capture let the map move outside the view's extent.
bool LimitsVisibleRect(TClickMode Mode);

// The mode in force for the chosen one with the keys and the middle button held.
TClickMode ModifiedClickMode(TClickMode Mode, bool Ctrl, bool Shift, bool Alt, bool MiddleButton);

// The right a mode needs and the refusal shown without it; false for modes open to everyone.
bool ClickModeRight(TClickMode Mode, TCapability& Right, const char*& Refusal);

}  // namespace tarvik
