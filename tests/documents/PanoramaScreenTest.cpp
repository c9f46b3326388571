// The panorama viewer needs OpenGL, which the offscreen platform lacks: the first test starts
// its own X server (Xvfb, drawn by Mesa's software renderer) and runs the PanoramaOnScreen
// tests of this program again on it.
#include "documents/PhotoStore.h"
#include "documents/forms/PanoView.h"
#include "documents/forms/PhotoViewers.h"
#include "platform/rtl/SysUtils.h"
#include "projectdb/ProjectDbServices.h"
#include "projectdb/TarvikSQLite.h"
#include "support/OffscreenWindows.h"
#include "support/RunTool.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvik {
namespace {

// Tells the two runs of this program apart: the outer run sets the variable just for the command
// it starts. Its value does not matter, only that it exists.
bool OnPanoramaScreen() { return std::getenv("TARVIK_PANORAMA_SCREEN") != nullptr; }

// Forks Xvfb, learns the display number through a pipe, runs this same executable on that display
// and judges the run by its printed output. The server is stopped before the output is checked, so
// a failing inner test does not leave it running.
TEST(PanoramaViewer, RunsOnItsOwnXServer) {
    if (OnPanoramaScreen()) GTEST_SKIP() << "this run is the one on the X server";
    if (!HaveTool("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t server = ::fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        ::close(fds[0]);
        // The write end stays open across exec, and Xvfb prints the display number it picked
        // there. Letting the server pick avoids a clash with displays already in use.
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x900x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The number ends with a newline. The parent has closed its own write end, so if Xvfb cannot
    // start, read meets end of file instead of waiting forever, and the text stays empty.
    std::string display;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') display += c;
    ::close(fds[0]);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    char self[4096] = {};
    // readlink adds no terminating zero; the cleared buffer and the byte held back supply it.
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string output = RunTool("DISPLAY=:" + display +
                                       " QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 TARVIK_PANORAMA_SCREEN=1 '" +
                                       self + "' --gtest_filter='PanoramaOnScreen.*' 2>&1; echo \"exit $?\"");
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    // The shell's echo puts the inner run's exit status into the text that is searched here.
    EXPECT_NE(output.find("exit 0"), std::string::npos) << output;
    // An exit status of 0 would also come from a run that skipped its tests, so the number passed
    // is checked too. It must change whenever a PanoramaOnScreen test is added or removed.
    EXPECT_NE(output.find("[  PASSED  ] 4 tests"), std::string::npos) << output;
}

class PanoramaOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no viewer is opened without
        // the X server.
        if (!OnPanoramaScreen()) GTEST_SKIP() << "runs on the X server PanoramaViewer starts";
    }
};

// 16 columns of 22.5 degrees and 9 rows of 20 degrees: red tells the column, green the row.
QImage PanoramaPattern(int W, int H) {
    QImage image(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The integer divisions come first, so each block has one flat colour. At width 4096 a
        // column is 256 pixels wide: x = 1800 gives column 7 and red 7 * 16 + 8 = 120.
        for (int x = 0; x < W; ++x) line[x] = qRgb(x * 16 / W * 16 + 8, y * 9 / H * 28 + 8, 128);
    }
    return image;
}

TEST_F(PanoramaOnScreen, TheFramesCentreShowsTheTextureInTheLookDirection) {
    auto* viewer = OpenPanoramaViewer(PanoramaPattern(4096, 2048), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return viewer->isVisible() && viewer->HasTexture(); }, 10000));
    const struct {
        double Z;
        int Column;
    } looks[] = {{11.25, 7}, {101.25, 3}, {-78.75, 11}};
    // The column in view lies at 180 - Z degrees: Z = 101.25 gives 78.75, which is 3.5 columns of
    // 22.5, the middle of column 3. Aiming at middles keeps the centre pixel away from a colour
    // edge.
    for (const auto& look : looks) {
        viewer->Rotate(90, 0, look.Z);
        const QImage frame = viewer->GetSnapshot();
        const QColor centre = frame.pixelColor(frame.width() / 2, frame.height() / 2);
        EXPECT_NEAR(centre.red(), look.Column * 16 + 8, 3) << look.Z;
        EXPECT_NEAR(centre.green(), 4 * 28 + 8, 3) << look.Z;  // the middle row: on the horizon
        EXPECT_NEAR(centre.blue(), 128, 3);
        // Not mirrored: the picture's next column lies to the right, seen from inside.
        const int x = frame.width() / 2, y = frame.height() / 2, d = frame.height() * 19 / 90;
        // Adding 15 modulo 16 steps one column back without going negative, so column 0 would wrap
        // to 15.
        EXPECT_NEAR(frame.pixelColor(x - d, y).red(), (look.Column + 15) % 16 * 16 + 8, 3) << look.Z;
        EXPECT_NEAR(frame.pixelColor(x + d, y).red(), (look.Column + 1) % 16 * 16 + 8, 3) << look.Z;
    }
    viewer->close();
}

TEST_F(PanoramaOnScreen, ATextureAboveTheLimitIsRefused) {
    // The lowered limit lets the 600 pixel picture open and makes the 6000 pixel one too large,
    // whatever the graphics driver allows.
    TPanoViewForm::TextureLimit = 4096;
    auto* viewer = OpenPanoramaViewer(PanoramaPattern(600, 300), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return viewer->HasTexture(); }, 10000));
    viewer->Pano = QImage(6000, 3000, QImage::Format_RGB32);
    viewer->FreePanoBmp();
    std::string message;
    try {
        viewer->InitPano();
    } catch (const Exception& E) {
        message = E.what();
    }
    // The limit belongs to the class, not to one viewer, so it must not stay at 4096 for the tests
    // that follow. Catching the exception above makes sure this line is reached.
    TPanoViewForm::TextureLimit = 0;
    EXPECT_EQ(message, "OpenGL texture too big");
    viewer->close();
}

TEST_F(PanoramaOnScreen, DraggingTurnsAndTheNextViewerOpensWhereThisOneClosed) {
    auto* viewer = OpenPanoramaViewer(PanoramaPattern(512, 256), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return viewer->isVisible(); }, 10000));
    viewer->setGeometry(100, 120, 500, 400);
    ASSERT_TRUE(PumpUntil([&] { return viewer->height() == 400; }));
    // A zoom other than 0 shows its effect on the drag here, and further down that the next viewer
    // does not take it over.
    viewer->Camera().BubbleZoom = 6;
    const double x0 = viewer->Camera().Rot.X;
    // The drag covers the full 400 pixels of the window's height, hence the wait for that height
    // above.
    const QPointF bottom(250, 400), top(250, 0);
    SendTo(viewer, QMouseEvent(QEvent::MouseButtonPress, bottom, viewer->mapToGlobal(bottom), Qt::LeftButton,
                               Qt::LeftButton, Qt::NoModifier));
    // For a move, Qt names no causing button and reports the held one in the button state.
    SendTo(viewer, QMouseEvent(QEvent::MouseMove, top, viewer->mapToGlobal(top), Qt::NoButton, Qt::LeftButton,
                               Qt::NoModifier));
    SendTo(viewer, QMouseEvent(QEvent::MouseButtonRelease, top, viewer->mapToGlobal(top), Qt::LeftButton,
                               Qt::NoButton, Qt::NoModifier));
    // Dragging over the whole height turns by 45 less the zoom of 6, so X grows by 39.
    EXPECT_DOUBLE_EQ(viewer->Camera().Rot.X, x0 + 45 - 6);
    viewer->Rotate(95, 0, 33);
    const QRect closedAt = viewer->geometry();
    viewer->close();
    // Opening the next viewer has to wait until the closed one has cleared the global pointer.
    ASSERT_TRUE(PumpUntil([] { return PanoViewForm == nullptr; }));

    auto* next = OpenPanoramaViewer(PanoramaPattern(512, 256), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return next->isVisible(); }, 10000));
    EXPECT_EQ(next->geometry(), closedAt);
    EXPECT_EQ(next->Camera().Rot, (TPanoRotation{95, 0, 33}));
    EXPECT_EQ(next->Camera().BubbleZoom, 0);
    next->close();
}

TEST_F(PanoramaOnScreen, WidePhotographsOpenInThePanoramaViewer) {
    SetDbSleepHandler([](int) {});
    SetProjectLoginHandler(nullptr);
    TScratchFolder scratch("tarvik-panorama-open");
    TTarvikSQLite db(nullptr);
    db.ConnectionString = scratch.Path("pano.db");
    db.Connect();
    ASSERT_TRUE(db.Connected);
    // The limit is a width of twice the height, inclusive: 400 x 200 is a panorama, 358 x 180 at
    // about 1.99 is a picture.
    const struct {
        int W, H;
        TPhotoViewResult Opens;
    } cases[] = {{444, 200, pvPanorama}, {400, 200, pvPanorama}, {358, 180, pvPicture}};
    for (const auto& c : cases) {
        const std::string file = scratch.Path(std::to_string(c.W) + ".jpg");
        ASSERT_TRUE(PanoramaPattern(c.W, c.H).save(QString::fromStdString(file), "JPEG"));
        const int64_t id = AddPhotograph(db, file, 0, 0, 0);
        EXPECT_EQ(ViewStoredPhotograph(db, id, nullptr), c.Opens) << c.W << "x" << c.H;
        if (PanoViewForm) PanoViewForm->close();
        if (PictureForm) PictureForm->close();
        // Both forms must be gone before the next size, or a viewer left from this one could be
        // mistaken for its result.
        PumpUntil([] { return !PanoViewForm && !PictureForm; });
    }
    EXPECT_EQ(ViewStoredPhotograph(db, 424242, nullptr), pvNoPhotograph);
}

}  // namespace
}  // namespace tarvik
