// The window that shows one freehand sketch at its own size.
#pragma once

#include <QWidget>

#include <memory>

namespace tarvik {

class TSketch;

class TViewSketchForm : public QWidget {
public:
    explicit TViewSketchForm(QWidget* Owner = nullptr);
    ~TViewSketchForm() override;

    // Shows a copy of the sketch, so that the window may outlive whoever holds the original;
    // the client area takes the sketch's size.
    void SetSketch(const TSketch* ASketch);
    TSketch* Sketch = nullptr;
    QWidget* PaintBox;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    std::unique_ptr<TSketch> FSketch;
};

// A new sketch window for the sketch, centred on the mouse and shown without being modal.
TViewSketchForm* ShowSketch(const TSketch* ASketch);

}  // namespace tarvik
