// The network's shortest-path search: the documented cases, routes through node ids 0 and
// negative, and every distance and cost on random networks equal to networkx's Dijkstra
// (tests/fixtures/geometry/make_network_fixtures.py).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "geometry/Network.h"
#include "support/FixturePaths.h"

using namespace tarvik;

namespace network_test {

// Stores the link as two one-way records under one id, so an id alone does not say which direction
// a lookup returns.
void TwoWay(TNetwork& N, int32_t Id, int32_t A, int32_t B, double Dist, double Cost) {
    N.AddLink(Id, A, B, Dist, Cost, 0, 0);
    N.AddLink(Id, B, A, Dist, Cost, 0, 0);
}

// Clearing the count first lets a test call this again: the new ends replace the old ones, with
// their own Dist back at 0 and Visited at false.
void Ends(TNetwork& N, std::initializer_list<int32_t> Ids) {
    N.SetEndNodeCount(0);
    for (int32_t Id : Ids) {
        N.EndNodes().push_back(TTerminalNode{Id, 0, 0, false});
    }
}

TEST(Network, OneLinkBothWaysOneWayAndBound) {
    TNetwork N;
    TwoWay(N, 1, 10, 20, 5, 7);
    N.AddStartNode(10, 0, 0);
    Ends(N, {20});
    // UseCost has not been set yet, so the result is the distance 5 and not the cost 7.
    EXPECT_EQ(N.Dijkstra(1e300, false), 5);
    EXPECT_EQ(N.EndNode(), 20);
    EXPECT_EQ(N.EndDist(), 5);
    TRoute R = N.GetRoute(20);
    ASSERT_EQ(R.size(), 1u);
    EXPECT_EQ(R[0].LinkId, 1);
    EXPECT_EQ(R[0].FromNode, 10);
    EXPECT_EQ(R[0].ToNode, 20);
    EXPECT_EQ(R[0].Dist, 5);
    EXPECT_EQ(R[0].Cost, 5);  // without UseCost the cost mirrors the distance

    N.SetUseCost(true);
    // With UseCost the search minimises and returns the cost, while EndDist still gives the length
    // of the same route.
    EXPECT_EQ(N.Dijkstra(1e300, false), 7);
    EXPECT_EQ(N.EndDist(), 5);
    N.SetUseCost(false);

    // Bounded below the only link: nothing beyond the start is queued.
    EXPECT_EQ(N.Dijkstra(3, false), 3);
    // A search that takes no end returns the bound it was given, here 3 and elsewhere 1e300. Only
    // EndNode tells that apart from a real result of the same size.
    EXPECT_EQ(N.EndNode(), -1);

    TNetwork One;
    // The only link runs from 20 to 10, against the direction of travel, so the end cannot be
    // reached from node 10.
    One.AddLink(1, 20, 10, 5, 5, 0, 0);
    One.AddStartNode(10, 0, 0);
    Ends(One, {20});
    EXPECT_EQ(One.Dijkstra(1e300, false), 1e300);
    EXPECT_EQ(One.EndNode(), -1);
    EXPECT_TRUE(One.GetRoute(20).empty());
}

TEST(Network, AllEndNodesTakesTheCheaperEndOnceBothAreReached) {
    TNetwork N;
    TwoWay(N, 1, 1, 2, 4, 4);
    TwoWay(N, 2, 1, 3, 2, 2);
    N.AddStartNode(1, 0, 0);
    Ends(N, {2, 3});
    N.EndNodes()[1].Dist = 5;  // reaching end 3 costs its own 5 on top: 7 against 4
    EXPECT_EQ(N.Dijkstra(1e300, true), 4);
    EXPECT_EQ(N.EndNode(), 2);
    // Node 3 is reached first, at 2, but the search must go on to node 2 before it can compare 2 +
    // 5 with 4 + 0.
    EXPECT_TRUE(N.EndNodes()[0].Visited && N.EndNodes()[1].Visited);

    Ends(N, {2, 99});  // one end is never reached: no end is taken
    EXPECT_EQ(N.Dijkstra(1e300, true), 1e300);
    EXPECT_EQ(N.EndNode(), -1);
}

TEST(Network, RoutesThroughNodeZeroAndNegativeIds) {
    TNetwork N;
    // The chain -7, 0, -2, 4 costs 1 + 2 + 3 = 6 and beats the direct link of 10. Link ids 0 and
    // -3 are used as well, so neither value may be treated as a missing id.
    TwoWay(N, 0, -7, 0, 1, 1);
    TwoWay(N, -3, 0, -2, 2, 2);
    TwoWay(N, 5, -2, 4, 3, 3);
    TwoWay(N, 6, -7, 4, 10, 10);
    N.AddStartNode(-7, 0, 0);
    Ends(N, {4});
    EXPECT_EQ(N.Dijkstra(1e300, false), 6);
    const TRoute R = N.GetRoute(4);
    ASSERT_EQ(R.size(), 3u);
    EXPECT_EQ(R[0].FromNode, -7);
    EXPECT_EQ(R[0].LinkId, 0);
    EXPECT_EQ(R[1].FromNode, 0);
    EXPECT_EQ(R[1].LinkId, -3);
    EXPECT_EQ(R[2].FromNode, -2);
    EXPECT_EQ(R[2].ToNode, 4);
    EXPECT_EQ(R[2].Dist, 3);
    EXPECT_TRUE(N.GetRoute(-7).empty());  // the start has no predecessor
}

TEST(Network, QueueTiesWithinAMillionthGoToTheSmallerId) {
    TQueue Q(3);
    Q.Add(0, 9, 1.0);
    // The first two costs differ by 5e-7, less than a millionth, so id 4 goes before id 9 although
    // it is slightly dearer. Id 1 is the smallest, but its cost of 2.0 is no tie, so it gains
    // nothing from that.
    Q.Add(1, 4, 1.0000005);
    Q.Add(2, 1, 2.0);
    int32_t Slot;
    ASSERT_TRUE(Q.Pop(Slot));
    EXPECT_EQ(Slot, 1);
    ASSERT_TRUE(Q.Pop(Slot));
    EXPECT_EQ(Slot, 0);
    // Slot 2 is the last one queued. Taking it out by slot number leaves the queue empty, which
    // Pop reports by returning false.
    Q.Remove(2);
    EXPECT_FALSE(Q.Pop(Slot));
}

TEST(Network, LinksNodesAndSubNets) {
    TNetwork N;
    TwoWay(N, 8, 30, 20, 1, 1);
    TwoWay(N, 9, 20, 40, 1, 1);
    N.AddLink(10, 50, 60, 1, 1, 0.5, 0.25);
    // Loaded links name each link by the direction leaving the smaller node id; AddLink keeps
    // the direction added first.
    EXPECT_EQ(N.GetLink(8)->FromNode, 30);
    TNetwork Loaded;
    // The direction from 30 is loaded first, yet the lookup below has to return the one from 20.
    const TLinkRecord Two[] = {{8, 30, 20, 1, 1, 0, 0}, {8, 20, 30, 1, 1, 0, 0}};
    Loaded.LoadLinks(Two, 2);
    EXPECT_EQ(Loaded.GetLink(8)->FromNode, 20);
    EXPECT_FALSE(N.GetLink(77));
    // Link 9 exists but joins 20 and 40, so asking for it from node 30 finds nothing.
    EXPECT_FALSE(N.GetLink(30, 9));

    {
        // The braces end the life of Node before the cost is read again, because the 12 set here
        // reaches the network only on release.
        auto Node = N.GetNode(50);
        ASSERT_EQ(Node->Links()->Count(), 1);
        EXPECT_EQ(Node->Links()->Item(0)->StartDir, 0.5);
        Node->SetCost(12);
    }
    EXPECT_EQ(N.GetNode(50)->Cost(), 12);  // written back when freed
    // An unknown id still yields a node object, with the same 1e300 that marks an unreachable
    // node.
    EXPECT_EQ(N.GetNode(12345)->Cost(), 1e300);

    // No link here has the id 0, so nothing is left out: 30-20-40 and 50-60 are the two parts.
    EXPECT_EQ(N.CountSubNets(0), 2);
    // Without link 9, node 40 is cut off, and nodes 20 and 40, its ends, are left out.
    EXPECT_EQ(N.CountSubNets(9), 2);
    int32_t First, Count;
    EXPECT_TRUE(N.Links().FindLinks(20, First, Count));
    EXPECT_EQ(Count, 2);
    EXPECT_TRUE(N.Links().Delete(20, 40, 9));
    EXPECT_FALSE(N.Links().Delete(20, 40, 9));
}

TEST(Network, RandomNetworksAgreeWithNetworkx) {
    std::ifstream In(FixturePath("geometry/network_cases.txt"));
    ASSERT_TRUE(In);
    std::string Line;
    struct TCase {
        int32_t Start = 0;
        std::vector<TLinkRecord> Links;
        std::map<int32_t, std::pair<double, double>> Expected;
    };
    std::vector<TCase> Cases;
    // The first character of a line decides its meaning: n opens a case with its start node, l
    // adds a link, d gives a node's expected distance and cost. An n line must come before the
    // others, since they write to the last case and back() on an empty vector is undefined.
    while (std::getline(In, Line)) {
        std::istringstream S(Line);
        char Tag;
        S >> Tag;
        if (Tag == 'n') {
            Cases.emplace_back();
            S >> Cases.back().Start;
        } else if (Tag == 'l') {
            TLinkRecord R{};
            S >> R.LinkId >> R.FromNode >> R.ToNode >> R.Dist >> R.Cost;
            Cases.back().Links.push_back(R);
        } else if (Tag == 'd') {
            int32_t Node;
            double D, C;
            S >> Node >> D >> C;
            Cases.back().Expected[Node] = {D, C};
        }
    }
    // A shortened fixture would otherwise pass unnoticed, as the loop below would simply check
    // less.
    ASSERT_EQ(Cases.size(), 40u);
    int Checked = 0;
    for (size_t K = 0; K < Cases.size(); ++K) {
        SCOPED_TRACE(K);
        const TCase& C = Cases[K];
        TNetwork N;
        N.LoadLinks(C.Links.data(), C.Links.size());
        N.AddStartNode(C.Start, 0, 0);
        // Both passes use the same network, so the second also shows that a new search replaces
        // the costs left by the one before.
        for (bool UseCost : {false, true}) {
            N.SetUseCost(UseCost);
            N.Dijkstra(1e300, false);
            for (int32_t I = 0; I < N.Nodes().Count(); ++I) {
                const TNodeRecord& R = N.Nodes()[I];
                const auto It = C.Expected.find(R.Id);
                // A node without a d line cannot be reached from the start and must keep the cost
                // 1e300.
                if (It == C.Expected.end()) {
                    EXPECT_EQ(R.Cost, 1e300) << R.Id;
                    continue;
                }
                ++Checked;
                EXPECT_EQ(R.Cost, UseCost ? It->second.second : It->second.first) << R.Id;
                // The route to the node runs from the start along links whose measures add up.
                const TRoute Route = N.GetRoute(R.Id);
                double Sum = 0;
                // At follows the route: each link has to leave the node that the previous one
                // reached. An empty route leaves At on the start and Sum at 0, which is right for
                // the start node alone.
                int32_t At = C.Start;
                for (const TLinkRecord& L : Route) {
                    EXPECT_EQ(L.FromNode, At);
                    EXPECT_NE(N.GetLink(L.FromNode, L.LinkId), nullptr);
                    Sum += UseCost ? L.Cost : L.Dist;
                    At = L.ToNode;
                }
                EXPECT_EQ(At, R.Id);
                EXPECT_EQ(Sum, R.Cost);
            }
        }
    }
    // Counts the nodes compared over both passes, so the test cannot succeed with hardly any
    // reachable nodes.
    EXPECT_GT(Checked, 400);
}

}  // namespace network_test
