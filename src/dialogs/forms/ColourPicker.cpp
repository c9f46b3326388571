/*
 * Shows a modal colour chooser whose bars, wheel, quick colours, edits and screen sampling all
 * work on one shared Logic object. An input changes Logic first and then calls RGBUpdate or
 * HSVUpdate, which refreshes the numbers, bars and swatch from it; the painted widgets read Logic
 * whenever they draw. The wheel is redrawn from a timer instead, because it is computed pixel by
 * pixel. Sampling is a small state machine made of the Sampling flag, the form's mouse grab and
 * SampleTimer. PickColour runs the form and returns the result.
 */
#include "dialogs/forms/ColourPicker.h"

#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>

namespace tarvik {

namespace colourpicker_detail {

QColor ToQ(TColor C) { return QColor(GetRValue(C), GetGValue(C), GetBValue(C)); }

// A widget the picker paints itself; a press and a drag with the button held report their
// point (the bar's "sliding" state lasts from the press to the release).
class TPaintBox : public QWidget {
public:
    TPaintBox(QWidget* Parent, int W, int H) : QWidget(Parent) {
        setFixedSize(W, H);
        // With this attribute Qt does not clear the background first, so each Paint function has
        // to cover the whole widget; they do it with a full-size image or a fillRect.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    std::function<void(QPainter&)> Paint;
    std::function<void(QPoint)> Press;
    bool Sliding = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter Painter(this);
        if (Paint) Paint(Painter);
    }
    void mousePressEvent(QMouseEvent* E) override {
        if (E->button() != Qt::LeftButton) return;
        // Only the left button starts a slide. Qt keeps sending moves to the pressed widget, so a
        // drag can report points outside its bounds, and the functions that turn points into
        // numbers receive those too.
        Sliding = true;
        if (Press) Press(E->position().toPoint());
    }
    void mouseMoveEvent(QMouseEvent* E) override {
        if (Sliding && Press) Press(E->position().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent*) override { Sliding = false; }
};

// A triangle black with a white outline.
void Pointer(QPainter& P, const QPolygon& Triangle) {
    P.setPen(Qt::white);
    P.setBrush(Qt::black);
    P.drawPolygon(Triangle);
}

// In the order of Edits and of TColourPickerLogic::TField, which differs from the order of Bars.
const char* const EditCaptions[6] = {"Hue:", "Saturation:", "Value:", "Red:", "Green:", "Blue:"};

}  // namespace colourpicker_detail

using namespace colourpicker_detail;

// Tries the screen first and the program's own widgets second. Colour is written only when true is
// returned.
bool SampleScreenPixel(QPoint Global, TColor& Colour) {
    if (QScreen* Screen = QGuiApplication::screenAt(Global)) {
        // The grab takes coordinates relative to the screen, so the screen's origin is subtracted;
        // on a second screen starting at x = 1920, global x 2000 becomes 80.
        const QPoint Local = Global - Screen->geometry().topLeft();
        const QPixmap Pixel = Screen->grabWindow(0, Local.x(), Local.y(), 1, 1);
        // A refused grab comes back as a null pixmap and falls through to the widget below.
        if (!Pixel.isNull() && Pixel.width() >= 1) {
            const QColor C = Pixel.toImage().pixelColor(0, 0);
            Colour = RGB(uint8_t(C.red()), uint8_t(C.green()), uint8_t(C.blue()));
            return true;
        }
    }
    // The screen cannot be read (Wayland, or no screen there): read the program's own window.
    if (QWidget* Under = QApplication::widgetAt(Global)) {
        const QPoint Local = Under->mapFromGlobal(Global);
        const QImage Image = Under->grab(QRect(Local, QSize(1, 1))).toImage();
        if (!Image.isNull()) {
            const QColor C = Image.pixelColor(0, 0);
            Colour = RGB(uint8_t(C.red()), uint8_t(C.green()), uint8_t(C.blue()));
            return true;
        }
    }
    return false;
}

void RegisterDropperCursor() { UIServices().RegisterCursor(DropperCursor, ":/dialogs/Dropper.png", TPoint{2, 29}); }

// Blocks until the dialog closes. Cancelling, or closing the window, returns the Colour passed in,
// so callers can assign the result without checking.
TColor PickColour(TColor Colour) {
    TColourPickerForm Form(QApplication::activeWindow());
    Form.SetColour(Colour);
    return Form.exec() == QDialog::Accepted ? Form.Colour() : Colour;
}

// Builds the widgets, then connects them, and only at the end sets a first colour, because showing
// it touches the edits, bars, value bar and swatch, which must all exist by then.
TColourPickerForm::TColourPickerForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Colour picker");
    setWindowFlag(Qt::Tool);
    auto* Root = new QVBoxLayout(this);
    auto* Top = new QHBoxLayout;
    Root->addLayout(Top);

    auto* SwatchColumn = new QVBoxLayout;
    auto* SwatchPanel = new QFrame(this);
    SwatchPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    SwatchPanel->setFixedSize(128, 128);
    // The swatch is a child of the sunken panel rather than the panel itself, so hiding it for "no
    // colour" leaves an empty frame and does not shift the layout.
    Swatch = new QFrame(SwatchPanel);
    Swatch->setGeometry(2, 2, 124, 124);
    Swatch->setAutoFillBackground(true);
    Swatch->setToolTip("Selected colour");
    SwatchColumn->addWidget(SwatchPanel);
    NoColourBox = new QCheckBox("No colour /  transparent", this);
    SwatchColumn->addWidget(NoColourBox);
    CustomPaletteButton = new QPushButton("Custom palette...", this);
    SwatchColumn->addWidget(CustomPaletteButton);
    SwatchColumn->addStretch();
    Top->addLayout(SwatchColumn);

    auto* ValueBox = new TPaintBox(this, 16, 178);
    ValueBar = ValueBox;
    Top->addWidget(ValueBar);
    auto* WheelBox = new TPaintBox(this, 178, 178);
    WheelBox->setToolTip("Hue-Saturation wheel");
    Wheel = WheelBox;
    Top->addWidget(Wheel);

    auto* PaletteBox = new TPaintBox(this, 33 * 10, 8 * 10);
    PaletteBox->setToolTip("Quick selection");
    Palette = PaletteBox;
    Root->addWidget(Palette);

    auto* Grid = new QGridLayout;
    Root->addLayout(Grid);
    // Rows: red, green, blue, then hue, saturation, value; each an edit and a bar.
    const int EditOfBar[6] = {3, 4, 5, 0, 1, 2};
    for (int Bar = 0; Bar < 6; ++Bar) {
        // Maps a row to its edit: row 0 is red and uses Edits[3], row 3 is hue and uses Edits[0].
        // Bars is indexed by row, Edits by field.
        const int Edit = EditOfBar[Bar];
        Grid->addWidget(new QLabel(EditCaptions[Edit], this), Bar, 0);
        Edits[Edit] = new QLineEdit(this);
        Edits[Edit]->setFixedWidth(48);
        Grid->addWidget(Edits[Edit], Bar, 1);
        auto* Box = new TPaintBox(this, 256, 14);
        Bars[Bar] = Box;
        Grid->addWidget(Box, Bar, 2);
        // The row number doubles as the TColourBar value, so the enum has to keep the row order of
        // red, green, blue, hue, saturation, value.
        const auto Which = static_cast<TColourBar>(Bar);
        Box->Paint = [this, Box, Which](QPainter& P) {
            const int W = Box->width(), H = Box->height();
            QImage Image(W, H, QImage::Format_RGB32);
            for (int X = 0; X < W; ++X) {
                // The colour depends only on the column, so it is computed once and copied down
                // the rows. It is derived from the current HSV, which is why a change to one
                // number requires the other bars to be repainted too.
                const QRgb C = ToQ(BarColour(Which, X, W, Logic.HSV())).rgb();
                for (int Y = 0; Y < H; ++Y) Image.setPixel(X, Y, C);
            }
            P.drawImage(0, 0, Image);
            const int Numbers[6] = {Logic.RGB().Red, Logic.RGB().Green, Logic.RGB().Blue,
                                    Logic.HSV().Hue, Logic.HSV().Saturation, Logic.HSV().Value};
            const int X = BarPointerX(Which, Numbers[Which], W);
            // The pointer stands on the bottom edge with its tip near the middle: at a height of
            // 14 the tip is at y 6 and the base runs from X - 3 to X + 3 at y 13.
            Pointer(P, QPolygon({QPoint(X, H - (H / 2 + 1)), QPoint(X - H / 4, H - 1), QPoint(X + H / 4, H - 1)}));
        };
        Box->Press = [this, Box, Which](QPoint At) {
            const int N = BarNumberAt(Which, At.x(), Box->width());
            // Both models are copied, one number is replaced, and only the model that owns it is
            // written back, so the other numbers of that model keep their values.
            TRGBChannels C = Logic.RGB();
            THSV V = Logic.HSV();
            switch (Which) {
                case cbRed: C.Red = N; break;
                case cbGreen: C.Green = N; break;
                case cbBlue: C.Blue = N; break;
                case cbHue: V.Hue = N; break;
                case cbSaturation: V.Saturation = N; break;
                case cbValue: V.Value = N; break;
            }
            if (Which <= cbBlue) {
                Logic.SetRGB(C);
                RGBUpdate();
            } else {
                Logic.SetHSV(V);
                HSVUpdate();
            }
        };
        // Qt emits this when Return is pressed or the edit loses focus, so half-typed numbers are
        // not applied at each keystroke.
        connect(Edits[Edit], &QLineEdit::editingFinished, this, [this, Edit] { EditDone(Edit); });
    }

    auto* Buttons = new QHBoxLayout;
    Root->addLayout(Buttons);
    SampleButton = new QToolButton(this);
    SampleButton->setCheckable(true);
    SampleButton->setToolTip("Sample a colour on screen");
    SampleButton->setIcon(QIcon(QPixmap(":/dialogs/Dropper.png")));
    Buttons->addWidget(SampleButton);
    Buttons->addStretch();
    OKButton = new QPushButton("OK", this);
    OKButton->setDefault(true);
    CancelButton = new QPushButton("Cancel", this);
    Buttons->addWidget(OKButton);
    Buttons->addWidget(CancelButton);

    ValueBox->Paint = [this, ValueBox](QPainter& P) {
        const int W = ValueBox->width(), H = ValueBox->height();
        QImage Image(W, H, QImage::Format_RGB32);
        for (int Y = 0; Y < H; ++Y) {
            THSV V = Logic.HSV();
            // The brightest row is at the top: with 178 rows, row 0 gives 177 * 255 / 177 = 255
            // and row 177 gives 0. The test for H > 1 avoids a division by zero.
            V.Value = H > 1 ? int32_t(std::lround((H - Y - 1) * 255.0 / (H - 1))) : 255;
            const QRgb C = ToQ(ColourOf(HSVToRGBFast(V))).rgb();
            for (int X = 0; X < W; ++X) Image.setPixel(X, Y, C);
        }
        P.drawImage(0, 0, Image);
        // Integer arithmetic places the tip: at a height of 178, value 255 gives y 0 and value 128
        // gives 178 - 89 = 89.
        const int Y = H - H * Logic.HSV().Value / 255;
        Pointer(P, QPolygon({QPoint(W / 2, Y), QPoint(0, Y - W / 4), QPoint(0, Y + W / 4)}));
    };
    ValueBox->Press = [this, ValueBox](QPoint At) {
        THSV V = Logic.HSV();
        V.Value = ValueBarAt(At.y(), ValueBox->height());
        Logic.SetHSV(V);
        HSVUpdate();
    };

    WheelBox->Paint = [this, WheelBox](QPainter& P) {
        const int S = WheelBox->height();
        QImage Image(S, S, QImage::Format_RGB32);
        // Points for which WheelColourAt returns false are skipped below, so the button colour
        // shows around the wheel.
        Image.fill(palette().color(QPalette::Button));
        const int32_t Value = Logic.HSV().Value;
        for (int Y = 0; Y < S; ++Y)
            for (int X = 0; X < S; ++X) {
                THSV At;
                if (!WheelColourAt(X, Y, S, At)) continue;
                // The whole wheel is drawn at the current value, so it darkens as the value falls
                // and has to be repainted when only the value changes.
                At.Value = Value;
                Image.setPixel(X, Y, ToQ(ColourOf(HSVToRGBFast(At))).rgb());
            }
        P.drawImage(0, 0, Image);
        const THSV Current = Logic.HSV();
        // At saturation 0 the hue has no visible effect, and no marker is drawn.
        if (Current.Saturation != 0) {
            // Hue is an angle in degrees counted anticlockwise from the right, and saturation is
            // the distance from the centre. With a size of 178, R is 89; hue 90 with saturation 51
            // gives D = 17.8 and a marker at (89, 71.2), straight above the centre. The sine is
            // subtracted because y grows downwards.
            const double R = S / 2, D = R * Current.Saturation / 255, A = Current.Hue * 3.14159265358979 / 180;
            const QPointF C(R + D * std::cos(A), R - D * std::sin(A));
            P.setBrush(Qt::NoBrush);
            // A black ring around a white one keeps the marker visible on both light and dark
            // colours.
            P.setPen(Qt::black);
            P.drawEllipse(C, 3, 3);
            P.setPen(Qt::white);
            P.drawEllipse(C, 2, 2);
        }
    };
    WheelBox->Press = [this, WheelBox](QPoint At) {
        const THSV Pressed = WheelPress(At.x(), At.y(), WheelBox->height());
        // The wheel sets only hue and saturation; the value is carried over from the current
        // colour.
        Logic.SetHSV({Pressed.Hue, Pressed.Saturation, Logic.HSV().Value});
        HSVUpdate();
    };

    PaletteBox->Paint = [PaletteBox](QPainter& P) {
        P.fillRect(PaletteBox->rect(), PaletteBox->palette().color(QPalette::Button));
        const int Side = QuickCellSide(PaletteBox->width(), PaletteBox->height());
        for (int R = 0; R < QuickRows; ++R)
            for (int C = 0; C < QuickColumns; ++C)
                P.fillRect(C * Side, R * Side, Side, Side, ToQ(QuickColours()[R][C]));
    };
    PaletteBox->Press = [this, PaletteBox](QPoint At) {
        TColor C;
        // A press that hits no cell changes nothing.
        if (!QuickColourAt(PaletteBox->width(), PaletteBox->height(), At.x(), At.y(), C)) return;
        Logic.SetRGB(ChannelsOf(C));
        RGBUpdate();
    };

    // ShowNumbers only raises a flag, and this timer repaints the wheel at most once per 50 ms. A
    // fast drag thus causes one repaint per tick instead of one per mouse move, each of which
    // would compute over 30,000 pixels.
    WheelTimer = new QTimer(this);
    WheelTimer->setInterval(50);
    connect(WheelTimer, &QTimer::timeout, this, [this] {
        if (!UpdateSVCircleFlag) return;
        UpdateSVCircleFlag = false;
        Wheel->update();
    });
    WheelTimer->start();
    // Created idle; it runs only after a short click on the sample button, until sampling stops.
    SampleTimer = new QTimer(this);
    SampleTimer->setInterval(50);
    connect(SampleTimer, &QTimer::timeout, this, [this] { SampleAt(QCursor::pos()); });

    // The one place where the check box reaches Logic. Code that ticks or unticks the box, such as
    // SetColour and Update, relies on this signal to change Logic and the swatch as well.
    connect(NoColourBox, &QCheckBox::toggled, this, [this](bool On) {
        Logic.SetNoColour(On);
        Swatch->setVisible(!On);
    });
    connect(CustomPaletteButton, &QPushButton::clicked, this, [this] { CustomPaletteClick(); });
    connect(SampleButton, &QToolButton::pressed, this, [this] {
        if (Sampling)
            StopSampling();
        else
            StartSampling(QCursor::pos());
    });
    // Only edits whose text differs from the current number are applied. Applying an unchanged one
    // would pass through Update and untick "no colour". Text that is not accepted reverts to the
    // current number, and the dialog still closes.
    connect(OKButton, &QPushButton::clicked, this, [this] {
        // An edit being typed in is applied before the picker closes: the others already were.
        for (int I = 0; I < 6; ++I)
            if (Edits[I]->text() != QString::number(Logic.Field(static_cast<TColourPickerLogic::TField>(I))))
                EditDone(I);
        accept();
    });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // White is the starting colour until SetColour is called.
    Logic.SetRGB({255, 255, 255});
    RGBUpdate();
}

TColourPickerForm::~TColourPickerForm() {
    // Closing the dialog in the middle of sampling would otherwise leave the mouse grabbed. The
    // child widgets used by StopSampling still exist here, as the base class deletes them after
    // this body.
    if (Sampling) StopSampling();
}

void TColourPickerForm::SetColour(TColor Value) {
    // Ticking the box is enough, as its toggled signal updates Logic and hides the swatch. The
    // channels are left alone, so white remains underneath if no other colour was set.
    if (Value == NoColour) {
        NoColourBox->setChecked(true);
        return;
    }
    Logic.SetColour(Value);
    RGBUpdate();
}

// Refreshes everything from Logic. Setting the text from code does not emit editingFinished, so
// the edits do not feed back into EditDone.
void TColourPickerForm::ShowNumbers() {
    for (int I = 0; I < 6; ++I)
        Edits[I]->setText(QString::number(Logic.Field(static_cast<TColourPickerLogic::TField>(I))));
    for (QWidget* Bar : Bars) Bar->update();
    ValueBar->update();
    QPalette P = Swatch->palette();
    // Uses the channels rather than Logic.Colour(), which can be NoColour and has no shade to
    // show.
    P.setColor(QPalette::Window, ToQ(ColourOf(Logic.RGB())));
    Swatch->setPalette(P);
    UpdateSVCircleFlag = true;
}

void TColourPickerForm::RGBUpdate() { Update(FRGBModifyInProgress); }

void TColourPickerForm::HSVUpdate() { Update(FHSVModifyInProgress); }

// InProgress is the caller's own flag, so a nested call of the same kind returns at once instead
// of recursing. Any newly set colour also unticks "no colour", which through the toggled signal
// makes the swatch visible again.
void TColourPickerForm::Update(bool& InProgress) {
    // The logic already brought the other model in step; this shows both.
    if (InProgress) return;
    InProgress = true;
    NoColourBox->setChecked(false);
    ShowNumbers();
    InProgress = false;
}

void TColourPickerForm::EditDone(int Index) {
    const auto Field = static_cast<TColourPickerLogic::TField>(Index);
    const bool Taken = Logic.ApplyFieldText(Field, Edits[Index]->text().toStdString());
    if (!Taken) {
        // Rejected text is replaced by the number still in force, so the edit never keeps
        // something Logic does not hold.
        Edits[Index]->setText(QString::number(Logic.Field(Field)));
        return;
    }
    // Fields up to fValue are hue, saturation and value; the rest are red, green and blue.
    if (Index <= TColourPickerLogic::fValue)
        HSVUpdate();
    else
        RGBUpdate();
}

void TColourPickerForm::CustomPaletteClick() {
    std::vector<TColor> Custom = LoadCustomColours();
    // With "no colour" set, the system dialog starts from the channels underneath, because
    // NoColour is not a colour it could preselect.
    TColor Chosen = Logic.Colour() == NoColour ? ColourOf(Logic.RGB()) : Logic.Colour();
    // Cancelling returns before anything is applied or saved, so the custom colours are stored
    // only together with an accepted choice.
    if (!UIServices().ChooseColor(Chosen, Custom)) return;
    Logic.SetRGB(ChannelsOf(Chosen));
    RGBUpdate();
    SaveCustomColours(Custom);
}

void TColourPickerForm::StartSampling(QPoint Global) {
    Sampling = true;
    // The press position is kept so that the release can tell a click from a drag.
    MouseDownX = Global.x();
    MouseDownY = Global.y();
    SampleButton->setChecked(true);
    // The grab sends moves and the release to this form even when the cursor is outside the
    // window, which is what lets a pixel anywhere on the screen be picked.
    grabMouse(QtUIServices().CursorFor(DropperCursor));
}

// Ends both ways of sampling; stopping the timer is harmless if it never started. The last sampled
// colour stays in Logic.
void TColourPickerForm::StopSampling() {
    Sampling = false;
    SampleTimer->stop();
    SampleButton->setChecked(false);
    releaseMouse();
}

void TColourPickerForm::SampleAt(QPoint Global) {
    TColor C;
    // When no pixel can be read, the previous colour is kept.
    if (!SampleScreenPixel(Global, C)) return;
    Logic.SetRGB(ChannelsOf(C));
    RGBUpdate();
}

void TColourPickerForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    PlaceFormAtCursor(this);
}

void TColourPickerForm::mouseMoveEvent(QMouseEvent* Event) {
    // Covers the drag with the button held. Without mouse tracking Qt reports no moves once the
    // button is up, so SampleTimer takes over then.
    if (Sampling) SampleAt(Event->globalPosition().toPoint());
    QDialog::mouseMoveEvent(Event);
}

void TColourPickerForm::mouseReleaseEvent(QMouseEvent* Event) {
    if (Sampling) {
        const QPoint G = Event->globalPosition().toPoint();
        // The first release decides the mode by the distance moved, adding the x and y parts: 20
        // across and 15 down make 35, a drag, which ends sampling with the colour found. A total
        // of 30 or less is a click and starts the timer. The timer has to be tested first, because
        // when it is already running this is the second release, which ends sampling wherever the
        // cursor is.
        if (SampleTimer->isActive())
            StopSampling();
        else if (std::abs(G.x() - MouseDownX) + std::abs(G.y() - MouseDownY) > 30)
            StopSampling();  // pressed, dragged onto a pixel and released
        else
            SampleTimer->start();  // a short click: follow the cursor until the next release
    }
    QDialog::mouseReleaseEvent(Event);
}

}  // namespace tarvik
