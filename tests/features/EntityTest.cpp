/*
 * Checks single entities against a real project database. The fixture tests make a class with
 * NewClass, write a row with SaveLine or an entity's own Save, then look at the result through a
 * newly loaded entity, raw SQL on the features table, or both, so that what counts is what reached
 * the database and not what an object still holds. Deletion is followed further, to the picture
 * files a label names. The last test needs no project: it runs recorded byte streams through
 * entities that belong to no class.
 */
#include "core/Files.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/LinesCoordList.h"
#include "geometry/PointList.h"
#include "geometry/WKB.h"
#include "platform/rtl/Classes.h"
#include "project/MapInterface.h"
#include "project/Project.h"

#include "FeatureProjectFixture.h"
#include "support/FixturePaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using enum TFeatureType5;
using features_test::TFeatureProjectTest;
namespace fs = std::filesystem;

class EntityTest : public TFeatureProjectTest {};

TEST_F(EntityTest, SavedEntityIsARowAndLoadsLazilyByIdAndByKey) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    const int64_t id = SaveLine(roads, {{0, 0}, {10, 0}, {10, 5}}, "R-1", "Main street");
    ASSERT_GT(id, 0);
    // Sql joins columns with a bar and ends each row with a newline. A live row has NULL in
    // Deleted, so the last column reads 1.
    EXPECT_EQ(Sql("SELECT FeatureClassId, Label, Key1, Deleted IS NULL FROM features WHERE FeatureId=" +
                  std::to_string(id) + ";"),
              std::to_string(roads->FeatureClassId()) + "|Main street|R-1|1\n");

    // By id: nothing is read until a property needs it.
    std::unique_ptr<TEntity> byId(roads->GetEntity(id));
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(byId->StoredId(), id);
    EXPECT_EQ(byId->GetKey(), "R-1");
    EXPECT_EQ(byId->GetLabelStr(), "Main street");
    ASSERT_NE(byId->PointList(), nullptr);
    EXPECT_EQ(byId->PointList()->PointCount(), 3);
    // The three saved points span x 0 to 10 and y 0 to 5, which gives this rectangle.
    EXPECT_EQ(byId->GetBoundsRect(), TDRect(0, 0, 10, 5));
    EXPECT_FALSE(byId->Modified());

    // By key, and by key under a key field.
    std::unique_ptr<TEntity> byKey(roads->GetEntity(std::string("R-1")));
    ASSERT_NE(byKey, nullptr);
    EXPECT_EQ(byKey->GetId(), id);
    std::unique_ptr<TEntity> byField(roads->GetEntity("Key1", "R-1"));
    ASSERT_NE(byField, nullptr);
    EXPECT_EQ(byField->GetId(), id);
    // An unknown key gives a null pointer, unlike the id of a deleted row, which still gives an
    // entity, though an empty one (see DeleteIsSoftAndFreeingNeverWrites).
    EXPECT_EQ(std::unique_ptr<TEntity>(roads->GetEntity(std::string("R-2"))), nullptr);
    // Under FeatureId the key has to be a number, so text that does not convert throws instead of
    // counting as not found.
    EXPECT_THROW(roads->GetEntity("FeatureId", "R-1"), EConvertError);
}

TEST_F(EntityTest, KeyAndOrientationChangeOnlyOnRealChange) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    const int64_t id = SaveLine(roads, {{0, 0}, {1, 1}}, "A");
    std::unique_ptr<TEntity> e(roads->GetEntity(id));
    e->SetKey("A");
    EXPECT_FALSE(e->Modified());
    e->SetKey("B");
    EXPECT_TRUE(e->Modified());
    e->Save(true, false, true, true);
    // A second entity is loaded because e would report "B" from memory even if Save had written
    // nothing.
    EXPECT_EQ(std::unique_ptr<TEntity>(roads->GetEntity(id))->GetKey(), "B");
    // An unsaved entity keeps its key change without being modified.
    std::unique_ptr<TEntity> fresh(roads->CreateEntity(std::string()));
    fresh->SetKey("C");
    EXPECT_FALSE(fresh->Modified());

    // Orientation is kept for points: a change within 0.01 is none.
    TGeoFeature* poles = NewClass("Poles", {ft5Points});
    std::unique_ptr<TEntity> pole(poles->CreateEntity("P1"));
    // The entity of a class that allows only points holds a symbol list; PutXY is called through
    // that type, so the cast is asserted first.
    auto* symbols = dynamic_cast<TSymbolCoordList*>(pole->PointList());
    ASSERT_NE(symbols, nullptr);
    symbols->PutXY(5, 5, 0);
    pole->SetOrientation(30);
    pole->Save(true, false, false, true);
    std::unique_ptr<TEntity> read(poles->GetEntity(pole->GetId()));
    EXPECT_DOUBLE_EQ(read->GetOrientation(), 30);
    // 30.005 is 0.005 away from the stored 30, under the limit of 0.01, so the entity stays
    // unmodified; 45 is 15 away and counts.
    read->SetOrientation(30.005);
    EXPECT_FALSE(read->Modified());
    read->SetOrientation(45);
    EXPECT_TRUE(read->Modified());
    read->Save(true, false, true, true);
    EXPECT_DOUBLE_EQ(std::unique_ptr<TEntity>(poles->GetEntity(pole->GetId()))->GetOrientation(), 45);
}

TEST_F(EntityTest, DeleteIsSoftAndFreeingNeverWrites) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    const int64_t id = SaveLine(roads, {{0, 0}, {1, 1}}, "A");
    {
        // The inner scope destroys the entity while its new label is still unsaved. The query
        // after it shows that destruction did not write the label.
        std::unique_ptr<TEntity> e(roads->GetEntity(id));
        e->SetLabelStr("never saved");
    }
    EXPECT_EQ(Sql("SELECT Label IS NULL OR Label='' FROM features WHERE FeatureId=" + std::to_string(id) + ";"), "1\n");
    std::unique_ptr<TEntity> e(roads->GetEntity(id));
    e->Delete(true);
    // Deleting clears the entity's own stored id while the row stays with Deleted set to 1, so the
    // checks below go on with the id kept in the local variable.
    EXPECT_EQ(e->StoredId(), 0);
    EXPECT_EQ(Sql("SELECT Deleted FROM features WHERE FeatureId=" + std::to_string(id) + ";"), "1\n");
    std::unique_ptr<TEntity> gone(roads->GetEntity(id));
    EXPECT_TRUE(gone->IsEmpty());
    EXPECT_EQ(roads->GetWKB(id), nullptr);
}

TEST_F(EntityTest, PictureFileIsDeletedOnlyInsideTheProjectFolder) {
    TGeoFeature* photos = NewClass("Photos", {ft5Raster, ft5Lines});
    // This file lies beside the project folder, not in it. Taking the folder's name into the file
    // name keeps it apart from files of runs that use another folder.
    const fs::path outside = FDir.parent_path() / ("outside-" + FDir.filename().string() + ".ijp");
    std::ofstream(outside) << "x";
    std::ofstream(FDir / "a.ijp") << "x";
    std::ofstream(FDir / "a.ipw") << "x";
    std::ofstream(FDir / "b.ijp") << "x";
    struct TCase {
        std::string Label;
        // The answer is scripted only where a question is expected. Before goes into Delete by
        // reference, and After is what Delete must leave in it for the next deletion of a batch.
        TModalResult Answer;  // mrNone: not asked
        files::TUserAction Before, After;
        bool Deleted;         // the row
    };
    const std::string escape = "../" + outside.filename().string();
    // The order matters, since files stay between cases. Cancel keeps row and file and turns the
    // action to uaCancel. No deletes the row, keeps b.ijp and goes on asking. Yes to all removes
    // a.ijp and turns the action to uaYes. The last case starts with uaYes, so nothing is asked,
    // and the row goes while the outside file stays.
    const TCase cases[] = {
        {"b.ijp", mrCancel, files::uaAsk, files::uaCancel, false},
        {"b.ijp", mrNo, files::uaAsk, files::uaAsk, true},
        {"a.ijp", mrYesToAll, files::uaAsk, files::uaYes, true},
        {escape, mrNone, files::uaYes, files::uaYes, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        const int64_t id = SaveLine(photos, {{0, 0}, {1, 1}}, std::string(), c.Label);
        std::unique_ptr<TEntity> e(photos->GetEntity(id));
        if (c.Answer != mrNone) FUI.AnswerMessage(c.Answer);
        files::TUserAction action = c.Before;
        e->Delete(true, action);
        EXPECT_EQ(action, c.After);
        EXPECT_EQ(Sql("SELECT Deleted IS NOT NULL FROM features WHERE FeatureId=" + std::to_string(id) + ";"),
                  c.Deleted ? "1\n" : "0\n");
    }
    // An answer left in the script would mean that a question expected above was never asked.
    EXPECT_TRUE(FUI.ScriptEmpty());
    EXPECT_TRUE(fs::exists(FDir / "b.ijp"));
    EXPECT_FALSE(fs::exists(FDir / "a.ijp"));
    // No label names a.ipw; it has to go together with the a.ijp it accompanies.
    EXPECT_FALSE(fs::exists(FDir / "a.ipw"));
    EXPECT_TRUE(fs::exists(outside));  // a label leading out of the project folder deletes nothing
    // The file is outside FDir, so the test removes it itself.
    fs::remove(outside);
}

TEST_F(EntityTest, KeyUnderAKeyFieldIsQuoted) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    const int64_t id = SaveLine(roads, {{0, 0}, {1, 1}}, "K9");
    std::unique_ptr<TEntity> e(roads->GetEntity(id));
    EXPECT_EQ(e->GetKey2(""), std::to_string(id));
    EXPECT_EQ(e->GetKey2("f_roads.FeatureId"), std::to_string(id));
    EXPECT_EQ(e->GetKey2("Key1"), "K9");
    // A key field is a name, never a piece of SQL: whatever it holds, the statement reads one
    // quoted column and changes nothing.
    try {
        // Both outcomes are accepted here, some other value or an exception; what matters is the
        // row count afterwards, which could not be read if the table had been dropped.
        EXPECT_NE(e->GetKey2("Key1 FROM features; DROP TABLE features; --"), "K9");
    } catch (const Exception&) {
    }
    EXPECT_EQ(Sql("SELECT count(*) FROM features;"), "1\n");
}

// Older-store records made by an independent writer (tests/fixtures/features/make_records.py).
TEST(EntityRecord, OlderStoreRecordsReadAndWriteByMapVersion) {
    struct TCase {
        const char* File;
        double Version;
        std::string Key, Label;
        bool Rewritten;  // our writer gives the same bytes (it never writes keys)
    };
    const TCase cases[] = {
        {"entity-v1_3.bin", 1.3, "K-7", "", false},
        {"entity-v2_4.bin", 2.4, "", "", true},
        {"entity-v2_6.bin", 2.6, "", "Bridge", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        std::ifstream in(FixturePath("features/") + c.File, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A fixture that cannot be opened reads as no bytes at all; stopping here keeps that apart
        // from a decoding error.
        ASSERT_FALSE(bytes.empty());
        // The entity has no feature class, so what is checked below comes from the stream and the
        // version passed with it.
        TEntity e(nullptr);
        TBytesStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        e.LoadFromStream(stream, c.Version);
        EXPECT_EQ(e.StoredId(), 7);
        EXPECT_EQ(e.GetLabelStr(), c.Label);
        ASSERT_NE(e.PointList(), nullptr);
        ASSERT_EQ(e.PointList()->PointCount(), 2);
        EXPECT_EQ(e.PointList()->GetPoint(1), (TDPoint{3.5, -2}));
        EXPECT_EQ(e.GetBoundsRect(), TDRect(1, -2, 3.5, 4));
        TBytesStream out;
        e.SaveToStream(out, c.Version);
        const std::vector<uint8_t> raw = out.ToBytes();
        const std::string written(raw.begin(), raw.end());
        // The 1.3 record carries a key that SaveToStream leaves out, so its bytes cannot match;
        // the other two must come back byte for byte.
        if (c.Rewritten) {
            EXPECT_EQ(written, bytes);
        }
    }
    // The oldest form carries the key always and its bounds in hundredths up to version 1.179.
    std::ifstream in(FixturePath("features/entity-old-v1_1.bin"), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    TEntity e(nullptr);
    // The id has to be set before loading, because the old form is checked against it: 7 is
    // accepted, while the same bytes loaded into an entity with id 8 throw EMapError.
    e.SetId(7);
    TBytesStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    e.LoadFromOldStream(stream, 1.1);
    EXPECT_EQ(e.GetKey(), "K-7");
    // Version 1.1 is below 1.179, so 3.5 stands in the record as 350 and has to be scaled back.
    EXPECT_EQ(e.GetBoundsRect(), TDRect(1, -2, 3.5, 4));
    TEntity other(nullptr);
    other.SetId(8);
    TBytesStream again(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_THROW(other.LoadFromOldStream(again, 1.1), EMapError);
}

}  // namespace
}  // namespace tarvik
