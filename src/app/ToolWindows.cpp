// Invariants:
// 1. A form is in DockableForms() from its constructor to its destructor, in creation order.
// 2. A form's Host() is set exactly while the form is a page of that host's page control.
// 3. Hidden (rolled up) is set only on a form or host shown as a strip 8 pixels high, with its
//    children hidden; SavedHeight is the height to return to (0: keep the current one).
// Hosts belong to no window: they live until the application quits.
#include "app/ToolWindows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QHBoxLayout>
#include <QLayout>

#include <algorithm>

namespace tarvik {

namespace {

// A static inside the function exists before the first form registers itself, whatever the order
// of static initialisation.
std::vector<TDockableForm*>& ToolWindowForms() {
    static std::vector<TDockableForm*> forms;
    return forms;
}

std::vector<TTabDockHost*>& ToolWindowHosts() {
    static std::vector<TTabDockHost*> hosts;
    return hosts;
}

constexpr int KRolledUpHeight = 8;

TPoint ToolWindowScreen(const QWidget* Widget) {
    const QScreen* screen = Widget->screen() ? Widget->screen() : QGuiApplication::primaryScreen();
    const QRect r = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    return TPoint{r.width(), r.height()};
}

}  // namespace

int ToolWindowSiteWidth(const QWidget* Site) { return Site ? Site->contentsRect().width() : 0; }

void SetToolWindowSiteWidth(QWidget* Site, int Width) {
    if (!Site) return;
    // A site in a layout keeps the width it is given, as a panel of the larger window would.
    const QMargins m = Site->contentsMargins();
    // The fixed width is the outer one while ToolWindowSiteWidth reads the inner one, so the
    // margins are added: 29 with margins of 2 on both sides sets 33 and reads back as 29.
    Site->setFixedWidth(std::max(0, Width) + m.left() + m.right());
}

// For a window 208 wide on a 1024 by 768 screen, X stays within -104 to 920 and Y within 0 to 728,
// so (-300, 900) becomes (-104, 728).
TPoint KeepToolWindowOnScreen(TPoint TopLeft, int32_t Width, const TPoint& Screen) {
    TPoint p = TopLeft;
    p.X = std::max(p.X, -(Width / 2));
    p.Y = std::max(p.Y, 0);
    if (p.X + Width / 2 > Screen.X) p.X = Screen.X - Width / 2;
    p.Y = std::min(p.Y, Screen.Y - 40);
    return p;
}

// ---- TDockableForm ----

TDockableForm::TDockableForm(QWidget* Owner) : QWidget(Owner, Qt::Tool | Qt::WindowStaysOnTopHint) {
    resize(208, 377);
    ToolWindowForms().push_back(this);
}

// Leaving the list moves later forms down by one, so a dock-site id of 5 or more is good only
// until an earlier form is destroyed.
TDockableForm::~TDockableForm() {
    auto& forms = ToolWindowForms();
    forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
}

const std::vector<TDockableForm*>& TDockableForm::DockableForms() { return ToolWindowForms(); }

// Also true for a page of a floating host, since a page is a child widget and not a window.
bool TDockableForm::Docked() const { return !isWindow(); }

int TDockableForm::DockSiteId() const {
    if (!Docked()) return 0;
    if (FHost && FHost->Docked()) {
        for (int i = 0; i < 4; ++i)
            if (FSites[i] && FHost->DockSite() == FSites[i]) return i + 1;
        return 0;
    }
    // In a floating host the id names the first page's form. If forms 1 and 2 share a host and
    // form 1 is the first page, form 2 answers 6 and form 1 answers 0.
    if (FHost) {
        const std::vector<TDockableForm*> clients = FHost->Clients();
        if (clients.empty() || clients.front() == this) return 0;
        const auto& forms = ToolWindowForms();
        const auto at = std::find(forms.begin(), forms.end(), clients.front());
        return at == forms.end() ? 0 : 5 + static_cast<int>(at - forms.begin());
    }
    for (int i = 0; i < 4; ++i)
        if (FSites[i] && parentWidget() == FSites[i]) return i + 1;
    return 0;
}

// Id 6 asks the form of index 1 to take this one. An empty site, an index past the list, the
// form's own index and ids below 1 change nothing; in particular, 0 does not undock.
void TDockableForm::SetDockSiteId(int Value) {
    if (Value >= 1 && Value <= 4) {
        QWidget* site = FSites[Value - 1];
        if (!site) return;
        // Keeps resizeEvent from taking the site's size for the form's own DockWidth.
        FDocking = true;
        // Has to come before the new parent is set, because RemoveClient leaves the form without
        // one.
        if (FHost) FHost->RemoveClient(this);
        setParent(site);
        if (site->layout()) site->layout()->addWidget(this);
        // Changing a widget's parent hides it.
        show();
        FDocking = false;
    } else if (Value >= 5) {
        const auto& forms = ToolWindowForms();
        const size_t index = static_cast<size_t>(Value - 5);
        if (index < forms.size() && forms[index] != this) forms[index]->DockClient(this);
    }
}

// The right and bottom edges returned are exclusive; QRect's are the last pixel inside, hence the
// + 1 throughout.
TRect TDockableForm::DockRect() const {
    if (FHost && FHost->Docked()) {
        // The active page with the frame and caption a floating window would have around it.
        const QStyle* style = FHost->style();
        const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, FHost);
        const int caption = style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, FHost);
        QWidget* page = FHost->PageControl1->currentWidget();
        const QRect r = page ? QRect(page->mapToGlobal(QPoint(0, 0)), page->size()) : FHost->geometry();
        return TRect{r.left() - frame, r.top() - caption - frame, r.right() + 1 + frame, r.bottom() + 1 + frame};
    }
    if (FHost) {
        const QRect host = FHost->frameGeometry();
        const int frame = (FHost->frameGeometry().width() - FHost->geometry().width()) / 2;
        // Place and height are the host's, the width is the form's: a page 208 wide in a host with
        // a frame of 4 gives 216.
        return TRect{host.left(), host.top(), host.left() + width() + 2 * frame, host.bottom() + 1};
    }
    const QRect r = frameGeometry();
    return TRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

TDockableForm* TDockableForm::DropTargetAt(const TDockableForm* Moved, const QPoint& At) {
    if (!Moved || !Moved->isWindow() || Moved->isHidden()) return nullptr;
    // On the caption: inside the frame, above the client area.
    const QRect frame = Moved->frameGeometry();
    if (!frame.contains(At) || At.y() >= Moved->geometry().top()) return nullptr;
    // Where forms overlap, the one created first wins, whichever is on top. Pages of a host are
    // not windows and are passed over.
    for (TDockableForm* form : ToolWindowForms()) {
        if (form == Moved || form->isHidden() || !form->isWindow()) continue;
        if (form->geometry().contains(At) && form->AcceptsDock(const_cast<TDockableForm*>(Moved))) return form;
    }
    return nullptr;
}

// While a button is down the form is still being dragged, so the timer is started again and the
// drop is judged only after the release.
void TDockableForm::CheckDrop() {
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
        FDropTimer->start();
        return;
    }
    if (TDockableForm* target = DropTargetAt(this, QCursor::pos())) target->DockClient(this);
}

bool TDockableForm::AcceptsDock(QWidget* Dragged) const {
    return dynamic_cast<TDockableForm*>(Dragged) && Dragged != this && !Docked();
}

void TDockableForm::DockClient(TDockableForm* Dropped) {
    if (!Dropped || Dropped == this) return;
    // Opened first, or a new host would take over the geometry of the 8-pixel strip.
    if (FHidden) RollDown();
    if (FHost) {
        FHost->PageControl1DockDrop(Dropped);
        return;
    }
    auto* host = new TTabDockHost();
    // Read while this form still floats; as a page its geometry would be relative to the page
    // control. This form is docked before Dropped and so becomes the first page, which DockSiteId
    // relies on.
    host->setGeometry(geometry());
    host->PageControl1DockDrop(this);
    host->PageControl1DockDrop(Dropped);
    show();
    host->show();
}

// FRolling makes resizeEvent ignore the form's own resizing. A form 377 high saves 377, shrinks to
// 8, and RollDown brings it back to 377.
void TDockableForm::RollUp() {
    if (FHidden) return;
    FRolling = true;
    FHidden = true;
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) child->hide();
    SavedHeight = height();
    DoHide();
    // The strip is lower than anything the layout would ask for.
    if (layout()) layout()->setSizeConstraint(QLayout::SetNoConstraint);
    setMinimumHeight(0);
    resize(width(), KRolledUpHeight);
    FRolling = false;
}

void TDockableForm::RollDown() {
    if (!FHidden) return;
    FRolling = true;
    FHidden = false;
    // 0 means there is no height worth returning to, and the form keeps the one it has.
    if (SavedHeight > 0) resize(width(), SavedHeight);
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) child->show();
    FRolling = false;
    DoShow();
}

// OnShow may fire more than once in a single call, as RollDown, a change of page and the last line
// each raise it; handlers have to bear that.
void TDockableForm::MakeVisible() {
    show();
    RollDown();
    if (FHost) {
        // CheckVisible comes last because it counts visible pages: with this one still hidden it
        // could hide the host.
        FHost->SetPageVisible(this, true);
        FHost->PageControl1->setCurrentWidget(this);
        FHost->CheckVisible();
    }
    DoShow();
}

void TDockableForm::MakeInvisible() {
    // Sets FHidden, so that closeEvent hides a floating form at once instead of only rolling it
    // up. A page of a host has its tab hidden there instead.
    RollUp();
    close();
    if (FHost) FHost->CheckVisible();
}

// In a host only the current page counts, and only while the host is shown and not rolled up. A
// floating form that is rolled up still counts as visible.
bool TDockableForm::IsVisible() const {
    if (isHidden() && !FHost) return false;
    if (FHost) {
        if (!FHost->PageVisible(this) || FHost->PageControl1->currentWidget() != this) return false;
        if (FHost->Hidden || FHost->isHidden()) return false;
        return true;
    }
    // isHidden tells only of the widget itself, not of a hidden parent, hence the walk upwards.
    for (const QWidget* w = this; w; w = w->parentWidget())
        if (w->isHidden()) return false;
    return true;
}

void TDockableForm::DoShow() {
    // The handler gets a null sender and must not use it.
    if (OnShow) OnShow(nullptr);
}

void TDockableForm::DoHide() {
    if (OnHide) OnHide(nullptr);
}

void TDockableForm::closeEvent(QCloseEvent* Event) {
    // The page stays in the host with its tab hidden, so MakeVisible can bring it back; refusing
    // the event keeps Qt from hiding the widget itself.
    if (FHost) {
        Event->ignore();
        FHost->SetPageVisible(this, false);
        FHost->CheckVisible();
        DoHide();
        return;
    }
    if (Docked() || FHidden) {
        Event->accept();
        DoHide();
        return;
    }
    // The first close of a floating form only rolls it up.
    Event->ignore();
    RollUp();
}

// Sorts out resizing from outside; changes made by RollUp and RollDown return early.
void TDockableForm::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    if (FRolling) return;
    if (height() < 6) {
        if (!FHidden) RollUp();
        // RollUp has just saved the squeezed height, say 5, which is no use to return to.
        SavedHeight = 0;
    } else if (FHidden && height() > KRolledUpHeight) {
        // A strip pulled to 9 pixels or more opens, at SavedHeight if there is one.
        RollDown();
    }
    // The width the user gave the form, which CheckVisible later uses to widen a dock site.
    if (!FDocking && width() > 0) FDockWidth = width();
}

void TDockableForm::moveEvent(QMoveEvent* Event) {
    QWidget::moveEvent(Event);
    if (!isWindow() || FDocking) return;
    const TPoint at = KeepToolWindowOnScreen(TPoint{x(), y()}, frameGeometry().width(), ToolWindowScreen(this));
    // The move sends another move event, which finds the position within bounds and stops there.
    if (at.X != x() || at.Y != y()) move(at.X, at.Y);
    if (!FDropTimer) {
        FDropTimer = new QTimer(this);
        FDropTimer->setSingleShot(true);
        FDropTimer->setInterval(300);
        connect(FDropTimer, &QTimer::timeout, this, [this]() { CheckDrop(); });
    }
    // Every move starts the 300 ms again, so CheckDrop runs only once the form has come to rest.
    FDropTimer->start();
}

void TDockableForm::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    if (!isWindow()) return;
    // The screen may have become smaller since the form was last placed.
    const TPoint at = KeepToolWindowOnScreen(TPoint{x(), y()}, frameGeometry().width(), ToolWindowScreen(this));
    if (at.X != x() || at.Y != y()) move(at.X, at.Y);
}

void TDockableForm::mousePressEvent(QMouseEvent* Event) {
    // The strip of a rolled-up form stands for its caption.
    if (FHidden && Event->button() == Qt::LeftButton) RollDown();
    QWidget::mousePressEvent(Event);
}

// ---- TTabDockHost ----

TTabDockHost::TTabDockHost(QWidget* Owner) : QWidget(Owner, Qt::Tool | Qt::WindowStaysOnTopHint) {
    resize(223, 324);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Rolled up, the host is a strip lower than its page control would allow.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setTabPosition(QTabWidget::East);
    layout->addWidget(PageControl1, 1);
    // A stand-alone copy of the visible tabs, shown only while the host is rolled up at a dock
    // site.
    TabControl1 = new QTabBar(this);
    TabControl1->setObjectName("TabControl1");
    TabControl1->setShape(QTabBar::RoundedEast);
    TabControl1->setFixedWidth(29);
    TabControl1->hide();
    layout->addWidget(TabControl1);
    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, [this]() {
        // The timer is a repeating one; stopping it makes each start roll down once.
        Timer1->stop();
        RollDown();
    });
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int) { PageControl1Change(); });
    connect(TabControl1, &QTabBar::tabBarClicked, this, [this](int Index) {
        // The n-th tab of the strip is the n-th page whose tab is visible.
        int visible = -1;
        // With page 0 hidden and pages 1 and 2 visible, a click on strip tab 1 makes page 2
        // current.
        for (int i = 0; i < PageControl1->count(); ++i)
            if (PageControl1->isTabVisible(i) && ++visible == Index) PageControl1->setCurrentIndex(i);
        RollDown();
    });
    ToolWindowHosts().push_back(this);
    // Connected whenever the list goes from empty to one host; if that happens again, the later
    // handler finds the list already emptied.
    if (ToolWindowHosts().size() == 1 && qApp)
        connect(qApp, &QCoreApplication::aboutToQuit, qApp, []() {
            std::vector<TTabDockHost*> hosts;
            // Each host's destructor erases it from the shared list, which would upset a loop
            // running over that list.
            hosts.swap(ToolWindowHosts());
            for (TTabDockHost* host : hosts) delete host;
        });
}

TTabDockHost::~TTabDockHost() {
    // The pages are children of the page control and are destroyed with it after this body, so a
    // form must be taken out first if it is to outlive the host. Cleared, FHost cannot lead them
    // back into a host that is half gone.
    for (TDockableForm* form : Clients()) form->FHost = nullptr;
    auto& hosts = ToolWindowHosts();
    hosts.erase(std::remove(hosts.begin(), hosts.end(), this), hosts.end());
}

// Pages with a hidden tab are included.
std::vector<TDockableForm*> TTabDockHost::Clients() const {
    std::vector<TDockableForm*> clients;
    for (int i = 0; i < PageControl1->count(); ++i)
        if (auto* form = dynamic_cast<TDockableForm*>(PageControl1->widget(i))) clients.push_back(form);
    return clients;
}

void TTabDockHost::PageControl1DockDrop(TDockableForm* Form) {
    if (!Form || Form->FHost == this) return;
    // A rolled-up form would come in with its children hidden.
    if (Form->FHidden) Form->RollDown();
    Form->FDocking = true;
    // Set before addTab, because the first page added becomes current at once and its OnShow
    // handler may already ask for the host.
    Form->FHost = this;
    const QIcon icon = Form->windowIcon();
    const int index = icon.isNull() ? PageControl1->addTab(Form, Form->windowTitle())
                                    : PageControl1->addTab(Form, icon, Form->windowTitle());
    Form->FDocking = false;
    PageControl1->setCurrentIndex(index);
    setWindowTitle(Form->windowTitle());
    show();
    Form->show();
}

void TTabDockHost::PageControl1Change() {
    const int current = PageControl1->currentIndex();
    // The last page has gone.
    if (current < 0) return;
    setWindowTitle(PageControl1->tabText(current));
    if (auto* form = dynamic_cast<TDockableForm*>(PageControl1->widget(current))) form->DoShow();
    int visible = 0;
    for (int i = 0; i < PageControl1->count(); ++i) visible += PageControl1->isTabVisible(i) ? 1 : 0;
    // Docking a form does not call RebuildTabs; its tab reaches the strip here, when the new page
    // becomes current and the counts differ.
    if (TabControl1->count() != visible) RebuildTabs();
}

// Turns a strip index into a page index: with page 0 hidden, 0 gives 1, and an index past the last
// visible tab gives -1.
int TTabDockHost::PageControl1GetImageIndex(int Index) const {
    int visible = -1;
    for (int i = 0; i < PageControl1->count(); ++i)
        if (PageControl1->isTabVisible(i) && ++visible == Index) return i;
    return -1;
}

bool TTabDockHost::PageVisible(const TDockableForm* Form) const {
    const int index = PageControl1->indexOf(const_cast<TDockableForm*>(Form));
    return index >= 0 && PageControl1->isTabVisible(index);
}

// Changes only the tab and the strip. Callers follow with CheckVisible, which hides or shows the
// host to match.
void TTabDockHost::SetPageVisible(TDockableForm* Form, bool Value) {
    const int index = PageControl1->indexOf(Form);
    if (index < 0) return;
    PageControl1->setTabVisible(index, Value);
    RebuildTabs();
}

void TTabDockHost::ManualDock(QWidget* Site) {
    if (Site == DockSite() && (Site || !Docked())) return;
    if (!Site) {
        // The screen position has to be read before the parent changes, as it depends on the site.
        const QPoint at = mapToGlobal(QPoint(0, 0));
        // The flags are given again because docking with setParent(Site) dropped them.
        setParent(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
        move(at);
    } else {
        setParent(Site);
        if (Site->layout()) Site->layout()->addWidget(this);
    }
    // The change of parent left the host hidden; this shows it if it has a visible page and sets
    // the site's width.
    CheckVisible();
}

void TTabDockHost::RemoveClient(TDockableForm* Form) {
    const int index = PageControl1->indexOf(Form);
    if (index < 0) return;
    PageControl1->removeTab(index);
    // removeTab does not free the page or give it a new parent, so it is detached by hand.
    Form->setParent(nullptr);
    Form->FHost = nullptr;
    RebuildTabs();
    CheckVisible();
}

// Filled in page order, which the click handler and PageControl1GetImageIndex count on.
void TTabDockHost::RebuildTabs() {
    while (TabControl1->count() > 0) TabControl1->removeTab(0);
    for (int i = 0; i < PageControl1->count(); ++i)
        if (PageControl1->isTabVisible(i)) TabControl1->addTab(PageControl1->tabIcon(i), PageControl1->tabText(i));
}

void TTabDockHost::RollUp() {
    if (Hidden) return;
    // Keeps resizeEvent from starting Timer1, which would open the host again.
    Rolling = true;
    Hidden = true;
    PageControl1->hide();
    if (QWidget* site = DockSite()) {
        // Docked, the strip of tabs stays at the site's edge.
        RebuildTabs();
        // Saved before narrowing: a site 250 wide shrinks to the strip's 29 and RollDown gives it
        // 250 back.
        SavedWidth = ToolWindowSiteWidth(site);
        SetToolWindowSiteWidth(site, TabControl1->width());
        TabControl1->show();
    } else {
        TabControl1->hide();
        SavedHeight = height();
        resize(width(), KRolledUpHeight);
    }
    Rolling = false;
}

void TTabDockHost::RollDown() {
    if (!Hidden) return;
    Rolling = true;
    Hidden = false;
    TabControl1->hide();
    PageControl1->show();
    if (QWidget* site = DockSite()) {
        if (SavedWidth > 0) SetToolWindowSiteWidth(site, SavedWidth);
    } else if (SavedHeight > 0) {
        resize(width(), SavedHeight);
    }
    Rolling = false;
    // Done after Hidden is cleared, since IsVisible is false in a rolled-up host. Only the current
    // page passes the test.
    for (TDockableForm* form : Clients())
        if (form->IsVisible()) form->DoShow();
}

void TTabDockHost::CheckVisible() {
    bool any = false;
    for (int i = 0; i < PageControl1->count(); ++i) any = any || PageControl1->isTabVisible(i);
    QWidget* site = DockSite();
    if (!any) {
        hide();
        // A site already at 0 does not overwrite SavedWidth, so repeated calls keep the width to
        // return to.
        if (site) {
            // The site gives its room back to the window while the host is away.
            if (ToolWindowSiteWidth(site) > 0) SavedWidth = ToolWindowSiteWidth(site);
            SetToolWindowSiteWidth(site, 0);
        }
        return;
    }
    show();
    RollDown();
    if (!site) return;
    // Back from hiding: the room the site had before.
    if (ToolWindowSiteWidth(site) == 0 && SavedWidth > 0) SetToolWindowSiteWidth(site, SavedWidth);
    // Clients of 208 and 240 in a host 260 wide with a page of 230 need 240 + 30 = 270, so a site
    // of 250 grows to 270.
    int widest = 0;
    for (TDockableForm* form : Clients()) widest = std::max(widest, form->DockWidth());
    const QWidget* page = PageControl1->currentWidget();
    // The tabs and borders around the page come on top of the widest client.
    const int chrome = page ? std::max(0, width() - page->width()) : 0;
    // Widened only: the room the site had (given back by the roll-down) stays.
    SetToolWindowSiteWidth(site, std::max({ToolWindowSiteWidth(site), width(), widest + chrome}));
}

// With a visible page every close is refused: the first rolls the host up, and later ones change
// nothing as RollUp returns at once.
void TTabDockHost::closeEvent(QCloseEvent* Event) {
    bool any = false;
    for (TDockableForm* form : Clients()) any = any || PageVisible(form);
    if (any) {
        Event->ignore();
        RollUp();
        return;
    }
    Event->accept();
}

void TTabDockHost::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    // A strip pulled both wider than its tabs and higher than 8 pixels opens 100 ms after the last
    // resize, not in the middle of the drag.
    if (Hidden && !Rolling && width() > TabControl1->width() && height() > KRolledUpHeight) Timer1->start();
}

void TTabDockHost::mousePressEvent(QMouseEvent* Event) {
    // Any button opens the host, while a form's strip answers only to the left one.
    if (Hidden) RollDown();
    QWidget::mousePressEvent(Event);
}

}  // namespace tarvik
