// Integer device point and rectangle: pixels of a canvas, window or printer page.
#pragma once

#include <cstdint>

namespace tarvik {

// Plain records (trivial, so they can share storage in variant records): `TPoint P{}` is zero.
struct TPoint {
    int32_t X;
    int32_t Y;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Right and bottom are exclusive for pixel tests; the rectangle is normalized when
// Left <= Right and Top <= Bottom.
struct TRect {
    int32_t Left;
    int32_t Top;
    int32_t Right;
    int32_t Bottom;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

}  // namespace tarvik
