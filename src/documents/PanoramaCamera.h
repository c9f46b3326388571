// Where the panorama viewer looks and how it remembers that between windows: the sphere's
// rotation, the zoom, the drag that turns the view, and the bounds the next viewer opens at.
#pragma once

#include "platform/rtl/Types.h"

#include <cstdint>

namespace tarvik {

// Degrees about the X, Y and Z axes; X = 90 stands the sphere's poles up and down.
struct TPanoRotation {
    double X = 90, Y = 0, Z = 0;
    friend bool operator==(const TPanoRotation&, const TPanoRotation&) = default;
};

class TPanoramaCamera {
public:
    TPanoRotation Rot, RotS;
    // Degrees taken off the 90-degree field of view; kept within MaxBubbleZoom either way so
    // that the view neither turns inside out nor collapses.
    int32_t BubbleZoom = 0;
    static constexpr int32_t MaxBubbleZoom = 80;

    double FieldOfView() const { return 90.0 - BubbleZoom; }
    void MouseDown(int32_t X, int32_t Y);
    // False while no button is down; ClientHeight of 0 or less changes nothing.
    bool MouseMove(int32_t X, int32_t Y, int32_t ClientHeight);
    void MouseUp() { FMouseDown = false; }
    bool MouseIsDown() const { return FMouseDown; }
    // Away from the user narrows the view by 2 degrees, towards widens it. False at a bound.
    bool Wheel(bool Away);

private:
    bool FMouseDown = false;
    int32_t FMouseDownX = 0, FMouseDownY = 0;
};

// The bounds and rotation the next panorama viewer opens with while the program runs.
struct TPanoramaMemory {
    bool Placed = false;  // false until the first viewer was shown
    TRect Bounds{};
    TPanoRotation Rotation;
};
TPanoramaMemory& PanoramaMemory();
// The first viewer's bounds: 32 pixels inside the work area's top left, reaching its right and
// bottom edges.
TRect FirstPanoramaBounds(const TRect& WorkArea);

}  // namespace tarvik
