// The sketch editor: a modal dialog with a drawing pad and the freehand, straight-line and
// eraser tools, undo and clear. It stores nothing itself: the caller assigns a sketch into
// Sketch() before showing it and reads it back after "Save".
#pragma once

#include "info/SketchPadState.h"

#include <QDialog>
#include <QImage>

class QToolButton;
class QFrame;

namespace tarvik {

class TSketchPadBox;

class TSketchForm : public QDialog {
public:
    explicit TSketchForm(QWidget* Parent = nullptr);

    TSketch& Sketch() { return FState.Sketch; }
    TSketchPadState& State() { return FState; }
    // The off-screen picture of the pad.
    const QImage& SketchBmp() const { return FSketchBmp; }

    QToolButton* FreehandBtn() const { return FFreehandBtn; }
    QToolButton* LinesBtn() const { return FLinesBtn; }
    QToolButton* EraserBtn() const { return FEraserBtn; }
    QToolButton* UndoSketchBtn() const { return FUndoBtn; }
    QToolButton* ClearSketchBtn() const { return FClearBtn; }
    QWidget* SketchPad() const;

    // The pad's mouse, in pad pixels.
    void PadMouseDown(int X, int Y);
    void PadMouseMove(int X, int Y);
    void PadMouseUp(int X, int Y);
    // Asks "Clear sketch?" and clears on Yes.
    void ClearSketch();
    void Redraw();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    // Clicking a tool button that is down raises it; clicking one that is up lowers it and
    // raises the others.
    void ToolClicked(QToolButton* Button);

    TSketchPadState FState;
    QImage FSketchBmp;
    QToolButton* FFreehandBtn = nullptr;
    QToolButton* FLinesBtn = nullptr;
    QToolButton* FEraserBtn = nullptr;
    QToolButton* FUndoBtn = nullptr;
    QToolButton* FClearBtn = nullptr;
    QFrame* FSketchAllPanel = nullptr;
    TSketchPadBox* FPad = nullptr;

    friend class TSketchPadBox;
};

}  // namespace tarvik
