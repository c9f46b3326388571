#include "raster/forms/IJPPictureForm.h"

#include "platform/rtl/Classes.h"
#include "raster/JPEGCodec.h"
#include "raster/JPEGPyramid.h"
#include "support/FixturePaths.h"
#include "support/RaisedMessage.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// A pyramid made by the converter from a fixture, in a temporary file.
std::string MakePyramid(const std::string& Fixture, bool FromJPEG) {
    const std::string path = (std::filesystem::temp_directory_path() / ("tarvik-viewer-" + Fixture + ".ijp")).string();
    TFileStream source(FixturePath("raster/") + Fixture, fmOpenRead);
    TFileStream dest(path, fmCreate);
    if (FromJPEG)
        ConvertJPEGToIJP(source, dest, 100, 80);
    else
        ConvertTIFFToIJP(source, dest, 100, 80);
    return path;
}

class IJPPictureFormTest : public ::testing::Test {
protected:
    // A shown form whose paint box is Width x Height, drawn once.
    TIJPPictureForm* Open(const std::string& File, int Width, int Height) {
        FForm = new TIJPPictureForm;
        FForm->SetIJP(File);
        FForm->show();
        QApplication::processEvents();
        FForm->resize(Width + 16, Height + 16);
        QApplication::processEvents();
        FForm->PassLevels.clear();
        FForm->DrawPicture();
        return FForm;
    }
    void TearDown() override { delete FForm; }
    TIJPPictureForm* FForm = nullptr;
};

TEST_F(IJPPictureFormTest, TheFirstPassComesFromTheEighthLevel) {
    TIJPPictureForm* form = Open(MakePyramid("quads.tif", false), 400, 240);  // 1000 x 600
    ASSERT_GE(form->PassLevels.size(), 2u);
    EXPECT_EQ(form->PassLevels[0], 3) << "the 1/8 level first";
    const TRect d = form->DestRect();
    const double zoom = (d.Right - d.Left) / 1000.0;
    EXPECT_EQ(form->PassLevels[1], zoom <= 0.5 ? 1 : 0) << zoom;
    // Red top left, white bottom right, drawn from the tiles.
    const QImage& picture = form->PaintBox->Picture;
    const QPoint red(d.Left + (d.Right - d.Left) / 10, d.Top + (d.Bottom - d.Top) / 10);
    ASSERT_TRUE(picture.rect().contains(red));
    EXPECT_NEAR(qRed(picture.pixel(red)), 255, 20);
    EXPECT_NEAR(qGreen(picture.pixel(red)), 0, 20);
    // In a small window zoomed out far enough, the second pass takes the quarter level.
    form->resize(200 + 16, 120 + 16);
    QApplication::processEvents();
    for (int i = 0; i < 3; ++i) {
        form->MouseDown(TIJPPictureForm::mbRight, 10, 10);
        form->MouseUp(TIJPPictureForm::mbRight, 10, 10);
    }
    EXPECT_EQ(form->DestRect(), (TRect{0, 0, 200, 120}));
    form->PassLevels.clear();
    form->DrawPicture();
    EXPECT_EQ(form->PassLevels, (std::vector<int32_t>{3, 2}));
}

TEST_F(IJPPictureFormTest, ASmallPictureIsEnlargedAndCentred) {
    TIJPPictureForm* form = Open(MakePyramid("quads.jpg", true), 1000, 700);  // 400 x 200
    EXPECT_EQ(form->DestRect(), (TRect{0, 100, 1000, 600}));
    EXPECT_EQ(form->ClipRect(), (TRect{0, 100, 1000, 600}));
    EXPECT_EQ(form->SourceRect(), (TRect{0, 0, 400, 200}));
    EXPECT_EQ(qRed(form->PaintBox->Picture.pixel(500, 50)), 255) << "white above the picture";
}

TEST_F(IJPPictureFormTest, ClicksZoomAboutThePointAndDragsPan) {
    TIJPPictureForm* form = Open(MakePyramid("quads.jpg", true), 1000, 700);
    // A left click brings its point to the centre at twice the size.
    form->MouseDown(TIJPPictureForm::mbLeft, 600, 300);
    form->MouseMove(603, 303);  // 3 pixels: still a click
    EXPECT_FALSE(form->Panning());
    form->MouseUp(TIJPPictureForm::mbLeft, 603, 303);
    EXPECT_EQ(form->DestRect().Right - form->DestRect().Left, 2000);
    EXPECT_EQ(form->DestRect().Bottom - form->DestRect().Top, 1000);
    EXPECT_EQ(form->DestRect().Left, 500 + 2 * (0 - 603));
    EXPECT_EQ(form->DestRect().Top, 350 + 2 * (100 - 303));
    // A right click halves it about the centre of what is visible: back to the fitted picture.
    form->MouseDown(TIJPPictureForm::mbRight, 10, 10);
    form->MouseUp(TIJPPictureForm::mbRight, 10, 10);
    EXPECT_EQ(form->DestRect(), (TRect{0, 100, 1000, 600}));
    // Zoomed in again, 4 pixels of movement pan by the movement and do not zoom.
    form->MouseDown(TIJPPictureForm::mbLeft, 500, 350);
    form->MouseUp(TIJPPictureForm::mbLeft, 500, 350);
    const TRect zoomed = form->DestRect();
    form->MouseDown(TIJPPictureForm::mbLeft, 500, 350);
    form->MouseMove(504, 350);
    EXPECT_TRUE(form->Panning());
    form->MouseUp(TIJPPictureForm::mbLeft, 504, 350);
    EXPECT_EQ(form->DestRect(), (TRect{zoomed.Left + 4, zoomed.Top, zoomed.Right + 4, zoomed.Bottom}));
}

// Twenty clicks deep into a 20,000-pixel picture: the clicked point stays under the centre,
// the zoom stops at 16 screen pixels per picture pixel, and what is drawn is still that point.
TEST_F(IJPPictureFormTest, ZoomingFarInStaysOnTheClickedPoint) {
    constexpr int32_t W = 20000, H = 1000;
    // Red left half, blue right half.
    std::vector<uint8_t> rows(size_t(W) * H * 3);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            uint8_t* p = rows.data() + (size_t(y) * W + size_t(x)) * 3;
            p[0] = x < W / 2 ? 0 : 255;  // blue, green, red
            p[2] = x < W / 2 ? 255 : 0;
        }
    const std::vector<uint8_t> jpeg = EncodeJPEGRows(rows.data(), W, H, W * 3, TJPEGRowFormat::BGR, TJPEGEncoding{});
    rows = {};
    const std::string path = (std::filesystem::temp_directory_path() / "tarvik-viewer-wide.ijp").string();
    {
        TBytesStream source(jpeg);
        TFileStream dest(path, fmCreate);
        ConvertJPEGToIJP(source, dest, 256, 80);
    }
    TIJPPictureForm* form = Open(path, 400, 240);
    const int32_t cx = form->PaintBox->width() / 2, cy = form->PaintBox->height() / 2;
    // Three quarters along the fitted picture: in the blue half.
    const int32_t first = form->DestRect().Left + (form->DestRect().Right - form->DestRect().Left) * 3 / 4;
    // The picture column under a box column.
    auto columnAt = [&](int32_t X) {
        const TRect d = form->DestRect();
        return double(X - d.Left) * W / double(d.Right - d.Left);
    };
    const double clicked = columnAt(first);
    ASSERT_GT(clicked, W / 2);
    for (int step = 0; step < 20; ++step) {
        SCOPED_TRACE(step);
        const int32_t x = step == 0 ? first : cx, y = cy;
        form->MouseDown(TIJPPictureForm::mbLeft, x, y);
        form->MouseUp(TIJPPictureForm::mbLeft, x, y);
        const TRect d = form->DestRect(), s = form->SourceRect();
        EXPECT_LE(int64_t(d.Right) - d.Left, int64_t(16) * W);
        EXPECT_NEAR(columnAt(cx), clicked, 2.0);
        EXPECT_TRUE(s.Left >= 0 && s.Left < s.Right && s.Right <= W) << s.Left << ".." << s.Right;
        EXPECT_TRUE(s.Top >= 0 && s.Top < s.Bottom && s.Bottom <= H) << s.Top << ".." << s.Bottom;
    }
    // Between 8 and 16 screen pixels per picture pixel: one more doubling would pass 16.
    EXPECT_GT(form->DestRect().Right - form->DestRect().Left, 8 * W);
    EXPECT_LE(form->SourceRect().Right - form->SourceRect().Left, form->PaintBox->width() / 8 + 2);
    const QRgb centre = form->PaintBox->Picture.pixel(cx, cy);
    EXPECT_NEAR(qBlue(centre), 255, 20);
    EXPECT_NEAR(qRed(centre), 0, 20);
    delete FForm;
    FForm = nullptr;
    std::filesystem::remove(path);
}

TEST_F(IJPPictureFormTest, ScrollBarsMoveThePicture) {
    TIJPPictureForm* form = Open(MakePyramid("quads.jpg", true), 1000, 700);
    form->MouseDown(TIJPPictureForm::mbLeft, 500, 350);
    form->MouseUp(TIJPPictureForm::mbLeft, 500, 350);
    const TRect zoomed = form->DestRect();
    form->HScrollBar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(form->DestRect().Left, zoomed.Left - 4);
    form->HScrollBar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(form->DestRect().Left, zoomed.Left + 46);
    form->VScrollBar->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(form->DestRect().Top, 0);
    form->HScrollBar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(form->DestRect().Right, 1000);
    EXPECT_EQ(form->HScrollBar->value(), 0);
}

TEST_F(IJPPictureFormTest, WhatIsNoPyramidIsRefused) {
    const std::string path = (std::filesystem::temp_directory_path() / "tarvik-viewer-junk.ijp").string();
    {
        TFileStream junk(path, fmCreate);
        junk.WriteBuffer("\x05IJP99 and more bytes than a header needs", 42);
    }
    FForm = new TIJPPictureForm;
    EXPECT_EQ(RaisedMessage<Exception>([&] { FForm->SetIJP(path); }), "Invalid IJP file format");
    FForm->DrawPicture();  // nothing to draw, nothing raised
    EXPECT_TRUE(FForm->PassLevels.empty());
}

}  // namespace
}  // namespace tarvik
