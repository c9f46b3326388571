// The progress window and its process handlers on a fake clock; the splash window on the
// real one.
#include "platform/gui/Application.h"
#include "platform/gui/MapSplash.h"
#include "platform/gui/ProgressWindow.h"
#include "platform/os/Clock.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

using namespace tarvik;

namespace {

class FakeClockScope {
public:
    FakeClockScope() : FPrevious(SetClock(&Fake)) {}
    ~FakeClockScope() { SetClock(FPrevious); }
    TFakeClock Fake;

private:
    TClock* FPrevious;
};

struct CancelCounter : TObject {
    int Count = 0;
    void Cancelled(TObject*) { ++Count; }
};

}  // namespace

TEST(ProcessHandler, ProgressOfNestedStages) {
    FakeClockScope clock;
    {
        TProcessHandler root(nullptr, "Merging feature classes", 0, 1, 1);
        EXPECT_EQ(TProcessHandler::Root(), &root);
        {
            TProcessHandler first(nullptr, "", 0, 10, 0.25);
            EXPECT_EQ(first.Caption(), "Merging feature classes");
            EXPECT_EQ(first.Parent(), &root);
            first.SetPos(10);
        }
        EXPECT_EQ(TProcessHandler::Current(), &root);
        TProcessHandler second(nullptr, "Stage 2", 0, 200, 0.5);
        second.SetPos(50);
        EXPECT_DOUBLE_EQ(second.Progress(), 0.25);
        EXPECT_DOUBLE_EQ(root.Progress(), 0.375);
        second.SetPos(500);  // clamped to Max
        EXPECT_DOUBLE_EQ(second.Pos(), 200);
        // Stopping any stage stops the chain from the root down.
        second.SetStop(true);
        EXPECT_TRUE(root.Stop());
        EXPECT_TRUE(second.Stop());
    }
    EXPECT_EQ(TProcessHandler::Root(), nullptr);
    EXPECT_EQ(TProcessHandler::Current(), nullptr);
}

// The status bar shows the stage at work and, once the work is over, what it showed before;
// a text another part of the program put there during the work stays.
TEST(ProcessHandler, StatusBarTextComesBackWhenTheWorkEnds) {
    FakeClockScope clock;
    TApplication& app = *Application();
    app.SetHint("Ready");
    {
        TProcessHandler root(nullptr, "Creating metafile...", 0, 1, 1);
        EXPECT_EQ(app.Hint(), "Creating metafile...");
        {
            TProcessHandler stage(nullptr, "Drawing layer", 0, 1, 1);
            EXPECT_EQ(app.Hint(), "Drawing layer");
        }
        EXPECT_EQ(app.Hint(), "Creating metafile...");
    }
    EXPECT_EQ(app.Hint(), "Ready");
    {
        TProcessHandler root(nullptr, "Creating bitmap...", 0, 1, 1);
        app.SetHint("3 features imported");
    }
    EXPECT_EQ(app.Hint(), "3 features imported");
    app.SetHint("");
}

TEST(ProcessHandler, ShortWorkNeverShowsTheWindow) {
    FakeClockScope clock;
    {
        TProcessHandler root(nullptr, "Quick", 0, 100, 1);
        for (int i = 1; i <= 100; ++i) {
            clock.Fake.Advance(15);  // 1.5 s in all
            root.SetPos(i);
        }
        EXPECT_FALSE(TProgressForm::Instance()->isVisible());
    }
    EXPECT_FALSE(TProgressForm::Instance()->isVisible());
}

TEST(ProcessHandler, LongWorkShowsProgressAndStopsOnCancel) {
    FakeClockScope clock;
    QWidget mainWindow;
    mainWindow.show();
    CancelCounter cancels;
    int done = 0;
    {
        TProcessHandler root(nullptr, "Rendering", 0, 1, 1);
        TProcessHandler work(nullptr, "Drawing layer", 0, 100, 1);
        work.CancelHandler = MakeMethod(&cancels, &CancelCounter::Cancelled);
        TProgressForm* form = TProgressForm::Instance();
        for (int i = 1; i <= 100 && !work.Stop(); ++i) {
            clock.Fake.Advance(6000);  // ten minutes for the whole work
            work.SetPos(i);
            ++done;
            if (i == 1) {
                // Not yet estimated: the window appears at the first breath.
                EXPECT_TRUE(form->isVisible());
                EXPECT_FALSE(mainWindow.isEnabled());
                EXPECT_EQ(form->TimeLabel->text(), "Please wait...");
            }
            if (i == 4) {
                EXPECT_EQ(form->TimeLabel->text(), "Please wait...");  // below 5 %
            }
            if (i == 20) {
                EXPECT_EQ(form->ProgressBar->value(), 20);
                // Started at 6 s with 1 %, 6 s per percent: the end at 606 s, now 120 s.
                EXPECT_EQ(form->TimeLabel->text(), "8 Minutes remaining...");
                EXPECT_EQ(form->windowTitle(), "Drawing layer");
            }
            if (i == 30) form->Button1->click();
        }
        EXPECT_TRUE(form->Stop);
        EXPECT_TRUE(root.Stop());
        EXPECT_EQ(cancels.Count, 1);
    }
    EXPECT_EQ(done, 30);
    EXPECT_FALSE(TProgressForm::Instance()->isVisible());
    EXPECT_TRUE(mainWindow.isEnabled());
    // A new piece of work starts uncancelled.
    TProcessHandler again(nullptr, "Again", 0, 1, 1);
    EXPECT_FALSE(again.Stop());
    EXPECT_FALSE(TProgressForm::Instance()->Stop);
}

TEST(ProgressForm, RemainingTimeTexts) {
    TProgressForm* form = TProgressForm::GetOrCreate();
    struct Case {
        double Minutes;
        const char* Text;
    };
    const Case cases[] = {
        {-1, "Please wait..."},          {0.4, "<1 Minute remaining..."},
        {1.2, "1 Minute remaining..."},  {2.5, "2 Minutes remaining..."},
        {3.5, "4 Minutes remaining..."}, {95, "95 Minutes remaining..."},
    };
    for (const Case& c : cases) {
        form->SetRemaining(c.Minutes / 1440.0);
        EXPECT_EQ(form->TimeLabel->text(), c.Text) << c.Minutes;
    }
    EXPECT_EQ(form->size(), QSize(298, 72));
    EXPECT_EQ(form->Button1->text(), "Cancel");
}

TEST(SplashForm, ShowsForItsDelayAndWhileLoading) {
    // The delay is clamped when the window shows.
    struct Case {
        double Delay;
        int Interval;
    };
    for (const Case& c : {Case{0, 1500}, Case{30, 10000}, Case{-2, 1500}, Case{0.25, 250}}) {
        auto* splash = new TSplashForm();
        splash->SplashDelay = c.Delay;
        splash->show();
        EXPECT_EQ(splash->Timer1.Interval(), c.Interval) << c.Delay;
        EXPECT_TRUE(splash->Timer1.Enabled());
        splash->Timer1.SetEnabled(false);
        splash->close();
    }

    QPixmap picture(120, 80);
    picture.fill(Qt::red);
    QPointer<TSplashForm> splash = new TSplashForm();
    splash->SetPicture(picture);
    splash->SplashDelay = 0.1;
    splash->show();
    EXPECT_EQ(splash->size(), QSize(120, 80));
    QElapsedTimer clock;
    clock.start();
    // The project is still loading when the delay runs out: the window stays.
    while (clock.elapsed() < 400) QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(splash.isNull());
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->Timer1.Interval(), 1000);
    splash->Loaded = true;
    // Closes at the next whole-second tick, and closing frees it.
    while (!splash.isNull() && clock.elapsed() < 3000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(splash.isNull());
    EXPECT_GE(clock.elapsed(), 1000);
}
