// The main window's menus, the drop-down buttons of its tool bar and the popups of its status
// bar. The menus are built when they open, from what MainCommands offers, so they always show
// the projects, views and locations as they are at that moment.
#include "app/LocateFeaturesForm.h"
#include "app/Main.h"
#include "app/MainCommands.h"
#include "app/MapMeasure.h"
#include "app/MapPanel.h"
#include "app/MapWindow.h"
#include "app/UpdateCheck.h"
#include "app/WindowArrangement.h"
#include "core/ProgressTimer.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/Selections.h"
#include "drawing/ZoomStates.h"
#include "platform/gui/Application.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtServices.h"
#include "platform/os/Shell.h"
#include "project/PluginModules.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "project/RecentProjects.h"

#include <QAction>
#include <QActionGroup>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include <functional>
#include <tuple>
#include <vector>

namespace tarvik {

namespace {

// Items the File and Help menus add when they open carry these tags, so the next opening
// removes exactly them.
constexpr int RecentItemTag = 1;
constexpr int HelpItemTag = -2;

// The loop runs over the copy of the list that actions() returns, so taking actions out of the
// menu does not disturb it.
void RemoveTagged(QMenu* Menu, int Tag) {
    for (QAction* Action : Menu->actions())
        if (Action->data().isValid() && Action->data().toInt() == Tag) {
            Menu->removeAction(Action);
            // The action leaves the menu at once but is deleted only when control is back in the
            // event loop, so a signal still being delivered from it does not lose its sender.
            Action->deleteLater();
        }
}

// The menu becomes the action's parent but does not list it yet; the caller inserts it where it
// belongs.
QAction* TaggedAction(QMenu* Menu, const QString& Caption, int Tag) {
    auto* Action = new QAction(Caption, Menu);
    Action->setData(Tag);
    return Action;
}

// Fills Menu with Entries; Choose runs for an entry that is not a group.
void FillObjectMenu(QMenu* Menu, const std::vector<TObjectMenuEntry>& Entries,
                    const std::function<void(void*)>& Choose) {
    for (const TObjectMenuEntry& Entry : Entries) {
        // A group becomes a submenu even when it has no children, so it can never run Choose.
        if (Entry.Group || !Entry.Children.empty()) {
            QMenu* Sub = Menu->addMenu(QStr(Entry.Caption));
            FillObjectMenu(Sub, Entry.Children, Choose);
            continue;
        }
        void* Target = Entry.Target;
        // Choose and Target are captured by value, because the command runs long after this call
        // and its Entries are gone.
        QAction* Action = AddCommand(Menu, QStr(Entry.Caption), [Choose, Target] { Choose(Target); });
        Action->setEnabled(Entry.Enabled);
    }
}

// A tool button whose body opens its popup as the arrow does.
QToolButton* DropDownButton(QWidget* Parent, const char* Text, QMenu* Popup) {
    auto* Button = new QToolButton(Parent);
    Button->setText(Text);
    Button->setToolTip(Text);
    // A tool button does not take ownership of its menu, so the popup needs a parent of its own;
    // the callers give it the main window.
    Button->setMenu(Popup);
    Button->setPopupMode(QToolButton::InstantPopup);
    return Button;
}

}  // namespace

// Lays down the fixed entries once. The entries that vary are added by FileMenuClick and
// HelpMenuClick each time their menu opens, placed by the actions remembered here.
void TMainForm::BuildMenus() {
    FFileMenu = menuBar()->addMenu("File");
    FNewItem = AddCommand(FFileMenu, "New...", [this] { FileNewItemClick(); });
    AddCommand(FFileMenu, "Open...", [this] { OpenBtn2Click(); });
    AddCommand(FFileMenu, "Close all", [] { CloseAllProjects(); });
    FRecentSeparator = FFileMenu->addSeparator();
    // This item is also the anchor before which FileMenuClick inserts the recent projects. close()
    // sends a close event, so leaving by the menu takes the same way as closing the window by its
    // frame.
    FExitItem = AddCommand(FFileMenu, "Exit", [this] { close(); });
    OnMenuShow(FFileMenu, [this] { FileMenuClick(); });

    QMenu* Window = menuBar()->addMenu("Window");
    AddCommand(Window, "Cascade", [this] { CascadeWindows(); });
    AddCommand(Window, "Tile Horizontally", [this] { TileWindows(true); });
    AddCommand(Window, "Tile Vertically", [this] { TileWindows(false); });
    AddCommand(Window, "Minimize All", [this] {
        for (QMdiSubWindow* W : FMdiArea->subWindowList()) W->showMinimized();
    });
    AddCommand(Window, "Arrange", [this] { FMdiArea->tileSubWindows(); });

    FHelpMenu = menuBar()->addMenu("Help");
    AddCommand(FHelpMenu, "Check for updates...", [] { CheckForUpdatesClick(); });
    AddCommand(FHelpMenu, "User Guide...", [] { ShellOpen(UserGuideAddress()); });
    AddCommand(FHelpMenu, "Tarvik on the Web", [] { ShellOpen(WebSiteAddress()); });
    // HelpMenuClick looks up this separator's position to place the plug-ins' entries, so it must
    // stay in the menu.
    FHelpSeparator = FHelpMenu->addSeparator();
    // The plug-ins' help entries go in above these.
    AddCommand(FHelpMenu, "About the map...", [this] { Aboutthemap1Click(); });
    AddCommand(FHelpMenu, "About...", [this] { AboutItemClick(); });
    OnMenuShow(FHelpMenu, [this] { HelpMenuClick(); });
}

// Buttons appear on the bar in the order they are added here. The view popup is refilled at every
// opening and the Select and Calculate popups are fixed, while Find and Goto go through
// LocateBtnClick and GotoPopupPopup.
void TMainForm::BuildDropDownButtons(QToolBar* Bar) {
    FViewPopup = new QMenu(this);
    OnMenuShow(FViewPopup, [this] { LoadViewsMenu(FViewPopup); });
    FViewBtn = DropDownButton(Bar, "Select view", FViewPopup);
    Bar->addWidget(FViewBtn);

    // Find and Goto decide when pressed whether a popup opens at all, so their body runs a
    // command that may show the popup below the button.
    auto ClickButton = [&](const char* Text, void (TMainForm::*Click)()) {
        auto* Button = new QToolButton(Bar);
        Button->setText(Text);
        Button->setToolTip(Text);
        // Click is captured by value, since the button is pressed after this function and its
        // locals are gone.
        OnClick(Button, this, [this, Click] { (this->*Click)(); });
        Bar->addWidget(Button);
        return Button;
    };
    FFindPopup = new QMenu(this);
    // The four fixed entries are kept in members because LocateBtnClick removes every other action
    // from this popup. A further fixed entry must be added to the test there too, or it vanishes
    // at the first press.
    FLocateLabelItem = AddCommand(FFindPopup, "Locate label...", [this] {
        if (TMDIChild* W = ActiveMapWindow()) W->LocateLabel();
    });
    FLocateKeyItem = AddCommand(FFindPopup, "Locate by key...", [this] {
        if (TMDIChild* W = ActiveMapWindow()) W->LocateKey();
    });
    FLocateAttributeItem = AddCommand(FFindPopup, "Locate by attribute...", [this] {
        if (TMDIChild* W = ActiveMapWindow()) W->LocateAttribute();
    });
    FLocateFeaturesItem = AddCommand(FFindPopup, "Locate features", [this] { Locate1Click(); });
    FLocateBtn = ClickButton("Find", &TMainForm::LocateBtnClick);

    FSelectPopup = new QMenu(this);
    AddCommand(FSelectPopup, "Attribute select...", [this] { AttributeSelect(); });
    AddCommand(FSelectPopup, "Proximity select...", [this] { ProximitySelect(); });
    AddCommand(FSelectPopup, "Containment select...", [this] { ContainmentSelect(); });
    QAction* Route = AddCommand(FSelectPopup, "Optimal route select...", [this] {
        if (TMDIChild* W = ActiveMapWindow()) W->MeasureCommand(&TMapMeasure::OptimalRouteSelect);
    });
    // The entry starts hidden; its object name lets it be found with Qt's findChild, as no member
    // keeps it.
    Route->setObjectName("Optimalroute1");
    Route->setVisible(false);
    FSelectPopup->addSeparator();
    AddCommand(FSelectPopup, "Invert selection", [this] {
        TMDIChild* W = ActiveMapWindow();
        // Without a map window or a draw target there is no selection to invert.
        if (!W || !W->Map()->DrawTarget()) return;
        W->Map()->DrawTarget()->Selections().Invert();
        // The selection has changed but the picture on screen has not, so the map must be asked to
        // repaint.
        W->Map()->Invalidate();
    });
    FSelectBtn = DropDownButton(Bar, "Select", FSelectPopup);
    Bar->addWidget(FSelectBtn);

    FGotoPopup = new QMenu(this);
    FGotoBtn = ClickButton("Goto", &TMainForm::GotoPopupPopup);

    auto* CalculatePopup = new QMenu(this);
    CalculatePopup->setObjectName("CalculatePopup");
    for (const auto& [Caption, Hint, Command] :
         std::vector<std::tuple<const char*, const char*, void (TMapMeasure::*)()>>{
             {"Distance", "Calculate direct distance between tags", &TMapMeasure::CalcDistance},
             {"Length / Perimeter", "Calculate the perimeter of a feature", &TMapMeasure::CalcPerimeter},
             {"Area", "Calculate the area of a feature", &TMapMeasure::CalcArea},
             {"Centroid", "Calculate the centroid of a feature", &TMapMeasure::CalcCentroid}}) {
        // C++17 does not let a lambda capture a structured binding, so the method pointer is
        // copied to a plain variable first.
        auto Run = Command;
        QAction* Item = AddCommand(CalculatePopup, Caption, [this, Run] {
            if (TMDIChild* W = ActiveMapWindow()) W->MeasureCommand(Run);
        });
        Item->setStatusTip(Hint);
        Item->setToolTip(Hint);
    }
    QToolButton* CalculateBtn = DropDownButton(Bar, "Calculate", CalculatePopup);
    CalculateBtn->setObjectName("CalculateBtn");
    Bar->addWidget(CalculateBtn);
    FCalculateBtn = CalculateBtn;
}

QImage ScalePngDouble(const QImage& Image) {
    // Fixing the format at 32 bits per pixel lets the rows below be read and written as QRgb,
    // whatever format the picture was loaded in.
    const QImage Source = Image.convertToFormat(QImage::Format_ARGB32);
    QImage Result(Source.width() * 2, Source.height() * 2, QImage::Format_ARGB32);
    for (int y = 0; y < Source.height(); ++y) {
        const auto* Row = reinterpret_cast<const QRgb*>(Source.constScanLine(y));
        auto* Out0 = reinterpret_cast<QRgb*>(Result.scanLine(2 * y));
        auto* Out1 = reinterpret_cast<QRgb*>(Result.scanLine(2 * y + 1));
        // Pixel x = 3 of row 1 fills columns 6 and 7 of rows 2 and 3. The value is copied
        // unblended, so edges and alpha stay exact.
        for (int x = 0; x < Source.width(); ++x) Out0[2 * x] = Out0[2 * x + 1] = Out1[2 * x] = Out1[2 * x + 1] = Row[x];
    }
    return Result;
}

// With the default design value of 96, 192 pixels per inch gives true and 191 gives false.
bool UseDoubledPictures(double ScreenPPI, double DesignPPI) { return ScreenPPI >= 2 * DesignPPI; }

// Works on the buttons that exist when it is called, so it has to run after they are made. It also
// replaces the texts DropDownButton and ClickButton put on them by pictures.
void TMainForm::SetToolBarPictures(QToolBar* Bar) {
    const struct {
        QToolButton* Button;
        const char* Picture;
        const char* Hint;
    } Buttons[] = {{FNewBtn, "New", "New"},
                   {FOpenBtn, "Open", "Open"},
                   {FSaveBtn, "Save", "Save"},
                   {FSaveAllBtn, "SaveAll", "Save all"},
                   {FPreviewBtn, "Preview", "Preview"},
                   {FPrintBtn, "Print", "Print"},
                   {FMapBtn, "Map", "Map"},
                   {FDesignBtn, "Design", "Design"},
                   {FTablesBtn, "Tables", "Database manager"},
                   {FViewBtn, "SelectView", "Select view"},
                   {FLocateBtn, "Find", "Find"},
                   {FSelectBtn, "Select", "Select"},
                   {FGotoBtn, "Goto", "Goto"},
                   {FCalculateBtn, "Calculate", "Calculate"}};
    // On a screen of at least twice the design's pixels per inch every picture is doubled
    // pixel for pixel, so the buttons keep their size and stay sharp.
    const QScreen* Screen = screen() ? screen() : QGuiApplication::primaryScreen();
    // The logical resolution leaves out the toolkit's own scaling, so both are multiplied: 96 at
    // ratio 2 gives 192, the same as 192 at ratio 1.
    const double Ratio = Screen ? Screen->devicePixelRatio() : 1;
    const bool Doubled = Screen && UseDoubledPictures(Screen->logicalDotsPerInch() * Ratio);
    for (const auto& B : Buttons) {
        // A button not made yet is passed over; its picture is not set later unless this runs
        // again.
        if (!B.Button) continue;
        QIcon Icon;
        for (const auto& [Suffix, Mode] : {std::pair{"", QIcon::Normal}, std::pair{"-disabled", QIcon::Disabled}}) {
            QImage Image(QString(":/toolbar/%1%2.png").arg(B.Picture, Suffix));
            // When only the disabled picture is absent, QIcon derives a greyed one from the normal
            // picture.
            if (Image.isNull()) continue;
            QPixmap Pixmap = QPixmap::fromImage(Doubled ? ScalePngDouble(Image) : Image);
            // With the toolkit's own scaling at work the doubled picture fills the same logical size.
            Pixmap.setDevicePixelRatio(Doubled && Ratio >= 2 ? 2 : 1);
            Icon.addPixmap(Pixmap, Mode);
        }
        B.Button->setIcon(Icon);
        B.Button->setToolTip(B.Hint);
        B.Button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    // A 32-pixel picture doubled to 64 needs a 64-unit icon at ratio 1. At ratio 2 its pixmap
    // already counts as 32 logical units, so the icon size stays 32 and still covers 64 screen
    // pixels.
    Bar->setIconSize(Doubled && Ratio < 2 ? QSize(64, 64) : QSize(32, 32));
}

void TMainForm::PopupBelow(QMenu* Popup, QToolButton* Button) {
    // popup() returns at once instead of waiting for a choice, so nothing after this call may
    // assume that an entry was chosen. The point is the button's lower left corner in screen
    // coordinates, which popup() expects.
    Popup->popup(Button->mapToGlobal(QPoint(0, Button->height())));
}

void TMainForm::LocateBtnClick() {
    // FindPopupPopup: the fixed entries by map version, then the plug-ins' locate entries.
    for (QAction* Action : FFindPopup->actions())
        if (Action != FLocateLabelItem && Action != FLocateKeyItem && Action != FLocateAttributeItem &&
            Action != FLocateFeaturesItem) {
            // Removing comes first so the old entry is not shown when the popup opens below;
            // deletion itself waits for the event loop.
            FFindPopup->removeAction(Action);
            Action->deleteLater();
        }
    TMDIChild* Window = ActiveMapWindow();
    TProject* Project = Window ? Window->Project() : nullptr;
    // Version 3.5 shows the label, key and attribute entries, version 4.0 the locate-features
    // entry. Without a project all four are hidden.
    const bool Older = Project && Project->MapVersion() < 3.999;
    for (QAction* Action : {FLocateLabelItem, FLocateKeyItem, FLocateAttributeItem}) Action->setVisible(Older);
    FLocateFeaturesItem->setVisible(Project && Project->MapVersion() > 3.999);
    bool Added = false;
    auto AddLocator = [this, &Added](QMenu* Into, TMapModule* Module) {
        // The active map is looked up when the entry is chosen, not when the popup is built, and
        // nothing runs if there is none by then.
        AddCommand(Into, QStr(LocatorCaption(*Module)), [this, Module] {
            if (FActiveMap) Module->Activate(FActiveMap->AutomationMap(), nullptr, "");
        });
        Added = true;
    };
    // The list is empty for a null project, so no test is needed here.
    for (TMapModule* Module : LocatorModules(Project)) AddLocator(FFindPopup, Module);
    for (const TExternalLocators& External : ExternalLocators(Project)) {
        QMenu* Sub = FFindPopup->addMenu(QStr(External.Caption));
        for (TMapModule* Module : External.Modules) AddLocator(Sub, Module);
    }
    // With no locator added and a version above 3.999 the popup would hold a single entry, so that
    // entry's command runs directly.
    if (!Added && FLocateFeaturesItem->isVisible()) {
        Locate1Click();
        return;
    }
    if (Window) PopupBelow(FFindPopup, FLocateBtn);
}

void TMainForm::Locate1Click() {
    TMDIChild* Window = ActiveMapWindow();
    TLocateFeaturesForm* Form = LocateFeaturesForm();
    if (!Window || !Form) return;
    // The project is set before the window is shown, so it does not appear with the project of an
    // earlier call.
    Form->SetProject(Window->Project());
    QPoint At = FLocateBtn->mapToGlobal(QPoint(0, FLocateBtn->height()));
    // screenAt gives null for a point outside all screens, for instance when the button is partly
    // moved off; the primary screen then serves.
    if (QScreen* Screen = QGuiApplication::screenAt(At) ? QGuiApplication::screenAt(At) : QGuiApplication::primaryScreen()) {
        const QRect Area = Screen->geometry();
        // With the screen's right edge at 1919, a button at 1800 and a form 400 wide, the form
        // moves left to 1519. Only the horizontal position is adjusted.
        if (At.x() + Form->width() > Area.right()) At.setX(Area.right() - Form->width());
    }
    Form->move(At);
    Form->show();
    Form->raise();
}

void TMainForm::GotoPopupPopup() {
    TMDIChild* Window = ActiveMapWindow();
    if (!Window) return;
    TProject* Project = Window->Project();
    if (Project && Project->ZoomStates() && Project->ZoomStates()->Count() > 0) {
        // The popup is filled here, before it opens, since no menu-show handler is set for it in
        // BuildDropDownButtons.
        LoadGotoMenu(FGotoPopup);
        PopupBelow(FGotoPopup, FGotoBtn);
    } else {
        Window->Map()->SaveZoomDlg();
    }
}

void TMainForm::BuildCoordinatePopup() {
    FCoordinateTypePopup = new QMenu(this);
    // An action group is exclusive by default, so checking one format unchecks the others.
    auto* Group = new QActionGroup(FCoordinateTypePopup);
    auto Add = [&](const char* Caption, TCoordDisplayFormat Format) {
        QAction* Action = FCoordinateTypePopup->addAction(QString::fromUtf8(Caption));
        Action->setCheckable(true);
        Action->setActionGroup(Group);
        OnCommand(Action, [this, Format] { SetCoordinateFormat(Format); });
        return Action;
    };
    FXYItem = Add("X;Y", TCoordDisplayFormat::csXY);
    FDDItem = Add("Decimal degrees", TCoordDisplayFormat::csDD);
    FDMSItem = Add("Degrees°Minutes'Seconds\"", TCoordDisplayFormat::csDMS);
    FDMItem = Add("Degrees°Minutes'", TCoordDisplayFormat::csDM);
    OnMenuShow(FCoordinateTypePopup, [this] { CoordinateTypePopupPopup(); });
    // The labels have no click signal, so their mouse events are caught in eventFilter. Both
    // panels must exist before this method is called.
    FCoordinatePanel->installEventFilter(this);
    FScalePanel->installEventFilter(this);
}

// Goes from the active map to its project and from there to the window showing it. The result can
// be null, so callers test it before use.
TMDIChild* TMainForm::ActiveMapWindow() const {
    return FActiveMap ? MapWindowOf(FActiveMap->Project()) : nullptr;
}

// ---- File menu ----

void TMainForm::FileMenuClick() {
    // Old entries go before the test for an empty list, so a list that has become empty leaves
    // none behind.
    RemoveTagged(FFileMenu, RecentItemTag);
    if (!RecentProjects() || RecentProjects()->Count() == 0) return;
    const TRecentMenu Recent = RecentProjectsMenu(*RecentProjects());
    QList<QAction*> Items;
    for (const TRecentMenuItem& Item : Recent.Items) {
        QAction* Action = TaggedAction(FFileMenu, QStr(Item.Caption), RecentItemTag);
        const std::string Caption = Item.Caption;
        // The handler gets its own copy of the caption, as Recent ends with this method.
        // OpenRecentItem recovers the path from that caption, so its form must match what
        // RecentProjectsMenu writes.
        OnCommand(Action, [Caption] { OpenRecentItem(Caption); });
        Items.append(Action);
    }
    if (Recent.More) {
        QAction* All = TaggedAction(FFileMenu, "0 All recent projects...", RecentItemTag);
        OnCommand(All, [] {
            if (TProject* Project = Projects().AddRecentDlg()) Project->Activate();
        });
        Items.append(All);
    }
    // The closing separator carries the tag as well; otherwise one more would pile up above "Exit"
    // at each opening.
    QAction* Separator = TaggedAction(FFileMenu, QString(), RecentItemTag);
    Separator->setSeparator(true);
    Items.append(Separator);
    // Inserts the whole list in order before "Exit": the numbered projects, the entry for all of
    // them if present, then the separator.
    FFileMenu->insertActions(FExitItem, Items);
}

void TMainForm::FileNewItemClick() {
    if (TProject* Project = Projects().NewDlg()) ActivateMap(Project);
}

void TMainForm::OpenBtn2Click() {
    if (TProject* Project = Projects().AddDlg()) ActivateMap(Project);
}

namespace {

// The child windows a user sees, in the area's order, each with its least usable size.
std::vector<QMdiSubWindow*> ShownSubWindows(QMdiArea& Area, std::vector<QSize>& Least) {
    // Both lists grow together, so Least[i] belongs to the window at index i; the tiling and
    // cascading code depends on this match.
    std::vector<QMdiSubWindow*> shown;
    for (QMdiSubWindow* w : Area.subWindowList()) {
        // Hidden mode windows are left hidden.
        if (w->isHidden()) continue;
        shown.push_back(w);
        // Takes the larger of hint and set minimum in each direction: a hint of 120 x 80 and a
        // minimum of 100 x 90 give 120 x 90.
        Least.push_back(w->minimumSizeHint().expandedTo(w->minimumSize()));
    }
    return shown;
}

}  // namespace

void TMainForm::TileWindows(bool Horizontally) {
    std::vector<QSize> least;
    const std::vector<QMdiSubWindow*> windows = ShownSubWindows(*FMdiArea, least);
    if (windows.empty()) return;
    // Maximized and minimized windows are restored first, since the rectangles set below are meant
    // for windows in their normal state.
    for (QMdiSubWindow* w : windows) w->showNormal();
    // Sub-windows are placed in the viewport's coordinates, so its rectangle is the area to
    // divide. The result is read by window index and needs one rectangle per window.
    const std::vector<QRect> rects = TiledWindowRects(FMdiArea->viewport()->rect(), least, Horizontally);
    for (size_t i = 0; i < windows.size(); ++i) windows[i]->setGeometry(rects[i]);
}

void TMainForm::CascadeWindows() {
    std::vector<QSize> least;
    const std::vector<QMdiSubWindow*> windows = ShownSubWindows(*FMdiArea, least);
    // The step below is measured on the first window, so an empty list must end here.
    if (windows.empty()) return;
    for (QMdiSubWindow* w : windows) w->showNormal();
    // A title bar of 24 pixels gives a step of 28, meant to keep each title visible above the next
    // window.
    const int step = windows.front()->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, windows.front()) + 4;
    const std::vector<QRect> rects = CascadedWindowRects(FMdiArea->viewport()->rect(), least, step);
    for (size_t i = 0; i < windows.size(); ++i) {
        windows[i]->setGeometry(rects[i]);
        // Raising in list order puts the last window on top, so the stacking agrees with the
        // offsets.
        windows[i]->raise();
    }
}

// ---- Help menu ----

void TMainForm::HelpMenuClick() {
    // Entries of the project shown before are removed even when there is no active map now.
    RemoveTagged(FHelpMenu, HelpItemTag);
    TProject* Project = FActiveMap ? FActiveMap->Project() : nullptr;
    if (!Project || !Project->Modules()) return;
    QAction* GroupSeparator = nullptr;
    QMenu* Group = nullptr;
    std::string GroupName;
    TMapModules* Modules = Project->Modules();
    for (int i = 0; i < Modules->Count(); ++i) {
        TMapModule* Module = Modules->GetItem(i);
        if (!Module->Options().Contains(TPluginOption::poHelp)) continue;
        // The separator is made only at the first module with a help entry, so a project without
        // any leaves the menu as it was built.
        if (!GroupSeparator) {
            // The plug-ins' entries come right after the fixed separator, closed by their own.
            GroupSeparator = TaggedAction(FHelpMenu, QString(), HelpItemTag);
            GroupSeparator->setSeparator(true);
            const QList<QAction*> All = FHelpMenu->actions();
            const qsizetype At = All.indexOf(FHelpSeparator);
            // A null anchor makes insertAction append, which covers the fixed separator being the
            // last action.
            FHelpMenu->insertAction(At + 1 < All.size() ? All[At + 1] : nullptr, GroupSeparator);
        }
        // A module is compared only with the group before it: names A, A, B give two submenus, but
        // A, B, A give three.
        if (!Group || Module->ModuleName() != GroupName) {
            GroupName = Module->ModuleName();
            Group = new QMenu(QStr(GroupName), FHelpMenu);
            // A submenu sits in its parent as its menuAction, so the tag goes there for
            // RemoveTagged to find.
            Group->menuAction()->setData(HelpItemTag);
            FHelpMenu->insertMenu(GroupSeparator, Group);
        }
        AddCommand(Group, QStr(Module->ShortName()), [this, Module] {
            if (FActiveMap) Module->Activate(FActiveMap->AutomationMap(), nullptr, "");
        });
    }
}

// ---- views, saved locations, the same place in another project ----

void TMainForm::LoadViewsMenu(QMenu* Menu) {
    Menu->clear();
    TMDIChild* Window = ActiveMapWindow();
    if (!Window) return;
    TMapPanel* Map = Window->Map();
    // Target comes back as void*, so each cast here must name the very type stored by the matching
    // entry builder, for views TMapView.
    FillObjectMenu(Menu, ViewsMenuEntries(Map->DrawTarget()->Project()), [Map](void* Target) {
        Map->SetActiveView(static_cast<TMapView*>(Target));
    });
}

void TMainForm::LoadGotoMenu(QMenu* Menu) {
    Menu->clear();
    TMDIChild* Window = ActiveMapWindow();
    if (!Window) return;
    TDrawTarget* Target = Window->Map()->DrawTarget();
    // The active view's id filters the entries at the moment of filling. The window is looked up
    // again on choosing, so the zoom goes to the map active then.
    FillObjectMenu(Menu, GotoMenuEntries(Target->Project(), Target->ActiveViewId()), [this](void* State) {
        if (TMDIChild* W = ActiveMapWindow()) W->ZoomToSaved(static_cast<TZoomState*>(State));
    });
}

void TMainForm::LoadZoomSameLocationMenu(QMenu* Menu) {
    Menu->clear();
    TMDIChild* Window = ActiveMapWindow();
    if (!Window) return;
    TDrawTarget* Target = Window->Map()->DrawTarget();
    // Target is the map the popup was filled for; its centre and scale are read only when an entry
    // is chosen, so they are those of that moment.
    FillObjectMenu(Menu, SameLocationEntries(Target->Project()), [Target](void* Other) {
        ZoomSameLocation(*Target, *static_cast<TProject*>(Other));
    });
}

// ---- coordinate format and status panels ----

void TMainForm::CoordinateTypePopupPopup() {
    TMDIChild* Window = ActiveMapWindow();
    TProject* Project = Window ? Window->Map()->DrawTarget()->Project() : nullptr;
    // Without a project the formats are greyed but stay listed, with the captions and check they
    // had last.
    for (QAction* Action : FCoordinateTypePopup->actions()) Action->setEnabled(Project != nullptr);
    if (!Project) return;
    const TCoordinateChoices Choices = CoordinateTypeChoices(*Project);
    FXYItem->setVisible(Choices.XYVisible);
    FXYItem->setText(QStr(Choices.XYCaption));
    FXYItem->setChecked(Choices.Checked == TCoordDisplayFormat::csXY);
    FDDItem->setChecked(Choices.Checked == TCoordDisplayFormat::csDD);
    FDMSItem->setChecked(Choices.Checked == TCoordDisplayFormat::csDMS);
    FDMItem->setChecked(Choices.Checked == TCoordDisplayFormat::csDM);
}

// The format is stored in the project, not in the window. PositionChanged then tells the map
// panel, without waiting for the next mouse move.
void TMainForm::SetCoordinateFormat(TCoordDisplayFormat Format) {
    TMDIChild* Window = ActiveMapWindow();
    if (!Window) return;
    Window->Map()->DrawTarget()->Project()->SetCoordDisplayFormat(Format);
    Window->Map()->PositionChanged();
}

// The widths come from sample texts instead of the current ones, so the panels do not jump as
// numbers change. They follow the window's font and must be set again when it changes: a sample of
// 200 pixels gives 206.
void TMainForm::StatusPanelResize() {
    const QFontMetrics Metrics(font());
    FCoordinatePanel->setFixedWidth(Metrics.horizontalAdvance(CoordPanelSample) + 6);
    FScalePanel->setFixedWidth(Metrics.horizontalAdvance(ScalePanelSample) + 6);
}

void TMainForm::ProgressPosChanged(TObject*) {
    const bool Running = ProgressTimer().Started();
    // While a task runs the hint box takes the whole bar for its progress.
    for (QLabel* Panel : {FCoordinatePanel, FScalePanel, FCoordinateSysPanel}) Panel->setVisible(!Running);
    if (!Running) {
        StatusPanelResize();
        // The coordinate system's name has no sample text, so its panel is sized to the name
        // itself each time the progress ends.
        FCoordinateSysPanel->setFixedWidth(QFontMetrics(font()).horizontalAdvance(FCoordinateSysPanel->text()) + 6);
    }
    // update() only queues a paint; the drawing is done by PaintHint when the event reaches
    // eventFilter.
    FHintBox->update();
}

void TMainForm::ApplicationHint(TObject*) {
    // A hint can still arrive while the window is being taken down, when the hint box must no
    // longer be touched.
    if (!FDestroying) FHintBox->update();
}

// Must run inside the box's paint event, since Qt lets a painter work on a widget only then;
// eventFilter calls it from there.
void TMainForm::PaintHint(QWidget* PaintBox) {
    QPainter Painter(PaintBox);
    const QRect R = PaintBox->rect();
    if (ProgressTimer().Started()) {
        TQtCanvas Canvas(&Painter);
        Canvas.Font.Name = PaintBox->font().family().toStdString();
        // Integer arithmetic: a font 16 pixels high gives -12, one of 15 gives -11.
        Canvas.Font.Height = -QFontMetrics(PaintBox->font()).height() * 3 / 4;
        ProgressTimer().DrawProgress(Canvas, TRect{0, 0, R.width(), R.height()},
                                     FromQColor(PaintBox->palette().color(QPalette::Window)));
        return;
    }
    // Without an application object the hint is empty and the box is left blank.
    const QString Text = QStr(LongHint(Application() ? Application()->Hint() : std::string()));
    // The text starts 2 pixels in, and the same 2 are taken off the width for shortening, so the
    // ellipsis is not cut at the right edge.
    Painter.drawText(R.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     Painter.fontMetrics().elidedText(Text, Qt::ElideRight, R.width() - 2));
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == FHintBox && Event->type() == QEvent::Paint) {
        PaintHint(FHintBox);
        // Returning true ends the event here, so the box does not paint itself over the hint just
        // drawn.
        return true;
    }
    if (Watched == FScalePanel && Event->type() == QEvent::MouseButtonRelease) {
        // The click is used up even when there is no active map window to zoom.
        if (TMDIChild* W = ActiveMapWindow()) W->Map()->ZoomToScaleDlg();
        return true;
    }
    if (Watched == FCoordinatePanel && Event->type() == QEvent::MouseButtonPress) {
        // The popup opens at the mouse, in screen coordinates. The formats are brought up to date
        // by CoordinateTypePopupPopup, which is set to run when this menu shows.
        FCoordinateTypePopup->popup(static_cast<QMouseEvent*>(Event)->globalPosition().toPoint());
        return true;
    }
    // Whatever is not handled above goes to the base class, so other events of the watched widgets
    // keep their normal effect.
    return QMainWindow::eventFilter(Watched, Event);
}

}  // namespace tarvik
