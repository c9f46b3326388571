/*
 * Paints tab bars whose captions run along the side of a column, and switches those tabs between
 * captions and bare pictures. A paint event goes through the tabs and hands each visible one to
 * DrawThemedTab, which draws it lying flat in a pixmap, turns the pixmap for side tabs and adds
 * the icon afterwards. Both controls share one caption routine; the caller passes the captions
 * again on each switch, because the controls store only whether they are shown. SidePageIcon draws
 * small pictures by name.
 */
#include "app/XPTabs.h"

#include "platform/gui/QtServices.h"

#include <QCursor>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionTab>
#include <QTransform>

#include <functional>

namespace tarvik {

namespace {

// Icon-only tabs keep their caption as hint, so a short column still tells what each tab is.
void XPTabsShowCaptions(QTabBar& Bar, bool Show, const std::vector<std::string>& Captions,
                        const std::function<void(int, const QString&)>& SetPageText) {
    // Captions are matched to tabs by position. A tab beyond the end of the list gets an empty
    // text and hint, and surplus captions are ignored.
    for (int i = 0; i < Bar.count(); ++i) {
        const QString caption = i < static_cast<int>(Captions.size()) ? QStr(Captions[static_cast<size_t>(i)]) : QString();
        const QString text = Show ? caption : QString();
        if (SetPageText)
            SetPageText(i, text);
        else
            Bar.setTabText(i, text);
        // Text and hint are exchanged together, so the caption is in just one of the two places at
        // a time.
        Bar.setTabToolTip(i, Show ? QString() : caption);
    }
}

}  // namespace

void TXPTabBar::DrawThemedTab(QPainter& Canvas, int Index, const QRect& Rect, bool Hot, bool Selected) const {
    // An index outside the bar also draws nothing.
    if (Rect.width() <= 0 || Rect.height() <= 0 || Index < 0 || Index >= count()) return;
    const QTabBar::Shape form = shape();
    const bool vertical = form == RoundedEast || form == RoundedWest || form == TriangularEast ||
                          form == TriangularWest;
    const bool bottomOrRight = form == RoundedEast || form == RoundedSouth || form == TriangularEast ||
                               form == TriangularSouth;
    // A side tab is laid out with width and height exchanged: a Rect of 24 by 80 is drawn as 80 by
    // 24 and becomes 24 by 80 again when turned.
    const QSize size = vertical ? Rect.size().transposed() : Rect.size();
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels, 160 by 48 for an 80 by 24 tab at ratio 2, while the
    // painting below goes on in logical units.
    QPixmap upright(size * ratio);
    upright.setDevicePixelRatio(ratio);
    upright.fill(Qt::transparent);
    const QIcon icon = tabIcon(Index);
    {
        // The inner block ends this painter before the finished pixmap is turned.
        QPainter b(&upright);
        b.setFont(Canvas.font());
        QStyleOptionTab option;
        initStyleOption(&option, Index);
        // The real shape would make the style draw a side tab; the turning below needs an upright
        // one.
        option.shape = RoundedNorth;
        // The selected tab is one pixel taller than the picture, which cuts off its lower edge.
        option.rect = QRect(QPoint(0, 0), Selected ? size + QSize(0, 1) : size);
        // The caller's flags replace the state that initStyleOption took from the bar.
        option.state.setFlag(QStyle::State_Selected, Selected);
        option.state.setFlag(QStyle::State_MouseOver, Hot);
        option.text.clear();
        option.icon = QIcon();
        style()->drawControl(QStyle::CE_TabBarTabShape, &option, &b, this);
        const QString caption = tabText(Index);
        if (!caption.isEmpty()) {
            // With a 16 pixel icon the caption of a right-hand tab starts at 3 + 16 + 8 = 27, past
            // the place of the icon; without an icon it starts at 3 - 2 = 1.
            const int x = (bottomOrRight ? 3 : 6) + (icon.isNull() ? -2 : iconSize().width() + 8);
            const int y = (bottomOrRight ? 6 : 2) + (Selected ? 1 : (bottomOrRight ? 0 : 3));
            b.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
            b.drawText(QRect(x, y, size.width() - x, size.height() - y), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                       caption);
        }
    }
    // The y axis points down, so 90 degrees turns clockwise: the caption's start comes to the top
    // and its upper edge to the right.
    const QPixmap turned = vertical ? upright.transformed(QTransform().rotate(90)) : upright;
    Canvas.drawPixmap(Rect.topLeft(), turned);
    if (!icon.isNull())
        Canvas.drawPixmap(Rect.topLeft() + (Selected ? QPoint(9, 6) : QPoint(6, 6)), icon.pixmap(iconSize(), ratio));
}

void TXPTabBar::paintEvent(QPaintEvent*) {
    QPainter canvas(this);
    // -1 when the mouse is elsewhere, which equals no tab index.
    const int hot = underMouse() ? tabAt(mapFromGlobal(QCursor::pos())) : -1;
    const int current = currentIndex();
    for (int i = 0; i < count(); ++i) {
        if (i == current || !isTabVisible(i)) continue;
        QRect r = tabRect(i);
        if (shape() == RoundedWest || shape() == TriangularWest) r.adjust(0, 0, 1, 0);
        DrawThemedTab(canvas, i, r, i == hot, false);
    }
    if (current < 0 || !isTabVisible(current)) return;
    // Drawn after the others so that its wider edges cover its neighbours: a tab 24 by 80 at (10,
    // 100) is painted 28 by 84 at (8, 98).
    QRect r = tabRect(current).adjusted(-2, -2, 2, 2);
    if (shape() == RoundedNorth || shape() == TriangularNorth) r.adjust(0, 0, 0, -1);
    DrawThemedTab(canvas, current, r, false, true);
}

TXPTabControl::TXPTabControl(QWidget* Parent) : TXPTabBar(Parent) {
    setShape(QTabBar::RoundedEast);
    setDrawBase(false);
    // A short column must be able to shrink below the captions' length.
    setUsesScrollButtons(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
}

// A minimum height of 0 lets a layout squeeze the strip below the length of its tabs; the width
// stays that of the bar.
QSize TXPTabControl::minimumSizeHint() const { return QSize(QTabBar::minimumSizeHint().width(), 0); }

QSize TXPPageControl::minimumSizeHint() const { return QSize(QTabWidget::minimumSizeHint().width(), 0); }

void TXPTabControl::ShowCaptions(bool Show, const std::vector<std::string>& Captions) {
    FCaptionsShown = Show;
    XPTabsShowCaptions(*this, Show, Captions, nullptr);
}

TXPPageControl::TXPPageControl(QWidget* Parent) : QTabWidget(Parent) {
    // QTabWidget takes a replacement bar only before pages are added, so this comes first.
    setTabBar(new TXPTabBar(this));
    setTabPosition(QTabWidget::East);
    setUsesScrollButtons(true);
}

void TXPPageControl::ShowCaptions(bool Show, const std::vector<std::string>& Captions) {
    FCaptionsShown = Show;
    // Goes through the tab widget's own setTabText, not the bar's, so that the widget lays itself
    // out again for the changed tabs.
    XPTabsShowCaptions(*tabBar(), Show, Captions, [this](int I, const QString& T) { setTabText(I, T); });
}

// Names are compared exactly, including case. An unknown name returns a null icon, which
// DrawThemedTab leaves out along with the space for it.
QIcon SidePageIcon(const std::string& Name) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 1.2));
    if (Name == "key") {
        p.drawEllipse(QRectF(1.5, 5.5, 5, 5));
        p.drawLine(QPointF(6.5, 8), QPointF(14.5, 8));
        p.drawLine(QPointF(12.5, 8), QPointF(12.5, 11));
        p.drawLine(QPointF(14.5, 8), QPointF(14.5, 11));
    } else if (Name == "eye") {
        QPainterPath eye;
        eye.moveTo(1, 8);
        // The control point at y = 1 pulls the lid up to 4.5 only, halfway from 8; the lower one
        // mirrors it at 11.5, so the pupil from 6 to 10 fits between.
        eye.quadTo(8, 1, 15, 8);
        eye.quadTo(8, 15, 1, 8);
        p.drawPath(eye);
        p.setBrush(QColor(40, 40, 40));
        p.drawEllipse(QRectF(6, 6, 4, 4));
    } else if (Name == "cursor") {
        p.setBrush(Qt::white);
        const QPointF arrow[] = {{4, 1}, {4, 13}, {7, 10}, {9.5, 15}, {11, 14}, {8.5, 9.5}, {12, 9.5}};
        p.drawPolygon(arrow, 7);
    } else if (Name == "info") {
        p.setBrush(QColor(60, 110, 200));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(8, 7), QPointF(8, 12));
        p.drawPoint(QPointF(8, 4.5));
    } else if (Name == "document") {
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3.5, 1.5, 9, 13));
        for (int y = 5; y <= 11; y += 3) p.drawLine(QPointF(5.5, y), QPointF(10.5, y));
    } else if (Name == "camera") {
        p.setBrush(QColor(90, 90, 90));
        p.drawRoundedRect(QRectF(1.5, 4.5, 13, 9), 2, 2);
        p.drawRect(QRectF(5.5, 2.5, 5, 2));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(5.5, 6.5, 5, 5));
    } else if (Name == "sketch") {
        p.setPen(QPen(QColor(200, 120, 30), 2));
        p.drawLine(QPointF(3, 13), QPointF(13, 3));
        p.setPen(QPen(QColor(40, 40, 40), 1));
        p.drawLine(QPointF(1.5, 14.5), QPointF(4, 12));
    } else if (Name == "juno") {
        p.setBrush(QColor(230, 230, 230));
        p.drawRoundedRect(QRectF(3.5, 1.5, 9, 13), 1.5, 1.5);
        p.setBrush(QColor(60, 150, 80));
        p.drawRect(QRectF(5, 3, 6, 5));
    } else {
        return {};
    }
    return QIcon(pm);
}

}  // namespace tarvik
