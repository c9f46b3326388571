// The zoom history of one map surface, as far as the surface itself records it: each entry is a
// view and the visible rectangle and scale it was shown at. Saved locations, naming and the
// design tree come with the saved locations themselves.
#pragma once

#include "geometry/CompGeom.h"

#include <cstdint>
#include <cstddef>
#include <deque>

namespace tarvik {

struct TZoomStateRecord {
    int32_t ViewId = -1;
    TDRect VisibleRect;
    double Scale = 0;
};

class TZoomStates {
public:
    // The history keeps this many entries; the oldest goes first.
    static constexpr int MaxCount = 20;

    // Ignored while locked.
    void Push(const TZoomStateRecord& State);
    // Locks nest: a bracketed series of zooms and pans leaves one entry.
    void Lock() { ++FLockCount; }
    void Unlock() {
        if (FLockCount > 0) --FLockCount;
    }
    bool Locked() const { return FLockCount > 0; }
    // Takes the newest entry off; false when there is none.
    bool Pop(TZoomStateRecord& State);
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    const TZoomStateRecord& Item(int Index) const { return FItems.at(static_cast<size_t>(Index)); }

private:
    std::deque<TZoomStateRecord> FItems;
    int FLockCount = 0;
};

}  // namespace tarvik
