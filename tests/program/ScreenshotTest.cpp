// A screenshot run takes its picture of the finished map. Right after the start-up zoom the map
// panel shows the last picture scaled to the new position, blocky and without the tag, while the
// new one is drawn behind it.
#include "ProgramFixture.h"

#include "app/CommandLine.h"
#include "app/Main.h"
#include "app/MapPanel.h"
#include "app/MapWindow.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/CustomFeatures.h"
#include "symbology/Display.h"

#include <QElapsedTimer>

#include <optional>
#include <string>

namespace tarvik::program_test {
namespace {

class ScreenshotTest : public TProgramCommandsTest {};

struct TStartup {
    TMainForm* Form = nullptr;
    bool Done = false;
    bool DrawnWhenDone = false;
    std::optional<bool> Drawn;
};

TEST_F(ScreenshotTest, WaitsForTheMapOfTheStartupZoom) {
    CommandList().SetParameters({CopyDemo("demo"), "display=Countries", "key=AUS", "scale=30000000"});
    TStartup startup;
    {
        TMainForm form;
        startup.Form = &form;
        form.OnStartupDone = TNotifyEvent(
            [](void* context, TObject*) {
                auto& s = *static_cast<TStartup*>(context);
                s.Done = true;
                s.DrawnWhenDone = s.Form->MapsDrawn();
                CallWhenMapsDrawn(*s.Form, 60000, [&s](bool Drawn) { s.Drawn = Drawn; });
            },
            &startup);
        form.show();
        QElapsedTimer clock;
        clock.start();
        while (!startup.Drawn && clock.elapsed() < 90000) QApplication::processEvents(QEventLoop::AllEvents, 20);

        ASSERT_TRUE(startup.Done);
        ASSERT_TRUE(startup.Drawn.has_value()) << "the wait never ended";
        EXPECT_FALSE(startup.DrawnWhenDone) << "the start-up zoom left nothing to draw: the test shows nothing";
        EXPECT_TRUE(*startup.Drawn);
        ASSERT_EQ(form.MapWindows().size(), 1u);
        TMapPanel* map = form.MapWindows()[0]->Map();
        EXPECT_TRUE(map->DrawFinished());
        EXPECT_FALSE(map->Drawing());
        EXPECT_GE(map->DrawCount(), 1);
        EXPECT_GE(map->PrimaryMap()->Tags().Count(), 1) << "the zoom to the key tags it";
        // Every continent's member of the group holds the class's keys: the tag names the
        // member whose query filed the country.
        const TSelections& chosen = map->PrimaryMap()->Selections();
        ASSERT_EQ(chosen.Count(), 1);
        ASSERT_TRUE(chosen.GetItem(0)->Display() && chosen.GetItem(0)->Display()->Feature());
        EXPECT_EQ(chosen.GetItem(0)->Display()->Feature()->GetName(), "Oceania");
        form.close();
    }
}

}  // namespace
}  // namespace tarvik::program_test
