// The stand-in for the view drawing in the map tests: the background, then the view's extent
// as a filled rectangle, in four batches with a progress call after each; it records what it
// drew and can run a step of the test in the middle of a draw, as a user event would. The
// base of the map widget tests installs it with timers on a fake clock and scripted questions.
#pragma once

#include "ClockPump.h"
#include "MapTestProject.h"

#include "core/DelayedEvents.h"
#include "project/ScheduledEvents.h"

#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtServices.h"
#include "platform/os/Clock.h"
#include "platform/os/UIServices.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <QColor>
#include <QPainter>

#include <functional>
#include <vector>

namespace tarvik {

struct TStandInDrawing {
    int Calls = 0;
    std::vector<TDRect> Rects;
    // Runs after the first batch of the given call (1-based).
    int InterruptCall = 0;
    std::function<void()> Interrupt;
};

inline TStandInDrawing& StandIn() {
    static TStandInDrawing s;
    return s;
}

inline const QRgb StandInExtentColour = qRgb(40, 120, 200);

inline void StandInDrawView(TDrawTarget& Target, TMapView& View) {
    TStandInDrawing& s = StandIn();
    ++s.Calls;
    s.Rects.push_back(Target.VisibleRect());
    auto* canvas = dynamic_cast<TQtCanvas*>(Target.Canvas());
    if (!canvas) return;
    QPainter* p = canvas->Painter();
    p->fillRect(QRect(0, 0, Target.PiWidth(), Target.PiHeight()), Qt::white);
    const TRect r = Target.MapRectToPixRect(View.Extent());
    for (int batch = 0; batch < 4; ++batch) {
        const int h = (r.Bottom - r.Top) / 4;
        p->fillRect(QRect(r.Left, r.Top + batch * h, r.Right - r.Left, h), QColor(StandInExtentColour));
        if (batch == 0 && s.Calls == s.InterruptCall && s.Interrupt) s.Interrupt();
        if (Target.DrawProgress()) return;
    }
}

// Timers on a fake clock, scripted questions, the stand-in drawing and an open test project; a
// test shows its widget with ShowMap once it is made.
class TMapWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The program-wide event timer lives until the program ends: make it on the real pump,
        // never on this test's fake one (a view's refresh interval starts it).
        EventTimer();
        SetMessagePump(&FPump);
        SetClock(&FClock);
        SetUIServices(&FUI);
        StandIn() = TStandInDrawing();
        FPrevious = SetDrawViewProc(&StandInDrawView);
        FMap.Project->SetIsOpen(true);
    }
    void TearDown() override {
        SetDrawViewProc(FPrevious);
        SetUIServices(&QtUIServices());
        SetClock(nullptr);
        // Delayed events keep a timer of the pump they were queued on: drop it with the pump.
        ClearDelayedEvents();
        SetMessagePump(nullptr);
    }
    // Shows the widget, lets its size settle and enables redrawing through SetRedrawEnabled: the
    // first draw has ended when this returns.
    template <typename TWidget>
    void ShowMap(TWidget& Widget) {
        Widget.show();
        QApplication::processEvents();
        FPump.Advance(200);
        Widget.SetRedrawEnabled(true);
        FPump.Advance(100);
        Settle();
    }
    void Settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    TClockPump FPump;
    TFakeClock FClock;
    TScriptedUIServices FUI;
    TMapTestProject FMap;
    TDrawViewProc FPrevious = nullptr;
};

}  // namespace tarvik
