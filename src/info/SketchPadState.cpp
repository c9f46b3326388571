/*
 * Turns the pad's press, move and release events into segments of Sketch, following the mode flags
 * that the tool buttons set. A press opens a segment, moves add points while SketchMouseDown is
 * set, and the release adds the last point and closes it. The eraser ignores the press and works
 * on release.
 */
#include "info/SketchPadState.h"

namespace tarvik {

void TSketchPadState::FreehandClicked(bool Down) {
    SketchLine = !Down;
    SketchErase = false;
    Sketch.EndSegment();
}

void TSketchPadState::LinesClicked(bool Down) {
    SketchLine = Down;
    SketchErase = false;
    Sketch.StartSegment();
}

void TSketchPadState::EraserClicked(bool Down) {
    SketchErase = Down;
    Sketch.EndSegment();
}

bool TSketchPadState::MouseDown(int32_t X, int32_t Y) {
    if (SketchErase)
        return false;
    if (SketchLine) {
        Sketch.StartSegment();
        Sketch.AddCoord(X, Y, true, false);
        SketchLineTemp = true;
        SketchMouseDown = true;
    } else if (!SketchMouseDown) {
        SketchMouseDown = true;
        Sketch.StartSegment();
        Sketch.AddCoord(X, Y, false, false);
    }
    return true;
}

bool TSketchPadState::MouseMove(int32_t X, int32_t Y) {
    if (!SketchMouseDown)
        return false;
    if (Sketch.AddCoord(X, Y, SketchLine, SketchLine && SketchLineTemp))
        SketchLineTemp = true;
    return true;
}

bool TSketchPadState::MouseUp(int32_t X, int32_t Y) {
    if (SketchErase) {
        Sketch.EraseSegment(X, Y);
    } else if (SketchLine) {
        Sketch.AddCoord(X, Y, true, false);
        Sketch.EndSegment();
        SketchLineTemp = false;
    } else if (SketchMouseDown) {
        SketchMouseDown = false;
        Sketch.AddCoord(X, Y, false, false);
        Sketch.EndSegment();
    }
    SketchMouseDown = false;
    return true;
}

// With SketchMouseDown lowered, MouseMove ignores further moves until the next press, so the
// stroke in progress adds nothing to the emptied drawing.
void TSketchPadState::Clear() {
    SketchMouseDown = false;
    SketchLineTemp = false;
    Sketch.Clear();
}

}  // namespace tarvik
