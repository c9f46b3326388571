/*
 * Tests the commands that measure on a map (distance, area, perimeter, centroid), the links built
 * for a web map, and the choice of a route through a network, all without a window. A recording
 * host stands between the measuring object and a real draw target: a command stores a prompt and a
 * timed callback in it, and the test plays the timer by calling Tick. State is shared through the
 * target's tags and the host's click mode, so a test can change either between ticks and see how
 * the prompt reacts. The UI services and the settings store are process-wide pointers that a test
 * installs before use and withdraws before the object behind them dies.
 */
#include "app/MapMeasure.h"

#include "MapTestProject.h"

#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/Network.h"
#include "platform/os/Registry.h"
#include "platform/os/Shell.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace tarvik {
namespace {

// A map surface that records what the commands ask of it.
class TRecordingMeasureHost : public IMapMeasureHost {
public:
    explicit TRecordingMeasureHost(TDrawTarget* Target) : FTarget(Target) {}
    TDrawTarget* MeasureTarget() override { return FTarget; }
    // Counts each call, even one that sets the mode already in force, so a test can tell a
    // repeated set from a mode left alone. Tests that write ClickMode directly, to play the user
    // picking a tool, do not raise the count.
    void SetMeasureClickMode(TClickMode Mode) override {
        ClickMode = Mode;
        ++ModeSets;
    }
    TClickMode MeasureClickMode() override { return ClickMode; }
    // Text and callback are replaced together, so a prompt given with an empty callback also stops
    // the ticking.
    void SetMeasurePrompt(const std::string& Text, const TNotifyEvent& Timed) override {
        Prompt = Text;
        Callback = Timed;
        ++Prompts;
    }
    void RepaintMeasure() override { ++Repaints; }
    void InvalidateMeasure() override { ++Invalidates; }
    // Unlike the other calls, which are only recorded, this one really changes the target, because
    // the commands read its tags again afterwards.
    void ClearMeasureTags() override {
        FTarget->Tags().Clear();
        FTarget->Selections().Clear();
    }
    // One tick of the prompt strip's timer.
    void Tick() {
        // The callback is empty before the first prompt and after a prompt has ended; a tick then
        // does nothing.
        if (Callback) Callback(nullptr);
    }

    TClickMode ClickMode = TClickMode::cmTag;
    std::string Prompt;
    TNotifyEvent Callback;
    int Prompts = 0, Repaints = 0, Invalidates = 0, ModeSets = 0;

private:
    // Not owned: the target must outlive the host.
    TDrawTarget* FTarget;
};

class MapMeasureTest : public ::testing::Test {
protected:
    MapMeasureTest() { SetUIServices(&FUI); }
    // The destructor body runs before the members are destroyed, so the global pointer is
    // withdrawn while FUI still exists.
    ~MapMeasureTest() override { SetUIServices(nullptr); }

    // The order of declaration matters: the target is built on the project, the host on the target
    // and the measuring object on the host, and destruction runs the other way round.
    TScriptedUIServices FUI;
    TMapTestProject H;
    TDrawTarget Target{H.Project};
    TRecordingMeasureHost Host{&Target};
    TMapMeasure Measure{Host};
};

TEST_F(MapMeasureTest, DistanceKeepsTheLastTwoTagsAndFollowsThem) {
    // With three tags the first added is dropped. The two left are 30 and 40 apart along the axes,
    // which gives the distance 50.
    Target.Tags().AddTag("oldest", 500, 500);
    Target.Tags().AddTag("a", 0, 0);
    Target.Tags().AddTag("b", 30, 40);
    Measure.CalcDistance();
    ASSERT_EQ(Target.Tags().Count(), 2);
    EXPECT_EQ(Target.Tags().GetItem(0)->Text(), "a");
    EXPECT_EQ(Host.Repaints, 1);
    // Calling rfind with position 0 checks only the start of the text, so what follows the number
    // is left open.
    EXPECT_EQ(Host.Prompt.rfind("The direct distance between tags is 50", 0), 0u) << Host.Prompt;
    // The prompt follows a tag that moved.
    Target.Tags().GetItem(1)->SetY(0);
    // The second tag is now at (12, 0) and the first still at (0, 0), hence 12 after the next
    // tick.
    Target.Tags().GetItem(1)->SetX(12);
    Host.Tick();
    EXPECT_EQ(Host.Prompt.rfind("The direct distance between tags is 12", 0), 0u) << Host.Prompt;
}

TEST_F(MapMeasureTest, DistanceWithoutTwoTagsMeasuresByClicking) {
    Target.Tags().AddTag("only", 1, 1);
    Measure.CalcDistance();
    EXPECT_EQ(Host.ClickMode, TClickMode::cmMeasure);
    EXPECT_EQ(Host.Prompts, 0);  // the measuring line reports by itself
    // An automatically made tag is not the user's.
    Target.Tags().AddTag("auto", 9, 9)->SetAutoCreated(true);
    // Called directly, as the timer would call it. The target holds two tags, but the automatic
    // one does not count, so the prompt still asks for clicks.
    Measure.ShowDistance(nullptr);
    EXPECT_EQ(Host.Prompt, "Click to measure distance");
    ASSERT_TRUE(bool(Host.Callback));
    // From (1, 1) to (4, 5) is 3 across and 4 up, so the distance is 5. The automatic tag lies
    // between the two in the list and is passed over, not removed: the count stays 3.
    Target.Tags().AddTag("second", 4, 5);
    Host.Tick();
    EXPECT_EQ(Host.Prompt.rfind("The direct distance between tags is 5", 0), 0u) << Host.Prompt;
    EXPECT_EQ(Target.Tags().Count(), 3);
}

// Measuring by clicking, once the tags were taken away, goes on while the user stays in it: the
// mode is set once, not at each tick (setting it drops the line being measured); a tool chosen
// instead ends the prompt and is not taken back.
TEST_F(MapMeasureTest, LeavingMeasuringByClickingEndsItsPrompt) {
    Target.Tags().AddTag("a", 0, 0);
    Target.Tags().AddTag("b", 3, 4);
    Measure.CalcDistance();
    Target.Tags().Clear();
    Host.Tick();
    EXPECT_EQ(Host.Prompt, "Click to measure distance");
    EXPECT_EQ(Host.ClickMode, TClickMode::cmMeasure);
    EXPECT_EQ(Host.ModeSets, 1);
    Host.Tick();
    Host.Tick();
    EXPECT_EQ(Host.Prompt, "Click to measure distance") << "still measuring";
    EXPECT_EQ(Host.ModeSets, 1) << "the line being measured is left alone";
    // Written to the field and not through SetMeasureClickMode, as a change that the measuring
    // object did not ask for.
    Host.ClickMode = TClickMode::cmZoomIn;
    Host.Tick();
    EXPECT_EQ(Host.Prompt, "");
    EXPECT_FALSE(bool(Host.Callback));
    EXPECT_EQ(Host.ClickMode, TClickMode::cmZoomIn) << "the tool chosen stays";
}

TEST_F(MapMeasureTest, CommandsWithNothingSelectedWaitOnTheTimedPrompt) {
    struct TCase {
        const char* Name;
        void (TMapMeasure::*Command)();
        const char* Prompt;
    } cases[] = {
        {"area", &TMapMeasure::CalcArea, "Select one or more polygons"},
        {"perimeter", &TMapMeasure::CalcPerimeter, "Select a feature"},
        {"centroid", &TMapMeasure::CalcCentroid, "Select a feature"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Both are reset for each case, so that the tag mode and the callback checked below come
        // from this command and not from the one before.
        Host.ClickMode = TClickMode::cmMeasure;
        Host.Callback = TNotifyEvent();
        (Measure.*c.Command)();
        EXPECT_EQ(Host.Prompt, c.Prompt);
        EXPECT_EQ(Host.ClickMode, TClickMode::cmTag);
        ASSERT_TRUE(bool(Host.Callback));
        // Ticks with nothing selected change nothing and raise nothing.
        Host.Tick();
        Host.Tick();
        EXPECT_EQ(Host.Prompt, c.Prompt);
        EXPECT_TRUE(bool(Host.Callback));
    }
    // None of the three commands copied a result, as there was none.
    EXPECT_EQ(FUI.ClipboardText(), "");
}

TEST_F(MapMeasureTest, CentroidDropsPointTagsAndClearsSeveralFeatureTags) {
    Target.Tags().AddTag("one", 1, 1);
    Target.Tags().AddTag("two", 2, 2);
    Measure.CalcCentroid();
    EXPECT_EQ(Target.Tags().Count(), 0);
    EXPECT_EQ(Host.Prompt, "Select a feature");
}

// The cut between levels 16 and 15 lies just above 12000, which itself still gives 16. At the near
// end the level stops rising: 1000 and 1 both give 19.
TEST(WebMapTest, ZoomLevelFromScale) {
    const struct {
        double Scale;
        int32_t Level;
    } cases[] = {{12000, 16}, {2000000, 8}, {1000, 19}, {1, 19}, {11999, 16}, {12002, 15},
                 {750000001, 0}, {374000000, 1}};
    for (const auto& c : cases) EXPECT_EQ(WebMapZoomLevel(c.Scale), c.Level) << "1:" << c.Scale;
}

// The length follows the zoom: zoom + 8 divided by 3, rounded up, gives the characters, and the
// remainder gives the trailing dashes. Zoom 15 gives 23, so 8 characters and 2 dashes; zoom 16
// gives 24, so 8 and none; zoom 17 gives 25, so 9 and 1.
TEST(WebMapTest, ShortCodes) {
    const struct {
        int32_t Zoom;
        double Lat, Lon;
        const char* Code;
    } cases[] = {
        {15, 0, 0, "wAAAAAAA--"},
        {16, 0, 0, "wAAAAAAA"},
        {17, 0, 0, "wAAAAAAAA-"},
        {0, 0, 0, "wAA--"},
        // The south-west corner is all zero bits.
        {4, -90, -180, "AAAA"},
        // Worked out by a separate 64-bit interleave; the last carries into the second half.
        {10, 51.5, -0.1, "euut9u"},
        {18, 59.9, 10.75, "0TuNIP7YZ--"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OsmShortCode(c.Zoom, c.Lat, c.Lon), c.Code) << c.Zoom << " " << c.Lat << "," << c.Lon;
}

TEST(WebMapTest, ObjectLinksAndAddressesFromTheSettings) {
    TMemorySettingsStore store;
    SetSettingsStore(&store);
    // Read while the store is still empty, so this is the built-in address.
    const std::string base = WebMapAddress();
    EXPECT_EQ(WebMapObjectLink("W123456"), base + "way/123456");
    EXPECT_EQ(WebMapObjectLink("N7"), base + "node/7");
    // Of the 25 digits only the first 20 reach the link.
    EXPECT_EQ(WebMapObjectLink("R" + std::string(25, '1')), base + "relation/" + std::string(20, '1'));
    for (const char* key : {"", "X123", "w1", "123"}) EXPECT_EQ(WebMapObjectLink(key), "") << key;
    // A key is one capital N, W or R followed by at least one digit and nothing else.
    const struct {
        const char* Key;
        bool Object;
    } keys[] = {{"W123456", true}, {"N1", true}, {"R0", true}, {"W", false}, {"W12a", false}, {"Q12", false},
                {"n12", false}};
    for (const auto& k : keys) EXPECT_EQ(IsWebMapObjectKey(k.Key), k.Object) << k.Key;
    {
        // The block ends the registry object's life before the settings are read back.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("\\Software\\Tarvik GIS\\4", true));
        // Given without a closing slash, which the links below add; the short address has one and
        // comes back unchanged.
        reg.WriteString("WebMapAddress", "http://127.0.0.1:8111");
        reg.WriteString("WebMapShortAddress", "http://127.0.0.1:8112/");
    }
    EXPECT_EQ(WebMapObjectLink("W123456"), "http://127.0.0.1:8111/way/123456");
    // At this zoom the coordinates are rounded to four decimals: 51.50012 becomes 51.5001 and
    // -0.12346 becomes -0.1235.
    EXPECT_EQ(WebMapLongLink(16, 51.50012, -0.12346), "http://127.0.0.1:8111/#map=16/51.5001/-0.1235");
    EXPECT_EQ(WebMapShortAddress(), "http://127.0.0.1:8112/");
    SetSettingsStore(nullptr);
}

// A network of three two-way links in a row, 1-2-3-4, and a spur 2-5; a second network apart.
class OptimalRouteTest : public ::testing::Test {
protected:
    OptimalRouteTest() {
        Net = H.Project->GeoFeatures()->New("Roads", TFeatureType::ftNetwork, false, nullptr);
        Links = Net->ChildFeatures()->New("Links", TFeatureType::ftLines, false, nullptr);
        Nodes = Net->ChildFeatures()->New("Nodes", TFeatureType::ftSymbol, false, nullptr);
        TNetwork& g = *Net->GetNetwork();
        // Two-way links: a record each way under one id.
        for (const auto& [id, from, to] : {std::tuple{11, 1, 2}, {12, 2, 3}, {13, 3, 4}, {14, 2, 5}}) {
            g.AddLink(id, from, to, 10, 10, 0, 0);
            g.AddLink(id, to, from, 10, 10, 0, 0);
        }
        Other = H.Project->GeoFeatures()->New("Rivers", TFeatureType::ftNetwork, false, nullptr);
        OtherLinks = Other->ChildFeatures()->New("Links", TFeatureType::ftLines, false, nullptr);
        // The second network has a node class too, so a selection across both fails for being in
        // two networks and not for lacking nodes.
        Other->ChildFeatures()->New("Nodes", TFeatureType::ftSymbol, false, nullptr);
        Plain = H.Project->GeoFeatures()->New("Parcels", TFeatureType::ftArea, false, nullptr);
    }

    // Returns the message of the error raised, or an empty string when collecting succeeds, so an
    // unexpected success shows as a mismatch.
    std::string CollectError(const std::vector<TRouteCandidate>& Candidates) {
        std::vector<TRouteElement> elements;
        try {
            CollectRouteElements(Candidates, elements);
        } catch (const Exception& e) {
            return e.Message();
        }
        return "";
    }

    TMapTestProject H;
    TGeoFeature *Net, *Links, *Nodes, *Other, *OtherLinks, *Plain;
};

TEST_F(OptimalRouteTest, AdjacentLinksGiveExactlyThoseLinks) {
    std::vector<TRouteElement> elements;
    EXPECT_EQ(CollectRouteElements({{Links, "11"}, {Links, "12"}}, elements), Net);
    // An element holds from, to and link id. Link 11 is recorded both ways, but is taken once, in
    // the direction added first.
    ASSERT_EQ(elements, (std::vector<TRouteElement>{{1, 2, 11}, {2, 3, 12}}));
    EXPECT_EQ(RouteLinkIds(*Net->GetNetwork(), OrderRouteElements(*Net->GetNetwork(), elements)),
              (std::vector<int32_t>{11, 12}));
}

TEST_F(OptimalRouteTest, RouteThroughLinksAndNodesFillsTheGaps) {
    TNetwork& g = *Net->GetNetwork();
    std::vector<TRouteElement> elements;
    // A link, then a node two links away; an unknown link and node add nothing.
    CollectRouteElements({{Links, "11"}, {Nodes, "4"}, {Links, "99"}, {Nodes, "77"}}, elements);
    // A node stop has no far end and no link, shown by -1 and 0.
    ASSERT_EQ(elements, (std::vector<TRouteElement>{{1, 2, 11}, {4, -1, 0}}));
    // Link 11 ends at node 2, and the way from there to node 4 brings in links 12 and 13, which
    // were not selected.
    EXPECT_EQ(RouteLinkIds(g, elements), (std::vector<int32_t>{11, 12, 13}));
    // Three stops are ordered into the cheapest tour: the spur's end lies off the straight way.
    const std::vector<TRouteElement> three = {{1, -1, 0}, {4, -1, 0}, {5, -1, 0}};
    const std::vector<TRouteElement> ordered = OrderRouteElements(g, three);
    ASSERT_EQ(ordered.size(), 3u);
    std::vector<int32_t> ids = RouteLinkIds(g, ordered);
    // Node 5 is a dead end, so a tour with it in the middle goes over link 14 twice: 11, 14, 14,
    // 12, 13. Sorting and dropping repeats compares only which links are used, whatever the order
    // of the stops.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(ids, (std::vector<int32_t>{11, 12, 13, 14}));
}

TEST_F(OptimalRouteTest, SelectionsThatAreNotOneNetworkFail) {
    const struct {
        const char* Name;
        std::vector<TRouteCandidate> Candidates;
        std::string Message;
    } cases[] = {
        {"two networks", {{Links, "11"}, {OtherLinks, "1"}}, "Selection contains multiple networks"},
        {"not in a network", {{Links, "11"}, {Plain, "P7"}}, "Feature \"P7\" is not a network element"},
        {"a network class itself", {{Net, "N"}}, "Feature \"N\" is not a network element"},
    };
    // The message quotes the key of the candidate that failed. Rivers has no link 1, so its case
    // fails on the class alone, before the key could matter.
    for (const auto& c : cases) EXPECT_EQ(CollectError(c.Candidates), c.Message) << c.Name;
    // A network without its node class.
    TGeoFeature* bare = H.Project->GeoFeatures()->New("Bare", TFeatureType::ftNetwork, false, nullptr);
    TGeoFeature* bareLinks = bare->ChildFeatures()->New("Links", TFeatureType::ftLines, false, nullptr);
    EXPECT_EQ(CollectError({{bareLinks, "1"}}), "Network \"Bare\" does not have nodes");
    // A key that is not a whole number fails as a conversion does.
    std::vector<TRouteElement> elements;
    // Contrast with the unknown number 99, which is skipped without an error.
    EXPECT_ANY_THROW(CollectRouteElements({{Links, "eleven"}}, elements));
}

TEST_F(OptimalRouteTest, TooFewStopsChangeNothing) {
    TDrawTarget target(H.Project);
    TRecordingMeasureHost host(&target);
    TMapMeasure measure(host);
    TScriptedUIServices ui;
    SetUIServices(&ui);
    measure.OptimalRouteSelect();
    SetUIServices(nullptr);
    // Stops the test here if no prompt was shown, since back() on an empty vector is undefined.
    ASSERT_EQ(ui.Prompts().size(), 1u);
    EXPECT_EQ(ui.Prompts().back().Text, "Select at least 2 links or nodes of a network");
    // No redraw was asked for.
    EXPECT_EQ(host.Invalidates, 0);
}

}  // namespace
}  // namespace tarvik
