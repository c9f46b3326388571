/*
 * Draws links and nodes into a small network class and checks which of them are stored, which are
 * refused and with what message. Draw sends an entity through the save with the network check and
 * then the index; the stored id tells whether it was accepted, and Messages collects the boxes
 * shown meanwhile. The network grows from one draw to the next, so the order of the draws decides
 * the outcome of later ones. The last two tests look at how a network class finds its link and
 * node classes and how it opens its stored graph.
 */
#include "OlderProjectSupport.h"
#include "../storage/StoredNetworkWriter.h"

#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/PointList.h"
#include "project/Project.h"
#include "storage/Storage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvik::features_test {
namespace {

using TPoints = std::vector<TDPoint>;

// A network class of an older-store project (links and nodes) with a minimum distance of 10;
// entities are drawn as the editing tools draw them: saved with the network check, then indexed.
class NetworkEditCheckTest : public TOlderProjectTest {
protected:
    void SetUp() override {
        TOlderProjectTest::SetUp();
        Older = NewOlderProject();
        NewNetwork();
    }
    // The counter gives each network a new name, so a test may ask for a second one in the same
    // project. Links and nodes are told apart by the type of the two child classes.
    void NewNetwork() {
        Network = Older->GeoFeatures()->New("Net" + std::to_string(++Made), TFeatureType::ftNetwork, false, nullptr);
        Network->NetworkMinDist = 10;
        Links = Network->ChildFeatures()->New("Links", TFeatureType::ftLines, false, nullptr);
        Nodes = Network->ChildFeatures()->New("Nodes", TFeatureType::ftSymbol, false, nullptr);
    }
    // True when the drawn entity was stored.
    bool Draw(TGeoFeature* f, const TPoints& points) {
        std::unique_ptr<TEntity> e(f->CreateEntity(std::string()));
        TCoordList* list = e->PointList();
        list->BeginPart();
        for (const TDPoint& p : points) list->PutXY(p.X, p.Y, 0);
        list->EndPart();
        // The test reads no result from Save; a refused entity is recognised by a stored id that
        // is not above 0, and it must then not be indexed.
        e->Save(true, true, true, true);
        if (e->StoredId() <= 0) return false;
        e->Index();
        return true;
    }
    // The message boxes shown since the last call.
    std::vector<std::string> Messages() {
        std::vector<std::string> texts;
        for (const auto& p : FUI.Prompts()) texts.push_back(p.Text);
        FUI.ClearPrompts();
        return texts;
    }

    TProject* Older = nullptr;
    TGeoFeature* Network = nullptr;
    TGeoFeature* Links = nullptr;
    TGeoFeature* Nodes = nullptr;
    int Made = 0;
};

TEST_F(NetworkEditCheckTest, DrawingKeepsTheTopology) {
    // The counts are totals after each step, since the steps build on one another. In the third,
    // the link from (50,50) to (50,0) cuts the first link in two and adds itself, taking 2 links
    // to 4, and it gains a node at each end, taking 3 nodes to 5. The refused point (3,4) lies 5
    // from the node at (0,0), and (95,0) lies 5 from the one at (100,0), both under the minimum of
    // 10.
    struct TStep {
        const char* What;
        bool Node;
        TPoints Points;
        bool Accepted;
        std::string Message;
        int32_t Links, Nodes;  // afterwards
    } steps[] = {
        {"the first link gets a node at each end", false, {{0, 0}, {100, 0}}, true, "", 1, 2},
        {"a link from a node into empty space gets one node", false, {{100, 0}, {100, 100}}, true, "", 2, 3},
        {"a link ending mid-link cuts it: three links and a node", false, {{50, 50}, {50, 0}}, true, "", 4, 5},
        {"a link touching nothing", false, {{200, 0}, {300, 0}}, false, "New link creates a disjoint network", 4, 5},
        {"a link ending near a node", false, {{100, 100}, {3, 4}}, false,
         "Cannot end a link within such close proximity to a node", 4, 5},
        {"a link starting near a node", false, {{50, 55}, {100, 100}}, false,
         "Cannot start a link within such close proximity to a node", 4, 5},
        {"a link shorter than the minimum", false, {{100, 100}, {100, 109.99}}, false,
         "Link length less than network minimum (10)", 4, 5},
        {"another link from a node into empty space", false, {{100, 100}, {150, 150}}, true, "", 5, 6},
        {"a node on a link cuts it", true, {{75, 0}}, true, "", 6, 7},
        {"a node near another node", true, {{95, 0}}, false,
         "Cannot create a node within such close proximity to another node", 6, 7},
        {"a node away from every link", true, {{300, 300}}, false, "Cannot create a node where there is no link", 6, 7},
    };
    for (const TStep& s : steps) {
        EXPECT_EQ(Draw(s.Node ? Nodes : Links, s.Points), s.Accepted) << s.What;
        const std::vector<std::string> messages = Messages();
        EXPECT_EQ(messages, s.Message.empty() ? std::vector<std::string>{} : std::vector<std::string>{s.Message})
            << s.What;
        // Counting after refused steps as well shows that a refusal leaves no half-made change,
        // such as a cut link or an extra node.
        EXPECT_EQ(Links->GetEntityCount(false), s.Links) << s.What;
        EXPECT_EQ(Nodes->GetEntityCount(false), s.Nodes) << s.What;
    }
}

TEST_F(NetworkEditCheckTest, LengthAgainstTheMinimumAndMovedNodes) {
    // On an empty network only the length counts: exactly the minimum is enough.
    EXPECT_FALSE(Draw(Links, {{0, 0}, {9.99, 0}}));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Link length less than network minimum (10)"});
    EXPECT_TRUE(Draw(Links, {{0, 0}, {10, 0}}));
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    EXPECT_EQ(Nodes->GetEntityCount(false), 2);

    // A stored node stays where it is.
    std::unique_ptr<TEntity> node(Nodes->GetEntity(int64_t(1)));
    ASSERT_NE(node, nullptr);
    // The position is copied before the point is changed, so it can be compared with what the
    // store still holds.
    const TDPoint was = node->PointList()->GetPoint(0);
    node->PointList()->SetPoint(0, {5, 5});
    node->Save(true, true, true, true);
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"Network nodes cannot be moved. Create a new node and delete unwanted nodes"});
    // The node is fetched again because the entity in memory still carries the moved point (5,5);
    // only a fresh read shows the stored position.
    std::unique_ptr<TEntity> stored(Nodes->GetEntity(int64_t(1)));
    EXPECT_EQ(stored->PointList()->GetPoint(0).X, was.X);
    EXPECT_EQ(stored->PointList()->GetPoint(0).Y, was.Y);
}

TEST_F(NetworkEditCheckTest, NetworkChildren) {
    EXPECT_EQ(Network->NetworkLinks(), Links);
    EXPECT_EQ(Network->NetworkNodes(), Nodes);
    EXPECT_NE(Network->GetNetwork(), nullptr);
    // A child class answers null to both questions; only the network class itself knows its links,
    // nodes and graph.
    EXPECT_EQ(Links->NetworkLinks(), nullptr);
    EXPECT_EQ(Links->GetNetwork(), nullptr);
    TGeoFeature* lone = Older->GeoFeatures()->New("Lone", TFeatureType::ftNetwork, false, nullptr);
    // With only a line class present, the links are found and the nodes are null, so callers have
    // to test each of the two.
    lone->ChildFeatures()->New("Links", TFeatureType::ftLines, false, nullptr);
    EXPECT_NE(lone->NetworkLinks(), nullptr);
    EXPECT_EQ(lone->NetworkNodes(), nullptr);
}

TEST_F(NetworkEditCheckTest, AStoredGraphIsReadFromTheEntityStore) {
    // Three links in key order, kept in the project's entity store as the older store keeps them.
    std::vector<TLinkRecord> stored{{1, 1, 2, 10, 10, 0, 0}, {2, 2, 3, 5, 5, 0, 0}, {3, 3, 1, 7, 7, 0, 0}};
    ASSERT_NE(Older->EntityStore(), nullptr);
    TGeoFeature* kept = Older->GeoFeatures()->New("Kept", TFeatureType::ftNetwork, false, nullptr);
    // The handle has to be set before the first GetNetwork call, because the graph is opened once
    // and then kept.
    kept->NetworkHandle = storage_test::WriteStoredNetwork(*Older->EntityStore(), stored, 2);
    TNetwork* graph = kept->GetNetwork();
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->Links().Count(), 3);
    // The index counts from 0, so this is the second record, the link that runs from node 2 to
    // node 3.
    EXPECT_EQ(graph->Links()[1].ToNode, 3);
    EXPECT_EQ(graph, kept->GetNetwork());  // opened once, then kept
    // A class whose graph was never stored starts with an empty one.
    EXPECT_EQ(Network->GetNetwork()->Links().Count(), 0);
}

}  // namespace
}  // namespace tarvik::features_test
