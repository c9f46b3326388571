/*
 * Tests how a start-up command line or an entity key becomes calls on a map, and how a timed wait
 * keeps messages running. A recording map implements the map interface and writes the calls that
 * matter as text, so a test compares one list that covers order, arguments and flags. The wait
 * runs on a fake clock that moves only when messages are processed.
 */
#include "app/CommandLine.h"
#include "app/Main.h"
#include "app/MapControl.h"
#include "platform/os/Clock.h"
#include "platform/os/MessagePump.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Derives from TObject so that the map can hand it out as a display and get its name back when it
// is passed in again.
class TRecordedDisplay : public TObject {
public:
    explicit TRecordedDisplay(std::string name) : Name(std::move(name)) {}
    std::string Name;
};

// A map whose active view has the displays "Erven" and "Streets"; "Structures" is in another
// view, with the entity keys 7 and -5.
class TRecordingMap : public IMapControl {
public:
    // Only a non-null marker that says a project is open; it points at no project and must not be
    // followed. A test sets it to null for a map without one.
    TProject* ProjectValue = reinterpret_cast<TProject*>(this);
    std::string View;
    std::vector<std::string> Calls;
    TRecordedDisplay Erven{"Erven"}, Streets{"Streets"}, Structures{"Structures"};

    TProject* Project() const override { return ProjectValue; }
    std::string ActiveViewName() const override { return View; }
    void SetActiveViewName(const std::string& Name) override {
        View = Name;
        Calls.push_back("view " + Name);
    }
    TObject* DisplayByName(const std::string& Name) override {
        if (Name == "Erven") return &Erven;
        if (Name == "Streets") return &Streets;
        return nullptr;
    }
    // Looks beyond the active view, so "Structures" is found here but not through DisplayByName.
    TObject* DisplayInViews(const std::string& Name) override {
        return Name == "Structures" ? &Structures : DisplayByName(Name);
    }
    // The call is recorded before the result is decided, so failed zooms are listed too. A scale
    // of 0 or less leaves out the "1:" part, and a null display is written as "-".
    bool ZoomEntityKeyScale(TObject* Display, const std::string& Key, bool Tag, bool RemoveTags,
                            double Scale) override {
        auto* d = static_cast<TRecordedDisplay*>(Display);
        Calls.push_back("zoom " + (d ? d->Name : "-") + " " + Key + (Tag ? " tag" : "") + (RemoveTags ? " clear" : "") +
                        (Scale > 0 ? " 1:" + std::to_string(static_cast<long long>(Scale)) : ""));
        // Any other display or key counts as not found, which is what leads ZoomToKey to clear the
        // tags.
        return d == &Structures && (Key == "7" || Key == "-5");
    }
    bool ZoomEntityKey(TObject* Display, const std::string& Key, bool Tag, bool RemoveTags) override {
        // Scale 0 means none given, so the record has no scale part.
        return ZoomEntityKeyScale(Display, Key, Tag, RemoveTags, 0);
    }
    void ClearTags() override { Calls.push_back("clear tags"); }
    bool ZoomEntityId(TGeoFeature*, int64_t, bool, bool, double) override { return false; }
    void ZoomCoordPointScale(const TDPoint&, double, bool) override {}
    bool RedrawEnabled() const override { return true; }
    void SetRedrawEnabled(bool) override {}
    void InvalidateMap() override {}
    void StopDrawing() override {}
    void SetTrackGPSPos(bool) override {}
    void* AutomationMap() override { return this; }
};

TEST(StartupZoomTest, Decisions) {
    struct Case {
        std::string CommandLine;
        std::vector<std::string> Calls;
    };
    const Case cases[] = {
        {"p a.map view=Streets display=Erven key=1234 scale=2500",
         {"view Streets", "zoom Erven 1234 tag 1:2500"}},
        // No usable scale: the zoom routine chooses.
        {"p a.map display=Erven key=1234 scale=0", {"zoom Erven 1234 tag"}},
        {"p a.map display=Erven key=1234", {"zoom Erven 1234 tag"}},
        {"p a.map display=Erven key=1234 scale=big", {"zoom Erven 1234 tag"}},
        {"p a.map display=Erven key=1234 scale=-3", {"zoom Erven 1234 tag"}},
        // Unknown or missing display, or no key: nothing further.
        {"p a.map view=Streets display=Nowhere key=1", {"view Streets"}},
        {"p a.map key=1", {}},
        {"p a.map display=Erven", {}},
        {"p a.map", {}},
    };
    for (const Case& c : cases) {
        TCommandList list;
        list.SetCommandLine(c.CommandLine);
        // A new map for each case, so that calls do not pile up from one to the next.
        TRecordingMap map;
        StartupZoom(list, &map, '.');
        EXPECT_EQ(map.Calls, c.Calls) << c.CommandLine;
    }
    TCommandList list;
    list.SetCommandLine("p a.map display=Erven key=1");
    StartupZoom(list, nullptr, '.');  // no active map: nothing, no crash
}

TEST(StartupZoomTest, ScaleInTheUsersLocale) {
    TCommandList list;
    list.SetCommandLine("p a.map display=Erven key=9 scale=2500,0");
    TRecordingMap map;
    // With a comma as the decimal separator, "2500,0" is read as 2500.
    StartupZoom(list, &map, ',');
    EXPECT_EQ(map.Calls, (std::vector<std::string>{"zoom Erven 9 tag 1:2500"}));
}

TEST(StartupZoomTest, ZoomToKey) {
    struct Case {
        int32_t Key;
        std::vector<std::string> Calls;
    };
    const Case cases[] = {
        {7, {"zoom Structures 7 tag clear 1:5000"}},
        {-5, {"zoom Structures -5 tag clear 1:5000"}},
        // An unknown key clears the tags instead.
        {8, {"zoom Structures 8 tag clear 1:5000", "clear tags"}},
    };
    for (const Case& c : cases) {
        TRecordingMap map;
        ZoomToKey(&map, c.Key);
        EXPECT_EQ(map.Calls, c.Calls);
    }
    TRecordingMap noProject;
    noProject.ProjectValue = nullptr;
    ZoomToKey(&noProject, 7);
    EXPECT_TRUE(noProject.Calls.empty());
    // Nothing can be recorded without a map; the call only has to return.
    ZoomToKey(nullptr, 7);
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

// Plays the passing of time: each round of messages moves the clock on by 40 ms. The clock arrives
// as the untyped pointer given to the event.
void Tick(void* clock, TObject*) { static_cast<TFakeClock*>(clock)->Advance(40); }

TEST(StartupZoomTest, WaitWithMessagesPumpsUntilTheTimeHasPassed) {
    TFakeClock clock;
    // Starting 100 ms before 2^32, the third round (120 ms) carries the count past the wrap to 20.
    clock.Advance(4294967296.0 - 100);  // the wait spans the wrap of the tick count
    TClock* previous = SetClock(&clock);
    THeadlessMessagePump pump;
    // Without this the clock would stand still and the wait could not end.
    pump.OnProcessMessages = TNotifyEvent(&Tick, &clock);
    SetMessagePump(&pump);
    WaitWithMessages(1500);
    // The pump and the clock are local objects, so both are taken out of use before they go out of
    // scope.
    SetMessagePump(nullptr);
    SetClock(previous);
    // After 37 rounds only 1480 ms have passed; the 38th reaches 1520.
    EXPECT_EQ(pump.ProcessCount, 38);  // 38 x 40 ms >= 1500 ms
}

}  // namespace
}  // namespace tarvik
