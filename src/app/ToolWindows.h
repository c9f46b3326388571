// Small stay-on-top tool windows that float, roll up to a thin strip, share one tabbed window
// when one is dropped onto another, and may sit at a dock site of a larger window.
//
// A dockable form is in one of these states: floating; floating and rolled up (8 pixels high,
// its children hidden); at one of its four dock sites; or a page of a tabbed host. A host is
// made when the first pair is combined and lives, hidden, once no page of it is visible.
// Closing never frees either: a floating form rolls up first and hides at the second close.
#pragma once

#include "platform/rtl/Delegate.h"
#include "platform/rtl/Types.h"

#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include <vector>

class QTimer;

namespace tarvik {

class TTabDockHost;

// Where a floating window may be: its left edge no further left than half its width off the
// screen, its top not above the screen, no more than half of it off the right edge, and its top
// at least 40 pixels above the screen's bottom. Screen is the screen's size (from 0, 0).
TPoint KeepToolWindowOnScreen(TPoint TopLeft, int32_t Width, const TPoint& Screen);

class TDockableForm : public QWidget {
public:
    explicit TDockableForm(QWidget* Owner = nullptr);
    ~TDockableForm() override;

    // Every dockable form in creation order (a form's index is the base of dock-site ids 5 up).
    static const std::vector<TDockableForm*>& DockableForms();

    int SavedHeight = 0;
    int DockWidth() const { return FDockWidth; }
    bool Hidden() const { return FHidden; }
    TPoint StartPos{};
    void SetLeftDockSite(QWidget* Value) { FSites[0] = Value; }
    void SetTopDockSite(QWidget* Value) { FSites[1] = Value; }
    void SetRightDockSite(QWidget* Value) { FSites[2] = Value; }
    void SetBottomDockSite(QWidget* Value) { FSites[3] = Value; }
    // 0 floating, 1 to 4 at a dock site, 5 + n in a floating host whose first page is the form
    // of index n (0 for that first form itself).
    int DockSiteId() const;
    void SetDockSiteId(int Value);
    // The screen rectangle the form takes (its host's, with its own width, when in a host).
    TRect DockRect() const;
    // The host the form is a page of, or null.
    TTabDockHost* Host() const { return FHost; }
    bool Docked() const;

    // Accepts a drag only of another dockable form, and only while this one is not docked.
    bool AcceptsDock(QWidget* Dragged) const;
    // The floating form (not Moved) whose client area holds the screen point At and that takes
    // Moved, when At also lies on Moved's caption; null otherwise.
    static TDockableForm* DropTargetAt(const TDockableForm* Moved, const QPoint& At);
    // Dropped was let go over this form: both become pages of one tabbed host (this form's, or
    // a new one at this form's place).
    void DockClient(TDockableForm* Dropped);
    void RollUp();
    void RollDown();
    void MakeVisible();
    void MakeInvisible();
    // Shown, with every parent shown, the active page of every tab page it sits on, and no
    // host on the way rolled up.
    bool IsVisible() const;
    void DoShow();
    void DoHide();
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;

protected:
    void closeEvent(QCloseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void moveEvent(QMoveEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    friend class TTabDockHost;
    // A while after the window manager last moved the form: let go with the mouse on its
    // caption over another floating form, it joins that form.
    void CheckDrop();
    QTimer* FDropTimer = nullptr;
    int FDockWidth = 0;
    bool FDocking = false;
    bool FHidden = false;
    bool FRolling = false;
    TTabDockHost* FHost = nullptr;
    QWidget* FSites[4] = {nullptr, nullptr, nullptr, nullptr};
};

class TTabDockHost : public QWidget {
public:
    explicit TTabDockHost(QWidget* Owner = nullptr);
    ~TTabDockHost() override;

    QTabWidget* PageControl1;
    QTabBar* TabControl1;
    QTimer* Timer1;
    int SavedWidth = 0;
    int SavedHeight = 0;
    bool Rolling = false;
    bool Hidden = false;

    // Docks the host at Site (a window control of a larger window, laid out or not), or floats
    // it again with a null Site. Docked, rolling up narrows the site to the tab strip and a
    // host without a visible page narrows it to nothing.
    void ManualDock(QWidget* Site);
    bool Docked() const { return !isWindow(); }
    QWidget* DockSite() const { return Docked() ? parentWidget() : nullptr; }

    // A form docked into the page control: the last page becomes active, the host takes its
    // caption and both show.
    void PageControl1DockDrop(TDockableForm* Form);
    void PageControl1Change();
    int PageControl1GetImageIndex(int Index) const;
    // The forms docked here in page order.
    std::vector<TDockableForm*> Clients() const;
    bool PageVisible(const TDockableForm* Form) const;
    void SetPageVisible(TDockableForm* Form, bool Value);
    void RollUp();
    void RollDown();
    // Hides the host when no page is visible; shows and rolls it down otherwise.
    void CheckVisible();

protected:
    void closeEvent(QCloseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;

private:
    friend class TDockableForm;
    void RebuildTabs();
    // Takes Form off its page (the form stays, without a parent).
    void RemoveClient(TDockableForm* Form);
};

// The client width of a dock site, which a docked host narrows and widens.
int ToolWindowSiteWidth(const QWidget* Site);
void SetToolWindowSiteWidth(QWidget* Site, int Width);

}  // namespace tarvik
