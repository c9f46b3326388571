// The map window's pictures of the map and its menus: sizes of the rendered bitmaps, files
// written by Save image as outside readers see them, and what the menus offer when they open.
#include "StandInDrawing.h"

#include "app/ImageSettings.h"
#include "app/MapPanel.h"
#include "app/MapWindow.h"
#include "app/MapWindowMenus.h"
#include "app/Metafile.h"
#include "app/NavigationBars.h"
#include "drawing/DrawTarget.h"
#include "drawing/DrawView.h"
#include "drawing/MapView.h"
#include "drawing/SWFStream.h"
#include "layout/Page.h"
#include "platform/gui/QtPrinter.h"
#include "platform/gui/QtServices.h"
#include "platform/os/Graphics.h"
#include "platform/os/Printers.h"
#include "platform/os/Translation.h"
#include "project/ProjectList.h"
#include "project/RecentProjects.h"
#include "raster/JPEGImage.h"
#include "support/RunTool.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPrinter>
#include <QPushButton>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

class MapOutputTest : public TMapWidgetTest {
protected:
    void SetUp() override {
        TMapWidgetTest::SetUp();
        FMap.Project->SetLocation("/maps/Roads.map");
        FWindow = new TMDIChild();
        FWindow->resize(900, 600);
        FWindow->SetProject(FMap.Project);
        ShowMap(*FWindow);
        // The dialogs answer OK with what they propose; a test changes the settings first.
        TMapPanel::SetAskBitmapSettings([this](TBitmapSettings& S) { return FBitmapAnswer(S); });
        // The hook looks up FJpegAnswer when it is called, so a test can assign another answer at
        // any time without installing the hook again.
        TMapPanel::SetAskJpegSettings([this](TJpegSettings& S) { return FJpegAnswer(S); });
    }
    void TearDown() override {
        // The hooks are static and hold this fixture's address, so they are removed before it
        // goes; otherwise a later test's dialog would call into a dead object.
        TMapPanel::SetAskBitmapSettings(nullptr);
        TMapPanel::SetAskJpegSettings(nullptr);
        SetAskPrintSetup(nullptr);
        // The window shows the project of the base fixture and so is deleted before the base tears
        // down.
        delete FWindow;
        TMapWidgetTest::TearDown();
    }
    TMapPanel& Map() { return *FWindow->Map(); }
    TDrawTarget& Std() { return *Map().StdDrawTarget(); }
    // Upper left and lower right as gdalinfo places the image.
    static std::vector<double> GdalCorners(const std::string& File) {
        // Asks an outside program, so that the picture and its world file are judged by a reader
        // that shares no code with the writer. An empty result means that a corner was not found
        // or not readable; callers check for four values before indexing.
        const std::string info = RunTool("gdalinfo '" + File + "'");
        std::vector<double> corners;
        for (const char* key : {"Upper Left", "Lower Right"}) {
            const size_t at = info.find(key);
            if (at == std::string::npos) return {};
            double x = 0, y = 0;
            // The %lf conversions skip the blanks with which gdalinfo pads its numbers, so the
            // columns may have any width.
            if (std::sscanf(info.c_str() + info.find('(', at), "(%lf,%lf)", &x, &y) != 2) return {};
            corners.push_back(x);
            corners.push_back(y);
        }
        return corners;
    }

    TMDIChild* FWindow = nullptr;
    std::function<bool(TBitmapSettings&)> FBitmapAnswer = [](TBitmapSettings&) { return true; };
    std::function<bool(TJpegSettings&)> FJpegAnswer = [](TJpegSettings&) { return true; };
    // Declared before FDir, which is initialised from it; members are built in the order of
    // declaration.
    TScratchFolder FScratch{"tarvik-mapoutput"};
    fs::path FDir = FScratch.Folder();
};

TEST_F(MapOutputTest, BitmapsKeepTheWindowsCentreScaleAndPixelSize) {
    // Zoomed in, so that a larger picture is not held inside the view's extent.
    Map().SetScale(Map().Scale() / 4);
    // The redraw caused by the new scale has to finish first, or it could be counted among the
    // calls made for the bitmap.
    FPump.Advance(300);
    Settle();
    const TDRect shown = Std().VisibleRect();
    const int calls = StandIn().Calls;
    // Zeros ask for the window's own size, in pixels and in millimetres.
    std::unique_ptr<TBitmap> same = Map().GetBitmap(0, 0, 0, 0);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->Width(), Std().PiWidth());
    EXPECT_EQ(same->Height(), Std().PiHeight());
    EXPECT_EQ(same->PixelFormat(), pf24bit);
    // One bitmap costs exactly one drawing call, so the last recorded rectangle is the one that
    // belongs to it.
    ASSERT_EQ(StandIn().Calls, calls + 1);
    const TDRect drawn = StandIn().Rects.back();
    EXPECT_NEAR(drawn.Left, shown.Left, 1e-6 * shown.Width());
    EXPECT_NEAR(drawn.Right, shown.Right, 1e-6 * shown.Width());
    EXPECT_EQ(Map().SpDrawTarget(), nullptr) << "the temporary target is gone";

    // A larger picture at the screen's millimetres per pixel shows more ground, same centre.
    const int w = 2 * Std().PiWidth(), h = 2 * Std().PiHeight();
    std::unique_ptr<TBitmap> larger = Map().GetBitmap(w, h, 0, 0);
    ASSERT_NE(larger, nullptr);
    EXPECT_EQ(larger->Width(), w);
    const TDRect wide = StandIn().Rects.back();
    // Twice the pixels at the same scale and the same millimetres per pixel cover twice the
    // ground. Checking the centre as well rules out a picture that grew from one corner.
    EXPECT_NEAR(wide.Width(), 2 * shown.Width(), 1e-3 * shown.Width());
    EXPECT_NEAR((wide.Left + wide.Right) / 2, (shown.Left + shown.Right) / 2, 1e-3 * shown.Width());
    EXPECT_EQ(Std().VisibleRect().Left, shown.Left) << "the window's own target kept its state";

    // The legend alone, within the size asked for, on white.
    std::unique_ptr<TBitmap> legend = Map().GetLegendBmp(10, 300, 200);
    ASSERT_NE(legend, nullptr);
    // The size asked for is an upper limit: the legend may come out smaller, but not larger.
    EXPECT_LE(legend->Width(), 300);
    EXPECT_LE(legend->Height(), 200);
    EXPECT_EQ(legend->Pixel(0, 0), clWhite);

    // Twice the millimetres on the same pixels: twice the ground again.
    Map().GetBitmap(Std().PiWidth(), Std().PiHeight(), 2 * Std().MmWidth(), 2 * Std().MmHeight());
    EXPECT_NEAR(StandIn().Rects.back().Width(), 2 * shown.Width(), 1e-3 * shown.Width());
}

TEST_F(MapOutputTest, AStoppedRenderingGivesNothingAndWritesNothing) {
    // Arms a stop for the next drawing call only: the number is one above the count at this
    // moment, and the stop comes from inside the drawing, as if the user had pressed a key midway.
    // It must be armed again before each rendering.
    auto stopNext = [this] {
        StandIn().InterruptCall = StandIn().Calls + 1;
        StandIn().Interrupt = [this] { Map().StopDrawing(); };
    };
    stopNext();
    EXPECT_EQ(Map().GetBitmap(0, 0, 0, 0), nullptr);
    stopNext();
    EXPECT_EQ(Map().GetMetafile(0, 0, 0), nullptr);
    stopNext();
    const std::string jpg = (FDir / "stopped.jpg").string();
    // The world file is switched on so that its absence below proves something; with the setting
    // off no .jgw would be expected anyway.
    FJpegAnswer = [](TJpegSettings& S) {
        S.WorldFileCheck = true;
        return true;
    };
    // Earlier prompts are dropped, so that a message found afterwards comes from this save and not
    // from the renderings before it.
    FUI.ClearPrompts();
    EXPECT_FALSE(Map().SaveJpegDlg(jpg));
    EXPECT_FALSE(fs::exists(jpg));
    EXPECT_FALSE(fs::exists(FDir / "stopped.jgw"));
    auto toldStopped = [this] {
        for (const auto& p : FUI.Prompts())
            if (p.Text.find("stopped") != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(toldStopped()) << "the user is told why nothing was written";
    FUI.ClearPrompts();
    stopNext();
    EXPECT_FALSE(FWindow->SaveImageTo((FDir / "stopped.png").string()));
    EXPECT_FALSE(fs::exists(FDir / "stopped.png"));
    EXPECT_TRUE(toldStopped());
    FUI.ClearPrompts();
    // From here on a rendering would run through, so missing files can only be due to the
    // cancelled dialogs.
    StandIn().Interrupt = nullptr;
    // Cancel writes nothing either.
    FJpegAnswer = [](TJpegSettings&) { return false; };
    EXPECT_FALSE(Map().SaveJpegDlg(jpg));
    FBitmapAnswer = [](TBitmapSettings&) { return false; };
    EXPECT_FALSE(FWindow->SaveImageTo((FDir / "cancel.png").string()));
    EXPECT_FALSE(fs::exists(FDir / "cancel.png"));
    EXPECT_FALSE(toldStopped()) << "Cancel says nothing";
}

TEST_F(MapOutputTest, AWindowWithoutAProjectMakesNothing) {
    // A second window beside the fixture's, never given a project. Every way of making a picture
    // has to answer null or false instead of reading through the missing project.
    TMDIChild empty;
    empty.resize(400, 300);
    TMapPanel& map = *empty.Map();
    EXPECT_EQ(map.GetBitmap(0, 0, 0, 0), nullptr);
    // Explicit sizes fail like the zeros above, so the null does not come from a size that could
    // not be worked out.
    EXPECT_EQ(map.GetBitmap(100, 100, 10, 10), nullptr);
    EXPECT_EQ(map.GetBitmapDlg(), nullptr);
    EXPECT_EQ(map.GetMetafile(0, 0, 0), nullptr);
    EXPECT_EQ(map.GetJpeg(0, 0, 0, 0, 85, false), nullptr);
    EXPECT_EQ(map.GetJpegDlg(), nullptr);
    EXPECT_EQ(map.GetSWF(600, 600, 1), nullptr);
    EXPECT_EQ(map.GetLegendBmp(10, 200, 200), nullptr);
    EXPECT_FALSE(map.SaveJpegDlg((FDir / "none.jpg").string()));
    for (const char* name : {"none.png", "none.jpg", "none.svg", "none.swf", "none.bmp"})
        EXPECT_FALSE(empty.SaveImageTo((FDir / name).string())) << name;
    // Stronger than checking the names one by one: it also catches an empty or temporary file left
    // by a save that gave up.
    EXPECT_TRUE(fs::is_empty(FDir));
}

TEST_F(MapOutputTest, SaveImageWritesTheFormatTheExtensionNames) {
    struct Case {
        const char* Name;
        bool Written;
    };
    // The format follows the extension whatever its case, as MAP.PNG shows. GIF and TIFF are not
    // offered, and asking for them must leave no file behind.
    const std::vector<Case> cases = {{"MAP.PNG", true}, {"map.bmp", true},  {"map.svg", true},
                                     {"map.swf", true}, {"map.GIF", false}, {"map.tif", false}};
    for (const Case& c : cases) {
        const fs::path file = FDir / c.Name;
        // Through the menu item and its file question.
        FUI.AnswerFiles({file.string()});
        // The answer to the file question has to be queued before the item is triggered, since the
        // question is asked while the click is handled.
        FWindow->MenuItem("Saveimage1")->trigger();
        EXPECT_EQ(fs::exists(file), c.Written) << c.Name;
    }
    EXPECT_FALSE(FWindow->SaveImageTo((FDir / "again.gif").string()));
    // Skipping only here keeps the checks above running on machines without these tools; what
    // follows needs outside readers.
    if (!HaveTool("pngcheck") || !HaveTool("identify")) GTEST_SKIP() << "pngcheck and ImageMagick are not installed";
    const std::string png = (FDir / "MAP.PNG").string();
    const std::string check = RunTool("pngcheck -v '" + png + "' 2>&1");
    EXPECT_NE(check.find("interlaced"), std::string::npos) << check;
    EXPECT_NE(check.find("No errors"), std::string::npos) << check;
    const std::string size = std::to_string(Std().PiWidth()) + "x" + std::to_string(Std().PiHeight());
    // ImageMagick names the interlace scheme of an interlaced PNG as PNG, so this single line
    // checks both the size and the interlacing.
    EXPECT_EQ(RunTool("identify -format '%wx%h %[interlace]' '" + png + "'"), size + " PNG");
    EXPECT_EQ(RunTool("identify -format '%wx%h' '" + (FDir / "map.bmp").string() + "'"), size);
    if (!HaveTool("rsvg-convert")) GTEST_SKIP() << "rsvg-convert is not installed";
    const std::string rendered = (FDir / "svg.png").string();
    RunTool("rsvg-convert -o '" + rendered + "' '" + (FDir / "map.svg").string() + "'");
    ASSERT_TRUE(fs::exists(rendered));
    // The stand-in's blue extent is in the vector picture.
    const std::string colours = RunTool("convert '" + rendered + "' -format %c histogram:info:- | sort -rn | head -3");
    // The histogram is sorted by pixel count, so the blue must be among the three most frequent
    // colours. 2878C8 is red 40, green 120, blue 200.
    EXPECT_NE(colours.find("#2878C8"), std::string::npos) << colours;
}

TEST_F(MapOutputTest, TheJpegWorldFilePlacesThePictureOnTheGroundItShows) {
    if (!HaveTool("gdalinfo")) GTEST_SKIP() << "gdalinfo is not installed";
    FJpegAnswer = [](TJpegSettings& S) {
        S.WorldFileCheck = true;
        return true;
    };
    // The preview shows a page and not the window's view, so the world file has to be worked out
    // from what was really drawn. The capital extension in page.JPG also checks that the .jgw is
    // named properly from it.
    for (const bool preview : {false, true}) {
        Map().SetPrintPreview(preview);
        // Switching the preview changes what is drawn, and the redraw must be over before saving;
        // otherwise the last recorded rectangle could belong to the screen.
        FPump.Advance(300);
        Settle();
        const std::string jpg = (FDir / (preview ? "page.JPG" : "map.jpg")).string();
        ASSERT_TRUE(FWindow->SaveImageTo(jpg)) << preview;
        const fs::path jgw = fs::path(jpg).replace_extension(".jgw");
        ASSERT_TRUE(fs::exists(jgw)) << preview;
        // The ground the picture shows is what the drawing drew into it.
        const TDRect drawn = StandIn().Rects.back();
        const std::vector<double> corners = GdalCorners(jpg);
        ASSERT_EQ(corners.size(), 4u) << preview;
        // Tight enough to notice half a pixel. A world file gives the centre of the upper left
        // pixel while gdalinfo reports the outer corner; mixing them up in a picture 800 pixels
        // wide would shift it by 1/1600 of its width, about 6e-4.
        const double tolerance = 1e-6 * drawn.Width() + 1e-9;
        EXPECT_NEAR(corners[0], drawn.Left, tolerance) << preview;
        // The upper corner has the larger Y on the ground, whichever of Top and Bottom holds it.
        EXPECT_NEAR(corners[1], std::max(drawn.Top, drawn.Bottom), tolerance) << preview;
        EXPECT_NEAR(corners[2], drawn.Right, tolerance) << preview;
        EXPECT_NEAR(corners[3], std::min(drawn.Top, drawn.Bottom), tolerance) << preview;
        if (!preview) {
            // Outside the preview that is the window's own view.
            EXPECT_NEAR(corners[0], Std().VisibleRect().Left, 1e-6 * drawn.Width());
            EXPECT_NEAR(corners[2], Std().VisibleRect().Right, 1e-6 * drawn.Width());
        }
    }
}

TEST_F(MapOutputTest, DialogSizesReachTheRenderer) {
    // Both keep the fractions of the printed size: 100.4 mm covers 100.4 mm of ground.
    FBitmapAnswer = [](TBitmapSettings& S) {
        S.SameValues = false;
        // The aspect ratio is left free because 100.4 by 75 mm is not quite the 4:3 of 400 by 300
        // pixels; a linked ratio would alter one number while the other is set.
        S.AspectCheck = false;
        S.SetPhysicalWidth(400);
        S.SetPhysicalHeight(300);
        S.SetActualWidth(100.4);
        S.SetActualHeight(75);
        return true;
    };
    std::unique_ptr<TBitmap> bitmap = Map().GetBitmapDlg();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), 400);
    const double bitmapGround = StandIn().Rects.back().Width();
    // The same picture at a whole 100 mm shows less ground.
    Map().GetBitmap(400, 300, 100, 75);
    // Ground covered by one millimetre at the current scale, measured from a picture of known
    // width. If 100.4 were rounded to 100 on the way, the ground would be short by 0.4 of this,
    // far beyond the tolerance.
    const double perMm = StandIn().Rects.back().Width() / 100.0;
    EXPECT_NEAR(bitmapGround, perMm * 100.4, 1e-6 * perMm);
    FJpegAnswer = [](TJpegSettings& S) {
        S.AspectCheck = false;
        S.PSizeFix = true;
        S.SetPhysicalWidth(400);
        S.SetPhysicalHeight(300);
        S.SetActualWidth(100.4);
        S.SetActualHeight(75);
        // The quality goes in as text, the way an edit field delivers it, and has to arrive in the
        // image as the number 60.
        S.QualityEditChange("60");
        return true;
    };
    std::unique_ptr<TJPEGImage> jpeg = Map().GetJpegDlg();
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(jpeg->CompressionQuality(), 60);
    // The JPEG path is held to the same ground as the bitmap path, so neither may round the
    // printed size.
    EXPECT_NEAR(StandIn().Rects.back().Width(), perMm * 100.4, 1e-6 * perMm);
}

TEST_F(MapOutputTest, PrintSetupRedrawsThePreviewOnly) {
    int asked = 0;
    // The hook refers to a counter local to this test; TearDown removes the hook before it deletes
    // the window.
    SetAskPrintSetup([&](QPrinter&) {
        ++asked;
        return true;
    });
    const int before = StandIn().Calls;
    FWindow->PrintSetup();
    FPump.Advance(300);
    Settle();
    EXPECT_EQ(StandIn().Calls, before) << "outside the preview nothing is drawn again";
    Map().SetPrintPreview(true);
    FPump.Advance(300);
    Settle();
    // Read only after the preview itself has been drawn, so that any increase below is due to the
    // print setup.
    const int previewed = StandIn().Calls;
    FWindow->PrintSetup();
    FPump.Advance(300);
    Settle();
    EXPECT_GT(StandIn().Calls, previewed);
    // The question was put both times; only the redraw depends on the preview.
    EXPECT_EQ(asked, 2);
}

TEST_F(MapOutputTest, FileMenuListsRecentProjects) {
    TRecentProjects* recent = RecentProjects();
    ASSERT_NE(recent, nullptr);
    struct Case {
        int Count;
        int Numbered;
        bool All;
    };
    // At most nine entries get a number, and the rest are reached through one more item numbered
    // 0. With 12 projects the menu shows r12 down to r4 and then that item; with 3 it shows just
    // the three; with none there is not even a separator. Going from 12 to 3 to 0 also shows that
    // old entries disappear.
    for (const Case& c : std::vector<Case>{{12, 9, true}, {3, 3, false}, {0, 0, false}}) {
        recent->Clear();
        for (int i = 1; i <= c.Count; ++i) recent->Add("/maps/r" + std::to_string(i) + ".map");
        const int before = static_cast<int>(FWindow->FileMenu()->actions().size());
        FWindow->FileMenuClick();
        FWindow->FileMenuClick();  // opening again replaces, never adds
        const QList<QAction*> items = FWindow->FileMenu()->actions();
        std::vector<std::string> captions;
        int separators = 0;
        // Entries of the recent list carry the value 1 as their data, which tells them from the
        // fixed items of the menu.
        for (QAction* a : items)
            if (a->data().isValid() && a->data().toInt() == 1) {
                if (a->isSeparator())
                    ++separators;
                else
                    captions.push_back(a->text().toStdString());
            }
        EXPECT_EQ(static_cast<int>(captions.size()), c.Numbered + (c.All ? 1 : 0)) << c.Count;
        EXPECT_EQ(separators, c.Count > 0 ? 1 : 0) << c.Count;
        if (c.Count > 0) {
            EXPECT_EQ(captions.front(), "1 /maps/r" + std::to_string(c.Count) + ".map") << "the last entry first";
            EXPECT_EQ(captions.back(), c.All ? "0 All recent projects..." : std::to_string(c.Count) + " /maps/r1.map");
        }
        // The list is inserted above Exit, which has to stay last however many entries there are.
        EXPECT_EQ(items.back()->objectName().toStdString(), "FileExitItem");
        (void)before;
    }
    // The recent list is shared by the whole program, so it is emptied for the tests that follow.
    recent->Clear();
}

TEST_F(MapOutputTest, SaveAllFollowsEveryOpenProject) {
    TProject* other = Projects().Add();
    FMap.Project->SetModified(false);
    other->SetModified(false);
    // The enabled states are worked out when the menu opens, so each change of a modified flag is
    // followed by another click.
    FWindow->FileMenuClick();
    EXPECT_FALSE(FWindow->MenuItem("SaveItem")->isEnabled());
    EXPECT_FALSE(FWindow->MenuItem("SaveallItem")->isEnabled());
    other->SetModified(true);
    FWindow->FileMenuClick();
    // Save looks at this window's project alone, while Save all looks at every open one: the
    // change in the other project enables only the latter.
    EXPECT_FALSE(FWindow->MenuItem("SaveItem")->isEnabled());
    EXPECT_TRUE(FWindow->MenuItem("SaveallItem")->isEnabled());
    other->SetModified(false);
    Projects().Remove(other);
}

TEST_F(MapOutputTest, ZoomOutDoublesTheScaleInZoomMode) {
    // The test view's extent allows no more than about 1:10000 in this window.
    Map().SetScale(2000);
    FWindow->MenuItem("ZoomOutItem")->trigger();
    EXPECT_NEAR(Map().Scale(), 4000, 1e-6);
    // The zoom out item acts at once and leaves the click mode at zooming in, on the navigation
    // bar and the map alike.
    EXPECT_EQ(FWindow->NavBar()->ClickMode(), TClickMode::cmZoomIn);
    EXPECT_EQ(Map().ClickMode(), TClickMode::cmZoomIn);
    FWindow->MenuItem("ZoomInItem")->trigger();
    FWindow->MenuItem("ZoomInItem")->trigger();
    // Two halvings undo the doubling and go one further: 4000, 2000, 1000.
    EXPECT_NEAR(Map().Scale(), 1000, 1e-6);
}

TEST_F(MapOutputTest, MaintenanceOffersAllOpenMapsOnceASecondProjectIsOpen) {
    QAction* queries = FWindow->MenuItem("RegenerateQueriesItem");
    ASSERT_NE(queries, nullptr);
    TProject* first = Projects().Add();
    FWindow->Maintenance1Click();
    EXPECT_EQ(queries->menu(), nullptr) << "one open project: the item acts itself";
    TProject* second = Projects().Add();
    FWindow->Maintenance1Click();
    // Opened twice on purpose: the submenu must be replaced, or its two items would appear twice
    // in the list below.
    FWindow->Maintenance1Click();
    ASSERT_NE(queries->menu(), nullptr);
    std::vector<std::string> sub;
    for (QAction* a : queries->menu()->actions()) sub.push_back(a->text().toStdString());
    EXPECT_EQ(sub, (std::vector<std::string>{"Active map", "All open maps"}));
    Projects().Remove(second);
    FWindow->Maintenance1Click();
    // Back to a single project the submenu has to go, or the item could no longer act by itself.
    EXPECT_EQ(queries->menu(), nullptr);
    Projects().Remove(first);
}

TEST_F(MapOutputTest, LanguageMenuListsTheCataloguesAfterEnglish) {
    struct Case {
        const char* Caption;
        const char* Code;
    };
    // The whole code up to ")", however long.
    for (const Case& c : std::vector<Case>{{"French (fr)", "fr"},
                                           {"Chinese (Traditional) (zh_Hant_TW)", "zh_Hant_TW"},
                                           {"English", ""},
                                           {"pt_BR (pt_BR)", "pt_BR"}})
        EXPECT_EQ(LanguageCodeOf(c.Caption), c.Code) << c.Caption;
    // Only the part after the last dot of the file name counts, in any case. Dots in folder names
    // are ignored, so a.png/map has no format.
    EXPECT_EQ(ImageKindOf("a/b.c/MAP.JpEg"), TImageKind::ikJpeg);
    EXPECT_EQ(ImageKindOf("a.png/map"), TImageKind::ikNone);

    // Nothing global has been changed up to here, so leaving the test at this point needs no
    // cleaning up.
    if (!HaveTool("msgfmt")) GTEST_SKIP() << "gettext's msgfmt is not installed";
    const fs::path locale = FDir / "locale";
    for (const char* code : {"fr", "zh_Hant_TW"}) {
        fs::create_directories(locale / code / "LC_MESSAGES");
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // msgfmt reads it. The entry with the empty msgid is the gettext header that declares the
        // character set.
        std::ofstream(FDir / "default.po") << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                           << "msgid \"Save\"\nmsgstr \"Enregistrer\"\n";
        RunTool("msgfmt -o '" + (locale / code / "LC_MESSAGES" / "default.mo").string() + "' '" +
                (FDir / "default.po").string() + "'");
    }
    fs::create_directories(locale / "de");  // a folder without a catalogue is no language
    SetLocaleFolder(locale.string());
    FWindow->Language1Click();
    // A second opening must rebuild the list and not append to it.
    FWindow->Language1Click();
    std::vector<std::string> captions;
    for (QAction* a : FWindow->LanguageMenu()->actions()) captions.push_back(a->text().toStdString());
    EXPECT_EQ(captions, (std::vector<std::string>{"English", "fr (fr)", "zh_Hant_TW (zh_Hant_TW)"}));
    // An open dialog: its fixed texts follow the language; a text the program set meanwhile stays.
    QDialog dialog;
    dialog.setWindowTitle("Save");
    auto* fixed = new QLabel("Save", &dialog);
    auto* button = new QPushButton("Save", &dialog);
    auto* box = new QGroupBox("Save", &dialog);
    auto* value = new QLabel("Save", &dialog);
    // Notes the source text of each widget, which later switches start from. It runs while
    // everything still reads Save, before any other language is set.
    TranslateWindow(&dialog);
    dialog.show();
    // The catalogue is switched at run time and the menus follow it.
    FWindow->LanguageClick("fr (fr)");
    EXPECT_EQ(Translate("Save"), "Enregistrer");
    EXPECT_EQ(FWindow->MenuItem("SaveItem")->text().toStdString(), "Enregistrer");
    for (const QString& text : {dialog.windowTitle(), fixed->text(), button->text(), box->title(), value->text()})
        EXPECT_EQ(text.toStdString(), "Enregistrer");
    // Stands for a value the program shows, here a scale. It no longer matches the text set by the
    // last translation, so the next switch has to leave it alone.
    value->setText("1:5000");
    FWindow->LanguageClick("English");
    for (const QString& text : {dialog.windowTitle(), fixed->text(), button->text(), box->title()})
        EXPECT_EQ(text.toStdString(), "Save") << "translated again from the text it was made with";
    EXPECT_EQ(value->text().toStdString(), "1:5000");
    FWindow->LanguageClick("fr (fr)");
    EXPECT_EQ(fixed->text().toStdString(), "Enregistrer");
    dialog.close();
    FWindow->LanguageClick("zh_Hant_TW (zh_Hant_TW)");
    EXPECT_EQ(CurrentLanguage(), "zh_Hant_TW");
    // The check marks are set while the menu is built, so it is opened again before they are read.
    // Index 2 is zh_Hant_TW and index 0 is English.
    FWindow->Language1Click();
    EXPECT_TRUE(FWindow->LanguageMenu()->actions().at(2)->isChecked());
    EXPECT_FALSE(FWindow->LanguageMenu()->actions().at(0)->isChecked());
    // The language is a setting of the whole program; without this step later tests would find
    // translated captions.
    FWindow->LanguageClick("English");
    EXPECT_EQ(CurrentLanguage(), "");
    EXPECT_EQ(FWindow->MenuItem("SaveItem")->text().toStdString(), "Save");
    SetLocaleFolder("");
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

TEST_F(MapOutputTest, ClipboardCopiesHoldThePicture) {
    FWindow->CopyBitmapItemClick();
    const QImage copied = QApplication::clipboard()->image();
    EXPECT_EQ(copied.width(), Std().PiWidth());
    EXPECT_EQ(copied.height(), Std().PiHeight());
    // The blue extent of the stand-in drawing is in the copy.
    const TRect extent = Std().MapRectToPixRect(TDRect(0, 0, 1000, 500));
    // The middle of the extent is compared without the alpha byte, which the clipboard image may
    // fill differently.
    EXPECT_EQ(copied.pixel((extent.Left + extent.Right) / 2, (extent.Top + extent.Bottom) / 2) & 0xFFFFFF,
              StandInExtentColour & 0xFFFFFF);

    FWindow->CopyMetafileItemClick();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->hasFormat("image/svg+xml"));
    EXPECT_TRUE(data->data("image/svg+xml").startsWith("<?xml"));
    EXPECT_TRUE(data->hasImage()) << "a PNG beside the SVG for programs without SVG";

    // Cancel copies nothing new.
    QApplication::clipboard()->clear();
    // The clipboard was emptied first, so that the picture copied earlier cannot be taken for a
    // new one.
    FBitmapAnswer = [](TBitmapSettings&) { return false; };
    FWindow->CopyBitmapItemClick();
    EXPECT_TRUE(QApplication::clipboard()->image().isNull());
}

TEST_F(MapOutputTest, PrintingToPdfPutsTheMapInsideTheMargins) {
    if (!HaveTool("pdfinfo") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils are not installed";
    const std::string pdf = (FDir / "print.pdf").string();
    // A printer of this test's own, sent to the file as the print dialog's "print to file" does.
    TQtPrinter printer((FDir / "unused.pdf").string(), 600);
    // Printer() returns a reference, so it may only be asked for when there is a printer;
    // otherwise null is kept and put back later.
    TPrinter* previous = HasPrinter() ? &Printer() : nullptr;
    SetPrinter(&printer);
    SetAskPrintDialog([&](QPrinter& P) {
        // Sends the output to print.pdf in place of the name given to the constructor.
        P.setOutputFileName(QString::fromStdString(pdf));
        return true;
    });
    TPage& page = *Map().Page();
    page.LeftMargin = page.RightMargin = page.TopMargin = page.BottomMargin = 30;
    // The view's own drawer: its background fills exactly the map's area on the sheet.
    FMap.View->SetBgColor(RGB(40, 120, 200));
    InstallViewDrawer();
    FWindow->MenuItem("FilePrintItem")->trigger();
    SetAskPrintDialog(nullptr);
    EXPECT_FALSE(Map().PrintPreview()) << "the map prints the sheet its preview shows, and stays a map";
    // Put back before the first ASSERT that follows, since a failing ASSERT leaves the function
    // and would let the program keep a pointer to the local printer.
    SetPrinter(previous);
    ASSERT_TRUE(fs::exists(pdf));
    const std::string info = RunTool("pdfinfo '" + pdf + "'");
    ASSERT_NE(info.find("Pages:"), std::string::npos) << info;
    // One sheet is expected, so content running over onto a second page fails here. The offset of
    // 6 skips the word Pages: itself, and stoi passes over the blanks after it.
    EXPECT_EQ(std::stoi(info.substr(info.find("Pages:") + 6)), 1) << info;
    // At 25.4 dpi a pixel is a millimetre: the 30 mm margins hold no map.
    RunTool("pdftoppm -r 25.4 -png -singlefile '" + pdf + "' '" + (FDir / "print").string() + "'");
    const QImage sheet((FDir / "print.png").string().c_str());
    ASSERT_FALSE(sheet.isNull());
    int inside = 0, outside = 0;
    for (int y = 0; y < sheet.height(); ++y)
        for (int x = 0; x < sheet.width(); ++x) {
            const QRgb p = sheet.pixel(x, y);
            // The background has blue 200 and red 40 and passes; white paper has red 255 and does
            // not.
            const bool blue = qBlue(p) > 150 && qRed(p) < 100;
            // The border tested is 28 pixels and not 30, which leaves two millimetres for rounding
            // and blurred edges.
            const bool inMargins = x < 28 || y < 28 || x >= sheet.width() - 28 || y >= sheet.height() - 28;
            if (blue) (inMargins ? outside : inside)++;
        }
    // Guards against an empty sheet, which would satisfy the check of the margins without showing
    // any map.
    EXPECT_GT(inside, 1000);
    EXPECT_EQ(outside, 0) << sheet.width() << "x" << sheet.height();
}

}  // namespace
}  // namespace tarvik
