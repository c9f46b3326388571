// The map window's menu bar: File (projects, pictures of the map, printing), View (redraw,
// views, saved locations, zooms, preview), Select, Calculate and Tools (thematic queries,
// language, maintenance), and the commands behind them.
#include "app/MapWindowMenus.h"

#include "app/ImageSettings.h"

#include "app/Main.h"
#include "app/MainCommands.h"
#include "app/MapPanel.h"
#include "app/MapWindow.h"
#include "app/Metafile.h"
#include "app/NavigationBars.h"
#include "core/Busy.h"
#include "dialogs/Pickers.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/SWFStream.h"
#include "drawing/Selections.h"
#include "features/Entities.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/CompGeom.h"
#include "layout/Page.h"
#include "platform/gui/Application.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtPrinter.h"
#include "platform/gui/QtServices.h"
#include "platform/os/Printers.h"
#include "platform/os/Translation.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "project/RecentProjects.h"
#include "project/Reports.h"
#include "symbology/Display.h"
#include "symbology/GeoQueries.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPointer>
#include <QPrinter>
#include <QToolButton>

#include <libintl.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

namespace tarvik {

// ---------------- the choices without a window ----------------

TImageKind ImageKindOf(const std::string& FileName) {
    const std::string::size_type dot = FileName.find_last_of('.');
    const std::string::size_type slash = FileName.find_last_of('/');
    // A dot only counts after the last slash: "maps.v2/plan" has its dot at 4 and its slash at 7,
    // so the name has no extension and gives ikNone. "maps.v2/Plan.JPG" has its last dot at 12, so
    // the extension is ".JPG".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return TImageKind::ikNone;
    std::string ext = FileName.substr(dot);
    // The cast to unsigned char is needed because tolower is undefined for negative values, and
    // the bytes of a UTF-8 name can be negative in a plain char.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".png") return TImageKind::ikPng;
    if (ext == ".jpg" || ext == ".jpeg") return TImageKind::ikJpeg;
    if (ext == ".bmp") return TImageKind::ikBmp;
    if (ext == ".svg") return TImageKind::ikSvg;
    if (ext == ".swf") return TImageKind::ikSwf;
    return TImageKind::ikNone;
}

namespace {

// Kept inside a function so that it is constructed at its first use, whichever source file asks
// first. SetLocaleFolder writes through the returned reference. While it is empty, LocaleFolder
// falls back to the folder beside the program.
std::string& MenusLocaleFolder() {
    static std::string folder;
    return folder;
}

// The catalogue code chosen last, written by LanguageClick. Empty stands for the "English" item,
// which is how Language1Click decides which item to tick.
std::string& MenusCurrentLanguage() {
    static std::string language;
    return language;
}

QString MenusTr(const char* Text) { return QString::fromStdString(Translate(Text)); }

// Kept untranslated here and passed through Translate when it is shown, so it follows the language
// in use at that moment.
const char* const NoPictureWritten = "The drawing of the map was stopped: no picture was written.";

// Items a menu adds when it opens carry this tag, so the next opening removes exactly them.
constexpr int MenusAddedTag = 1;

void MenusRemoveAdded(QMenu* Menu) {
    // actions() returns a copy of the list, so removing entries from the menu does not disturb the
    // loop.
    for (QAction* a : Menu->actions())
        if (a->data().isValid() && a->data().toInt() == MenusAddedTag) {
            Menu->removeAction(a);
            // removeAction only takes the entry out of the menu. The object itself goes later,
            // from the event loop, so an action whose signal is still being delivered is not
            // destroyed under it.
            a->deleteLater();
        }
}

QAction* MenusItem(QMenu* Menu, const char* Name, const char* Caption, const char* Hint = nullptr) {
    QAction* a = Menu->addAction(MenusTr(Caption));
    // The object name is the key by which MenuItem finds the item again. Several callers use that
    // result without a null check, so a name changed here has to change there too.
    a->setObjectName(QString::fromLatin1(Name));
    // The text before translation, so that a change of language translates the item again.
    a->setProperty("SourceText", QString::fromLatin1(Caption));
    if (Hint) a->setStatusTip(MenusTr(Hint));
    return a;
}

QMenu* MenusSub(QWidget* Parent, const char* Name, const char* Caption) {
    auto* m = new QMenu(MenusTr(Caption), Parent);
    m->menuAction()->setObjectName(QString::fromLatin1(Name));
    m->menuAction()->setProperty("SourceText", QString::fromLatin1(Caption));
    // Only a submenu is attached here, at the end of its parent menu. A menu whose parent is the
    // menu bar is left for the caller to insert, because its place there matters.
    if (auto* menu = qobject_cast<QMenu*>(Parent)) menu->addMenu(m);
    return m;
}

// Runs a menu command and shows its error in a message box, where the user answers it before
// going on (the GPS commands: a port or device that failed); other commands' errors go to the
// status bar and log window (MenuCommands.h).
template <class TCommand>
void MenusRun(TCommand&& Command) {
    try {
        Command();
    } catch (...) {
        HandleEventException();
    }
}

// Presses a main-window button and runs its command, as a click on it would.
void MenusPressAndClick(QToolButton* Button) {
    if (!Button) return;
    // Calling click() on a checkable button that is already down could release it. In that case
    // only the signal is sent, with true as the state, so the command runs and the button stays
    // pressed.
    if (!Button->isCheckable() || !Button->isChecked())
        Button->click();
    else
        Q_EMIT Button->clicked(true);
}

}  // namespace

void SetLocaleFolder(const std::string& Folder) { MenusLocaleFolder() = Folder; }

std::string LocaleFolder() {
    // A folder that was set wins; otherwise the catalogues are looked for in "locale" next to the
    // executable. The value is worked out at each call, so a later SetLocaleFolder takes effect at
    // once.
    if (!MenusLocaleFolder().empty()) return MenusLocaleFolder();
    return (QCoreApplication::applicationDirPath() + QStringLiteral("/locale")).toStdString();
}

// Lists the subfolders of Folder that hold a compiled catalogue of the domain: with Domain
// "default", the file "de/LC_MESSAGES/default.mo" yields the code "de". A language folder without
// that file is left out.
std::vector<std::string> CatalogueLanguages(const std::string& Folder, const std::string& Domain) {
    std::vector<std::string> codes;
    std::error_code ec;
    // With the error code passed in, a folder that is missing or can't be opened gives an empty
    // range instead of an exception, so the result is simply no languages.
    for (const auto& entry : std::filesystem::directory_iterator(Folder, ec)) {
        if (!entry.is_directory(ec)) continue;
        const std::filesystem::path mo = entry.path() / "LC_MESSAGES" / (Domain + ".mo");
        if (std::filesystem::is_regular_file(mo, ec)) codes.push_back(entry.path().filename().string());
    }
    // The order of a directory listing is unspecified; sorting keeps the Language menu the same
    // from one opening to the next.
    std::sort(codes.begin(), codes.end());
    return codes;
}

std::string LanguageCaption(const std::string& Code) {
    // The code's name comes from the catalogues of language names when they are installed.
    const std::string folder = LocaleFolder();
    // The binding is repeated at each call because the locale folder can be changed while the
    // program runs. The UTF-8 codeset makes gettext return text in that encoding, whatever the
    // locale's own encoding is.
    bindtextdomain("languagecodes", folder.c_str());
    bind_textdomain_codeset("languagecodes", "UTF-8");
    bindtextdomain("languages", folder.c_str());
    bind_textdomain_codeset("languages", "UTF-8");
    // Two lookups in a row: the inner one turns the code into a language name, the outer one
    // translates that name. dgettext returns its argument when it finds nothing, so without these
    // catalogues "de" becomes "de (de)". The code in brackets must stay last, since LanguageCodeOf
    // reads it back from the caption.
    const std::string name = dgettext("languages", dgettext("languagecodes", Code.c_str()));
    return name + " (" + Code + ")";
}

std::string LanguageCodeOf(const std::string& Caption) {
    // The last bracket is searched because a language name may have brackets of its own:
    // "Portuguese (Brazil) (pt_BR)" gives "pt_BR". A caption without a bracket, such as "English",
    // gives an empty code. If the closing bracket is missing, the rest of the caption is taken.
    const std::string::size_type open = Caption.find_last_of('(');
    if (open == std::string::npos) return std::string();
    const std::string rest = Caption.substr(open + 1);
    return rest.substr(0, rest.find(')'));
}

std::string CurrentLanguage() { return MenusCurrentLanguage(); }

bool AnyOpenProjectModified() {
    for (int i = 0; i < Projects().Count(); ++i)
        if (TProject* p = Projects().GetProject(i); p && p->Modified()) return true;
    return false;
}

// ---------------- building the menus ----------------

QAction* TMDIChild::MenuItem(const char* Name) const {
    // The search goes down through all submenus. It starts from the window's own bar even while
    // the menus are merged, because merging shows the actions in another bar without changing
    // their parents. The comparison is exact, and the first match is returned.
    for (QAction* a : FMainMenu->findChildren<QAction*>())
        if (a->objectName() == QLatin1String(Name)) return a;
    return nullptr;
}

// Needs FMainMenu and FReportsMenu to exist, since each top menu is inserted just before Reports;
// the order of the blocks below is therefore the order on the bar. The map panel may not exist
// yet: the handlers read FMap when they run, not when they are connected.
void TMDIChild::BuildMenus() {
    // File
    FFileMenu = MenusSub(FMainMenu, "FileMenu", "File");
    FFileMenu->setObjectName("FileMenu");
    FMainMenu->insertMenu(FReportsMenu->menuAction(), FFileMenu);
    OnCommand(MenusItem(FFileMenu, "FileNewItem", "New..."), this, [] {
        if (TProject* p = Projects().NewDlg()) p->Activate();
    });
    OnCommand(MenusItem(FFileMenu, "FileOpenItem", "Open...", "Open another map"), this, [] {
        if (TProject* p = Projects().AddDlg()) p->Activate();
    });
    OnCommand(MenusItem(FFileMenu, "SaveItem", "Save"), this, [this] { SaveItemClick(); });
    OnCommand(MenusItem(FFileMenu, "SaveallItem", "Save all"), this, [this] { SaveallItemClick(); });
    OnCommand(MenusItem(FFileMenu, "CloseItem", "Close", "Close this map"), this, [this] { CloseItemClick(); });
    OnCommand(MenusItem(FFileMenu, "Closeall1", "Close all"), this, [this] { Closeall1Click(); });
    FFileMenu->addSeparator()->setObjectName("N5");
    OnCommand(MenusItem(FFileMenu, "Import1", "Import..."), this, [this] { Import1Click(); });
    OnCommand(MenusItem(FFileMenu, "Export1", "Export..."), this, [this] { Export1Click(); });
    // The commands that draw a picture go through RunPictureCommand, which keeps a second one from
    // starting and holds back a close until the drawing has ended.
    OnCommand(MenusItem(FFileMenu, "Saveimage1", "Save image..."), this,
              [this] { RunPictureCommand([this] { Saveimage1Click(); }); });
    QMenu* clipboard = MenusSub(FFileMenu, "Clipboard1", "Clipboard");
    OnCommand(MenusItem(clipboard, "Copyasbitmap1", "Copy bitmap"), this,
              [this] { RunPictureCommand([this] { CopyBitmapItemClick(); }); });
    OnCommand(MenusItem(clipboard, "Copyasmetafile1", "Copy metafile"), this,
              [this] { RunPictureCommand([this] { CopyMetafileItemClick(); }); });
    FFileMenu->addSeparator()->setObjectName("N7");
    OnCommand(MenusItem(FFileMenu, "FilePrintItem", "Print", "Print current view"), this,
              [this] { FilePrintItemClick(); });
    OnCommand(MenusItem(FFileMenu, "FilePrintSetupItem", "Print setup...", "Change printer setup"), this,
              [this] { PrintSetup(); });
    FFileMenu->addSeparator()->setObjectName("N4");
    OnCommand(MenusItem(FFileMenu, "FileExitItem", "Exit", "Exit Tarvik"), this, [] {
        if (TMainForm* main = MainForm()) main->close();
    });
    // The menu's state is brought up to date at each opening, so nothing has to track changes of
    // the projects in between.
    OnMenuShow(FFileMenu, this, [this] { FileMenuClick(); });

    // View
    FViewMenu = MenusSub(FMainMenu, "MenuItem2", "View");
    FViewMenu->setObjectName("MenuItem2");
    FMainMenu->insertMenu(FReportsMenu->menuAction(), FViewMenu);
    QAction* redraw = MenusItem(FViewMenu, "RedrawItem", "Redraw");
    redraw->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    OnCommand(redraw, this, [this] { FMap->InvalidateMap(false); });
    QAction* stop = MenusItem(FViewMenu, "StopDrawingItem", "Stop drawing");
    // Ctrl+S belongs to Stop drawing and Ctrl+Z, below, to Clear selection. Neither is free for a
    // Save or Undo item: Qt treats a shortcut shared by two active actions as ambiguous and
    // triggers neither.
    stop->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    OnCommand(stop, this, [this] { FMap->StopDrawing(); });
    QAction* clear = MenusItem(FViewMenu, "ClearTagsItem", "Clear selection");
    clear->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    OnCommand(clear, this, [this] { FMap->ClearTags(); });
    FViewMenu->addSeparator()->setObjectName("MenuItem6");
    // Views and Goto are created empty. MenuItem2Click fills them at each opening of the View
    // menu, or hides them when there is nothing to offer.
    MenusSub(FViewMenu, "ViewsItem", "Views");
    MenusSub(FViewMenu, "GotoItem", "Goto");
    FZoomMenu = MenusSub(FViewMenu, "MenuItem7", "Zoom");
    FViewMenu->addSeparator()->setObjectName("MenuItem16");
    QAction* preview = MenusItem(FViewMenu, "PrintPreviewItem", "Print preview", "Toggle print preview mode");
    // Qt flips the tick on each click by itself. MenuItem2Click sets it again from the panel at
    // each opening, so it also follows a preview switched on or off elsewhere.
    preview->setCheckable(true);
    OnCommand(preview, this, [this] { PrintPreviewItemClick(); });
    OnCommand(MenusItem(FViewMenu, "Design1", "Design"), this, [] {
        // Goes through the main window's button rather than calling the command directly, so that
        // the button's pressed state and the command stay together.
        if (TMainForm* main = MainForm()) MenusPressAndClick(main->DesignBtn());
    });
    OnCommand(MenusItem(FViewMenu, "TablesItem", "Database manager"), this, [] {
        if (TMainForm* main = MainForm()) MenusPressAndClick(main->TablesBtn());
    });
    FViewMenu->addSeparator()->setObjectName("N6");
    QMenu* globe = MenusSub(FViewMenu, "InGoogleEarth1", "In Google Earth");
    for (const auto& [name, caption, command] : std::vector<std::tuple<const char*, const char*, int>>{
             {"GoogleEarth1", "Current location", 0}, {"GoogleEarth2", "Tags as placemarks", 1},
             {"GoogleEarth3", "Selected features", 2}}) {
        // Copied into a plain variable because a lambda can't capture a structured binding before
        // C++20. The two loops further down copy theirs for the same reason.
        const int run = command;
        OnCommand(MenusItem(globe, name, caption), this, [this, run] { GoogleEarthClick(run); });
    }
    QMenu* osm = MenusSub(FViewMenu, "InOpenStreetMap1", "In OpenStreetMap");
    OnCommand(MenusItem(osm, "Currentlocation1", "Current location"), this,
              [this] { MeasureCommand(&TMapMeasure::Currentlocation1Click); });
    OnCommand(MenusItem(osm, "Selectedfeature1", "Selected feature"), this,
              [this] { MeasureCommand(&TMapMeasure::Selectedfeature1Click); });
    // Whether a feature can be shown is asked when the submenu opens, as the selection may have
    // changed since the last time.
    OnMenuShow(osm, this, [this] { MenuItem("Selectedfeature1")->setEnabled(Measure().SelectedFeatureEnabled()); });
    OnMenuShow(FViewMenu, this, [this] { MenuItem2Click(); });

    // View > Zoom
    struct ZoomEntry {
        const char* Name;
        const char* Caption;
        const char* Hint;
        // The letter alone; the loop below combines it with Ctrl, so Key_I becomes Ctrl+I.
        Qt::Key Key;
        std::function<void()> Run;
    };
    const std::vector<ZoomEntry> zooms = {
        {"ZoomInItem", "In", "Zoom in", Qt::Key_I, [this] { ZoomInItemClick(); }},
        {"ZoomOutItem", "Out", "Zoom out", Qt::Key_O, [this] { ZoomOutItemClick(); }},
        {"ZoomAllItem", "All", "Zoom all", Qt::Key_A, [this] { FMap->ZoomAll(); }},
        {"ZoomPreviousItem", "Previous", "Zoom previous", Qt::Key_B, [this] { FMap->ZoomPrevious(); }},
        {"ZoomTagsItem", "to Selection", "Zoom to selection", Qt::Key_T, [this] { FMap->ZoomTags(); }},
    };
    for (const ZoomEntry& z : zooms) {
        QAction* a = MenusItem(FZoomMenu, z.Name, z.Caption, z.Hint);
        a->setShortcut(QKeySequence(Qt::CTRL | z.Key));
        OnCommand(a, this, z.Run);
    }
    OnCommand(MenusItem(FZoomMenu, "ZoomScaleItem", "to Position/scale..."), this, [this] { ZoomToScale(); });
    // Empty until MenuItem7Click fills it; it stays hidden while no other project is there to take
    // a location from.
    MenusSub(FZoomMenu, "ZoomSameLocationItem", "to Same location in");
    OnCommand(MenusItem(FZoomMenu, "ZoomSavedItem", "Save location...", "Save current location to appear in Goto menu"),
              this, [this] { FMap->SaveZoomDlg(); });
    OnMenuShow(FZoomMenu, this, [this] { MenuItem7Click(); });


    // Select
    FSelectMenu = MenusSub(FMainMenu, "Select1", "Select");
    FSelectMenu->setObjectName("Select1");
    FMainMenu->insertMenu(FReportsMenu->menuAction(), FSelectMenu);
    // The selection dialogs are the main window's, acting on the active map.
    for (const auto& [name, caption, run] :
         std::vector<std::tuple<const char*, const char*, void (TMainForm::*)()>>{
             {"Attributeselect1", "Attribute select...", &TMainForm::AttributeSelect},
             {"Proximityselect1", "Proximity select...", &TMainForm::ProximitySelect},
             {"Containmentselect1", "Containment select...", &TMainForm::ContainmentSelect}}) {
        auto command = run;
        // The main window is looked up at the click, and without one the item does nothing. The
        // pointer to member lets one loop bind all three dialogs.
        OnCommand(MenusItem(FSelectMenu, name, caption), this, [command] {
            if (TMainForm* main = MainForm()) (main->*command)();
        });
    }
    QAction* route = MenusItem(FSelectMenu, "Optimalrouteselect1", "Optimal route select...");
    route->setVisible(false);
    OnCommand(route, this, [this] { MeasureCommand(&TMapMeasure::OptimalRouteSelect); });
    FSelectMenu->addSeparator()->setObjectName("N2");
    OnCommand(MenusItem(FSelectMenu, "Invertselection1", "Invert selection"), this,
              [this] { Invertselection1Click(); });

    // Calculate
    FCalculateMenu = MenusSub(FMainMenu, "CalculateItem", "Calculate");
    FCalculateMenu->setObjectName("CalculateItem");
    FMainMenu->insertMenu(FReportsMenu->menuAction(), FCalculateMenu);
    for (const auto& [name, caption, hint, command] :
         std::vector<std::tuple<const char*, const char*, const char*, void (TMapMeasure::*)()>>{
             {"CalculateDistanceItem", "Distance", "Calculate direct distance between tags", &TMapMeasure::CalcDistance},
             {"CalculateAreaItem", "Area", "Calculate the area of an entity", &TMapMeasure::CalcArea},
             {"CalculatePerimeterItem", "Perimeter/length", "Calculate the perimeter of an entity",
              &TMapMeasure::CalcPerimeter},
             {"CalculateCentroidItem", "Centroid", "Calculate the centroid of an entity", &TMapMeasure::CalcCentroid}}) {
        auto run = command;
        OnCommand(MenusItem(FCalculateMenu, name, caption, hint), this, [this, run] { MeasureCommand(run); });
    }

    // Tools
    FToolsMenu = MenusSub(FMainMenu, "ToolsMenu", "Tools");
    FToolsMenu->setObjectName("ToolsMenu");
    FMainMenu->insertMenu(FReportsMenu->menuAction(), FToolsMenu);
    QMenu* thematic = MenusSub(FToolsMenu, "hematicmapping1", "Thematic mapping");
    OnCommand(MenusItem(thematic, "Createthematicquery1", "Create thematic query..."), this,
              [this] { CreateThematicQueryClick(); });
    OnCommand(MenusItem(thematic, "Editexistingquery1", "Edit existing query..."), this,
              [this] { EditExistingQueryClick(); });
    QMenu* gps = MenusSub(FToolsMenu, "GPS1", "GPS");
    // The GPS commands open ports and devices, and their failures are reported here.
    OnCommand(MenusItem(gps, "GPSSetupItem", "Setup..."), this, [this] { MenusRun([this] { GPSSetupItemClick(); }); });
    QAction* trackPosition = MenusItem(gps, "TrackpositionItem", "Show position");
    trackPosition->setCheckable(true);
    OnCommand(trackPosition, this, [this] {
        MenusRun([this] { TrackpositionItemClick(); });
        // The tick shows what the command left, started or not.
        GPS1Click();
    });
    QAction* trackRoute = MenusItem(gps, "Trackroute1", "Capture track");
    trackRoute->setCheckable(true);
    trackRoute->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    // Qt also treats a hidden action as disabled, so its shortcut does nothing until the item is
    // shown.
    trackRoute->setVisible(false);
    // Qt has already flipped the tick by the time this runs. Flipping it back gives
    // Trackroute1Click the state from before the click, and a capture that doesn't start leaves no
    // false tick. setChecked does not emit triggered, so the handler does not call itself.
    OnCommand(trackRoute, this, [this, trackRoute] {
        // The command decides the check itself.
        trackRoute->setChecked(!trackRoute->isChecked());
        MenusRun([this] { Trackroute1Click(); });
    });
    QAction* capturePosition = MenusItem(gps, "Captureposition1", "Capture position");
    capturePosition->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    capturePosition->setVisible(false);
    OnCommand(MenusItem(gps, "Viewrawdata1", "View raw data..."), this,
              [this] { MenusRun([this] { Viewrawdata1Click(); }); });
    OnMenuShow(gps, this, [this] { GPS1Click(); });
    FLanguageMenu = MenusSub(FToolsMenu, "Language1", "Language");
    // Must be the first item of this menu: Language1Click keeps the item at index 0 and rebuilds
    // those after it.
    QAction* english = MenusItem(FLanguageMenu, "English1", "English");
    english->setCheckable(true);
    OnCommand(english, this, [this] { LanguageClick("English"); });
    OnMenuShow(FLanguageMenu, this, [this] { Language1Click(); });
    FToolsMenu->addSeparator()->setObjectName("N1");
    FMaintenanceMenu = MenusSub(FToolsMenu, "Maintenance1", "Maintenance");
    // The two regenerate items get no command here. Maintenance1Click gives them either a command
    // or a submenu, depending on how many projects are open.
    MenusItem(FMaintenanceMenu, "RegenerateIndexesItem", "Regenerate indexes");
    MenusItem(FMaintenanceMenu, "RegenerateQueriesItem", "Regenerate queries");
    OnCommand(MenusItem(FMaintenanceMenu, "UpgradetoTarvik5Item", "Upgrade to Tarvik 5"), this, [this] {
        if (TProject* p = Project()) p->UpgradeTarvik4();
    });
    OnMenuShow(FMaintenanceMenu, this, [this] { Maintenance1Click(); });
    // Called once now so that the regenerate items work before the menu has ever been opened. It
    // has to follow the creation of all three items, which it finds by name.
    Maintenance1Click();
    // Comes last because it adds to the Tools and Select menus, which must exist by then.
    BuildFeatureCommandMenus();
}

void TMDIChild::MergeMenus(bool Merge) {
    TMainForm* main = MainForm();
    // A repeated call with the same value changes nothing. Without this test a second merge would
    // move the menus again, and an unmerge that had no merge before it would work on a bar that
    // doesn't hold them.
    if (!main || Merge == FMenusMerged) return;
    QMenuBar* bar = main->menuBar();
    QAction* mainFile = main->FileMenu() ? main->FileMenu()->menuAction() : nullptr;
    // The window's bar keeps its list while merged, as an action can stand in several widgets at
    // once. The list therefore also includes a menu that MergeAddedMenu put in later, and
    // unmerging takes that one out too.
    const QList<QAction*> own = FMainMenu->actions();
    if (Merge) {
        // After the main File menu's place, before the main window's other menus.
        const QList<QAction*> mainItems = bar->actions();
        // With main menus File, A and B, File is at 0 and the insertion point is A, so the bar
        // becomes File (then hidden), the window's menus, A, B. If there is no main File menu, or
        // nothing follows it, the point is null and the menus go to the end.
        const qsizetype at = mainFile ? mainItems.indexOf(mainFile) : -1;
        QAction* before = at >= 0 && at + 1 < mainItems.size() ? mainItems[at + 1] : nullptr;
        bar->insertActions(before, own);
        if (mainFile) mainFile->setVisible(false);
        FMainMenu->hide();
    } else {
        // The menus leave the main window's bar; the window's own bar stays hidden, so that
        // the program shows one menu bar however its windows are arranged.
        for (QAction* a : own) bar->removeAction(a);
        if (mainFile) mainFile->setVisible(true);
    }
    FMenusMerged = Merge;
}

void TMDIChild::MergeAddedMenu(QAction* MenuAction) {
    TMainForm* main = MainForm();
    // While the menus are not merged nothing needs doing: the next merge takes the whole list of
    // the window's bar, the new menu included.
    if (!main || !FMenusMerged || !MenuAction) return;
    QMenuBar* bar = main->menuBar();
    const QList<QAction*> own = FMainMenu->actions();
    const qsizetype at = own.indexOf(MenuAction);
    QAction* before = nullptr;
    // The menu must already be in the window's own bar. With File, Tools, Scripts, Reports there,
    // Scripts is at 2, so Tools is looked up in the main bar and the action now following it
    // becomes the insertion point. If the menu comes first, or its neighbour isn't in the main
    // bar, it goes to the end.
    if (at > 0) {
        const QList<QAction*> items = bar->actions();
        const qsizetype prev = items.indexOf(own[at - 1]);
        if (prev >= 0 && prev + 1 < items.size()) before = items[prev + 1];
    }
    bar->insertAction(before, MenuAction);
}

// ---------------- File ----------------

void TMDIChild::FileMenuClick() {
    TProject* p = Project();
    MenuItem("SaveItem")->setEnabled(p && p->Modified());
    // Any modified project can be saved from here, not only this window's.
    MenuItem("SaveallItem")->setEnabled(AnyOpenProjectModified());
    // Stands before the early return below, so that a recent list emptied in the meantime leaves
    // no old entries in the menu.
    MenusRemoveAdded(FFileMenu);
    if (!RecentProjects() || RecentProjects()->Count() == 0) return;
    const TRecentMenu recent = RecentProjectsMenu(*RecentProjects());
    QList<QAction*> items;
    for (const TRecentMenuItem& item : recent.Items) {
        auto* a = new QAction(QStr(item.Caption), FFileMenu);
        a->setData(MenusAddedTag);
        // The handler runs long after this function has returned, so it keeps its own copy of the
        // caption; the list it comes from is local.
        const std::string caption = item.Caption;
        OnCommand(a, this, [caption] { OpenRecentItem(caption); });
        items.append(a);
    }
    if (recent.More) {
        auto* all = new QAction(MenusTr("0 All recent projects..."), FFileMenu);
        all->setData(MenusAddedTag);
        OnCommand(all, this, [] {
            if (TProject* chosen = Projects().AddRecentDlg()) chosen->Activate();
        });
        items.append(all);
    }
    auto* separator = new QAction(FFileMenu);
    separator->setSeparator(true);
    // The separator carries the tag as well. Otherwise each opening of the menu would leave one
    // more line behind.
    separator->setData(MenusAddedTag);
    items.append(separator);
    // Everything goes in front of Exit in one step, so the order is the recent projects, the entry
    // for all of them, the separator and then Exit.
    FFileMenu->insertActions(MenuItem("FileExitItem"), items);
}

void TMDIChild::SaveallItemClick() { SaveAllModified(); }

void TMDIChild::CloseItemClick() {
    TProject* p = Project();
    // CanClose comes first because it can still refuse. Once the project has left the list, its
    // window closes without the save question.
    if (p && p->CanClose()) Projects().Remove(p);
}

void TMDIChild::Closeall1Click() { CloseAllProjects(); }

void TMDIChild::Import1Click() {
    if (TProject* p = Project()) p->GeoFeatures()->ImportDlg(FMap->DrawTarget());
}

bool TMDIChild::AskFeatureClasses() {
    // Emptied before anything can fail, so that a cancelled dialog or a window without a project
    // doesn't leave the previous choice in place.
    FSelectedFeatures.clear();
    TProject* p = Project();
    if (!p) return false;
    // A dialog that was accepted with nothing chosen counts as no choice.
    return SelectFeaturesDlg(Translate("Export"), p, FSelectedFeatures) && !FSelectedFeatures.empty();
}

void TMDIChild::Export1Click() {
    TProject* p = Project();
    if (!p) return;
    if (!p->CapabilitySupported(TCapability::capExport)) p->UserLogonDlg();
    // Selected entities take precedence, and the class dialog is asked only when none are
    // selected. The iterator stays null when the dialog is cancelled or the choice contains no
    // class, and then no export starts.
    TSelections& selections = FMap->DrawTarget()->Selections();
    std::unique_ptr<TEntityIterator> it;
    if (selections.Entities().Count() > 0) {
        it = std::make_unique<TEntityIterator>(&selections.Entities(), nullptr);
    } else if (AskFeatureClasses()) {
        std::vector<TGeoFeature*> classes;
        for (TObject* o : FSelectedFeatures) {
            // The dialog can return classes and whole projects mixed together; an object that is
            // neither is passed over.
            if (auto* f = dynamic_cast<TGeoFeature*>(o)) {
                classes.push_back(f);
            } else if (auto* project = dynamic_cast<TProject*>(o)) {
                // A project stands for its top-level classes.
                for (int i = 0; i < project->GeoFeatures()->Count(); ++i)
                    if (auto* top = dynamic_cast<TGeoFeature*>(project->GeoFeatures()->GetItem(i)))
                        classes.push_back(top);
            }
        }
        if (!classes.empty()) it = std::make_unique<TEntityIterator>(classes);
    }
    // The iterator is only lent to the dialog and is destroyed when this function returns.
    if (it) p->ExportDlg(it.get());
}

void TMDIChild::Saveimage1Click() {
    if (!Project()) return;
    TFileDialogParams params;
    params.Title = Translate("Save image");
    params.Filter = Translate(
        "Portable Network Graphics (*.png)|*.png|JPEG image (*.jpg;*.jpeg)|*.jpg;*.jpeg|Windows Bitmap "
        "(*.bmp)|*.bmp|Scalable Vector Graphics (*.svg)|*.svg|Flash file (*.swf)|*.swf");
    if (!UIServices().SaveDialog(params) || params.FileName.empty()) return;
    // SaveImageTo reports a file it can't create by throwing. The message is shown here, so a
    // failed save ends the command without reaching the general error handling.
    try {
        SaveImageTo(params.FileName);
    } catch (const Exception& e) {
        ShowMessage(e.Message());
    }
}

bool TMDIChild::SaveImageTo(const std::string& FileName) {
    if (!Project()) return false;
    switch (ImageKindOf(FileName)) {
        case TImageKind::ikBmp:
        case TImageKind::ikPng: {
            std::unique_ptr<TBitmap> bitmap = FMap->GetBitmapDlg();
            // No bitmap means either that the settings were cancelled or that the drawing was
            // stopped. Only the second gets a message, since the user already knows about a
            // cancel.
            if (!bitmap) {
                if (FMap->LastOutputStopped()) ShowMessage(Translate(NoPictureWritten));
                return false;
            }
            const QImage image = BitmapToImage(*bitmap);
            // The two formats part here: PNG has its own writer, while BMP goes through QImage
            // after conversion to 24-bit colour, which has no alpha channel. QImage only returns
            // false on failure, so that is turned into the exception the caller shows.
            if (ImageKindOf(FileName) == TImageKind::ikPng) {
                SaveInterlacedPng(image, FileName);
            } else if (!image.convertToFormat(QImage::Format_RGB888).save(QString::fromStdString(FileName), "BMP")) {
                throw EFCreateError(Format("Cannot create file \"%s\".", FileName.c_str()));
            }
            return true;
        }
        case TImageKind::ikSvg: {
            TPage& page = *FMap->Page();
            TDrawTarget& target = *FMap->DrawTarget();
            // The target's pixel size is divided by the preview factor: a width of 800 with a
            // factor of 0.5 asks for a picture 1600 wide. The two directions have separate
            // factors. CopyMetafileItemClick asks for its picture in the same way.
            std::unique_ptr<TMetafile> picture =
                FMap->GetMetafile(RoundEven(target.PiWidth() / page.XPreviewFactor),
                                  RoundEven(target.PiHeight() / page.YPreviewFactor), 0);
            if (!picture) {
                if (FMap->LastOutputStopped()) ShowMessage(Translate(NoPictureWritten));
                return false;
            }
            picture->SaveToFile(FileName);
            return true;
        }
        case TImageKind::ikJpeg:
            // The dialog asks for the settings and also writes the file, so its result is the
            // result of the save.
            if (FMap->SaveJpegDlg(FileName)) return true;
            return false;
        case TImageKind::ikSwf: {
            std::unique_ptr<TSWFStream> movie = FMap->GetSWF(600, 600, 1);
            if (!movie) return false;
            movie->SaveToFile(FileName);
            return true;
        }
        case TImageKind::ikNone: break;
    }
    return false;
}

void TMDIChild::RunPictureCommand(const std::function<void()>& Command) {
    // Drawing can let events through, so a second picture command could arrive while the first
    // still runs; it is dropped, not queued.
    if (FMap->OutputRunning()) return;
    // Remembers just the items that were enabled, so that one disabled for another reason stays
    // disabled afterwards. The guarded pointers become null if an item is destroyed while the
    // command runs.
    std::vector<QPointer<QAction>> disabled;
    // The search goes down into submenus, so it also finds the two Clipboard items.
    for (const char* name : {"Saveimage1", "Copyasbitmap1", "Copyasmetafile1", "FilePrintItem"})
        if (auto* a = FFileMenu->findChild<QAction*>(QLatin1String(name)); a && a->isEnabled()) {
            a->setEnabled(false);
            disabled.emplace_back(a);
        }
    // Runs on every way out, an exception from the command included; otherwise the items would
    // stay disabled. The list it refers to is declared before it and so is still alive when it
    // runs.
    TScopeGuard after([this, &disabled] {
        for (const QPointer<QAction>& a : disabled)
            if (a) a->setEnabled(true);
        // If something else is still drawing, the request is left standing for the paint that ends
        // it. Otherwise the flag is cleared first, so that one request leads to one close.
        if (FDoClose && !FMap->DrawingAnything()) {
            FDoClose = false;
            // Queued so that the window closes from the event loop, after this function and the
            // menu handler above it have returned. Closing here could destroy the window while its
            // own code is still running. Qt drops the call if the window is gone by then.
            QMetaObject::invokeMethod(this, [this]() { close(); }, Qt::QueuedConnection);
        }
    });
    Command();
}

void TMDIChild::CopyBitmapItemClick() {
    if (!Project()) return;
    TPage& page = *FMap->Page();
    TDrawTarget& target = *FMap->DrawTarget();
    TBitmapSettings s;
    // The dialog starts from the size of the target divided by the preview factor, in pixels,
    // together with the target's size in millimetres. The user may change these values before the
    // bitmap is drawn.
    const int pw = RoundEven(target.PiWidth() / page.XPreviewFactor);
    const int ph = RoundEven(target.PiHeight() / page.YPreviewFactor);
    s.SetPhysicalWidth(pw);
    s.SetPhysicalHeight(ph);
    s.SetActualWidth(target.MmWidth());
    s.SetActualHeight(target.MmHeight());
    if (!TMapPanel::AskBitmapSettings(s)) return;
    // The printed size with its fractions, as Save image passes it.
    std::unique_ptr<TBitmap> bitmap =
        FMap->GetBitmap(RoundEven(s.PhysicalWidth()), RoundEven(s.PhysicalHeight()), s.ActualWidth(), s.ActualHeight());
    // Without a bitmap, for example after a stopped drawing, the clipboard keeps what it had.
    if (bitmap) QApplication::clipboard()->setImage(BitmapToImage(*bitmap));
}

void TMDIChild::CopyMetafileItemClick() {
    if (!Project()) return;
    TPage& page = *FMap->Page();
    TDrawTarget& target = *FMap->DrawTarget();
    std::unique_ptr<TMetafile> picture = FMap->GetMetafile(RoundEven(target.PiWidth() / page.XPreviewFactor),
                                                           RoundEven(target.PiHeight() / page.YPreviewFactor), 0);
    if (picture) picture->CopyToClipboard();
}

namespace {
// Holds the installed answer for the whole program. A std::function set from nullptr is empty and
// tests false, which brings the system dialog back.
TAskPrintSetup& MenusPrintSetupAsker() {
    static TAskPrintSetup ask;
    return ask;
}
}  // namespace

void SetAskPrintSetup(TAskPrintSetup Ask) { MenusPrintSetupAsker() = std::move(Ask); }

bool AskPrintSetup(QPrinter& Printer) {
    if (MenusPrintSetupAsker()) return MenusPrintSetupAsker()(Printer);
    QPageSetupDialog dialog(&Printer, QApplication::activeWindow());
    return dialog.exec() == QDialog::Accepted;
}

void TMDIChild::PrintSetup() {
    // The current printer is set up: the preview shows it and Print prints on it.
    if (!HasPrinter()) UseDefaultPrinter(ProjectFolder(Project()));
    // Only a Qt printer has a page setup to offer. With any other kind, or after a cancel, the
    // settings stay as they were.
    auto* printer = dynamic_cast<TQtPrinter*>(&Printer());
    if (!printer || !AskPrintSetup(*printer->QtPrinter())) return;
    // The sheet and its orientation as chosen, for the page, the preview and the job.
    printer->TakeSettings();
    // Only the preview depends on the sheet, so an ordinary map view is spared the redraw.
    if (FMap->PrintPreview()) FMap->InvalidateMap(false);
}

void TMDIChild::MeasureCommand(void (TMapMeasure::*Command)()) {
    // Measure() is called inside the try as well, so an error while the measuring object is
    // obtained is reported like one from the command itself.
    try {
        (Measure().*Command)();
    } catch (...) {
        HandleEventException();
    }
}

// ---------------- View ----------------

void TMDIChild::MenuItem2Click() {
    TProject* p = Project();
    TMainForm* main = MainForm();
    QAction* views = MenuItem("ViewsItem");
    QAction* gotoItem = MenuItem("GotoItem");
    MenuItem("PrintPreviewItem")->setChecked(FMap->PrintPreview());
    // A single view leaves nothing to switch to, so the submenu appears from two views on.
    const bool manyViews = p && ViewsMenuEntries(p).size() > 1;
    // Saved locations are looked up for the active view, so the Goto submenu can come and go as
    // the view changes.
    const bool saved = p && !GotoMenuEntries(p, FMap->DrawTarget()->ActiveViewId()).empty();
    views->setVisible(manyViews);
    gotoItem->setVisible(saved);
    if (main && manyViews) {
        // Cleared before each filling, as the loader would otherwise add its entries after those
        // of the last opening.
        views->menu()->clear();
        main->LoadViewsMenu(views->menu());
    }
    if (main && saved) {
        gotoItem->menu()->clear();
        main->LoadGotoMenu(gotoItem->menu());
    }
}

void TMDIChild::MenuItem7Click() {
    QAction* same = MenuItem("ZoomSameLocationItem");
    const bool others = Projects().PrimaryCount() > 1;
    same->setVisible(others);
    if (TMainForm* main = MainForm(); main && others) {
        same->menu()->clear();
        main->LoadZoomSameLocationMenu(same->menu());
    }
}

void TMDIChild::ZoomInItemClick() {
    FMap->SetPopupInfo(false);
    FNavBar->SetClickMode(TClickMode::cmZoomIn);
    // The scale is the number after "1:", so halving it enlarges the map: from 1:10000 to 1:5000.
    FMap->SetScale(FMap->Scale() / 2);
}

void TMDIChild::ZoomOutItemClick() {
    FMap->SetPopupInfo(false);
    FNavBar->SetClickMode(TClickMode::cmZoomIn);
    // Doubling shows twice the ground distance in each direction: from 1:10000 to 1:20000.
    FMap->SetScale(FMap->Scale() * 2);
}

void TMDIChild::ZoomToScale() { FMap->ZoomToScaleDlg(TDPoint{0, 0}, true); }

// ---------------- Select ----------------

void TMDIChild::Invertselection1Click() {
    TSelections& selections = FMap->DrawTarget()->Selections();
    // Inverting needs a selection to start from. With nothing selected the command leaves the map
    // alone and does not select everything.
    if (selections.Count() == 0) return;
    selections.Invert();
    FMap->Repaint(false);
}

// ---------------- Tools ----------------

void TMDIChild::CreateThematicQueryClick() {
    TProject* p = Project();
    if (!p) return;
    auto* feature =
        dynamic_cast<TGeoFeature*>(SelectFeatureDlg(p, nullptr, TFeatureTypes5(), false, false, false, nullptr));
    // Covers both a cancelled dialog and a class that has no list of queries.
    if (!feature || !feature->GeoQueries()) return;
    // The query is added first because its properties dialog is its own method. On Cancel it is
    // deleted again, so no half-made query stays in the class.
    TGeoQuery* query = feature->GeoQueries()->Add();
    if (!query->PropertiesDlg()) {
        query->Delete();
        return;
    }
    TMapView* view = FMap->ActiveView();
    // Without an active view the query is still kept in its class; it just gets no display.
    if (view) {
        TDisplay* display = view->Displays()->Add();
        display->Assign(query);
    }
    FMap->InvalidateMap(false);
}

void TMDIChild::EditExistingQueryClick() {
    TProject* p = Project();
    if (!p) return;
    TSelectFeatureOptions options;
    options.Include(TSelectFeatureOption::sfQueriesOnly);
    auto* query = dynamic_cast<TGeoQuery*>(SelectFeatureInViewDlg(Translate("Select thematic query"), p, options,
                                                                  FMap->DrawTarget(), FMap->ActiveView(), nullptr,
                                                                  TFeatureTypes5(), nullptr));
    if (query && query->PropertiesDlg()) FMap->InvalidateMap(false);
}

void TMDIChild::Language1Click() {
    // "English" stays first; the catalogues follow it.
    const QList<QAction*> items = FLanguageMenu->actions();
    // Starts at 1 to keep "English". The loop runs over a copy of the list, so removing items does
    // not shift the indexes.
    for (int i = 1; i < items.size(); ++i) {
        FLanguageMenu->removeAction(items[i]);
        items[i]->deleteLater();
    }
    const std::string current = CurrentLanguage();
    MenuItem("English1")->setChecked(current.empty());
    for (const std::string& code : CatalogueLanguages(LocaleFolder(), "default")) {
        const std::string caption = LanguageCaption(code);
        QAction* a = FLanguageMenu->addAction(QStr(caption));
        a->setCheckable(true);
        a->setChecked(code == current);
        // The caption is passed on rather than the code. LanguageClick takes the code out of the
        // brackets, so one function serves these items and "English" alike.
        OnCommand(a, this, [this, caption] { LanguageClick(caption); });
    }
}

void TMDIChild::LanguageClick(const std::string& Caption) {
    // "Deutsch (de)" gives "de", while "English" gives an empty code.
    const std::string code = LanguageCodeOf(Caption);
    MenusCurrentLanguage() = code;
    // The catalogue folder and the language must both be set before the windows are translated,
    // because the new texts are looked up during that last step.
    SetTextDomain("default", LocaleFolder());
    SetLanguage(code);
    // Every window on the screen, its menus and its open dialogs, takes the new language at once.
    for (QWidget* top : QApplication::topLevelWidgets()) TranslateWindow(top);
}

void TMDIChild::RegenerateClick(bool Indexes, bool AllOpen) {
    TProject* p = Project();
    if (!p) return;
    if (!AllOpen) {
        if (Indexes)
            p->RegenIndexes();
        else
            p->RegenQueries();
        FMap->InvalidateMap(false);
        return;
    }
    BusyHandler().Start(Translate(Indexes ? "Regenerating indexes" : "Regenerating queries"), mtInfo, true);
    // Ends the busy display even if a project throws half-way through the loop.
    TScopeGuard end([] { BusyHandler().Stop(); });
    for (int i = 0; i < Projects().Count(); ++i) {
        TProject* each = Projects().GetProject(i);
        // Goes on with the next project when a place in the list is empty.
        if (!each) continue;
        if (Indexes)
            each->RegenIndexes();
        else
            each->RegenQueries();
    }
    FMap->InvalidateMap(false);
}

void TMDIChild::Maintenance1Click() {
    const bool several = Projects().Count() > 1;
    for (const bool indexes : {true, false}) {
        QAction* item = MenuItem(indexes ? "RegenerateIndexesItem" : "RegenerateQueriesItem");
        if (!item) continue;
        // Removes whatever command the item has, because this function runs at each opening.
        // Otherwise the connections would pile up, and after three openings one click would
        // regenerate three times.
        QObject::disconnect(item, &QAction::triggered, nullptr, nullptr);
        if (several) {
            // The submenu is built once and kept while several projects stay open. When the count
            // drops back to one, the branch below takes it away and the item runs the command
            // directly again.
            if (!item->menu()) {
                auto* sub = new QMenu(FMaintenanceMenu);
                QAction* active = sub->addAction(MenusTr("Active map"));
                active->setObjectName(indexes ? "RegenerateIndexesActive" : "RegenerateQueriesActive");
                OnCommand(active, this, [this, indexes] { RegenerateClick(indexes, false); });
                QAction* all = sub->addAction(MenusTr("All open maps"));
                all->setObjectName(indexes ? "RegenerateIndexesAll" : "RegenerateQueriesAll");
                OnCommand(all, this, [this, indexes] { RegenerateClick(indexes, true); });
                item->setMenu(sub);
            }
        } else {
            if (QMenu* sub = item->menu()) {
                // Detached first, so the item no longer refers to a menu that is about to be
                // deleted.
                item->setMenu(nullptr);
                sub->deleteLater();
            }
            OnCommand(item, this, [this, indexes] { RegenerateClick(indexes, false); });
        }
    }
    // Also run while the window is being built, before its panel exists.
    TProject* p = FMap ? Project() : nullptr;
    // A project of version 3.5 shows the item and one of version 4 hides it, as does a window
    // without a project.
    MenuItem("UpgradetoTarvik5Item")->setVisible(p && p->MapVersion() < 3.999);
}

// ---------------- Reports ----------------

namespace {

void ReportsMenuAdd(TMDIChild* Window, QMenu* Menu, QAction* Before, TReports* Reports) {
    // The null test in the condition makes a group without a list of reports an empty submenu.
    // Inserting each entry before the same action keeps the order of the reports.
    for (int i = 0; Reports && i < Reports->Count(); ++i) {
        TReport* report = Reports->GetItem(i);
        const QString caption = QString::fromStdString(report->GetName());
        if (report->IsGroup()) {
            auto* sub = new QMenu(caption, Menu);
            // Groups can hold further groups, so the function calls itself. Inside a submenu there
            // is no closing entry to stay in front of, and a null position appends.
            ReportsMenuAdd(Window, sub, nullptr, report->ChildReports());
            Menu->insertMenu(Before, sub);
            continue;
        }
        auto* item = new QAction(caption, Menu);
        item->setData(report->GetId());
        // The handler keeps the id and not the pointer, because the report may be deleted between
        // the building of the menu and the click.
        const int32_t id = report->GetId();
        OnCommand(item, Window, [Window, id] { Window->ReportItemClick(id); });
        Menu->insertAction(Before, item);
    }
}

TProject* ReportsMenuProject(const TMDIChild& Window) {
    TMainForm* main = MainForm();
    IMapControl* active = main ? main->ActiveMap() : nullptr;
    // If the main window has an active map, its project counts even when it is null, and the menu
    // then stays empty. This window's project is used only when there is no active map.
    return active ? active->Project() : Window.Project();
}

}  // namespace

void TMDIChild::Reports1Click() {
    const QList<QAction*> items = FReportsMenu->actions();
    // The last entry marks the place before which new entries go, so it is kept. If it were
    // removed as well, the next opening would spare the last report instead.
    QAction* last = items.isEmpty() ? nullptr : items.constLast();
    for (QAction* a : items)
        if (a != last) {
            FReportsMenu->removeAction(a);
            // A group's submenu goes with its entry.
            if (QMenu* sub = a->menu()) sub->deleteLater();
            // The action of a submenu belongs to that submenu and goes with it. Only plain report
            // items, whose parent is this menu, are deleted here, so nothing is deleted twice.
            if (a->parent() == FReportsMenu) a->deleteLater();
        }
    TProject* p = ReportsMenuProject(*this);
    if (p) ReportsMenuAdd(this, FReportsMenu, last, p->Reports());
}

void TMDIChild::ReportItemClick(int32_t ReportId) {
    // The project is found by the same rule as when the menu was filled, so the id is looked up in
    // the list of the map that is active now.
    TProject* p = ReportsMenuProject(*this);
    TReports* reports = p ? p->Reports() : nullptr;
    // The list may have changed since the menu was built: the id finds the report, if it is there.
    if (TReport* report = reports ? reports->GetById(ReportId) : nullptr) report->Execute({});
}

}  // namespace tarvik
