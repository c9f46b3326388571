// The network of a feature class and the check that keeps its topology while the user draws.
//
// A network class of the older store is a group of two classes: its links (lines) and its nodes
// (symbols). Routing needs every link to be one polyline from a node to a node, no two nodes or
// link ends closer than the class's minimum distance and no link shorter than it. The check runs
// before a drawn link or node is written: it refuses the edit with the reason, or accepts it
// after adding the nodes and cutting the links the new entity needs.
//
// What must stay true:
// - a refused edit leaves every stored link and node as it was: links are cut in memory while
//   the edit is judged and written only once it is accepted;
// - an entity never counts as its own neighbour, so a stored link saved again is judged against
//   the others.
#include "features/Entity.h"

#include "features/Entities.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/LinesCoordList.h"
#include "geometry/Network.h"
#include "geometry/PointList.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/DateUtils.h"
#include "project/Project.h"
#include "storage/Storage.h"

#include <memory>
#include <string>

namespace tarvik {

// ---- the network of a class ----

void TGeoFeature::TNetworkDeleter::operator()(TNetwork* Network) const { delete Network; }

TNetwork* TGeoFeature::GetNetwork() {
    if (!FNetwork && GetFeatureType() == TFeatureType::ftNetwork) {
        // The graph is kept in the project's entity store at NetworkHandle; a class whose graph
        // was never stored (no handle, or a project without an entity store) starts empty.
        TStorage* store = Project() ? Project()->EntityStore() : nullptr;
        if (store && NetworkHandle > 0)
            FNetwork.reset(new TNetwork(*store, NetworkHandle));
        else
            FNetwork.reset(new TNetwork);
    }
    return FNetwork.get();
}

TGeoFeature* TGeoFeature::NetworkLinks() const {
    if (GetFeatureType() != TFeatureType::ftNetwork || FChildFeatures->Count() < 1) return nullptr;
    return FChildFeatures->GetItem(0);
}

TGeoFeature* TGeoFeature::NetworkNodes() const {
    if (GetFeatureType() != TFeatureType::ftNetwork || FChildFeatures->Count() < 2) return nullptr;
    return FChildFeatures->GetItem(1);
}

// ---- the edit check ----

namespace network_check {

using TEntityPtr = std::unique_ptr<TEntity>;

// The first entity of Feature within Buffer of P (0: on it) other than the stored entity SelfId.
TEntityPtr EntityNear(TGeoFeature* Feature, const TDPoint& P, double Buffer, int64_t SelfId) {
    if (!Feature) return nullptr;
    if (SelfId <= 0) return TEntityPtr(Feature->GetEntityAt(P, Buffer));
    TEntities found;
    Feature->GetEntitiesAt(P, Buffer, found, false, false, false);
    for (TEntityPtr e(found.First()); e; e.reset(found.Next()))
        if (e->GetId() != SelfId) return e;
    return nullptr;
}

// A link cut at a point: the link keeps the first piece, Rest holds the second.
struct TCut {
    TEntityPtr Link;
    std::unique_ptr<TLinesCoordList> Rest;
};

void SaveNew(TEntity& Entity) {
    Entity.Save(true, false, true, true);
    Entity.Index();
}

// The cut link saved with its first piece and a new link of Links saved with the rest.
void ApplyCut(TCut& Cut, TGeoFeature* Links) {
    if (!Cut.Link || !Cut.Rest) return;
    // Out of the index under the bounds it was indexed with, before its new piece is written.
    Cut.Link->UnIndex(true);
    SaveNew(*Cut.Link);
    TEntityPtr piece(Links->CreateEntity(std::string()));
    piece->PointList()->Assign(Cut.Rest.get());
    SaveNew(*piece);
}

// Cuts Link at P in memory; true when a second piece came off.
bool CutLink(TEntityPtr Link, const TDPoint& P, TCut& Cut) {
    Cut.Link = std::move(Link);
    auto* lines = dynamic_cast<TLinesCoordList*>(Cut.Link->PointList());
    if (!lines) return false;
    Cut.Rest.reset(lines->SplitAt(P, 0));
    return Cut.Rest != nullptr;
}

void AddNode(TGeoFeature* Nodes, const TDPoint& P) {
    TEntityPtr node(Nodes->CreateEntity(std::string()));
    node->PointList()->PutXY(P.X, P.Y, 0);
    SaveNew(*node);
}

bool Refuse(const std::string& Text) {
    ShowMessage(Text);
    return false;
}

bool HasOption(const TGeoFeature& Network, TNetworkOption Option) {
    return (Network.NetworkOptions >> Ord(Option)) & 1u;
}

}  // namespace network_check

bool TEntity::CheckNetworkEdit() {
    using namespace network_check;
    TGeoFeature* network = FFeature ? FFeature->ParentFeature() : nullptr;
    if (!network || network->GetFeatureType() != TFeatureType::ftNetwork) return true;
    const TFeatureType kind = FFeature->GetFeatureType();
    if (kind != TFeatureType::ftLines && kind != TFeatureType::ftSymbol) return true;
    TGeoFeature* links = network->NetworkLinks();
    TGeoFeature* nodes = network->NetworkNodes();
    TCoordList* list = PointList();
    if (!links || !nodes || !list || list->PointCount() == 0) return true;
    const double minDist = network->NetworkMinDist;
    const int64_t self = FFeatureId > 0 ? FFeatureId : 0;

    if (kind == TFeatureType::ftSymbol) {
        if (self > 0) return Refuse("Network nodes cannot be moved. Create a new node and delete unwanted nodes");
        if (list->PointCount() > 1) return Refuse("Cannot use multi-point nodes for the network");
        const TDPoint p = list->GetPoint(0);
        if (EntityNear(nodes, p, minDist, 0))
            return Refuse("Cannot create a node within such close proximity to another node");
        TEntityPtr link = EntityNear(links, p, 0, 0);
        if (!link) return Refuse("Cannot create a node where there is no link");
        TCut cut;
        if (!CutLink(std::move(link), p, cut)) return false;
        ApplyCut(cut, links);
        return true;
    }

    auto* lines = dynamic_cast<TLinesCoordList*>(list);
    if (lines && lines->PartCount() > 1) return Refuse("Cannot use multi-part links for the network");
    if (list->CalcPerimeter() < minDist)
        return Refuse("Link length less than network minimum (" + FloatToStr(minDist) + ")");
    const TDPoint s = list->GetPoint(0), e = list->GetPoint(list->PointCount() - 1);
    TEntityPtr nodeS, linkS, nodeE, linkE;
    if (!links->IsEmpty()) {
        nodeS = EntityNear(nodes, s, 0, 0);
        linkS = EntityNear(links, s, 0, self);
        nodeE = EntityNear(nodes, e, 0, 0);
        linkE = EntityNear(links, e, 0, self);
        if (!nodeS && !linkS && !nodeE && !linkE) {
            if (!HasOption(*network, TNetworkOption::noAllowDisjoint))
                return Refuse("New link creates a disjoint network");
            if (HasOption(*network, TNetworkOption::noWarnOrphans))
                MessageDlg("New link creates a disjoint network", mtWarning, mbOK);
        }
    }
    if (!nodeS && EntityNear(nodes, s, minDist, 0))
        return Refuse("Cannot start a link within such close proximity to a node");
    if (!linkS && EntityNear(links, s, minDist, self))
        return Refuse("Cannot start a link within such close proximity to another link");
    if (!nodeE && EntityNear(nodes, e, minDist, 0))
        return Refuse("Cannot end a link within such close proximity to a node");
    if (!linkE && EntityNear(links, e, minDist, self))
        return Refuse("Cannot end a link within such close proximity to another link");

    // A link end on a link (but on no node) cuts that link there; both pieces must stay long
    // enough, and the cut link must start on a node or the network was already broken.
    auto cutAt = [&](TEntityPtr& Link, const TDPoint& P, TCut& Cut) -> bool {
        const std::string key = Link->GetKey();
        const TDPoint first = Link->PointList()->GetPoint(0);
        const bool cut = CutLink(std::move(Link), P, Cut);
        if (!cut || Cut.Rest->CalcPerimeter() < minDist || Cut.Link->PointList()->CalcPerimeter() < minDist)
            return Refuse("Splitting link " + key + " will cause links shorter than the network minimum");
        if (!EntityNear(nodes, first, 0, 0)) return Refuse("Network incomplete. Please run a network check.");
        return true;
    };
    TCut cutS, cutE;
    if (linkS && !nodeS && !cutAt(linkS, s, cutS)) return false;
    if (linkE && !nodeE && !cutAt(linkE, e, cutE)) return false;

    if (!nodeS) AddNode(nodes, s);
    ApplyCut(cutS, links);
    if (!nodeE) AddNode(nodes, e);
    ApplyCut(cutE, links);
    return true;
}

}  // namespace tarvik
