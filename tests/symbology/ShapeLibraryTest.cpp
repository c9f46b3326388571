/*
 * Exercises shape libraries from loading to storage: shape text files and library text are parsed
 * into shapes and nested groups, which are then looked up, dropped, duplicated, deleted and
 * streamed with a project. Dialogs are replaced by scripted answers, which a test queues before
 * the call that asks and checks afterwards through the recorded prompts. Most tests build a
 * library of their own, while DefShapes is one shared library that fills itself on the first look
 * up. Negative ids belong to the built-in shapes and hatches, and a group id of 0 means no group.
 */
#include "symbology/ShapeLibrary.h"

#include "SymbologyTestSupport.h"
#include "geometry/LinesCoordList.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ComponentStream.h"
#include "project/MapInterface.h"
#include "project/Project.h"
#include "symbology/HatchLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using namespace symbology_test;

using TShapesPtr = TOwned<TShapes>;

// Installs the scripted answers for each test and takes them out again, because FUI is destroyed
// with the fixture and must not stay registered.
class ShapeLibrary : public ::testing::Test {
protected:
    void SetUp() override { SetUIServices(&FUI); }
    void TearDown() override { SetUIServices(nullptr); }
    TScriptedUIServices FUI;
};

TEST_F(ShapeLibrary, ImportsShapeTextFileAndStopsAtTheBadLine) {
    TShapesPtr Shapes(TShapes::CreateMain(nullptr));
    Shapes->ImportText(Fixture("cases.shp"));
    // "#" alone and a first word without "#" are skipped; "#After" follows the bad line.
    ASSERT_EQ(Shapes->Count(), 4);
    // Parts holds the number of points in each part. A segment that starts where the last one
    // ended adds one point, so the four sides of the square give 5; a segment that starts
    // elsewhere opens a new part with 2.
    const struct {
        const char* Name;
        std::vector<int32_t> Parts;
    } Expected[] = {
        {"Box", {5}},          // a closed square
        {"TwoParts", {2, 2}},  // the second segment does not go on from the first
        {"Empty", {}},         // a count of 0
        {"Broken", {2}},       // the segment read before the bad line stays
    };
    for (int I = 0; I < Shapes->Count(); ++I) {
        TShape* Shape = Shapes->GetItem(I);
        EXPECT_EQ(Shape->GetName(), Expected[I].Name);
        // Parts() points to PartCount() integers, copied here so that they can be compared as a
        // whole.
        std::vector<int32_t> Parts(Shape->Points()->Parts(),
                                   Shape->Points()->Parts() + Shape->Points()->PartCount());
        EXPECT_EQ(Parts, Expected[I].Parts) << Expected[I].Name;
    }
    const TDPoint* Box = Shapes->GetItem(0)->Points()->Points();
    // The fifth point repeats the first, which is what closes the square.
    EXPECT_EQ(Box[0].X, Box[4].X);
    EXPECT_EQ(Box[0].Y, Box[4].Y);

    ASSERT_EQ(FUI.Prompts().size(), 1u);
    const std::string& Message = FUI.Prompts()[0].Text;
    // Searching backwards from position 0 succeeds only at the very start, so this is a test for a
    // prefix; the text after the line break is left open.
    EXPECT_EQ(Message.rfind("Invalid line encountered (14) in file " + Fixture("cases.shp") + "\n", 0), 0u)
        << Message;

    // A missing file adds nothing and says nothing.
    Shapes->ImportText(Fixture("no-such-file.shp"));
    EXPECT_EQ(Shapes->Count(), 4);
    EXPECT_EQ(FUI.Prompts().size(), 1u);
}

TEST_F(ShapeLibrary, BuiltInShapesLoadOnFirstLookUp) {
    TShapes& Global = DefShapes();
    TShape* Circle = Global.GetById(-1);
    ASSERT_NE(Circle, nullptr);
    EXPECT_EQ(Circle->GetName(), "Circle");
    // Names are matched with their case, so "circle" finds nothing.
    EXPECT_EQ(Global.GetByName("circle"), nullptr);
    EXPECT_EQ(Global.GetByName("Circle"), Circle);
    // The vertex marker of the selection styles is a closed square.
    TShape* Marker = Global.GetById(-10);
    ASSERT_NE(Marker, nullptr);
    EXPECT_EQ(Marker->GetName(), "Square");

    // Counted after the look ups above, when the library is already filled; another look up must
    // not add the shapes a second time.
    const int Count = Global.Count();
    EXPECT_EQ(Count, 327);
    Global.GetById(-2);
    EXPECT_EQ(Global.Count(), Count);  // loaded once

    // Every built-in shape is centred on the origin and spans 20 units in its larger direction.
    for (int I = 0; I < Global.Count(); ++I) {
        TShape* Shape = Global.GetItem(I);
        const TDRect B = Shape->Points()->BoundsRect();
        // The larger of width and height must be 20. A centre at the origin means that opposite
        // edges add up to 0, which the next two checks use.
        EXPECT_NEAR(std::max(B.Right - B.Left, B.Bottom - B.Top), 20, 1e-5) << Shape->GetName();
        EXPECT_NEAR(B.Left + B.Right, 0, 1e-5) << Shape->GetName();
        EXPECT_NEAR(B.Top + B.Bottom, 0, 1e-5) << Shape->GetName();
        EXPECT_LT(Shape->GetId(), 0);
        // Groups()->Contains also finds ids of nested groups, so shapes in the subgroups pass
        // here.
        EXPECT_TRUE(Global.Groups()->Contains(Shape->GroupId())) << Shape->GetName();
    }
    // The group tree: two top groups, eighteen below the second.
    ASSERT_EQ(Global.Groups()->Count(), 2);
    EXPECT_EQ(Global.Groups()->GetItem(0)->GetName(), "Simple");
    EXPECT_EQ(Global.Groups()->GetItem(1)->ChildGroups()->Count(), 18);
    EXPECT_TRUE(Global.Groups()->GetItem(1)->Contains(-20));
    EXPECT_FALSE(Global.Groups()->GetItem(0)->Contains(-20));
}

TEST_F(ShapeLibrary, DamagedLibraryTextNamesTheLine) {
    TShapesPtr Shapes(TShapes::CreateMain(nullptr));
    const struct {
        const char* Text;
        const char* Message;
    } Cases[] = {
        {"shape -1 0 A\npart 0 0 1\n", "Shape library line 2"},
        {"part 0 0 1 1\n", "Shape library line 1"},
        {"group -2 -7 Orphan\n", "Shape library line 1"},
        {"; fine\nshape x 0 A\n", "Shape library line 2"},
        {"circle -1 0 A\n", "Shape library line 1"},
    };
    for (const auto& C : Cases) {
        // Only an EMapError whose text starts with the expected line passes; reaching ADD_FAILURE
        // means that the bad text was accepted.
        try {
            ReadShapeLibrary(*Shapes, C.Text);
            ADD_FAILURE() << C.Text;
        } catch (const EMapError& E) {
            EXPECT_EQ(std::string(E.what()).rfind(C.Message, 0), 0u) << E.what();
        }
    }
}

TEST_F(ShapeLibrary, DeletingAGroupHandsItsShapesToTheParent) {
    TShapesPtr Shapes(TShapes::CreateMain(nullptr));
    // A group line gives id, parent id and name, a shape line id, group id and name, and a part
    // line x and y pairs. Here Bottom lies in Middle and Middle in Top.
    ReadShapeLibrary(*Shapes,
                     "group 1 0 Top\ngroup 2 1 Middle\ngroup 3 2 Bottom\n"
                     "shape 10 3 InBottom\npart 0 0 1 1\nshape 11 2 InMiddle\npart 0 0 1 1\n"
                     "shape 12 1 InTop\npart 0 0 1 1\n");
    TShapeGroup* Middle = Shapes->Groups()->FindGroup(2);
    ASSERT_NE(Middle, nullptr);
    // GroupShapes counts the shapes of nested groups as well: InMiddle itself and InBottom from
    // the group below.
    EXPECT_EQ(Middle->GroupShapes().size(), 2u);

    FUI.AnswerMessage(mrNo);
    EXPECT_FALSE(Middle->DeleteGroupDlg());
    EXPECT_EQ(FUI.Prompts().back().Text,
              "Delete group \"Middle\"?\r\n(Shapes will not be deleted, but assigned to parent group)");
    FUI.AnswerMessage(mrYes);
    EXPECT_TRUE(Middle->DeleteGroupDlg());
    EXPECT_EQ(Shapes->Groups()->FindGroup(2), nullptr);
    // The group below Middle goes with it, so InBottom must skip its own lost parent and end in
    // group 1 as InMiddle does.
    EXPECT_EQ(Shapes->Groups()->FindGroup(3), nullptr);
    for (int I = 0; I < 3; ++I) EXPECT_EQ(Shapes->GetItem(I)->GroupId(), 1);

    // A top group hands its shapes to no group.
    Shapes->Groups()->FindGroup(1)->DeleteGroup();
    for (int I = 0; I < 3; ++I) EXPECT_EQ(Shapes->GetItem(I)->GroupId(), 0);
}

TEST_F(ShapeLibrary, DroppedShapesMoveOrAreCopied) {
    TShapesPtr Mine(TShapes::CreateMain(nullptr));
    TShapesPtr Other(TShapes::CreateMain(nullptr));
    ReadShapeLibrary(*Mine, "group 5 0 Group\nshape 1 0 Own\npart 0 0 1 1\n");
    ReadShapeLibrary(*Other, "shape 2 0 Foreign\npart 0 0 2 2\n");
    // A value other than the default, to show below that the copy takes the hot point along.
    Other->GetItem(0)->SetHotX(1);

    EXPECT_FALSE(Mine->DropShapes({}));
    // A group may be part of what is dragged, but a drop without any shape is refused.
    EXPECT_FALSE(Mine->DropShapes({Mine->Groups()->GetItem(0)}));  // no shape
    EXPECT_TRUE(Mine->DropShapes({Mine->GetItem(0), Other->GetItem(0)}));
    ASSERT_EQ(Mine->Count(), 2);  // its own stays, the other is copied
    EXPECT_EQ(Mine->GetItem(1)->GetName(), "Foreign");
    EXPECT_EQ(Mine->GetItem(1)->HotX(), 1);
    EXPECT_EQ(Mine->GetItem(1)->Points()->PointCount(), 2);

    // Dropping on a group copies the foreign shape into the library that owns the group and gives
    // the copy group id 5. The source keeps group id 0.
    EXPECT_TRUE(Mine->Groups()->GetItem(0)->DropShapes({Other->GetItem(0)}));
    ASSERT_EQ(Mine->Count(), 3);
    EXPECT_EQ(Mine->GetItem(2)->GroupId(), 5);
    EXPECT_EQ(Other->GetItem(0)->GroupId(), 0);
}

TEST_F(ShapeLibrary, DuplicatingAndDeletingShapes) {
    TShapesPtr Shapes(TShapes::CreateMain(nullptr));
    // The source lies in the shared library, so the copy must be made in Shapes and leave the
    // built-in shape alone.
    TShape* Copy = Shapes->DuplicateShape(DefShapes().GetByName("Star 5"));
    EXPECT_EQ(Copy->GetName(), "Copy of Star 5");
    EXPECT_EQ(Copy->Points()->PointCount(), DefShapes().GetByName("Star 5")->Points()->PointCount());
    Shapes->DuplicateShape(Copy);
    Shapes->DuplicateShape(Copy);
    ASSERT_EQ(Shapes->Count(), 3);

    // One selected shape goes without a question; several only after Yes.
    EXPECT_TRUE(TShapes::DeleteShapes({Shapes->GetItem(2)}));
    EXPECT_TRUE(FUI.Prompts().empty());
    FUI.AnswerMessage(mrNo);
    EXPECT_FALSE(TShapes::DeleteShapes({Shapes->GetItem(0), Shapes->GetItem(1)}));
    EXPECT_EQ(FUI.Prompts().back().Text, "Delete selected shapes ?");
    FUI.AnswerMessage(mrYes);
    EXPECT_TRUE(TShapes::DeleteShapes({Shapes->GetItem(0), Shapes->GetItem(1)}));
    EXPECT_EQ(Shapes->Count(), 0);
}

TEST_F(ShapeLibrary, ImportDialogAsksForAShapeTextFile) {
    TShapesPtr Shapes(TShapes::CreateMain(nullptr));
    // The answer is queued before the dialog runs; the first prompt is then the file dialog with
    // its caption and filter.
    FUI.AnswerFiles({Fixture("flag.shp")});
    Shapes->ImportTextDlg();
    ASSERT_FALSE(FUI.Prompts().empty());
    EXPECT_EQ(FUI.Prompts()[0].Caption, "Import shapes");
    EXPECT_EQ(FUI.Prompts()[0].Filter, "Shape text files (*.shp)|*.shp");
    EXPECT_EQ(Shapes->Count(), 1);
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

// A project keeps its own shapes with their groups, and its hatches, in its stream: the groups
// are written first, under "Shapes.Groups".
TEST(ProjectShapesAndHatches, StreamThroughTheProjectFile) {
    TProject* Project = new TProject();
    ReadShapeLibrary(*Project->Shapes(),
                     "group 1 0 Mine\ngroup 2 1 Sub\nshape 3 2 Arrow\npart 0 0 10 0 5 5 0 0\n");
    Project->Shapes()->GetItem(0)->SetHotY(2.5);
    THatch* Hatch = Project->Hatches()->Add();
    Hatch->SetName("Cross");
    // The second line is written without a space before -0.5 and read back with one, so the checks
    // below compare the form that WriteLine gives, not the input.
    Hatch->Lines()->Add()->ReadLine("0, 0,0, 0,1");
    Hatch->Lines()->Add()->ReadLine("90, 0,0, 0,1, 0.5,-0.5");

    const std::vector<uint8_t> Bytes = Project->ProjectStream();
    // The binary stream is turned into text only to search it; the copy below is read from the
    // same binary bytes.
    const std::string Text = ObjectBinaryToText(Bytes);
    // The two searches cannot meet, since "Shapes.Groups = <" does not contain "Shapes = <".
    const size_t Groups = Text.find("Shapes.Groups = <"), Items = Text.find("Shapes = <");
    ASSERT_NE(Groups, std::string::npos) << Text;
    ASSERT_NE(Items, std::string::npos) << Text;
    EXPECT_LT(Groups, Items);
    EXPECT_NE(Text.find("Data = '90, 0,0, 0,1, 0.5, -0.5'"), std::string::npos) << Text;

    TProject* Copy = new TProject();
    TMemoryStream Stream;
    Stream.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
    // Writing leaves the position at the end, so without this step the reader would find nothing.
    Stream.Seek(0, TSeekOrigin::soBeginning);
    ReadComponent(Stream, *Copy);
    ASSERT_EQ(Copy->Shapes()->Count(), 1);
    TShape* Arrow = Copy->Shapes()->GetItem(0);
    EXPECT_EQ(Arrow->GetName(), "Arrow");
    EXPECT_EQ(Arrow->GetId(), 3);
    EXPECT_EQ(Arrow->HotY(), 2.5);
    EXPECT_EQ(Arrow->Points()->PointCount(), 4);
    // FindGroup reaches nested groups: Sub lies below Mine, and Mine in turn contains the arrow's
    // group 2.
    ASSERT_NE(Copy->Shapes()->Groups()->FindGroup(2), nullptr) << Text;
    EXPECT_EQ(Copy->Shapes()->Groups()->FindGroup(2)->GetName(), "Sub");
    EXPECT_TRUE(Copy->Shapes()->Groups()->FindGroup(1)->Contains(Arrow->GroupId()));
    // References by id: negative ids are the built-in ones, others the project's own.
    EXPECT_EQ(ShapeById(Copy, 3), Arrow);
    EXPECT_EQ(ShapeById(Copy, -1)->GetName(), "Circle");
    // An id of the project's own cannot be resolved without a project and gives null.
    EXPECT_EQ(ShapeById(nullptr, 3), nullptr);
    EXPECT_EQ(HatchById(Copy, Copy->Hatches()->GetItem(0)->GetId()), Copy->Hatches()->GetItem(0));
    EXPECT_EQ(HatchById(Copy, -1)->GetName(), "Horizontal lines 1");
    ASSERT_EQ(Copy->Hatches()->Count(), 1);
    EXPECT_EQ(Copy->Hatches()->GetItem(0)->Lines()->GetItem(1)->WriteLine(), "90, 0,0, 0,1, 0.5, -0.5");

    // Both projects were made with new, so the test gives up its hold on each of them here.
    Copy->Release();
    Project->Release();
}

}  // namespace
}  // namespace tarvik
