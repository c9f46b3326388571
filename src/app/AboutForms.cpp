/*
 * Draws, places and shows the splash window, which doubles as the About box, and fills the About
 * box of a map. The intro window makes its pictures and labels once, in the constructor, but
 * sizes, fonts and product texts are set anew by FormShow each time showEvent runs. A click hides
 * the window without destroying it, except on the address label, and ShowAboutBox polls that
 * visibility to know when to stop. The start's splash lives in one slot shared by IntroSplash,
 * ShowIntroSplash and FreeIntroSplash. The map's box takes its texts from AboutMapFields and runs
 * modally.
 */
#include "app/AboutForms.h"

#include "app/AboutFormsLogic.h"
#include "app/Main.h"
#include "app/MainCommands.h"
#include "app/MapControl.h"
#include "platform/gui/QtServices.h"
#include "platform/os/Shell.h"
#include "project/ProjectList.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace tarvik {

namespace {

// A night-blue map sheet: a graticule and a few contour rings round two hills.
QPixmap IntroSheetPicture() {
    QPixmap Picture(TIntroForm::DesignWidth, TIntroForm::DesignHeight);
    QPainter Painter(&Picture);
    Painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient Sky(0, 0, 0, Picture.height());
    Sky.setColorAt(0, QColor(8, 22, 48));
    Sky.setColorAt(1, QColor(0, 0, 0));
    // A new pixmap has undefined content, so the gradient has to cover all of it before the lines
    // go on top.
    Painter.fillRect(Picture.rect(), Sky);
    Painter.setPen(QPen(QColor(40, 70, 110), 1));
    for (int x = 0; x < Picture.width(); x += 40) Painter.drawLine(x, 0, x, Picture.height());
    for (int y = 0; y < Picture.height(); y += 40) Painter.drawLine(0, y, Picture.width(), y);
    const QPointF Hills[] = {QPointF(140, 300), QPointF(520, 110)};
    for (const QPointF& Hill : Hills)
        for (int Ring = 1; Ring <= 7; ++Ring) {
            QPainterPath Contour;
            // Steps are 5 degrees apart, and step 72 lands on the angle of step 0 again, which
            // closes the ring.
            for (int Step = 0; Step <= 72; ++Step) {
                const double Angle = Step * 2 * std::numbers::pi / 72;
                // The sine gives each ring three lobes of up to 18 per cent, and adding Ring turns
                // them a little from ring to ring. Ring 1 varies between about 18 and 26 pixels,
                // before the widening by 1.4 across.
                const double Radius = Ring * 22 * (1 + 0.18 * std::sin(3 * Angle + Ring));
                const QPointF Point = Hill + QPointF(Radius * 1.4 * std::cos(Angle), Radius * std::sin(Angle));
                if (Step == 0)
                    Contour.moveTo(Point);
                else
                    Contour.lineTo(Point);
            }
            Painter.setPen(QPen(QColor(60, 150 + Ring * 10, 120), 1.2));
            Painter.drawPath(Contour);
        }
    return Picture;
}

// A map pin over a ring: the logo.
QPixmap IntroLogoPicture() {
    QPixmap Logo(64, 64);
    // The parts outside the ring and pin stay transparent, so the sheet shows through round the
    // logo.
    Logo.fill(Qt::transparent);
    QPainter Painter(&Logo);
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.setPen(QPen(QColor(120, 200, 255), 3));
    Painter.setBrush(Qt::NoBrush);
    Painter.drawEllipse(QRectF(8, 40, 48, 16));
    QPainterPath Pin;
    // The tip at (32, 50) lies inside the ring; two mirrored curves climb to the top at (32, 6)
    // and come back.
    Pin.moveTo(32, 50);
    Pin.cubicTo(10, 26, 14, 6, 32, 6);
    Pin.cubicTo(50, 6, 54, 26, 32, 50);
    Painter.setPen(Qt::NoPen);
    Painter.setBrush(QColor(230, 80, 50));
    Painter.drawPath(Pin);
    Painter.setBrush(Qt::white);
    Painter.drawEllipse(QPointF(32, 22), 7, 7);
    return Logo;
}

// The slot is null until ShowIntroSplash fills it. A window still in it at the end would go only
// with the program's static objects.
std::unique_ptr<TIntroForm>& IntroSplashSlot() {
    static std::unique_ptr<TIntroForm> Slot;
    return Slot;
}

}  // namespace

// The window has no parent, so whoever holds the pointer must delete it. CenterOn is kept as a
// plain pointer and has to stay valid for as long as the window may be shown.
TIntroForm::TIntroForm(QWidget* CenterOn)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), FCenterOn(CenterOn) {
    // This promises Qt that painting covers every pixel; paintEvent keeps it by drawing Image1
    // over the full window.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette Colours = palette();
    Colours.setColor(QPalette::Window, Qt::black);
    Colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(Colours);
    setAutoFillBackground(true);
    Image1 = IntroSheetPicture();
    TitleLabel = new QLabel(this);
    TitleLabel->setAlignment(Qt::AlignCenter);
    VersionLabel2 = new QLabel(this);
    VersionLabel2->setAlignment(Qt::AlignCenter);
    URLLabel2 = new QLabel(this);
    URLLabel2->setCursor(Qt::PointingHandCursor);
    Label4 = new QLabel("Free desktop mapping: open, draw, query and print your maps.", this);
    Label4->setAlignment(Qt::AlignCenter);
    Image2 = new QLabel(this);
    Image2->setPixmap(IntroLogoPicture());
    Image2->setScaledContents(true);
    // Presses on the labels go through eventFilter, which tells the address label from the rest.
    for (QLabel* Label : {TitleLabel, VersionLabel2, URLLabel2, Label4, Image2}) Label->installEventFilter(this);
    resize(DesignWidth, DesignHeight);
    TranslateWindow(this);
}

// Converts a design rectangle with FScale and FRatio, so both must be set first. With FScale 192
// and FRatio 2, a Left of 24 stays 24; with FRatio 1 it becomes 48. A FontPixels of 0 leaves the
// font alone, as for the logo.
void TIntroForm::Place(QWidget* Control, int Left, int Top, int Width, int Height, int FontPixels, bool Bold) {
    // The window's own factor over 96, in device-independent pixels.
    auto Scaled = [this](int Value) { return qRound(Value * FScale / 96.0 / FRatio); };
    Control->setGeometry(Scaled(Left), Scaled(Top), Scaled(Width), Scaled(Height));
    if (FontPixels > 0) {
        QFont Font = Control->font();
        // QFont does not accept a pixel size of zero or less, hence the floor of 1.
        Font.setPixelSize(std::max(1, Scaled(FontPixels)));
        Font.setBold(Bold);
        Control->setFont(Font);
    }
}

void TIntroForm::FormShow() {
    // A CenterOn that is hidden still decides the screen here, though not the position below.
    // Without any screen the design values stand in.
    QScreen* Screen = FCenterOn && FCenterOn->screen() ? FCenterOn->screen() : this->screen();
    if (!Screen) Screen = QGuiApplication::primaryScreen();
    const qreal Ratio = Screen && Screen->devicePixelRatio() > 0 ? Screen->devicePixelRatio() : 1;
    FRatio = Ratio;
    // The toolkit's pixels are device-independent; the rule works on the screen's own pixels.
    const int PixelsPerInch = Screen ? qRound(Screen->logicalDotsPerInch() * Ratio) : 96;
    const int ScreenWidth = Screen ? qRound(Screen->geometry().width() * Ratio) : DesignWidth;
    // For a ratio of 2, 96 logical dots and a screen 1920 units wide, the arguments are 192, 642
    // and 3840 and the result is 192. Dividing by the ratio in the resize then gives 642 units
    // again.
    FScale = IntroScaleNumerator(PixelsPerInch, DesignWidth, ScreenWidth);
    resize(qRound(DesignWidth * FScale / 96.0 / Ratio), qRound(DesignHeight * FScale / 96.0 / Ratio));
    Place(Image2, 24, 24, 64, 64, 0, false);
    Place(TitleLabel, 0, 130, DesignWidth, 56, 40, true);
    Place(VersionLabel2, 0, 190, DesignWidth, 24, 15, false);
    Place(Label4, 0, 300, DesignWidth, 22, 13, false);
    Place(URLLabel2, 24, 350, DesignWidth - 48, 22, 13, false);
    // The splash shows before the main window registers the product's name and version.
    TitleLabel->setText(QStr(SoftwareCaption()));
    VersionLabel2->setText(QStr(TProjects::SoftwareVersion()));
    URLLabel2->setText(QStr(WebSiteAddress()));
    URLLabel2->setStyleSheet("color: rgb(120, 200, 255); text-decoration: underline;");
    const QRect Area = FCenterOn && FCenterOn->isVisible() ? FCenterOn->frameGeometry()
                       : Screen                           ? Screen->availableGeometry()
                                                          : QRect(0, 0, width(), height());
    // Uses the new width and height, so it has to follow the resize.
    move(Area.center() - QPoint(width() / 2, height() / 2));
}

void TIntroForm::showEvent(QShowEvent* Event) {
    FormShow();
    QWidget::showEvent(Event);
}

// Image1 keeps its design size and is stretched here to whatever size FormShow chose.
void TIntroForm::paintEvent(QPaintEvent*) {
    QPainter Painter(this);
    Painter.drawPixmap(QRect(0, 0, width(), height()), Image1);
}

void TIntroForm::mousePressEvent(QMouseEvent*) { hide(); }

// A press is consumed by returning true, so it does not go on to mousePressEvent as well. The
// address label opens the site and leaves the window up.
bool TIntroForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() != QEvent::MouseButtonPress) return QWidget::eventFilter(Watched, Event);
    if (Watched == URLLabel2)
        ShellOpen(WebSiteAddress());
    else
        hide();
    return true;
}

TIntroForm* IntroSplash() { return IntroSplashSlot().get(); }

void ShowIntroSplash() {
    auto& Slot = IntroSplashSlot();
    // A second call shows the existing window again instead of making another.
    if (!Slot) Slot = std::make_unique<TIntroForm>();
    Slot->show();
    QApplication::processEvents();
}

void FreeIntroSplash() { IntroSplashSlot().reset(); }

void ShowAboutBox(QWidget* CenterOn) {
    auto Box = std::make_unique<TIntroForm>(CenterOn);
    Box->show();
    // At most 101 waits of 100 ms, about 10.1 s. Visibility is tested before each wait, so a click
    // ends the loop after the current one, and Box is then destroyed on return.
    for (int Step = 0; Step < 101 && Box->isVisible(); ++Step) WaitWithMessages(100);
}

TAboutMapForm::TAboutMapForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("About the map...");
    auto* Fields = new QFormLayout;
    // Both helpers add their row at once, so the order of the calls below is the order on the
    // form.
    auto Line = [&](const char* Caption, bool ReadOnly) {
        auto* Edit = new QLineEdit(this);
        Edit->setFrame(false);
        Edit->setReadOnly(ReadOnly);
        Fields->addRow(Caption, Edit);
        return Edit;
    };
    auto Memo = [&](const char* Caption) {
        auto* Edit = new QPlainTextEdit(this);
        Edit->setFrameShape(QFrame::NoFrame);
        Edit->setMaximumHeight(QFontMetrics(font()).lineSpacing() * 4);
        Fields->addRow(Caption, Edit);
        return Edit;
    };
    ProjectNameEdit = Line("Project name:", false);
    ProjectDescrMemo = Memo("Project description:");
    LastModifyDateEdit = Line("Last modified on:", false);
    LastModifyUserEdit = Line("Last modified by:", false);
    AuthorInfoMemo = Memo("Author information:");
    VersionInfoMemo = Memo("Version information:");
    EntityCountEdit = Line("Entity count:", true);
    auto* Buttons = new QDialogButtonBox(this);
    // The reject role makes the box emit rejected, which is connected to the dialog's reject and
    // so ends exec.
    QPushButton* Close = Buttons->addButton("Close", QDialogButtonBox::RejectRole);
    Close->setDefault(true);
    QObject::connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Fields);
    Layout->addWidget(Buttons);
    // The height comes from the layout's hint, so the rows and buttons must already be in place.
    resize(460, sizeHint().height());
    if (QScreen* Screen = QGuiApplication::primaryScreen())
        move(Screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    TranslateWindow(this);
}

// A null Value leaves the fields as they were.
void TAboutMapForm::SetProject(TProject* Value) {
    if (!Value) return;
    const TAboutMapFields Fields = AboutMapFields(*Value);
    ProjectNameEdit->setText(QStr(Fields.ProjectName));
    ProjectDescrMemo->setPlainText(QStr(Fields.Description));
    AuthorInfoMemo->setPlainText(QStr(Fields.AuthorInfo));
    VersionInfoMemo->setPlainText(QStr(Fields.VersionInfo));
    LastModifyDateEdit->setText(QStr(Fields.LastModifyDate));
    LastModifyUserEdit->setText(QStr(Fields.LastModifyUser));
    EntityCountEdit->setText(QString::number(Fields.EntityCount));
}

void TMainForm::AboutItemClick() { ShowAboutBox(this); }

void TMainForm::Aboutthemap1Click() {
    TProject* Project = FActiveMap ? FActiveMap->Project() : nullptr;
    if (!Project) return;
    // Form is a local with a parent; exec returns only once it is closed, and it is destroyed here
    // before the main window.
    TAboutMapForm Form(this);
    Form.SetProject(Project);
    Form.exec();
}

}  // namespace tarvik
