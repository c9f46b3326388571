// The project database's own SQL functions, called through SQL: a table of calls with their
// results or error texts, and the geometry functions against the WKB that GDAL writes for the
// same geometries and the WKT it writes for them (tests/fixtures/projectdb/geometry-wkb.tsv,
// made by make-wkb-fixtures.py).
#include "ProjectDbTestSupport.h"

#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"
#include "support/FileContents.h"

namespace tarvik::projectdb_test {
namespace {

class SqlFunctions : public ProjectDbFixture {
protected:
    void SetUp() override {
        ProjectDbFixture::SetUp();
        File = Path("functions.db");
        Db = Open(File);
        ASSERT_TRUE(Db->Connected);
    }
    // The quoted result of one expression, or the error's message.
    std::string Eval(const std::string& expression) {
        try {
            std::string value;
            Db->SelectText("SELECT quote(" + expression + ")", value);
            return value;
        } catch (const ESQLException& e) {
            return "error: " + e.Message();
        }
    }
    std::string File;
    std::unique_ptr<TTarvikSQLite> Db;
};

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// GDAL writes "20.0" where the shortest form is "20" and one blank after a comma in WKT lists;
// compared without those.
std::string NormalizeWKT(std::string text) {
    text = std::regex_replace(text, std::regex("([0-9])\\.0([ ,)])"), "$1$2");
    return std::regex_replace(text, std::regex(", "), ",");
}

TEST_F(SqlFunctions, CallsAndTheirResultsOrErrors) {
    auto* roads = static_cast<TFeatureClass*>(Db->RootFeatureClass->CreateSubClass("Roads"));
    auto* main = roads->CreateSubClass("Main");
    Db->SessionVars["both"] = "session";
    Db->Execute("INSERT INTO m_variables (Name, Value) VALUES ('both', 'global'), ('n7', 7)");
    const std::string r = std::to_string(roads->ClassId), m = std::to_string(main->ClassId);
    struct TCase {
        std::string Expression, Result;
    };
    const TCase cases[] = {
        {"Ln(0)", "NULL"},
        {"Ln(-3)", "NULL"},
        {"Ln(1)", "0.0"},
        {"Sqrt(-1)", "NULL"},
        {"Sqrt(NULL)", "NULL"},
        {"Sqrt(6.25)", "2.5"},
        {"Pow(2, 10)", "1024.0"},
        {"Pow(NULL, 2)", "NULL"},
        {"Exp(0)", "1.0"},
        {"Exp(NULL)", "NULL"},
        {"round(Pi(), 12)", "3.14159265359"},
        {"SubClassOf(" + r + ", " + r + ")", "0"},
        {"SubClassOf(" + m + ", " + r + ")", "1"},
        {"SubClassOf(" + m + ", 1)", "1"},
        {"SubClassOf(1, " + m + ")", "0"},
        {"SubClassOf(2, 2)", "0"},
        {"SubClassOf(NULL, 1)", "NULL"},
        {"SubClassOf(999, 1)", "error: No class with Id=999"},
        {"SubClassOf(1, 998)", "error: No class with Id=998"},
        {"GetVar('both')", "'session'"},
        {"GetVar('both', 'x')", "'global'"},
        {"GetVar('n7')", "7"},
        {"GetVar('')", "NULL"},
        {"GetVar('none')", "NULL"},
        {"GetVar('fresh', 5)", "5"},
        {"GetVar('fresh', 6)", "5"},
        {"typeof(GetGlobalVar('fresh'))", "'integer'"},
        {"GetVar(NULL, 1)", "NULL"},
        {"SetVar('a', 12)", "12"},
        {"GetSessionVar('a')", "'12'"},
        {"GetSessionVar('a', 'ignored')", "'12'"},
        {"SetSessionVar(NULL, 1)", "NULL"},
        {"SetScriptVar('s', 'v')", "'v'"},
        {"GetScriptVar('s')", "'v'"},
        {"GetScriptVar('a')", "NULL"},
        {"SetGlobalVar('g', 2.5)", "2.5"},
        {"GetGlobalVar('g')", "2.5"},
        {"GetGlobalVar('')", "NULL"},
        {"SelectFeature(5, 5, 0, 7)", "2"},
        {"SelectFeature(7, 8)", "3"},
        {"SetCounter(10)", "10"},
        {"IncCounter()", "11"},
        {"IncCounter(5)", "16"},
        {"IncCounter('x')", "17"},
        {"SetCounter()", "0"},
        {"GetFeatureIdAt(1)", "NULL"},
        {"GetFeatureIdAt(1, 2)", "NULL"},
        {"GetFeatureIdAt(1, 2, 10, 'no-such-database')", "error: Cannot find connection for \"no-such-database\""},
        {"GetFeatureIdAt(1, 2, 10, 999)", "error: Feature class 999 not found"},
        {"GetFeatureIdAt(1, 2, 10, " + r + ", 997)", "error: Feature class 997 not found"},
        {"GetWKB()", "error: GetWKB needs at least one parameter"},
        {"GetWKB(NULL)", "NULL"},
        {"GetWKB('')", "NULL"},
        {"GetWKB(x'')", "NULL"},
        {"GetWKB('abc')", "error: GetWKB: first parameter must be a FeatureId or BLOB containing geometry"},
        {"GetWKB(1.5)", "error: GetWKB: first parameter must be a FeatureId or BLOB containing geometry"},
        {"GetWKB(x'22', 1)",
         "error: GetWKB: delta encoded geometry needs Easting, Northing, Altitude, Measure as parameter 2-5"},
        {"GetWKB(123456)", "NULL"},
        {"GetWKT()", "error: GetWKT needs at least one parameter"},
        {"GetWKT(123456)", "NULL"},
        {"GetWKT('')", "NULL"},
        {"GetWKT('abc')", "error: GetWKT: first parameter must be a FeatureId or BLOB containing geometry"},
        {"GetWKT(x'22', 1, 2)",
         "error: GetWKT: delta encoded geometry needs Easting, Northing, Altitude, Measure as parameter 2-5"},
        {"GetShape()", "error: GetShape needs at least one parameter"},
        {"GetShape(NULL)", "NULL"},
        {"GetShape(2.5)", "error: GetShape: first parameter must be a FeatureId or BLOB containing geometry"},
        {"GetShape(x'22')",
         "error: GetShape: delta encoded geometry needs Easting, Northing, Altitude, Measure as parameter 2-5"},
        {"GetCoordList()", "error: GetCoordlist needs at least one parameter"},
        {"GetCoordList(x'22')",
         "error: GetCoordlist: delta encoded geometry needs Easting, Northing, Altitude, Measure as parameter 2-5"},
        {"GetCoordList('abc')", "error: GetCoordList: first parameter must be a FeatureId or BLOB containing geometry"},
        {"GetCoordList(x'22', 1.5, 2.5, 0, 0)", "'1.5 2.5'"},
    };
    for (const TCase& c : cases) {
        const std::string got = Eval(c.Expression);
        if (c.Result.rfind("error: ", 0) == 0)
            EXPECT_NE(got.find(c.Result.substr(7)), std::string::npos) << c.Expression << " gave " << got;
        else
            EXPECT_EQ(got, c.Result) << c.Expression;
    }
    int64_t id = 0;
    Db->SelectInt64("SELECT GetUniqueId()", id);
    EXPECT_GT(id, 0);
    EXPECT_EQ(Db->ScriptSelectIds, (std::vector<int64_t>{5, 7, 8}));
    EXPECT_EQ(Sql(File, "SELECT typeof(Value), Value FROM m_variables WHERE Name IN ('fresh', 'g') ORDER BY Name;"),
              "integer|5\nreal|2.5\n");
}

TEST_F(SqlFunctions, NearestFeatureThroughSQL) {
    auto* wells = static_cast<TFeatureClass*>(Db->RootFeatureClass->CreateSubClass("Wells"));
    auto* pumps = static_cast<TFeatureClass*>(Db->RootFeatureClass->CreateSubClass("Pumps"));
    int64_t ids[2] = {};
    int n = 0;
    for (TFeatureClass* c : {wells, pumps}) {
        TWKBFeature f;
        f.AddCoordinate(10 + n * 0.001, 50, 0, 0, wkbGeometryEnd);
        f.TagIsFirst();
        c->SaveFeature(f, false, false, true);
        ids[n++] = f.FeatureId;
    }
    const std::string w = std::to_string(wells->ClassId), p = std::to_string(pumps->ClassId);
    EXPECT_EQ(Eval("GetFeatureIdAt(10.0009, 50, 200)"), std::to_string(ids[1]));
    EXPECT_EQ(Eval("GetFeatureIdAt(10.0009, 50, 200, " + w + ")"), std::to_string(ids[0]));
    EXPECT_EQ(Eval("GetFeatureIdAt(10.0009, 50, 200, " + w + ", " + p + ")"), std::to_string(ids[1]));
    EXPECT_EQ(Eval("GetFeatureIdAt(10.0009, 50, 5, " + w + ")"), "NULL") << "outside the radius in metres";
}

// The geometry of each fixture line goes into the database through the WKB reader and the
// delta encoding and comes back out through GetWKB: the bytes GDAL wrote for it.
TEST_F(SqlFunctions, GeometryComesBackAsGdalWritesIt) {
    Db->SetCoordinateType(ctProjected);
    auto* shapes = static_cast<TFeatureClass*>(Db->RootFeatureClass->CreateSubClass("Shapes"));
    shapes->Layer().SetAllowedTypes(TFeatureTypes5{TFeatureType5::ft5Points, TFeatureType5::ft5Lines,
                                                   TFeatureType5::ft5Polygons});
    std::istringstream lines(FileText(Fixture("geometry-wkb.tsv")));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
        const std::string name = line.substr(0, t1), wkt = line.substr(t1 + 1, t2 - t1 - 1), hex = line.substr(t2 + 1);
        const std::vector<uint8_t> wkb = FromHex(hex);
        TWKBFeature f;
        f.LoadFromBytes(wkb.data(), wkb.size());
        f.KeepClosedAsLine = false;
        shapes->SaveFeature(f, false, false, true);
        std::string back;
        Db->SelectText("SELECT lower(hex(GetWKB(?)))", back, {f.FeatureId});
        EXPECT_EQ(back, hex) << name;
        // The stored blob with its base values gives the same, and WKB passes unchanged.
        Db->SelectText("SELECT lower(hex(GetWKB(Geometry, Easting, Northing, Altitude, Measure))) FROM features WHERE "
                       "FeatureId=?",
                       back, {f.FeatureId});
        EXPECT_EQ(back, hex) << name;
        Db->SelectText("SELECT lower(hex(GetWKB(x'" + hex + "')))", back);
        EXPECT_EQ(back, hex) << name;
        Db->SelectText("SELECT GetWKT(?)", back, {f.FeatureId});
        EXPECT_EQ(NormalizeWKT(back), NormalizeWKT(wkt)) << name;
        ++count;
    }
    EXPECT_EQ(count, 6);
    // A shapefile point record: shape type 1, then X and Y.
    Db->SelectText("SELECT lower(hex(GetShape(x'0101000000000000000000f83f00000000000002c0')))", line);
    EXPECT_EQ(line, "01000000000000000000f83f00000000000002c0");
    std::string coords;
    Db->SelectText("SELECT GetCoordList(x'" + std::string("010200000003000000000000000000000000000000000000000000000000"
                                                          "002440000000000000144000000000000034400000000000000cc0") +
                       "')",
                   coords);
    EXPECT_EQ(coords, "0 0\r\n10 5\r\n20 -3.5");
    Db->SelectText("SELECT GetCoordList(x'01ea0300000200000000000000000000000000000000000000000000000000f03f000000"
                   "000000f43f000000000000f03f0000000000000440')",
                   coords);
    EXPECT_EQ(coords, "0 0 1\r\n1.25 1 2.5");
}

}  // namespace
}  // namespace tarvik::projectdb_test
