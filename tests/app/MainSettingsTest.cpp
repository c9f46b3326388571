// The main window's settings: the placement record in both layouts with its reserved bytes,
// the monitor rule, the screen's pixel size, the CSV defaults and GPS coming back on at start.
#include "ClockPump.h"

#include "app/GPSControl.h"
#include "app/Main.h"
#include "app/MainSettings.h"
#include "crs/Units.h"
#include "data/CSVCursor.h"
#include "gps/GPSSetup.h"
#include "gps/GPSState.h"
#include "platform/gui/QtServices.h"
#include "platform/os/Registry.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QToolButton>

#include <string>
#include <vector>

namespace tarvik {
namespace {

// Lays out a raw placement record: four 32-bit little-endian integers at offsets 0, 4, 8 and 12,
// the maximized flag at 16, and Fill everywhere else. Size must be at least 17, because the writes
// are not bounds-checked. With Size 36, bytes 17 to 35 keep Fill and stand for the reserved part.
std::vector<uint8_t> RecordBytes(int32_t Left, int32_t Top, int32_t Width, int32_t Height, uint8_t Maximized,
                                 size_t Size, uint8_t Fill) {
    std::vector<uint8_t> b(Size, Fill);
    auto put = [&b](size_t at, int32_t v) {
        // The cast to unsigned comes before the shift so that negative coordinates split into
        // plain bytes: -10 is 0xFFFFFFF6 and is stored as F6 FF FF FF.
        for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    };
    put(0, Left);
    put(4, Top);
    put(8, Width);
    put(12, Height);
    b[16] = Maximized;
    return b;
}

// Load writes to process-wide variables (the pixel size and the CSV defaults), so the fixture
// saves them before each test and puts them back afterwards. Settings go to an in-memory store
// that starts empty for each test.
class MainSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSettingsStore(&Store);
        FPixelSize = ScreenPixelSize;
        // A known start value that differs from the 0.3 passed as the monitor's size in DotPitch,
        // so a change made by Load shows.
        ScreenPixelSize = 0.25;
        FEncoding = DefaultCSVEncoding;
        FBOM = DefaultCSVWriteBOM;
        FComma = DefaultCSVCommaChar;
        FQuote = DefaultCSVQuoteChar;
        FDecimal = DefaultCSVDecimalChar;
        FLineEnd = DefaultCSVLineTerminator;
    }
    void TearDown() override {
        ScreenPixelSize = FPixelSize;
        DefaultCSVEncoding = FEncoding;
        DefaultCSVWriteBOM = FBOM;
        DefaultCSVCommaChar = FComma;
        DefaultCSVQuoteChar = FQuote;
        DefaultCSVDecimalChar = FDecimal;
        DefaultCSVLineTerminator = FLineEnd;
        // Store is a member and is destroyed with the fixture, so the global pointer to it has to
        // be cleared first.
        SetSettingsStore(nullptr);
    }
    // Writes the bytes as given, with no check of their length, so tests can also store records
    // that Load has to refuse. A second call replaces the first record.
    void StorePlacement(const std::vector<uint8_t>& Bytes) {
        TRegistry reg;
        reg.OpenKey(MainSettingsKey, true);
        reg.WriteBinaryData("Settings", Bytes.data(), static_cast<int32_t>(Bytes.size()));
    }
    std::vector<uint8_t> StoredPlacement() {
        TRegistry reg;
        EXPECT_TRUE(reg.OpenKeyReadOnly(MainSettingsKey));
        // A negative size is raised to 0 before the cast; as a size_t it would become a huge
        // allocation. A missing value then comes back as an empty vector and fails the comparison
        // in the test.
        std::vector<uint8_t> bytes(static_cast<size_t>(std::max(reg.GetDataSize("Settings"), 0)));
        reg.ReadBinaryData("Settings", bytes.data(), static_cast<int32_t>(bytes.size()));
        return bytes;
    }

    TMemorySettingsStore Store;
    // Two monitors side by side, given as left, top, right, bottom: the first ends at x = 1280 and
    // y = 900, the second runs from 1280 to 2560 and down to 1024.
    const std::vector<TRect> Monitors{TRect{0, 0, 1280, 900}, TRect{1280, 0, 2560, 1024}};
    double FPixelSize = 0.25;
    TCSVEncoding FEncoding{};
    bool FBOM = true;
    char FComma = ',', FQuote = '"', FDecimal = '.';
    std::string FLineEnd;
};

TEST_F(MainSettingsTest, RecordLayouts) {
    TSettingsRecord r;
    bool old = false;
    ASSERT_TRUE(DecodeSettingsRecord(RecordBytes(-10, 20, 800, 600, 1, 36, 0xA5), r, old));
    EXPECT_FALSE(old);
    EXPECT_EQ(r.Left, -10);
    EXPECT_EQ(r.Top, 20);
    EXPECT_EQ(r.Width, 800);
    EXPECT_EQ(r.Height, 600);
    EXPECT_EQ(r.Maximized, 1);
    EXPECT_EQ(r.Reserved[0], 0xA5);
    // Encoding the decoded record must give back the same 36 bytes, the 0xA5 filler included.
    EXPECT_EQ(EncodeSettingsRecord(r), RecordBytes(-10, 20, 800, 600, 1, 36, 0xA5));
    ASSERT_TRUE(DecodeSettingsRecord(RecordBytes(5, 6, 700, 500, 0, 124, 0x11), r, old));
    EXPECT_TRUE(old);
    EXPECT_EQ(r.Width, 700);
    // The length alone selects the layout and must match exactly: one byte less or more than 36 or
    // 124 is refused, and so is 17, although the five fields would just fit.
    for (size_t size : {0u, 17u, 35u, 37u, 123u, 125u}) EXPECT_FALSE(DecodeSettingsRecord(std::vector<uint8_t>(size), r, old)) << size;
}

// Small sizes raised; the 16-pixel tolerance left and above a monitor; corners off every
// monitor moved to 0, 0; the older layout taken as it stands.
TEST_F(MainSettingsTest, PlacementRules) {
    // A corner also counts as off a monitor within 100 pixels of its right or bottom edge. On the
    // first monitor 1179 stays but 1180 (1280 - 100) goes to 0, 0; 1264 is valid again, being 16
    // left of the second monitor. Left 2460 (2560 - 100) and top 800 (900 - 100) fail in the same
    // way.
    struct Case {
        std::vector<uint8_t> Bytes;
        // Stored is false just for the 40-byte record, which fits neither layout and leaves the
        // whole placement at zero.
        bool Stored, Maximized;
        // The size expected after Load. 50 x 20 becomes 200 x 100 in a normal 36-byte record, but
        // stays 50 x 20 when the record is maximized or in the older layout.
        int32_t Left, Top, Width, Height;
    } cases[] = {
        {RecordBytes(100, 50, 50, 20, 0, 36, 0), true, false, 100, 50, 200, 100},
        {RecordBytes(-10, -16, 640, 480, 0, 36, 0), true, false, -10, -16, 640, 480},
        {RecordBytes(-20, 10, 640, 480, 0, 36, 0), true, false, 0, 0, 640, 480},
        {RecordBytes(1179, 10, 640, 480, 0, 36, 0), true, false, 1179, 10, 640, 480},
        {RecordBytes(1180, 10, 640, 480, 0, 36, 0), true, false, 0, 0, 640, 480},
        {RecordBytes(1264, 10, 640, 480, 0, 36, 0), true, false, 1264, 10, 640, 480},
        {RecordBytes(2460, 10, 640, 480, 0, 36, 0), true, false, 0, 0, 640, 480},
        {RecordBytes(10, 800, 640, 480, 0, 36, 0), true, false, 0, 0, 640, 480},
        {RecordBytes(30, 40, 50, 20, 1, 36, 0), true, true, 30, 40, 50, 20},
        {RecordBytes(30, 40, 50, 20, 0, 124, 0), true, false, 30, 40, 50, 20},
        {RecordBytes(30, 40, 50, 20, 0, 40, 0), false, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        StorePlacement(c.Bytes);
        // A new object for each case, so nothing loaded for the previous record can carry over.
        TMainSettings settings;
        const TMainPlacement p = settings.Load(Monitors, 0).Placement;
        const std::string name = std::to_string(c.Bytes.size()) + " bytes at " + std::to_string(c.Left);
        EXPECT_EQ(p.Stored, c.Stored) << name;
        EXPECT_EQ(p.Maximized, c.Maximized) << name;
        EXPECT_EQ(p.Left, c.Left) << name;
        EXPECT_EQ(p.Top, c.Top) << name;
        EXPECT_EQ(p.Width, c.Width) << name;
        EXPECT_EQ(p.Height, c.Height) << name;
    }
}

// The reserved bytes go back as they came; the GPS state is written beside.
TEST_F(MainSettingsTest, ReservedBytesSurviveACloseAndAStart) {
    std::vector<uint8_t> bytes = RecordBytes(10, 20, 800, 600, 0, 36, 0);
    // Gives each reserved byte a different value, from 17 * 7 = 119 to 35 * 7 = 245, all without
    // wrapping, so a lost, shifted or swapped byte shows.
    for (size_t i = 17; i < 36; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    StorePlacement(bytes);
    TMainSettings settings;
    // Load has to come before Save: p carries no reserved bytes, so the ones expected below can
    // come from nowhere but the stored record.
    settings.Load(Monitors, 0);
    TMainPlacement p;
    p.Stored = true;
    p.Maximized = true;
    p.Left = 40;
    p.Top = 50;
    p.Width = 1000;
    p.Height = 700;
    settings.Save(p, true);
    std::vector<uint8_t> expected = RecordBytes(40, 50, 1000, 700, 1, 36, 0);
    // Bytes 0 to 16 are the new placement; from 17 on the old record must reappear unchanged.
    std::copy(bytes.begin() + 17, bytes.end(), expected.begin() + 17);
    EXPECT_EQ(StoredPlacement(), expected);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(std::string(MainSettingsKey) + "\\GPS"));
    EXPECT_EQ(reg.GetDataType("Active"), rdInteger);
    EXPECT_EQ(reg.ReadInteger("Active"), 1);
    // A first start writes zeros there.
    Store.DeleteKey("Software");
    // A new object over an emptied store, so neither holds the earlier pattern.
    TMainSettings fresh;
    fresh.Load(Monitors, 0);
    fresh.Save(p, false);
    EXPECT_EQ(StoredPlacement(), RecordBytes(40, 50, 1000, 700, 1, 36, 0));
}

// The monitor's pixel size always; a stored one from 0.05 to 0.5 mm over it.
TEST_F(MainSettingsTest, DotPitch) {
    TMainSettings settings;
    settings.Load(Monitors, 0.3);
    EXPECT_EQ(ScreenPixelSize, 0.3) << "no key: the monitor's own";
    for (const auto& [stored, expected] :
         std::vector<std::pair<double, double>>{{0.05, 0.05}, {0.5, 0.5}, {0.04, 0.3}, {0.51, 0.3}, {0.2, 0.2}}) {
        TRegistry reg;
        reg.OpenKey(std::string(MainSettingsKey) + "\\Screen", true);
        reg.WriteFloat("DotPitch", stored);
        // Without this reset the 0.51 case would start from the 0.3 left by the 0.04 case, and
        // would pass even if Load did nothing.
        ScreenPixelSize = 0.25;
        settings.Load(Monitors, 0.3);
        EXPECT_EQ(ScreenPixelSize, expected) << stored;
    }
    TRegistry reg;
    reg.OpenKey(std::string(MainSettingsKey) + "\\Screen", true);
    // The value now has the wrong type, text instead of a float. Load must not throw and must fall
    // back to the monitor's 0.3; the loop left 0.2 behind, so the fallback is visible.
    reg.WriteString("DotPitch", "0.2");
    EXPECT_NO_THROW(settings.Load(Monitors, 0.3));
    EXPECT_EQ(ScreenPixelSize, 0.3);
}

// The text forms the CSV format dialog writes reach the CSV defaults; GPS "Active" is read.
TEST_F(MainSettingsTest, CSVTextFormsAndGPSActive) {
    {
        TRegistry reg;
        reg.OpenKey(std::string(MainSettingsKey) + "\\CSV", true);
        reg.WriteString("Encoding", "ANSI");
        reg.WriteInteger("WriteBOM", 0);
        reg.WriteString("CommaChar", "<TAB>");
        reg.WriteString("QuoteChar", "<none>");
        // Just the first character counts: ",x" gives a comma.
        reg.WriteString("DecimalChar", ",x");
        reg.WriteString("LineTerminator", "lf (unix)");
        // The leading backslash takes the path from the root; without it the key would be sought
        // below the CSV key that reg still has open.
        reg.OpenKey("\\" + std::string(MainSettingsKey) + "\\GPS", true);
        reg.WriteInteger("Active", 1);
    }
    TMainSettings settings;
    EXPECT_TRUE(settings.Load(Monitors, 0).ShowGPS);
    EXPECT_EQ(DefaultCSVEncoding, TCSVEncoding::enANSI);
    EXPECT_FALSE(DefaultCSVWriteBOM);
    EXPECT_EQ(DefaultCSVCommaChar, '\t');
    EXPECT_EQ(DefaultCSVQuoteChar, 0);
    EXPECT_EQ(DefaultCSVDecimalChar, ',');
    EXPECT_EQ(DefaultCSVLineTerminator, "\n");
    {
        TRegistry reg;
        reg.OpenKey(std::string(MainSettingsKey) + "\\CSV", true);
        // Replaces two of the values stored above, to run the other line end and another encoding
        // through the same Load.
        reg.WriteString("LineTerminator", "CR+LF (Windows)");
        reg.WriteString("Encoding", "UTF-16");
    }
    settings.Load(Monitors, 0);
    EXPECT_EQ(DefaultCSVLineTerminator, "\r\n");
    EXPECT_EQ(DefaultCSVEncoding, TCSVEncoding::enUTF16);
}

// The window's first show: GPS that was on starts again, a port that fails leaves it off
// without a word; a refused close leaves GPS running, an agreed one writes the settings.
class MainSettingsWindowTest : public MainSettingsTest {
protected:
    void SetUp() override {
        MainSettingsTest::SetUp();
        SetMessagePump(&Pump);
        SetUIServices(&UI);
        GPSState() = TGPSState{};
    }
    void TearDown() override {
        // The window goes first, while its projects, UI services and settings store are still in
        // place. The base TearDown runs last because it removes the store.
        Form.reset();
        Projects().CloseAll();
        SetUIServices(&QtUIServices());
        SetMessagePump(nullptr);
        GPSState() = TGPSState{};
        MainSettingsTest::TearDown();
    }
    // Call this before Show, since GPS is restarted from these values at the window's first show.
    void StoreGPS(const std::string& Port, const std::string& Protocol, bool Active) {
        TRegistry reg;
        reg.OpenKey(GPSSettingsKey, true);
        reg.WriteString("SerialPort", Port);
        reg.WriteString("Protocol", Protocol);
        reg.WriteInteger("Active", Active ? 1 : 0);
    }
    // Builds a new window and runs the pending events, so that the work of the first show is done
    // when the caller gets the reference.
    TMainForm& Show() {
        Form = std::make_unique<TMainForm>();
        Form->show();
        QApplication::processEvents();
        return *Form;
    }
    TClockPump Pump;
    TScriptedUIServices UI;
    std::unique_ptr<TMainForm> Form;
};

TEST_F(MainSettingsWindowTest, ActiveGPSStartsAgainIgnoringErrors) {
    StoreGPS("/nonexistent/tty", "NMEA", true);
    TMainForm& form = Show();
    EXPECT_FALSE(form.ShowGPS());
    EXPECT_EQ(form.SatNumBtn()->text(), "x");
    EXPECT_TRUE(UI.Prompts().empty()) << "no message at start";

    // Show constructs the new window before its assignment frees the old one, so the old one is
    // dropped here to keep the two from overlapping.
    Form.reset();
    // With the Simulate protocol GPS comes on although the test provides no device.
    StoreGPS("COM1", "Simulate", true);
    TMainForm& again = Show();
    EXPECT_TRUE(again.ShowGPS());
    EXPECT_EQ(again.SatNumBtn()->text(), "0");
    EXPECT_TRUE(again.SatelliteOuterPanel()->isVisible());
    EXPECT_TRUE(again.GPSControl().GPSTimer().Enabled());
    // Closing does not delete the window, which Form still owns, so it can be examined afterwards.
    again.close();
    EXPECT_FALSE(again.GPSControl().GPSTimer().Enabled()) << "closing stops the timer";
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(std::string(MainSettingsKey) + "\\GPS"));
    // The timer has already stopped, yet the stored value is the state from before the close, so
    // the next start turns GPS on again.
    EXPECT_EQ(reg.ReadInteger("Active"), 1) << "GPS was on at the close";
    EXPECT_EQ(StoredPlacement().size(), 36u);
}

// The placement comes back at the first show and goes back at the close, reserved bytes and
// all; a small stored size opens at 200 x 100.
TEST_F(MainSettingsWindowTest, PlacementRoundTrip) {
    std::vector<uint8_t> bytes = RecordBytes(100, 80, 640, 480, 0, 36, 0);
    // Offset 20 lies in the reserved bytes, so this marker must survive the round trip through the
    // window.
    bytes[20] = 0x5A;
    StorePlacement(bytes);
    TMainForm& form = Show();
    EXPECT_FALSE(form.isMaximized());
    EXPECT_EQ(form.geometry(), QRect(100, 80, 640, 480));
    form.close();
    EXPECT_EQ(StoredPlacement(), bytes);

    Form.reset();
    StorePlacement(RecordBytes(30, 40, 50, 20, 0, 36, 0));
    TMainForm& small = Show();
    EXPECT_EQ(small.geometry().width(), 200);
    // The window's own minimum (menu, tool and status bars) may hold it taller than 100.
    EXPECT_EQ(small.geometry().height(), std::max(100, small.minimumSizeHint().height()));
}

// A close refused by a project leaves GPS input as it was; the agreed close then stops it.
TEST_F(MainSettingsWindowTest, ARefusedCloseLeavesGPSRunning) {
    StoreGPS("COM1", "Simulate", true);
    TMainForm& form = Show();
    ASSERT_TRUE(form.ShowGPS());
    TScratchFolder folder("tarvik-gps-close");
    const std::string path = folder.Path("kept.map");
    auto* made = new TProject;
    ASSERT_TRUE(made->New(path));
    // The project exists on disk now; this reference is given up before the list opens the same
    // file.
    TProject::Release(made);
    TProject* project = Projects().AddLocation(path, false, "");
    form.ActivateProject(project);
    project->SetModified(true);
    // Answers are queued before the prompt appears. The modified flag makes the close ask, and
    // Cancel refuses it.
    UI.AnswerMessage(mrCancel);
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.ShowGPS());
    EXPECT_TRUE(form.GPSControl().GPSTimer().Enabled());
    EXPECT_EQ(form.SatNumBtn()->text(), "0");
    // The project is still modified after the refusal, so the second close asks again; No lets it
    // go on without saving.
    UI.AnswerMessage(mrNo);
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.GPSControl().GPSTimer().Enabled());
}

}  // namespace
}  // namespace tarvik
