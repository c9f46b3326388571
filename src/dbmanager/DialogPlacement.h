// Where a small dialog goes beside the control that opened it: right-aligned with the control
// and just below it, else to its right, else at the edge of the work area; when it would still
// leave the screen at the bottom, the window holding the control slides up out of its way (and
// is put back afterwards from the bounds saved before).
#pragma once

#include "platform/rtl/Types.h"

#include <vector>

namespace tarvik {

struct TDialogPlacement {
    // The popup's top-left corner on the screen.
    TPoint Popup{};
    // The owner's top-left corner after each step of its slide, the exact end last; empty when
    // the owner stays.
    std::vector<TPoint> OwnerPath;
};

// WorkArea: the work area of the owner's monitor; Owner: the owner's bounds; Control: the
// control's client rectangle on the screen; PW, PH: the popup's size.
TDialogPlacement PlaceBesideRect(const TRect& WorkArea, const TRect& Owner, const TRect& Control, int PW, int PH);

}  // namespace tarvik
