#include "drawing/ZoomStates.h"

namespace tarvik {

void TZoomStates::Push(const TZoomStateRecord& State) {
    if (Locked()) return;
    FItems.push_back(State);
    while (static_cast<int>(FItems.size()) > MaxCount) FItems.pop_front();
}

}  // namespace tarvik
