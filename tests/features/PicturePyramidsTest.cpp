#include "features/Entities.h"
#include "features/Entity.h"
#include "features/EntityKinds.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/PictureCoordList.h"
#include "platform/rtl/Classes.h"
#include "project/MapInterface.h"
#include "project/Project.h"
#include "raster/JPEGPyramid.h"

#include "OlderProjectSupport.h"
#include "support/FileContents.h"
#include "support/FixturePaths.h"
#include "support/RaisedMessage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tarvik::features_test {
namespace {

namespace fs = std::filesystem;

TEST(PictureClip, Fractions) {
    const TDRect frame(0, 0, 100, 50);
    struct TCase {
        TDRect Rect;
        bool Crops;
        TDRect Cut;  // left, image top, right, image bottom
    };
    const TCase cases[] = {
        {TDRect(10, 5, 90, 45), true, TDRect(0.1, 0.1, 0.1, 0.1)},
        {TDRect(-10, -10, 50, 200), true, TDRect(0, 0, 0.5, 0)},   // only the right half goes
        {TDRect(0, 25, 100, 50), true, TDRect(0, 0, 0, 0.5)},      // the lower map half goes: image bottom
        {TDRect(-10, -10, 200, 200), false, TDRect()},             // nothing to cut
        {TDRect(50, 0, 50, 50), false, TDRect()},                  // nothing left across
        {TDRect(200, 0, 300, 50), false, TDRect()},                // outside
        {TDRect(0, 50, 100, 60), false, TDRect()},                 // touching only
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Rect.Left);
        TDRect cut;
        EXPECT_EQ(PictureClipFractions(frame, c.Rect, cut), c.Crops);
        if (!c.Crops) continue;
        EXPECT_DOUBLE_EQ(cut.Left, c.Cut.Left);
        EXPECT_DOUBLE_EQ(cut.Top, c.Cut.Top);
        EXPECT_DOUBLE_EQ(cut.Right, c.Cut.Right);
        EXPECT_DOUBLE_EQ(cut.Bottom, c.Cut.Bottom);
    }
}

class PicturePyramidsTest : public TOlderProjectTest {
protected:
    void SetUp() override {
        TOlderProjectTest::SetUp();
        Old = NewOlderProject();
        Pictures = Old->GeoFeatures()->New("Pictures", TFeatureType::ftPicture, false, nullptr);
        fs::copy_file(FixturePath("raster/quads.jpg"), Path(".jpg"));
        std::unique_ptr<TEntity> e(Pictures->CreateEntity("photo"));
        auto* list = dynamic_cast<TPictureCoordList*>(e->PointList());
        ASSERT_NE(list, nullptr);
        list->SetFileName("pic.ijp");
        list->BeginPart();
        list->PutXY(0, 0, 0);
        list->PutXY(400, 200, 0);
        list->EndPart();
        e->Save(true, false, false, true);
        e->Index();
        Id = e->GetId();
    }
    std::string Path(const char* extension) const { return (FDir / "pic").string() + extension; }
    std::unique_ptr<TPictureEntity> Picture() {
        return std::unique_ptr<TPictureEntity>(dynamic_cast<TPictureEntity*>(Pictures->GetEntity(Id)));
    }
    TDRect Frame() {
        std::unique_ptr<TPictureEntity> e = Picture();
        return e->PointList()->BoundsRect();
    }
    std::vector<int64_t> Found(const TDRect& r) {
        TEntities set;
        Pictures->GetEntitiesIn(r, 0, set, false);
        return Ids(set);
    }
    size_t Levels() {
        TFileStream s(Path(".ijp"), fmOpenRead);
        return ReadIJPLevels(s).size();
    }

    TProject* Old = nullptr;
    TGeoFeature* Pictures = nullptr;
    int64_t Id = 0;
};

TEST_F(PicturePyramidsTest, RefreshAndReindex) {
    EXPECT_EQ(Picture()->PyramidPath(), Path(".ijp"));
    Picture()->RefreshIJP();
    EXPECT_EQ(Levels(), 3u);  // 400 x 200 in tiles of 100
    // Re-indexing a finished pyramid adds no level below the one that fits a tile.
    const std::vector<uint8_t> finished = FileBytes(Path(".ijp"));
    Picture()->ReindexIJP();
    EXPECT_EQ(Levels(), 3u);
    Picture()->DowngradeIJP(50);
    EXPECT_EQ(Levels(), 3u);
    EXPECT_EQ(FileBytes(Path(".ijp")), finished);

    // A TIFF of the same name comes first.
    fs::copy_file(FixturePath("raster/quads.tif"), Path(".tif"));
    Picture()->RefreshIJP();
    EXPECT_EQ(Levels(), 5u);  // 1000 x 600 down to 63 x 38
    TFileStream s(Path(".ijp"), fmOpenRead);
    EXPECT_EQ(ReadIJPLevels(s)[0].Width, 1000);

    // Neither source: an error, and the pyramid there stays.
    fs::remove(Path(".tif"));
    fs::remove(Path(".jpg"));
    const std::vector<uint8_t> before = FileBytes(Path(".ijp"));
    EXPECT_THROW(Picture()->RefreshIJP(), EMapError);
    EXPECT_EQ(FileBytes(Path(".ijp")), before);
}

// A TIFF beside the pyramid of more pixels than a picture may have (an 82 KB white page of
// 100000 x 100000 pixels in one strip) is refused at once as too large, naming it, and the
// pyramid there stays as it was.
TEST_F(PicturePyramidsTest, TIFFBeyondThePictureSizeIsRefusedAndThePyramidStays) {
    Picture()->RefreshIJP();
    const std::vector<uint8_t> before = FileBytes(Path(".ijp"));
    fs::copy_file(FixturePath("raster/tiff/page-100000.tif"), Path(".tif"));
    EXPECT_EQ(RaisedMessage<EInvalidGraphic>([&] { Picture()->RefreshIJP(); }),
              Path(".tif") +
                  ": Cannot index the picture: the TIF/TIFF file holds an image of 100000 x 100000 pixels, too large "
                  "to index (at most 268435456 pixels, 16384 x 16384 for example). Cut it into smaller pictures.");
    EXPECT_EQ(FileBytes(Path(".ijp")), before);
    EXPECT_FALSE(fs::exists(Path(".ijp.~ij")));
}

TEST_F(PicturePyramidsTest, ClipCropsPictureAndFrame) {
    const std::vector<uint8_t> original = FileBytes(Path(".jpg"));
    // The upper left quarter of the map (north up): the red quadrant of the picture.
    Picture()->Clip(TDRect(-50, 100, 200, 300));
    EXPECT_EQ(Frame(), TDRect(0, 100, 200, 200));
    EXPECT_EQ(FileBytes(Path(".~jp")), original);
    EXPECT_FALSE(fs::exists(Path(".~~j")));
    const TJPEGPixels cropped = DecodeJPEG(FileBytes(Path(".jpg")));
    EXPECT_EQ(cropped.Width, 200);
    EXPECT_EQ(cropped.Height, 100);
    for (const size_t at : {size_t(0), cropped.Data.size() - 3}) {
        EXPECT_LT(cropped.Data[at], 20);       // blue
        EXPECT_GT(cropped.Data[at + 2], 235);  // red
    }
    TFileStream s(Path(".ijp"), fmOpenRead);
    EXPECT_EQ(ReadIJPLevels(s)[0].Width, 200);
    // Indexed again with its new frame.
    EXPECT_EQ(Found(TDRect(-1, 99, 201, 201)), std::vector<int64_t>{Id});

    // Nothing to cut: nothing changes.
    const std::vector<uint8_t> once = FileBytes(Path(".jpg"));
    Picture()->Clip(TDRect(-1000, -1000, 1000, 1000));
    EXPECT_EQ(FileBytes(Path(".jpg")), once);
}

// A failure in the middle of the exchange (the former picture cannot take the ".~jp" name)
// and a picture that cannot be read leave picture, frame and index as they were.
TEST_F(PicturePyramidsTest, FailedClipKeepsThePicture) {
    const std::vector<uint8_t> original = FileBytes(Path(".jpg"));
    fs::create_directories(Path(".~jp") + "/blocked");
    EXPECT_ANY_THROW(Picture()->Clip(TDRect(0, 0, 200, 100)));
    EXPECT_EQ(FileBytes(Path(".jpg")), original);
    EXPECT_FALSE(fs::exists(Path(".~~j")));
    EXPECT_EQ(Frame(), TDRect(0, 0, 400, 200));
    EXPECT_EQ(Found(TDRect(-1, -1, 401, 201)), std::vector<int64_t>{Id});
    fs::remove_all(Path(".~jp"));

    {
        std::ofstream(Path(".jpg"), std::ios::binary) << "not a picture";
    }
    EXPECT_ANY_THROW(Picture()->Clip(TDRect(0, 0, 200, 100)));
    EXPECT_EQ(FileBytes(Path(".jpg")), std::vector<uint8_t>({'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'}));
    EXPECT_FALSE(fs::exists(Path(".~jp")));
    EXPECT_EQ(Frame(), TDRect(0, 0, 400, 200));
    EXPECT_EQ(Found(TDRect(-1, -1, 401, 201)), std::vector<int64_t>{Id});
}

}  // namespace
}  // namespace tarvik::features_test
