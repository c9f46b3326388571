/*
 * Paints and runs a one-line strip whose text is its window title. Esc and the close box take the
 * same way out: both end in close(), whose close event calls Cancel, and Cancel hides the strip,
 * reports through OnClosed and leaves the deletion to the event loop. FDestroying makes that last
 * step run only once.
 */
#include "app/PromptForm.h"

#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

namespace tarvik {

namespace {
constexpr int StripMargin = 4;
}

TPromptForm::TPromptForm(QWidget* Owner) : QFrame(Owner) {
    setObjectName("PromptForm");
    setWindowTitle(QStr("Prompt"));
    setFrameShape(QFrame::Box);
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills the whole strip itself.
    setAutoFillBackground(false);
    QFont bold = font();
    bold.setBold(true);
    // Set on the widget, so that measuring and painting both work with the same bold font().
    setFont(bold);
    // The cancel button: out of sight, it only carries Esc.
    FButton1 = new QPushButton(this);
    FButton1->setObjectName("Button1");
    FButton1->setGeometry(0, 0, 1, 1);
    FButton1->setAutoDefault(false);
    FButton1->setFocusPolicy(Qt::NoFocus);
    OnClick(FButton1, this, [this]() { close(); });
    FCloseBox = new QToolButton(this);
    FCloseBox->setObjectName("CloseBox");
    FCloseBox->setAutoRaise(true);
    // Clicking the box must not take the focus from the strip, which needs it to receive Esc.
    FCloseBox->setFocusPolicy(Qt::NoFocus);
    FCloseBox->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    FCloseBox->setToolTip(QStr("Close"));
    OnClick(FCloseBox, this, [this]() { close(); });
}

int TPromptForm::ClientWidthFor(const QString& Prompt) const {
    return QFontMetrics(font()).horizontalAdvance(Prompt) + 80;
}

// A bold font 16 pixels high gives 16 + 8 + 2 = 26.
int TPromptForm::StripHeight() const { return QFontMetrics(font()).height() + 2 * StripMargin + 2; }

void TPromptForm::FlashCaption() {
    ++FFlashes;
    FActive = !FActive;
    update();
}

void TPromptForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A caption bar: the selection colours while active, a shade darker than the windows around
    // it while not (never the map panel's own grey, which it would vanish into).
    const QColor back = palette().color(QPalette::Active, FActive ? QPalette::Highlight : QPalette::Mid);
    const QColor text = palette().color(QPalette::Active, FActive ? QPalette::HighlightedText : QPalette::ButtonText);
    painter.fillRect(rect(), back);
    painter.setPen(palette().color(QPalette::Active, QPalette::Dark));
    // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's size, hence the
    // -1.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(text);
    painter.setFont(font());
    const QRect area = rect().adjusted(StripMargin, 0, -(FCloseBox->width() + StripMargin), 0);
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, windowTitle());
}

void TPromptForm::resizeEvent(QResizeEvent* Event) {
    QFrame::resizeEvent(Event);
    // A square with 2 pixels free around it: a strip 26 high gets a box of 22. At least 1, however
    // low the strip is.
    const int box = std::max(1, height() - 2 * 2);
    FCloseBox->setGeometry(width() - box - 2, 2, box, box);
}

void TPromptForm::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Escape) {
        Event->accept();
        FButton1->click();
        return;
    }
    QFrame::keyPressEvent(Event);
}

void TPromptForm::closeEvent(QCloseEvent* Event) {
    QFrame::closeEvent(Event);
    Cancel();
}

void TPromptForm::Cancel() {
    if (FDestroying) return;
    // Set before OnClosed runs, so a close() from that handler returns at once above.
    FDestroying = true;
    hide();
    if (OnClosed) OnClosed();
    // Deferred because the strip's own close event is still being handled. OnClosed must not
    // delete the strip, since this call comes after it.
    deleteLater();
}

TPromptPlace PromptPlace(int PanelLeft, int PanelTop, int PanelWidth, int StripWidth) {
    // A panel at 100 that is 400 wide has its middle at 300, so a strip of 200 starts at 200; a
    // strip of 700 would start at -50 and is put at 0.
    return TPromptPlace{std::max(0, PanelLeft + PanelWidth / 2 - StripWidth / 2), PanelTop};
}

}  // namespace tarvik
