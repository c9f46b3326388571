// The contents that are not maps: a text's placeholders and its fitted or paper size, a picture
// in its box, an embedded document kept byte for byte, the page reference's arrows and numbers
// and a plug-in module drawing into its box.
#include "layout/MapContent.h"

#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "layout/FloatingObjects.h"
#include "layout/Page.h"
#include "platform/gui/QtCanvas.h"
#include "platform/os/Clock.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/Registry.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/ComponentStream.h"
#include "platform/rtl/DateUtils.h"
#include "project/PluginModules.h"
#include "project/Project.h"
#include "support/FileContents.h"
#include "support/NullCanvas.h"
#include "support/RunTool.h"
#include "support/ScratchFolder.h"
#include "support/TestPrinter.h"
#include "symbology/SymbolPicture.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Text cells of |Font.Height| pixels a line and half that a character; records what is drawn.
class TTextCellCanvas : public TNullCanvas {
public:
    TTextCellCanvas() : TNullCanvas(1000, 1000) {}
    int32_t DrawText(std::string_view Text, TRect& R, uint32_t Flags) override {
        // A font height can be positive, a cell height, or negative, a character height. Both
        // occur in these tests, so the sign is dropped for measuring.
        const int32_t cell = std::abs(Font.Height);
        int32_t lines = 1, widest = 0, run = 0;
        for (size_t i = 0; i < Text.size(); ++i) {
            if (Text[i] == '\n') {
                ++lines;
                run = 0;
            } else if (Text[i] != '\r') {
                // A carriage return is not counted, so "\r\n" makes one break and adds no width.
                widest = std::max(widest, ++run);
            }
        }
        // In measuring mode only the rectangle changes and nothing is recorded, so Drawn and
        // Heights hold real output alone, however many sizes a fitting search tries. Eight
        // characters at a cell of 6 measure 8 x 6 / 2 = 24 wide.
        if (Flags & dtCalcRect) {
            R.Right = R.Left + widest * cell / 2;
            R.Bottom = R.Top + lines * cell;
        } else {
            Drawn.emplace_back(Text);
            Heights.push_back(Font.Height);
        }
        return lines * cell;
    }
    std::vector<std::string> Drawn;
    std::vector<int32_t> Heights;
};

// A 400 x 300 pixel map at 4 pixels per millimetre showing 0..4000 x 0..3000 map units.
class ContentInsetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Page.SetXPixelSize(0.25);
        Page.SetYPixelSize(0.25);
        Page.ScreenRect = TRect{0, 0, 400, 300};
        Page.Update();
        View = Project->Views()->Add();
        View->SetName("Town centre");
        View->SetExtent(TDRect(0, 0, 4000, 3000));
        Target.SetPage(&Page);
        Target.SetProject(Project);
        Target.SetActiveView(View);
        Target.SetLimitVisibleRect(false);
        Target.SetPiWidth(400);
        Target.SetPiHeight(300);
        Target.SetVisibleRect(TDRect(0, 0, 4000, 3000));
    }
    void TearDown() override {
        Target.SetActiveView(nullptr);
        TProject::Release(Project);
    }
    // A content of class T held by a new floating object, as contents are.
    template <typename T>
    T* Make() {
        // The project's collection makes the holder and its content from the class name, so the
        // cast below holds because the name comes from T itself. The holder stays in the project,
        // where tests fetch it by creation order with GetItem(0) or GetItem(1).
        TFloatingObject* holder = Project->FloatingObjects()->New(T::StaticClassInfo().ClassName());
        return static_cast<T*>(holder->Content());
    }
    static void SetLines(TInsetText* Text, std::initializer_list<const char*> Lines) {
        TStringList list;
        for (const char* line : Lines) list.Add(line);
        Text->SetText(&list);
    }

    TProject* Project = new TProject;
    TPage Page;
    TDrawTarget Target;
    TMapView* View = nullptr;
};

TEST_F(ContentInsetsTest, PlaceholdersAreFilledIgnoringCaseEverywhere) {
    TFakeClock clock(45000.5);  // 15 March 2023, noon
    // The fake clock is a local, so the previous one has to be put back before the test returns.
    TClock* previous = SetClock(&clock);
    Project->SetLocation("/data/maps/town.map");
    auto* text = Make<TInsetText>();
    // Taken from the target, so the test checks the substitution and its format, not the value of
    // the scale.
    const std::string scale = "1:" + std::to_string(std::llround(Target.Scale()));
    struct TCase {
        const char* Line;
        std::string Want;
    };
    // The rows cover mixed letter case, one placeholder twice on a line, two different ones on a
    // line, and a lone dollar sign, which stays as text.
    const TCase cases[] = {
        {"At $SCALE and again $scale.", "At " + scale + " and again " + scale + "."},
        {"$ViewName", "Town centre"},
        {"$filename in $FULLPATH", "town.map in /data/maps/town.map"},
        {"$longdate", FormatDateTime(FormatSettings().LongDateFormat, 45000.5)},
        {"no placeholder $", "no placeholder $"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Line);
        SetLines(text, {c.Line});
        EXPECT_EQ(text->ExpandedText(&Target), c.Want);
    }
    // The short format depends on the settings, so just the day number is looked for.
    SetLines(text, {"$SHORTDATE"});
    EXPECT_NE(text->ExpandedText(&Target).find("15"), std::string::npos)
        << "the fixed clock's day: " << text->ExpandedText(&Target);
    SetClock(previous);
}

TEST_F(ContentInsetsTest, TextFitsItsBoxOrTakesItsPaperSize) {
    auto* text = Make<TInsetText>();
    TTextCellCanvas canvas;
    // Three lines in 30 pixels, the widest 8 characters in 24 pixels: the search starts at a
    // cell of 10 and settles on 6 (8 x 6 / 2 = 24).
    SetLines(text, {"abcdefgh", "ab", "a"});
    text->DrawContent(&Page, &Target, &canvas, TRect{0, 0, 24, 30});
    ASSERT_EQ(canvas.Heights.size(), 1u);
    EXPECT_EQ(canvas.Heights[0], 6);
    // Wide enough: the height decides, 10 a line.
    text->DrawContent(&Page, &Target, &canvas, TRect{0, 0, 200, 30});
    // At a cell of 10 the widest line needs 8 x 10 / 2 = 40 of the 200 pixels, so the starting
    // value 30 / 3 = 10 stands unreduced.
    EXPECT_EQ(canvas.Heights.back(), 10);
    EXPECT_EQ(canvas.Drawn.back(), "abcdefgh\r\nab\r\na");

    // A lone line break, and an empty list, draw nothing.
    canvas.Drawn.clear();
    SetLines(text, {""});
    text->DrawContent(&Page, &Target, &canvas, TRect{0, 0, 200, 30});
    SetLines(text, {"", ""});
    text->DrawContent(&Page, &Target, &canvas, TRect{0, 0, 200, 30});
    EXPECT_TRUE(canvas.Drawn.empty());

    // 10 points on paper: 3.53 mm, at 4 pixels a millimetre 14 pixels.
    SetLines(text, {"Title"});
    // A set text size replaces the fitting: 10 x 25.4 / 72 = 3.53 mm, x 4 = 14.1, rounded to 14.
    // The sign turns negative, which marks a character height instead of a cell height, and the
    // box no longer decides the size.
    text->SetTextSize(10);
    text->DrawContent(&Page, &Target, &canvas, TRect{0, 0, 200, 30});
    EXPECT_EQ(canvas.Heights.back(), -14);
    // In preview the same share of the sheet's height as on paper.
    TTestPrinter printer(210, 297, 300);
    TUseTestPrinter use(printer);
    TPage preview;
    preview.ScreenRect = TRect{0, 0, 600, 800};
    preview.SetPreviewing(true);
    text->DrawContent(&preview, &Target, &canvas, TRect{0, 0, 200, 30});
    const double sheet = preview.PageRect.Bottom - preview.PageRect.Top;
    // Both sides are fractions of the sheet's height, 3.53 / 297 = 0.0119. A font height is a
    // whole number, so the result may be off by up to one pixel of the sheet.
    EXPECT_NEAR(-canvas.Heights.back() / sheet, 3.5277777778 / 297, 1.0 / sheet);
}

TEST_F(ContentInsetsTest, PictureKeepsItsAspectInTheBox) {
    auto* image = Make<TInsetImage>();
    std::unique_ptr<TBitmap> red = NewBitmap(200, 100);
    red->Canvas()->Brush.Color = clRed;
    red->Canvas()->FillRect(TRect{0, 0, 200, 100});
    TSymbolPicture picture;
    picture.SetBitmap(*red);
    image->SetPicture(&picture);
    EXPECT_EQ(image->GetOrigWidth(), 200);
    EXPECT_TRUE(image->HasAspect());
    // In the 100 x 100 box the 2:1 picture becomes 100 x 50, leaving 25 rows above and below it:
    // rows 35 to 84. The pass without aspect comes last, and the HasAspect check after the loop
    // relies on that.
    for (bool aspect : {true, false}) {
        SCOPED_TRACE(aspect);
        image->SetMaintainAspect(aspect);
        QImage out(120, 120, QImage::Format_RGB32);
        out.fill(Qt::white);
        {
            TQtCanvas canvas(&out);
            image->DrawContent(&Page, &Target, &canvas, TRect{10, 10, 110, 110});
        }
        int reds = 0, top = 200, bottom = -1;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 120; ++x)
                if (qRed(out.pixel(x, y)) > 200 && qGreen(out.pixel(x, y)) < 60) {
                    ++reds;
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        if (aspect) {
            EXPECT_NEAR(reds, 100 * 50, 150) << "half the box high";
            EXPECT_EQ(top, 35) << "centred vertically";
            EXPECT_EQ(bottom, 84);
        } else {
            EXPECT_NEAR(reds, 100 * 100, 250) << "the whole box";
        }
    }
    EXPECT_FALSE(image->HasAspect());

    // The picture travels in the project file as the bitmap it is.
    TFloatingObject* holder = Project->FloatingObjects()->GetItem(0);
    View->FloatingObjects().Add(holder);
    const std::vector<uint8_t> stream = Project->ProjectStream();
    TProject* copy = new TProject;
    TBytesStream in(stream);
    ReadComponent(in, *copy);
    auto* back = dynamic_cast<TInsetImage*>(copy->FloatingObjects()->GetItem(0)->Content());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Picture()->GraphicClass(), "TBitmap");
    // Equal bytes show that the picture is neither re-encoded nor scaled on its way through the
    // project file.
    EXPECT_EQ(back->Picture()->GraphicData(), picture.GraphicData());
    EXPECT_EQ(back->GetOrigHeight(), 100);
    TProject::Release(copy);
    if (HaveTool("file")) {
        TScratchFolder dir;
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete when the tool reads it. The check is skipped on machines without the tool.
        std::ofstream(dir.Path("picture"), std::ios::binary)
            .write(reinterpret_cast<const char*>(picture.GraphicData().data()),
                   static_cast<std::streamsize>(picture.GraphicData().size()));
        EXPECT_NE(RunTool("file -b '" + dir.Path("picture") + "'").find("PC bitmap"), std::string::npos);
    }
}

TEST_F(ContentInsetsTest, EmbeddedDocumentKeepsItsBytesAndShowsAPlaceholder) {
    auto* doc = Make<TInsetOLE>();
    auto* empty = Make<TInsetOLE>();
    // Zero bytes and values above 127 are included, so storage that treated the data as text would
    // not return it whole.
    std::vector<uint8_t> data = {'B', 'D', 'O', 'C', 1, 0, 0, 0, 5, 0, 0, 0, 0xD0, 0xCF, 0x11, 0xE0, 0xA1};
    doc->SetData(data);
    doc->SetSizeMode(TSizeMode::smStretch);
    const std::vector<uint8_t> stream = Project->ProjectStream();
    // Built from iterators, so zero bytes in the stream do not cut the string short and the search
    // below sees all of it.
    const std::string bytes(stream.begin(), stream.end());
    TProject* copy = new TProject;
    TBytesStream in(stream);
    ReadComponent(in, *copy);
    auto* back = dynamic_cast<TInsetOLE*>(copy->FloatingObjects()->GetItem(0)->Content());
    auto* backEmpty = dynamic_cast<TInsetOLE*>(copy->FloatingObjects()->GetItem(1)->Content());
    ASSERT_NE(back, nullptr);
    ASSERT_NE(backEmpty, nullptr);
    EXPECT_EQ(back->Data(), data) << "byte for byte";
    EXPECT_EQ(back->SizeMode(), TSizeMode::smStretch);
    EXPECT_TRUE(backEmpty->Data().empty());
    TProject::Release(copy);
    // "Data" is written once: for the document that holds one.
    size_t count = 0;
    for (size_t at = bytes.find("Content.Data"); at != std::string::npos; at = bytes.find("Content.Data", at + 1))
        ++count;
    EXPECT_EQ(count, 1u);

    QImage out(200, 100, QImage::Format_RGB32);
    out.fill(Qt::white);
    {
        TQtCanvas canvas(&out);
        // The empty container goes first, on a white image, so a mark from it cannot be mistaken
        // for the placeholder drawn next.
        empty->DrawContent(&Page, &Target, &canvas, TRect{0, 0, 199, 99});
    }
    EXPECT_EQ(out.pixel(0, 0), qRgb(255, 255, 255)) << "an empty container draws nothing";
    {
        TQtCanvas canvas(&out);
        doc->DrawContent(&Page, &Target, &canvas, TRect{0, 0, 199, 99});
    }
    EXPECT_NE(out.pixel(0, 50), qRgb(255, 255, 255)) << "the placeholder's frame";
}

TEST_F(ContentInsetsTest, PageReferenceArrowsCarryTheNeighboursNumbers) {
    struct TCall {
        std::string Text;
        int32_t X, Y, Height;
    };
    class TTextCanvas : public TNullCanvas {
    public:
        TTextCanvas() : TNullCanvas(1000, 1000) {}
        // Half the font height per character: two digits are exactly as wide as they are tall, one
        // digit half as wide.
        TSize TextExtent(std::string_view Text) override {
            return {static_cast<int32_t>(Text.size()) * std::abs(Font.Height) / 2, std::abs(Font.Height)};
        }
        void TextOut(int32_t X, int32_t Y, std::string_view Text) override {
            Calls.push_back({std::string(Text), X, Y, Font.Height});
        }
        // Counted, not kept: the print check needs to know merely whether any shape was drawn.
        void Polygon(const TPoint*, int32_t) override { ++Shapes; }
        void FillRect(const TRect&) override { ++Shapes; }
        std::vector<TCall> Calls;
        int Shapes = 0;
    };
    Page.PageNumber = 12;
    Page.LeftPage = 7;
    auto* current = Make<TPageRef>();
    auto* left = Make<TPageRef>();
    // Choosing a type also places and sizes the holder, as long as nobody has moved it by hand.
    // This content was made second, so its holder is item 1.
    left->SetPageRefType(TPageRefType::prLeft);
    // The left arrow's box moved to the middle of the left edge and became narrow.
    TFloatingObject* holder = Project->FloatingObjects()->GetItem(1);
    ASSERT_EQ(holder->Content(), left);
    EXPECT_EQ(holder->DrawXOffsetType(), 0);
    EXPECT_EQ(holder->DrawYOffsetType(), 22);
    EXPECT_NEAR(holder->DrawWidth(), 8 * 0.577, 1e-9);

    TTextCanvas canvas;
    current->DrawContent(&Page, &Target, &canvas, TRect{0, 0, 100, 100});
    ASSERT_EQ(canvas.Calls.size(), 1u);
    EXPECT_EQ(canvas.Calls[0].Text, "12");
    // Two digits at 0.85 of the circle's diameter (radius 45): 2 x 45 x 0.85 = 76.5, rounded
    // half to even; as wide as tall, so not shrunk. Bottom centre 0.55 of the height below the
    // centre.
    EXPECT_EQ(canvas.Calls[0].Height, 76);
    EXPECT_EQ(canvas.Calls[0].X, 50);
    // The text hangs from its bottom centre: 50 + 0.55 x 76 = 91.8, rounded to 92.
    EXPECT_EQ(canvas.Calls[0].Y, 92);

    canvas.Calls.clear();
    left->DrawContent(&Page, &Target, &canvas, TRect{0, 0, 58, 100});
    ASSERT_EQ(canvas.Calls.size(), 1u);
    EXPECT_EQ(canvas.Calls[0].Text, "7");
    double cx, cy, rho;
    TPageRef::NumberCircle(TPageRefType::prLeft, TRect{0, 0, 58, 100}, cx, cy, rho);
    EXPECT_EQ(canvas.Calls[0].Height, std::lround(2 * rho * 1.1)) << "one digit at 1.1 of the diameter";
    EXPECT_NEAR(cx + rho, 59, 1) << "the inscribed circle touches the arrow's base";
    EXPECT_NEAR(cy, 50, 1);

    // A missing neighbour: "?" on the screen, nothing in print.
    Page.LeftPage = 0;
    canvas.Calls.clear();
    left->DrawContent(&Page, &Target, &canvas, TRect{0, 0, 58, 100});
    ASSERT_EQ(canvas.Calls.size(), 1u);
    EXPECT_EQ(canvas.Calls[0].Text, "?");
    Page.Printing = true;
    // Both records are emptied, since the screen pass above has already drawn into them.
    canvas.Calls.clear();
    canvas.Shapes = 0;
    left->DrawContent(&Page, &Target, &canvas, TRect{0, 0, 58, 100});
    Page.Printing = false;
    EXPECT_TRUE(canvas.Calls.empty());
    EXPECT_EQ(canvas.Shapes, 0);

    // A reference the user placed elsewhere keeps its place and size.
    holder->SetDrawXOffset(30);
    left->SetPageRefType(TPageRefType::prTop);
    EXPECT_EQ(holder->DrawXOffsetType(), 0);
    EXPECT_NEAR(holder->DrawWidth(), 8 * 0.577, 1e-9);
}

TEST_F(ContentInsetsTest, PageReferencesCommandAddsOneBoxPerType) {
    const std::vector<TFloatingObject*> refs = AddPageReferences(Project, View);
    ASSERT_EQ(refs.size(), 5u);
    ASSERT_EQ(View->FloatingObjects().Count(), 5);
    // The expected offset types go by index, in the order of the page reference types: the left
    // arrow at index 1 has 0 and 22, the top arrow at index 2 has 22 and 0.
    const int32_t x[] = {11, 0, 22, 11, 22}, y[] = {11, 22, 0, 22, 11};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        auto* ref = dynamic_cast<TPageRef*>(refs[i]->Content());
        ASSERT_NE(ref, nullptr);
        EXPECT_EQ(static_cast<int>(ref->PageRefType()), i);
        EXPECT_EQ(refs[i]->DrawXOffsetType(), x[i]);
        EXPECT_EQ(refs[i]->DrawYOffsetType(), y[i]);
        EXPECT_TRUE(refs[i]->PreviewVisible());
    }
    EXPECT_EQ(refs[0]->GetName(), "Page reference 1");
    EXPECT_NEAR(refs[2]->DrawHeight(), 8 * 0.577, 1e-9) << "the top arrow is a flat box";
}

TEST_F(ContentInsetsTest, PluginModuleDrawsIntoItsBox) {
    // Settings go to memory for this test. The store is a local, so it is unhooked at the end,
    // before it goes out of scope.
    TMemorySettingsStore store;
    SetSettingsStore(&store);
    TScratchFolder dir;
    Project->SetLocation(dir.Path("town.map"));
    Project->Plugins()->Add("canvaspattern.Pattern");
    Project->SetIsOpen(true);
    // Modules are loaded from the project's plug-in list, so the name has to be added before this
    // call for the lookup below to find anything.
    Project->LoadModules();
    TMapModule* module = Project->Modules()->GetByName("canvaspattern.Pattern");
    ASSERT_NE(module, nullptr) << "the test plug-in beside the test program";
    ASSERT_NE(module->PluginCanvasProc(), nullptr);

    auto* canvasContent = Make<TPluginCanvas>();
    QImage out(200, 120, QImage::Format_RGB32);
    out.fill(Qt::green);
    {
        TQtCanvas canvas(&out);
        canvasContent->DrawContent(&Page, &Target, &canvas, TRect{20, 10, 120, 110});
    }
    EXPECT_EQ(out.pixel(50, 60), qRgb(0, 255, 0)) << "no module named: nothing drawn";
    canvasContent->SetPluginName("canvaspattern.Pattern");
    {
        TQtCanvas canvas(&out);
        canvasContent->DrawContent(&Page, &Target, &canvas, TRect{20, 10, 120, 110});
    }
    // The left half blue, the right half shows what was under the box, red at the top left.
    EXPECT_EQ(out.pixel(50, 60), qRgb(0, 0, 255));
    EXPECT_EQ(out.pixel(100, 60), qRgb(0, 255, 0));
    EXPECT_EQ(out.pixel(25, 15), qRgb(255, 0, 0));
    EXPECT_EQ(out.pixel(10, 60), qRgb(0, 255, 0)) << "outside the box";
    // The counter is found by its exported name in the loaded library. The cast must match its
    // real signature, as nothing checks it.
    auto calls = reinterpret_cast<int (*)()>(GetProcAddress(module->Handle(), "CanvasPatternCalls"));
    ASSERT_NE(calls, nullptr);
    // One call after two draws: the first, with no module named, never reached the plug-in.
    EXPECT_EQ(calls(), 1);
    SetSettingsStore(nullptr);
}

}  // namespace
}  // namespace tarvik
