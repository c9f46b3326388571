// Simple drawing files: hand-made files as tables of lines and what they give.
#include "crs/LatLonProjection.h"
#include "formats/ExchangeText.h"
#include "formats/OldFormatsTestSupport.h"
#include "formats/SdlImport.h"
#include "project/Project.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using namespace formats_test;

// Writes small drawing files, imports them with ImportSDL and checks the resulting project: its
// location, projection, classes, keys and coordinates. Each file becomes a class named after the
// file without its extension, which the tests look up with Class and read with View. Loops call
// FreshProject before each import so that classes of one case cannot satisfy the checks of the
// next. Broken files must raise EExchangeRead and leave no class behind, not even from a good file
// imported in the same call.
class SdlImportTest : public TOldFormatTest {};

TEST_F(SdlImportTest, ObjectsPartsAndAxes) {
    struct Case {
        const char* what;
        const char* text;
        const char* cls;
        std::string key;
        std::vector<std::vector<TDPoint>> parts;  // as stored (rings closed)
        bool degrees;
    };
    // In an object line the third value becomes the key and the last is the number of coordinate
    // lines that follow: "P,1,K1,0,8" takes the next eight lines as one object with key K1.
    const Case cases[] = {
        // A, B, C, A, D, E, F, D: two rings; large values are no degrees, so X and Y change places
        {"two rings", "P,1,K1,0,8\n1000,0\n1000,100\n1100,100\n1000,0\n2000,0\n2000,100\n2100,100\n2000,0\n", "Polygons",
         "K1", {{{1000, 0}, {1000, 100}, {1100, 100}, {1000, 0}}, {{2000, 0}, {2000, 100}, {2100, 100}, {2000, 0}}}, false},
        {"projected", "L,1,road,0,2\n1000,2000\n1010,2020\n", "Polylines", "road", {{{1000, 2000}, {1010, 2020}}}, false},
        // the data look like degrees: the first number stays Y
        {"degrees", "L,1,road,0,2\n10,20\n11,21\n", "Polylines", "road", {{{20, 10}, {21, 11}}}, true},
        {"points", "junk line\n\nM,1,wells,0,3\n1,2\n3,4\n5,6\n", "Points", "wells", {{{2, 1}, {4, 3}, {6, 5}}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshProject();
        ImportSDL(Project, {Write("draw.sdl", c.text)});
        EXPECT_EQ(Project->Location(), std::filesystem::absolute(FDir / "draw.sdl").string());
        EXPECT_EQ(dynamic_cast<TLatLonProjection*>(Project->Projection()) != nullptr, c.degrees);
        // a file's group of one class gives way to that class
        TGeoFeature* cls = Class("draw");
        ASSERT_NE(cls, nullptr);
        // c.cls is a const char*, so it is wrapped in std::string first; a bare == would compare
        // addresses instead of text.
        EXPECT_EQ(cls->GetFeatureType(), std::string(c.cls) == "Points"     ? TFeatureType::ftSymbol
                                         : std::string(c.cls) == "Polygons" ? TFeatureType::ftArea
                                                                            : TFeatureType::ftLines);
        const auto got = View(cls);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].Key, c.key);
        // The three coordinates of an M object stay together as one feature and are listed in
        // Points, in file order, so "1,2" comes back as X 2, Y 1. There are no parts to compare,
        // hence the continue.
        if (std::string(c.cls) == "Points") {
            ASSERT_EQ(got[0].Points.size(), c.parts[0].size());
            for (size_t i = 0; i < c.parts[0].size(); ++i)
                EXPECT_TRUE(Near(got[0].Points[i], c.parts[0][i].X, c.parts[0][i].Y));
            continue;
        }
        ASSERT_EQ(got[0].Parts.size(), c.parts.size());
        for (size_t p = 0; p < c.parts.size(); ++p) {
            ASSERT_EQ(got[0].Parts[p].size(), c.parts[p].size()) << "part " << p;
            // rings may be turned by the island check: compare as sets of corners
            for (const TDPoint& want : c.parts[p])
                EXPECT_TRUE(std::any_of(got[0].Parts[p].begin(), got[0].Parts[p].end(),
                                        [&](const TDPoint& q) { return Near(q, want.X, want.Y); }))
                    << want.X << " " << want.Y;
        }
    }
}

TEST_F(SdlImportTest, OnlyItsOwnClassesAreSwapped) {
    TGeoFeature* before = NewClass("existing", TFeatureTypes5{TFeatureType5::ft5Lines});
    // Its coordinates differ from those in the file, so a mix-up of the two classes would show in
    // the check below.
    SaveLine(before, {{1000, 5000}, {1001, 5001}}, "old");
    ImportSDL(Project, {Write("a.sdl", "L,1,x,0,2\n1000,2000\n1010,2020\n")});
    // the temporary project starts empty; a class made before is not there to be swapped
    const auto got = View(Class("a"));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(Near(got[0].Points[0], 1000, 2000));
}

TEST_F(SdlImportTest, TwoFilesAndBadFiles) {
    // The upper-case extension of b.SDL is accepted like the lower-case one. With several paths
    // the project is named Project1.map instead of after a single file.
    ImportSDL(Project, {Write("a.sdl", "L,1,x,0,2\n1,2\n3,4\n"), Write("b.SDL", "M,1,y,0,1\n5,6\n"), Write("c.txt", "")});
    EXPECT_EQ(Project->Location(), (std::filesystem::absolute(FDir) / "Project1.map").string());
    EXPECT_EQ(View(Class("a")).size(), 1u);
    EXPECT_EQ(View(Class("b")).size(), 1u);

    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"L,1,x,0,3\n1,2\n3,4\n", "bad.sdl, line 3: the file ends inside an object"},
        {"L,1,x\n", "bad.sdl, line 1: object line without key and count"},
        {"P,1,x,0,2\n1,2\n3;4\n", "bad.sdl, line 3: coordinate line without a comma"},
        {"P,1,x,0,1\n1.5e,2\n", "bad.sdl, line 2: invalid coordinate \"1.5e\""},
        {"M,1,x,0,-1\n", "bad.sdl, line 1: coordinate count out of range: -1"},
    };
    for (const Case& c : cases) {
        FreshProject();
        try {
            // The good file comes first, so its objects are read before the bad one fails; the
            // checks after the catch show that they are dropped too.
            ImportSDL(Project, {Write("ok.sdl", "L,1,x,0,2\n1,2\n3,4\n"), Write("bad.sdl", c.text)});
            ADD_FAILURE() << c.text;
        } catch (const EExchangeRead& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_EQ(Class("bad"), nullptr) << c.text;
        EXPECT_EQ(Class("ok"), nullptr) << c.text;
    }
}

TEST_F(SdlImportTest, CommaLocaleReadsTheSame) {
    TCommaLocale comma;
    // Without this check a machine lacking the locale would run the test with a decimal point and
    // pass without proving anything.
    ASSERT_TRUE(comma.Active()) << "install-deps generates de_DE.UTF-8";
    ImportSDL(Project, {Write("a.sdl", "L,1,x,0,2\n1000.5,2000.25\n1010,2020\n")});
    const auto got = View(Class("a"));
    ASSERT_EQ(got.size(), 1u);
    // Both values have fractions, so a reader that follows the locale and stops at the point would
    // give 1000 and 2000 and fail here.
    EXPECT_TRUE(Near(got[0].Points[0], 1000.5, 2000.25));
}

}  // namespace
}  // namespace tarvik
