// Shortest paths over the network's links (Dijkstra with re-queueing).
//
// What must stay true: a node's Cost is the best measure found so far from any start node
// (cost with UseCost, else distance, which Cost then mirrors), its trace names the link and node
// it was reached by, and only nodes whose measure is below EndCost are queued, so the search
// stops early once no cheaper end can be found. The search walks the adjacency built once from
// the sorted lists (links leaving a node are a run of the link list, in ToNode then LinkId
// order), so a step costs no lookups.
#include "geometry/Network.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace network_detail {

bool LinkLess(const TLinkRecord& A, const TLinkRecord& B) {
    if (A.FromNode != B.FromNode) return A.FromNode < B.FromNode;
    if (A.ToNode != B.ToNode) return A.ToNode < B.ToNode;
    return A.LinkId < B.LinkId;
}

bool SameKeys(const TLinkRecord& A, const TLinkRecord& B) {
    return A.FromNode == B.FromNode && A.ToNode == B.ToNode && A.LinkId == B.LinkId;
}

TNodeRecord NewNode(int32_t Id) { return TNodeRecord{Id, 1e300, 0, 0, 0, -1, false}; }

}  // namespace network_detail


// --- lists -----------------------------------------------------------------------------------

int32_t TLinkList::Add(int32_t FromNode, int32_t ToNode, int32_t LinkId, double Dist, double Cost, double StartDir,
                       double EndDir) {
    const TLinkRecord R{LinkId, FromNode, ToNode, float(Dist), float(Cost), float(StartDir), float(EndDir)};
    auto It = std::lower_bound(FItems.begin(), FItems.end(), R, network_detail::LinkLess);
    if (It == FItems.end() || !network_detail::SameKeys(*It, R)) It = FItems.insert(It, R);
    return int32_t(It - FItems.begin());
}

bool TLinkList::Delete(int32_t FromNode, int32_t ToNode, int32_t LinkId) {
    const TLinkRecord R{LinkId, FromNode, ToNode, 0, 0, 0, 0};
    auto It = std::lower_bound(FItems.begin(), FItems.end(), R, network_detail::LinkLess);
    if (It == FItems.end() || !network_detail::SameKeys(*It, R)) return false;
    FItems.erase(It);
    return true;
}

bool TLinkList::FindLinks(int32_t NodeId, int32_t& FirstIndex, int32_t& Count) const {
    const TLinkRecord Key{INT32_MIN, NodeId, -2147483647, 0, 0, 0, 0};
    const auto It = std::lower_bound(FItems.begin(), FItems.end(), Key, network_detail::LinkLess);
    FirstIndex = int32_t(It - FItems.begin());
    Count = 0;
    for (auto J = It; J != FItems.end() && J->FromNode == NodeId; ++J) ++Count;
    return Count > 0;
}

void TLinkList::Assign(const TLinkRecord* Records, size_t N) {
    FItems.assign(Records, Records + N);
    std::stable_sort(FItems.begin(), FItems.end(), network_detail::LinkLess);
    FItems.erase(std::unique(FItems.begin(), FItems.end(), network_detail::SameKeys), FItems.end());
}

int32_t TTempNodeList::Add(int32_t Id) {
    auto It = std::lower_bound(FItems.begin(), FItems.end(), Id, [](const TNodeRecord& R, int32_t K) { return R.Id < K; });
    if (It == FItems.end() || It->Id != Id) It = FItems.insert(It, network_detail::NewNode(Id));
    return int32_t(It - FItems.begin());
}

int32_t TTempNodeList::IndexOf(int32_t Id) const {
    auto It = std::lower_bound(FItems.begin(), FItems.end(), Id, [](const TNodeRecord& R, int32_t K) { return R.Id < K; });
    return It != FItems.end() && It->Id == Id ? int32_t(It - FItems.begin()) : -1;
}

void TTempLinkList::Add(int32_t LinkId, int32_t FromNode) {
    auto It = std::lower_bound(FItems.begin(), FItems.end(), LinkId,
                               [](const TChainRecord& R, int32_t K) { return R.LinkId < K; });
    if (It == FItems.end() || It->LinkId != LinkId) FItems.insert(It, TChainRecord{LinkId, FromNode});
}

void TTempLinkList::Delete(int32_t LinkId) {
    const int32_t I = IndexOf(LinkId);
    if (I >= 0) FItems.erase(FItems.begin() + I);
}

int32_t TTempLinkList::IndexOf(int32_t LinkId) const {
    auto It = std::lower_bound(FItems.begin(), FItems.end(), LinkId,
                               [](const TChainRecord& R, int32_t K) { return R.LinkId < K; });
    return It != FItems.end() && It->LinkId == LinkId ? int32_t(It - FItems.begin()) : -1;
}

// --- queue ------------------------------------------------------------------------------------

void TQueue::SiftUp(size_t At) {
    const TEntry E = FHeap[At];
    while (At > 0) {
        const size_t Parent = (At - 1) / 4;
        if (!Before(E, FHeap[Parent])) break;
        Place(At, FHeap[Parent]);
        At = Parent;
    }
    Place(At, E);
}

void TQueue::SiftDown(size_t At) {
    const TEntry E = FHeap[At];
    const size_t N = FHeap.size();
    for (;;) {
        const size_t First = 4 * At + 1;
        if (First >= N) break;
        size_t Best = First;
        const size_t Last = std::min(First + 4, N);
        for (size_t C = First + 1; C < Last; ++C)
            if (Before(FHeap[C], FHeap[Best])) Best = C;
        if (!Before(FHeap[Best], E)) break;
        Place(At, FHeap[Best]);
        At = Best;
    }
    Place(At, E);
}

void TQueue::Add(int32_t Slot, int32_t Id, double Priority) {
    const int32_t At = FPos[size_t(Slot)];
    if (At >= 0) {
        TEntry& E = FHeap[size_t(At)];
        if (E.Priority == Priority && E.Id == Id) return;
        const bool Up = Before(TEntry{Priority, Id, Slot}, E);
        E.Priority = Priority;
        E.Id = Id;
        Up ? SiftUp(size_t(At)) : SiftDown(size_t(At));
        return;
    }
    FHeap.push_back(TEntry{Priority, Id, Slot});
    FPos[size_t(Slot)] = int32_t(FHeap.size() - 1);
    SiftUp(FHeap.size() - 1);
}

void TQueue::Remove(int32_t Slot) {
    const int32_t At = FPos[size_t(Slot)];
    if (At < 0) return;
    FPos[size_t(Slot)] = -1;
    const TEntry Last = FHeap.back();
    FHeap.pop_back();
    if (size_t(At) == FHeap.size()) return;
    Place(size_t(At), Last);
    SiftUp(size_t(At));
    SiftDown(size_t(FPos[size_t(Last.Slot)]));
}

bool TQueue::Pop(int32_t& Slot) {
    if (FHeap.empty()) return false;
    // Every entry within 1e-6 of the smallest priority lies in the part of the heap whose
    // priorities stay within that window: a walk down from the top that stops at larger ones.
    const double Limit = FHeap[0].Priority + 1e-6;
    size_t Best = 0;
    bool Window = false;
    for (size_t C = 1; C < std::min<size_t>(5, FHeap.size()); ++C) Window = Window || FHeap[C].Priority <= Limit;
    FStack.clear();
    if (Window) FStack.push_back(0);
    while (!FStack.empty()) {
        const size_t At = FStack.back();
        FStack.pop_back();
        if (FHeap[At].Id < FHeap[Best].Id) Best = At;
        for (size_t C = 4 * At + 1; C < std::min(4 * At + 5, FHeap.size()); ++C)
            if (FHeap[C].Priority <= Limit) FStack.push_back(C);
    }
    Slot = FHeap[Best].Slot;
    Remove(Slot);
    return true;
}

// --- nodes and links handed out -------------------------------------------------------------

TNode::TNode(TNetwork* Network, int32_t Id) : FNetwork(Network), FId(Id) {}

TNode::~TNode() {
    if (!FModified || !FNetwork) return;
    const int32_t I = FNetwork->FNodes.IndexOf(FId);
    if (I < 0) return;
    TNodeRecord& R = FNetwork->FNodes[I];
    R.Dist = FDist;
    R.Cost = FCost;
    R.TraceLink = FTraceLink;
    R.TraceNode = FTraceNode;
    R.TerminalIndex = FTerminalIndex;
    R.Traced = FTraced;
}

void TNode::SetDist(double V) {
    if (V != FDist) FDist = V, FModified = true;
}
void TNode::SetCost(double V) {
    if (V != FCost) FCost = V, FModified = true;
}
void TNode::SetTraceLink(int32_t V) {
    if (V != FTraceLink) FTraceLink = V, FTraced = true, FModified = true;
}
void TNode::SetTraceNode(int32_t V) {
    if (V != FTraceNode) FTraceNode = V, FTraced = true, FModified = true;
}
void TNode::SetTerminalIndex(int32_t V) {
    if (V != FTerminalIndex) FTerminalIndex = V, FModified = true;
}

TLinks* TNode::Links() {
    if (!FLinks) {
        FLinks = std::make_unique<TLinks>();
        int32_t First, Count;
        FNetwork->FLinks.FindLinks(FId, First, Count);
        for (int32_t I = First; I < First + Count; ++I)
            (new TLink(FNetwork, FNetwork->FLinks[I], true))->SetCollection(FLinks.get());
    }
    return FLinks.get();
}

// --- the network --------------------------------------------------------------------------------

void TNetwork::Clear() {
    FNodes.Clear();
    FLinks.Clear();
    FChains.Clear();
    FAdjacencyValid = false;
}

void TNetwork::LoadLinks(const TLinkRecord* Records, size_t N) {
    Clear();
    FLinks.Assign(Records, N);
}

void TNetwork::AddStartNode(int32_t Id, double Dist, double Cost) {
    TTerminalNode T;
    T.Id = Id;
    T.Dist = Dist;
    T.Cost = Cost;
    FStartNodesArray.push_back(T);
}

void TNetwork::BuildNodes() {
    if (FNodes.Count() > 0) return;
    // Every id once, in order: sorted and made unique in one pass instead of an insert per id.
    std::vector<int32_t> Ids;
    Ids.reserve(size_t(FLinks.Count()) * 2);
    for (int32_t I = 0; I < FLinks.Count(); ++I) {
        Ids.push_back(FLinks[I].FromNode);
        Ids.push_back(FLinks[I].ToNode);
    }
    std::sort(Ids.begin(), Ids.end());
    Ids.erase(std::unique(Ids.begin(), Ids.end()), Ids.end());
    FNodes.FItems.clear();
    FNodes.FItems.reserve(Ids.size());
    for (int32_t Id : Ids) FNodes.FItems.push_back(network_detail::NewNode(Id));
    FAdjacencyValid = false;
}

void TNetwork::BuildChains() {
    if (FChains.Count() > 0) return;
    for (int32_t I = 0; I < FLinks.Count(); ++I) FChains.Add(FLinks[I].LinkId, FLinks[I].FromNode);
}

void TNetwork::BuildAdjacency() {
    BuildNodes();
    if (FAdjacencyValid) return;
    const int32_t N = FNodes.Count(), L = FLinks.Count();
    FFirstLink.assign(size_t(N) + 1, L);
    FNodeIds.resize(size_t(N));
    for (int32_t I = 0; I < N; ++I) FNodeIds[size_t(I)] = FNodes[I].Id;
    FAdjacent.resize(size_t(L));
    // Both lists are sorted by node id: one merge pass finds where each node's run starts.
    int32_t K = 0;
    for (int32_t I = 0; I < N; ++I) {
        const int32_t Id = FNodes[I].Id;
        while (K < L && FLinks[K].FromNode < Id) ++K;
        FFirstLink[size_t(I)] = K;
    }
    FCostsAboveTies = FDistsAboveTies = true;
    for (int32_t J = 0; J < L; ++J) {
        const TLinkRecord& R = FLinks[J];
        FAdjacent[size_t(J)] = TAdjacentLink{FNodes.IndexOf(R.ToNode), R.Cost, R.Dist, R.LinkId};
        if (!(R.Cost > 1e-6)) FCostsAboveTies = false;  // NaN included
        if (!(R.Dist > 1e-6)) FDistsAboveTies = false;
    }
    FAdjacencyValid = true;
}

std::unique_ptr<TNode> TNetwork::GetNode(int32_t Id) {
    BuildNodes();
    auto Node = std::make_unique<TNode>(this, Id);
    const int32_t I = FNodes.IndexOf(Id);
    if (I >= 0) {
        const TNodeRecord& R = FNodes[I];
        Node->FDist = R.Dist;
        Node->FCost = R.Cost;
        Node->FTraceLink = R.TraceLink;
        Node->FTraceNode = R.TraceNode;
        Node->FTerminalIndex = R.TerminalIndex;
        Node->FTraced = R.Traced;
    }
    return Node;
}

std::unique_ptr<TLink> TNetwork::GetLink(int32_t FromNode, int32_t LinkId) {
    int32_t First, Count;
    FLinks.FindLinks(FromNode, First, Count);
    for (int32_t I = First; I < First + Count; ++I) {
        const TLinkRecord& R = FLinks[I];
        if (R.LinkId == LinkId) return std::make_unique<TLink>(this, R, false);
    }
    return nullptr;
}

std::unique_ptr<TLink> TNetwork::GetLink(int32_t LinkId) {
    BuildChains();
    const int32_t I = FChains.IndexOf(LinkId);
    if (I < 0) return nullptr;
    return GetLink(FChains[I].FromNode, LinkId);
}

void TNetwork::AddLink(int32_t LinkId, int32_t FromNode, int32_t ToNode, double Dist, double Cost, double StartDir,
                       double EndDir) {
    // The derived lists are completed first, so that they still cover the earlier links.
    BuildNodes();
    BuildChains();
    FLinks.Add(FromNode, ToNode, LinkId, Dist, Cost, StartDir, EndDir);
    FChains.Add(LinkId, FromNode);
    FNodes.Add(FromNode);
    FNodes.Add(ToNode);
    FAdjacencyValid = false;
}

double TNetwork::Dijkstra(double MaxCost, bool AllEndNodes) {
    FEndCost = MaxCost;
    FEndDist = 0;
    FEndNode = -1;
    double BestCost = MaxCost, BestDist = 0;
    int32_t BestNode = -1;
    BuildAdjacency();
    // The search state lives in dense arrays by node index and goes to the node records at the
    // end: a step then touches a few bytes per node instead of whole records.
    const size_t NodeCount = size_t(FNodes.Count());
    FSearch.resize(NodeCount);
    FSearchCost.assign(NodeCount, 1e300);
    TSearchNode* State = FSearch.data();
    double* Cost = FSearchCost.data();
    // Dist is left as it is until the node is reached.
    for (size_t I = 0; I < NodeCount; ++I) State[I] = TSearchNode{FNodes.FItems[I].Dist, 0, 0, -1, false};
    // Node indexes follow the ids, so the queue breaks ties by index.
    TQueue Queue(static_cast<int32_t>(NodeCount));
    for (const TTerminalNode& S : FStartNodesArray) {
        const int32_t I = FNodes.IndexOf(S.Id);
        if (I < 0) continue;  // a start outside the network reaches nothing
        Cost[I] = S.Cost;
        State[I].Dist = S.Dist;
        Queue.Add(I, I, S.Cost);
    }
    for (size_t K = 0; K < FEndNodesArray.size(); ++K) {
        FEndNodesArray[K].Visited = false;
        const int32_t I = FNodes.IndexOf(FEndNodesArray[K].Id);
        if (I >= 0) State[I].Terminal = int32_t(K);
    }
    // With every link above the queue's 1e-6 tie window, a node taken from the queue can never
    // be reached more cheaply again: links to such nodes are passed over by a test of one bit,
    // without touching the node. Other networks take the full test.
    const bool SkipTaken = FUseCost ? FCostsAboveTies : FDistsAboveTies;
    FTaken.assign((NodeCount + 63) / 64, 0);
    uint64_t* Taken = FTaken.data();
    const TAdjacentLink* Adj = FAdjacent.data();
    int32_t NI;
    while (Queue.Pop(NI)) {
        Taken[size_t(NI) >> 6] |= uint64_t(1) << (NI & 63);
        const TSearchNode N = State[NI];
        const double NCost = Cost[NI], NDist = N.Dist;
        if (N.Terminal >= 0) {
            TTerminalNode& E = FEndNodesArray[size_t(N.Terminal)];
            const double Measure = FUseCost ? NCost + E.Cost : NDist + E.Dist;
            if (!AllEndNodes) {
                if (FEndCost > Measure) {
                    FEndCost = Measure;
                    FEndNode = FNodes[NI].Id;
                    FEndDist = NDist + E.Dist;
                }
            } else {
                E.Visited = true;
                if (BestCost > Measure) {
                    BestCost = Measure;
                    BestNode = FNodes[NI].Id;
                    BestDist = NDist + E.Dist;
                }
                if (std::all_of(FEndNodesArray.begin(), FEndNodesArray.end(), [](const TTerminalNode& T) { return T.Visited; })) {
                    FEndCost = BestCost;
                    FEndNode = BestNode;
                    FEndDist = BestDist;
                }
            }
        }
        const int32_t Last = FFirstLink[size_t(NI) + 1];
        for (int32_t J = FFirstLink[size_t(NI)]; J < Last; ++J) {
            const TAdjacentLink& L = Adj[J];
            if (SkipTaken && (Taken[size_t(L.To) >> 6] >> (L.To & 63) & 1)) continue;
            const double Candidate = FUseCost ? NCost + L.Cost : NDist + L.Dist;
            if (!(Cost[L.To] > Candidate)) continue;
            Cost[L.To] = Candidate;
            TSearchNode& M = State[L.To];
            M.Dist = FUseCost ? NDist + L.Dist : Candidate;
            M.TraceLink = L.LinkId;
            M.TraceNode = FNodeIds[size_t(NI)];
            M.Traced = true;
            // The node's entry moves to its new priority, or leaves when past the bound.
            if (FEndCost > Candidate)
                Queue.Add(L.To, L.To, Candidate);
            else
                Queue.Remove(L.To);
        }
    }
    for (size_t I = 0; I < NodeCount; ++I) {
        TNodeRecord& R = FNodes.FItems[I];
        const TSearchNode& N = State[I];
        R.Cost = Cost[I];
        R.Dist = N.Dist;
        R.TerminalIndex = N.Terminal;
        R.Traced = N.Traced;
        R.TraceLink = N.TraceLink;
        R.TraceNode = N.TraceNode;
    }
    return FEndCost;
}

TRoute TNetwork::GetRoute(int32_t ToNode) {
    TRoute Route;
    int32_t I = FNodes.IndexOf(ToNode);
    // A trace never needs more steps than there are nodes; the bound keeps a damaged trace
    // (a cycle through negative costs) from looping.
    for (int32_t Steps = 0; I >= 0 && FNodes[I].Traced && Steps < FNodes.Count(); ++Steps) {
        const TNodeRecord& N = FNodes[I];
        const int32_t PI = FNodes.IndexOf(N.TraceNode);
        if (PI < 0) break;
        const TNodeRecord& P = FNodes[PI];
        Route.push_back(TLinkRecord{N.TraceLink, P.Id, N.Id, float(N.Dist - P.Dist), float(N.Cost - P.Cost), 0, 0});
        I = PI;
    }
    std::reverse(Route.begin(), Route.end());
    return Route;
}

int32_t TNetwork::CountSubNets(int32_t DeleteLink) {
    BuildAdjacency();
    for (TNodeRecord& R : FNodes.FItems) R.TerminalIndex = 0;
    if (DeleteLink > 0) {
        if (auto L = GetLink(DeleteLink)) {
            FNodes[FNodes.IndexOf(L->FromNode)].TerminalIndex = -1;
            FNodes[FNodes.IndexOf(L->ToNode)].TerminalIndex = -1;
        }
    }
    int32_t Groups = 0;
    std::vector<int32_t> Queue;
    for (int32_t I = 0; I < FNodes.Count(); ++I) {
        if (FNodes[I].TerminalIndex != 0) continue;
        ++Groups;
        Queue.assign(1, I);
        FNodes[I].TerminalIndex = Groups;
        while (!Queue.empty()) {
            const int32_t N = Queue.back();
            Queue.pop_back();
            for (int32_t J = FFirstLink[size_t(N)]; J < FFirstLink[size_t(N) + 1]; ++J) {
                if (DeleteLink > 0 && FLinks[J].LinkId == DeleteLink) continue;
                TNodeRecord& M = FNodes[FAdjacent[size_t(J)].To];
                if (M.TerminalIndex != 0) continue;
                M.TerminalIndex = Groups;
                Queue.push_back(FAdjacent[size_t(J)].To);
            }
        }
    }
    return Groups;
}

}  // namespace tarvik
