/*
 * Answers lookups about the map's click modes: cursor, hint, needed right, and the mode that the
 * keys and the middle button turn a chosen mode into. It all rests on the order of TClickMode. The
 * Infos table is indexed by a mode's ordinal, the range tests compare neighbouring modes, and
 * ModifiedClickMode steps through the tagging modes by arithmetic on groups of three. Inserting or
 * moving a mode therefore means checking the table, the ranges and the arithmetic together. Apart
 * from the constant tables there is no state.
 */
#include "app/ClickModes.h"

namespace tarvik {

namespace {

constexpr const char* TagHint =
    "Click to tag; Ctrl+click multi-selects; Right-click to zoom out; Wheel/middle-click to pan; Right-click & hold for menu";
constexpr const char* Tag2Hint = "Click to tag; Right-click to zoom out; Right-click & hold for menu";
constexpr const char* UntagHint = "Click to un-tag; Right-click to zoom out; Right-click & hold for menu";
constexpr const char* InsideHint =
    "Drag mouse to select inside entities; Right-click to zoom out; Right-click & hold for menu";
constexpr const char* UnInsideHint =
    "Drag mouse to de-select inside entities; Right-click to zoom out; Right-click & hold for menu";
constexpr const char* IntersectHint =
    "Drag mouse to select inside and intersected entities; Right-click to zoom out; Right-click & hold for menu";
constexpr const char* UnIntersectHint =
    "Drag mouse to de-select inside and intersected entities; Right-click to zoom out; Right-click & hold for menu";
constexpr const char* PolyHint =
    "Click to draw polygon to select inside entities, double-click, <Enter> or a click on its first point to close it; "
    "Right-click to zoom out; Right-click & hold for menu";
constexpr const char* UnPolyHint =
    "Click to draw polygon to de-select inside entities, double-click, <Enter> or a click on its first point to close it; "
    "Right-click to zoom out; Right-click & hold for menu";
constexpr const char* PolyIntersectHint =
    "Click to draw polygon to select intersected entities, double-click, <Enter> or a click on its first point to close it; "
    "Right-click to zoom out; Right-click & hold for menu";
constexpr const char* UnPolyIntersectHint =
    "Click to draw polygon to de-select intersected entities, double-click, <Enter> or a click on its first point to close it; "
    "Right-click to zoom out; Right-click & hold for menu";
constexpr const char* CaptureHint = "Click to capture coordinates; Right-click for menu";
constexpr const char* ScreenlineHint =
    "Click to draw a screen-line and <Enter> to select intersected entities; Right-click to zoom out; Right-click & hold for menu";

// One row for each mode, in the order of the enum, since ClickModeInfo indexes by ordinal; a row
// out of place would give a mode its neighbour's cursor and hint. For example, row 27 belongs to
// cmEdit and row 37, the last, to cmMeasure. The two cursors differ just in the first three rows,
// the click-tagging family.
const TClickModeInfo Infos[ClickModeCount] = {
    {101, 108, TagHint},
    {102, 150, Tag2Hint},
    {103, 151, UntagHint},
    {118, 118, InsideHint},
    {119, 119, InsideHint},
    {120, 120, UnInsideHint},
    {112, 112, IntersectHint},
    {113, 113, IntersectHint},
    {114, 114, UnIntersectHint},
    {121, 121, InsideHint},
    {122, 122, InsideHint},
    {123, 123, UnInsideHint},
    {115, 115, IntersectHint},
    {116, 116, IntersectHint},
    {117, 117, UnIntersectHint},
    {131, 131, PolyHint},
    {132, 132, PolyHint},
    {133, 133, UnPolyHint},
    {134, 134, PolyIntersectHint},
    {135, 135, PolyIntersectHint},
    {136, 136, UnPolyIntersectHint},
    {CrossCursor, CrossCursor, "Click to indicate"},
    {104, 104, "Click/Drag to zoom in; Right-click to zoom out; Right-click & hold for menu"},
    {106, 106, "Drag mouse to zoom; Right-click to zoom out; Right-click & hold for menu"},
    {105, 105, "Click to zoom out; Right-click to zoom in; Right-click & hold for menu"},
    {108, 108, "Click to view information"},
    {109, 109, "Drag mouse to pan; Right-click to zoom out; Right-click & hold for menu"},
    {110, 110, "Click to select/add a coordinate; Right-click for menu"},
    {111, 111, CaptureHint},
    {124, 124, CaptureHint},
    {111, 111, CaptureHint},
    {111, 111, CaptureHint},
    {142, 142, "Drag mouse to translate selection; Right-click to zoom out; Right-click & hold for menu"},
    {141, 141, "Drag mouse to rotate selection; Right-click to zoom out; Right-click & hold for menu"},
    {137, 137, ScreenlineHint},
    {138, 138, ScreenlineHint},
    {139, 139,
     "Click to draw a screen-line and <Enter> to de-select intersected entities; Right-click to zoom out; Right-click & hold for menu"},
    {140, 140,
     "Click to measure direction & distance, <Esc> to stop; Right-click to zoom out; Right-click & hold for menu"},
};

// These two do no range check, so a caller of ModeAt must keep the ordinal between 0 and 37.
int ModeOrd(TClickMode M) { return static_cast<int>(M); }
TClickMode ModeAt(int Ordinal) { return static_cast<TClickMode>(Ordinal); }

// The tagging families of three: tag, tag adding (the value after it), un-tag.
bool InTagFamily(TClickMode M) { return ModeOrd(M) <= ModeOrd(TClickMode::cmUntagIntersectPoly); }
// Integer division drops the place within the family: cmTagIntersectRect2 is 7, and 7 / 3 * 3
// gives 6, cmTagIntersectRect. It holds because the families start at ordinal 0 and are three long
// without a gap.
int FamilyBase(TClickMode M) { return ModeOrd(M) / 3 * 3; }

}  // namespace

// The reference points into the constant table, so it stays valid for the whole run.
const TClickModeInfo& ClickModeInfo(TClickMode Mode) { return Infos[ModeOrd(Mode)]; }

int ClickModeCursor(TClickMode Mode, bool PopupInfo) {
    const TClickModeInfo& info = ClickModeInfo(Mode);
    return PopupInfo ? info.PopupInfoCursor : info.Cursor;
}

// Relies on the four capture modes standing together in the enum, 28 to 31.
bool IsCaptureMode(TClickMode M) { return M >= TClickMode::cmCapture && M <= TClickMode::cmCaptureImage; }

// Covers six modes, 15 to 20: the inside and the intersect polygon family, un-tagging included.
bool IsPolygonTagMode(TClickMode M) {
    return M >= TClickMode::cmTagInsidePoly && M <= TClickMode::cmUntagIntersectPoly;
}

bool LimitsVisibleRect(TClickMode M) { return M != TClickMode::cmEdit && !IsCaptureMode(M); }

TClickMode ModifiedClickMode(TClickMode M, bool Ctrl, bool Shift, bool Alt, bool MiddleButton) {
    // The middle button wins over the chosen mode and every key, so the steps below are not
    // reached.
    if (MiddleButton) return TClickMode::cmPan;
    // Ctrl adds to the tags: a tagging mode becomes the adding mode after it.
    if (Ctrl) {
        // Remainder 0 is the plain tagging mode of a family; the adding and un-tagging modes stay
        // as they are. Example: cmTagInsideRect, 3, becomes 4.
        if (InTagFamily(M) && ModeOrd(M) % 3 == 0)
            M = ModeAt(ModeOrd(M) + 1);
        else if (M == TClickMode::cmScreenline)
            M = TClickMode::cmScreenline2;
    }
    // Shift turns "inside" into "intersect": the rectangle, circle and polygon inside families
    // sit three values before their intersect families.
    if (Shift && InTagFamily(M) && ModeOrd(M) % 3 != 2) {
        // Runs after the Ctrl step and keeps its result, as adding 3 keeps the place in the
        // family: Ctrl+Shift takes cmTagInsideRect from 3 to 4 and then to 7, cmTagIntersectRect2.
        const int base = FamilyBase(M);
        // Families that already intersect, and the click family at 0, must not move, or they would
        // land in an unrelated family.
        if (base == ModeOrd(TClickMode::cmTagInsideRect) || base == ModeOrd(TClickMode::cmTagInsideRad) ||
            base == ModeOrd(TClickMode::cmTagInsidePoly))
            M = ModeAt(ModeOrd(M) + 3);
    }
    // Ctrl outranks Alt. Alt comes after Shift so that it un-tags in the family Shift chose:
    // Shift+Alt takes cmTagInsideRect from 3 to 6 and then to 8, cmUntagIntersectRect.
    if (Alt && !Ctrl) {
        if (InTagFamily(M))
            M = ModeAt(FamilyBase(M) + 2);
        else if (M == TClickMode::cmScreenline2 || M == TClickMode::cmScreenline3)
            M = TClickMode::cmScreenline;
    }
    return M;
}

bool ClickModeRight(TClickMode M, TCapability& Right, const char*& Refusal) {
    // Right and Refusal are written just when the answer is true; on false they keep what the
    // caller had in them.
    if (IsCaptureMode(M)) {
        Right = TCapability::capAddGeo;
        Refusal = "The security feature of this map indicates that the current user may not capture features.";
        return true;
    }
    if (M == TClickMode::cmEdit || M == TClickMode::cmDrag || M == TClickMode::cmRotate) {
        Right = TCapability::capEditGeo;
        Refusal =
            "The security feature of this map indicates that the current user may not modify or delete features.";
        return true;
    }
    return false;
}

}  // namespace tarvik
