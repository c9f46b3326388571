/*
 * Shows one open project as a tree of its collections and objects, with a label underneath that
 * tells the latest map requests. Each request is stored or counted in the window's fields; all but
 * an invalidation then have ShowRequests rewrite the label from those fields. Displays are made on
 * demand by name and kept, so the pointer given out for a name can come back in a zoom request and
 * be recognised. From construction to destruction the window holds a reference to the project, and
 * its destructor tells the main form before giving that reference up.
 */
#include "app/ProjectWindow.h"

#include "app/Main.h"
#include "core/MapObjects.h"
#include "geometry/CompGeom.h"
#include "platform/gui/QtServices.h"
#include "project/MapDatabases.h"
#include "project/PluginModules.h"
#include "project/Project.h"
#include "project/Users.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QStringList>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace tarvik {

namespace project_window_detail {


QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const std::string& text, const std::string& kind) {
    return new QTreeWidgetItem(parent, QStringList{QStr(text), QStr(kind)});
}

// The caption node is added even when the collection is null, so the tree has the same branches
// for every project.
void AddCollection(QTreeWidgetItem* root, const std::string& caption, const TMapObjects* items) {
    QTreeWidgetItem* node = AddNode(root, caption, "");
    if (!items) return;
    for (int i = 0; i < items->Count(); ++i)
        if (const TMapObject* item = items->GetItem(i)) AddNode(node, item->GetName(), item->ClassName());
}

// Zero and negative scales mean that none was asked for. Others are rounded to a whole number:
// 2500.4 gives "1:2500".
std::string ScaleText(double scale) {
    if (scale <= 0) return "own scale";
    return "1:" + std::to_string(std::llround(scale));
}

}  // namespace project_window_detail

using namespace project_window_detail;

TProjectWindow::TProjectWindow(TMainForm* Main, TProject* Project) : FMain(Main), FProject(Project) {
    if (FProject) FProject->Reference();
    // Closing deletes the window, so the destructor is where the main form is told and the project
    // released.
    setAttribute(Qt::WA_DeleteOnClose);
    FTree = new QTreeWidget(this);
    FTree->setHeaderLabels({"Project", "Class"});
    FTree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    FRequests = new QLabel(this);
    FRequests->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FTree, 1);
    layout->addWidget(FRequests);
    setWindowTitle(FProject ? QStr(FProject->Name().empty() ? FProject->Location() : FProject->Name()) : QString());
    Refresh();
    ShowRequests();
}

TProjectWindow::~TProjectWindow() {
    // Set here too, for a window that is deleted without a close event.
    FClosing = true;
    // The main form is told while the project reference is still held, so it can still ask this
    // window for its project.
    if (FMain) FMain->MapWindowClosing(this);
    TProject::Release(FProject);
}

void TProjectWindow::closeEvent(QCloseEvent* Event) {
    FClosing = true;
    QWidget::closeEvent(Event);
}

void TProjectWindow::Refresh() {
    FTree->clear();
    if (!FProject) return;
    auto* root = new QTreeWidgetItem(FTree, QStringList{QStr(FProject->Location()), "TProject"});
    AddCollection(root, "Databases", FProject->Databases());
    AddCollection(root, "Users", FProject->Users());
    AddCollection(root, "Plug-in modules", FProject->Modules());
    QTreeWidgetItem* objects = AddNode(root, "Objects", "");
    const auto& all = FProject->AllObjects();
    // Slot 0 is left out and empty slots are skipped. An object that is no TMapObject is listed
    // with its class but no name.
    for (size_t i = 1; i < all.size(); ++i) {
        if (!all[i]) continue;
        const auto* mapObject = dynamic_cast<const TMapObject*>(all[i]);
        AddNode(objects, mapObject ? mapObject->GetName() : std::string(), all[i]->ClassName());
    }
    FTree->expandAll();
}

void TProjectWindow::SetActiveViewName(const std::string& Name) {
    FActiveViewName = Name;
    ShowRequests();
}

TNamedDisplay* TProjectWindow::Named(const std::string& Name) {
    if (Name.empty()) return nullptr;
    // The first request for a name creates its slot. Later ones return the same object, whose
    // address stays valid for the life of the window.
    auto& slot = FDisplays[Name];
    if (!slot) slot = std::make_unique<TNamedDisplay>(Name);
    return slot.get();
}

// Without views every named display is taken as it is asked for, so that the request can be
// recorded; an empty name still gives none.
TObject* TProjectWindow::DisplayByName(const std::string& Name) { return Named(Name); }

TObject* TProjectWindow::DisplayInViews(const std::string& Name) { return nullptr; }

bool TProjectWindow::ZoomEntityKeyScale(TObject* Display, const std::string& Key, bool Tag, bool RemoveTags,
                                        double Scale) {
    // Only displays made by Named are accepted; for null or another kind of object nothing is
    // recorded.
    auto* named = dynamic_cast<TNamedDisplay*>(Display);
    if (!named) return false;
    FZooms.push_back(TZoomRecord{named->Name(), Key, Tag, RemoveTags, Scale});
    ShowRequests();
    // No entity can be found before the map exists.
    return false;
}

bool TProjectWindow::ZoomEntityKey(TObject* Display, const std::string& Key, bool Tag, bool RemoveTags) {
    // Scale 0 shows as "own scale" in the label.
    return ZoomEntityKeyScale(Display, Key, Tag, RemoveTags, 0);
}

bool TProjectWindow::ZoomEntityId(TGeoFeature* FeatureClass, int64_t Id, bool Tag, bool RemoveTags,
                                  double DefaultScale) {
    // "#id" in place of a display name marks the key as an entity id.
    FZooms.push_back(TZoomRecord{"#id", std::to_string(Id), Tag, RemoveTags, DefaultScale});
    ShowRequests();
    return false;
}

void TProjectWindow::ZoomCoordPointScale(const TDPoint& C, double Scale, bool Center) {
    FZooms.push_back(TZoomRecord{"point", std::to_string(C.X) + " " + std::to_string(C.Y), false, false, Scale});
    ShowRequests();
}

void TProjectWindow::ClearTags() {
    ++FClearTagsCount;
    ShowRequests();
}

void TProjectWindow::InvalidateMap() { ++FInvalidateCount; }

// Only the last zoom is shown, while FZooms keeps them all. Key "12" of display "Roads" at scale
// 5000 with Tag set gives "Zoom to key 12 of display Roads at 1:5000, tagged".
void TProjectWindow::ShowRequests() {
    std::string text = "View: " + (FActiveViewName.empty() ? std::string("(none)") : FActiveViewName);
    if (!FZooms.empty()) {
        const TZoomRecord& z = FZooms.back();
        text += "\nZoom to key " + z.Key + " of display " + z.Display + " at " + ScaleText(z.Scale) +
                (z.Tag ? ", tagged" : "") + (z.RemoveTags ? ", other tags removed" : "");
    }
    if (FClearTagsCount) text += "\nTags cleared " + std::to_string(FClearTagsCount) + " time(s)";
    FRequests->setText(QStr(text));
}

}  // namespace tarvik
