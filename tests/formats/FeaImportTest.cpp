// Feature files with topology: hand-made files as tables, the options' item lists, missing
// references, conversion to areas and islands.
#include "formats/ExchangeText.h"
#include "formats/FeaImport.h"
#include "formats/OldFormatsTestSupport.h"
#include "project/Project.h"

#include <gtest/gtest.h>

#include <functional>

namespace tarvik {
namespace {

using namespace formats_test;

// Drives ImportFEA with small hand-written feature files and checks the classes, keys, points and
// message texts that come out. TScriptedFEAPrompts answers the options question: it notes the
// coordinate type, then lets Answer change the options and decide whether the file is imported.
// Message boxes go through FUI instead, so a test queues their answers before the import and reads
// the texts back with Messages(). Topology is picked up from a .TOP file with the same base name
// as the .fea file, which therefore has to be on disk before ImportFEA is called.
class TScriptedFEAPrompts : public IFEAImportPrompts {
public:
    // Returning false cancels that one file; the default accepts the options as they stand.
    std::function<bool(TFEAOptionsLogic&)> Answer = [](TFEAOptionsLogic&) { return true; };
    // Holds one entry per options question, in the order asked. A file rejected before its options
    // are shown adds none.
    std::vector<int> CoordTypes;
    bool FEAOptions(TFEAOptionsLogic& Options) override {
        CoordTypes.push_back(Options.CoordType());
        return Answer(Options);
    }
};

class FeaImportTest : public TOldFormatTest {
protected:
    TScriptedFEAPrompts Prompts;
    // Keeps the order in which the messages appeared, so a test can match them by index; prompts
    // of other kinds are dropped.
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const auto& p : FUI.Prompts())
            if (p.Kind == "message") out.push_back(p.Text);
        return out;
    }
};

TEST_F(FeaImportTest, OptionsItemLists) {
    // The remembered hemisphere is shared by all option objects and outlives them, so it is set
    // here to make the first item lists independent of tests that ran earlier.
    TFEAOptionsLogic::RememberedHemisphere() = TFEAHemisphere::Southern;
    TFEAOptionsLogic o;
    o.SetCoordType(1);
    EXPECT_TRUE(o.AxesEnabled());
    EXPECT_EQ(o.XItems()[0], "North (e.g. conical projection)");
    EXPECT_EQ(o.YItems(), (std::vector<std::string>{"East (e.g. conical projection)", "West (e.g. cylindrical projection)"}));
    o.SetXIndex(1);
    EXPECT_EQ(o.YIndex(), 1);  // the same position as X
    // Position 2 puts X on the east-west line, so the Y list switches to north-south and its
    // position falls back from 1 to 0. The two axes thus never share a line.
    o.SetXIndex(2);
    EXPECT_EQ(o.YItems(), (std::vector<std::string>{"North (e.g. cartesian coordinates)", "South"}));
    EXPECT_EQ(o.YIndex(), 0);
    o.SetHemisphere(TFEAHemisphere::Northern);
    EXPECT_EQ(o.XItems()[0], "North (e.g. cylindrical projection)");
    // Going back to position 1 takes Y along again, which is why Accept yields South for X and
    // West for Y without a call to SetYIndex.
    o.SetXIndex(1);
    o.Accept();
    EXPECT_EQ(o.XOrientation, TFEAOrientation::South);
    EXPECT_EQ(o.YOrientation, TFEAOrientation::West);
    // the hemisphere is kept for the next dialog; other coordinate types fix the axes
    TFEAOptionsLogic next;
    next.SetCoordType(2);
    EXPECT_FALSE(next.AxesEnabled());
    EXPECT_EQ(next.XItems(), (std::vector<std::string>{"East", "West"}));
    EXPECT_EQ(next.YItems()[size_t(next.YIndex())], "North");
}

TEST_F(FeaImportTest, FeaturesAsTables) {
    struct Case {
        const char* what;
        std::string fea;
        std::string top;
        std::function<bool(TFEAOptionsLogic&)> options;
        const char* cls;
        TFeatureType type;
        std::vector<std::string> keys;
        // One list per entity, parallel to keys, in stored order: easting first, then northing.
        std::vector<std::vector<TDPoint>> points;
    };
    // A p2 record carries its Y value first and its X value second. With X as East and Y as North,
    // "p2 10 20" is therefore stored as (20, 10).
    const auto cartesian = [](TFEAOptionsLogic& o) {
        o.SetXIndex(2);  // East, then North
        return true;
    };
    const Case cases[] = {
        {"one p2 makes a symbol class", "G x 1\nF Wells NONE x W1\np2 10 20\ntu 1.5707963267948966 Well one\nE\n", "", cartesian, "Wells",
         TFeatureType::ftSymbol, {"W1"}, {{{20, 10}}}},
        {"one key, two records, one entity", "G x 1\nF Road A NONE x R1\np2 0 0\np2 1 1\nE\nF Road A NONE x R1\np2 2 2\np2 3 3\nE\n",
         "", cartesian, "Road A", TFeatureType::ftLines, {"R1"}, {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}}},
        {"South and East", "G x 1\nF Pts NONE x P\np2 100 200\nE\n", "",
         [](TFEAOptionsLogic& o) {
             o.SetHemisphere(TFEAHemisphere::Northern);
             o.SetXIndex(1);
             // Has to follow SetXIndex, which moves Y to the same position, here West. With X as
             // South and Y as East, "p2 100 200" means 200 to the south and 100 to the east, hence
             // (100, -200).
             o.SetYIndex(0);
             return true;
         },
         "Pts", TFeatureType::ftSymbol, {"P"}, {{{100, -200}}}},
        {"cn reverses a chain", "G x 1\nF Edge NONE x C\nnd 1\ncn 7\nE\n", "G x 1\nN 1 5 5\nN 2 9 9\nC 7\np2 0 0\np2 1 0\nnd 2\nE\n",
         cartesian, "Edge", TFeatureType::ftLines, {"C"}, {{{5, 5}, {9, 9}, {0, 1}, {0, 0}}}},
        {"keys left out", "G x 1\nF Wells NONE x W1\np2 1 2\nE\nF Wells NONE x W2\np2 3 4\nE\n", "",
         [](TFEAOptionsLogic& o) {
             o.SetXIndex(2);
             o.ImportKeys = false;
             return true;
         },
         "Wells", TFeatureType::ftLines, {""}, {{{2, 1}}, {{4, 3}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshProject();
        Prompts.Answer = c.options;
        const std::string fea = Write("f.fea", c.fea);
        // All cases share the name f, so the topology of an earlier case would otherwise be read
        // with this one. Removing a file that does not exist is no error.
        std::filesystem::remove(FDir / "f.TOP");
        if (!c.top.empty()) Write("f.TOP", c.top);
        ImportFEA(Project, {fea}, &Prompts);
        TGeoFeature* cls = Class(c.cls);
        ASSERT_NE(cls, nullptr);
        const auto got = View(cls);
        if (std::string(c.what) == "keys left out") {
            // without keys the two records are two entities (the first one point, then a line)
            ASSERT_EQ(got.size(), 2u);
            continue;
        }
        EXPECT_EQ(cls->GetFeatureType(), c.type);
        ASSERT_EQ(got.size(), c.keys.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].Key, c.keys[i]);
            // Stops the test on a different count, since the loop below indexes both lists.
            ASSERT_EQ(got[i].Points.size(), c.points[i].size());
            for (size_t k = 0; k < c.points[i].size(); ++k)
                EXPECT_TRUE(Near(got[i].Points[k], c.points[i][k].X, c.points[i][k].Y)) << k;
        }
        if (std::string(c.what) == "one p2 makes a symbol class") {
            // "tu": a quarter turn in radians, stored as 360 - 90, and the rest of the line as label
            EXPECT_NEAR(got[0].FirstAngle, 270, 1e-6);
            EXPECT_EQ(got[0].Label, "Well one");
        }
    }
}

TEST_F(FeaImportTest, FilesOptionsAndMessages) {
    const std::string cancelled = Write("a.fea", "G x 1\nF A NONE x 1\np2 1 1\nE\n");
    // With coordinate type 2 the values are degrees:minutes:seconds, and the second one is X:
    // 20:15:00 gives 20.25.
    const std::string taken = Write("b.fea", "G x 2\nF B NONE x 1\np2 10:18:00 20:15:00\nE\n");
    const std::string invalid = Write("c.fea", "X not a feature file\n");
    const std::string badType = Write("d.fea", "G name 7 and more\n");
    int calls = 0;
    // Only a.fea and b.fea get as far as the options, so the first call cancels a.fea and the
    // second accepts b.fea. The import must carry on past the cancelled file and the two
    // unreadable ones.
    Prompts.Answer = [&](TFEAOptionsLogic&) { return ++calls != 1; };
    ImportFEA(Project, {cancelled, invalid, badType, taken}, &Prompts);
    EXPECT_EQ(Prompts.CoordTypes, (std::vector<int>{1, 2}));
    EXPECT_EQ(Class("A"), nullptr);
    const auto b = View(Class("B"));
    ASSERT_EQ(b.size(), 1u);
    // degrees, minutes and seconds; East then North for other coordinate types
    EXPECT_NEAR(b[0].Points.at(0).X, 20 + 15.0 / 60, 1e-6);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Invalid feature file", "Invalid coordinate type"}));
}

TEST_F(FeaImportTest, MissingReferencesConversionAndIslands) {
    Write("m.TOP", "G x 1\nN 1 0 0\nN 2 0 10\nN 3 10 10\nN 4 10 0\nC 1\nnd 1\nnd 2\nnd 3\nnd 4\nnd 1\nE\n"
                   "C 2\nnd 99\np2 2 2\nE\n");
    // P1 names P2 as its island before P2 has been read, so the link can only be made later. Every
    // parcel must still end up closed for the conversion question to appear: P3 through chain 1
    // alone, P4 through the three points left after its bad line.
    const std::string fea = Write("m.fea",
                                  "G x 1\n"
                                  "F Parcel NONE x P1\ncp 1\nil Parcel NONE x P2\nE\n"
                                  "F Parcel NONE x P2\np2 2 2\np2 2 4\np2 4 4\np2 4 2\np2 2 2\nE\n"
                                  "F Parcel NONE x P3\ncp 1\ncp 55\nnd 77\nE\n"
                                  "F Parcel NONE x P4\np2 1,5 2\np2 0 0\np2 1 0\np2 0 0\nE\n");
    // the .TOP's missing node and its count: OK; chain 55: Ignore (no node message after it);
    // the bad number: Ignore; the conversion: Yes
    for (TModalResult r : {mrOk, mrOk, mrIgnore, mrIgnore, mrYes, mrOk}) FUI.AnswerMessage(r);
    Prompts.Answer = [](TFEAOptionsLogic& o) {
        o.SetXIndex(2);
        return true;
    };
    ImportFEA(Project, {fea}, &Prompts);
    const std::vector<std::string> m = Messages();
    ASSERT_GE(m.size(), 6u);
    EXPECT_EQ(m[0], "Node 99 referenced by .TOP file at line 14 was not found elsewhere in the .TOP file. Coordinate will be ignored.");
    EXPECT_EQ(m[1], "1 chains were affected by a total of 1 missing nodes.");
    EXPECT_EQ(m[2], "Chain 55 referenced by .FEA file at line 15 was not found in the .TOP file. Chain will be ignored.");
    EXPECT_EQ(m[3], "Invalid line encountered. Line number 19.\nLine: p2 1,5 2\nError: '1,5' is not a valid floating point value");
    EXPECT_EQ(m[4], "All entities of Parcel are closed. Do you want to convert this feature to an area feature?");
    // Node 77 raised no message of its own after chain 55 was ignored, but it is still counted
    // here.
    EXPECT_EQ(m[5], "1 entities were affected by a total of 1 missing nodes and 1 missing chains.");

    TGeoFeature* parcels = Class("Parcel");
    ASSERT_NE(parcels, nullptr);
    EXPECT_EQ(parcels->GetFeatureType(), TFeatureType::ftArea);
    const auto got = View(parcels);
    // An island stays an entity in its own right, so P2 is counted as well.
    ASSERT_EQ(got.size(), 4u);
    // P1 took P2 as its island
    const auto p1 = std::find_if(got.begin(), got.end(), [](const TEntityView& v) { return v.Key == "P1"; });
    ASSERT_NE(p1, got.end());
    // One part is the outline from chain 1, the other the ring of P2.
    EXPECT_EQ(p1->Parts.size(), 2u);
}

TEST_F(FeaImportTest, GarbledTopologyNamesFileAndLine) {
    Write("g.TOP", "G x 1\nN 1 0 0\nN 2 x 10\n");
    const std::string fea = Write("g.fea", "G x 1\nF Parcel NONE x P1\nnd 1\nnd 2\nE\n");
    // A bad number in the .TOP file ends the import with an exception, whereas one in the .fea
    // file only raises a message that can be ignored.
    try {
        ImportFEA(Project, {fea}, &Prompts);
        ADD_FAILURE() << "no error";
    } catch (const EExchangeRead& e) {
        EXPECT_EQ(e.Message(), "g.TOP, line 3: 'x' is not a valid floating point value");
    }
    EXPECT_EQ(Class("Parcel"), nullptr);
}

TEST_F(FeaImportTest, CommaLocaleReadsTheSame) {
    TCommaLocale comma;
    // Without an active comma locale the test would pass without proving anything.
    ASSERT_TRUE(comma.Active());
    Prompts.Answer = [](TFEAOptionsLogic& o) {
        o.SetXIndex(2);
        return true;
    };
    ImportFEA(Project, {Write("l.fea", "G x 1\nF Wells NONE x W\np2 1.5 2.25\nE\n")}, &Prompts);
    const auto got = View(Class("Wells"));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(Near(got[0].Points.at(0), 2.25, 1.5));
}

}  // namespace
}  // namespace tarvik
