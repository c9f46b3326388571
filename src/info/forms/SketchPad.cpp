/*
 * Runs the sketch editor around an off-screen picture. The pad turns mouse events into
 * PadMouseDown, PadMouseMove and PadMouseUp, and FState takes them and answers whether a redraw is
 * needed. Redraw then paints the sketch into FSketchBmp and schedules a repaint of the pad, which
 * copies that picture to the screen. Code that changes the sketch while the dialog is open has to
 * call Redraw, or the pad keeps showing the old picture.
 */
#include "info/forms/SketchPad.h"

#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtCanvas.h"
#include "platform/os/UIServices.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvik {

// The white drawing pad: paints the editor's picture and hands the mouse to the editor.
class TSketchPadBox : public QWidget {
public:
    explicit TSketchPadBox(TSketchForm* Form, QWidget* Parent) : QWidget(Parent), FForm(Form) {
        setObjectName("SketchPad");
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
        setMinimumSize(240, 240);
        setCursor(Qt::CrossCursor);
    }

protected:
    // Copies the picture that Redraw left behind and never draws the sketch itself, so uncovering
    // the window costs no new rendering. A null picture draws nothing.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(0, 0, FForm->FSketchBmp);
    }
    void resizeEvent(QResizeEvent*) override { FForm->Redraw(); }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) FForm->PadMouseDown(e->position().toPoint().x(), e->position().toPoint().y());
    }
    // Mouse tracking is left off, so Qt sends moves only while a button is held. Which button it
    // is goes unchecked here, so FState also receives moves made with a button other than the
    // left.
    void mouseMoveEvent(QMouseEvent* e) override {
        FForm->PadMouseMove(e->position().toPoint().x(), e->position().toPoint().y());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) FForm->PadMouseUp(e->position().toPoint().x(), e->position().toPoint().y());
    }

private:
    TSketchForm* FForm;
};

namespace {

// The parent owns the button; the row only places it. A checkable button stays down after a click,
// as the three tools need, while Undo and Clear spring back.
QToolButton* SketchToolButton(QWidget* parent, QHBoxLayout* row, const char* name, const char* text, bool checkable) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(QString::fromUtf8(text));
    b->setAutoRaise(true);
    b->setCheckable(checkable);
    row->addWidget(b);
    return b;
}

}  // namespace

TSketchForm::TSketchForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("SketchForm");
    setWindowTitle("Sketch");
    auto* layout = new QVBoxLayout(this);
    auto* tools = new QHBoxLayout;
    FFreehandBtn = SketchToolButton(this, tools, "FreehandBtn", "Freehand", true);
    FLinesBtn = SketchToolButton(this, tools, "LinesBtn", "Lines", true);
    FEraserBtn = SketchToolButton(this, tools, "EraserBtn", "Eraser", true);
    FUndoBtn = SketchToolButton(this, tools, "UndoSketchBtn", "Undo", false);
    FClearBtn = SketchToolButton(this, tools, "ClearSketchBtn", "Clear", false);
    tools->addStretch(1);
    layout->addLayout(tools);
    // This lowers the button without going through ToolClicked, so FState is not told: the tool a
    // new TSketchPadState starts with has to agree with it.
    FFreehandBtn->setChecked(true);

    FSketchAllPanel = new QFrame(this);
    FSketchAllPanel->setObjectName("SketchAllPanel");
    FSketchAllPanel->setFrameShape(QFrame::Panel);
    FSketchAllPanel->setFrameShadow(QFrame::Sunken);
    FSketchAllPanel->setAutoFillBackground(true);
    QPalette p = FSketchAllPanel->palette();
    p.setColor(QPalette::Window, Qt::white);
    FSketchAllPanel->setPalette(p);
    auto* padLayout = new QVBoxLayout(FSketchAllPanel);
    padLayout->setContentsMargins(1, 1, 1, 1);
    FPad = new TSketchPadBox(this, FSketchAllPanel);
    padLayout->addWidget(FPad);
    layout->addWidget(FSketchAllPanel, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Only the caption changes. The button keeps its accept role, so "Save" ends exec() with
    // Accepted.
    buttons->button(QDialogButtonBox::Ok)->setText("Save");
    buttons->button(QDialogButtonBox::Cancel)->setText("Cancel");
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    for (QToolButton* b : {FFreehandBtn, FLinesBtn, FEraserBtn})
        OnClick(b, this, [this, b] { ToolClicked(b); });
    OnClick(FUndoBtn, this, [this] {
        FState.Undo();
        Redraw();
    });
    OnClick(FClearBtn, this, [this] { ClearSketch(); });
    resize(300, 340);
}

QWidget* TSketchForm::SketchPad() const { return FPad; }

// Clicking the tool that is down leaves all three up, which is why this is not an exclusive button
// group. setChecked emits no clicked signal, so raising the others does not lead back here.
void TSketchForm::ToolClicked(QToolButton* Button) {
    // Qt has already toggled the button; the others of the group go up when it went down.
    if (Button->isChecked())
        for (QToolButton* b : {FFreehandBtn, FLinesBtn, FEraserBtn})
            if (b != Button) b->setChecked(false);
    // FState hears only of the clicked tool. With Freehand down, a click on Lines raises Freehand
    // and calls LinesClicked(true), but not FreehandClicked(false).
    if (Button == FFreehandBtn)
        FState.FreehandClicked(Button->isChecked());
    else if (Button == FLinesBtn)
        FState.LinesClicked(Button->isChecked());
    else
        FState.EraserClicked(Button->isChecked());
}

void TSketchForm::PadMouseDown(int X, int Y) {
    if (FState.MouseDown(X, Y)) Redraw();
}

// The pad keeps the mouse while a button is held, so X and Y can be negative or lie beyond the
// pad's size.
void TSketchForm::PadMouseMove(int X, int Y) {
    if (FState.MouseMove(X, Y)) Redraw();
}

void TSketchForm::PadMouseUp(int X, int Y) {
    if (FState.MouseUp(X, Y)) Redraw();
}

// An answer other than Yes leaves the sketch and the picture as they are.
void TSketchForm::ClearSketch() {
    if (MessageDlg("Clear sketch?", mtConfirmation, mbYesNo) != mrYes) return;
    FState.Clear();
    Redraw();
}

// Renders the whole sketch anew at the pad's current size. FPad is null until the constructor has
// created the pad, hence the first check.
void TSketchForm::Redraw() {
    if (!FPad) return;
    const QSize size = FPad->size();
    // The image is reallocated only when the size differs, so the redraws during a stroke reuse
    // one buffer. A pad with no width or height yields a null image, which cannot be painted on.
    if (FSketchBmp.size() != size) FSketchBmp = QImage(size, QImage::Format_RGB32);
    if (!FSketchBmp.isNull()) {
        // The inner block ends the canvas's life before the pad is asked to repaint from the
        // image.
        TQtCanvas canvas(&FSketchBmp);
        FState.Sketch.Draw(canvas, TRect{0, 0, size.width(), size.height()}, false);
    }
    FPad->update();
}

// The caller fills Sketch() before showing the dialog, and that assignment draws nothing; this
// call brings the sketch into the picture.
void TSketchForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    Redraw();
}

}  // namespace tarvik
