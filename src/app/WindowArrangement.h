// Where Window > Tile and Cascade put the main window's child windows: every window keeps at
// least its least usable size, and all of them stay inside the area (overlapping when the
// least sizes do not fit side by side), so each title bar can still be reached.
#pragma once

#include <QRect>
#include <QSize>

#include <vector>

namespace tarvik {

// Strips of Area, one per window in order: stacked top to bottom (Horizontally) or side by
// side; Least holds each window's least size.
std::vector<QRect> TiledWindowRects(const QRect& Area, const std::vector<QSize>& Least, bool Horizontally);

// Windows stepped down and right by Step from Area's top left, each two thirds of the area
// (or its least size when larger), never reaching past the area's right and bottom edges.
std::vector<QRect> CascadedWindowRects(const QRect& Area, const std::vector<QSize>& Least, int Step);

}  // namespace tarvik
