// Document insets show what an embedded document's server stored beside it (its type name and
// presentation picture) without that server, fitted into the box by the size mode; a linked
// file survives the project stream. Fixtures: tests/fixtures/layout/documents/make-fixtures.sh.
#include "layout/MapContent.h"

#include "drawing/DrawTarget.h"
#include "layout/ContentDialogs.h"
#include "layout/DocumentPresentation.h"
#include "layout/FloatingObjects.h"
#include "layout/Page.h"
#include "platform/gui/QtCanvas.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ComponentStream.h"
#include "project/Project.h"
#include "raster/PictureLoader.h"
#include "support/FileContents.h"
#include "support/FixturePaths.h"
#include "support/ReferencePixels.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// The stored form of an embedded document: "BDOC", the draw aspect, the length, the storage.
std::vector<uint8_t> Stored(const std::vector<uint8_t>& Storage) {
    std::vector<uint8_t> data = {'B', 'D', 'O', 'C', 1, 0, 0, 0};
    const uint32_t n = static_cast<uint32_t>(Storage.size());
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(n >> (8 * i)));
    data.insert(data.end(), Storage.begin(), Storage.end());
    return data;
}

std::vector<uint8_t> Fixture(const std::string& Name) { return FileBytes(FixturePath("layout/documents/" + Name)); }

class DocumentInsetTest : public ::testing::Test {
protected:
    void TearDown() override { TProject::Release(Project); }
    TInsetOLE* MakeDocument() {
        return static_cast<TInsetOLE*>(Project->FloatingObjects()->New("TInsetOLE")->Content());
    }
    TProject* Project = new TProject;
    TPage Page;
    TDrawTarget Target;
};

TEST_F(DocumentInsetTest, EmbeddedDocumentShowsItsPresentationAndTypeName) {
    const struct {
        const char* File;
        const char* TypeName;
        const char* ProgId;
        uint32_t Format;        // the picture's clipboard format
        int32_t Width, Height;  // in 1/100 mm
    } cases[] = {
        // A 24-bit bitmap of the content, with Unicode names.
        {"drawing.ole", "Tarvik Test Drawing \xC3\xA9", "TarvikTest.Drawing.1", 8, 1693, 1270},
        // A metafile of the content (no reader) and a palette bitmap of the icon, ANSI names only.
        {"metafile-icon.ole", "Old Chart", "", 8, 529, 397},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        TInsetOLE* doc = MakeDocument();
        doc->SetData(Stored(Fixture(c.File)));
        EXPECT_EQ(doc->DocumentClass(), c.TypeName);
        const TDocumentPresentation& p = doc->Presentation();
        EXPECT_EQ(p.ProgId, c.ProgId);
        EXPECT_EQ(p.Format, c.Format);
        EXPECT_EQ(p.WidthHimetric, c.Width);
        EXPECT_EQ(p.HeightHimetric, c.Height);
        ASSERT_NE(p.Picture, nullptr);
        const TPixelDifference d =
            ComparePixels(*p.Picture, ReadReferencePPM(FixturePath("layout/documents/") + c.File + ".pil.ppm"));
        EXPECT_TRUE(d.SameSize);
        EXPECT_EQ(d.Max, 0) << "against PIL's reading of the same bitmap";
        TInsetDocumentPropertiesModel model;
        model.SetInsetDocument(doc);
        EXPECT_NE(model.Description().find(std::string("Type: ") + c.TypeName), std::string::npos);
        EXPECT_FALSE(model.CanOpen()) << "no program here opens an embedded document";
    }
    // A compound file is no picture, whatever reader claims any content.
    const std::vector<uint8_t> storage = Fixture("metafile-icon.ole");
    EXPECT_EQ(ReadPictureData(storage.data(), storage.size()), nullptr);
    // Damaged storage: the name and picture are gone, the bytes are kept and a box names it.
    std::vector<uint8_t> cut = Fixture("drawing.ole");
    cut.resize(700);
    TInsetOLE* damaged = MakeDocument();
    damaged->SetData(Stored(cut));
    EXPECT_EQ(damaged->Presentation().Picture, nullptr);
    EXPECT_EQ(damaged->Data(), Stored(cut));
}

// The box's non-white pixels span exactly Expected.
void ExpectDrawnAt(const QImage& Image, const TRect& Expected) {
    TRect found{Image.width(), Image.height(), -1, -1};
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
            if (Image.pixel(x, y) != qRgb(255, 255, 255)) {
                found.Left = std::min(found.Left, x);
                found.Top = std::min(found.Top, y);
                found.Right = std::max(found.Right, x + 1);
                found.Bottom = std::max(found.Bottom, y + 1);
            }
    EXPECT_EQ(found.Left, Expected.Left);
    EXPECT_EQ(found.Top, Expected.Top);
    EXPECT_EQ(found.Right, Expected.Right);
    EXPECT_EQ(found.Bottom, Expected.Bottom);
}

TEST_F(DocumentInsetTest, SizeModesFitThePresentationIntoTheBox) {
    TInsetOLE* doc = MakeDocument();
    doc->SetData(Stored(Fixture("drawing.ole")));
    // A 200 x 100 box at (10, 10) on a 96-per-inch canvas; the picture is 64 x 48 pixels there.
    const TRect box{10, 10, 210, 110};
    const struct {
        TSizeMode Mode;
        TRect Drawn;
    } cases[] = {
        {TSizeMode::smStretch, box},
        {TSizeMode::smCenter, box},
        {TSizeMode::smScale, TRect{43, 10, 176, 110}},  // 133 x 100, centred across
        {TSizeMode::smClip, TRect{10, 10, 74, 58}},
        {TSizeMode::smAutoSize, TRect{10, 10, 74, 58}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Mode));
        doc->SetSizeMode(c.Mode);
        QImage image(240, 140, QImage::Format_RGB32);
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        image.fill(Qt::white);
        {
            TQtCanvas canvas(&image);
            doc->DrawContent(&Page, &Target, &canvas, box);
        }
        ExpectDrawnAt(image, c.Drawn);
    }
    // Clipped to the box when the picture is larger than it.
    doc->SetSizeMode(TSizeMode::smClip);
    QImage image(240, 140, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        TQtCanvas canvas(&image);
        doc->DrawContent(&Page, &Target, &canvas, TRect{10, 10, 40, 30});
    }
    ExpectDrawnAt(image, TRect{10, 10, 40, 30});
}

TEST_F(DocumentInsetTest, LinkedFileSurvivesTheProjectStreamAndCopies) {
    TInsetOLE* doc = MakeDocument();
    doc->SetData(Stored(Fixture("drawing.ole")));
    doc->SetLinkedFile("/data/plans/site plan.svg");
    EXPECT_TRUE(doc->Data().empty()) << "linking drops the embedded document";
    EXPECT_EQ(doc->BaseName, "site plan.svg");
    TInsetOLE* embedded = MakeDocument();
    embedded->SetData(Stored(Fixture("metafile-icon.ole")));

    const std::vector<uint8_t> stream = Project->ProjectStream();
    TProject* copy = new TProject;
    TBytesStream in(stream);
    ReadComponent(in, *copy);
    auto* back = dynamic_cast<TInsetOLE*>(copy->FloatingObjects()->GetItem(0)->Content());
    auto* backEmbedded = dynamic_cast<TInsetOLE*>(copy->FloatingObjects()->GetItem(1)->Content());
    ASSERT_NE(back, nullptr);
    ASSERT_NE(backEmbedded, nullptr);
    EXPECT_EQ(back->LinkedFile(), "/data/plans/site plan.svg");
    EXPECT_EQ(back->BaseName, "site plan.svg");
    EXPECT_TRUE(back->Data().empty());
    EXPECT_TRUE(backEmbedded->LinkedFile().empty());
    EXPECT_EQ(backEmbedded->DocumentClass(), "Old Chart");
    TProject::Release(copy);
    const std::string bytes(stream.begin(), stream.end());
    size_t links = 0;
    for (size_t at = bytes.find("LinkedFile"); at != std::string::npos; at = bytes.find("LinkedFile", at + 1)) ++links;
    EXPECT_EQ(links, 1u) << "written only for the linked document";

    // A copy holds its own document and stays whole when the source goes.
    TInsetOLE* duplicate = MakeDocument();
    duplicate->Assign(embedded);
    Project->FloatingObjects()->GetItem(1)->Free();
    EXPECT_EQ(duplicate->DocumentClass(), "Old Chart");
    EXPECT_NE(duplicate->Presentation().Picture, nullptr);
}

}  // namespace
}  // namespace tarvik
