// The built-in shape and hatch tables: their ids are stored in projects, so every id, name and
// group is checked here, as are the loading on first use and the outlines themselves.
#include "geometry/LinesCoordList.h"
#include "symbology/HatchLibrary.h"
#include "symbology/ShapeLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace tarvik {
namespace {

// Holds the expected built-in tables as plain data and compares the loaded libraries with them.
// The libraries are shared by the whole process and start empty; the first GetById fills one,
// while Count only reports what is there. The first test therefore does the loading for both, and
// the two tests after it walk the filled libraries by index. A change to an id, name or group has
// to be made here and in the library together, and the fixed totals of 327 shapes and 111 hatches
// move with any addition.
struct TShapeRow {
    // The rows below are filled by position as id, group, name. Both numbers have the same type,
    // so swapping them would still compile and show up only as failing lookups.
    int32_t Id, GroupId;
    const char* Name;
};

// By group, as the groups are listed.
const TShapeRow Shapes[] = {
    // Simple (-1)
    {-1, -1, "Circle"}, {-2, -1, "Triangle 1"}, {-3, -1, "Triangle 2"}, {-4, -1, "Triangle 3"},
    {-5, -1, "Triangle 4"}, {-6, -1, "Cross 1"}, {-7, -1, "Cross 2"}, {-8, -1, "Cross 3"}, {-9, -1, "Cross 4"},
    {-10, -1, "Square"}, {-11, -1, "Diamond"}, {-12, -1, "Star 4"}, {-13, -1, "Arrow 1"}, {-14, -1, "Arrow 4"},
    {-15, -1, "Arrow 3"}, {-16, -1, "Arrow 2"}, {-18, -1, "Cactus"}, {-19, -1, "Pentagon"}, {-20, -1, "Star 5"},
    {-21, -1, "Star 6"}, {-22, -1, "Hexagon"}, {-23, -1, "Star 8"}, {-24, -1, "Octagon"}, {-27, -1, "Lightning"},
    {-28, -1, "Pie 4/4"}, {-31, -1, "Pie 1/4"}, {-32, -1, "Pie 3/4"}, {-33, -1, "Pie 1/2"}, {-36, -1, "Arrows 3"},
    {-38, -1, "Arrows 4"}, {-40, -1, "Cross 5"}, {-41, -1, "Arrows 6"}, {-42, -1, "Arrows 7"}, {-44, -1, "Mountain"},
    {-45, -1, "Tree"}, {-46, -1, "Circle 2"}, {-47, -1, "Circle 3"}, {-48, -1, "Star C"},
    // Buildings (-3)
    {-141, -3, "House 1"}, {-142, -3, "House 2"}, {-254, -3, "Bridge 1"}, {-255, -3, "Bridge 2"},
    {-256, -3, "Building 4"}, {-257, -3, "Building 1"}, {-258, -3, "Building 2"}, {-259, -3, "Building 3"},
    {-260, -3, "Building 5"}, {-261, -3, "Building 6"}, {-269, -3, "Church 1"}, {-270, -3, "Church 2"},
    {-291, -3, "HOTEL"}, {-297, -3, "Monument"},
    // Communication (-4)
    {-217, -4, "Phone"}, {-218, -4, "Dish"}, {-219, -4, "Earth 2"}, {-220, -4, "Earth 1"},
    // Agriculture (-5)
    {-187, -5, "Sheep"}, {-188, -5, "Pig"}, {-189, -5, "Chicken"}, {-190, -5, "Turkey"}, {-191, -5, "Cow"},
    {-192, -5, "Horse"}, {-193, -5, "Dog"}, {-194, -5, "Cat"}, {-195, -5, "Tractor"},
    // Education (-6)
    {-231, -6, "Brush"}, {-232, -6, "Pen 1"}, {-247, -6, "Pen 2"}, {-248, -6, "Pencil"}, {-249, -6, "Crayon"},
    {-313, -6, "School 3"}, {-314, -6, "School 4"},
    // Entertainment (-7)
    {-121, -7, "Art 2"}, {-122, -7, "Art 1"}, {-123, -7, "Gamble"}, {-124, -7, "Music"}, {-125, -7, "Drink 1"},
    {-126, -7, "Drink 2"}, {-127, -7, "Movie"}, {-251, -7, "Restaurant"}, {-252, -7, "B&B"}, {-271, -7, "Cinema 1"},
    {-272, -7, "Cinema 2"}, {-273, -7, "Cinema 3"}, {-324, -7, "Theatre 1"}, {-325, -7, "Theatre2"},
    // Industrial (-8)
    {-97, -8, "Picks"}, {-98, -8, "Tools"}, {-99, -8, "Pump"}, {-100, -8, "Radiation"}, {-101, -8, "Factory"},
    {-102, -8, "Windmill"}, {-103, -8, "Fire"}, {-274, -8, "Cocopan"}, {-296, -8, "Mining"}, {-321, -8, "Spanner"},
    {-328, -8, "Tower 1"}, {-329, -8, "Tower 2"},
    // Leisure (-9)
    {-61, -9, "Camping"}, {-62, -9, "Caravan"}, {-63, -9, "Carnival"}, {-64, -9, "Trailer"}, {-65, -9, "Beach"},
    {-66, -9, "Yacht"}, {-71, -9, "Picnic"}, {-308, -9, "Playground"},
    // Medical (-10)
    {-72, -10, "Eye"}, {-76, -10, "Injection"}, {-77, -10, "Glasses"}, {-286, -10, "Feet"}, {-287, -10, "Hearing"},
    {-288, -10, "Hospital 1"}, {-289, -10, "Hospital 2"}, {-290, -10, "Hospital 3"},
    // Miscellaneous (-11)
    {-49, -11, "North arrow"}, {-73, -11, "Mouth"}, {-128, -11, "Letter"}, {-129, -11, "Post 1"},
    {-157, -11, "Flower 1"}, {-158, -11, "Flower 2"}, {-159, -11, "Locked 1"}, {-160, -11, "Unlocked 1"},
    {-161, -11, "Bin"}, {-162, -11, "Box"}, {-163, -11, "Cup 1"}, {-164, -11, "Cup 2"}, {-165, -11, "Woman 1"},
    {-166, -11, "Woman 2"}, {-167, -11, "Man 1"}, {-168, -11, "Man 2"}, {-169, -11, "Bank"}, {-170, -11, "Target 1"},
    {-171, -11, "Face 1"}, {-172, -11, "Face 3"}, {-173, -11, "Flag 1"}, {-174, -11, "Tap 1"}, {-175, -11, "Shower"},
    {-176, -11, "Target 2"}, {-177, -11, "Flag 2"}, {-178, -11, "Scissors"}, {-179, -11, "Key 1"},
    {-180, -11, "Key 2"}, {-181, -11, "Left foot"}, {-182, -11, "Right foot"}, {-183, -11, "Male-female"},
    {-184, -11, "Face 2"}, {-185, -11, "Pin"}, {-186, -11, "Print"}, {-266, -11, "Disabled 2"},
    {-267, -11, "Disabled 1"}, {-268, -11, "Cemetery"}, {-275, -11, "Cross"}, {-276, -11, "Cross block"},
    {-279, -11, "Drop"}, {-280, -11, "Dustbin"}, {-292, -11, "Hydeant"}, {-293, -11, "Locked 2"},
    {-295, -11, "Man walking"}, {-302, -11, "Petrol"}, {-303, -11, "Pipe"}, {-309, -11, "Post 2"},
    {-310, -11, "Post 3"}, {-315, -11, "Shop"}, {-319, -11, "Social 1"}, {-320, -11, "Social 2"},
    {-323, -11, "Tap 2"}, {-326, -11, "Tick"}, {-327, -11, "Tick block"}, {-334, -11, "Unlocked 2"},
    {-337, -11, "Court"},
    // Natural (-12)
    {-135, -12, "Bird 5"}, {-143, -12, "Leaf"}, {-144, -12, "Tree 1"}, {-145, -12, "Tree 2"}, {-146, -12, "Fish"},
    {-147, -12, "Squirrel"}, {-148, -12, "Bird 1"}, {-149, -12, "Bird 2"}, {-150, -12, "Bird 3"},
    {-151, -12, "Elephant"}, {-152, -12, "Duck"}, {-153, -12, "Bird 4"}, {-154, -12, "Dove"}, {-155, -12, "Spider"},
    {-156, -12, "Web"}, {-299, -12, "Nature 1"}, {-300, -12, "Nature 2"}, {-301, -12, "Buck"}, {-333, -12, "Tree 3"},
    // Numbers (-13)
    {-196, -13, "Zero"}, {-197, -13, "One 1"}, {-198, -13, "Two 1"}, {-199, -13, "Three 1"}, {-200, -13, "Four 1"},
    {-201, -13, "Five 1"}, {-202, -13, "Six 1"}, {-203, -13, "Seven 2"}, {-204, -13, "Eight 1"},
    {-205, -13, "Nine 1"}, {-206, -13, "Ten 1"}, {-207, -13, "One 2"}, {-208, -13, "Two 2"}, {-209, -13, "Three 2"},
    {-210, -13, "Four 2"}, {-211, -13, "Five 2"}, {-212, -13, "Six 2"}, {-213, -13, "Seven 1"},
    {-214, -13, "Eight 2"}, {-215, -13, "Nine 2"}, {-216, -13, "Ten 2"},
    // Point (-14)
    {-78, -14, "Point 7"}, {-79, -14, "Point 6"}, {-80, -14, "Point 5"}, {-81, -14, "Point 4"},
    {-82, -14, "Point 3"}, {-83, -14, "Point 2"}, {-84, -14, "Point 8"}, {-85, -14, "Point 1"},
    {-277, -14, "Drill 1"}, {-278, -14, "Drill 2"},
    // Sea (-15)
    {-67, -15, "Water 1"}, {-68, -15, "Shell"}, {-69, -15, "Whale"}, {-70, -15, "Lighthouse"}, {-74, -15, "Beacon"},
    {-75, -15, "Anchor"}, {-335, -15, "Water 2"}, {-336, -15, "Water 3"},
    // Sport (-16)
    {-50, -16, "Gun"}, {-51, -16, "Rugby"}, {-52, -16, "Gym"}, {-53, -16, "Soccer"}, {-54, -16, "Hockey"},
    {-55, -16, "Tennis"}, {-56, -16, "Golf"}, {-57, -16, "Baseball"}, {-58, -16, "Horse racing"},
    {-59, -16, "Rifle 1"}, {-60, -16, "Basketball"}, {-294, -16, "Swimming"}, {-312, -16, "Rifle 2"},
    {-322, -16, "Sport"},
    // Signs (-17)
    {-94, -17, "Medical 1"}, {-95, -17, "Flammable"}, {-96, -17, "Yield"}, {-108, -17, "No Entry"},
    {-109, -17, "Skull"}, {-110, -17, "Eat"}, {-111, -17, "Disabled"}, {-112, -17, "Tractor 2"},
    {-113, -17, "Aged 2"}, {-114, -17, "Read"}, {-115, -17, "Aged 1"}, {-116, -17, "Farm 2"}, {-117, -17, "Farm 1"},
    {-118, -17, "Bridge"}, {-119, -17, "Medical 2"}, {-120, -17, "History"}, {-130, -17, "School 1"},
    {-131, -17, "School 2"}, {-132, -17, "Tractor 1"}, {-133, -17, "No Smoking"}, {-134, -17, "No UTurn"},
    {-136, -17, "Bird"}, {-137, -17, "Grasshopper"}, {-138, -17, "Rat"}, {-139, -17, "Rock fall"},
    {-140, -17, "Bomb"}, {-316, -17, "Stop"}, {-317, -17, "SIGN 1"}, {-318, -17, "Information"},
    // Time (-18)
    {-86, -18, "10 O'Clock"}, {-87, -18, "12 O'Clock"}, {-88, -18, "6 O'Clock"}, {-89, -18, "8 O'Clock"},
    {-90, -18, "1 O'Clock"}, {-91, -18, "7 O'Clock"}, {-92, -18, "11 O'Clock"}, {-93, -18, "2 O'Clock"},
    {-104, -18, "9 O'Clock"}, {-105, -18, "4 O'Clock"}, {-106, -18, "5 O'Clock"}, {-107, -18, "3 O'Clock"},
    // Transportation (-19)
    {-223, -19, "Boat"}, {-224, -19, "Plane 2"}, {-225, -19, "Truck"}, {-226, -19, "Motorbike 1"},
    {-227, -19, "Traffic"}, {-228, -19, "Police"}, {-229, -19, "Motorbike 2"}, {-230, -19, "Submarine"},
    {-233, -19, "Helicopter 2"}, {-234, -19, "Helicopter 1"}, {-235, -19, "Plane 3"}, {-236, -19, "Breakdown 1"},
    {-237, -19, "Breakdown 2"}, {-238, -19, "Tank"}, {-239, -19, "Train 2"}, {-240, -19, "F1"},
    {-253, -19, "Bicycle"}, {-262, -19, "Bus 1"}, {-263, -19, "Bus 2"}, {-264, -19, "Car Front"},
    {-265, -19, "Car Side"}, {-281, -19, "Garbage truck"}, {-282, -19, "Emergency 1"}, {-283, -19, "Emergency 2"},
    {-284, -19, "Emergency 3"}, {-285, -19, "Emergency 4"}, {-304, -19, "Plane 1"}, {-305, -19, "Plane 4"},
    {-306, -19, "Plane 5"}, {-307, -19, "Plane 6"}, {-311, -19, "Rail"}, {-330, -19, "Train 1"},
    {-331, -19, "Train 4"}, {-332, -19, "Train 3"},
    // Weather (-20)
    {-221, -20, "Tornado"}, {-222, -20, "Partly rainy"}, {-241, -20, "Partly cloudy 1"},
    {-242, -20, "Partly cloudy 2"}, {-243, -20, "Cloudy"}, {-244, -20, "Rain"}, {-245, -20, "Snow"},
    {-246, -20, "Storm"}, {-250, -20, "Sunny"}, {-298, -20, "Moon"},
};

// Group -2 is left out on purpose of the name check: it is the parent of the groups from -3 to -20
// and is checked by its position in the first test. The 19 entries here and that one make the 20
// groups.
const struct {
    int32_t Id;
    const char* Name;
} Groups[] = {
    {-1, "Simple"}, {-3, "Buildings"}, {-4, "Communication"}, {-5, "Agriculture"}, {-6, "Education"},
    {-7, "Entertainment"}, {-8, "Industrial"}, {-9, "Leisure"}, {-10, "Medical"}, {-11, "Miscellaneous"},
    {-12, "Natural"}, {-13, "Numbers"}, {-14, "Point"}, {-15, "Sea"}, {-16, "Sport"}, {-17, "Signs"}, {-18, "Time"},
    {-19, "Transportation"}, {-20, "Weather"},
};

// In table order: the hatch at index i has the id -(i + 1).
const char* const Hatches[] = {
    "Horizontal lines 1", "Angle", "Diagonal 2", "Diagonal", "Diagonal dashed lines 2", "Plastic, Rubber",
    "Diagonal 3", "Diagonal dashed lines 1", "Diagonal grid 1", "Diagonal grid 2", "Box steel",
    "Horizontal dashed lines 2", "Brick wall 1", "Clay", "Cork", "Crosses 1", "Horizontal dashed lines 1", "Layers",
    "Dots", "Weave 1", "Flexible", "Grass 1", "Grate", "Hexagons", "Honeycomb", "Houndstooth",
    "Horizontal dashed lines 4", "Horizontal lines 2", "Horizontal dashed lines 5", "Grid 1", "Triangular grid",
    "Horizontal lines 4", "Horizontal lines 3", "Diagonal", "Squares", "Stars 1", "Diagonal 1", "Swamp 2",
    "Horizontal dashed lines 3", "Triangles 1", "Stairs 1", "Brick wall 2", "Diagonal 9", "Diagonal", "Diagonal",
    "Diagonal", "Diagonal dashed lines 4", "Diagonal dashed lines 3", "Rubble", "Swamp 3", "Weave 2", "Soccerball",
    "Stairs 2", "Random hatching", "Diagonal 4", "Circles 2", "Circles 1", "Stars 2", "Diamond chain link", "Rocks",
    "Roof tiles 3", "Diagonal 5", "Crosses 3", "Waves 2", "Grass 2", "Roof tiles 2", "Brick wall 8",
    "Vertical waves", "Palm trees", "Bushes", "Crosses 2", "Swamp 1", "Horizontal zigzags", "Scratch", "Waves",
    "Grid 3", "Triangles 3", "Grid 2", "Parquet floor", "Chain link", "Squares 3", "Vertical dashed lines 1",
    "Sand 2", "Interlocking circles", "V pattern", "Vertical lines 1", "Fish scales", "Triangles 2",
    "Herringbone tiles", "Blocks", "Footprint", "Brick wall 6", "Brick wall 4", "Brick wall 3", "Brick wall 7",
    "Brick paving", "Decorative tile", "Cement block wall", "Glass 1", "Glass 2", "Brick wall 5", "Fill", "Grecodek",
    "Escher pattern", "Lattice 1", "Lattice 2", "Monticello parquetry", "Melbury House parquetry",
    "3-D box parquetry", "Roof tiles 1", "Sand 1",
};
// Runs first in this program (the file sorts first), before anything asks for a built-in shape.
TEST(BuiltinTables, LoadOnFirstUseWithEveryIdNameAndGroup) {
    // Taking the references does not load anything, which the two zero counts below prove. They
    // hold only while no earlier code in the process has asked for a built-in shape or hatch.
    TShapes& Builtin = DefShapes();
    THatches& BuiltinHatches = DefHatches();
    EXPECT_EQ(Builtin.Count(), 0);
    EXPECT_EQ(BuiltinHatches.Count(), 0);

    // One lookup loads the whole table, not just the shape asked for. The ids run from -1 to -337
    // with ten numbers unused, such as -17 and -25, which gives 337 - 10 = 327 shapes.
    ASSERT_NE(Builtin.GetById(-10), nullptr);
    EXPECT_EQ(Builtin.Count(), 327);
    // Looks up by id, so the order of the rows above does not matter. The null check is an ASSERT
    // because the next lines use the pointer; the others are EXPECTs, so one run reports all the
    // rows that differ.
    for (const TShapeRow& Row : Shapes) {
        TShape* Shape = Builtin.GetById(Row.Id);
        ASSERT_NE(Shape, nullptr) << Row.Id;
        EXPECT_EQ(Shape->GetName(), Row.Name) << Row.Id;
        EXPECT_EQ(Shape->GroupId(), Row.GroupId) << Row.Name;
    }
    // Simple and a second top group holding the 18 others; 20 groups in all.
    ASSERT_EQ(Builtin.Groups()->Count(), 2);
    EXPECT_EQ(Builtin.Groups()->GetItem(1)->GetId(), -2);
    EXPECT_EQ(Builtin.Groups()->GetItem(1)->ChildGroups()->Count(), 18);
    for (const auto& Group : Groups) {
        // FindGroup has to look below the top level, since apart from Simple these groups are
        // children of group -2.
        TShapeGroup* Found = Builtin.Groups()->FindGroup(Group.Id);
        ASSERT_NE(Found, nullptr) << Group.Name;
        EXPECT_EQ(Found->GetName(), Group.Name);
    }
    // No shape has -2 as its own group, so this list gathers the shapes of the child groups.
    // Simple has 38 shapes, and 327 - 38 = 289 are left for the rest.
    EXPECT_EQ(Builtin.Groups()->GetItem(1)->GroupShapes().size(), 289u);

    // The hatches are a separate library with a load of their own, started by this lookup.
    ASSERT_NE(BuiltinHatches.GetById(-2), nullptr);
    ASSERT_EQ(BuiltinHatches.Count(), 111);
    for (int I = 0; I < 111; ++I) {
        // Index 0 is id -1 and index 110 is id -111, so inserting a name in the middle of the list
        // would shift the ids of all the hatches after it. Names cannot serve as keys, since
        // "Diagonal" occurs more than once.
        THatch* Hatch = BuiltinHatches.GetById(-(I + 1));
        ASSERT_NE(Hatch, nullptr);
        EXPECT_EQ(Hatch->GetName(), Hatches[I]) << I;
    }
    EXPECT_EQ(BuiltinHatches.GetById(-2)->GetName(), "Angle");
    // Compares the text form of a pattern line, spacing included. Hatch -2 has two more numbers at
    // the end, 0.2 and -0.075, while hatch -1 stops after five, so a line without that tail must
    // be written without trailing commas.
    EXPECT_EQ(BuiltinHatches.GetById(-2)->Lines()->GetItem(0)->WriteLine(), "0, 0,0, 0,0.275, 0.2, -0.075");
    EXPECT_EQ(BuiltinHatches.GetById(-1)->Lines()->GetItem(0)->WriteLine(), "0, 0,0, 0,0.275");
}

TEST(BuiltinTables, EveryOutlineIsAClosedRingInsideTheShapeSpace) {
    TShapes& Builtin = DefShapes();
    // Count does not load the table, so this relies on the load made by the first test in the same
    // process. The ASSERT also keeps the loop from passing over an empty library.
    ASSERT_EQ(Builtin.Count(), 327);
    for (int I = 0; I < Builtin.Count(); ++I) {
        TShape* Shape = Builtin.GetItem(I);
        const TLinesCoordList& Points = *Shape->Points();
        // A shape without parts would skip the loop below and pass with nothing checked.
        ASSERT_GT(Points.PartCount(), 0) << Shape->GetName();
        const TDPoint* P = Points.Points();
        // The points of all the parts lie one after another in a single array, and Start is the
        // index where the current part begins. With parts of 5 and 4 points, the first ring is 0
        // to 4 and the second is 5 to 8.
        int32_t Start = 0;
        for (int32_t Part = 0; Part < Points.PartCount(); ++Part) {
            const int32_t N = Points.GetPart(Part);
            // The smallest ring is a triangle: three corners and the first one repeated to close
            // it.
            EXPECT_GE(N, 4) << Shape->GetName();
            // Compared exactly, without a tolerance: the last point must repeat the first one, not
            // just come near it.
            EXPECT_EQ(P[Start].X, P[Start + N - 1].X) << Shape->GetName() << " part " << Part;
            EXPECT_EQ(P[Start].Y, P[Start + N - 1].Y) << Shape->GetName() << " part " << Part;
            for (int32_t K = Start; K < Start + N; ++K) {
                // The shape space runs from -10 to 10 on both axes, edges included. The square
                // checked below has its corners right on that limit.
                EXPECT_LE(std::abs(P[K].X), 10.0) << Shape->GetName();
                EXPECT_LE(std::abs(P[K].Y), 10.0) << Shape->GetName();
            }
            // Moves on by the length of the part just checked; without this each part would be
            // read from the start of the first one.
            Start += N;
        }
    }
    // The stored form of the vertex marker of the default styles.
    const TDPoint* Square = Builtin.GetById(-10)->Points()->Points();
    // Four corners and the closing point. The comparison is point by point, so the starting corner
    // and the direction round the square are fixed as well as its size: a square of the same size
    // that began at another corner would fail.
    const double Expected[5][2] = {{-10, 10}, {10, 10}, {10, -10}, {-10, -10}, {-10, 10}};
    for (int K = 0; K < 5; ++K) {
        EXPECT_EQ(Square[K].X, Expected[K][0]);
        EXPECT_EQ(Square[K].Y, Expected[K][1]);
    }
    EXPECT_EQ(Builtin.GetById(-1)->GetName(), "Circle");
}

TEST(BuiltinTables, DefaultUnitSizes) {
    THatches& Builtin = DefHatches();
    // Goes through whatever is loaded, so it too depends on the first test having filled the
    // hatches; an empty library would give the loop nothing to compare.
    for (int I = 0; I < Builtin.Count(); ++I) {
        const std::string& Name = Builtin.GetItem(I)->GetName();
        // Four hatches differ from the usual 10: two use 5 and two use 1, which leaves 107 of the
        // 111 at 10. The whole name must match, so "Grass 2" and "Roof tiles 2" stay at 10
        // although their neighbours with a 1 do not.
        const double Unit = Name == "Grass 1" || Name == "Roof tiles 1"  ? 5
                            : Name == "Brick wall 6" || Name == "Sand 1" ? 1
                                                                         : 10;
        // Exact comparison is fine here, because 1, 5 and 10 have exact double values.
        EXPECT_EQ(Builtin.GetItem(I)->DefUnitSize(), Unit) << Name;
    }
}

}  // namespace
}  // namespace tarvik
