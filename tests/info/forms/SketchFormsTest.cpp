// The sketch windows on the offscreen platform: the editor's pad driven by the mouse, its
// clear question, the sheet as drawn (white, silver grid, black strokes with their grey
// shadow), saved BMP and JPEG pictures read back by Python's PIL, and the list page's menu.
#include "info/forms/SketchPad.h"
#include "info/forms/SketchesForm.h"

#include "info/InfoPanelProject.h"
#include "platform/gui/QtCanvas.h"

#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

namespace tarvik {
namespace {

std::string RunPython(const std::string& script) {
    // The Debian interpreter, which has the packaged PIL.
    const std::string cmd = "/usr/bin/python3 -c \"" + script + "\" 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 256> buf{};
    while (pipe && fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
    return out;
}

using SketchFormsTest = TInfoPanelProjectTest;

TEST_F(SketchFormsTest, TheEditorDrawsLinesAndAsksBeforeClearing) {
    TSketchForm form;
    form.resize(300, 340);
    form.show();
    form.LinesBtn()->click();
    EXPECT_FALSE(form.FreehandBtn()->isChecked());
    EXPECT_TRUE(form.State().SketchLine);
    form.PadMouseDown(3, 5);
    form.PadMouseMove(50, 21);
    form.PadMouseUp(50, 21);
    EXPECT_EQ(form.Sketch().Segments, (TSketchSegments{{{0, 8}, {48, 24}}}));
    // The pad: white paper, the grid line at 8 silver, the stroke black, its shadow grey.
    const QImage& pad = form.SketchBmp();
    ASSERT_FALSE(pad.isNull());
    EXPECT_EQ(pad.pixelColor(3, 3), QColor(Qt::white));
    EXPECT_EQ(pad.pixelColor(8, 100), QColor(192, 192, 192));
    EXPECT_EQ(pad.pixelColor(24, 16), QColor(Qt::black));
    EXPECT_EQ(pad.pixelColor(24, 15), QColor(128, 128, 128));

    FUI.AnswerMessage(mrNo);
    form.ClearSketchBtn()->click();
    EXPECT_FALSE(form.Sketch().IsEmpty());
    FUI.AnswerMessage(mrYes);
    form.ClearSketchBtn()->click();
    EXPECT_TRUE(form.Sketch().IsEmpty());
    ASSERT_FALSE(FUI.Prompts().empty());
    EXPECT_EQ(FUI.Prompts().back().Text, "Clear sketch?");
}

TEST_F(SketchFormsTest, SavedPicturesAreNamedByTheirExtension) {
    TSketch sketch;
    sketch.Segments = {{{10, 10}, {241, 20}}};
    const std::string bmp = FFolder + "/s.bmp";
    const std::string jpg = FFolder + "/s.JPG";
    SaveSketchPicture(sketch, bmp);
    SaveSketchPicture(sketch, jpg);
    const std::string read = RunPython("from PIL import Image\nfor f in ['" + bmp + "', '" + jpg +
                                       "']:\n im = Image.open(f); px = im.convert('RGB').getpixel((3, 3)); "
                                       "print(im.format, im.size, min(px) > 240, im.convert('RGB').getpixel((10, 10)))");
    // The stroke's first point: black in the bitmap (the JPEG's is only near it).
    EXPECT_EQ(read.substr(0, read.find('\n')), "BMP (256, 240) True (0, 0, 0)");
    EXPECT_EQ(read.substr(read.find('\n') + 1, 22), "JPEG (256, 240) True (");
}

TEST_F(SketchFormsTest, TheListMenuFollowsTheChoiceAndEditingKeepsThePosition) {
    for (const char* label : {"P1"}) FMap->Selections().Add(FPipes, FIds.at(label));
    TSketch line;
    line.Segments = {{{0, 0}, {50, 0}}};
    const int64_t id = Db()->SaveSketch(0, line.Encode(), FIds.at("P1"), 0, 58.5, 26.25, 40);
    TSketchesForm form;
    form.resize(200, 400);
    form.show();
    form.SetMap(FMap.get());
    form.Update();
    ASSERT_EQ(form.List().Resultset.size(), 1u);
    form.PreparePopup();
    const auto item = [&](const char* text) -> QAction* {
        for (QAction* a : form.PopupMenu()->actions())
            if (a->text() == text) return a;
        return nullptr;
    };
    ASSERT_NE(item("Add..."), nullptr);
    EXPECT_TRUE(item("Add...")->isEnabled());
    EXPECT_FALSE(item("Edit...")->isVisible());

    form.ListClicked(10, false);
    EXPECT_EQ(form.List().ClickedSketch, id);
    form.PreparePopup();
    EXPECT_TRUE(item("Edit...")->isVisible());
    const auto previous = TSketchesForm::RunSketchEditor;
    TSketchesForm::RunSketchEditor = [](QWidget*, TSketch& s) {
        s.Segments.push_back({{0, 10}, {0, 60}});
        return true;
    };
    form.EditSketch();
    TSketchesForm::RunSketchEditor = previous;
    EXPECT_EQ(Sql("SELECT hex(Sketch), GPSLatitude, GPSLongitude, GPSAltitude FROM sketches;"),
              "FEB17FFF4D89FE7FB1FF|58.5|26.25|40\n");
}

}  // namespace
}  // namespace tarvik
