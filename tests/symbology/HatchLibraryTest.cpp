/*
 * Checks how THatches is filled from pattern text, a pattern file, the built-in set and the import
 * dialog. The built-in set is read through the list DefHatches returns; the other tests each make
 * their own with CreateMain, and reading adds to what that list already holds. Parsed families are
 * compared with a text fixture, while inline patterns cover names, separators and damaged lines.
 * The dialog runs on scripted answers queued beforehand.
 */
#include "symbology/HatchLibrary.h"

#include "SymbologyTestSupport.h"
#include "core/USFormat.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using namespace symbology_test;

using THatchesPtr = TOwned<THatches>;

// Empty items between separators are kept, but getline yields none after a trailing separator:
// "a||b|" gives "a", "" and "b". A family without dashes can therefore come back with six fields,
// whether or not its line ends in '|'.
std::vector<std::string> Split(const std::string& Text, char By) {
    std::vector<std::string> Result;
    std::stringstream In(Text);
    for (std::string Item; std::getline(In, Item, By);) Result.push_back(Item);
    return Result;
}

// The expected families were read from the same corpus by an independent reader
// (make-pattern-families.py beside the fixtures): name|angle|x|y|dx|dy|dashes.
TEST(HatchLibrary, PatternCorpusGivesTheFamiliesAnIndependentReaderFinds) {
    THatchesPtr Hatches(THatches::CreateMain(nullptr));
    Hatches->LoadHatches(Fixture("patterns.pat"));
    // Flattened in hatch order, then line order, to pair by index with the fixture's one row per
    // family. The pointers are borrowed, so Hatches must outlive them.
    std::vector<std::pair<THatch*, THatchLine*>> Families;
    for (int I = 0; I < Hatches->Count(); ++I)
        for (int J = 0; J < Hatches->GetItem(I)->Lines()->Count(); ++J)
            Families.push_back({Hatches->GetItem(I), Hatches->GetItem(I)->Lines()->GetItem(J)});

    std::ifstream In(Fixture("pattern-families.txt"));
    std::vector<std::string> Expected;
    for (std::string Line; std::getline(In, Line);)
        if (!Line.empty()) Expected.push_back(Line);
    // Must stop the test on a mismatch, because the loop below indexes Families by positions in
    // Expected.
    ASSERT_EQ(Families.size(), Expected.size());
    for (size_t K = 0; K < Expected.size(); ++K) {
        const std::vector<std::string> F = Split(Expected[K], '|');
        ASSERT_GE(F.size(), 6u) << Expected[K];
        const auto& [Hatch, Line] = Families[K];
        // The other reader keeps the name up to the comma; ours keeps the description too.
        EXPECT_EQ(Hatch->GetName().substr(0, Hatch->GetName().find(',')), F[0]) << Expected[K];
        EXPECT_EQ(Hatch->DefUnitSize(), 10);
        // Angle is held in radians and the fixture gives degrees; that conversion is why the
        // comparison below allows a tolerance.
        const double Numbers[] = {Line->Angle * 180 / std::numbers::pi, Line->XOrigin, Line->YOrigin,
                                  Line->XDelta, Line->YDelta};
        for (size_t N = 0; N < 5; ++N) EXPECT_NEAR(Numbers[N], USStrToFloat(F[1 + N]), 1e-9) << Expected[K];
        std::vector<double> Dashes;
        if (F.size() > 6)
            for (const std::string& D : Split(F[6], ' ')) Dashes.push_back(USStrToFloat(D));
        ASSERT_EQ(Line->Dashes.size(), Dashes.size()) << Expected[K];
        for (size_t N = 0; N < Dashes.size(); ++N) EXPECT_NEAR(Line->Dashes[N], Dashes[N], 1e-9) << Expected[K];
    }
    EXPECT_EQ(Hatches->GetItem(0)->GetName(), "STEEL, Steel and other metals");
}

TEST(HatchLibrary, HeaderNamesAndSkippedLines) {
    THatchesPtr Hatches(THatches::CreateMain(nullptr));
    const std::string Long(300, 'n');
    // Text before the first '*' line, blank lines and ';' lines add nothing, and the 300-character
    // name is cut to 200.
    Hatches->ReadPatterns("before the first hatch\n\n;comment\n*A, with a description\n\n0, 0,0, 0,1\n"
                          "*" + Long + "\n90,,0,0,,0,1,,\n",
                          "test");
    ASSERT_EQ(Hatches->Count(), 2);
    EXPECT_EQ(Hatches->GetItem(0)->GetName(), "A, with a description");
    EXPECT_EQ(Hatches->GetItem(0)->Lines()->Count(), 1);
    EXPECT_EQ(Hatches->GetItem(1)->GetName(), Long.substr(0, 200));
    // A run of commas is one separator.
    ASSERT_EQ(Hatches->GetItem(1)->Lines()->Count(), 1);
    EXPECT_EQ(Hatches->GetItem(1)->Lines()->GetItem(0)->WriteLine(), "90, 0,0, 0,1");
    // A ";unit" comment means nothing in a user's file.
    Hatches->ReadPatterns("*B\n;unit 5\n0, 0,0, 0,1\n", "test");
    // Reading appends, so B follows the two hatches above as item 2, and its unit stays 10 rather
    // than 5.
    EXPECT_EQ(Hatches->GetItem(2)->DefUnitSize(), 10);
}

TEST(HatchLibrary, DamagedPatternStopsWithFileAndLineAndKeepsWhatWasRead) {
    THatchesPtr Hatches(THatches::CreateMain(nullptr));
    const struct {
        const char* Text;
        const char* Message;
    } Cases[] = {
        {"*A\n0, 0,0, 0,1\n*B\n0, 0,0, 0,1\n45, 0,zero, 0,1\n*C\n0,0,0,0,1\n", "Invalid pattern line 5 in test: "},
        {"*D\n0, 0,0, 0\n", "Invalid pattern line 2 in test: A pattern line needs five numbers"},
        {"*E\n0, 0,0, 0,1, 0.5, x\n", "Invalid pattern line 2 in test: "},
    };
    for (const auto& C : Cases) {
        try {
            Hatches->ReadPatterns(C.Text, "test");
            ADD_FAILURE() << C.Text;
        } catch (const EConvertError& E) {
            // rfind with position 0 can match only at the start, so this is a prefix test that
            // leaves the rest of the message open.
            EXPECT_EQ(std::string(E.what()).rfind(C.Message, 0), 0u) << E.what();
        }
    }
    // A and B with its first family stay; C was never reached.
    ASSERT_GE(Hatches->Count(), 2);
    EXPECT_EQ(Hatches->GetItem(0)->GetName(), "A");
    EXPECT_EQ(Hatches->GetItem(1)->GetName(), "B");
    EXPECT_EQ(Hatches->GetItem(1)->Lines()->Count(), 1);
    EXPECT_EQ(Hatches->GetItem(1)->UpdateCount(), 0);  // the bracket was closed
    EXPECT_EQ(Hatches->Count(), 4);                     // A, B, D, E

    // A missing file adds nothing.
    Hatches->LoadHatches(Fixture("no-such-file.pat"));
    EXPECT_EQ(Hatches->Count(), 4);
}

TEST(HatchLibrary, BuiltInHatchesLoadOnFirstLookUpWithNegativeIds) {
    THatches& Global = DefHatches();
    // This look-up has to come before Count is read, as the checks below rely on the list being
    // full by then.
    THatch* First = Global.GetById(-1);
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(First->GetName(), "Horizontal lines 1");
    const int Count = Global.Count();
    EXPECT_GT(Count, 30);
    // Ids follow from position, so order matters: "Clay" at index 13 has id -14, and a hatch
    // inserted before it would shift that id.
    const char* Leading[] = {"Horizontal lines 1", "Angle", "Diagonal 2", "Diagonal", "Diagonal dashed lines 2",
                             "Plastic, Rubber", "Diagonal 3", "Diagonal dashed lines 1", "Diagonal grid 1",
                             "Diagonal grid 2", "Box steel", "Horizontal dashed lines 2", "Brick wall 1",
                             "Clay", "Cork"};
    for (int I = 0; I < 15; ++I) EXPECT_EQ(Global.GetItem(I)->GetName(), Leading[I]);
    EXPECT_EQ(Global.GetItem(Count - 1)->GetName(), "Sand 1");
    for (int I = 0; I < Count; ++I) {
        THatch* Hatch = Global.GetItem(I);
        EXPECT_EQ(Hatch->GetId(), -1 - I);
        EXPECT_GT(Hatch->Lines()->Count(), 0) << Hatch->GetName();
        const std::string& Name = Hatch->GetName();
        const double Unit = Name == "Grass 1" || Name == "Roof tiles 1" ? 5
                            : Name == "Brick wall 6" || Name == "Sand 1" ? 1
                                                                          : 10;
        EXPECT_EQ(Hatch->DefUnitSize(), Unit) << Name;
    }
    // A further look-up must not load the set again, which would raise Count.
    Global.GetById(-2);
    EXPECT_EQ(Global.Count(), Count);
    EXPECT_EQ(Global.GetById(-1000), nullptr);
}

TEST(HatchLibrary, ImportDialogAsksForAPatternFile) {
    TScriptedUIServices UI;
    SetUIServices(&UI);
    THatchesPtr Hatches(THatches::CreateMain(nullptr));
    UI.AnswerFiles({Fixture("patterns.pat")});
    Hatches->ImportPATDlg();
    // UI is a local object, so it is unregistered before the ASSERT below, which could leave the
    // function early with the pointer still set.
    SetUIServices(nullptr);
    ASSERT_EQ(UI.Prompts().size(), 1u);
    EXPECT_EQ(UI.Prompts()[0].Caption, "Import hatches");
    EXPECT_EQ(UI.Prompts()[0].Filter, "AutoCAD pattern files (*.pat)|*.pat");
    // The list started empty, so all six hatches come from the chosen file.
    EXPECT_EQ(Hatches->Count(), 6);
}

}  // namespace
}  // namespace tarvik
