// A borderless pop-up that drops down under a rectangle of another form, like the list of a
// combo box, and holds whatever its owner puts in it (a pick list, a check list, a calendar).
// It does not take the activation from its form: the form's caption stays active and its
// edit box keeps receiving what the user types (keys the content does not use for moving
// through it go to the owner's KeyTarget). It closes when it loses the activation or is told
// to, and then tells its owner through OnCloseUp, once per drop-down.
#pragma once

#include "platform/rtl/Delegate.h"
#include "platform/rtl/Types.h"

#include <QPointer>
#include <QWidget>

namespace tarvik {

class TDropdownForm : public QWidget {
public:
    explicit TDropdownForm(QWidget* owner);
    ~TDropdownForm() override;

    bool DroppedDown() const { return isVisible(); }
    bool Resizable() const { return FResizable; }
    void SetResizable(bool value) { FResizable = value; }
    TNotifyEvent OnCloseUp;
    // The edit box that receives the typing while the form is down.
    QPointer<QWidget> KeyTarget;

    // Drops the form under alignRect (screen coordinates), or above it when it would pass the
    // bottom of the work area; with defaultSize the width is the rectangle's, the height 3/4
    // of it.
    void Dropdown(QWidget* parent, const TRect& alignRect, bool defaultSize);
    // Shows the form again where it was.
    void Dropdown();
    // Closes the form after the current event has been handled.
    void CloseUp();

    // Where a point of the form resizes it: the edges of the sizing border there (corners
    // before edges, top before bottom, left before right); none inside.
    Qt::Edges HitTest(const QPoint& point) const;
    static constexpr int SizingBorder = 4;

protected:
    virtual void DoCloseUp();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ShowAnimated(bool upward);
    void HandleCloseUp();

    bool FResizable = true;
    // A close-up is queued or being handled: one OnCloseUp per drop-down.
    bool FCloseUpPending = false;
    bool FDroppedUpward = false;
    Qt::Edges FSizing;
    QPoint FSizingStart;
    QRect FSizingGeometry;
};

}  // namespace tarvik
