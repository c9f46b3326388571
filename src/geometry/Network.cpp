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

using namespace network_detail;

// --- lists -----------------------------------------------------------------------------------

int32_t TLinkList::Add(int32_t FromNode, int32_t ToNode, int32_t LinkId, double Dist, double Cost, double StartDir,
                       double EndDir) {
    const TLinkRecord R{LinkId, FromNode, ToNode, float(Dist), float(Cost), float(StartDir), float(EndDir)};
    auto It = std::lower_bound(FItems.begin(), FItems.end(), R, LinkLess);
    if (It == FItems.end() || !SameKeys(*It, R)) It = FItems.insert(It, R);
    return int32_t(It - FItems.begin());
}

bool TLinkList::Delete(int32_t FromNode, int32_t ToNode, int32_t LinkId) {
    const TLinkRecord R{LinkId, FromNode, ToNode, 0, 0, 0, 0};
    auto It = std::lower_bound(FItems.begin(), FItems.end(), R, LinkLess);
    if (It == FItems.end() || !SameKeys(*It, R)) return false;
    FItems.erase(It);
    return true;
}

bool TLinkList::FindLinks(int32_t NodeId, int32_t& FirstIndex, int32_t& Count) const {
    const TLinkRecord Key{INT32_MIN, NodeId, -2147483647, 0, 0, 0, 0};
    const auto It = std::lower_bound(FItems.begin(), FItems.end(), Key, LinkLess);
    FirstIndex = int32_t(It - FItems.begin());
    Count = 0;
    for (auto J = It; J != FItems.end() && J->FromNode == NodeId; ++J) ++Count;
    return Count > 0;
}

void TLinkList::Assign(const TLinkRecord* Records, size_t N) {
    FItems.assign(Records, Records + N);
    std::stable_sort(FItems.begin(), FItems.end(), LinkLess);
    FItems.erase(std::unique(FItems.begin(), FItems.end(), SameKeys), FItems.end());
}

int32_t TTempNodeList::Add(int32_t Id) {
    auto It = std::lower_bound(FItems.begin(), FItems.end(), Id, [](const TNodeRecord& R, int32_t K) { return R.Id < K; });
    if (It == FItems.end() || It->Id != Id) It = FItems.insert(It, NewNode(Id));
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

namespace network_detail {
// Heap order: exact priority, then id; the 1e-6 window is applied when taking.
inline bool HeapAfter(double PA, int32_t IA, double PB, int32_t IB) { return PA > PB || (PA == PB && IA > IB); }
}  // namespace network_detail

void TQueue::Push(const TEntry& E) {
    FHeap.push_back(E);
    std::push_heap(FHeap.begin(), FHeap.end(),
                   [](const TEntry& A, const TEntry& B) { return HeapAfter(A.Priority, A.Id, B.Priority, B.Id); });
}

TQueue::TEntry TQueue::PopTop() {
    std::pop_heap(FHeap.begin(), FHeap.end(),
                  [](const TEntry& A, const TEntry& B) { return HeapAfter(A.Priority, A.Id, B.Priority, B.Id); });
    const TEntry E = FHeap.back();
    FHeap.pop_back();
    return E;
}

void TQueue::Add(int32_t Slot, int32_t Id, double Priority) {
    if (FLive[size_t(Slot)] && FPriority[size_t(Slot)] == Priority) return;
    FLive[size_t(Slot)] = true;
    FPriority[size_t(Slot)] = Priority;
    Push(TEntry{Priority, Id, Slot});
}

bool TQueue::Empty() {
    while (!FHeap.empty() && !IsLive(FHeap.front())) PopTop();
    return FHeap.empty();
}

bool TQueue::Pop(int32_t& Slot) {
    if (Empty()) return false;
    // The live entries within 1e-6 of the smallest priority; the smallest id among them wins.
    TEntry Best = PopTop();
    const double Limit = Best.Priority + 1e-6;
    FWindow.clear();
    while (!FHeap.empty() && FHeap.front().Priority <= Limit) {
        const TEntry E = PopTop();
        if (!IsLive(E)) continue;
        if (E.Id < Best.Id) {
            FWindow.push_back(Best);
            Best = E;
        } else {
            FWindow.push_back(E);
        }
    }
    for (const TEntry& E : FWindow) Push(E);
    FLive[size_t(Best.Slot)] = false;
    Slot = Best.Slot;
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
        for (int32_t I = First; I < First + Count; ++I) {
            const TLinkRecord& R = FNetwork->FLinks[I];
            auto* L = new TLink(FNetwork);
            L->Id = R.LinkId;
            L->FromNode = R.FromNode;
            L->ToNode = R.ToNode;
            L->Dist = R.Dist;
            L->Cost = R.Cost;
            L->StartDir = R.StartDir;
            L->EndDir = R.EndDir;
            L->SetCollection(FLinks.get());
        }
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
    for (int32_t Id : Ids) FNodes.FItems.push_back(NewNode(Id));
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
    FToIndex.resize(size_t(L));
    // Both lists are sorted by node id: one merge pass finds where each node's run starts.
    int32_t K = 0;
    for (int32_t I = 0; I < N; ++I) {
        const int32_t Id = FNodes[I].Id;
        while (K < L && FLinks[K].FromNode < Id) ++K;
        FFirstLink[size_t(I)] = K;
    }
    for (int32_t J = 0; J < L; ++J) FToIndex[size_t(J)] = FNodes.IndexOf(FLinks[J].ToNode);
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
        if (R.LinkId != LinkId) continue;
        auto L = std::make_unique<TLink>(this);
        L->Id = R.LinkId;
        L->FromNode = R.FromNode;
        L->ToNode = R.ToNode;
        L->Dist = R.Dist;
        L->Cost = R.Cost;
        return L;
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
    for (TNodeRecord& R : FNodes.FItems) {
        R.Cost = 1e300;
        R.TraceNode = R.TraceLink = 0;
        R.TerminalIndex = -1;
        R.Traced = false;
    }
    TQueue Queue(FNodes.Count());
    for (const TTerminalNode& S : FStartNodesArray) {
        const int32_t I = FNodes.IndexOf(S.Id);
        if (I < 0) continue;  // a start outside the network reaches nothing
        TNodeRecord& R = FNodes[I];
        R.Cost = S.Cost;
        R.Dist = S.Dist;
        Queue.Add(I, S.Id, R.Cost);
    }
    for (size_t K = 0; K < FEndNodesArray.size(); ++K) {
        FEndNodesArray[K].Visited = false;
        const int32_t I = FNodes.IndexOf(FEndNodesArray[K].Id);
        if (I >= 0) FNodes[I].TerminalIndex = int32_t(K);
    }
    TNodeRecord* Nodes = FNodes.FItems.data();
    int32_t NI;
    while (Queue.Pop(NI)) {
        TNodeRecord& N = Nodes[NI];
        if (N.TerminalIndex >= 0) {
            TTerminalNode& E = FEndNodesArray[size_t(N.TerminalIndex)];
            const double Measure = FUseCost ? N.Cost + E.Cost : N.Dist + E.Dist;
            if (!AllEndNodes) {
                if (FEndCost > Measure) {
                    FEndCost = Measure;
                    FEndNode = N.Id;
                    FEndDist = N.Dist + E.Dist;
                }
            } else {
                E.Visited = true;
                if (BestCost > Measure) {
                    BestCost = Measure;
                    BestNode = N.Id;
                    BestDist = N.Dist + E.Dist;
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
            const TLinkRecord& L = FLinks[J];
            const int32_t MI = FToIndex[size_t(J)];
            TNodeRecord& M = Nodes[MI];
            const double Candidate = FUseCost ? N.Cost + L.Cost : N.Dist + L.Dist;
            if (!(M.Cost > Candidate)) continue;
            Queue.Remove(MI);
            if (FUseCost) {
                M.Cost = Candidate;
                M.Dist = N.Dist + L.Dist;
            } else {
                M.Dist = M.Cost = Candidate;
            }
            M.TraceLink = L.LinkId;
            M.TraceNode = N.Id;
            M.Traced = true;
            if (FEndCost > Candidate) Queue.Add(MI, M.Id, Candidate);
        }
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
                TNodeRecord& M = FNodes[FToIndex[size_t(J)]];
                if (M.TerminalIndex != 0) continue;
                M.TerminalIndex = Groups;
                Queue.push_back(FToIndex[size_t(J)]);
            }
        }
    }
    return Groups;
}

}  // namespace tarvik
