// The import and export settings of a feature class: their defaults, the change notification
// that flags the class and project, what Run calls, and that the project file keeps all six
// (read back by our reader and by Free Pascal's).
#include "features/FeatureProjectFixture.h"
#include "platform/rtl/TypInfo.h"
#include "project/MapDatabases.h"
#include "project/ScheduledImports.h"
#include "symbology/SQLSource.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Every published value of an object, nested objects and string lists included, one per line.
std::string PublishedValues(TObject& Obj, const std::string& Path = std::string()) {
    // Recursion flattens nested objects: the path grows with a dot at each level, so the query
    // text of the database import reads "SQL.SQL=SELECT ...". A property that matches none of the
    // branches below adds no line, so two results can agree although such a property differs.
    std::string out;
    for (const TPropInfo* p : GetClassInfo(Obj).Properties()) {
        const std::string name = Path + p->Name;
        // Lists are tried before other objects because they are written through CommaText and not
        // walked property by property. A null object fails both tests and adds no line.
        if (p->Kind == TTypeKind::tkClass) {
            TObject* value = GetObjectProp(Obj, *p);
            if (auto* list = dynamic_cast<TStrings*>(value))
                out += name + "=[" + list->CommaText() + "]\n";
            else if (value)
                out += PublishedValues(*value, name + ".");
        } else if (p->IsString()) {
            out += name + "=" + GetStrProp(Obj, *p) + "\n";
        } else if (p->Kind == TTypeKind::tkFloat) {
            // std::to_string prints six digits after the point, so a smaller difference between
            // two floats does not show up in a comparison of these texts.
            out += name + "=" + std::to_string(static_cast<double>(GetFloatProp(Obj, *p))) + "\n";
        } else if (p->IsOrdinal()) {
            out += name + "=" + std::to_string(GetOrdProp(Obj, *p)) + "\n";
        }
    }
    return out;
}

// The order is part of the contract: tests index the result (0 is the database import, 2 the
// shapefile import) and expect the jobs to be called in this sequence.
std::vector<TObject*> SixSettings(TGeoFeature* f) {
    return {f->ScheduledImport(),    f->ScheduledDbExport(),  f->ScheduledShpImport(),
            f->ScheduledShpExport(), f->ScheduledCSVImport(), f->ScheduledCSVExport()};
}

class ScheduledImportsTest : public features_test::TFeatureProjectTest {
protected:
    void TearDown() override {
        // The routines a test installs capture its local variables by reference. They must be
        // taken out here, or a later test could call into variables that no longer exist.
        SetFeatureFileRoutines({});
        TFeatureProjectTest::TearDown();
    }
    // Gives every setting of the class a value other than its default.
    static void FillSettings(TGeoFeature* f) {
        // A setting left at its default would look the same after a failed round trip, hence the
        // unusual values. The Free Pascal test repeats several of these literals as expected text,
        // so change both together.
        TScheduledDbImport* db = f->ScheduledImport();
        db->SetDataFormat(TImportDataFormat::idfWKB);
        db->SetCoordType(TImportCoordType::ictDMS);
        db->SetXField("Geometry");
        db->SetXInverted(true);
        db->SetAngleFormat(TOrientationFormat::ofGrads);
        db->SetAngleAxis(TOrientationAxis::oaTexttop);
        db->SetKeyField("code");
        db->SetDoMatch(true);
        db->SetDoEmpty(false);
        db->SelectedFields()->Add("a");
        db->SelectedFields()->Add("b");
        db->SkipColumns()->Add("<All>");
        db->SQL()->SetSQL("SELECT * FROM parcels");
        db->SQL()->SetSourceTable("parcels");
        db->SetEventName("nightly");

        TScheduledDbExport* out = f->ScheduledDbExport();
        out->SetDatabaseId(3);
        out->SetTable("parcels_out");
        out->ExportFields()->Add("x");
        // Bits 0 and 4 of the set, that is, the days whose enumeration values are 0 and 4.
        out->SetDaysOfWeek(1 | 16);
        // Seconds since midnight: 14 * 3600 + 30 * 60 = 52200, which is 14:30.
        out->SetTimeOfDay(52200);

        TScheduledShpImport* shp = f->ScheduledShpImport();
        shp->SetShapeRoot("data");
        shp->SetShapeSearch("*.shp");
        // This makes the writing of the project replace the file list. The three files added next
        // are there so that the tests can see the list shrink to one.
        shp->SetAlwaysSearch(true);
        shp->ShapeFiles()->Add("data/a.shp");
        shp->ShapeFiles()->Add("data/b.shp");
        shp->ShapeFiles()->Add("data/c.shp");
        shp->SetEncoding(TDbfEncoding::deUTF8);
        shp->SetTextField("name");
        shp->SelectedFields()->Add("name");
        // The interval is in seconds, so this is two hours.
        shp->SetInterval(7200);

        TScheduledShpExport* shpOut = f->ScheduledShpExport();
        shpOut->SetShapeFile("out/parcels.shp");
        shpOut->ShapeFields()->Add("id");
        shpOut->ShapeFields()->Add("name");
        shpOut->SetDetailTableId(7);

        TScheduledCSVImport* csv = f->ScheduledCSVImport();
        csv->SetCSV("in.csv");
        csv->SetFieldDelim(';');
        // A zero character stands apart from the default quote and checks that the character
        // setting can carry the value 0 through the file.
        csv->SetTextDelim(0);
        csv->SetDecimalChar(',');
        csv->SetEncoding(TCSVEncoding::enUTF16);
        csv->ColumnNames()->Add("x");
        csv->ColumnNames()->Add("y");
        csv->SetDataFormat(TImportDataFormat::idfTabularMultiPoint);

        TScheduledCSVExport* csvOut = f->ScheduledCSVExport();
        csvOut->SetCSV("out.csv");
        csvOut->SetFieldDelim('\t');
        csvOut->SetTextDelim('\'');
        csvOut->SetEncoding(TCSVEncoding::enANSI);
        csvOut->SetAllCoords(true);
        csvOut->SelectedFields()->Add("Easting");
        csvOut->SelectedFields()->Add("Northing");
    }
};

TEST_F(ScheduledImportsTest, DefaultsFollowTheProjectsCoordinateSystem) {
    struct Case {
        const char* projection;
        TImportCoordType coordType;
    };
    const std::vector<Case> cases = {{"Latitude/Longitude", TImportCoordType::ictDecDeg},
                                     {"Mercator", TImportCoordType::ictXY}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.projection);
        // The projection is set before the class and its settings are asked for, because the
        // default coordinate type comes from the project. The class name includes the projection
        // so that the two turns use different names in the one project.
        Project->SetProjectionName(k.projection);
        TGeoFeature* f = NewClass(std::string("Parcels ") + k.projection, TFeatureTypes5{TFeatureType5::ft5Points});
        for (TScheduledImport* s :
             std::vector<TScheduledImport*>{f->ScheduledImport(), f->ScheduledShpImport(), f->ScheduledCSVImport()}) {
            EXPECT_EQ(s->CoordType(), k.coordType) << s->ClassName();
            EXPECT_TRUE(s->DoEmpty());
            EXPECT_TRUE(s->DoInsert());
            EXPECT_EQ(s->Feature(), f);
        }
        for (TObject* o : SixSettings(f)) {
            // The cast from TObject is unchecked. It holds because all six settings classes
            // descend from TScheduledEvent; a seventh object added to SixSettings must do so too.
            auto* e = static_cast<TScheduledEvent*>(o);
            EXPECT_FALSE(e->IsActive()) << "a new settings object never runs by itself: " << e->ClassName();
            EXPECT_TRUE(e->BelongsTo(f));
        }
        EXPECT_EQ(f->ScheduledShpExport()->Feature(), f);
        EXPECT_EQ(f->ScheduledCSVExport()->Feature(), f);
        const TScheduledCSVImport& in = *f->ScheduledCSVImport();
        // The three characters are joined into one string to compare them at once: comma, double
        // quote, full stop.
        EXPECT_EQ(std::string({in.FieldDelim(), in.TextDelim(), in.DecimalChar()}), ",\".");
        EXPECT_EQ(in.Encoding(), TCSVEncoding::enUTF8);
        const TScheduledCSVExport& out = *f->ScheduledCSVExport();
        EXPECT_EQ(std::string({out.FieldDelim(), out.TextDelim(), out.DecimalChar()}), ",\".");
        EXPECT_EQ(out.Encoding(), TCSVEncoding::enUTF8);
    }
}

TEST_F(ScheduledImportsTest, ChangesFlagTheClassAndProjectOnlyWhenAValueDiffers) {
    TGeoFeature* f = NewClass("Parcels", TFeatureTypes5{TFeatureType5::ft5Points});
    // This is the list that the "identical list" case compares with. Without it that case would be
    // a real change and raise the flags.
    f->ScheduledImport()->SelectedFields()->Add("name");
    TMapDatabase* other = Project->Databases()->Add();
    struct Case {
        const char* what;
        std::function<void()> change;
        bool flags;
    };
    // The cases run in order and build on each other. "The same text again" raises no flag only
    // because the first case has already stored "lon", and "the same shapefile" relies on the case
    // before it. Moving or removing one can break its successor.
    const std::vector<Case> cases = {
        {"a text setting", [&] { f->ScheduledCSVImport()->SetXField("lon"); }, true},
        {"an enumeration", [&] { f->ScheduledShpImport()->SetAngleType(TOrientationType::otSpherical); }, true},
        {"the same text again", [&] { f->ScheduledCSVImport()->SetXField("lon"); }, false},
        {"an identical list",
         [&] {
             TStringList same;
             same.Add("name");
             f->ScheduledImport()->SetSelectedFields(&same);
         },
         false},
        {"another list",
         [&] {
             TStringList two;
             two.Add("name");
             two.Add("area");
             f->ScheduledImport()->SetSelectedFields(&two);
         },
         true},
        {"the database export's table", [&] { f->ScheduledDbExport()->SetTable("out"); }, true},
        {"the database export's database", [&] { f->ScheduledDbExport()->SetDatabase(other); }, false},
        {"the shapefile list", [&] { f->ScheduledShpImport()->SetShapeFile("a.shp"); }, true},
        {"the same shapefile", [&] { f->ScheduledShpImport()->SetShapeFile("a.shp"); }, false},
        {"the query", [&] { f->ScheduledImport()->SQL()->SetSQL("SELECT 1"); }, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Both flags are cleared on each turn, so neither the setup above nor the previous case
        // can be taken for the effect of this change.
        Project->SetModified(false);
        f->SetHasChanged(false);
        k.change();
        EXPECT_EQ(Project->Modified(), k.flags);
        EXPECT_EQ(f->HasChanged(), k.flags);
    }
    // Setting the database is expected to raise no flag, so the loop could not tell it from a call
    // that did nothing. This shows that the value did arrive.
    EXPECT_EQ(f->ScheduledDbExport()->Database(), other);
    EXPECT_EQ(f->ScheduledShpImport()->ShapeFile(), "a.shp");
}

TEST_F(ScheduledImportsTest, RunCallsTheInstalledJobWithTheClass) {
    TGeoFeature* f = NewClass("Parcels", TFeatureTypes5{TFeatureType5::ft5Points});
    std::vector<std::string> calls;
    auto record = [&](const char* name) {
        // The class is compared by address. A job called with another object gets a suffix in its
        // entry, which then fails the comparison of the whole list.
        return [&calls, name, f](TGeoFeature& g) { calls.push_back(std::string(name) + (&g == f ? "" : " (wrong class)")); };
    };
    TFeatureFileRoutines routines;
    routines.ImportFeatureDb = record("db import");
    routines.ImportFeatureShapefiles = record("shp import");
    routines.ExportFeatureShapefile = record("shp export");
    routines.ImportFeatureCSV = record("csv import");
    routines.ExportFeatureCSV = record("csv export");
    routines.ExportFeatureDb = record("db export");
    SetFeatureFileRoutines(routines);
    for (TObject* o : SixSettings(f)) EXPECT_TRUE(static_cast<TScheduledEvent*>(o)->Run()) << o->ClassName();
    // The expected order is that of SixSettings, not the order in which the routines were assigned
    // above.
    EXPECT_EQ(calls, (std::vector<std::string>{"db import", "db export", "shp import", "shp export", "csv import",
                                               "csv export"}));

    // A named event reaches the class's settings through the class's project.
    calls.clear();
    // Only this one of the six gets the name, so the single entry expected below also shows that
    // the other five stay quiet.
    f->ScheduledCSVExport()->SetEventName("refresh");
    EXPECT_TRUE(RunNamedEvents(Project, "refresh"));
    EXPECT_EQ(calls, std::vector<std::string>{"csv export"});

    SetFeatureFileRoutines({});
    EXPECT_THROW(f->ScheduledShpImport()->Run(), Exception) << "a program without the routines says so";
    // No routines are installed at this point, yet Run must succeed: having no class counts before
    // the missing routine does.
    TScheduledShpImport loose;
    EXPECT_TRUE(loose.Run()) << "settings without a class have nothing to run";
}

TEST_F(ScheduledImportsTest, TheProjectFileKeepsAllSixSettings) {
    TGeoFeature* f = NewClass("Parcels", TFeatureTypes5{TFeatureType5::ft5Points});
    FillSettings(f);
    Project->WriteProjectFile(true);
    // With AlwaysSearch the search finds the files again: only the first is kept.
    EXPECT_EQ(f->ScheduledShpImport()->ShapeFiles()->CommaText(), "data/a.shp");
    // The values are taken after the write because writing shortens the shapefile list. Taken
    // earlier, they would hold three files while the project file holds one.
    std::vector<std::string> saved;
    for (TObject* o : SixSettings(f)) saved.push_back(PublishedValues(*o));
    // These two checks make sure that the texts really contain settings; otherwise two empty
    // results would compare as equal further down.
    EXPECT_NE(saved[0].find("SQL.SQL=SELECT * FROM parcels"), std::string::npos) << saved[0];
    EXPECT_NE(saved[2].find("ShapeFields=[name]"), std::string::npos) << "ShapeFields is the inherited selection";
    // The saved texts are independent of the project, but f belongs to it and must not be used
    // from here on.
    TProject::Release(Project);

    Project = new TProject;
    ASSERT_TRUE(Project->OpenMAP(MapPath()));
    TGeoFeature* back = Top()->GetByName("Parcels", false);
    ASSERT_NE(back, nullptr);
    const std::vector<TObject*> read = SixSettings(back);
    for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(PublishedValues(*read[i]), saved[i]) << read[i]->ClassName();
    EXPECT_EQ(back->ScheduledShpImport()->Interval(), 7200);
    EXPECT_EQ(back->ScheduledShpExport()->Feature(), back);
    EXPECT_FALSE(Project->Modified()) << "reading the settings is no change";
}

// Free Pascal's ObjectBinaryToText, a reader of component streams independent of ours, reads
// the class's settings from the project stream.
TEST_F(ScheduledImportsTest, FreePascalReadsTheSettings) {
#ifndef TARVIK_FPC_MAPTEXT
    GTEST_SKIP() << "Free Pascal (fpc) is not installed";
#else
    TGeoFeature* f = NewClass("Parcels", TFeatureTypes5{TFeatureType5::ft5Points});
    FillSettings(f);
    // Free Pascal 3.2.2's reader knows no date values: the save date is left out.
    Project->SetModifyDate(0);
    const std::vector<uint8_t> stream = Project->ProjectStream();
    const std::string path = (FDir / "fpc.map").string(), text = (FDir / "fpc.txt").string();
    {
        // The inner block closes the file, which writes out its buffer, before the other program
        // opens it.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    }
    // The program takes the input and the output path, quoted so that spaces do not split them.
    // Its error output is joined to the normal output, so the failure message below can show it.
    const std::string command = std::string(TARVIK_FPC_MAPTEXT) + " '" + path + "' '" + text + "' 2>&1";
    std::FILE* run = ::popen(command.c_str(), "r");
    ASSERT_NE(run, nullptr);
    std::string messages;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, run)) messages += buffer;
    // The output was read to its end first, so the program cannot block on a full pipe while
    // pclose waits for it. A status other than 0 fails the test.
    ASSERT_EQ(::pclose(run), 0) << messages;
    std::ifstream in(text, std::ios::binary);
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The samples cover enumerations, texts, numbers, characters, booleans and lists. For a list
    // only the opening line is looked for, not its entries.
    for (const char* expected :
         {"ScheduledImport.DataFormat = idfWKB", "ScheduledImport.CoordType = ictDMS",
          "ScheduledImport.AngleFormat = ofGrads", "ScheduledImport.SQL.SQL = 'SELECT * FROM parcels'",
          "ScheduledImport.SkipColumns.Strings = (", "ScheduledDbExport.Table = 'parcels_out'",
          "ScheduledDbExport.TimeOfDay = 52200", "ScheduledShpImport.Interval = 7200",
          "ScheduledShpImport.ShapeFiles.Strings = (", "ScheduledShpImport.Encoding = deUTF8",
          "ScheduledShpExport.DetailTableId = 7", "ScheduledCSVImport.FieldDelim = ';'",
          "ScheduledCSVImport.Encoding = enUTF16", "ScheduledCSVExport.AllCoords = True",
          "ScheduledCSVExport.SelectedFields.Strings = ("})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
    // This test never calls WriteProjectFile, so the check also shows that ProjectStream alone
    // shortens the list.
    EXPECT_EQ(out.find("'data/b.shp'"), std::string::npos) << "AlwaysSearch keeps only the first shapefile";
#endif
}

}  // namespace
}  // namespace tarvik
