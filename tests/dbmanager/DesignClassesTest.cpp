// The class trees in the design window, without the window: expansion of class nodes, the
// class commands and their popup, and dropping a class onto another (move within a type, copy
// with its rows across types, nothing onto itself or below, a message on a name clash), with
// the rows counted by the sqlite3 shell.
#include "dbmanager/DesignClasses.h"

#include "platform/os/UIServices.h"
#include "platform/rtl/DesignViews.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "support/RunTool.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tarvik {
namespace {

// Tests the class trees on a fresh project database, where SetUp builds a few component and action
// classes, three poles with attribute rows, and a tree with both root nodes expanded. Commands and
// drops go through TDesignClasses, which changes the class objects, the database and the tree
// nodes together, and the tests compare all three. The Shell helper reads the file from a separate
// sqlite3 process, so it sees committed data only. Questions are answered by the scripted UI
// services, whose answers must be queued before the command that asks. The last test covers the
// scroll step used while dragging and needs no database.
class DesignClassesTest : public ::testing::Test {
protected:
    void SetUp() override {
        File = Dir.Path("project.db");
        Db = std::make_unique<TTarvikSQLite>(nullptr);
        Db->ConnectionString = File;
        Db->Connect();
        // A failed ASSERT here skips the test body, but TearDown still runs, which is why it looks
        // at Connected before disconnecting.
        ASSERT_TRUE(Db->Connected);
        Components = Db->RootComponentClass;
        Actions = Db->RootActionClass;
        Poles = Components->CreateSubClass("Poles");
        Wires = Components->CreateSubClass("Wires");
        Wood = Poles->CreateSubClass("Wood");
        Inspections = Actions->CreateSubClass("Inspections");
        // Poles gets a column of its own, so moving, copying and emptying work on a table with
        // real attributes.
        Db->Execute("ALTER TABLE c_poles ADD COLUMN Height REAL");
        const std::string poles = std::to_string(Poles->ClassId);
        // Three components on features 1, 1 and 2, each with a c_poles row of the same
        // ComponentId. Later tests rely on this count of 3.
        Db->Execute("INSERT INTO components (ComponentId, FeatureId, ComponentClassId) VALUES (1,1," + poles +
                    "),(2,1," + poles + "),(3,2," + poles + ")");
        Db->Execute("INSERT INTO c_poles (ComponentId, Height) VALUES (1, 9.5), (2, 10), (3, 12)");
        SetUIServices(&Script);
        ComponentNode = Classes.AddClassNode(Tree.Root(), Components);
        ActionNode = Classes.AddClassNode(Tree.Root(), Actions);
        // The subclasses exist by now, so expanding creates their nodes. Child() could not find
        // "Poles" or "Inspections" before this step.
        Classes.ExpandClassNode(ComponentNode);
        Classes.ExpandClassNode(ActionNode);
    }
    void TearDown() override {
        SetUIServices(nullptr);
        // The nodes refer to classes through their Data, so the tree is emptied while the database
        // and its classes still exist.
        Tree.Clear();
        if (Db->Connected) Db->Disconnect();
    }
    // Looks at direct children by exact caption and returns the first match, or null; it does not
    // expand anything. Tests call it again after a change instead of keeping a node that may be
    // gone.
    TTreeNode* Child(TTreeNode* Parent, const std::string& Text) {
        for (int i = 0; i < Parent->Count(); ++i)
            if (Parent->Item(i)->Text() == Text) return Parent->Item(i);
        return nullptr;
    }
    // The statement stands in double quotes on the command line, so SQL text literals can use
    // single quotes as they are, while double quotes inside it need a backslash for the shell.
    std::string Shell(const std::string& Sql) { return RunTool("sqlite3 '" + File + "' \"" + Sql + "\""); }

    // Members are destroyed in reverse order, so the folder declared first outlives the connection
    // to the file in it.
    TScratchFolder Dir{"design-classes"};
    std::string File;
    std::unique_ptr<TTarvikSQLite> Db;
    TScriptedUIServices Script;
    TTreeView Tree;
    TDesignClasses Classes;
    TSQLClass *Components = nullptr, *Actions = nullptr, *Poles = nullptr, *Wires = nullptr, *Wood = nullptr,
              *Inspections = nullptr;
    TTreeNode *ComponentNode = nullptr, *ActionNode = nullptr;
};

TEST_F(DesignClassesTest, ClassNodesListSubclassesWithAPlaceholderWhereThereIsMore) {
    ASSERT_EQ(ComponentNode->Count(), 2);
    TTreeNode* poles = Child(ComponentNode, "Poles");
    ASSERT_NE(poles, nullptr);
    // The single child is the placeholder: it tells that Poles has a subclass without creating the
    // node for Wood yet. Wires has no subclass and gets no child.
    ASSERT_EQ(poles->Count(), 1);
    EXPECT_EQ(poles->Item(0)->Text(), "no classes");
    EXPECT_EQ(Child(ComponentNode, "Wires")->Count(), 0);
    EXPECT_EQ(poles->ImageIndex(), DesignClassImage(Poles));
    EXPECT_NE(DesignClassImage(Inspections), DesignClassImage(Poles));
    Classes.ExpandClassNode(poles);
    // The count stays 1 because Wood takes the place of the placeholder, so the caption has to be
    // checked as well.
    ASSERT_EQ(poles->Count(), 1);
    EXPECT_EQ(poles->Item(0)->Text(), "Wood");
    EXPECT_EQ(TDesignClasses::ClassOf(poles->Item(0)->Data()), Wood);
}

TEST_F(DesignClassesTest, RootClassesKeepTheirNameAndCannotBeDuplicatedOrDeleted) {
    TPopupMenu root, sub;
    Classes.ClassPopup(Components, root);
    Classes.ClassPopup(Poles, sub);
    struct TCase {
        const char* Caption;
        bool RootEnabled;
    };
    // The flag tells what a root class allows. For the subclass all four commands must be enabled.
    for (const TCase& c : {TCase{"New subclass", true}, TCase{"Duplicate class", false}, TCase{"Empty class", true},
                           TCase{"Delete class", false}}) {
        ASSERT_NE(root.FindCaption(c.Caption), nullptr) << c.Caption;
        EXPECT_EQ(root.FindCaption(c.Caption)->Enabled, c.RootEnabled) << c.Caption;
        EXPECT_TRUE(sub.FindCaption(c.Caption)->Enabled) << c.Caption;
    }
    EXPECT_FALSE(Classes.CanEditCaption(ComponentNode));
    TTreeNode* poles = Child(ComponentNode, "Poles");
    EXPECT_TRUE(Classes.CanEditCaption(poles));
    std::string text = "Masts";
    Classes.CaptionEdited(poles, text);
    EXPECT_EQ(Poles->Name, "Masts");
    // The new name must reach the stored class row, not only the object in memory.
    EXPECT_EQ(Shell("SELECT ClassName FROM m_classes WHERE ClassId=" + std::to_string(Poles->ClassId)), "Masts\n");
}

TEST_F(DesignClassesTest, NewSubclassIsNumberedAfterTheExistingOnesAndIsEdited) {
    Components->CreateSubClass("Lamps");  // three subclasses now
    bool edit = false;
    // Poles, Wires and Lamps make three, so the new class gets number 3 + 1 = 4. The edit flag
    // comes back true to tell the caller to start editing the caption of the returned node.
    TTreeNode* node = Classes.RunCommand(ComponentNode, dcNewSubclass, edit);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(edit);
    EXPECT_EQ(node->Text(), "New subclass 4");
    EXPECT_TRUE(node->Selected());
    EXPECT_NE(Components->FindSubClass(std::string_view("New subclass 4")), nullptr);
    EXPECT_EQ(Shell("SELECT COUNT(*) FROM m_classes WHERE ClassName='New subclass 4'"), "1\n");
}

TEST_F(DesignClassesTest, DuplicateEmptyAndDeleteAskAndChangeTheDatabase) {
    TTreeNode* poles = Child(ComponentNode, "Poles");
    bool edit = false;
    TTreeNode* copy = Classes.RunCommand(poles, dcDuplicateClass, edit);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Text(), "Poles (copy)");
    EXPECT_EQ(copy->Parent(), ComponentNode);
    EXPECT_EQ(copy->Count(), 1);  // its copied subclass behind the placeholder

    // "No" comes first, while there are still three rows to lose; the same command with "Yes" then
    // empties the table.
    Script.AnswerMessage(mrNo);
    Classes.RunCommand(poles, dcEmptyClass, edit);
    EXPECT_EQ(Shell("SELECT COUNT(*) FROM c_poles"), "3\n");
    Script.AnswerMessage(mrYes);
    Classes.RunCommand(poles, dcEmptyClass, edit);
    EXPECT_EQ(Script.Prompts().back().Text, "Empty class \"Poles\" and all its subclasses?");
    EXPECT_EQ(Shell("SELECT COUNT(*) FROM c_poles"), "0\n");

    Script.AnswerMessage(mrYes);
    Classes.RunCommand(copy, dcDeleteClass, edit);
    EXPECT_EQ(Script.Prompts().back().Text,
              "Delete class \"Poles (copy)\" and all its subclasses and attribute tables?");
    // The lookup goes by caption, because the node that copy points to goes away with its class.
    EXPECT_EQ(Child(ComponentNode, "Poles (copy)"), nullptr);
    EXPECT_EQ(Shell("SELECT COUNT(*) FROM m_classes WHERE ClassName LIKE 'Poles (copy)%'"), "0\n");
}

TEST_F(DesignClassesTest, DropsMoveWithinATypeCopyAcrossTypesAndRefuseClashesAndCycles) {
    TTreeNode* poles = Child(ComponentNode, "Poles");
    TTreeNode* wires = Child(ComponentNode, "Wires");
    TTreeNode* inspections = Child(ActionNode, "Inspections");
    struct TCase {
        TSQLClass* Dragged;
        TSQLClass* Target;
        TClassDropAction Action;
    };
    // Poles may move to Wires, which has the same type, but is copied to Inspections, an action
    // class. Wood lies below Poles, so that drop would close a cycle. Wood onto Poles clashes with
    // Wood itself, which is already there. A root class cannot be dropped at all.
    for (const TCase& c : {TCase{Poles, Wires, TClassDropAction::daMove}, TCase{Poles, Inspections, TClassDropAction::daCopy},
                           TCase{Poles, Wood, TClassDropAction::daNone}, TCase{Poles, Poles, TClassDropAction::daNone},
                           TCase{Wood, Poles, TClassDropAction::daNameClash},
                           TCase{Components, Inspections, TClassDropAction::daNone}})
        EXPECT_EQ(ClassDropAction(c.Dragged, c.Target), c.Action) << c.Dragged->Name << " onto " << c.Target->Name;

    // Onto its own subclass: nothing.
    Classes.ExpandClassNode(poles);
    // Item(0) is the node of Wood only because Poles was expanded just before; otherwise it would
    // be the placeholder.
    EXPECT_EQ(Classes.DropClass(poles, poles->Item(0)), nullptr);
    EXPECT_EQ(Poles->ParentClass, Components);

    // A name clash: the message, nothing changed.
    Wires->CreateSubClass("Poles");
    Classes.ExpandClassNode(wires);
    EXPECT_EQ(Classes.DropClass(poles, wires), nullptr);
    EXPECT_EQ(Script.Prompts().back().Text, "Drag target already contains a class named Poles");
    EXPECT_EQ(Poles->ParentClass, Components);
    EXPECT_EQ(Shell("SELECT COUNT(*) FROM c_poles"), "3\n");

    // Onto an action class: a copy with its rows; the component class stays.
    TTreeNode* copied = Classes.DropClass(poles, inspections);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->Text(), "Poles");
    EXPECT_EQ(copied->Parent(), inspections);
    TSQLClass* copy = Inspections->FindSubClass(std::string_view("Poles"));
    ASSERT_NE(copy, nullptr);
    // The table name is quoted for SQL, and the quotes are escaped once for C++ and once for the
    // shell.
    EXPECT_EQ(Shell("SELECT COUNT(*) FROM \\\"" + copy->AttributeTable + "\\\""), "3\n");
    // The copy needs rows in the actions table as well as in its attribute table, one for each of
    // the three components.
    EXPECT_EQ(Shell("SELECT COUNT(*) FROM actions WHERE ActionClassId=" + std::to_string(copy->ClassId)), "3\n");
    EXPECT_EQ(Shell("SELECT COUNT(*) FROM c_poles"), "3\n");
    EXPECT_EQ(Poles->ParentClass, Components);

    // Onto another component class: a move, the node with it.
    TTreeNode* lamps = Classes.AddClassNode(ComponentNode, Components->CreateSubClass("Lamps"));
    lamps->Expand(false);
    TTreeNode* moved = Classes.DropClass(Child(ComponentNode, "Poles"), lamps);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->Parent(), lamps);
    EXPECT_EQ(Child(ComponentNode, "Poles"), nullptr);
    EXPECT_EQ(Poles->ParentClass->Name, "Lamps");
    // The attribute table is named after the path of classes, so the move renames c_poles to
    // c_lamps_poles, and its three rows must come along.
    EXPECT_EQ(Poles->AttributeTable, "c_lamps_poles");
    EXPECT_EQ(Shell("SELECT COUNT(*) FROM c_lamps_poles"), "3\n");
}

TEST_F(DesignClassesTest, ActivationExpandsUpToThreeProjects) {
    // 3 and 4 lie on either side of the limit: "Maps" opens in both cases, its projects only in
    // the first.
    for (int count : {3, 4}) {
        TTreeView view;
        TTreeNode* maps = view.AddChild(nullptr, "Maps");
        for (int i = 0; i < count; ++i) view.AddChild(maps, "project " + std::to_string(i));
        ExpandDesignProjects(view);
        EXPECT_TRUE(maps->Expanded());
        for (int i = 0; i < count; ++i) EXPECT_EQ(maps->Item(i)->Expanded(), count <= 3) << count;
    }
}

TEST(DesignDragScrollTest, BandsOfHalfARowAtTheEdges) {
    // With rows of 20 the band is 10 pixels: Y 0 to 9 scrolls up, 10 to 189 rests, 190 and beyond
    // scrolls down, and a Y above the window counts as the top. With rows of 2, half a row would
    // be 1 pixel, but the band is 2: Y 1 still scrolls, 2 does not, and 198 scrolls down.
    struct {
        int Y, Height, RowHeight, Step;
    } cases[] = {
        {0, 200, 20, -1},  {9, 200, 20, -1},  {10, 200, 20, 0}, {100, 200, 20, 0},
        {189, 200, 20, 0}, {190, 200, 20, 1}, {199, 200, 20, 1}, {-3, 200, 20, -1},
        {1, 200, 2, -1},   {2, 200, 2, 0},    {198, 200, 2, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesignDragScrollStep(c.Y, c.Height, c.RowHeight), c.Step) << c.Y << " " << c.RowHeight;
}

}  // namespace
}  // namespace tarvik
