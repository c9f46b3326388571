#include "documents/DocumentStore.h"
#include "documents/Exif.h"
#include "documents/LinkedDelete.h"
#include "documents/PhotoStore.h"
#include "documents/StoreSupport.h"
#include "platform/os/Graphics.h"
#include "projectdb/ProjectDbServices.h"
#include "projectdb/TarvikSQLite.h"
#include "raster/JPEGCodec.h"
#include "support/FixturePaths.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tarvik {
namespace {

class PhotoStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDbSleepHandler([](int) {});
        SetProjectLoginHandler(nullptr);
        Db = std::make_unique<TTarvikSQLite>(nullptr);
        Db->ConnectionString = Scratch.Path("photos.db");
        Db->Connect();
        ASSERT_TRUE(Db->Connected);
    }
    // A w x h JPEG of a left-dark, right-light ramp.
    std::string MakeJpeg(const std::string& name, int32_t w, int32_t h) {
        TJPEGPixels p;
        p.Width = w;
        p.Height = h;
        p.Channels = 1;
        p.Data.resize(size_t(w) * size_t(h));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) p.Data[size_t(y) * size_t(w) + size_t(x)] = uint8_t(x * 255 / w);
        const std::vector<uint8_t> bytes = EncodeJPEGAt(p, 80, jpBestSpeed);
        const std::string path = Scratch.Path(name);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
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

    TScratchFolder Scratch{"tarvik-photo-store"};
    std::unique_ptr<TTarvikSQLite> Db;
};

TEST_F(PhotoStoreTest, LargePhotographsAreStoredReducedWithScaledThumbnails) {
    struct Case {
        int32_t W, H, StoredW, StoredH, ThumbW, ThumbH;
    };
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

TEST_F(PhotoStoreTest, RecognisesRestoresTurnsAndKeepsNoFalsePosition) {
    const std::string a = MakeJpeg("a.jpg", 400, 300);
    std::filesystem::copy_file(a, Scratch.Path("b.jpg"));
    const int64_t id = AddPhotograph(*Db, a, 0, 0, 0);
    std::unique_ptr<TBitmap> thumb;
    EXPECT_EQ(StorePhotograph(*Db, Scratch.Path("b.jpg"), &thumb, 0, 0, 0), id);
    EXPECT_EQ(thumb, nullptr);
    EXPECT_EQ(Count("SELECT Count(*) FROM photographs"), 1);
    EXPECT_EQ(Count("SELECT Count(*) FROM photographs WHERE FileName LIKE '%b.jpg'"), 1);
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
    EXPECT_EQ(Count("SELECT Count(*) FROM photographs WHERE abs(GPSLatitude + 33.9166667) < 1e-6 AND PhotoId=" +
                    std::to_string(turned)),
              1);
}

TEST_F(PhotoStoreTest, ImportSkipsNonImagesAndLinksEveryFeature) {
    const std::string one = MakeJpeg("one.jpg", 100, 80), two = MakeJpeg("two.jpg", 90, 70);
    const std::string text = Scratch.Write("note.jpg", "not a picture");
    std::vector<int64_t> ids;
    ImportPhotographsForFeatures(*Db, {11, 12}, {one, text, two}, ids);
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(Count("SELECT Count(*) FROM photographs_link"), 4);
    bool linkOnly = true;
    EXPECT_THROW(AskDeletePhotographs(*Db, "11", "1) OR (1=1", linkOnly), EConvertError);
    EXPECT_TRUE(DeletePhotographs(*Db, std::to_string(ids[0]) + ", " + std::to_string(ids[1])));
    EXPECT_EQ(Count("SELECT Count(*) FROM photographs"), 0);
}

TEST(DocumentTags, MergeSortsStoredAndAddsNew) {
    EXPECT_EQ(MergeDocumentTags("b;a", "a;c"), "a;b;c");
    EXPECT_EQ(MergeDocumentTags("B;a", "b;C"), "a;B;C");
}

TEST(StoreNames, NextCandidateAndIdLists) {
    const std::pair<const char*, const char*> names[] = {
        {"report.pdf", "report_1.pdf"}, {"report_1.pdf", "report_2.pdf"}, {"a_0.txt", "a_0_1.txt"}, {"plain", "plain_1"}};
    for (const auto& [in, out] : names) EXPECT_EQ(NextCandidateName(in), out);
    EXPECT_EQ(CheckedIdList(" 1, 2 ,30"), "1,2,30");
    EXPECT_EQ(CheckedIdList(""), "");
    for (const char* bad : {"1;DROP TABLE x", "1,,2", "0x10", "1 2", "99999999999999999999"})
        EXPECT_THROW(CheckedIdList(bad), EConvertError) << bad;
}

TEST(LinkedDelete, TextsAndDefaultChoice) {
    const TLinkedDeleteQuestion one = LinkedDeleteQuestion("Delete photograph", "photograph 12", 1, 1);
    EXPECT_EQ(one.Label, "Delete photograph 12?");
    EXPECT_EQ(one.LinksOnly, "Delete link only (photograph 12 will be orphaned)");
    EXPECT_EQ(one.WithLinks, "Delete photograph 12 and 1 link to it");
    EXPECT_FALSE(one.LinksOnlyChecked);
    const TLinkedDeleteQuestion three = LinkedDeleteQuestion("Delete photograph", "photograph 12", 1, 3);
    EXPECT_EQ(three.LinksOnly, "Delete links only");
    EXPECT_EQ(three.WithLinks, "Delete photograph 12 and 3 links to it");
    EXPECT_TRUE(three.LinksOnlyChecked);
}

}  // namespace
}  // namespace tarvik
