// The tools of the sketch editor without its window: freehand strokes, straight lines snapped
// to the grid with a rubber-band end, and the eraser, driven by the pad's mouse events.
#pragma once

#include "info/Sketch.h"

#include <cstdint>

namespace tarvik {

class TSketchPadState {
public:
    TSketch Sketch;
    bool SketchLine = false;       // straight-line mode
    bool SketchErase = false;      // eraser mode
    bool SketchMouseDown = false;  // a stroke or line is being drawn
    bool SketchLineTemp = false;   // the current line has its moving end point

    // The tool buttons, with whether the button is down after the click. Raising the freehand
    // button switches to straight lines.
    void FreehandClicked(bool Down);
    void LinesClicked(bool Down);
    void EraserClicked(bool Down);

    // Pad pixels are sketch units. Each returns whether the pad needs a redraw.
    bool MouseDown(int32_t X, int32_t Y);
    bool MouseMove(int32_t X, int32_t Y);
    bool MouseUp(int32_t X, int32_t Y);

    void Undo() { Sketch.Undo(); }
    // After the user confirmed: drops the drawing and any stroke in progress.
    void Clear();
};

}  // namespace tarvik
