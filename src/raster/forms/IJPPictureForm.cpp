/*
 * Shows a picture stored as JPEG tiles at several reduced sizes, in a window that can be zoomed,
 * panned and scrolled. Mouse and scroll bar handlers change FDestRect, the place of the whole
 * picture in paint box coordinates, and call DrawPicture, which derives the other rectangles from
 * it and paints tiles into PaintBox->Picture; paintEvent copies that image to the screen. SetIJP
 * has to succeed before the form is shown, because FormShow sizes the window from the picture.
 * Events are processed between tiles, so a draw can be interrupted, asked for again, or outlive
 * the form, which the flags and the QPointer checks deal with.
 */
#include "raster/forms/IJPPictureForm.h"

#include "platform/gui/QtServices.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarvik {

namespace {

// The window is larger than the paint box by this much on the right and at the bottom, where the
// scroll bars lie.
constexpr int kBarThickness = 16;
// Map-tool cursors: zoom in over the picture, the hand while panning.
constexpr TCursor kZoomInCursor = 104;
constexpr TCursor kPanCursor = 109;
// The deepest zoom: one picture pixel 16 screen pixels wide. Doubling without end would carry
// the destination rectangle past the range of its coordinates.
constexpr int64_t kMaxPixelZoom = 16;

// Right and Bottom are exclusive in this form, so no 1 is added.
int32_t RectWidth(const TRect& R) { return R.Right - R.Left; }
int32_t RectHeight(const TRect& R) { return R.Bottom - R.Top; }

// Any button other than left and right counts as the middle one, which neither zooms in nor out in
// MouseUp.
TIJPPictureForm::TMouseButton ButtonOf(Qt::MouseButton B) {
    return B == Qt::RightButton ? TIJPPictureForm::mbRight
           : B == Qt::LeftButton ? TIJPPictureForm::mbLeft
                                 : TIJPPictureForm::mbMiddle;
}

}  // namespace

TIJPPaintBox::TIJPPaintBox(TIJPPictureForm* Form) : QWidget(Form), FForm(Form) {
    // Qt then does not clear the widget before a paint, which avoids flicker while tiles arrive;
    // paintEvent has to cover the area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TIJPPaintBox::paintEvent(QPaintEvent*) {
    // The picture is drawn progressively into Picture; a paint shows what is there and, when
    // the box has changed size since, starts a new draw.
    QPainter painter(this);
    // Null until the first draw has made an image.
    if (!Picture.isNull()) painter.drawImage(0, 0, Picture);
    if (Picture.size() != size()) {
        painter.end();
        // Queued because drawing processes events, which must not happen inside a paint event.
        // With the form as context object, Qt drops the call if the form is destroyed first.
        QMetaObject::invokeMethod(FForm, [form = FForm] { form->Paint(); }, Qt::QueuedConnection);
    }
}

void TIJPPaintBox::mousePressEvent(QMouseEvent* E) {
    FForm->MouseDown(ButtonOf(E->button()), int32_t(E->position().x()), int32_t(E->position().y()));
}
void TIJPPaintBox::mouseMoveEvent(QMouseEvent* E) {
    FForm->MouseMove(int32_t(E->position().x()), int32_t(E->position().y()));
}
void TIJPPaintBox::mouseReleaseEvent(QMouseEvent* E) {
    FForm->MouseUp(ButtonOf(E->button()), int32_t(E->position().x()), int32_t(E->position().y()));
}

TIJPPictureForm::TIJPPictureForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("IJPPictureForm");
    setWindowTitle("Picture:");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // Closing deletes the form, so it must be created with new and not be used by its owner after
    // it is closed.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(688, 453);
    setCursor(QtUIServices().CursorFor(kZoomInCursor));
    PaintBox = new TIJPPaintBox(this);
    PaintBox->setObjectName("PaintBox");
    HScrollBar = new QScrollBar(Qt::Horizontal, this);
    HScrollBar->setObjectName("HScrollBar");
    VScrollBar = new QScrollBar(Qt::Vertical, this);
    VScrollBar->setObjectName("VScrollBar");
    for (QScrollBar* bar : {HScrollBar, VScrollBar}) {
        bar->setFocusPolicy(Qt::NoFocus);
        // actionTriggered arrives after the slider position has moved but before it becomes the
        // bar's value, which lets ScrollBarAction read the movement and then put the slider back.
        connect(bar, &QScrollBar::actionTriggered, this,
                [this, bar](int Action) { ScrollBarAction(bar, bar == HScrollBar, Action); });
    }
}

TIJPPictureForm::~TIJPPictureForm() { FStopDraw = true; }

// The stream and the levels go together: DrawPicture takes an open stream as the sign that FLevels
// can be used.
void TIJPPictureForm::FreeStream() {
    IJPStream.reset();
    FLevels.clear();
}

// Lets go of the earlier file first, so a failure leaves the form without a picture rather than
// with the old one; FormShow and DrawPicture then return at once.
void TIJPPictureForm::SetIJP(const std::string& FileName) {
    FreeStream();
    FIJPName = FileName;
    try {
        // Stays open while the picture is shown, since tiles are read as they are needed. Writing
        // by others is denied because the tile offsets read below must remain true.
        IJPStream = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
        // Every version the converter wrote, the present one included.
        char head[6] = {};
        // The tag is stored with its length in front: a byte 5, then the five characters. A file
        // shorter than 6 bytes fails the same way.
        if (IJPStream->Read(head, 6) != 6 || head[0] != 5 ||
            (std::memcmp(head + 1, "IJP10", 5) != 0 && std::memcmp(head + 1, "IJP20", 5) != 0 &&
             std::memcmp(head + 1, "IJP21", 5) != 0))
            throw Exception("Invalid IJP file format");
        FLevels = ReadIJPLevels(*IJPStream);
        // DrawPicture asks for levels 0 to 3, full size down to an eighth, so any further ones are
        // dropped.
        if (FLevels.size() > 4) FLevels.resize(4);
    } catch (...) {
        FreeStream();
        throw;
    }
    // Level 0 is the full size; FSourceRect and the zoom limit are counted in its pixels.
    FBitmapWidth = FLevels[0].Width;
    FBitmapHeight = FLevels[0].Height;
}

void TIJPPictureForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    FormShow();
}

// Fits the window to the picture and the screen, places it near the cursor and starts with the
// whole picture filling the paint box.
void TIJPPictureForm::FormShow() {
    if (!IJPStream) return;
    // True for displays of at most 8 bits a pixel; DrawLevelTiles passes it on as the smoothing
    // hint.
    DoHalftone = PaintBox->depth() < 9;
    const QRect screen = (this->screen() ? this->screen() : QGuiApplication::primaryScreen())->geometry();
    int32_t w = std::min(FBitmapWidth + kBarThickness, screen.width() - 30);
    int32_t h = std::min(FBitmapHeight + kBarThickness, screen.height() - 50);
    FSourceRect = TRect{0, 0, FBitmapWidth, FBitmapHeight};
    FBitmapAspect = double(FBitmapWidth) / double(FBitmapHeight);
    // The paint box takes the picture's shape; the window stays centred where it was.
    const int32_t boxW = w - kBarThickness, boxH = h - kBarThickness;
    // One side keeps the available size and the other follows the aspect. A 4000 x 3000 picture on
    // a 1920 x 1080 screen leaves a box of 1874 x 1014; that is wider than 4:3, so the height
    // stays 1014 and the width becomes 1352.
    int32_t fitW = boxW, fitH = boxH;
    if (boxH > 0 && double(boxW) / boxH > FBitmapAspect)
        fitW = int32_t(std::lround(boxH * FBitmapAspect));
    else
        fitH = int32_t(std::lround(boxW / FBitmapAspect));
    QPoint at = QCursor::pos();
    // Keeps the window, at its size before the fit, on the screen: with a width of 1890 on 1920
    // pixels, a cursor at 1900 gives 30.
    at.setX(std::clamp(at.x(), 0, std::max(0, screen.width() - w)));
    at.setY(std::clamp(at.y(), 0, std::max(0, screen.height() - 30 - h)));
    // Half of what the fit took away is added to the position, in the example above (1874 - 1352)
    // / 2 = 261.
    at += QPoint((boxW - fitW) / 2, (boxH - fitH) / 2);
    w = fitW + kBarThickness;
    h = fitH + kBarThickness;
    resize(w, h);
    move(at);
    // FClipRect is set as well because a right click takes its centre from it, though a draw
    // normally works it out anew.
    FDestRect = TRect{0, 0, fitW, fitH};
    FClipRect = FDestRect;
}

// Lays out the children only. No draw is started here: the next paint finds that Picture has
// another size than the box and queues one.
void TIJPPictureForm::resizeEvent(QResizeEvent* Event) {
    QDialog::resizeEvent(Event);
    const int w = width(), h = height();
    HScrollBar->setGeometry(0, h - kBarThickness, w - kBarThickness, kBarThickness);
    VScrollBar->setGeometry(w - kBarThickness, 0, kBarThickness, h - kBarThickness);
    PaintBox->setGeometry(0, 0, std::max(0, w - kBarThickness), std::max(0, h - kBarThickness));
}

void TIJPPictureForm::closeEvent(QCloseEvent* Event) {
    // Makes a draw that is still between tiles stop at its next check.
    FStopDraw = true;
    Event->accept();
}

// The left button sets the point from which the pan threshold and the first pan step are measured.
void TIJPPictureForm::MouseDown(TMouseButton Button, int32_t X, int32_t Y) {
    if (Button == mbLeft) {
        FPrevX = FMouseDownX = X;
        FPrevY = FMouseDownY = Y;
        FPanning = false;
    }
    FMouseDown = true;
}

void TIJPPictureForm::MouseMove(int32_t X, int32_t Y) {
    if (!FMouseDown) return;
    // Up to 3 pixels of movement still count as a click, so an unsteady hand zooms instead of
    // panning. FPrevX and FPrevY still hold the press point here, so the first step includes the
    // whole distance and the picture does not lag behind the cursor.
    if (!FPanning && (std::abs(X - FMouseDownX) > 3 || std::abs(Y - FMouseDownY) > 3)) {
        FPanning = true;
        QtUIServices().SetScreenCursor(kPanCursor);
    }
    if (!FPanning) return;
    const int32_t dx = X - FPrevX, dy = Y - FPrevY;
    FPrevX = X;
    FPrevY = Y;
    // The picture may be pushed past its limits here; FitDestRect brings it back during the draw.
    FDestRect = TRect{FDestRect.Left + dx, FDestRect.Top + dy, FDestRect.Right + dx, FDestRect.Bottom + dy};
    DrawPicture();
}

// A release without panning is a click: left zooms in, right zooms out. After a pan the picture is
// already in place and nothing is redrawn.
void TIJPPictureForm::MouseUp(TMouseButton Button, int32_t X, int32_t Y) {
    FMouseDown = false;
    QtUIServices().SetScreenCursor(crDefault);
    if (!FPanning) {
        // FClientRect is empty until the first draw, so the size of the paint box stands in for
        // it.
        const int32_t cw = RectWidth(FClientRect.Right > 0 ? FClientRect : TRect{0, 0, PaintBox->width(), 0});
        const int32_t ch = FClientRect.Bottom > 0 ? RectHeight(FClientRect) : PaintBox->height();
        const int32_t w = RectWidth(FDestRect), h = RectHeight(FDestRect);
        if (Button == mbLeft) {
            // The point comes to the centre and the picture doubles about it, up to the deepest
            // zoom, where the point only comes to the centre.
            const int32_t x = std::clamp(X, FDestRect.Left, FDestRect.Right);
            const int32_t y = std::clamp(Y, FDestRect.Top, FDestRect.Bottom);
            // Tested in 64 bits on the size the picture would have after doubling; both sides must
            // stay within the limit.
            const bool deeper = 2 * int64_t(w) <= kMaxPixelZoom * FBitmapWidth &&
                                2 * int64_t(h) <= kMaxPixelZoom * FBitmapHeight;
            const int32_t f = deeper ? 2 : 1;
            // In a box 800 wide with the picture from 0 to 800, a click at 600 gives 400 + 2 * (0
            // - 600) = -800. The clicked point, 1200 pixels into the doubled picture, then lies at
            // 400, the centre.
            const int32_t left = cw / 2 + f * (FDestRect.Left - x), top = ch / 2 + f * (FDestRect.Top - y);
            FDestRect = TRect{left, top, left + f * w, top + f * h};
        } else if (Button == mbRight) {
            // Halved about the centre of what is visible.
            const int32_t cx = (FClipRect.Left + FClipRect.Right) / 2, cy = (FClipRect.Top + FClipRect.Bottom) / 2;
            // The distance from the centre to the picture's edge is halved: with the centre at 400
            // and the left edge at -800, the new edge is 400 - 600 = -200. The size is kept at 1
            // or more because later steps divide by it.
            const int32_t left = cx - (cx - FDestRect.Left) / 2, top = cy - (cy - FDestRect.Top) / 2;
            FDestRect = TRect{left, top, left + std::max(1, w / 2), top + std::max(1, h / 2)};
        }
        DrawPicture();
    }
    FPanning = false;
}

// The bars give relative movements, not positions. Value 0 stands for the present place, and a
// positive slider movement shifts the picture to the left or up by the same number of pixels.
void TIJPPictureForm::ScrollBarAction(QScrollBar* Bar, bool Horizontal, int Action) {
    int32_t move = 0;
    const int32_t start = Horizontal ? FDestRect.Left : FDestRect.Top;
    const int32_t end = Horizontal ? FDestRect.Right : FDestRect.Bottom;
    const int32_t clientEnd = Horizontal ? FClientRect.Right : FClientRect.Bottom;
    switch (Action) {
        case QAbstractSlider::SliderSingleStepSub: move = 4; break;
        case QAbstractSlider::SliderSingleStepAdd: move = -4; break;
        case QAbstractSlider::SliderPageStepSub: move = 50; break;
        case QAbstractSlider::SliderPageStepAdd: move = -50; break;
        case QAbstractSlider::SliderMove: move = -Bar->sliderPosition(); break;
        // Brings the picture's near edge to the near edge of the box; the case below does the same
        // for the far edges.
        case QAbstractSlider::SliderToMinimum: move = -start; break;
        case QAbstractSlider::SliderToMaximum: move = clientEnd - end; break;
        default: break;
    }
    // Qt takes the slider position over as the value after this handler returns, so putting it at
    // 0 now keeps the bar's value at 0, the present place.
    Bar->setSliderPosition(0);
    if (move == 0) return;
    if (Horizontal)
        FDestRect = TRect{FDestRect.Left + move, FDestRect.Top, FDestRect.Right + move, FDestRect.Bottom};
    else
        FDestRect = TRect{FDestRect.Left, FDestRect.Top + move, FDestRect.Right, FDestRect.Bottom + move};
    DrawPicture();
}

// Corrects FDestRect after any zoom or shift and derives the visible part, FClipRect. FClientRect
// must be up to date.
void TIJPPictureForm::FitDestRect() {
    const int32_t cw = RectWidth(FClientRect), ch = RectHeight(FClientRect);
    int32_t w = std::max(1, RectWidth(FDestRect)), h = std::max(1, RectHeight(FDestRect));
    // Applies only when the picture is smaller than the box on both sides: it is then enlarged
    // until it touches the box, so zooming out ends at the whole picture.
    if (w < cw && h < ch) {
        if (ch > 0 && double(cw) / ch > FBitmapAspect) {
            h = ch;
            w = std::max(1, int32_t(std::lround(ch * FBitmapAspect)));
        } else {
            w = cw;
            h = std::max(1, int32_t(std::lround(cw / FBitmapAspect)));
        }
    }
    // For one axis: a picture that fits is centred, a larger one may not leave a gap at either
    // edge. With size 1600 in a box of 800, a start of -900 would end at 700, so it becomes -800,
    // and a start of 50 becomes 0.
    auto place = [](int32_t Start, int32_t Size, int32_t Client) {
        if (Size <= Client) return (Client - Size) / 2;
        if (Start > 0) return 0;
        if (Start + Size < Client) return Client - Size;
        return Start;
    };
    const int32_t left = place(FDestRect.Left, w, cw), top = place(FDestRect.Top, h, ch);
    FDestRect = TRect{left, top, left + w, top + h};
    const int32_t clipLeft = std::max(left, 0), clipTop = std::max(top, 0);
    // Starts at the box's edge or at the picture's, whichever is further in: a picture from -200
    // with size 1600 in a box of 800 gives 0 to 800, one from 100 with size 600 gives 100 to 700.
    FClipRect = TRect{clipLeft, clipTop, clipLeft + std::min(w, cw), clipTop + std::min(h, ch)};
}

// Finds the whole picture pixels behind FClipRect and then where exactly they lie on the screen.
// It needs the rectangles that FitDestRect leaves, whose sizes of at least 1 make the divisions
// possible.
void TIJPPictureForm::MapSourceRect() {
    // In floating point: picture size times screen offset leaves 32 bits at a few zoom steps.
    const double dw = RectWidth(FDestRect), dh = RectHeight(FDestRect);
    const double bw = FBitmapWidth, bh = FBitmapHeight;
    // A picture 1000 wide shown from -100 to 2900 with 0 to 800 visible: 1000 * 100 / 3000 is
    // rounded down to 33, and the 266.7 pixels of width are rounded up to 267, so the source is 33
    // to 300.
    const int32_t left = int32_t(std::floor(bw * (double(FClipRect.Left) - FDestRect.Left) / dw));
    const int32_t top = int32_t(std::floor(bh * (double(FClipRect.Top) - FDestRect.Top) / dh));
    const int32_t right = std::min(FBitmapWidth, left + int32_t(std::ceil(bw * RectWidth(FClipRect) / dw)));
    const int32_t bottom = std::min(FBitmapHeight, top + int32_t(std::ceil(bh * RectHeight(FClipRect) / dh)));
    FSourceRect = TRect{left, top, right, bottom};
    // Rounding outwards to whole pixels moves the edge, so tiles are placed by this rectangle and
    // not by FClipRect. In the example it runs from -100 + 33 * 3 = -1 to 800, and pixels beyond
    // the box are cut off by the painter.
    const int32_t alignedLeft = int32_t(std::lround(FDestRect.Left + left * dw / FBitmapWidth));
    const int32_t alignedTop = int32_t(std::lround(FDestRect.Top + top * dh / FBitmapHeight));
    FAlignedRect = TRect{alignedLeft, alignedTop,
                         alignedLeft + int32_t(std::ceil(dw * (right - left) / FBitmapWidth)),
                         alignedTop + int32_t(std::ceil(dh * (bottom - top) / FBitmapHeight))};
}

void TIJPPictureForm::UpdatePictureScrollBars() {
    const TBarState h{FDestRect.Left, FDestRect.Right, FClientRect.Right};
    const TBarState v{FDestRect.Top, FDestRect.Bottom, FClientRect.Bottom};
    auto apply = [](QScrollBar* Bar, const TBarState& S, TBarState& Was) {
        // Unchanged bars are left alone, so a redraw at the same place does not disturb them.
        if (S.Min == Was.Min && S.Max == Was.Max && S.Page == Was.Page) return;
        Was = S;
        const QSignalBlocker block(Bar);
        // The range is what is hidden on either side of the present place: a picture from -300 to
        // 1300 in a box of 800 gives -300 to 500. Without hidden parts both ends are 0.
        Bar->setRange(std::min(S.Min, 0), std::max(0, S.Max - S.Page));
        Bar->setPageStep(std::max(1, S.Page));
        Bar->setValue(0);
    };
    apply(HScrollBar, h, FHBar);
    apply(VScrollBar, v, FVBar);
}

// Falls back to the smallest level there is: with two levels, a wish for 3 gives 1. DrawLevelTiles
// then makes up the difference by decoding the JPEG at a reduced scale.
int32_t TIJPPictureForm::AvailableLevel(int32_t Wanted) const {
    return std::min<int32_t>(Wanted, int32_t(FLevels.size()) - 1);
}

// Runs a coarse pass and then a fine one, and begins again when a new draw was asked for
// meanwhile.
void TIJPPictureForm::DrawPicture() {
    if (!IJPStream) return;
    // Reached from an event processed between tiles of a draw already running. The nested call
    // only leaves a note; the outer loop stops after the current tile and starts over with the
    // newest FDestRect, so several quick movements cost one redraw.
    if (FDrawing) {
        FStopDraw = true;
        FRedraw = true;
        return;
    }
    FDrawing = true;
    // Becomes null when the form is destroyed during event processing; after each pass it must be
    // checked before any member is touched.
    const QPointer<TIJPPictureForm> alive(this);
    try {
        do {
            FRedraw = false;
            FStopDraw = false;
            FClientRect = TRect{0, 0, PaintBox->width(), PaintBox->height()};
            if (RectWidth(FClientRect) <= 0 || RectHeight(FClientRect) <= 0) break;
            // The order is fixed: FitDestRect settles FDestRect and FClipRect, MapSourceRect
            // computes from both, and the scroll bars show the settled place.
            FitDestRect();
            MapSourceRect();
            UpdatePictureScrollBars();
            QImage& picture = PaintBox->Picture;
            // Matching the box's size is also what keeps paintEvent from queueing another draw.
            if (picture.size() != PaintBox->size()) picture = QImage(PaintBox->size(), QImage::Format_RGB32);
            {
                // White around the picture.
                QPainter painter(&picture);
                // Only the part outside the picture is cleared, so the earlier image stays visible
                // until new tiles cover it.
                const QRegion outside = QRegion(0, 0, picture.width(), picture.height()) -
                                        QRegion(FAlignedRect.Left, FAlignedRect.Top, RectWidth(FAlignedRect),
                                                RectHeight(FAlignedRect));
                painter.setClipRegion(outside);
                painter.fillRect(picture.rect(), Qt::white);
            }
            // A quick picture from the eighth, then the level the zoom asks for.
            DrawLevelTiles(AvailableLevel(3), FAlignedRect);
            if (!alive) return;
            if (!FStopDraw) {
                // Screen pixels for each picture pixel, averaged over both axes.
                const double z = (double(RectWidth(FAlignedRect)) / std::max(1, RectWidth(FSourceRect)) +
                                  double(RectHeight(FAlignedRect)) / std::max(1, RectHeight(FSourceRect))) /
                                 2;
                // Takes the smallest level that still has enough pixels: at 0.4 this is level 1,
                // half size, which is then shown at 0.8 of its own size.
                const int32_t level = z <= 0.125 ? 3 : z <= 0.25 ? 2 : z <= 0.5 ? 1 : 0;
                DrawLevelTiles(AvailableLevel(level), FAlignedRect);
                if (!alive) return;
            }
        } while (FRedraw);
    } catch (...) {
        // Without this reset FDrawing would stay true and later draws would be turned away.
        FDrawing = FRedraw = FStopDraw = false;
        throw;
    }
    FDrawing = FRedraw = FStopDraw = false;
}

// Draws the tiles of one level that touch FSourceRect, scaled into Aligned. It stops between tiles
// when FStopDraw is set, and returns without touching members when the form is gone.
void TIJPPictureForm::DrawLevelTiles(int32_t Level, const TRect& Aligned) {
    if (RectWidth(FSourceRect) <= 0 || RectHeight(FSourceRect) <= 0) return;
    PassLevels.push_back(Level);
    const TIJPLevel& L = FLevels[size_t(Level)];
    const double factor = 1.0 / double(1 << Level);
    // The source rectangle in the level's pixels.
    const double sl = FSourceRect.Left * factor, st = FSourceRect.Top * factor;
    // The level's real size is the limit, since halving an odd size cannot come out even.
    const double sr = std::min<double>(FSourceRect.Right * factor, L.Width);
    const double sb = std::min<double>(FSourceRect.Bottom * factor, L.Height);
    if (sr <= sl || sb <= st) return;
    const double dw = RectWidth(Aligned), dh = RectHeight(Aligned);
    // Screen pixels for each level pixel. When the wanted level does not exist this can be small,
    // and the decoder then reduces the tile itself: with only level 0 and a zoom of 0.2, tiles are
    // decoded at a quarter.
    const double zoom = (dw / (sr - sl) + dh / (sb - st)) / 2;
    const TJPEGScale scale = zoom <= 0.125 ? jsEighth : zoom <= 0.25 ? jsQuarter : zoom <= 0.5 ? jsHalf : jsFullSize;
    const double s = scale == jsEighth ? 0.125 : scale == jsQuarter ? 0.25 : scale == jsHalf ? 0.5 : 1;
    const QPointer<TIJPPictureForm> alive(this);
    // The end is exclusive, hence the 1 taken off: with tiles 256 high, a source ending at 512
    // gives 511 / 256 = 1, and row 2 is not read.
    const int32_t firstRow = int32_t(st) / L.VertSize, lastRow = int32_t(std::ceil(sb) - 1) / L.VertSize;
    const int32_t firstCol = int32_t(sl) / L.HorzSize, lastCol = int32_t(std::ceil(sr) - 1) / L.HorzSize;
    for (int32_t row = firstRow; row <= lastRow && row < L.VertDivs && !FStopDraw; ++row)
        for (int32_t col = firstCol; col <= lastCol && col < L.HorzDivs && !FStopDraw; ++col) {
            // Tiles are numbered row by row. The next offset marks the end of a tile, so Offsets
            // needs one entry more than there are tiles.
            const size_t i = size_t(row) * size_t(L.HorzDivs) + size_t(col);
            std::vector<uint8_t> jpeg(size_t(L.Offsets[i + 1] - L.Offsets[i]));
            TJPEGPixels tile;
            try {
                // Set for each tile, because the visible tiles of two rows need not be neighbours
                // in the file.
                IJPStream->SetPosition(L.Offsets[i]);
                if (!jpeg.empty()) IJPStream->ReadBuffer(jpeg.data(), int64_t(jpeg.size()));
                tile = DecodeJPEGScaled(jpeg.data(), jpeg.size(), scale, jpBestQuality);
            } catch (const EInvalidGraphic&) {
                continue;  // a damaged tile stays blank; the others are still worth showing
            }
            // The tile's part of the source, in level pixels, then on the tile and on the box.
            const double tx = double(col) * L.HorzSize, ty = double(row) * L.VertSize;
            const double ix0 = std::max(sl, tx), iy0 = std::max(st, ty);
            // Dividing by s turns the decoded size back into level pixels; the real size is used
            // because a tile at the edge may be smaller than the grid.
            const double ix1 = std::min(sr, tx + tile.Width / s), iy1 = std::min(sb, ty + tile.Height / s);
            if (ix1 <= ix0 || iy1 <= iy0) continue;
            // The image refers to tile.Data without copying it, so tile has to live until the
            // painter is done. The row length is given because QImage would otherwise expect rows
            // padded to 4 bytes.
            const QImage image(tile.Data.data(), tile.Width, tile.Height, tile.Width * 3, QImage::Format_BGR888);
            // In decoded pixels, hence the factor s: at half scale, a source starting at 300 on a
            // tile starting at 256 begins at column 22.
            const QRectF from((ix0 - tx) * s, (iy0 - ty) * s, (ix1 - ix0) * s, (iy1 - iy0) * s);
            const QRectF to(Aligned.Left + (ix0 - sl) * dw / (sr - sl), Aligned.Top + (iy0 - st) * dh / (sb - st),
                            (ix1 - ix0) * dw / (sr - sl), (iy1 - iy0) * dh / (sb - st));
            {
                // The block ends the painter before events are processed, since paintEvent draws
                // from the same image.
                QPainter painter(&PaintBox->Picture);
                painter.setRenderHint(QPainter::SmoothPixmapTransform, DoHalftone);
                painter.drawImage(to, image, from);
            }
            PaintBox->update();
            // Scrolls, clicks and paints between tiles; one of them may ask for a new draw.
            QApplication::processEvents();
            // Comes before the loop conditions are tested again, because they read FStopDraw and
            // the levels, which are gone with the form.
            if (!alive) return;
        }
}

}  // namespace tarvik
