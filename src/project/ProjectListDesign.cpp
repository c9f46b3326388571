// The open projects in the design tree: the list is the root, each project a node with the
// folders of its collections, each folder with a placeholder until it is expanded.
#include "core/DesignTree.h"
#include "drawing/MapView.h"
#include "drawing/ZoomStates.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "layout/Callouts.h"
#include "layout/FloatingObjects.h"
#include "layout/PrintFrames.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "symbology/HatchLibrary.h"
#include "symbology/ShapeLibrary.h"
#include "symbology/Style.h"

namespace tarvik {

namespace {

// Commands of the open-projects list's popup.
enum TProjectsCommand { pcOpenLast = 1, pcOpenRecent, pcCreateNew, pcOpen };

// Pictures of the root node and of a project node.
constexpr int MapsImage = 1;
// These numbers index the picture list the tree draws from, as do the folder pictures in
// MakeChildNodes, so they must stay in step with the order of that list.
constexpr int ProjectImage = 52;

}  // namespace

// ---- TProjectItem ----

TTreeNode* TProjectItem::MakeNode(TTreeNode* Parent) {
    // Gives null when there is no parent, tree or project, and AddDesignNode then links nothing.
    // The item itself becomes the node's data, which is how the node is later told from a
    // placeholder.
    if (!Parent || !Parent->Owner() || !FProject) return nullptr;
    TTreeNode* node = Parent->Owner()->AddChild(Parent, FProject->Location(), this);
    node->SetImageIndex(ProjectImage);
    node->SetSelectedIndex(ProjectImage);
    MakeChildNodes(node);
    return node;
}

// Builds the fixed folders under a project node, in the order of the rows below. Calling it twice
// on the same node would add the folders twice, since nothing here looks for existing ones.
void TProjectItem::MakeChildNodes(TTreeNode* Node) {
    if (!Node || !Node->Owner() || !FProject) return;
    TTreeView& tree = *Node->Owner();
    TProject& p = *FProject;
    // Data is what the folder node points to and Collection is what gets told about its node. Both
    // are null for the two folders that have no collection behind them.
    struct TRow {
        const char* Text;
        TObject* Data;
        int Image;
        const char* None;
        TMapObjects* Collection;
    };
    const TRow rows[] = {
        {"Views", p.Views(), 6, "No views", p.Views()},
        {"Feature classes", p.GeoFeatures(), 67, "No classes", p.GeoFeatures()},
        {"Component classes", nullptr, 65, "No classes", nullptr},
        {"Action classes", nullptr, 71, "No classes", nullptr},
        {"Tables", p.MasterTables(), 2, "No tables", p.MasterTables()},
        {"Styles", p.NewStyles(), 9, "No styles", p.NewStyles()},
        {"Saved locations", p.ZoomStates(), 49, "No saved locations", p.ZoomStates()},
        {"Print frames", p.PrintFrames(), 56, "No print frames", p.PrintFrames()},
        {"Floating objects", p.FloatingObjects(), 61, "No floating objects", p.FloatingObjects()},
        {"Call-outs", p.Callouts(), 64, "No callouts", p.Callouts()},
    };
    // Holds the tree's redrawing until the method returns, so that the whole set of folders
    // appears at once.
    TDesignUpdate bracket;
    for (const TRow& row : rows) {
        TTreeNode* child = tree.AddChild(Node, row.Text, row.Data);
        child->SetImageIndex(row.Image);
        child->SetSelectedIndex(row.Image);
        // The placeholder carries no data. It gives the folder a child, so the folder can be
        // expanded before its collection has been read into the tree.
        tree.AddChild(child, row.None);
        // The collection keeps its folder node so that it can reach it later. Rows without a
        // collection have nobody to tell.
        if (row.Collection) row.Collection->SetDesignNode(child);
    }
}

void TProjectItem::UpdateNode(TTreeNode* Node) {
    if (Node && FProject) Node->SetText(FProject->Location());
}

bool TProjectItem::DesignDblClick(const std::vector<TObject*>& List) {
    if (!FProject) return false;
    FProject->Activate();
    return true;
}

void TProjectItem::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TMapObject::DesignGetPopup(Popup, List);
    if (!FProject) return;
    TProject& p = *FProject;
    // The keys are those of the project's own command handler.
    auto add = [&Popup](const std::string& Key, bool Enabled = true, TPopupEntry* Sub = nullptr) -> TPopupEntry& {
        // Only the part after the last slash is shown, while the command id comes from the whole
        // key: "Tools/Regenerate indexes" reads "Regenerate indexes", and "Save" is shown as it
        // is.
        const size_t slash = Key.rfind('/');
        return Popup.Add(PopupCommandId(Key), slash == std::string::npos ? Key : Key.substr(slash + 1), Enabled, Sub);
    };
    add("Activate").Default = true;
    add("Save", p.Modified());
    add("Save as...");
    add("Export structure...");
    add("Save template...");
    Popup.AddSeparator();
    add("Close", !p.IsExternal());
    Popup.AddSeparator();
    add("Information...");
    add("Coordinate system...");
    add("Settings...");
    Popup.AddSub("Tools");
    // Must be taken directly after AddSub, while the new submenu is still the last entry; the
    // lines below put their entries under it.
    TPopupEntry* tools = &Popup.Items().back();
    add("Tools/Compress project file", true, tools).Checked = p.Compress();
    add("Tools/Regenerate indexes", true, tools);
    add("Tools/Regenerate queries", true, tools);
    // The limit sits just under 4 so that a version stored as 4.0 with a rounding error does not
    // count as older: 3.5 gets the entry, 4.0 does not.
    if (p.MapVersion() < 3.999) add("Tools/Upgrade to Tarvik 5", true, tools);
}

void TProjectItem::DesignPopupClick(int Command) {
    if (!FProject) return;
    // Turns the number back into the key that DesignGetPopup registered. Except for Activate, the
    // project's own handler interprets it.
    const std::string key = PopupCommandKey(Command);
    if (key == "Activate") {
        DesignDblClick({});
        return;
    }
    // The project may leave the list (Close): keep it alive until its command returns.
    TProject* project = FProject;
    project->Reference();
    try {
        project->DesignPopupCommand(key);
    } catch (...) {
        // The reference taken above has to be given back on this path too, or the project would
        // never be freed.
        TProject::Release(project);
        throw;
    }
    TProject::Release(project);
}

// ---- TProjects ----

void TProjects::SetDesignTreeView(TTreeView* View) {
    TTreeView* old = tarvik::DesignTreeView();
    // Nothing to do when the same tree already has its root node, or when there was no tree and
    // none is given. The same tree without a root node goes on and gets one.
    if (old == View && (!View || DesignNodeField())) return;
    if (old) {
        // The links are cut from both sides before the tree changes: list and projects forget
        // their nodes, and the project nodes lose their data, so neither can follow a pointer into
        // the other afterwards.
        SetDesignNode(nullptr);
        for (int i = 0; i < Count(); ++i) {
            TMapObject* item = GetItem(i);
            if (TTreeNode* node = item->DesignNodeField()) {
                item->SetDesignNode(nullptr);
                node->SetData(nullptr);
            }
        }
        if (old != View) old->Clear();
    }
    tarvik::SetDesignTreeView(View);
    // With no new tree the call ends here, leaving the list detached.
    if (!View) return;
    TDesignUpdate bracket;
    TTreeNode* maps = View->AddChild(nullptr, "Maps", this);
    maps->SetImageIndex(MapsImage);
    maps->SetSelectedIndex(MapsImage);
    SetDesignNode(maps);
    View->AddChild(maps, "No projects");
    // A list that was expanded in an earlier tree loads no nodes on expansion any more.
    if (Expanded()) LoadNodes(maps);
}

void TProjects::LoadNodes(TTreeNode* Parent) {
    if (!Parent) return;
    TDesignUpdate bracket;
    // Projects that already have a node are passed over, so loading twice adds no duplicates.
    for (int i = 0; i < Count(); ++i)
        if (TProjectItem* item = GetItem(i); !item->DesignNodeField()) AddDesignNode(item);
}

// Adds one project under the root, or does nothing if the list is not shown or the project already
// is. Placeholders are found by their null data and removed from last to first, because a deletion
// shifts the nodes behind it.
void TProjects::AddDesignNode(TProjectItem* Item) {
    TTreeNode* maps = DesignNodeField();
    if (!maps || !Item || Item->DesignNodeField()) return;
    TTreeNode* node = Item->MakeNode(maps);
    if (!node) return;
    // MakeNode only points the node at the item; this is the way back, and the test at the top
    // relies on it.
    Item->SetDesignNode(node);
    // "No projects" goes with the first project.
    for (int i = maps->Count() - 1; i >= 0; --i)
        if (!maps->Item(i)->Data()) maps->Item(i)->Delete();
}

void TProjects::SetDesignListView(TListView* View) { tarvik::SetDesignListView(View); }

void TProjects::BeginDesignUpdate() { tarvik::BeginDesignUpdate(); }

void TProjects::EndDesignUpdate() { tarvik::EndDesignUpdate(); }

void TProjects::ResetDesignImages() {
    LoadBuiltInDesignImages();
    DefShapes().Clear();
    DefHatches().Clear();
}

void TProjects::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TMapObjects::DesignGetPopup(Popup, List);
    const std::string last = GetLastOpened();
    if (!last.empty()) Popup.Add(pcOpenLast, "Open " + last);
    Popup.Add(pcOpenRecent, "Open recent...");
    Popup.Add(pcCreateNew, "Create new...");
    Popup.Add(pcOpen, "Open...");
    Popup.SetFirstDefault();
}

void TProjects::DesignPopupClick(int Command) {
    switch (Command) {
        case pcOpenLast: AddLast(); break;
        case pcOpenRecent: AddRecentDlg(); break;
        case pcCreateNew: NewDlg(); break;
        case pcOpen: AddDlg(); break;
        default: break;
    }
}

}  // namespace tarvik
