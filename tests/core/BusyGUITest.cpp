// The visual busy handler on a fake clock with a window that records what it was told: which
// lines reach the log, when the window shows, and how a task ends (closing by itself, or the
// report with an OK button).
#include "core/BusyGUI.h"
#include "platform/os/Clock.h"
#include "platform/os/MessagePump.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

class TRecordingWindow : public IBusyWindow {
public:
    std::vector<std::string> Lines;
    std::string Caption, Button;
    bool CloseDoneShown = false, CloseDone = false, ProgressShown = false, Hourglass = false;
    bool Shown = false, Busy = false;
    int Position = -1, ShowCount = 0, ModalReports = 0, BusyCount = 0;
    // What the user does while the report is shown.
    std::function<void()> OnModal;

    void ClearLines() override { Lines.clear(); }
    void AppendLine(const std::string& text) override { Lines.push_back(text); }
    void ReplaceLastLine(const std::string& text) override { Lines.back() = text; }
    void SetCaption(const std::string& caption) override { Caption = caption; }
    void SetButtonCaption(const std::string& caption) override { Button = caption; }
    void SetCloseDoneVisible(bool visible) override { CloseDoneShown = visible; }
    bool CloseDoneChecked() const override { return CloseDone; }
    void SetCloseDoneChecked(bool checked) override { CloseDone = checked; }
    void SetProgressVisible(bool visible) override { ProgressShown = visible; }
    void SetProgressPosition(int position) override { Position = position; }
    void SetHourglass(bool on) override { Hourglass = on; }
    bool IsShown() const override { return Shown; }
    void ShowWindow() override {
        Shown = true;
        ++ShowCount;
    }
    void HideWindow() override { Shown = false; }
    void ShowModalReport() override {
        Shown = true;
        ++ModalReports;
        if (OnModal) OnModal();
        Shown = false;
    }
    void BeginBusy() override {
        Busy = true;
        ++BusyCount;
    }
    void EndBusy() override { Busy = false; }
};

class BusyGUI : public ::testing::Test {
protected:
    void SetUp() override {
        Previous = SetClock(&FakeClock);
        Busy = std::make_unique<TBusyGUI>([this] {
            auto window = std::make_unique<TRecordingWindow>();
            Window = window.get();
            return window;
        });
    }
    void TearDown() override {
        Busy.reset();
        SetClock(Previous);
    }
    TFakeClock FakeClock;
    TClock* Previous = nullptr;
    std::unique_ptr<TBusyGUI> Busy;
    TRecordingWindow* Window = nullptr;
};

TEST_F(BusyGUI, InfoLinesNeverShowTheWindowAndItClosesBySelf) {
    Busy->Start("Reading the file...", mtInfo);
    Busy->Chat("Counting", mtInfo);
    Busy->SetProgress(0.426);
    Busy->Stop();
    ASSERT_NE(Window, nullptr);
    EXPECT_EQ(Window->ShowCount, 0);
    EXPECT_EQ(Window->BusyCount, 0);
    EXPECT_TRUE(Busy->Lines().empty());
    EXPECT_EQ(Window->Position, 43);
    EXPECT_FALSE(Window->Hourglass);

    // A fixed line shows the window (with its pending info line first) and disables the
    // rest; a clean end closes it by itself and enables them again.
    Busy->Start("Importing", mtInfo);
    FakeClock.Advance(2600);
    Busy->Chat("Step 1 of 2", mtFixed);
    EXPECT_TRUE(Window->Shown);
    EXPECT_TRUE(Window->Busy);
    EXPECT_EQ(Window->Caption, "Working... 3");
    EXPECT_EQ(Window->Lines, (std::vector<std::string>{"Importing", "Step 1 of 2"}));
    Busy->Stop();
    EXPECT_FALSE(Window->Shown);
    EXPECT_FALSE(Window->Busy);
    EXPECT_EQ(Window->ModalReports, 0);
}

TEST_F(BusyGUI, LogLinesDeduplicateAndTransientLinesReplaceEachOther) {
    Busy->Start("Work", mtNone);
    Busy->Chat("Loading Rivers", mtFixed);
    Busy->Chat("LOADING rivers", mtFixed);
    EXPECT_EQ(Busy->Lines(), (std::vector<std::string>{"Loading Rivers"}));

    // Within 0.25 s of the start: dropped. Then three lines 0.3 s apart: each shown,
    // each replacing the one before; a fixed line replaces the last transient text.
    Busy->Chat("row 1", mtTransient);
    EXPECT_EQ(Busy->Lines().size(), 1u);
    for (const char* row : {"row 100", "row 200", "row 300"}) {
        FakeClock.Advance(300);
        Busy->Chat(row, mtTransient);
        EXPECT_EQ(Busy->Lines().back(), row);
        EXPECT_EQ(Busy->Lines().size(), 2u);
    }
    FakeClock.Advance(100);
    Busy->Chat("row 301", mtTransient);
    EXPECT_EQ(Busy->Lines().back(), "row 300");
    Busy->Chat("Indexing", mtFixed);
    EXPECT_EQ(Busy->Lines(), (std::vector<std::string>{"Loading Rivers", "Indexing"}));
    EXPECT_EQ(Window->Lines, Busy->Lines());
    Busy->Stop();
}

TEST_F(BusyGUI, WarningsErrorsAndStayOpenEndInTheReport) {
    Busy->Start("Import", mtNone);
    Busy->Start("Layer", mtNone);
    Busy->Warn("3 rows skipped");
    Busy->Stop();
    EXPECT_EQ(Window->ModalReports, 0);  // the inner task ends, the outer goes on
    Busy->Error("Disk full");
    bool busyDuringReport = true;
    Window->OnModal = [&] { busyDuringReport = Window->Busy; };
    Busy->Stop();
    EXPECT_EQ(Window->ModalReports, 1);
    EXPECT_FALSE(busyDuringReport);
    EXPECT_EQ(Window->Button, "OK");
    EXPECT_EQ(Window->Caption, "Working... done.");
    EXPECT_FALSE(Window->CloseDoneShown);
    EXPECT_EQ(Window->Lines, (std::vector<std::string>{"3 rows skipped", "Disk full", "----------------------",
                                                      "Completed with warnings:", "3 rows skipped",
                                                      "----------------------", "Completed with errors:",
                                                      "Disk full"}));

    // The next task starts over: cleared log, Abort button, the box checked again.
    Busy->Start("Export", mtNone);
    EXPECT_TRUE(Window->Lines.empty());
    EXPECT_EQ(Window->Button, "Abort");
    EXPECT_TRUE(Window->CloseDone);
    Busy->Chat("Writing", mtFixed);
    Busy->Stop(true);
    EXPECT_EQ(Window->ModalReports, 2);
    EXPECT_EQ(Window->Lines, (std::vector<std::string>{"Writing"}));
}

TEST_F(BusyGUI, AbortSetsTheFlagAndKeepsTheWindow) {
    Busy->Start("Import", mtFixed);
    Busy->Abort();
    EXPECT_TRUE(Busy->Aborted);
    EXPECT_TRUE(Window->Shown);
    EXPECT_EQ(Window->Button, "Abort");
    Busy->Hide();
    EXPECT_FALSE(Window->Shown);
    Busy->Stop();
    EXPECT_FALSE(Busy->ModalStarted());
}

}  // namespace
}  // namespace tarvik
