// The routing graph of a network feature class: directed link records between integer node
// ids, each with a distance, a cost and its directions at both ends, and the shortest-path
// search over it (Network.cpp).
//
// Invariants: the link list is sorted by (FromNode, ToNode, LinkId) without duplicates; a link
// travelled both ways is two records with one LinkId. The node and chain lists are derived
// from the links on first use and rebuilt only after they were emptied; every node id that a
// link names has a node record. Node ids and link ids may be any Int32, 0 and negative
// included: whether a node has a predecessor on the last search is its own flag, never a
// reserved id. The link, node and chain lists are huge record lists in the global memory pool,
// so a large network takes its records in 1,000-record buckets; the search itself runs over a
// compact adjacency derived from them and writes its results back into the node records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/HugeRecordLists.h"
#include "platform/rtl/Collections.h"

namespace tarvik {

class TStorage;

#pragma pack(push, 1)
// The stored form: 28 bytes, little-endian.
struct TLinkRecord {
    int32_t LinkId;
    int32_t FromNode;
    int32_t ToNode;
    float Dist;
    float Cost;
    float StartDir;
    float EndDir;
};
#pragma pack(pop)
static_assert(sizeof(TLinkRecord) == 28);

struct TNodeRecord {
    int32_t Id;
    double Cost;
    double Dist;
    int32_t TraceNode;
    int32_t TraceLink;
    int32_t TerminalIndex;
    bool Traced;  // TraceNode and TraceLink name this node's predecessor on the last search
};

struct TChainRecord {
    int32_t LinkId;
    int32_t FromNode;
};

// The network's lists are huge record lists in the global pool, in buckets of 1,000 records,
// kept in order of their keys. Each counts its changes, so that the search knows when the
// adjacency it derived from them is out of date.
class TNetworkList : public THugeRecList {
public:
    static constexpr int32_t NetworkBucketSize = 1000;
    TNetworkList(int32_t RecSize, TListCompareFn Compare);
    void Clear() override;
    int64_t Version() const { return FVersion; }

protected:
    // A copy of the record at Index.
    template <typename T>
    T Record(int32_t Index) {
        T R;
        Get(Index, &R);
        return R;
    }
    // Replaces the list by N records already in key order, without searching.
    void Fill(const void* Records, size_t N);
    void Touch() { ++FVersion; }

private:
    int64_t FVersion = 0;
};

class TLinkList : public TNetworkList {
public:
    TLinkList();
    std::string ClassName() const override { return "TLinkList"; }
    TLinkRecord operator[](int32_t Index) { return Record<TLinkRecord>(Index); }
    // The index of the record; an equal record (all three keys) is not added again.
    int32_t Add(int32_t FromNode, int32_t ToNode, int32_t LinkId, double Dist, double Cost, double StartDir,
                double EndDir);
    bool Delete(int32_t FromNode, int32_t ToNode, int32_t LinkId);
    // The run of records leaving NodeId; false when there are none.
    bool FindLinks(int32_t NodeId, int32_t& FirstIndex, int32_t& Count);
    // Replaces the list by Records, sorted, the first of equal records kept.
    void Assign(const TLinkRecord* Records, size_t N);
    // True when the records stand in key order without duplicates (a list read from a file).
    bool InOrder();
};

class TTempNodeList : public TNetworkList {
public:
    TTempNodeList();
    std::string ClassName() const override { return "TTempNodeList"; }
    TNodeRecord operator[](int32_t Index) { return Record<TNodeRecord>(Index); }
    // Adds a node (Cost 1e300, no trace, TerminalIndex -1) unless present; its index.
    int32_t Add(int32_t Id);
    // -1 when absent.
    int32_t IndexOf(int32_t Id);

private:
    friend class TNetwork;
    // Fresh records for Ids, which are sorted and unique.
    void FillIds(const std::vector<int32_t>& Ids);
};

class TTempLinkList : public TNetworkList {
public:
    TTempLinkList();
    std::string ClassName() const override { return "TTempLinkList"; }
    TChainRecord operator[](int32_t Index) { return Record<TChainRecord>(Index); }
    // The first record added for a LinkId stays.
    void Add(int32_t LinkId, int32_t FromNode);
    void Delete(int32_t LinkId);
    int32_t IndexOf(int32_t LinkId);

private:
    friend class TNetwork;
    using TNetworkList::Fill;
};

// The search queue over the slots of a node list, smallest priority first. Two priorities within
// 1e-6 of each other count as equal and then the smaller id comes first: the entry taken is the
// one with the smallest id among those within 1e-6 of the smallest priority. A slot holds at
// most one entry; adding to a slot that holds one moves that entry. An indexed 4-ary heap.
class TQueue {
public:
    explicit TQueue(int32_t Slots) : FPos(size_t(Slots), -1) {}
    void Add(int32_t Slot, int32_t Id, double Priority);
    void Remove(int32_t Slot);
    bool Empty() const { return FHeap.empty(); }
    // Takes the first entry; false when the queue is empty.
    bool Pop(int32_t& Slot);
    // The slot of the entry with the smallest priority (not necessarily the one Pop takes
    // next within the tie window); -1 when the queue is empty.
    int32_t TopSlot() const { return FHeap.empty() ? -1 : FHeap[0].Slot; }

private:
    struct TEntry {
        double Priority;
        int32_t Id;
        int32_t Slot;
    };
    static bool Before(const TEntry& A, const TEntry& B) {
        return A.Priority < B.Priority || (A.Priority == B.Priority && A.Id < B.Id);
    }
    void Place(size_t At, const TEntry& E) {
        FHeap[At] = E;
        FPos[size_t(E.Slot)] = int32_t(At);
    }
    void SiftUp(size_t At);
    void SiftDown(size_t At);
    std::vector<TEntry> FHeap;
    std::vector<int32_t> FPos;  // per slot, its place in the heap or -1
    std::vector<size_t> FStack;
};

using TRoute = std::vector<TLinkRecord>;

struct TTerminalNode {
    int32_t Id = 0;
    double Dist = 0;
    double Cost = 0;
    bool Visited = false;
};
using TTerminalNodesArray = std::vector<TTerminalNode>;

class TNetwork;

class TLink : public TCollectionItem {
public:
    // The values of a link record; its directions only when asked for.
    TLink(TNetwork* Network, const TLinkRecord& R, bool WithDirections)
        : Id(R.LinkId), FromNode(R.FromNode), ToNode(R.ToNode), Dist(R.Dist), Cost(R.Cost),
          StartDir(WithDirections ? R.StartDir : 0), EndDir(WithDirections ? R.EndDir : 0), FNetwork(Network) {}
    std::string ClassName() const override { return "TLink"; }
    TNetwork* Network() const { return FNetwork; }
    int32_t Id = 0, FromNode = 0, ToNode = 0;
    double Dist = 0, Cost = 0, StartDir = 0, EndDir = 0;

private:
    TNetwork* FNetwork;
};

class TLinks : public TCollection {
public:
    std::string ClassName() const override { return "TLinks"; }
    TLink* Item(int32_t Index) const { return static_cast<TLink*>(GetItem(Index)); }
};

// A snapshot of one node record. Freeing a modified snapshot writes Dist, Cost, TraceLink,
// TraceNode and TerminalIndex back to the record of its id.
class TNode {
public:
    TNode(TNetwork* Network, int32_t Id);
    ~TNode();
    TNode(const TNode&) = delete;
    TNode& operator=(const TNode&) = delete;

    int32_t Id() const { return FId; }
    double Dist() const { return FDist; }
    double Cost() const { return FCost; }
    int32_t TraceLink() const { return FTraceLink; }
    int32_t TraceNode() const { return FTraceNode; }
    int32_t TerminalIndex() const { return FTerminalIndex; }
    void SetDist(double V);
    void SetCost(double V);
    void SetTraceLink(int32_t V);
    void SetTraceNode(int32_t V);
    void SetTerminalIndex(int32_t V);
    // The links leaving the node, in list order; owned by the node.
    TLinks* Links();

private:
    friend class TNetwork;
    TNetwork* FNetwork;
    std::unique_ptr<TLinks> FLinks;
    int32_t FId;
    double FDist = 0, FCost = 1e300;
    int32_t FTraceLink = 0, FTraceNode = 0, FTerminalIndex = -1;
    bool FTraced = false;
    bool FModified = false;
};

class TNetwork {
public:
    TNetwork() = default;
    // The network kept in a storage file: when Handle > 0, the link list is read from the
    // block of that handle (the bucket table of a huge list) and the blocks of its buckets,
    // each the bucket's records one after another. All of it is read here and stays in
    // memory. Defined with the storage file (storage/NetworkLoading.cpp).
    TNetwork(TStorage& Storage, int32_t Handle);
    TNetwork(const TNetwork&) = delete;
    TNetwork& operator=(const TNetwork&) = delete;

    TStorage* Storage() const { return FStorage; }
    int32_t StorageHandle() const { return FStorageHandle; }
    bool UseCost() const { return FUseCost; }
    void SetUseCost(bool V) { FUseCost = V; }
    TTempNodeList& Nodes() { return FNodes; }
    TLinkList& Links() { return FLinks; }
    TTerminalNodesArray& StartNodes() { return FStartNodesArray; }
    TTerminalNodesArray& EndNodes() { return FEndNodesArray; }
    int32_t EndNode() const { return FEndNode; }
    double EndCost() const { return FEndCost; }
    double EndDist() const { return FEndDist; }
    int32_t StartNodeCount() const { return int32_t(FStartNodesArray.size()); }
    void SetStartNodeCount(int32_t N) { FStartNodesArray.resize(size_t(N)); }
    int32_t EndNodeCount() const { return int32_t(FEndNodesArray.size()); }
    void SetEndNodeCount(int32_t N) { FEndNodesArray.resize(size_t(N)); }

    // Empties the node, link and chain lists.
    void Clear();
    // Replaces the links by stored link records (in any order).
    void LoadLinks(const TLinkRecord* Records, size_t N);
    void AddStartNode(int32_t Id, double Dist, double Cost);
    // The caller owns what these return.
    std::unique_ptr<TNode> GetNode(int32_t Id);
    std::unique_ptr<TLink> GetLink(int32_t FromNode, int32_t LinkId);
    std::unique_ptr<TLink> GetLink(int32_t LinkId);
    // The search from the start nodes; returns EndCost. MaxCost bounds it; with AllEndNodes
    // the best end is taken only once every end node was reached.
    double Dijkstra(double MaxCost, bool AllEndNodes);
    // The links from a start node to ToNode found by the last search; empty when it was not
    // reached.
    TRoute GetRoute(int32_t ToNode);
    void AddLink(int32_t LinkId, int32_t FromNode, int32_t ToNode, double Dist, double Cost, double StartDir,
                 double EndDir);
    // The number of groups of nodes reachable from one another along links, leaving out the
    // link DeleteLink (when above 0) and its end nodes.
    int32_t CountSubNets(int32_t DeleteLink);

private:
    friend class TNode;
    void BuildNodes();
    void BuildChains();
    // The adjacency of the node list: the first link leaving each node and the node index each
    // link reaches. Rebuilt whenever links or nodes changed.
    void BuildAdjacency();
    // The node list's index of Id through the adjacency's copy of the ids; -1 when absent.
    int32_t NodeIndex(int32_t Id) const;

    TTempNodeList FNodes;
    TLinkList FLinks;
    TTempLinkList FChains;
    TStorage* FStorage = nullptr;
    int32_t FStorageHandle = 0;
    TTerminalNodesArray FStartNodesArray, FEndNodesArray;
    int32_t FEndNode = -1;
    double FEndCost = 0, FEndDist = 0;
    bool FUseCost = false;
    // The list versions the adjacency was built from.
    int64_t FAdjacencyLinks = -1, FAdjacencyNodes = -1;
    // What the search needs of a link: the node index it reaches and its measures.
    struct TAdjacentLink {
        int32_t To;
        float Cost;
        float Dist;
        int32_t LinkId;
    };
    std::vector<int32_t> FFirstLink;        // per node index, Count() + 1 entries
    std::vector<int32_t> FNodeIds;          // per node index (sorted, as the node list)
    std::vector<TAdjacentLink> FAdjacent;   // per link index
    // The search state by node index, one 32-byte record (two to a cache line): a relaxed link
    // touches one line of its end node, and a node taken from the queue finds its first link
    // there, so the search can fetch the links of the next node while it relaxes the current
    // one's. The record after the last node holds the end of the last run. Written to the node
    // records in one pass at the end.
    struct alignas(32) TSearchNode {
        double Cost;
        double Dist;
        int32_t TraceLink;
        int32_t TraceNode;
        int32_t Terminal;  // the end node the node stands for, -1: none
        int32_t FirstLink;
    };
    static_assert(sizeof(TSearchNode) == 32);
    std::vector<TSearchNode> FSearch;
    std::vector<uint64_t> FTaken;   // one bit per node index: taken from the queue
    std::vector<uint64_t> FTraced;  // one bit per node index: reached by a link
    bool FCostsAboveTies = false, FDistsAboveTies = false;  // every link measure above 1e-6
};

}  // namespace tarvik
