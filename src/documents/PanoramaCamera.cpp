/*
 * Turns mouse drags into sphere rotation and wheel steps into zoom, and keeps one static record
 * for the next viewer to open with.
 */
#include "documents/PanoramaCamera.h"

namespace tarvik {

void TPanoramaCamera::MouseDown(int32_t X, int32_t Y) {
    FMouseDown = true;
    FMouseDownX = X;
    FMouseDownY = Y;
    RotS = Rot;
}

bool TPanoramaCamera::MouseMove(int32_t X, int32_t Y, int32_t ClientHeight) {
    if (!FMouseDown || ClientHeight <= 0) return false;
    const int64_t span = 45 - BubbleZoom;
    // At zoom 0, dragging up from 300 to 200 in a height of 400 adds 100 * 45 / 400 = 11.25
    // degrees to the rotation saved at the press, so rounding does not build up over moves.
    if (Y != FMouseDownY) Rot.X = RotS.X + double((int64_t(FMouseDownY) - Y) * span) / ClientHeight;
    Rot.Z = RotS.Z - double((int64_t(FMouseDownX) - X) * span) / ClientHeight;
    return true;
}

bool TPanoramaCamera::Wheel(bool Away) {
    const int32_t next = BubbleZoom + (Away ? 2 : -2);
    if (next > MaxBubbleZoom || next < -MaxBubbleZoom) return false;
    BubbleZoom = next;
    return true;
}

TPanoramaMemory& PanoramaMemory() {
    static TPanoramaMemory memory;
    return memory;
}

TRect FirstPanoramaBounds(const TRect& WorkArea) {
    return TRect{WorkArea.Left + 32, WorkArea.Top + 32, WorkArea.Right, WorkArea.Bottom};
}

}  // namespace tarvik
