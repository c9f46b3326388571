/*
 * Shows a sketch in a window of its own. ShowSketch creates the form, SetSketch gives it a private
 * copy and the window size, and the paint box draws that copy across its whole area at each paint.
 */
#include "documents/forms/ViewSketch.h"

#include "info/Sketch.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtServices.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tarvik {

namespace {

class TSketchPaintBox : public QWidget {
public:
    explicit TSketchPaintBox(TViewSketchForm* Form) : QWidget(Form), FForm(Form) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        // The white fill comes first, so an empty form still paints every pixel.
        if (!FForm->Sketch) return;
        TQtCanvas canvas(&painter);
        FForm->Sketch->Draw(canvas, TRect{0, 0, width(), height()}, false);
    }

private:
    TViewSketchForm* FForm;
};

}  // namespace

TViewSketchForm::TViewSketchForm(QWidget* Owner) : QWidget(Owner, Qt::Window) {
    // Closing the window deletes the form, so a pointer from ShowSketch must not be used after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("View sketch");
    PaintBox = new TSketchPaintBox(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PaintBox);
}

TViewSketchForm::~TViewSketchForm() = default;

// The copy frees the caller to change or delete its sketch. A null argument empties the window and
// keeps its size.
void TViewSketchForm::SetSketch(const TSketch* ASketch) {
    FSketch.reset();
    if (ASketch) {
        FSketch = std::make_unique<TSketch>();
        FSketch->Assign(*ASketch);
    }
    Sketch = FSketch.get();
    if (Sketch) resize(Sketch->Width(), Sketch->Height());
    PaintBox->update();
}

void TViewSketchForm::showEvent(QShowEvent* Event) {
    PlaceFormAtCursor(this);
    QWidget::showEvent(Event);
}

TViewSketchForm* ShowSketch(const TSketch* ASketch) {
    auto* form = new TViewSketchForm(nullptr);
    form->SetSketch(ASketch);
    form->show();
    return form;
}

}  // namespace tarvik
