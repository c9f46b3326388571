// The coordinate-system catalogue and the areas of use: the entries against the EPSG dataset
// they are built from, systems made from entries, and reprojection through them against PROJ
// and GDAL (tests/fixtures/crs/catalogue/make_fixtures.sh).
#include "crs/CoordSystems.h"
#include "crs/CenterLonProjection.h"
#include "crs/LatLonProjection.h"
#include "crs/Projections.h"
#include "crs/TransformationMethods.h"
#include "crs/Units.h"
#include "crs/WKBReproject.h"
#include "crs/WorldFile.h"
#include "geometry/WKB.h"
#include "project/Project.h"
#include "platform/rtl/SysUtils.h"
#include "support/FileContents.h"
#include "support/FixturePaths.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace tarvik {
namespace {

const std::string Fixtures = FixturePath("crs/catalogue/");

// Scans the whole catalogue and returns the first entry with this code, or null when there is
// none. The entry belongs to the global catalogue, so callers only borrow the pointer and must not
// delete it.
const TCoordSystem* ByCode(int32_t Code) {
    TCoordSystems& all = GlobalCoordSystems();
    all.LoadIfEmpty();
    for (int i = 0; i < all.Count(); ++i)
        if (all.Items(i)->EPSG == Code) return all.Items(i);
    return nullptr;
}

// The entry's method name picks the class, and Assign then copies the entry's settings into the
// new system. The result is null when no class answers to that name, so tests that walk arbitrary
// entries check it first.
TProjectionPtr<TCustomProjection> MakeSystem(const TCoordSystem& Entry) {
    auto p = CreateProjectionByName(Entry.Projection);
    if (p) p->Assign(const_cast<TCoordSystem*>(&Entry));
    return p;
}

// Codes of proj.db's answer to a query, as a set.
std::set<int32_t> QueryCodes(const std::string& Sql) {
    sqlite3* db = nullptr;
    std::set<int32_t> codes;
    // Opened read-only, so the test can neither create nor change the installed database. A failed
    // open gives an empty set, which the callers' check for a non-empty expectation turns into a
    // test failure instead of a match of two empty sets.
    if (sqlite3_open_v2("/usr/share/proj/proj.db", &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return codes;
    sqlite3_stmt* st = nullptr;
    // Only column 0 is read, so each query has to select the code first. The length of -1 makes
    // SQLite read the text up to its terminating zero.
    if (sqlite3_prepare_v2(db, Sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW) codes.insert(sqlite3_column_int(st, 0));
    // The statement has to be finalized before the connection is closed, because sqlite3_close
    // refuses while one is outstanding. If the preparation failed, st is still null and finalizing
    // it does nothing.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return codes;
}

// Entries with code 0 are left out, since 0 stands for an entry without an EPSG code. The search
// test uses this set to cut the dataset's answers down to the systems the catalogue holds.
std::set<int32_t> CatalogueCodes() {
    std::set<int32_t> codes;
    TCoordSystems& all = GlobalCoordSystems();
    all.LoadIfEmpty();
    for (int i = 0; i < all.Count(); ++i)
        if (all.Items(i)->EPSG) codes.insert(all.Items(i)->EPSG);
    return codes;
}

// A name that is not found, or whose entry has no code, is dropped without notice. It then shows
// up in a comparison only if the dataset expected its code.
std::set<int32_t> CodesOf(const std::vector<std::string>& Names) {
    std::set<int32_t> codes;
    for (const std::string& n : Names)
        if (const TCoordSystem* s = GlobalCoordSystems().GetByName(n); s && s->EPSG) codes.insert(s->EPSG);
    return codes;
}

std::set<int32_t> Intersect(const std::set<int32_t>& a, const std::set<int32_t>& b) {
    std::set<int32_t> r;
    for (int32_t c : a)
        if (b.count(c)) r.insert(c);
    return r;
}

TEST(CoordSystemCatalogue, Entries) {
    TCoordSystems& all = GlobalCoordSystems();
    all.LoadIfEmpty();
    // A lower bound rather than an exact count, so entries can be added without breaking the test.
    EXPECT_GT(all.Count(), 5000);
    const TCoordSystem* wgs = all.GetByName("WGS 84");
    ASSERT_NE(wgs, nullptr);
    EXPECT_EQ(wgs->EPSG, 4326);
    EXPECT_EQ(wgs->Datum, "World Geodetic System 1984");
    // A geographic system stands on its own datum, so it names no source system and has no
    // projection parameters. The projected ED50 entry below names its geographic system here.
    EXPECT_EQ(wgs->SourceSystem, "");
    EXPECT_EQ(wgs->Projection, "Latitude/Longitude");
    EXPECT_EQ(wgs->ParameterNames()->Count(), 0);
    EXPECT_EQ(wgs->Axis1Abbrev, "Lat");
    EXPECT_EQ(wgs->Axis1Orient, "north");
    EXPECT_EQ(wgs->Axis1Direction, 0);
    EXPECT_EQ(wgs->Axis2Orient, "east");
    EXPECT_EQ(wgs->Axis2Direction, 90);

    const TCoordSystem* utm = ByCode(23031);
    ASSERT_NE(utm, nullptr);
    EXPECT_EQ(utm->Name, "ED50 / UTM zone 31N");
    EXPECT_EQ(utm->Datum, "European Datum 1950");
    EXPECT_EQ(utm->SourceSystem, "ED50");
    EXPECT_EQ(utm->Projection, "Transverse Mercator");
    EXPECT_EQ(utm->Axis1Orient, "east");
    // The direction does not follow from the orientation alone: east goes with 0 here but with 90
    // in the WGS 84 entry above. Spherical Mercator below has the two numbers the other way round,
    // 90 and then 0.
    EXPECT_EQ(utm->Axis1Direction, 0);
    EXPECT_EQ(utm->Axis2Direction, 90);

    // The appended entry, found in any case; the "World" area lists it, the root does not.
    const TCoordSystem* sm = all.GetByName("spherical mercator");
    ASSERT_NE(sm, nullptr);
    EXPECT_EQ(sm, all.Items(all.Count() - 1));
    EXPECT_EQ(sm->Axis1Direction, 90);
    EXPECT_EQ(sm->Axis2Direction, 0);
    TAreaOfUse& root = AreasOfUse();
    // Fatal when it fails, because the lines below index sub-areas 0 and 10 directly.
    ASSERT_EQ(root.SubAreas()->Count(), 11);
    EXPECT_EQ(root.SubAreas()->Items(0)->Name, "Africa");
    EXPECT_EQ(root.SubAreas()->Items(10)->Name, "World");
    const TStringList& world = *root.SubAreas()->Items(10)->CoordSystems();
    EXPECT_GE(world.IndexOf("Spherical Mercator"), 0);
    EXPECT_GE(world.IndexOf("WGS 84"), 0);
    // The comparison is strict, so the list is in order without regard to case and also holds no
    // name twice. Allowing 0 would let duplicates through.
    for (int i = 1; i < world.Count(); ++i) EXPECT_LT(CompareText(world[i - 1], world[i]), 0);
    EXPECT_LT(root.CoordSystems()->IndexOf("Spherical Mercator"), 0);
    EXPECT_GE(root.CoordSystems()->IndexOf("ED50 / UTM zone 31N"), 0);
}

// Every parameter of an entry whose method has a class is one the class knows, so Assign
// sets all of them.
// Every field of an entry, parameter values in 17 digits (which tell doubles apart).
std::string EntryFields(const TCoordSystem& e) {
    std::ostringstream out;
    out.precision(17);
    // The separators keep neighbouring fields apart, so a character that moved from one field to
    // the next still changes the text.
    out << e.EPSG << '|' << e.Name << '|' << e.Datum << '|' << e.SourceSystem << '|' << e.Axis1Name << '|' << e.Axis1Abbrev
        << '|' << e.Axis1Orient << '|' << e.Axis1Direction << '|' << e.Axis2Name << '|' << e.Axis2Abbrev << '|'
        << e.Axis2Orient << '|' << e.Axis2Direction << '|' << e.Units << '|' << e.Projection;
    // Names and values are written in separate loops, each with its own count. Lists of unequal
    // length therefore give different text instead of an index out of range.
    for (int p = 0; p < e.ParameterNames()->Count(); ++p) out << '|' << (*e.ParameterNames())[p];
    for (int p = 0; p < e.ParameterValues()->Count(); ++p) out << '|' << e.ParameterValues()->Get(p);
    return out.str();
}

// The keys built into the program are the catalogue as it loads, entry for entry and field
// for field (the added entry too), and the entry made from a key equals the catalogue's: a
// look-up through the keys finds what one through the loaded catalogue would.
TEST(CoordSystemCatalogue, KeysAreTheLoadedCatalogue) {
    TCoordSystems& all = GlobalCoordSystems();
    all.LoadIfEmpty();
    const std::vector<TCoordSystemKey>& keys = CoordSystemKeys();
    // Has to be fatal, since the loop uses the catalogue index to read the keys. It also means
    // both lists must keep the same order, not just the same members.
    ASSERT_EQ(keys.size(), size_t(all.Count()));
    for (int i = 0; i < all.Count(); ++i) {
        const TCoordSystem& e = *all.Items(i);
        const TCoordSystemKey& k = keys[size_t(i)];
        // Comparing whole entries as text covers the fields not checked singly below, such as the
        // axes, and a failure prints both entries in full.
        EXPECT_EQ(EntryFields(*MakeCoordSystem(k)), EntryFields(e));
        EXPECT_EQ(k.EPSG, e.EPSG);
        EXPECT_EQ(k.Name, e.Name);
        EXPECT_EQ(k.Datum, e.Datum);
        EXPECT_EQ(k.Units, e.Units);
        EXPECT_EQ(k.Projection, e.Projection);
        ASSERT_EQ(k.Parameters.size(), size_t(e.ParameterNames()->Count())) << e.Name;
        for (size_t p = 0; p < k.Parameters.size(); ++p) {
            EXPECT_EQ(k.Parameters[p].first, (*e.ParameterNames())[int(p)]) << e.Name;
            EXPECT_EQ(k.Parameters[p].second, e.ParameterValues()->Get(int(p))) << e.Name;  // bit for bit
        }
    }
    EXPECT_EQ(keys.back().Name, "Spherical Mercator");
}

TEST(CoordSystemCatalogue, ParametersFitTheirMethods) {
    TCoordSystems& all = GlobalCoordSystems();
    all.LoadIfEmpty();
    // Counts misfits by method and parameter name. One wrong label shared by hundreds of entries
    // is then reported once with its count, not hundreds of times.
    std::map<std::string, int> unknown;
    int made = 0;
    for (int i = 0; i < all.Count(); ++i) {
        const TCoordSystem& e = *all.Items(i);
        auto p = CreateProjectionByName(e.Projection);
        // Entries whose method has no class are passed over. The count of made systems, checked at
        // the end, keeps the test from succeeding because nearly everything was skipped.
        if (!p) continue;
        ++made;
        TStringList labels;
        p->GetParameterNames(labels);
        for (int j = 0; j < e.ParameterNames()->Count(); ++j) {
            bool found = false;
            // A label may carry more text after a '|', and only the part before it is the
            // parameter's name. Without a '|', find gives npos and substr keeps the whole label.
            for (int k = 0; k < labels.Count() && !found; ++k)
                found = SameText(labels[k].substr(0, labels[k].find('|')), (*e.ParameterNames())[j]);
            if (!found) ++unknown[e.Projection + ": " + (*e.ParameterNames())[j]];
        }
    }
    EXPECT_GT(made, 5000);
    for (const auto& [what, count] : unknown) ADD_FAILURE() << what << " (" << count << " entries)";
}

TEST(CoordSystemCatalogue, SystemMadeFromAnEntry) {
    const TCoordSystem* bng = ByCode(27700);
    ASSERT_NE(bng, nullptr);
    EXPECT_EQ(bng->Name, "OSGB36 / British National Grid");
    auto p = MakeSystem(*bng);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->CoordSysName(), bng->Name);
    EXPECT_EQ(p->SourceSystem, "OSGB36");
    EXPECT_EQ(p->DatumName(), bng->Datum);
    // The cast to a reference throws std::bad_cast if the system is not built on a spheroid, so a
    // wrong class fails the test here.
    EXPECT_EQ(dynamic_cast<TSpheroidProjection&>(*p).SpheroidName(), "Airy 1830");
    EXPECT_EQ(p->ToWGS84MethodName(), "Geocentric translations");
    // This method takes just three numbers, the shifts along the geocentric X, Y and Z axes, so
    // the vector must have exactly three elements in that order.
    EXPECT_EQ(p->ToWGS84Values(), (std::vector<double>{375, -111, 431}));
    // Parameters are read by property name, the same names a caller without the concrete class
    // would use. The grid's true origin gets the coordinates 400000, -100000.
    EXPECT_EQ(GetFloatProp(*p, *FindPropInfo(*p, "FalseEasting")), 400000);
    EXPECT_EQ(GetFloatProp(*p, *FindPropInfo(*p, "FalseNorthing")), -100000);
    // The tolerance of 1e-12 is finer than the last digit given, 1e-10, so a factor rounded to
    // fewer digits would fail.
    EXPECT_NEAR(static_cast<double>(GetFloatProp(*p, *FindPropInfo(*p, "ScaleFactor"))), 0.9996012717, 1e-12);
    EXPECT_EQ(p->GetAxis1Orient(), "East");
    EXPECT_EQ(p->Axis1Abbrev, "E");

    // Units given in the singular find their unit.
    TCoordSystem indian;
    // Only the unit and the method are filled in, which shows that a system can be made from an
    // entry with neither a code nor parameters.
    indian.Units = "Indian yard";
    indian.Projection = "Transverse Mercator";
    EXPECT_EQ(MakeSystem(indian)->GetUnitsName(), "Indian yards");
    const TCoordSystem* feet = ByCode(2227);  // NAD83 / California zone 3 (ftUS)
    ASSERT_NE(feet, nullptr);
    EXPECT_EQ(MakeSystem(*feet)->GetUnitsName(), "US Survey Feet");
}

TEST(CoordSystemCatalogue, SearchByPointAndByNameAsTheDataset) {
    const std::set<int32_t> catalogue = CatalogueCodes();
    // The points include one half a degree from the 180th meridian, where extents wrap around, one
    // at latitude and longitude 0, and one far south in Antarctica.
    struct TPoint {
        double lat, lon;
    } points[] = {{51.5, -0.1}, {-33.9, 151.2}, {65, -179.5}, {0, 0}, {-78, 100}};
    for (const TPoint& pt : points) {
        // An extent whose west bound exceeds its east bound crosses the 180th meridian. With west
        // 172 and east -168, longitude -179.5 lies inside because it is at most -168, while
        // BETWEEN 172 AND -168 would never be true. The bounds themselves count as inside.
        const std::string p = "(e.south_lat <= " + std::to_string(pt.lat) + " AND e.north_lat >= " +
                              std::to_string(pt.lat) + " AND (CASE WHEN e.west_lon <= e.east_lon THEN " +
                              std::to_string(pt.lon) + " BETWEEN e.west_lon AND e.east_lon ELSE " +
                              std::to_string(pt.lon) + " >= e.west_lon OR " + std::to_string(pt.lon) +
                              " <= e.east_lon END))";
        // Extents are tied to systems through the usage table, and one system can have several
        // usages; collecting codes in a set removes the repeats. Codes missing from the catalogue
        // are then taken out, so they do not count as misses.
        const auto expected = Intersect(
            QueryCodes("SELECT u.object_code FROM usage u JOIN extent e ON e.auth_name = "
                       "u.extent_auth_name AND e.code = u.extent_code WHERE u.object_auth_name = "
                       "'EPSG' AND u.object_table_name IN ('geodetic_crs', 'projected_crs') AND " + p),
            catalogue);
        EXPECT_GT(expected.size(), 0u);
        EXPECT_EQ(CodesOf(AreasOfUse().SystemsAt(pt.lat, pt.lon)), expected) << pt.lat << " " << pt.lon;
    }
    // LIKE ignores the case of ASCII letters and the percent signs match anywhere in the name, so
    // "lambert-93" must find names containing "Lambert-93". The search under test has to follow
    // the same rule.
    for (const char* text : {"UTM zone 31N", "lambert-93", "Polar Stereographic"}) {
        const auto expected = Intersect(
            QueryCodes(std::string("SELECT code FROM projected_crs WHERE auth_name = 'EPSG' AND name LIKE '%") +
                       text + "%' UNION SELECT code FROM geodetic_crs WHERE auth_name = 'EPSG' AND name LIKE '%" +
                       text + "%'"),
            catalogue);
        EXPECT_GT(expected.size(), 0u);
        EXPECT_EQ(CodesOf(FindCoordSystemsByName(text)), expected) << text;
    }
}

// A point from WGS 84 into catalogue systems: UTM, the British grid, ED50 UTM, Lambert-93,
// both polar stereographic systems and a Gauss-Krueger zone with a 7-parameter shift.
TEST(CoordSystemCatalogue, ReprojectionAgreesWithProj) {
    std::ifstream in(Fixtures + "wgs84_to_catalogue.txt");
    ASSERT_TRUE(in);
    auto wgs = MakeSystem(*GlobalCoordSystems().GetByName("WGS 84"));
    std::map<int32_t, TProjectionPtr<TCustomProjection>> systems;
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        int32_t code;
        double lon, lat, x, y;
        s >> code >> lon >> lat >> x >> y;
        // Indexing the map inserts a null pointer the first time a code appears, so each target
        // system is built once and reused for its later rows.
        auto& target = systems[code];
        if (!target) {
            const TCoordSystem* e = ByCode(code);
            ASSERT_NE(e, nullptr) << code;
            target = MakeSystem(*e);
            ASSERT_NE(target, nullptr) << e->Name << " (" << e->Projection << ")";
        }
        // Longitude goes into X and latitude into Y, in degrees, even though the WGS 84 entry
        // lists latitude as its first axis. ReprojectXY then overwrites the point with the
        // target's coordinates.
        TDPoint p{lon, lat};
        ReprojectXY(p, *wgs, target.get(), false);
        EXPECT_NEAR(p.X, x, 1e-3) << line;
        EXPECT_NEAR(p.Y, y, 1e-3) << line;
        ++rows;
    }
    // Guards against a shortened or unreadable fixture, whose missing rows would otherwise go
    // unnoticed.
    EXPECT_EQ(rows, 21);
}

TEST(Reprojection, FeatureWithAnIslandAgreesWithOgr2ogr) {
    // The fixture holds a header line and one row. The WKT is quoted there because it contains
    // commas, so the text between the first two quotes is the geometry.
    auto readWkt = [](const std::string& file) {
        std::ifstream in(Fixtures + file);
        std::string header, row;
        std::getline(in, header);
        std::getline(in, row);
        const size_t a = row.find('"'), b = row.find('"', a + 1);
        return row.substr(a + 1, b - a - 1);
    };
    TWKBFeature f, expected;
    f.LoadFromWKT(readWkt("polygon_utm31.csv"));
    expected.LoadFromWKT(readWkt("polygon_bng.csv"));
    ASSERT_EQ(f.CoordinateCount, expected.CoordinateCount);
    // The tag point is set by hand in the source system's coordinates, and has to be set before
    // the conversion that is meant to move it.
    f.TagX = 360000;
    f.TagY = 5745000;
    auto utm = MakeSystem(*ByCode(32631));
    auto bng = MakeSystem(*ByCode(27700));
    ReprojectWKBFeature(f, *utm, bng.get(), false);
    // The starting values lie far beyond any coordinate, so the first vertex replaces both. The
    // extremes come from the expected geometry, which makes the check of the feature's own bounds
    // independent of its converted points.
    double minX = 1e300, maxY = -1e300;
    for (int32_t i = 0; i < f.CoordinateCount; ++i) {
        EXPECT_NEAR(f.Coordinates[i].X, expected.Coordinates[i].X, 1e-3) << i;
        EXPECT_NEAR(f.Coordinates[i].Y, expected.Coordinates[i].Y, 1e-3) << i;
        EXPECT_EQ(f.Coordinates[i].Flags, expected.Coordinates[i].Flags) << i;
        minX = std::min(minX, expected.Coordinates[i].X);
        maxY = std::max(maxY, expected.Coordinates[i].Y);
    }
    EXPECT_NEAR(f.MinX, minX, 1e-3);
    EXPECT_NEAR(f.MaxY, maxY, 1e-3);
    // The tag point moved with the geometry, inside the converted outer ring.
    EXPECT_GT(f.TagX, f.MinX);
    EXPECT_LT(f.TagY, f.MaxY);
    // Plane metrics of the converted rings: the outer ring less the island.
    EXPECT_NEAR(std::fabs(f.CalcArea), 1.2e10 - 1.2e9, 2e8);
}

TEST(Reprojection, PointsAndShortcuts) {
    auto wgs = MakeSystem(*GlobalCoordSystems().GetByName("WGS 84"));
    TDPoint p{3, 45};
    // With no target system the point must come back untouched, hence the exact comparisons.
    ReprojectXY(p, *wgs, nullptr, false);
    EXPECT_EQ(p.X, 3);
    EXPECT_EQ(p.Y, 45);
    // Same datum key: no shift, only the projection.
    auto utm = MakeSystem(*ByCode(32631));
    TWKBFeature f;
    f.LoadFromWKT("LINESTRING (3 45, 4 46)");
    ProjectWKBFeature(f, *utm);
    // Longitude 3 is the central meridian of zone 31, so the easting is just the false easting of
    // 500000. The second vertex lies further north, which makes the first one's northing the
    // minimum.
    EXPECT_NEAR(f.Coordinates[0].X, 500000, 1e-6);
    EXPECT_NEAR(f.MinY, 4982950.400227, 1e-3);
    UnprojectWKBFeature(f, *utm);
    EXPECT_NEAR(f.Coordinates[1].X, 4, 1e-9);
    EXPECT_NEAR(f.Coordinates[1].Y, 46, 1e-9);
    // The bounds must follow the conversion back to degrees; left from the projected state, MaxX
    // would still be in the hundreds of thousands.
    EXPECT_NEAR(f.MaxX, 4, 1e-9);
    // A geographic system without companion has no projected system.
    auto ll = NewProjection<TLatLonProjection>();
    EXPECT_THROW(ProjectWKBFeature(f, *ll), Exception);
    try {
        UnprojectWKBFeature(f, *ll);
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Projected coordinate system expected");
    }
    // The call was already shown to throw above, so this block only reads the message.
    try {
        ProjectWKBFeature(f, *ll);
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "No projected coordinate system found");
    }
    // Into a latitude/longitude system the metrics are geodesic: a degree of latitude.
    TWKBFeature line;
    line.LoadFromWKT("LINESTRING (3 45, 3 46)");
    ReprojectWKBFeature(line, *wgs, utm.get(), false);
    EXPECT_NEAR(line.Coordinates[0].Y, 4982950.400227, 1e-3);
    // The way back sets the length anew. One degree on a sphere of radius 6378137 is about
    // 111319.49 m, while the same arc on the ellipsoid is well over 100 m shorter, so the
    // tolerance of 1 cm tells the two apart.
    ReprojectWKBFeature(line, *utm, wgs.get(), false);
    EXPECT_NEAR(line.Coordinates[1].Y, 46, 1e-9);
    // Measured on the sphere of the spheroid's semi-major axis.
    EXPECT_NEAR(line.CalcLength, 6378137 * M_PI / 180, 0.01);
}

TEST(WorldFiles, NamesAndText) {
    namespace fs = std::filesystem;
    const TScratchFolder scratch("tarvik-worldfile");
    const fs::path dir = scratch.Folder();
    const std::string tif = (dir / "a.tif").string();
    EXPECT_EQ(GetWorldFileName(tif, false), (dir / "a.tfw").string());
    // With true the name is returned only if that file exists, while false just derives it. The
    // folder must therefore hold no a.tfw until the next statement writes one.
    EXPECT_EQ(GetWorldFileName(tif, true), "");
    std::ofstream((dir / "a.tfw").string()) << "x";
    EXPECT_EQ(GetWorldFileName(tif, true), (dir / "a.tfw").string());
    std::ofstream((dir / "a.tifw").string()) << "x";
    // Both files exist now, and the one with the full extension plus "w" wins over the short form.
    EXPECT_EQ(GetWorldFileName(tif, true), (dir / "a.tifw").string());
    // The short form takes the first and third letters of the extension and adds "w"; jpeg giving
    // jew shows that it is the third letter, not the last. A two-letter extension uses both its
    // letters, and one letter or none gives an empty name.
    const struct {
        const char* name;
        const char* world;
    } names[] = {{"b.tiff", "b.tfw"}, {"b.jpg", "b.jgw"}, {"b.png", "b.pgw"},
                 {"b.jpeg", "b.jew"}, {"b.tf", "b.tfw"}, {"b", ""}, {"b.x", ""}};
    for (const auto& n : names) EXPECT_EQ(GetWorldFileName(n.name, false), n.world) << n.name;

    // Byte for byte the world file GDAL reads with the image's edges as its corners.
    const std::string pgw = (dir / "edges.pgw").string();
    // The arguments are the size in pixels and then two opposite corners. Here a pixel is (300 -
    // 100) / 4 = 50 wide and (150 - 50) / 2 = 50 high.
    WriteWorldFile(pgw, 4, 2, 100, 50, 300, 150);
    auto bytes = [](const std::string& file) { return FileText(file); };
    EXPECT_EQ(bytes(pgw), bytes(Fixtures + "edges.pgw"));
    const std::string info = bytes(Fixtures + "edges_gdalinfo.txt");
    EXPECT_NE(info.find("Upper Left  (     100.000,     150.000)"), std::string::npos) << info;
    EXPECT_NE(info.find("Lower Right (     300.000,      50.000)"), std::string::npos) << info;
    // The Y values come in the opposite order from the call above, yet the top edge is still 150.
    // Pixels are 200 / 1000 = 0.2 in size, and the file gives the centre of the upper left pixel,
    // half a pixel inside the corner: 100.1 and 149.9.
    WriteWorldFile(pgw, 1000, 500, 100, 150, 300, 50);
    EXPECT_EQ(bytes(pgw), "0.2\r\n0\r\n0\r\n-0.2\r\n100.1\r\n149.9\r\n");
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

// A project's systems show coordinates with the project's decimals and display format; a
// free system keeps its own.
TEST(CoordSystemCatalogue, ProjectSettingsReachItsSystems) {
    TProject project;
    auto utm = MakeSystem(*ByCode(32631));
    TProjectionPtr<TCustomProjection> own = CreateProjectionByName(&project, "Transverse Mercator");
    own->Assign(utm.get());
    // An accuracy of 5 leaves no decimals, and the 7 passed to the call does not bring any back.
    // With 0.01 below, 500000.456 is cut to two decimals, while 4982950.4 is not padded with a
    // zero.
    project.SetAccuracy(5);
    std::string text;
    own->GetDisplayCoordinate(500000.456, 4982950.4, text, TCoordDisplayFormat::csXY, 7);
    EXPECT_EQ(text, "500000; 4982950m");
    project.SetAccuracy(0.01);
    own->GetDisplayCoordinate(500000.456, 4982950.4, text, TCoordDisplayFormat::csXY, 7);
    EXPECT_EQ(text, "500000.46; 4982950.4m");
    project.SetCoordDisplayFormat(TCoordDisplayFormat::csDMS);
    EXPECT_EQ(own->CoordDisplayFormat(), TCoordDisplayFormat::csDMS);
    // Direction 0 points east, which in this format is shown as the bearing 90 from north. The two
    // bytes are the degree sign in UTF-8.
    EXPECT_EQ(own->GetDisplayDirection(0), "90\xC2\xB0");
    // This system has no project, so its own setting of one decimal applies and .456 becomes .5,
    // although the project still asks for 0.01.
    utm->SetNumScale(1);
    utm->GetDisplayCoordinate(500000.456, 4982950.4, text, TCoordDisplayFormat::csXY, 7);
    EXPECT_EQ(text, "500000.5; 4982950.4m");
}

}  // namespace
}  // namespace tarvik
