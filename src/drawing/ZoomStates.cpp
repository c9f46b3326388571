#include "drawing/ZoomStates.h"

namespace tarvik {

void TZoomStates::Push(const TZoomStateRecord& State) {
    if (Locked()) return;
    FItems.push_back(State);
    while (static_cast<int>(FItems.size()) > MaxCount) FItems.pop_front();
}

bool TZoomStates::Pop(TZoomStateRecord& State) {
    if (FItems.empty()) return false;
    State = FItems.back();
    FItems.pop_back();
    return true;
}

}  // namespace tarvik
