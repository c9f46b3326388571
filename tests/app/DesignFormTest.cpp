// The design window on a copy of the demo project, offscreen: activation expands the project,
// selecting a class docks the page for it (one at a time, the chosen page kept across action
// classes), a feature class docks its own page without "Data entry", "New subclass" starts
// editing the new node, and the class content grid on a class shows its rows.
#include "app/DesignForm.h"
#include "core/DesignTree.h"
#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "dbmanager/forms/ClassContentForm.h"
#include "dbmanager/forms/DesignSnapins.h"
#include "dbmanager/forms/SQLPreviewForms.h"
#include "dbmanager/forms/TableContentForm.h"
#include "dbmanager/forms/TableStructureForms.h"
#include "drawing/ZoomStates.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "platform/gui/DesignModels.h"
#include "platform/os/Registry.h"
#include "platform/os/SharedMemory.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/DesignViews.h"
#include "project/EngineRoutines.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// Each test works on a private copy of the demo project, opened in an engine started for that
// test, so it may add, rename or close things without touching the project the build made. SetUp
// adds two action classes and one component class with known names; the tests find them again
// through the tree by those names.
class DesignFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT here leaves SetUp before anything is installed. TearDown still runs
        // then, sees FStarted false and returns at once. After FStarted is set, a later failure in
        // SetUp is cleaned up in full.
        ASSERT_TRUE(fs::exists(TARVIK_DEMO_PROJECT)) << "the build makes it (target tarvik_demo)";
        // The store is in place before the engine starts and is taken away only after the engine
        // has ended, so the engine runs its whole life on the settings in memory.
        SetSettingsStore(&FStore);
        StartMapEngine(FStateName);
        FStarted = true;
        SetUIServices(&FUI);
        // The whole folder around the demo project is copied, not just the project file, so
        // whatever lies beside demo.map comes along. FFolder does not exist yet; the copy creates
        // it.
        fs::copy(fs::path(TARVIK_DEMO_PROJECT).parent_path(), FFolder, fs::copy_options::recursive);
        FProject = Projects().AddLocation((FFolder / "demo.map").string(), false, std::string());
        ASSERT_NE(FProject, nullptr);
        ASSERT_NE(FProject->RootActionClass(), nullptr);
        FProject->RootActionClass()->CreateSubClass("Inspections");
        FProject->RootActionClass()->CreateSubClass("Repairs");
        FProject->RootComponentClass()->CreateSubClass("Poles");
        FForm = std::make_unique<TDesignForm>();
        FForm->resize(1000, 700);
        FForm->show();
    }
    // Undoes SetUp from the inside out. The window goes first because its nodes and pages point at
    // objects of the project, then the projects, then the engine they ran in. The shared memory
    // name is unlinked last of these, so the next test, which has the same process id and thus the
    // same name, starts with a new state.
    void TearDown() override {
        if (!FStarted) return;
        FForm.reset();
        Projects().CloseAll();
        SetUIServices(nullptr);
        EndMapEngine();
        TSharedMemory::Unlink(FStateName);
        SetSettingsStore(nullptr);
    }
    // The root node "Maps", whose children are the project nodes once it is expanded.
    TTreeNode* MapsNode() {
        // Opens the root itself when it is still closed, so callers find the project nodes without
        // waiting for the window's activation timer. A test that checks the timer's work on the
        // root must not come through here.
        TTreeNode* maps = FForm->Tree().Root()->GetFirstChild();
        if (maps && !maps->Expanded()) maps->Expand(false);
        return maps;
    }
    // Recognises a project by the type of the node's object and not by its text. The "No projects"
    // placeholder carries no object, so the cast gives null and the node is passed over. The
    // result is null when no project is open; otherwise it is the first one.
    TTreeNode* ProjectNode() {
        TTreeNode* root = MapsNode();
        for (int i = 0; root && i < root->Count(); ++i)
            if (dynamic_cast<TProjectItem*>(root->Item(i)->Data())) return root->Item(i);
        return nullptr;
    }
    // Looks at direct children only and does not expand Parent. A class folder holds just a
    // placeholder until it is opened, so callers expand the folder before they ask for a class in
    // it. Parent must not be null; a missing caption gives null.
    static TTreeNode* Child(TTreeNode* Parent, const std::string& Text) {
        for (int i = 0; i < Parent->Count(); ++i)
            if (Parent->Item(i)->Text() == Text) return Parent->Item(i);
        return nullptr;
    }
    // The pass of the event loop completes what the window queued for the selection, so the docked
    // page and the list can be read as soon as this returns.
    void Select(TTreeNode* Node) {
        Node->SetSelected(true);
        QApplication::processEvents();
    }
    // The snap-ins standing in the dock panel and not on their way out.
    int DockedCount() {
        // A page that was replaced can remain a child of the panel until its deferred deletion, so
        // counting children alone would give two after a switch. The test is isHidden and not
        // isVisible: a page that was never hidden itself still counts when the panel around it is
        // hidden.
        QApplication::processEvents();
        int n = 0;
        for (auto* w : FForm->DockPanel()->findChildren<TDesignSnapinForm*>(Qt::FindDirectChildrenOnly))
            if (!w->isHidden()) ++n;
        return n;
    }

    // The process id keeps test programs that run at the same time from sharing one engine state.
    const std::string FStateName = "TarvikState-designform-" + std::to_string(getpid());
    TMemorySettingsStore FStore;
    TScriptedUIServices FUI;
    TScratchFolder FScratch{"tarvik-designform"};
    // Built from FScratch, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    fs::path FFolder = fs::path(FScratch.Dir()) / "demo";
    bool FStarted = false;
    // Not owned. The project list frees the project when it is closed or removed, so a test that
    // does this sets the pointer to null as well.
    TProject* FProject = nullptr;
    std::unique_ptr<TDesignForm> FForm;
};

// ProjectNode opens only the root, so if the project node itself ends up expanded, the activation
// timer did it.
TEST_F(DesignFormTest, ActivationShowsThePanesAndExpandsTheProjectAfterItsTimer) {
    EXPECT_TRUE(FForm->DesignPanel()->isVisible());
    EXPECT_EQ(FForm->ActivateTimer()->interval(), 250);
    TTreeNode* project = ProjectNode();
    ASSERT_NE(project, nullptr);
    // The timer is a real one, so the test keeps running the event loop until the node opens. The
    // limit of five seconds, twenty times the interval, turns a timer that never fires into a
    // failed check and not a hang.
    QElapsedTimer wait;
    wait.start();
    while (!project->Expanded() && wait.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(project->Expanded());
}

TEST_F(DesignFormTest, TheRootNodeMapsHoldsTheProjectsOrNoProjects) {
    auto waitExpanded = [](TTreeNode* Node) {
        QElapsedTimer wait;
        wait.start();
        while (!Node->Expanded() && wait.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 50);
        return Node->Expanded();
    };
    // Read directly and not through MapsNode, which would expand the root and so hide whether the
    // timer does.
    TTreeNode* maps = FForm->Tree().Root()->GetFirstChild();
    ASSERT_NE(maps, nullptr);
    EXPECT_EQ(FForm->Tree().Root()->Count(), 1);
    EXPECT_EQ(maps->Text(), "Maps");
    EXPECT_EQ(maps->Data(), static_cast<TObject*>(&Projects()));
    // The activation timer opens the root: the project replaces the placeholder.
    ASSERT_TRUE(waitExpanded(maps));
    ASSERT_EQ(maps->Count(), 1);
    EXPECT_NE(dynamic_cast<TProjectItem*>(maps->Item(0)->Data()), nullptr);

    // Without an open project the root keeps its placeholder when it opens.
    FForm.reset();
    // The window is already gone here, the same order as in TearDown. A new one is made afterwards
    // to see how it starts with an empty project list; its own timer has to run, hence the second
    // wait.
    Projects().CloseAll();
    FProject = nullptr;
    FForm = std::make_unique<TDesignForm>();
    FForm->show();
    maps = FForm->Tree().Root()->GetFirstChild();
    ASSERT_NE(maps, nullptr);
    ASSERT_TRUE(waitExpanded(maps));
    ASSERT_EQ(maps->Count(), 1);
    EXPECT_EQ(maps->Item(0)->Text(), "No projects");
    // The missing object is what tells the placeholder from a project; ProjectNode relies on it.
    EXPECT_EQ(maps->Item(0)->Data(), nullptr);
}

// Walks the selection through component classes, action classes and a plain folder, and checks
// after the steps which page is docked and that the earlier one is out of the way.
TEST_F(DesignFormTest, ClassNodesDockTheirSnapinOneAtATimeAndActionClassesKeepTheChosenPage) {
    TTreeNode* project = ProjectNode();
    ASSERT_NE(project, nullptr);
    TTreeNode* actions = Child(project, "Action classes");
    TTreeNode* components = Child(project, "Component classes");
    ASSERT_TRUE(actions && components);

    Select(components);
    auto* component = dynamic_cast<TComponentClassSnapinForm*>(FForm->DockedForm());
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->windowTitle(), "Component class snapin");
    EXPECT_EQ(component->ComponentClass, FProject->RootComponentClass());
    EXPECT_TRUE(FForm->DockPanel()->isVisible());
    EXPECT_EQ(DockedCount(), 1);
    // The free function and the window must name the same form, since code that has no window at
    // hand asks through DesignDockedForm.
    EXPECT_EQ(DesignDockedForm(), FForm->DockedForm());
    EXPECT_FALSE(DesignUndock());

    // Without this the folder would hold only its placeholder and the two classes made in SetUp
    // would not be found.
    actions->Expand(false);
    TTreeNode* inspections = Child(actions, "Inspections");
    TTreeNode* repairs = Child(actions, "Repairs");
    ASSERT_TRUE(inspections && repairs);
    Select(inspections);
    auto* action = dynamic_cast<TActionClassSnapinForm*>(FForm->DockedForm());
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->windowTitle(), "Action class snapin");
    EXPECT_EQ(DockedCount(), 1);
    // Index 2 is the "Data entry" page, as the next check confirms. This is the choice that has to
    // carry over to the other action class.
    action->Pages()->setCurrentIndex(2);
    EXPECT_EQ(action->ActivePage(), "Data entry");
    Select(repairs);
    ASSERT_NE(dynamic_cast<TActionClassSnapinForm*>(FForm->DockedForm()), nullptr);
    // The form is asked for anew after each selection. Whether the window reuses the earlier form
    // or docks another is left open, so the pointer in action is not used past this point.
    EXPECT_EQ(FForm->DockedForm()->ActivePage(), "Data entry");
    EXPECT_EQ(dynamic_cast<TActionClassSnapinForm*>(FForm->DockedForm())->ComponentClass->Name, "Repairs");
    // Through a component class and back: still "Data entry".
    Select(components);
    ASSERT_NE(FForm->DockedForm(), nullptr);
    EXPECT_EQ(FForm->DockedForm()->windowTitle(), "Component class snapin");
    // The component page opens on its own first choice: the page kept for action classes is not
    // applied to another kind of class, nor does the detour overwrite it.
    EXPECT_EQ(FForm->DockedForm()->ActivePage(), "Components");
    Select(inspections);
    EXPECT_EQ(FForm->DockedForm()->ActivePage(), "Data entry");
    EXPECT_EQ(DockedCount(), 1);

    // A project folder shows the list again.
    Select(Child(project, "Styles"));
    // A folder such as "Styles" is no class and has no page, so docking ends and the panel is
    // hidden.
    EXPECT_EQ(FForm->DockedForm(), nullptr);
    EXPECT_EQ(DesignDockedForm(), nullptr);
    // With nothing docked the answer is true. With the component page docked, further up, the same
    // call answered false.
    EXPECT_TRUE(DesignUndock());
    EXPECT_FALSE(FForm->DockPanel()->isVisible());
    EXPECT_EQ(DockedCount(), 0);
}

// Drives the list's model directly with the calls Qt makes during a drag, so no mouse and no drag
// in progress are needed.
TEST_F(DesignFormTest, ItemsOfTheListTakeDropsOfProjectObjects) {
    TZoomStates* saved = FProject->ZoomStates();
    TZoomState* coast = saved->New("Coast", nullptr, nullptr);
    // Being a group is what lets "Coast" take "Quay" as a child. Both start at the top level.
    coast->SetIsGroup(true);
    TZoomState* quay = saved->New("Quay", nullptr, nullptr);
    TTreeNode* project = ProjectNode();
    ASSERT_NE(project, nullptr);
    project->Expand(false);
    TTreeNode* folder = Child(project, "Saved locations");
    ASSERT_NE(folder, nullptr);
    Select(folder);
    auto* model = dynamic_cast<TQtListModel*>(FForm->ListWidget()->model());
    ASSERT_NE(model, nullptr);
    // Row i of the model stands for item i of the list, so an item's position gives its index. An
    // object that is not listed gives an invalid index, which the ASSERT below catches before any
    // drop is tried.
    auto rowOf = [&](TObject* Data) {
        for (int i = 0; i < FForm->List().Count(); ++i)
            if (FForm->List().Item(i)->Data() == Data) return model->index(i);
        return QModelIndex();
    };
    const QModelIndex quayRow = rowOf(quay), coastRow = rowOf(coast);
    ASSERT_TRUE(quayRow.isValid() && coastRow.isValid());
    // The icons can be dragged and take drops.
    EXPECT_TRUE(FForm->ListWidget()->dragEnabled());
    EXPECT_TRUE(FForm->ListWidget()->viewport()->acceptDrops());

    // The drag carries the list's selection.
    FForm->List().Item(quayRow.row())->SetSelected(true);
    std::unique_ptr<QMimeData> drag(model->mimeData({quayRow}));
    // Row -1 together with a valid parent index is how Qt describes a drop on an item, as opposed
    // to one between two items. Here "Quay" would land on itself, which has to be refused; the
    // next line drops it on the group and is accepted.
    EXPECT_FALSE(model->canDropMimeData(drag.get(), Qt::MoveAction, -1, 0, quayRow));
    EXPECT_TRUE(model->canDropMimeData(drag.get(), Qt::MoveAction, -1, 0, coastRow));
    // Text from another program is no drag of the window.
    QMimeData text;
    text.setText("Quay");
    EXPECT_FALSE(model->canDropMimeData(&text, Qt::MoveAction, -1, 0, coastRow));

    model->dropMimeData(drag.get(), Qt::MoveAction, -1, 0, coastRow);
    ASSERT_EQ(coast->ChildStates()->Count(), 1);
    EXPECT_EQ(coast->ChildStates()->GetItem(0)->GetName(), "Quay");
    // A move and not a copy: the top level held the two locations, and after the drop only "Coast"
    // is left there.
    EXPECT_EQ(saved->Count(), 1);
}

TEST_F(DesignFormTest, DraggingNearTheTreeEdgesScrollsOneNode) {
    // A window this low cannot show the expanded tree, which gives the scroll bar a range to work
    // with.
    FForm->resize(1000, 160);
    TTreeNode* project = ProjectNode();
    ASSERT_NE(project, nullptr);
    project->Expand(false);
    // Opens the folders one level down to add more rows. The events run afterwards let the view
    // lay the rows out and update the scroll bar's range before it is read.
    for (int i = 0; i < project->Count(); ++i) project->Item(i)->Expand(false);
    QApplication::processEvents();
    QScrollBar* bar = FForm->TreeWidget()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 4);
    // Starting at 3, with a maximum above 4, leaves room in both directions, so a step that does
    // nothing cannot be mistaken for one stopped at an end.
    bar->setValue(3);
    // What a drag moving over the tree does (a synthetic drag event reaches no widget without
    // a drag in progress).
    const int height = FForm->TreeWidget()->viewport()->height();
    // One pixel from the top scrolls back one node, 3 to 2. The middle of the view leaves it at 2,
    // and the last pixel row scrolls forward again to 3.
    FForm->ScrollWhileDragging(1);
    EXPECT_EQ(bar->value(), 2);
    FForm->ScrollWhileDragging(height / 2);
    EXPECT_EQ(bar->value(), 2);
    FForm->ScrollWhileDragging(height - 1);
    EXPECT_EQ(bar->value(), 3);
}

TEST_F(DesignFormTest, GotoClassOpensTheTreeDownToTheClass) {
    TSQLClass* repairs = FProject->RootActionClass()->FindSubClass(std::string_view("Repairs"));
    // The class is made two levels below the folder and nothing has been expanded by this test, so
    // GotoClass has to open each level on the way down by itself.
    TSQLClass* minor = repairs->CreateSubClass("Minor");
    FForm->GotoClass(dynamic_cast<TTarvikClass*>(minor));
    TTreeNode* selected = FForm->Tree().Selected();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->Text(), "Minor");
    EXPECT_EQ(selected->Parent()->Text(), "Repairs");
    // Read without running events in between: the page is docked by the time GotoClass returns.
    auto* snapin = dynamic_cast<TActionClassSnapinForm*>(FForm->DockedForm());
    ASSERT_NE(snapin, nullptr);
    EXPECT_EQ(snapin->ComponentClass, minor);
}

// "Countries" comes with the demo project, so the grid has real rows to load from its attribute
// table.
TEST_F(DesignFormTest, AFeatureClassDocksItsGridWithoutDataEntry) {
    TTreeNode* project = ProjectNode();
    TTreeNode* classes = Child(project, "Feature classes");
    classes->Expand(false);
    TTreeNode* countries = Child(classes, "Countries");
    ASSERT_NE(countries, nullptr);
    Select(countries);
    auto* snapin = dynamic_cast<TFeatureClassSnapinForm*>(FForm->DockedForm());
    ASSERT_NE(snapin, nullptr);
    EXPECT_EQ(snapin->windowTitle(), "Feature class snapin");
    const int dataEntry = snapin->Pages()->indexOf(snapin->DataEntrySheet);
    EXPECT_FALSE(snapin->Pages()->isTabVisible(dataEntry));
    EXPECT_EQ(snapin->ActivePage(), "Features");
    EXPECT_GT(snapin->FeaturesForm->Content.RowCount(), 0);
    EXPECT_EQ(snapin->FeaturesForm->Content.AttributeTable(), "f_countries");
    // While this page is docked, the current design list is the page's own and not the window's.
    // That is why closing a project has to let go of both.
    EXPECT_EQ(DesignListView(), &snapin->DesignList());
    // Null hides the page and leaves the grid as it was.
    const int64_t rows = snapin->FeaturesForm->Content.RowCount();
    snapin->SetTarvikClass(nullptr);
    EXPECT_TRUE(snapin->isHidden());
    EXPECT_EQ(snapin->FeaturesForm->Content.RowCount(), rows);
}

// Closing the project while the window shows its objects: the page docked for them and the
// list let go before the objects are freed, whatever page shows (the feature class page's
// "Subclasses" list held items of the closed project). Run under the address sanitizer this
// finds any object still followed after the close.
TEST_F(DesignFormTest, ClosingTheProjectWhileItsObjectsShowLeavesTheWindowUsable) {
    // "Countries" stands one level deeper than the other three, inside "Feature classes". It comes
    // first, so it is closed while the project from SetUp is still the one open.
    const char* const shown[] = {"Countries", "Component classes", "Action classes", "Styles"};
    for (const char* what : shown) {
        SCOPED_TRACE(what);
        // From the second round on the project was closed by the round before and is opened again
        // from the same copy.
        if (!FProject) {
            FProject = Projects().AddLocation((FFolder / "demo.map").string(), false, std::string());
            ASSERT_NE(FProject, nullptr);
        }
        TTreeNode* project = ProjectNode();
        ASSERT_NE(project, nullptr);
        TTreeNode* node = Child(project, what);
        // Not a direct child of the project, so it is looked for among the feature classes once
        // their folder has been opened.
        if (!node) {
            TTreeNode* classes = Child(project, "Feature classes");
            classes->Expand(false);
            node = Child(classes, what);
        }
        ASSERT_NE(node, nullptr);
        Select(node);
        if (std::string(what) == "Countries") {
            auto* snapin = dynamic_cast<TFeatureClassSnapinForm*>(FForm->DockedForm());
            ASSERT_NE(snapin, nullptr);
            EXPECT_EQ(DesignListView(), &snapin->DesignList());
        }
        // The exchange sets FProject to null before Remove runs, so the pointer never refers to a
        // freed project, and the next round sees that it has to open one.
        Projects().Remove(std::exchange(FProject, nullptr));
        // The page goes with the next pass of the loop, after its project.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The call above delivers the deferred deletions by hand, since processEvents alone leaves
        // them queued. This pass runs whatever else is waiting.
        QApplication::processEvents();
        EXPECT_EQ(FForm->DockedForm(), nullptr);
        EXPECT_EQ(DockedCount(), 0);
        EXPECT_EQ(FForm->List().Count(), 0);
        EXPECT_EQ(ProjectNode(), nullptr);
    }
}

// A saved-location group made from the popup, and "Rename", start editing the name in the tree.
// (An edit that ends opens the object's properties, so none is ended here.)
TEST_F(DesignFormTest, NewLocationGroupAndRenameEditTheNameInTheTree) {
    TTreeNode* saved = Child(ProjectNode(), "Saved locations");
    ASSERT_NE(saved, nullptr);
    Select(saved);
    TZoomStates* states = FProject->ZoomStates();
    // New groups are appended, so the count taken before is also the index of the first new one,
    // and before + 1 that of the second.
    const int before = states->Count();
    states->DesignPopupCommand("New group...");
    ASSERT_EQ(states->Count(), before + 1);
    TZoomState* first = states->GetItem(before);
    ASSERT_NE(first->DesignNode(), nullptr);
    EXPECT_TRUE(first->IsGroup());
    EXPECT_EQ(FForm->Tree().EditingNode(), first->DesignNode());
    states->DesignPopupCommand("New group...");
    ASSERT_EQ(states->Count(), before + 2);
    // The second group takes the editing over from the first, although the first edit was never
    // ended.
    EXPECT_EQ(FForm->Tree().EditingNode(), states->GetItem(before + 1)->DesignNode());
    // The click handler takes a command number, so the caption is turned into one first. Editing
    // then goes back to the first group.
    first->DesignPopupClick(PopupCommandId("Rename"));
    EXPECT_EQ(FForm->Tree().EditingNode(), first->DesignNode());
}

TEST_F(DesignFormTest, NewSubclassSelectsAndEditsTheNewNodeAndRootClassesOfferNoDuplicate) {
    TTreeNode* components = Child(ProjectNode(), "Component classes");
    Select(components);
    TPopupMenu popup;
    // On a root class both entries are still in the popup but disabled. FindCaption therefore has
    // to find them; its result is used here without a check.
    FForm->Classes().ClassPopup(FProject->RootComponentClass(), popup);
    EXPECT_FALSE(popup.FindCaption("Duplicate class")->Enabled);
    EXPECT_FALSE(popup.FindCaption("Delete class")->Enabled);
    // Runs the command on the node as the popup would. The new class becomes the selected node,
    // its name is open for editing and its page is docked.
    FForm->RunClassCommand(components, dcNewSubclass);
    TTreeNode* made = FForm->Tree().Selected();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Text(), "New subclass 2");
    EXPECT_EQ(FForm->Tree().EditingNode(), made);
    auto* snapin = dynamic_cast<TComponentClassSnapinForm*>(FForm->DockedForm());
    ASSERT_NE(snapin, nullptr);
    EXPECT_EQ(snapin->ComponentClass->Name, "New subclass 2");
    // A root class keeps its name whatever is typed.
    std::string text = "Parts";
    // Ending the edit renames the class behind the node and not only the node's text, as the
    // docked page's class shows. The same call on the root node, with "Parts", leaves the class
    // named "Component".
    FForm->Tree().EndEdit(made, "Hydrants");
    EXPECT_EQ(snapin->ComponentClass->Name, "Hydrants");
    FForm->Tree().EndEdit(components, text);
    EXPECT_EQ(FProject->RootComponentClass()->Name, "Component");
}

// Both pages are used here as windows of their own, without being docked, on the project's live
// connection.
TEST_F(DesignFormTest, TableAndSQLPagesShowTheirRowsAndStructure) {
    TSQLConnection* db = FProject->ProjectDB()->SQLConnection();
    ASSERT_NE(db, nullptr);
    TTableSnapinForm table;
    table.resize(800, 500);
    table.show();
    EXPECT_EQ(table.windowTitle(), "Detail table snapin");
    EXPECT_EQ(table.ActivePage(), "Content");
    table.SetTable(db->FindTable("f_countries"), std::string());
    QApplication::processEvents();
    EXPECT_EQ(table.ContentForm->Content.TableName, "f_countries");
    EXPECT_GT(table.ContentForm->Content.RowCount(), 0);
    // One SetTable call feeds both pages: the content grid loads the rows and the structure page
    // points at the same table object.
    EXPECT_EQ(table.StructureForm->Table, db->FindTable("f_countries"));

    TSQLSnapinForm sql;
    EXPECT_EQ(sql.windowTitle(), "SQL snapin");
    sql.SetSQL(db, "SELECT FeatureId, name FROM f_countries WHERE FeatureId < 4", nullptr);
    // The condition leaves three countries. No events are run first, so the query has finished
    // when SetSQL returns.
    EXPECT_EQ(sql.ContentForm->Results().RowCount, 3);
    EXPECT_EQ(sql.ActivePage(), "Content");
}

TEST_F(DesignFormTest, TheClassGridShowsItsStatusAndFilterPanel) {
    TClassContentForm grid;
    grid.resize(800, 500);
    grid.show();
    // The class is fetched from the connection and not through the tree, so the grid is tested
    // without the design window's selection.
    TSQLClass* countries = dynamic_cast<TTarvikSQLite*>(FProject->ProjectDB()->SQLConnection())
                               ->RootFeatureClass->FindSubClass(std::string_view("Countries"));
    ASSERT_NE(countries, nullptr);
    grid.LoadContent(countries);
    // Searched for as a part of the text, so the number in front of it may change with the demo
    // data.
    EXPECT_NE(grid.Status()->text().toStdString().find(" features of Countries"), std::string::npos)
        << grid.Status()->text().toStdString();
    EXPECT_EQ(grid.FilterEdit()->text().toStdString(), grid.Content.ClassFilter);
    EXPECT_EQ(grid.Grid()->model()->rowCount(), grid.Content.RowCount());
    // Opening and closing the filter panel puts the class condition back.
    grid.FilterButton()->click();
    EXPECT_TRUE(grid.FilterPanel()->isVisible());
    // A condition that no row meets. If it survived the closing of the panel, the grid and its
    // content would both have 0 rows and still agree with each other; the last check, for more
    // than 0, is what rules that out.
    grid.FilterEdit()->setText("1=0");
    grid.FilterButton()->click();
    EXPECT_FALSE(grid.FilterPanel()->isVisible());
    EXPECT_EQ(grid.FilterEdit()->text().toStdString(), grid.Content.ClassFilter);
    EXPECT_EQ(grid.Grid()->model()->rowCount(), grid.Content.RowCount());
    EXPECT_GT(grid.Content.RowCount(), 0);
}

TEST_F(DesignFormTest, TheClassGridWidensItsColumnsAsCellsAreDrawnAndNeverNarrowsThem) {
    TClassContentForm grid;
    grid.resize(800, 300);
    grid.show();
    TSQLClass* countries = dynamic_cast<TTarvikSQLite*>(FProject->ProjectDB()->SQLConnection())
                               ->RootFeatureClass->FindSubClass(std::string_view("Countries"));
    ASSERT_NE(countries, nullptr);
    grid.LoadContent(countries);
    QTableView* view = grid.Grid();
    auto* model = view->model();
    // More rows than a grid 300 pixels high can draw at once, so there are cells that have not
    // been drawn until the view scrolls to them.
    ASSERT_GT(model->rowCount(), 20);
    // Captions and cells may use different fonts, so each width is measured with its own.
    const QFontMetrics header(view->horizontalHeader()->font());
    const QFontMetrics cells(view->font());
    // The widest text of a column and its row.
    int column = -1, widest = 0, widestRow = 0;
    for (int c = 0; c < model->columnCount(); ++c)
        for (int r = 0; r < model->rowCount(); ++r) {
            // The 20 pixels are the margin the grid adds to a text: one 130 pixels wide needs a
            // column of 150. On equal widths the first cell found is kept.
            const int w = cells.horizontalAdvance(model->data(model->index(r, c)).toString()) + 20;
            if (w > widest) widest = w, widestRow = r, column = c;
        }
    ASSERT_GE(column, 0);
    // Before any drawing a column is as wide as its caption.
    const QString caption = model->headerData(column, Qt::Horizontal).toString();
    // No column starts below 60 pixels. A caption 30 pixels wide gives 50 and is raised to 60; one
    // of 70 gives 90.
    EXPECT_EQ(view->columnWidth(column), std::max(60, header.horizontalAdvance(caption) + 20));

    // Drawing the widest cell widens its column to it, with no limit.
    view->scrollTo(model->index(widestRow, column));
    // Scrolling makes the cell visible, and grab paints the view at once into an image, which is
    // what triggers the widening offscreen. The width is read only after the queued events have
    // run.
    view->grab();
    QApplication::processEvents();
    EXPECT_EQ(view->columnWidth(column), widest);
    // Narrower rows drawn afterwards leave the width as it is.
    view->scrollToTop();
    view->grab();
    QApplication::processEvents();
    EXPECT_EQ(view->columnWidth(column), widest);
}

}  // namespace
}  // namespace tarvik
