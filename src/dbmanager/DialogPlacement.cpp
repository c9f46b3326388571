/*
 * Chooses the popup's corner in two passes, first the horizontal and then the vertical position,
 * and keeps in dx and dy how far it would still overflow. These leftovers become the owner's
 * slide, cut into short steps that the caller can play back in order. Nothing is moved here.
 */
#include "dbmanager/DialogPlacement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tarvik {

TDialogPlacement PlaceBesideRect(const TRect& WA, const TRect& Owner, const TRect& C, int PW, int PH) {
    TDialogPlacement place;
    int left = 0, top = 0, dx = 0, dy = 0;
    if (C.Right - PW >= WA.Left) {
        left = C.Right - PW;
    } else if (C.Left + PW <= WA.Right) {
        left = C.Left;
    } else {
        const int rightOver = WA.Right - (C.Left + PW);
        const int leftOver = WA.Left - (C.Right - PW);
        if (std::abs(rightOver) > std::abs(leftOver)) {
            left = WA.Left;
            dx = leftOver;
        } else {
            left = WA.Right - PW;
            dx = rightOver;
        }
    }
    if (C.Bottom + PH <= WA.Bottom) {
        top = C.Bottom;
    } else if (C.Right + PW <= WA.Right) {
        left = C.Right;
        top = C.Top + PH > WA.Bottom ? WA.Bottom - PH : C.Top;
    } else {
        top = WA.Bottom - PH;
        dy = WA.Bottom - (C.Bottom + PH);
    }
    place.Popup = {left, top};
    if (dx == 0 && dy == 0) return place;
    // Limits the slide so that the owner's left and top edges stay inside the work area: with the
    // owner 20 below its top, a dy of -60 becomes -20.
    dx = std::max(dx, WA.Left - Owner.Left);
    dy = std::max(dy, WA.Top - Owner.Top);
    // Only a popup overflowing the bottom moves the owner; a sideways overflow is left as it is.
    if (dy == 0) return place;
    // The longer axis sets the step count, about 3 pixels each: a distance of 100 gives 33 steps,
    // the last at 99 percent, so the exact end is appended after the loop.
    const int longest = std::max(std::abs(dx), std::abs(dy));
    const int steps = longest / 3;
    for (int i = 1; i <= steps; ++i) {
        const double f = 3.0 * i / longest;
        place.OwnerPath.push_back({Owner.Left + static_cast<int>(std::lround(dx * f)),
                                   Owner.Top + static_cast<int>(std::lround(dy * f))});
    }
    place.OwnerPath.push_back({Owner.Left + dx, Owner.Top + dy});
    return place;
}

}  // namespace tarvik
