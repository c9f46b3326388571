/*
 * Places the pop-up, slides it open, resizes it by its border and turns the different ways of
 * closing it into one deferred notice to the owner. Dropdown computes the geometry and hooks the
 * children's key events, then ShowAnimated shows the window and clears FCloseUpPending. Escape, a
 * hide and a lost activation lead to CloseUp, which sets that flag and queues HandleCloseUp. The
 * mouse handlers share FSizing and the position and geometry noted at the press until the button
 * is released.
 */
#include "app/DropdownForms.h"

#include "platform/os/UIServices.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>

namespace tarvik {

TDropdownForm::TDropdownForm(QWidget* owner) : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("DropdownForm"));
    resize(508, 383);
    // Moves must arrive with no button held too, or mouseMoveEvent could not change the cursor
    // over the border.
    setMouseTracking(true);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

TDropdownForm::~TDropdownForm() = default;

void TDropdownForm::Dropdown(QWidget* parent, const TRect& alignRect, bool defaultSize) {
    (void)parent;  // the owner given at creation is the form it belongs to
    int width = this->width(), height = this->height();
    if (defaultSize) {
        width = alignRect.Width();
        height = width * 3 / 4;
    }
    int top = alignRect.Bottom;
    const TRect work = UIServices().WorkAreaNear(TPoint{alignRect.Left, alignRect.Top});
    // With defaultSize, a rectangle 200 wide gives a form of 200 x 150. If its bottom is 920 and
    // the work area ends at 1000, 1070 passes the end, so with a rectangle top of 900 the form
    // starts at 750.
    FDroppedUpward = top + height > work.Bottom;
    if (FDroppedUpward) top = std::max(0, alignRect.Top - height);
    setGeometry(alignRect.Left, top, width, height);
    // Typing while the form is down still goes to the owner's edit box.
    installEventFilter(this);
    // Covers the children that exist now; one added later is hooked at the next call. Installing
    // the same filter again does not make it run twice.
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
    ShowAnimated(FDroppedUpward);
}

void TDropdownForm::Dropdown() { ShowAnimated(false); }

void TDropdownForm::ShowAnimated(bool upward) {
    FCloseUpPending = false;
    const QRect target = geometry();
    // The content takes the keys that move through it; the rest go to KeyTarget.
    const auto focusContent = [this] {
        // The focus chain of a form without children can lead to a widget elsewhere, which must
        // not get the focus.
        if (QWidget* content = nextInFocusChain(); content && isAncestorOf(content)) content->setFocus();
    };
    if (!QApplication::isEffectEnabled(Qt::UI_AnimateCombo)) {
        show();
        focusContent();
        return;
    }
    // Slides open from the rectangle's edge in 200 ms.
    QRect start = target;
    start.setHeight(1);
    // The one-pixel strip starts at the lower edge, so the bottom stays put while the top rises.
    if (upward) start.moveBottom(target.bottom());
    setGeometry(start);
    show();
    auto* slide = new QPropertyAnimation(this, "geometry", this);
    slide->setDuration(200);
    slide->setStartValue(start);
    slide->setEndValue(target);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
    focusContent();
}

void TDropdownForm::CloseUp() {
    if (FCloseUpPending) return;
    FCloseUpPending = true;
    // Queued so that a child whose event asked for the closing finishes its handler before the
    // form hides.
    QMetaObject::invokeMethod(this, [this] { HandleCloseUp(); }, Qt::QueuedConnection);
}

// Hides first, so DroppedDown() is already false when the owner is told. The hide event calls
// CloseUp again, which returns because the flag is still set.
void TDropdownForm::HandleCloseUp() {
    hide();
    DoCloseUp();
}

void TDropdownForm::DoCloseUp() {
    if (OnCloseUp) OnCloseUp(nullptr);
}

void TDropdownForm::keyPressEvent(QKeyEvent* event) {
    // Keys stay with the form: Return must not reach the default button of the owner's
    // dialog underneath.
    if (event->key() == Qt::Key_Escape) CloseUp();
    event->accept();
}

void TDropdownForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hidden by the toolkit (a click outside, another application activated): the owner is
    // told after this event, as for CloseUp.
    CloseUp();
}

void TDropdownForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // This event comes on gaining the activation as well as on losing it, hence the test of the
    // present state.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) CloseUp();
}

bool TDropdownForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && KeyTarget) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Escape:
            case Qt::Key_Space: break;
            default:
                // KeyTarget may itself be a watched child; sending its own key to it again would
                // recurse without end.
                if (watched != KeyTarget) {
                    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                                   ushort(key->count()));
                    QApplication::sendEvent(KeyTarget, &copy);
                    return true;
                }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// With a border of 4, a form 200 x 150 has its top zone at y 0 to 3 and its bottom zone from y
// 146; (2, 1) is the top left corner.
Qt::Edges TDropdownForm::HitTest(const QPoint& p) const {
    if (!FResizable) return {};
    const int b = SizingBorder;
    const bool top = p.y() < b, bottom = p.y() >= height() - b, left = p.x() < b, right = p.x() >= width() - b;
    if (top && left) return Qt::TopEdge | Qt::LeftEdge;
    if (top && right) return Qt::TopEdge | Qt::RightEdge;
    if (bottom && left) return Qt::BottomEdge | Qt::LeftEdge;
    if (bottom && right) return Qt::BottomEdge | Qt::RightEdge;
    if (top) return Qt::TopEdge;
    if (left) return Qt::LeftEdge;
    if (bottom) return Qt::BottomEdge;
    if (right) return Qt::RightEdge;
    return {};
}

void TDropdownForm::mousePressEvent(QMouseEvent* event) {
    FSizing = HitTest(event->position().toPoint());
    // Kept in screen coordinates, because dragging the left or top edge moves the form and with it
    // the local ones.
    FSizingStart = event->globalPosition().toPoint();
    FSizingGeometry = geometry();
    if (!FSizing) QWidget::mousePressEvent(event);
}

void TDropdownForm::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || !FSizing) {
        const Qt::Edges edges = HitTest(event->position().toPoint());
        const bool diagonal = edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
        const bool anti = edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge);
        if (diagonal) setCursor(Qt::SizeFDiagCursor);
        else if (anti) setCursor(Qt::SizeBDiagCursor);
        else if (edges & (Qt::TopEdge | Qt::BottomEdge)) setCursor(Qt::SizeVerCursor);
        else if (edges) setCursor(Qt::SizeHorCursor);
        else unsetCursor();
        return;
    }
    const QPoint d = event->globalPosition().toPoint() - FSizingStart;
    // Each move starts from the geometry at the press, so clamped steps do not add up. With left
    // 100 and right 299, a drag of 250 to the right stops the left edge at 279.
    QRect g = FSizingGeometry;
    if (FSizing & Qt::LeftEdge) g.setLeft(std::min(g.left() + d.x(), g.right() - 20));
    if (FSizing & Qt::RightEdge) g.setRight(std::max(g.right() + d.x(), g.left() + 20));
    if (FSizing & Qt::TopEdge) g.setTop(std::min(g.top() + d.y(), g.bottom() - 20));
    if (FSizing & Qt::BottomEdge) g.setBottom(std::max(g.bottom() + d.y(), g.top() + 20));
    setGeometry(g);
}

void TDropdownForm::mouseReleaseEvent(QMouseEvent* event) {
    FSizing = {};
    QWidget::mouseReleaseEvent(event);
}

}  // namespace tarvik
