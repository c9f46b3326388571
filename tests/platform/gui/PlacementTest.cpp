#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QWidget>

#include <vector>

namespace tarvik {
namespace {

TEST(Placement, BelowOrAboveAControl) {
    const TRect area{0, 0, 1000, 700};
    // A 300 x 200 window opened from a control 80 x 20.
    struct Case {
        TRect Control;
        TPoint Expected;
    };
    const Case cases[] = {
        {{100, 100, 180, 120}, {100, 120}},  // below, left edges aligned
        {{800, 100, 880, 120}, {580, 120}},  // no room on the right: right edges aligned
        {{100, 600, 180, 620}, {100, 400}},  // no room below: just above
        {{800, 650, 880, 670}, {580, 450}},  // both
        // Touching the edge exactly counts as crossing it.
        {{700, 100, 780, 120}, {480, 120}},
        {{100, 480, 180, 500}, {100, 280}},
    };
    for (const Case& c : cases) EXPECT_EQ(PlaceBelowControl(c.Control, 300, 200, area), c.Expected);
    // A window wider and taller than the room on either side: below and clamped.
    EXPECT_EQ(PlaceBelowControl({400, 300, 480, 320}, 950, 650, area), (TPoint{50, 50}));
}

TEST(Placement, NearestMonitor) {
    // Two monitors side by side and a third below the second.
    const std::vector<TRect> monitors{{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}, {1920, 1024, 3200, 2048}};
    struct Case {
        TPoint P;
        int Expected;
    };
    const Case cases[] = {
        {{10, 10}, 0},       {{1919, 500}, 0},   {{1920, 500}, 1},   {{3199, 1023}, 1},
        {{2000, 1024}, 2},   {{100, 1500}, 0},   // below the first: nearest is the first
        {{5000, 100}, 1},    {{-300, -300}, 0},  {{2500, 5000}, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(NearestMonitor(c.P, monitors), c.Expected) << c.P.X << "," << c.P.Y;
    EXPECT_EQ(NearestMonitor({0, 0}, {}), -1);
    // The bottom-right corner of a monitor's work area takes the window's bottom-right corner.
    const TRect work = monitors[1];
    EXPECT_EQ(PlaceInsideWorkArea(CentreOnPoint({work.Right - 1, work.Bottom - 1}, 300, 200), 300, 200, work),
              (TRect{2900, 824, 3200, 1024}));
}

TEST(Placement, FormBelowAButton) {
    QWidget host;
    const TRect work = QtUIServices().WorkAreaNear({10, 10});
    host.setGeometry(work.Left + 20, work.Top + 20, 200, 60);
    auto* button = new QPushButton("...", &host);
    button->setGeometry(10, 10, 80, 25);
    host.show();
    QWidget form;
    form.resize(150, 100);
    PlaceFormBelowControl(&form, button);
    // Placed before it has a frame of its own, shown with it: the frame's corner is the one
    // reckoned.
    form.show();
    const QPoint p = button->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(p.x(), p.y() + button->height()));
}

}  // namespace
}  // namespace tarvik
