/*
 * Decodes JPEG data to 24-bit images and shows them in a window that can be zoomed, dragged and
 * scrolled. FPicture holds the decoded source, FBitmap the copy that is painted, and FOrigBitmap
 * an unadjusted copy made once colours are changed. Mouse, wheel and scroll bar input goes to
 * FView, which keeps the geometry; a repaint then fits the view, refreshes the bars and draws.
 * After a new picture is assigned, Uncompress has to run, as it refills FBitmap and resets the
 * view.
 */
#include "documents/forms/PicView.h"

#include "documents/StoreSupport.h"
#include "documents/forms/BrightnessContrast.h"
#include "platform/rtl/Classes.h"
#include "raster/JPEGCodec.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QWheelEvent>

#include <vector>

namespace tarvik {

TPictureForm* PictureForm = nullptr;

QImage DecodeJpegImage(const uint8_t* Data, size_t Size) {
    const TJPEGPixels pixels = DecodeJPEGScaled(Data, Size, jsFullSize, jpBestQuality);
    // Decoded rows are packed without padding, whereas QImage by default expects rows aligned to 4
    // bytes. A colour row 5 pixels wide has 15 bytes, where QImage would assume 16 and skew the
    // picture, so the stride is passed explicitly.
    const int32_t stride = pixels.Width * pixels.Channels;
    const QImage view(pixels.Data.data(), pixels.Width, pixels.Height, stride,
                      pixels.Channels == 1 ? QImage::Format_Grayscale8 : QImage::Format_BGR888);
    // The view only borrows the decoder's buffer, which goes when this function returns.
    // Converting to a different format makes an image with its own memory.
    return view.convertToFormat(QImage::Format_RGB888);
}

void TXPicture::LoadJpeg(TStream& Stream) {
    // Reading starts at the stream's current position, not its beginning: a stream of 1000 bytes
    // standing at 200 yields 800. A position past the end counts as nothing left.
    const int64_t remaining = Stream.GetSize() - Stream.GetPosition();
    std::vector<uint8_t> bytes(size_t(std::max<int64_t>(remaining, 0)));
    if (!bytes.empty()) Stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    LoadJpegBytes(bytes.data(), bytes.size());
}

void TXPicture::LoadJpegBytes(const uint8_t* Data, size_t Size) {
    THourglass hourglass;
    // The old image is dropped first, so a decode that throws leaves an empty picture instead of
    // the previous one.
    FGraphic = QImage();
    FGraphic = DecodeJpegImage(Data, Size);
}

namespace {

// The paint box: opaque, painted wholly by its form.
class TPicturePaintBox : public QWidget {
public:
    TPicturePaintBox(TPictureForm* Form) : QWidget(Form), FForm(Form) {
        // Qt doesn't erase the background of an opaque widget, so DrawPicture has to cover the
        // whole area, margins included.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Without tracking, move events come only while a button is held down.
        setMouseTracking(false);
        setCursor(Qt::CrossCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override { FForm->DrawPicture(*this); }

private:
    TPictureForm* FForm;
};

// Buttons other than left and right, the side buttons included, count as the middle one.
TPictureMouseButton PictureButton(Qt::MouseButton Button) {
    if (Button == Qt::RightButton) return pbRight;
    return Button == Qt::LeftButton ? pbLeft : pbMiddle;
}


}  // namespace

std::vector<TMonitorArea> PictureScreenAreas() {
    std::vector<TMonitorArea> areas;
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    auto add = [&](QScreen* s) {
        // QRect's right() and bottom() name the last pixel inside, while TRect's edges lie one
        // past it. A screen 1920 wide starting at 0 has right() 1919 and becomes 0 to 1920.
        const QRect b = s->geometry(), w = s->availableGeometry();
        areas.push_back({TRect{b.left(), b.top(), b.right() + 1, b.bottom() + 1},
                         TRect{w.left(), w.top(), w.right() + 1, w.bottom() + 1}});
    };
    // The primary screen goes in first, and the loop then skips it so that it isn't listed twice.
    if (primary) add(primary);
    for (QScreen* s : screens)
        if (s != primary) add(s);
    return areas;
}

TPictureForm::TPictureForm(QWidget* Owner) : QWidget(Owner, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("JPEG");
    setFocusPolicy(Qt::StrongFocus);
    FPaintBox = new TPicturePaintBox(this);
    // The paint box's mouse and wheel events are handled in this form's eventFilter.
    FPaintBox->installEventFilter(this);
    FHScrollBar = new QScrollBar(Qt::Horizontal, this);
    FVScrollBar = new QScrollBar(Qt::Vertical, this);
    for (QScrollBar* bar : {FHScrollBar, FVScrollBar}) {
        // The bars never take the keyboard focus, which leaves the arrow and page keys to the form
        // for stepping through photographs.
        bar->setFocusPolicy(Qt::NoFocus);
        bar->setSingleStep(4);
        const bool vertical = bar == FVScrollBar;
        connect(bar, &QScrollBar::actionTriggered, this, [this, vertical](int action) { ScrollAction(vertical, action); });
        // The thumb's position at the press is the starting point from which ScrollAction measures
        // the first movement of a drag.
        connect(bar, &QScrollBar::sliderPressed, this, [this, vertical] {
            FTrackStart[vertical ? 1 : 0] = (vertical ? FVScrollBar : FHScrollBar)->sliderPosition();
        });
        // UpdateScrollBars leaves a bar alone while its thumb is held. The repaint on release lets
        // it set the range again and return the bar to 0.
        connect(bar, &QScrollBar::sliderReleased, this, [this] { FPaintBox->update(); });
    }
    PictureForm = this;
    LayoutControls();
}

TPictureForm::~TPictureForm() {
    delete FBnCForm;
    if (PictureForm == this) PictureForm = nullptr;
}

void TPictureForm::closeEvent(QCloseEvent* Event) {
    // Deletion on close happens later, through the event loop, so the global is cleared here
    // already and nobody picks up a closing window.
    if (PictureForm == this) PictureForm = nullptr;
    QWidget::closeEvent(Event);
}

void TPictureForm::Uncompress(bool MoveWindow) {
    if (FPicture.Width() <= 0) return;
    // The cursor position has to be taken before the placement, which reads x() and y() to choose
    // the monitor.
    if (MoveWindow) move(QCursor::pos());
    const std::vector<TMonitorArea> areas = PictureScreenAreas();
    const QSize frameExtra = isVisible() ? frameGeometry().size() - geometry().size() : QSize(0, 0);
    if (!areas.empty()) {
        const TMonitorArea& monitor = areas[size_t(ChooseMonitor(areas, x()))];
        const TPictureWindowPlacement p =
            PlacePictureWindow(monitor, x(), y(), FPicture.Width(), FPicture.Height(), FVScrollBar->sizeHint().width(),
                               FHScrollBar->sizeHint().height(), frameExtra.width(), frameExtra.height());
        move(p.Left, p.Top);
        resize(p.ClientWidth, p.ClientHeight);
    }
    // A bitmap of the right size is reused, since the new picture covers it completely.
    if (FBitmap.size() != FPicture.Graphic().size()) FBitmap = QImage(FPicture.Graphic().size(), QImage::Format_RGB888);
    {
        QPainter painter(&FBitmap);
        painter.drawImage(0, 0, FPicture.Graphic());
    }
    // The unadjusted copy still belongs to the previous picture. If it were kept, the next colour
    // change would bring that picture back.
    FOrigBitmap = QImage();
    // Brightness and contrast carry over from one picture to the next while the window stays open.
    if (Brightness != 0 || Contrast != 0) AdjustColours(Brightness, Contrast);
    // The controls are laid out before the reset, which takes the paint box's size as its view
    // area.
    LayoutControls();
    FView.Reset(FBitmap.width(), FBitmap.height(), TRect{0, 0, FPaintBox->width(), FPaintBox->height()});
    FPaintBox->update();
}

void TPictureForm::LayoutControls() {
    // A window of 800 by 600 with bars 16 pixels thick leaves a paint box of 784 by 584, and the
    // corner between the bars stays free. In a window smaller than the bars the sizes stop at 0.
    const int sw = FVScrollBar->sizeHint().width(), sh = FHScrollBar->sizeHint().height();
    const int w = std::max(width() - sw, 0), h = std::max(height() - sh, 0);
    FHScrollBar->setGeometry(0, h, w, sh);
    FVScrollBar->setGeometry(w, 0, sw, h);
    FPaintBox->setGeometry(0, 0, w, h);
}

void TPictureForm::resizeEvent(QResizeEvent*) { LayoutControls(); }

void TPictureForm::showEvent(QShowEvent*) {
    if (FShownOnce) return;
    FShownOnce = true;
    Uncompress(true);
}

void TPictureForm::DrawPicture(QPaintDevice& Device) {
    QPainter painter(&Device);
    const TRect client{0, 0, FPaintBox->width(), FPaintBox->height()};
    if (FBitmap.isNull() || FView.Empty()) {
        painter.fillRect(0, 0, client.Right, client.Bottom, Qt::white);
        return;
    }
    // Fit has to come first: both the scroll ranges and the rectangles used below are read from
    // the fitted view.
    FView.Fit(client);
    UpdateScrollBars();
    // For a client of 800 by 600 with the picture drawn from x 100 to 700 at full height, the left
    // and right bands are each 100 wide and the upper and lower ones have no height.
    const TRect& d = FView.DrawnRect();
    // White bands around the picture, painted apart so that the picture is never overdrawn.
    painter.fillRect(0, 0, d.Left, client.Bottom, Qt::white);
    painter.fillRect(d.Right, 0, client.Right - d.Right, client.Bottom, Qt::white);
    painter.fillRect(d.Left, 0, d.Width(), d.Top, Qt::white);
    painter.fillRect(d.Left, d.Bottom, d.Width(), client.Bottom - d.Bottom, Qt::white);
    const TRect& s = FView.SourceRect();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, Device.depth() > 8);
    painter.drawImage(QRect(d.Left, d.Top, d.Width(), d.Height()), FBitmap,
                      QRect(s.Left, s.Top, s.Width(), s.Height()));
}

void TPictureForm::UpdateScrollBars() {
    for (QScrollBar* bar : {FHScrollBar, FVScrollBar}) {
        // Changing the range or value during a drag would pull the thumb from under the mouse.
        if (bar->isSliderDown()) continue;
        // With Min -200, Max 1000 and Page 600 the bar runs from -200 to 400: 200 pixels are
        // hidden before the view and 400 after it. The bounds are widened to include 0 where
        // needed, otherwise setting the value to 0 would be clamped.
        const TPictureScrollRange r = FView.ScrollRange(bar == FVScrollBar);
        if (!r.Valid) continue;
        const QSignalBlocker block(bar);
        // The bar's range is the picture's extent in view coordinates; the view sits at 0.
        bar->setRange(std::min(r.Min, 0), std::max(r.Max - r.Page, 0));
        bar->setPageStep(std::max(r.Page, 1));
        bar->setValue(0);
    }
}

// Translates the bar's actions into scroll codes for FView. Qt reports an action before the bar's
// value follows, which leaves room to put the slider position back here.
void TPictureForm::ScrollAction(bool Vertical, int Action) {
    QScrollBar* bar = Vertical ? FVScrollBar : FHScrollBar;
    TPictureScrollCode code = pscEndScroll;
    int32_t position = 0;
    switch (Action) {
        case QAbstractSlider::SliderSingleStepSub: code = pscLineUp; break;
        case QAbstractSlider::SliderSingleStepAdd: code = pscLineDown; break;
        case QAbstractSlider::SliderPageStepSub: code = pscPageUp; break;
        case QAbstractSlider::SliderPageStepAdd: code = pscPageDown; break;
        case QAbstractSlider::SliderToMinimum: code = pscTop; break;
        case QAbstractSlider::SliderToMaximum: code = pscBottom; break;
        case QAbstractSlider::SliderMove: {
            // While the thumb is dragged the bar keeps its own position; the picture follows by
            // the thumb's movement since the last event.
            int32_t& start = FTrackStart[Vertical ? 1 : 0];
            // A thumb pressed at 0 and dragged to 30 gives 30; moving on to 50 gives 20, because
            // the start is advanced after each event. Without that the picture would run ahead of
            // the thumb.
            position = bar->sliderPosition() - start;
            start = bar->sliderPosition();
            code = pscThumbTrack;
            break;
        }
        default: return;
    }
    if (!FView.Scroll(Vertical, code, position)) return;
    if (Action != QAbstractSlider::SliderMove) {
        // The bar's own step is undone: the picture moved, the bar stays at 0.
        bar->setSliderPosition(0);
    }
    FPaintBox->update();
}

bool TPictureForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched != FPaintBox) return QWidget::eventFilter(Watched, Event);
    switch (Event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(Event);
            FView.MouseDown(PictureButton(e->button()), int32_t(e->position().x()), int32_t(e->position().y()));
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(Event);
            // FView decides whether a movement counts as a drag; the closed hand and the repaint
            // follow only then.
            if (FView.MouseMove(int32_t(e->position().x()), int32_t(e->position().y()))) {
                FPaintBox->setCursor(Qt::ClosedHandCursor);
                FPaintBox->update();
            }
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(Event);
            // The cross returns on release whether or not the view has changed.
            FPaintBox->setCursor(Qt::CrossCursor);
            if (FView.MouseUp(PictureButton(e->button()), int32_t(e->position().x()), int32_t(e->position().y())))
                FPaintBox->update();
            return true;
        }
        case QEvent::Wheel: {
            auto* e = static_cast<QWheelEvent*>(Event);
            // A purely sideways wheel movement is swallowed without zooming, as the test below
            // would otherwise take it for a backward turn.
            if (e->angleDelta().y() == 0) return true;
            // Only the direction is passed on, so each wheel event is one step however large its
            // delta.
            FView.Wheel(e->angleDelta().y() > 0, int32_t(e->position().x()), int32_t(e->position().y()));
            FPaintBox->update();
            return true;
        }
        default: return QWidget::eventFilter(Watched, Event);
    }
}

// The stepping keys are consumed even when no OnScroll handler is set.
void TPictureForm::keyPressEvent(QKeyEvent* Event) {
    switch (Event->key()) {
        case Qt::Key_PageUp:
        case Qt::Key_Left:
        case Qt::Key_Up:
            if (OnScroll) OnScroll(this, false);
            return;
        case Qt::Key_PageDown:
        case Qt::Key_Right:
        case Qt::Key_Down:
            if (OnScroll) OnScroll(this, true);
            return;
        case Qt::Key_C: DoAdjustBnC(); return;
        default: QWidget::keyPressEvent(Event);
    }
}

void TPictureForm::AdjustColours(int32_t ABrightness, int32_t AContrast) {
    if (FBitmap.isNull()) return;
    // Every change starts again from the unadjusted copy, so rounding never accumulates.
    if (FOrigBitmap.isNull()) FOrigBitmap = FBitmap.copy();
    // The bitmap has 3 bytes a pixel, and only those are adjusted, not the padding of a scan line:
    // 5 pixels make 15 bytes in a 16-byte row.
    const int rowBytes = FBitmap.width() * 3;
    for (int y = 0; y < FBitmap.height(); ++y)
        AdjustColourBytes(FOrigBitmap.constScanLine(y), FBitmap.scanLine(y), size_t(rowBytes), ABrightness, AContrast);
    // The values are remembered for the next picture and for the bars when the dialog opens again.
    Brightness = ABrightness;
    Contrast = AContrast;
    FPaintBox->update();
}

void TPictureForm::BrightnessBarChange() {
    if (!FBnCForm) return;
    FBnCForm->UpdateEdits();
    // One step of a bar stands for 4 units, so a bar at 10 gives a brightness of 40.
    AdjustColours(FBnCForm->BrightnessBar->value() * 4, FBnCForm->ContrastBar->value() * 4);
}

void TPictureForm::DoAdjustBnC() {
    // A second request while the dialog is open is ignored.
    if (FBnCForm) return;
    FBnCForm = new TBrightnessContrastForm(this);
    // The bars are set before their signals are connected. A brightness of 42 puts the bar at 10,
    // and a connected bar would at once write 40 back.
    FBnCForm->BrightnessBar->setValue(Brightness / 4);
    FBnCForm->ContrastBar->setValue(Contrast / 4);
    FBnCForm->UpdateEdits();
    connect(FBnCForm->BrightnessBar, &QSlider::valueChanged, this, [this] { BrightnessBarChange(); });
    connect(FBnCForm->ContrastBar, &QSlider::valueChanged, this, [this] { BrightnessBarChange(); });
    // exec() returns only when the dialog closes, but events still run meanwhile, so the picture
    // follows the bars live.
    FBnCForm->exec();
    // Apply and Cancel alike keep what the bars last showed.
    delete FBnCForm;
    // A null pointer lets the dialog be opened again and makes BrightnessBarChange do nothing
    // until then.
    FBnCForm = nullptr;
    FPaintBox->update();
}

}  // namespace tarvik
