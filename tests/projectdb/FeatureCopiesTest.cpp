// Features copied, moved and merged between classes of one project database and into another:
// ids, revisions, attribute rows at every level, links, geometry blobs, the whole-class copy
// and move, the merge by a match column, and that a failure leaves both databases as they were.
// The sqlite3 shell reads back what was written.
#include "ProjectDbTestSupport.h"

#include "core/Busy.h"
#include "data/DBException.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Assert.h"
#include "platform/rtl/ScopeGuard.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"

#include <filesystem>
#include <fstream>

namespace tarvik::projectdb_test {
namespace {

using enum TFeatureType5;

std::unique_ptr<TWKBFeature> Line(std::vector<std::pair<double, double>> points, const std::string& key = {},
                                  int64_t id = 0) {
    auto f = std::make_unique<TWKBFeature>();
    f->FeatureType = Ord(ft5Lines);
    f->FeatureId = id;
    f->Key1 = key;
    for (size_t i = 0; i < points.size(); ++i)
        f->AddCoordinate(points[i].first, points[i].second, 0, 0, i + 1 == points.size() ? wkbGeometryEnd : 0);
    return f;
}

// The busy handler's status lines, for the merge's reports.
class TRecordingBusy : public TBusyHandler {
public:
    using TBusyHandler::Chat;
    using TBusyHandler::Error;
    using TBusyHandler::Warn;
    void Chat(const std::string& msg, TMessageType type) override {
        Lines.push_back(msg);
        TBusyHandler::Chat(msg, type);
    }
    void Warn(const std::string& msg) override {
        Lines.push_back(msg);
        TBusyHandler::Warn(msg);
    }
    void Error(const std::string& msg) override {
        Lines.push_back("error: " + msg);
        TBusyHandler::Error(msg);
    }
    std::vector<std::string> Lines;
};

// Two project databases: "a.db" with the tree Land / (Parcels, Lots) and "b.db" with Land /
// Parcels. Every class has an attribute column "Owner"; Land has "Zone".
class FeatureCopies : public ProjectDbFixture {
protected:
    void SetUp() override {
        ProjectDbFixture::SetUp();
        SetBusyHandler(&Busy);
        A = Open(Path("a.db"));
        B = Open(Path("b.db"));
        ASSERT_TRUE(A->Connected && B->Connected);
        for (TTarvikSQLite* db : {A.get(), B.get()}) {
            auto* land = static_cast<TFeatureClass*>(db->RootFeatureClass->CreateSubClass("Land"));
            db->AddColumn(land->AttributeTable, "Zone", "TEXT");
            auto* parcels = static_cast<TFeatureClass*>(land->CreateSubClass("Parcels"));
            db->AddColumn(parcels->AttributeTable, "Owner", "TEXT");
            (db == A.get() ? ALand : BLand) = land;
            (db == A.get() ? AParcels : BParcels) = parcels;
        }
        ALots = static_cast<TFeatureClass*>(ALand->CreateSubClass("Lots"));
        A->AddColumn(ALots->AttributeTable, "Owner", "TEXT");
    }
    void TearDown() override {
        A.reset();
        B.reset();
        SetBusyHandler(nullptr);
        ProjectDbFixture::TearDown();
    }
    // A feature of class c with its attribute rows (Owner in the class, Zone in Land).
    int64_t Add(TTarvikSQLite& db, TFeatureClass* c, const std::string& key, const std::string& owner,
                double x = 10, int64_t id = 0) {
        auto f = Line({{x, 1}, {x + 3, 5}}, key, id);
        c->SaveFeature(*f, false, false, true);
        db.Execute("INSERT INTO " + QuoteName(c->AttributeTable) + " (FeatureId, Owner) VALUES (?, ?)",
                   {f->FeatureId, owner});
        db.Execute("INSERT INTO " + QuoteName(c->ParentClass->AttributeTable) + " (FeatureId, Zone) VALUES (?, ?)",
                   {f->FeatureId, "Z-" + key});
        return f->FeatureId;
    }
    std::string Q(const std::string& file, const std::string& sql) { return Sql(Path(file), sql); }

    TRecordingBusy Busy;
    std::unique_ptr<TTarvikSQLite> A, B;
    TFeatureClass *ALand = nullptr, *AParcels = nullptr, *ALots = nullptr, *BLand = nullptr, *BParcels = nullptr;
};

TEST_F(FeatureCopies, OneFeatureWithinOneDatabase) {
    const int64_t id = Add(*A, AParcels, "P1", "Ann");
    A->Execute("INSERT INTO photographs_link (FeatureId, ComponentId, ActionId, PhotoId) VALUES (?, 0, 0, 77)", {id});
    A->Execute("INSERT INTO documents_link (FeatureId, ComponentId, ActionId, DocumentId) VALUES (?, 0, 0, 88)", {id});
    const int64_t copy = AParcels->CopyFeature(id, ALots, nullptr, nullptr);
    ASSERT_GT(copy, 0);
    EXPECT_NE(copy, id);
    const std::string c = std::to_string(copy);
    EXPECT_EQ(Q("a.db", "SELECT FeatureClassId=" + std::to_string(ALots->ClassId) +
                            ", RevisionId=(SELECT RevisionId FROM featurechanges WHERE FeatureId=" + c +
                            "), Key1 FROM features WHERE FeatureId=" + c + ";"),
              "1|1|P1\n");
    EXPECT_EQ(Q("a.db", "SELECT Owner FROM " + QuoteName(ALots->AttributeTable) + " WHERE FeatureId=" + c + ";" +
                            "SELECT Zone FROM " + QuoteName(ALand->AttributeTable) + " WHERE FeatureId=" + c + ";"),
              "Ann\nZ-P1\n");
    EXPECT_EQ(Q("a.db", "SELECT PhotoId FROM photographs_link WHERE FeatureId=" + c +
                            "; SELECT DocumentId FROM documents_link WHERE FeatureId=" + c + ";"),
              "77\n88\n");
    // The source keeps its own rows and links.
    EXPECT_EQ(Q("a.db", "SELECT count(*) FROM photographs_link; SELECT count(*) FROM " +
                            QuoteName(ALand->AttributeTable) + ";"),
              "2\n2\n");
}

// Ids made by a device of their own (remainder by MaxServerId not 0) stay across databases;
// equal systems copy the blob byte for byte; a deleted feature is not copied at all.
TEST_F(FeatureCopies, OneFeatureIntoAnotherDatabase) {
    const int64_t own = Add(*A, AParcels, "D7", "Dev", 10, 2007);
    const int64_t central = Add(*A, AParcels, "C0", "Cen", 20, 3000);
    const int64_t gone = Add(*A, AParcels, "X", "Del", 30);
    AParcels->DeleteFeature(gone, false, false);
    A->MaxServerId = 1000;
    struct TCase {
        int64_t Id;
        bool Kept;
    };
    for (const TCase& t : {TCase{own, true}, TCase{central, false}}) {
        const int64_t copy = AParcels->CopyFeature(t.Id, BParcels, nullptr, nullptr);
        EXPECT_EQ(copy == t.Id, t.Kept) << t.Id;
        EXPECT_EQ(Q("a.db", "SELECT hex(Geometry) FROM features WHERE FeatureId=" + std::to_string(t.Id) + ";"),
                  Q("b.db", "SELECT hex(Geometry) FROM features WHERE FeatureId=" + std::to_string(copy) + ";"));
        EXPECT_EQ(Q("b.db", "SELECT Owner FROM " + QuoteName(BParcels->AttributeTable) +
                                " WHERE FeatureId=" + std::to_string(copy) + ";"),
                  t.Id == own ? "Dev\n" : "Cen\n");
    }
    EXPECT_EQ(AParcels->CopyFeature(gone, BParcels, nullptr, nullptr), 0);
    EXPECT_EQ(Q("b.db", "SELECT count(*) FROM features; SELECT count(*) FROM featurechanges;"), "2\n2\n");
}

// The row and its attributes are one change: when the attributes cannot be written the
// feature row goes too.
TEST_F(FeatureCopies, OneFeatureWhoseAttributesFailLeavesNoRow) {
    const int64_t id = Add(*A, AParcels, "P1", "Ann");
    B->Execute("CREATE TRIGGER refuse BEFORE INSERT ON " + QuoteName(BParcels->AttributeTable) +
               " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_ANY_THROW(AParcels->CopyFeature(id, BParcels, nullptr, nullptr));
    EXPECT_EQ(Q("b.db", "SELECT count(*) FROM features; SELECT count(*) FROM featurechanges; SELECT count(*) FROM " +
                            QuoteName(BLand->AttributeTable) + ";"),
              "0\n0\n0\n");
}

TEST_F(FeatureCopies, MoveFeatureUnderASharedParentKeepsItsParentRow) {
    const int64_t id = Add(*A, AParcels, "P1", "Ann");
    AParcels->MoveFeature(id, ALots);
    const std::string i = std::to_string(id);
    EXPECT_EQ(Q("a.db", "SELECT FeatureClassId FROM features WHERE FeatureId=" + i + ";"),
              std::to_string(ALots->ClassId) + "\n");
    EXPECT_EQ(Q("a.db", "SELECT count(*) FROM " + QuoteName(AParcels->AttributeTable) + "; SELECT Owner FROM " +
                            QuoteName(ALots->AttributeTable) + "; SELECT Zone FROM " +
                            QuoteName(ALand->AttributeTable) + ";"),
              "0\nAnn\nZ-P1\n");
    EXPECT_THROW(ALots->MoveFeature(id, BParcels), EAssertionFailed);
}

TEST_F(FeatureCopies, WholeClassCopyTakesLiveRowsAndTheirAttributes) {
    Add(*A, AParcels, "P1", "Ann", 10);
    Add(*A, AParcels, "P2", "Bob", 20);
    AParcels->DeleteFeature(Add(*A, AParcels, "P3", "Cid", 30), false, true);
    // A column only the source has follows into the target's table.
    A->AddColumn(AParcels->AttributeTable, "Area_ha", "NUMERIC");
    A->Execute("UPDATE " + QuoteName(AParcels->AttributeTable) + " SET Area_ha=2.5");
    AParcels->CopyTo(BParcels, nullptr, nullptr);
    EXPECT_EQ(Q("b.db", "SELECT Key1, RevisionId IS NULL FROM features ORDER BY Key1;"), "P1|1\nP2|1\n");
    EXPECT_EQ(Q("b.db", "SELECT A.Owner, A.Area_ha, L.Zone FROM " + QuoteName(BParcels->AttributeTable) +
                            " A JOIN features F USING (FeatureId) JOIN " + QuoteName(BLand->AttributeTable) +
                            " L USING (FeatureId) ORDER BY F.Key1;"),
              "Ann|2.5|Z-P1\nBob|2.5|Z-P2\n");
    EXPECT_EQ(BParcels->Layer().GetFeatureCount(false), 2);
    EXPECT_EQ(Q("a.db", "SELECT count(*) FROM features;"), "3\n") << "the source is left as it was";
}

// A failure midway (a trigger of the target refuses the second row) leaves the target as it
// was, and so does a move between two databases.
TEST_F(FeatureCopies, FailuresLeaveTheTargetAsItWas) {
    Add(*A, AParcels, "P1", "Ann", 10);
    Add(*A, AParcels, "P2", "Bob", 20);
    Add(*B, BParcels, "Old", "Old", 5);
    const std::string before = Q("b.db", ".dump");
    EXPECT_EQ(Q("b.db", "CREATE TRIGGER refuse BEFORE INSERT ON features WHEN NEW.Key1='P2' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
              "");
    const std::string guarded = Q("b.db", ".dump");
    EXPECT_THROW(AParcels->CopyTo(BParcels, nullptr, nullptr), ESQLException);
    EXPECT_FALSE(B->InTransaction());
    EXPECT_EQ(Q("b.db", ".dump"), guarded);
    try {
        AParcels->MoveTo(BParcels);
        ADD_FAILURE() << "moved between databases";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot move between different databases (TarvikSQLite)");
    }
    EXPECT_EQ(Q("b.db", ".dump"), guarded);
    EXPECT_EQ(Q("b.db", "DROP TRIGGER refuse; SELECT count(*) FROM features;"), "1\n");
    EXPECT_EQ(Q("b.db", ".dump"), before);
}

TEST_F(FeatureCopies, WholeClassMoveWithinOneDatabase) {
    Add(*A, AParcels, "P1", "Ann", 10);
    AParcels->DeleteFeature(Add(*A, AParcels, "P2", "Bob", 20), false, true);
    const int64_t other = Add(*A, ALots, "L1", "Lou", 40);
    AParcels->MoveTo(ALots);
    EXPECT_EQ(Q("a.db", "SELECT count(*) FROM features WHERE FeatureClassId=" + std::to_string(ALots->ClassId) + ";"),
              "3\n") << "deleted rows move too";
    EXPECT_EQ(Q("a.db", "SELECT Owner FROM " + QuoteName(ALots->AttributeTable) + " ORDER BY Owner; SELECT count(*) FROM " +
                            QuoteName(AParcels->AttributeTable) + "; SELECT count(*) FROM " +
                            QuoteName(ALand->AttributeTable) + ";"),
              "Ann\nBob\nLou\n0\n3\n");
    EXPECT_EQ(AParcels->Layer().GetFeatureCount(false), 0);
    EXPECT_EQ(ALots->Layer().GetFeatureCount(false), 2);
    (void)other;
}

// Merge by Key1: matched target features take the source's values, the others are added, the
// unmatched targets are soft-deleted, and the counts are reported.
TEST_F(FeatureCopies, MergeOnKeyWithDeleteUnmatched) {
    Add(*A, AParcels, "K1", "New owner", 100);
    Add(*A, AParcels, "K3", "Third", 300);
    const int64_t kept = Add(*B, BParcels, "K1", "Old owner", 1);
    const int64_t lost = Add(*B, BParcels, "K2", "Gone", 2);
    AParcels->MergeTo(BParcels, "Key1", true, false, true, true, true, nullptr, nullptr);
    EXPECT_EQ(Q("b.db", "SELECT F.Key1, F.Deleted, A.Owner FROM features F LEFT JOIN " +
                            QuoteName(BParcels->AttributeTable) + " A USING (FeatureId) ORDER BY F.Key1;"),
              "K1||New owner\nK2|1|Gone\nK3||Third\n");
    EXPECT_EQ(Q("b.db", "SELECT hex(Geometry), Easting FROM features WHERE Key1='K1';"),
              Q("a.db", "SELECT hex(Geometry), Easting FROM features WHERE Key1='K1';"));
    EXPECT_EQ(Q("b.db", "SELECT FeatureId FROM features WHERE Key1 IN ('K1','K2') ORDER BY Key1;"),
              std::to_string(kept) + "\n" + std::to_string(lost) + "\n");
    const std::vector<std::string> reports(Busy.Lines.end() - 3, Busy.Lines.end());
    EXPECT_EQ(reports, (std::vector<std::string>{"Replaced 1 features", "Added 1 features", "Deleted 1 features"}));
}

TEST_F(FeatureCopies, MergeErrorsLeaveTheTargetAsItWas) {
    Add(*A, AParcels, "K1", "Ann", 100);
    Add(*B, BParcels, "K1", "Old", 1);
    Add(*B, BParcels, "K1", "Twin", 2);
    const std::string before = Q("b.db", ".dump");
    struct TCase {
        std::string Match, Message;
    };
    const std::string table = QuoteName(BParcels->AttributeTable);
    for (const TCase& t :
         {TCase{"Key1", "Multiple matches found in table features for K1"},
          TCase{"Owner", "Cannot match on attribute field - not all target features have attribute rows"},
          TCase{"Owner", "Cannot match on attribute field - more attribute rows than target features"}}) {
        if (t.Message.find("not all") != std::string::npos)
            B->Execute("DELETE FROM " + table + " WHERE Owner='Twin'");
        if (t.Message.find("more attribute rows") != std::string::npos) {
            // The twin is back with its row, and a row stands without any feature.
            B->Execute("INSERT INTO " + table + " (FeatureId, Owner) SELECT FeatureId, 'Twin' FROM features "
                       "WHERE FeatureId NOT IN (SELECT FeatureId FROM " + table + ")");
            B->Execute("INSERT INTO " + table + " (FeatureId, Owner) VALUES (999999, 'Nobody')");
        }
        const std::string state = Q("b.db", ".dump");
        try {
            AParcels->MergeTo(BParcels, t.Match, true, false, true, true, true, nullptr, nullptr);
            ADD_FAILURE() << t.Match;
        } catch (const ESQLException& e) {
            EXPECT_EQ(e.Message(), t.Message);
        }
        EXPECT_EQ(Q("b.db", ".dump"), state) << t.Match;
    }
    (void)before;
}

// An attribute match without merging the attribute columns updates the features it matches and
// gives the features it adds their match value; a feature whose id the target already holds is
// skipped with a report, and its attribute row is not written either.
TEST_F(FeatureCopies, AttributeMatchWithoutMergingAttributes) {
    const int64_t shared = Add(*A, AParcels, "S1", "Ann", 100, 4001);
    Add(*A, AParcels, "S2", "Bea", 200, 4002);
    Add(*B, BParcels, "T1", "Ann", 1);
    Add(*B, BParcels, "T9", "Zed", 9, 4002);
    (void)shared;
    AParcels->MergeTo(BParcels, "Owner", true, true, false, false, false, nullptr, nullptr);
    EXPECT_EQ(Q("b.db", "SELECT F.Key1, A.Owner FROM features F JOIN " + QuoteName(BParcels->AttributeTable) +
                            " A USING (FeatureId) ORDER BY F.Key1;"),
              "S1|Ann\nT9|Zed\n");
    EXPECT_EQ(Q("b.db", "SELECT count(*) FROM " + QuoteName(BParcels->AttributeTable) + ";"), "2\n");
    EXPECT_NE(std::find(Busy.Lines.begin(), Busy.Lines.end(), "error: FeatureId 4002 already in target (skipped)"),
              Busy.Lines.end());
}

// A raster class copies its image with the feature into the target folder, asks before
// overwriting, honours a "no images" answer and refuses a label that leaves the folder.
TEST_F(FeatureCopies, RasterImagesFollowInsideTheProjectFolders) {
    namespace fs = std::filesystem;
    TFeatureClass* pictures = static_cast<TFeatureClass*>(A->RootFeatureClass->CreateSubClass("Pictures"));
    TFeatureClass* target = static_cast<TFeatureClass*>(B->RootFeatureClass->CreateSubClass("Pictures"));
    pictures->Layer().SetAllowedTypes(TFeatureTypes5{ft5Raster});
    target->Layer().SetAllowedTypes(TFeatureTypes5{ft5Raster});
    const fs::path srcDir = fs::path(Scratch.Path("src")), dstDir = fs::path(Scratch.Path("dst"));
    fs::create_directories(srcDir / "img");
    fs::create_directories(dstDir);
    A->LocalPath = srcDir.string() + "/";
    B->LocalPath = dstDir.string() + "/";
    std::ofstream(srcDir / "img" / "a.jpg") << "image";
    std::ofstream(srcDir / "img" / "a.jgw") << "1\n0\n0\n-1\n0\n0\n";
    const auto picture = [&](const std::string& label) {
        auto f = Line({{0, 0}, {4, 0}, {4, 4}, {0, 0}});
        f->FeatureType = Ord(ft5Raster);
        f->LabelStr = label;
        pictures->SaveFeature(*f, false, false, true);
        return f->FeatureId;
    };
    const int64_t inside = picture("img/a.jpg"), outside = picture("../secret.jpg");
    // The world file beside an image, as the coordinate systems find it.
    TFeatureCopyServices services;
    services.WorldFileName = [](const std::string& image) {
        const fs::path world = fs::path(image).replace_extension(".jgw");
        return fs::exists(world) ? world.string() : std::string();
    };
    SetFeatureCopyServices(services);
    TScopeGuard restoreServices([] { SetFeatureCopyServices({}); });
    files::TUserAction copy = files::uaNo, overwrite = files::uaAsk;
    EXPECT_GT(pictures->CopyFeature(inside, target, copy, overwrite, nullptr, nullptr), 0);
    EXPECT_FALSE(fs::exists(dstDir / "img" / "a.jpg")) << "no images were asked for";
    copy = files::uaYes;
    EXPECT_GT(pictures->CopyFeature(inside, target, copy, overwrite, nullptr, nullptr), 0);
    EXPECT_TRUE(fs::exists(dstDir / "img" / "a.jpg"));
    EXPECT_TRUE(fs::exists(dstDir / "img" / "a.jgw"));

    // A second copy finds the image there: the question is asked, Yes replaces the file, and a
    // cancelled overwrite abandons the copy with its row.
    std::ofstream(srcDir / "img" / "a.jpg") << "newer image";
    TScriptedUIServices ui;
    SetUIServices(&ui);
    TScopeGuard restoreUI([] { SetUIServices(nullptr); });
    ui.AnswerMessage(mrYes);
    EXPECT_GT(pictures->CopyFeature(inside, target, copy, overwrite, nullptr, nullptr), 0);
    ASSERT_EQ(ui.Prompts().size(), 2u) << "the image and its world file";
    EXPECT_EQ(ui.Prompts()[0].Text,
              "A file named \"" + (dstDir / "img" / "a.jpg").string() + "\" already exists. Overwrite this file?");
    EXPECT_EQ(Q("b.db", "SELECT count(*) FROM features;"), "3\n");
    std::string text;
    std::getline(std::ifstream(dstDir / "img" / "a.jpg") >> std::ws, text);
    EXPECT_EQ(text, "newer image");
    overwrite = files::uaCancel;
    EXPECT_EQ(pictures->CopyFeature(inside, target, copy, overwrite, nullptr, nullptr), 0);
    EXPECT_EQ(Q("b.db", "SELECT count(*) FROM features;"), "3\n") << "the abandoned copy left no row";
    restoreUI.Run();

    overwrite = files::uaYes;
    EXPECT_GT(pictures->CopyFeature(outside, target, copy, overwrite, nullptr, nullptr), 0);
    EXPECT_FALSE(fs::exists(dstDir.parent_path() / "secret.jpg"));
    EXPECT_NE(std::find(Busy.Lines.begin(), Busy.Lines.end(),
                        "The image \"../secret.jpg\" lies outside the project folder and was not copied"),
              Busy.Lines.end());
}

}  // namespace
}  // namespace tarvik::projectdb_test
