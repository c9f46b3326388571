/*
 * Runs the photograph and document stores against a real SQLite database in a scratch folder,
 * checking stored rows, returned ids and the questions asked before a delete. The fixture gives
 * each test a new database, and its helpers make JPEG files and read back sizes and row counts. A
 * typical test adds or imports a file, adds it again to see it recognised, then follows the link
 * rows through unlinking and deletion. User interaction is replaced by handlers that belong to the
 * whole process, so tests that install one clear it again. Smaller tests without a database cover
 * tag merging, file naming, id lists and question texts.
 */
#include "documents/DocumentStore.h"
#include "projectdb/DocumentTags.h"
#include "documents/Exif.h"
#include "documents/LinkedDelete.h"
#include "documents/PhotoStore.h"
#include "core/Busy.h"
#include "documents/StoreSupport.h"
#include "platform/os/Shell.h"
#include "platform/os/UIServices.h"
#include "platform/os/Graphics.h"
#include "projectdb/ProjectDbServices.h"
#include "projectdb/TarvikSQLite.h"
#include "raster/JPEGCodec.h"
#include "support/FixturePaths.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace tarvik {
namespace {

class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler does nothing, so a wait that the database code makes through it costs the
        // tests no time.
        SetDbSleepHandler([](int) {});
        SetProjectLoginHandler(nullptr);
        Db = std::make_unique<TTarvikSQLite>(nullptr);
        Db->ConnectionString = Scratch.Path("photos.db");
        Db->Connect();
        ASSERT_TRUE(Db->Connected);
    }
    // A w x h JPEG of a left-dark, right-light ramp.
    std::string MakeJpeg(const std::string& name, int32_t w, int32_t h) {
        // One channel makes a grey picture. Integer division keeps the ramp just under full white:
        // with w = 100 the last column is 99 * 255 / 100 = 252.
        TJPEGPixels p;
        p.Width = w;
        p.Height = h;
        p.Channels = 1;
        p.Data.resize(size_t(w) * size_t(h));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) p.Data[size_t(y) * size_t(w) + size_t(x)] = uint8_t(x * 255 / w);
        const std::vector<uint8_t> bytes = EncodeJPEGAt(p, 80, jpBestSpeed);
        const std::string path = Scratch.Path(name);
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before the caller reads it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    // The query takes the id as its single parameter and must return the JPEG bytes in column 0.
    // If no row is found, the ASSERT leaves only this helper, so w and h keep the caller's values;
    // callers start them at 0 to make the size checks fail as well.
    void StoredSize(int64_t id, const char* sql, int32_t& w, int32_t& h) {
        auto c = Db->GetCursor(sql, {id});
        ASSERT_TRUE(c->Fetch());
        const std::string bytes = c->GetBytesString(0);
        ReadJPEGSize(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), w, h);
    }
    int64_t Count(const std::string& sql) {
        int64_t n = 0;
        Db->SelectInt64(sql, n);
        return n;
    }

    // Members are destroyed in reverse order, so the database object declared after the folder
    // goes first, while the folder holding its file still exists.
    TScratchFolder Scratch{"tarvik-photo-store"};
    std::unique_ptr<TTarvikSQLite> Db;
};

TEST_F(StoreFixture, LargePhotographsAreStoredReducedWithScaledThumbnails) {
    struct Case {
        int32_t W, H, StoredW, StoredH, ThumbW, ThumbH;
    };
    // The first two pictures come down to 1500 x 1000, by 4 and by 2, while 2000 x 1500 is kept
    // whole. Thumbnails are an eighth or a quarter of the stored size, rounded up at the half:
    // 1500 / 8 = 187.5 gives 188, and 1200 / 4 gives 300.
    for (const Case& c : {Case{6000, 4000, 1500, 1000, 188, 125}, Case{3000, 2000, 1500, 1000, 188, 125},
                          Case{2000, 1500, 2000, 1500, 250, 188}, Case{1200, 800, 1200, 800, 300, 200}}) {
        SCOPED_TRACE(c.W);
        const std::string file = MakeJpeg("p" + std::to_string(c.W) + ".jpg", c.W, c.H);
        std::unique_ptr<TBitmap> thumb;
        const int64_t id = StorePhotograph(*Db, file, &thumb, 0, 0, 0);
        int32_t w = 0, h = 0;
        StoredSize(id, "SELECT Photograph FROM jpg.photographs WHERE PhotoId=?", w, h);
        EXPECT_EQ(w, c.StoredW);
        EXPECT_EQ(h, c.StoredH);
        StoredSize(id, "SELECT Thumbnail FROM thumbnails WHERE PhotoId=?", w, h);
        EXPECT_EQ(w, c.ThumbW);
        EXPECT_EQ(h, c.ThumbH);
        ASSERT_NE(thumb, nullptr);
        EXPECT_EQ(thumb->Width(), c.ThumbW);
    }
    // Not reduced and without Exif: the file's own bytes.
    EXPECT_EQ(Count("SELECT Count(*) FROM jpg.photographs WHERE length(Photograph)=" +
                    std::to_string(std::filesystem::file_size(Scratch.Path("p2000.jpg")))),
              1);
}

TEST_F(StoreFixture, RecognisesRestoresTurnsAndKeepsNoFalsePosition) {
    const std::string a = MakeJpeg("a.jpg", 400, 300);
    std::filesystem::copy_file(a, Scratch.Path("b.jpg"));
    const int64_t id = AddPhotograph(*Db, a, 0, 0, 0);
    std::unique_ptr<TBitmap> thumb;
    // The copy has the same bytes under another name, so the existing id comes back and no
    // thumbnail is made. The single row then carries the newer file name.
    EXPECT_EQ(StorePhotograph(*Db, Scratch.Path("b.jpg"), &thumb, 0, 0, 0), id);
    EXPECT_EQ(thumb, nullptr);
    EXPECT_EQ(Count("SELECT Count(*) FROM photographs"), 1);
    EXPECT_EQ(Count("SELECT Count(*) FROM photographs WHERE FileName LIKE '%b.jpg'"), 1);
    // Only the picture data goes; the row in photographs stays. Adding the file again must
    // therefore fill in the missing picture under the old id instead of making a second
    // photograph.
    Db->Execute("DELETE FROM jpg.photographs");
    EXPECT_EQ(AddPhotograph(*Db, a, 0, 0, 0), id);
    EXPECT_EQ(Count("SELECT Count(*) FROM jpg.photographs WHERE Exif IS NULL AND Photograph IS NOT NULL"), 1);

    // Orientation 6 on a 64 x 48 picture is stored turned (48 x 64); Exif without GPS gives no position.
    const int64_t turned = AddPhotograph(*Db, FixturePath("documents/gps_sw_le.jpg"), 0, 0, 0);
    int32_t w = 0, h = 0;
    StoredSize(turned, "SELECT Photograph FROM jpg.photographs WHERE PhotoId=?", w, h);
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 64);
    const int64_t noGps = AddPhotograph(*Db, FixturePath("documents/no_gps.jpg"), 0, 0, 0);
    EXPECT_EQ(Count("SELECT Count(*) FROM photographs WHERE GPSLatitude IS NULL AND PhotoId=" + std::to_string(noGps)), 1);
    // South is negative: 33 degrees 55 minutes south is -(33 + 55 / 60), about -33.9166667, so
    // adding the positive value must leave almost nothing.
    EXPECT_EQ(Count("SELECT Count(*) FROM photographs WHERE abs(GPSLatitude + 33.9166667) < 1e-6 AND PhotoId=" +
                    std::to_string(turned)),
              1);
}

TEST_F(StoreFixture, ImportSkipsNonImagesAndLinksEveryFeature) {
    const std::string one = MakeJpeg("one.jpg", 100, 80), two = MakeJpeg("two.jpg", 90, 70);
    // The name says JPEG but the content does not, so this file shows that an import goes by more
    // than the extension.
    const std::string text = Scratch.Write("note.jpg", "not a picture");
    std::vector<int64_t> ids;
    ImportPhotographsForFeatures(*Db, {11, 12}, {one, text, two}, ids);
    EXPECT_EQ(ids.size(), 2u);
    // Two features times two accepted pictures make four links; the text file adds neither an id
    // nor a link.
    EXPECT_EQ(Count("SELECT Count(*) FROM photographs_link"), 4);
    bool linkOnly = true;
    // The second list is not made of plain numbers, so the call throws before anything is asked.
    // The list with a space after its comma, used below, is accepted.
    EXPECT_THROW(AskDeletePhotographs(*Db, "11", "1) OR (1=1", linkOnly), EConvertError);
    EXPECT_TRUE(DeletePhotographs(*Db, std::to_string(ids[0]) + ", " + std::to_string(ids[1])));
    EXPECT_EQ(Count("SELECT Count(*) FROM photographs"), 0);
}

// Components and actions are linked through the feature they belong to; ids that belong to
// nothing are passed over, and a file none of the ids takes gets 0.
TEST_F(StoreFixture, ComponentAndActionImportsResolveTheirFeatures) {
    // Component 41 belongs to feature 11, but action 51 belongs to feature 12 and names component
    // 41. The differing features show which table each import takes its feature from.
    Db->Execute("INSERT INTO components (ComponentId, FeatureId) VALUES (41, 11)");
    Db->Execute("INSERT INTO actions_link (ActionId, FeatureId, ComponentId) VALUES (51, 12, 41)");
    const std::string one = MakeJpeg("one.jpg", 100, 80);
    std::vector<int64_t> ids;
    ImportPhotographsForComponents(*Db, {99, 41}, {one}, ids);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(Count("SELECT Count(*) FROM photographs_link WHERE FeatureId=11 AND ComponentId=41 AND ActionId=0"), 1);
    ImportPhotographsForActions(*Db, {51}, {one}, ids);
    // The feature is 12, from the action's own row, and not 11, the feature of its component.
    EXPECT_EQ(Count("SELECT Count(*) FROM photographs_link WHERE FeatureId=12 AND ComponentId=41 AND ActionId=51"), 1);
    ImportPhotographsForActions(*Db, {98}, {one}, ids);
    // The vector still held an id from the import before, so this also shows that an import
    // replaces the contents and does not append.
    EXPECT_EQ(ids, std::vector<int64_t>{0});

    const int64_t doc = AddDocument(*Db, Scratch.Write("a.txt", "text"), true, 0, 0, 0, "");
    LinkDocumentsToActions(*Db, {51, 98}, {doc});
    LinkDocumentsToComponents(*Db, {41}, {doc});
    // One link comes from action 51 and one from component 41; action 98 belongs to nothing and
    // adds none.
    EXPECT_EQ(Count("SELECT Count(*) FROM documents_link WHERE DocumentId=" + std::to_string(doc)), 2);
    bool linkOnly = true;
    EXPECT_TRUE(AskDeleteDocument(*Db, doc, "", "", "77", linkOnly));  // no link to action 77: no question
    EXPECT_FALSE(linkOnly);
    EXPECT_TRUE(DeleteDocument(*Db, doc));
    EXPECT_EQ(Count("SELECT Count(*) FROM documents_link"), 0);
}

TEST(DocumentTags, MergeSortsStoredAndAddsNew) {
    EXPECT_EQ(MergeDocumentTags("b;a", "a;c"), "a;b;c");
    // Tags compare without regard to case: b counts as the stored B, whose spelling is kept, and a
    // sorts before B.
    EXPECT_EQ(MergeDocumentTags("B;a", "b;C"), "a;B;C");
}

TEST(StoreNames, NextCandidateAndIdLists) {
    const std::pair<const char*, const char*> names[] = {
        {"report.pdf", "report_1.pdf"}, {"report_1.pdf", "report_2.pdf"}, {"a_0.txt", "a_0_1.txt"}, {"plain", "plain_1"}};
    // A trailing _1 is counted up to _2, but _0 is not taken as a counter, so a_0 becomes a_0_1.
    // The number goes before the extension, or at the end if there is none.
    for (const auto& [in, out] : names) EXPECT_EQ(NextCandidateName(in), out);
    EXPECT_EQ(CheckedIdList(" 1, 2 ,30"), "1,2,30");
    EXPECT_EQ(CheckedIdList(""), "");
    // Each entry breaks one rule: foreign text, an empty item, hexadecimal, a space inside a
    // number, and a value beyond 64 bits.
    for (const char* bad : {"1;DROP TABLE x", "1,,2", "0x10", "1 2", "99999999999999999999"})
        EXPECT_THROW(CheckedIdList(bad), EConvertError) << bad;
}

TEST(LinkedDelete, TextsAndDefaultChoice) {
    const TLinkedDeleteQuestion one = LinkedDeleteQuestion("Delete photograph", "photograph 12", 1, 1);
    EXPECT_EQ(one.Label, "Delete photograph 12?");
    EXPECT_EQ(one.LinksOnly, "Delete link only (photograph 12 will be orphaned)");
    EXPECT_EQ(one.WithLinks, "Delete photograph 12 and 1 link to it");
    // Removing the only link would orphan the photograph, so deleting links alone is not the
    // default here; with three links, below, it is.
    EXPECT_FALSE(one.LinksOnlyChecked);
    const TLinkedDeleteQuestion three = LinkedDeleteQuestion("Delete photograph", "photograph 12", 1, 3);
    EXPECT_EQ(three.LinksOnly, "Delete links only");
    EXPECT_EQ(three.WithLinks, "Delete photograph 12 and 3 links to it");
    EXPECT_TRUE(three.LinksOnlyChecked);
}

TEST_F(StoreFixture, DocumentsAreRecognisedByContentAndTagsMerge) {
    const std::string report = Scratch.Write("report.pdf", "%PDF-1.4 report");
    const int64_t id = AddDocument(*Db, report, true, 0, 0, 0, "b;a");
    ASSERT_GT(id, 0);
    // A negative result means the content was already stored, under the id with its sign removed.
    // The new tags are still merged into that row. An empty file gives 0, as checked further down.
    EXPECT_EQ(AddDocument(*Db, report, true, 0, 0, 0, "a;c"), -id);
    std::string tags;
    auto c = Db->GetCursor("SELECT Tags FROM documents WHERE DocumentId=?", {id});
    ASSERT_TRUE(c->Fetch());
    EXPECT_EQ(c->GetText(0), "a;b;c");
    c.reset();
    EXPECT_EQ(AddDocument(*Db, Scratch.Write("empty.txt", ""), true, 0, 0, 0, ""), 0);

    // A second import of the same file warns and still links every feature.
    std::vector<int64_t> ids;
    ImportDocumentsForFeatures(*Db, {21, 22}, {report}, ids, true);
    ASSERT_EQ(ids, std::vector<int64_t>{-id});
    EXPECT_EQ(BusyHandler().Warnings, std::vector<std::string>{report + " already in database"});
    EXPECT_EQ(Count("SELECT Count(*) FROM documents_link WHERE DocumentId=" + std::to_string(id)), 2);

    // A folder is kept by its path, with a picture of its own.
    std::filesystem::create_directory(Scratch.Path("survey"));
    const int64_t folder = AddDocument(*Db, Scratch.Path("survey"), false, 21, 0, 0, "");
    EXPECT_EQ(Count("SELECT Count(*) FROM documents WHERE Title='survey' AND DocumentId=" + std::to_string(folder)), 1);
    // 89504E47 is the start of the PNG signature, so the folder's thumbnail is stored as a PNG.
    EXPECT_EQ(Count("SELECT Count(*) FROM doc.thumbs WHERE hex(substr(Thumbnail, 1, 4))='89504E47' AND DocumentId=" +
                    std::to_string(folder)),
                    1);
    EXPECT_THROW(AddDocument(*Db, Scratch.Path("survey"), true, 0, 0, 0, ""), Exception);
}

TEST_F(StoreFixture, OpenDocumentUsesAPrivateFolderAndNeverRunsPrograms) {
    // The folder for opened documents is made below this directory, which keeps it inside the
    // scratch folder.
    setenv("XDG_RUNTIME_DIR", Scratch.Dir().c_str(), 1);
    std::vector<std::string> opened;
    SetShellOpenHandler([&](const std::string& name) {
        opened.push_back(name);
        return true;
    });
    const int64_t id = AddDocument(*Db, Scratch.Write("report.pdf", "%PDF-1.4 report"), true, 0, 0, 0, "");
    OpenDocument(*Db, "open", id);
    OpenDocument(*Db, "open", id);
    const std::string folder = Scratch.Path("TarvikDocs");
    ASSERT_EQ(opened, (std::vector<std::string>{folder + "/report.pdf", folder + "/report.pdf"}));
    struct stat st{};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The copy no longer matches the stored document, so the next opening writes report_1.pdf and
    // leaves the edited file alone. The two openings before shared one name because the copy was
    // unchanged.
    std::ofstream(folder + "/report.pdf") << "edited";
    OpenDocument(*Db, "open", id);
    EXPECT_EQ(opened.back(), folder + "/report_1.pdf");

    TScriptedUIServices ui;
    SetUIServices(&ui);
    ui.AnswerMessage(mrNo);
    const int64_t script = AddDocument(*Db, Scratch.Write("setup.desktop", "[Desktop Entry]\nExec=rm -rf ~"), true, 0, 0, 0, "");
    // The literal is split because the E would otherwise be read as another hex digit of \x7f. The
    // .dat name tells nothing, so the file has to be recognised by its first bytes.
    const int64_t elf = AddDocument(*Db, Scratch.Write("tool.dat", std::string("\x7f" "ELF\2\1", 6)), true, 0, 0, 0, "");
    ui.AnswerMessage(mrNo);
    const size_t before = opened.size();
    OpenDocument(*Db, "open", script);
    OpenDocument(*Db, "open", elf);
    // The scripted services are a local object, so they are unregistered before the test ends and
    // destroys them.
    SetUIServices(nullptr);
    SetShellOpenHandler(nullptr);
    EXPECT_EQ(opened.size(), before);
    EXPECT_EQ(ui.Prompts().size(), 2u);
}

TEST_F(StoreFixture, AskingBeforeDeletes) {
    const std::string one = MakeJpeg("one.jpg", 100, 80);
    const int64_t unlinked = AddPhotograph(*Db, one, 0, 0, 0);
    bool linkOnly = true;
    EXPECT_TRUE(AskDeletePhotograph(*Db, unlinked, linkOnly));
    EXPECT_FALSE(linkOnly);
    std::vector<TLinkedDeleteQuestion> asked;
    SetLinkedDeleteHandler([&](const TLinkedDeleteQuestion& q, bool& only) {
        asked.push_back(q);
        // Answers as a user who accepts the default choice, so linkOnly afterwards shows what the
        // question proposed.
        only = q.LinksOnlyChecked;
        return true;
    });
    // The same file is recognised both times, so these calls add two links to the one photograph.
    // Two links make "links only" the default, which is why linkOnly ends up true.
    AddPhotograph(*Db, one, 31, 0, 0);
    AddPhotograph(*Db, one, 32, 0, 0);
    EXPECT_TRUE(AskDeletePhotograph(*Db, unlinked, linkOnly));
    SetLinkedDeleteHandler(nullptr);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Label, "Delete photograph " + std::to_string(unlinked) + "?");
    EXPECT_TRUE(linkOnly);
    EXPECT_FALSE(AskDeletePhotograph(*Db, unlinked, linkOnly));  // nobody to ask: nothing goes
    UnlinkPhotographs(*Db, "31", std::to_string(unlinked));
    EXPECT_EQ(Count("SELECT Count(*) FROM photographs_link"), 1);
    EXPECT_TRUE(DeletePhotograph(*Db, unlinked));
    // The row is already gone, so a second delete reports false instead of throwing.
    EXPECT_FALSE(DeletePhotograph(*Db, unlinked));
}

}  // namespace
}  // namespace tarvik
