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
#include <cstring>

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

template <typename T>
int CompareKeys(T A, T B) {
    return A < B ? -1 : A > B ? 1 : 0;
}

int CompareLinks(const void* A, const void* B, bool) {
    const auto* L = static_cast<const TLinkRecord*>(A);
    const auto* R = static_cast<const TLinkRecord*>(B);
    return LinkLess(*L, *R) ? -1 : LinkLess(*R, *L) ? 1 : 0;
}

int CompareNodes(const void* A, const void* B, bool) {
    return CompareKeys(static_cast<const TNodeRecord*>(A)->Id, static_cast<const TNodeRecord*>(B)->Id);
}

int CompareChains(const void* A, const void* B, bool) {
    return CompareKeys(static_cast<const TChainRecord*>(A)->LinkId, static_cast<const TChainRecord*>(B)->LinkId);
}

// Calls Visit(record, index) for every record of the list in order, a bucket at a time.
template <typename T, typename F>
void ForEachRecord(THugeRecList& List, F&& Visit) {
    int32_t Index = 0;
    for (int32_t B = 0; B < List.BucketCount(); ++B) {
        TLargeRecList& Bucket = List.GetBucket(B);
        T* Records = static_cast<T*>(Bucket.LockList());
        const int32_t N = Bucket.Count();
        try {
            for (int32_t I = 0; I < N; ++I) Visit(Records[I], Index++);
        } catch (...) {
            Bucket.Unlock();
            throw;
        }
        Bucket.Unlock();
    }
}

}  // namespace network_detail


// --- lists -----------------------------------------------------------------------------------

TNetworkList::TNetworkList(int32_t RecSize, TListCompareFn Compare)
    : THugeRecList(GlobalMemoryUnits(), NetworkBucketSize, RecSize) {
    CompareFn = Compare;
    Duplicates = TDuplicates::dupIgnore;
    FSorted = true;
}

void TNetworkList::Clear() {
    THugeRecList::Clear();
    Touch();
}

void TNetworkList::Fill(const void* Records, size_t N) {
    Clear();
    const auto* Bytes = static_cast<const uint8_t*>(Records);
    for (size_t I = 0; I < N;) {
        // A bucket at a time: appended empty, filled in one copy.
        const int32_t Take = int32_t(std::min<size_t>(size_t(BucketSize()), N - I));
        const int32_t First = THugeRecList::Add();
        for (int32_t K = 1; K < Take; ++K) THugeRecList::Add();
        TLargeRecList& Bucket = GetBucket(BucketCount() - 1);
        std::memcpy(static_cast<uint8_t*>(Bucket.LockList()) + int64_t(First - Bucket.Offset()) * RecSize(),
                    Bytes + I * size_t(RecSize()), size_t(Take) * size_t(RecSize()));
        Bucket.Unlock();
        I += size_t(Take);
    }
    Touch();
}

TLinkList::TLinkList() : TNetworkList(int32_t(sizeof(TLinkRecord)), network_detail::CompareLinks) {}

int32_t TLinkList::Add(int32_t FromNode, int32_t ToNode, int32_t LinkId, double Dist, double Cost, double StartDir,
                       double EndDir) {
    const TLinkRecord R{LinkId, FromNode, ToNode, float(Dist), float(Cost), float(StartDir), float(EndDir)};
    const int32_t Before = Count();
    const int32_t Index = THugeRecList::Add(&R);
    if (Count() != Before) Touch();
    return Index;
}

bool TLinkList::Delete(int32_t FromNode, int32_t ToNode, int32_t LinkId) {
    const TLinkRecord R{LinkId, FromNode, ToNode, 0, 0, 0, 0};
    int32_t Index;
    if (!Find(&R, Index, true)) return false;
    THugeRecList::Delete(Index);
    Touch();
    return true;
}

bool TLinkList::FindLinks(int32_t NodeId, int32_t& FirstIndex, int32_t& Count) {
    const TLinkRecord Key{INT32_MIN, NodeId, -2147483647, 0, 0, 0, 0};
    Find(&Key, FirstIndex, true);
    Count = 0;
    TLinkRecord R;
    for (int32_t I = FirstIndex; I < this->Count(); ++I, ++Count) {
        Get(I, &R);
        if (R.FromNode != NodeId) break;
    }
    return Count > 0;
}

void TLinkList::Assign(const TLinkRecord* Records, size_t N) {
    std::vector<TLinkRecord> Items(Records, Records + N);
    std::stable_sort(Items.begin(), Items.end(), network_detail::LinkLess);
    Items.erase(std::unique(Items.begin(), Items.end(), network_detail::SameKeys), Items.end());
    Fill(Items.data(), Items.size());
}

bool TLinkList::InOrder() {
    bool Ordered = true;
    TLinkRecord Previous{};
    network_detail::ForEachRecord<TLinkRecord>(*this, [&](const TLinkRecord& R, int32_t I) {
        if (I > 0 && !network_detail::LinkLess(Previous, R)) Ordered = false;
        Previous = R;
    });
    return Ordered;
}

TTempNodeList::TTempNodeList() : TNetworkList(int32_t(sizeof(TNodeRecord)), network_detail::CompareNodes) {}

int32_t TTempNodeList::Add(int32_t Id) {
    const TNodeRecord R = network_detail::NewNode(Id);
    const int32_t Before = Count();
    const int32_t Index = THugeRecList::Add(&R);
    if (Count() != Before) Touch();
    return Index;
}

int32_t TTempNodeList::IndexOf(int32_t Id) {
    const TNodeRecord Key = network_detail::NewNode(Id);
    int32_t Index;
    return Find(&Key, Index, true) ? Index : -1;
}

void TTempNodeList::FillIds(const std::vector<int32_t>& Ids) {
    std::vector<TNodeRecord> Records;
    Records.reserve(Ids.size());
    for (int32_t Id : Ids) Records.push_back(network_detail::NewNode(Id));
    Fill(Records.data(), Records.size());
}

TTempLinkList::TTempLinkList() : TNetworkList(int32_t(sizeof(TChainRecord)), network_detail::CompareChains) {}

void TTempLinkList::Add(int32_t LinkId, int32_t FromNode) {
    const TChainRecord R{LinkId, FromNode};
    const int32_t Before = Count();
    THugeRecList::Add(&R);
    if (Count() != Before) Touch();
}

void TTempLinkList::Delete(int32_t LinkId) {
    const int32_t I = IndexOf(LinkId);
    if (I < 0) return;
    THugeRecList::Delete(I);
    Touch();
}

int32_t TTempLinkList::IndexOf(int32_t LinkId) {
    const TChainRecord Key{LinkId, 0};
    int32_t Index;
    return Find(&Key, Index, true) ? Index : -1;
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
    TNodeRecord R = FNetwork->FNodes[I];
    R.Dist = FDist;
    R.Cost = FCost;
    R.TraceLink = FTraceLink;
    R.TraceNode = FTraceNode;
    R.TerminalIndex = FTerminalIndex;
    R.Traced = FTraced;
    FNetwork->FNodes.Put(I, &R);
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
    network_detail::ForEachRecord<TLinkRecord>(FLinks, [&](const TLinkRecord& R, int32_t) {
        Ids.push_back(R.FromNode);
        Ids.push_back(R.ToNode);
    });
    std::sort(Ids.begin(), Ids.end());
    Ids.erase(std::unique(Ids.begin(), Ids.end()), Ids.end());
    FNodes.FillIds(Ids);
}

void TNetwork::BuildChains() {
    if (FChains.Count() > 0) return;
    // As adding every link in list order would: the first record of each LinkId stays.
    std::vector<TChainRecord> Chains;
    Chains.reserve(size_t(FLinks.Count()));
    network_detail::ForEachRecord<TLinkRecord>(
        FLinks, [&](const TLinkRecord& R, int32_t) { Chains.push_back(TChainRecord{R.LinkId, R.FromNode}); });
    std::stable_sort(Chains.begin(), Chains.end(),
                     [](const TChainRecord& A, const TChainRecord& B) { return A.LinkId < B.LinkId; });
    Chains.erase(std::unique(Chains.begin(), Chains.end(),
                             [](const TChainRecord& A, const TChainRecord& B) { return A.LinkId == B.LinkId; }),
                 Chains.end());
    FChains.Fill(Chains.data(), Chains.size());
}

int32_t TNetwork::NodeIndex(int32_t Id) const {
    const auto It = std::lower_bound(FNodeIds.begin(), FNodeIds.end(), Id);
    return It != FNodeIds.end() && *It == Id ? int32_t(It - FNodeIds.begin()) : -1;
}

void TNetwork::BuildAdjacency() {
    BuildNodes();
    if (FAdjacencyLinks == FLinks.Version() && FAdjacencyNodes == FNodes.Version()) return;
    const int32_t N = FNodes.Count(), L = FLinks.Count();
    FFirstLink.assign(size_t(N) + 1, L);
    FNodeIds.resize(size_t(N));
    network_detail::ForEachRecord<TNodeRecord>(FNodes,
                                               [&](const TNodeRecord& R, int32_t I) { FNodeIds[size_t(I)] = R.Id; });
    FAdjacent.resize(size_t(L));
    // Both lists are sorted by node id: one merge pass finds where each node's run starts.
    int32_t I = 0;
    FCostsAboveTies = FDistsAboveTies = true;
    network_detail::ForEachRecord<TLinkRecord>(FLinks, [&](const TLinkRecord& R, int32_t J) {
        // Nodes up to this link's from-node start their (possibly empty) runs here.
        while (I < N && FNodeIds[size_t(I)] <= R.FromNode) FFirstLink[size_t(I++)] = J;
        FAdjacent[size_t(J)] = TAdjacentLink{NodeIndex(R.ToNode), R.Cost, R.Dist, R.LinkId};
        if (!(R.Cost > 1e-6)) FCostsAboveTies = false;  // NaN included
        if (!(R.Dist > 1e-6)) FDistsAboveTies = false;
    });
    FAdjacencyLinks = FLinks.Version();
    FAdjacencyNodes = FNodes.Version();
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
}

double TNetwork::Dijkstra(double MaxCost, bool AllEndNodes) {
    FEndCost = MaxCost;
    FEndDist = 0;
    FEndNode = -1;
    double BestCost = MaxCost, BestDist = 0;
    int32_t BestNode = -1;
    BuildAdjacency();
    // The search state lives in dense records by node index and goes to the node records at
    // the end: a step then touches a few bytes per node instead of whole records.
    const size_t NodeCount = size_t(FNodes.Count());
    FSearch.resize(NodeCount + 1);
    TSearchNode* State = FSearch.data();
    const int32_t* FirstLink = FFirstLink.data();
    // Dist is left as it is until the node is reached.
    network_detail::ForEachRecord<TNodeRecord>(FNodes, [&](const TNodeRecord& R, int32_t I) {
        State[I] = TSearchNode{1e300, R.Dist, 0, 0, -1, FirstLink[I]};
    });
    State[NodeCount] = TSearchNode{1e300, 0, 0, 0, -1, FirstLink[NodeCount]};
    FTraced.assign((NodeCount + 63) / 64, 0);
    uint64_t* Traced = FTraced.data();
    // Node indexes follow the ids, so the queue breaks ties by index.
    TQueue Queue(static_cast<int32_t>(NodeCount));
    for (const TTerminalNode& S : FStartNodesArray) {
        const int32_t I = NodeIndex(S.Id);
        if (I < 0) continue;  // a start outside the network reaches nothing
        State[I].Cost = S.Cost;
        State[I].Dist = S.Dist;
        Queue.Add(I, I, S.Cost);
    }
    for (size_t K = 0; K < FEndNodesArray.size(); ++K) {
        FEndNodesArray[K].Visited = false;
        const int32_t I = NodeIndex(FEndNodesArray[K].Id);
        if (I >= 0) State[I].Terminal = int32_t(K);
    }
    // With every link above the queue's 1e-6 tie window, a node taken from the queue can never
    // be reached more cheaply again: links to such nodes are passed over by a test of one bit,
    // without touching the node. Other networks take the full test.
    const bool SkipTaken = FUseCost ? FCostsAboveTies : FDistsAboveTies;
    FTaken.assign((NodeCount + 63) / 64, 0);
    uint64_t* Taken = FTaken.data();
    const TAdjacentLink* Adj = FAdjacent.data();
    const int32_t* NodeIds = FNodeIds.data();
    int32_t NI;
    while (Queue.Pop(NI)) {
        // The node at the top now is most likely the next one taken, and its record is warm
        // from the link that queued it: its links are fetched while this node's are relaxed.
        const int32_t Next = Queue.TopSlot();
        if (Next >= 0) __builtin_prefetch(Adj + State[Next].FirstLink);
        Taken[size_t(NI) >> 6] |= uint64_t(1) << (NI & 63);
        const TSearchNode N = State[NI];
        const double NCost = N.Cost, NDist = N.Dist;
        if (N.Terminal >= 0) {
            TTerminalNode& E = FEndNodesArray[size_t(N.Terminal)];
            const double Measure = FUseCost ? NCost + E.Cost : NDist + E.Dist;
            if (!AllEndNodes) {
                if (FEndCost > Measure) {
                    FEndCost = Measure;
                    FEndNode = NodeIds[NI];
                    FEndDist = NDist + E.Dist;
                }
            } else {
                E.Visited = true;
                if (BestCost > Measure) {
                    BestCost = Measure;
                    BestNode = NodeIds[NI];
                    BestDist = NDist + E.Dist;
                }
                if (std::all_of(FEndNodesArray.begin(), FEndNodesArray.end(), [](const TTerminalNode& T) { return T.Visited; })) {
                    FEndCost = BestCost;
                    FEndNode = BestNode;
                    FEndDist = BestDist;
                }
            }
        }
        const int32_t NId = NodeIds[NI];
        const int32_t Last = State[NI + 1].FirstLink;
        for (int32_t J = N.FirstLink; J < Last; ++J) {
            const TAdjacentLink& L = Adj[J];
            if (SkipTaken && (Taken[size_t(L.To) >> 6] >> (L.To & 63) & 1)) continue;
            const double Candidate = FUseCost ? NCost + L.Cost : NDist + L.Dist;
            TSearchNode& M = State[L.To];
            if (!(M.Cost > Candidate)) continue;
            M.Cost = Candidate;
            M.Dist = FUseCost ? NDist + L.Dist : Candidate;
            M.TraceLink = L.LinkId;
            M.TraceNode = NId;
            Traced[size_t(L.To) >> 6] |= uint64_t(1) << (L.To & 63);
            // The node's entry moves to its new priority, or leaves when past the bound.
            if (FEndCost > Candidate)
                Queue.Add(L.To, L.To, Candidate);
            else
                Queue.Remove(L.To);
        }
    }
    network_detail::ForEachRecord<TNodeRecord>(FNodes, [&](TNodeRecord& R, int32_t I) {
        const TSearchNode& N = State[I];
        R.Cost = N.Cost;
        R.Dist = N.Dist;
        R.TerminalIndex = N.Terminal;
        R.Traced = (Traced[size_t(I) >> 6] >> (I & 63) & 1) != 0;
        R.TraceLink = N.TraceLink;
        R.TraceNode = N.TraceNode;
    });
    return FEndCost;
}

TRoute TNetwork::GetRoute(int32_t ToNode) {
    TRoute Route;
    int32_t I = FNodes.IndexOf(ToNode);
    // A trace never needs more steps than there are nodes; the bound keeps a damaged trace
    // (a cycle through negative costs) from looping.
    for (int32_t Steps = 0; I >= 0 && Steps < FNodes.Count(); ++Steps) {
        const TNodeRecord N = FNodes[I];
        if (!N.Traced) break;
        const int32_t PI = FNodes.IndexOf(N.TraceNode);
        if (PI < 0) break;
        const TNodeRecord P = FNodes[PI];
        Route.push_back(TLinkRecord{N.TraceLink, P.Id, N.Id, float(N.Dist - P.Dist), float(N.Cost - P.Cost), 0, 0});
        I = PI;
    }
    std::reverse(Route.begin(), Route.end());
    return Route;
}

int32_t TNetwork::CountSubNets(int32_t DeleteLink) {
    BuildAdjacency();
    // The group of each node by index (0: none yet, -1: left out), written to the node records'
    // TerminalIndex at the end.
    std::vector<int32_t> Group(size_t(FNodes.Count()), 0);
    if (DeleteLink > 0) {
        if (auto L = GetLink(DeleteLink)) {
            Group[size_t(NodeIndex(L->FromNode))] = -1;
            Group[size_t(NodeIndex(L->ToNode))] = -1;
        }
    }
    int32_t Groups = 0;
    std::vector<int32_t> Queue;
    for (size_t I = 0; I < Group.size(); ++I) {
        if (Group[I] != 0) continue;
        ++Groups;
        Queue.assign(1, int32_t(I));
        Group[I] = Groups;
        while (!Queue.empty()) {
            const int32_t N = Queue.back();
            Queue.pop_back();
            for (int32_t J = FFirstLink[size_t(N)]; J < FFirstLink[size_t(N) + 1]; ++J) {
                const TAdjacentLink& L = FAdjacent[size_t(J)];
                if (DeleteLink > 0 && L.LinkId == DeleteLink) continue;
                if (Group[size_t(L.To)] != 0) continue;
                Group[size_t(L.To)] = Groups;
                Queue.push_back(L.To);
            }
        }
    }
    network_detail::ForEachRecord<TNodeRecord>(FNodes,
                                               [&](TNodeRecord& R, int32_t I) { R.TerminalIndex = Group[size_t(I)]; });
    return Groups;
}

}  // namespace tarvik
