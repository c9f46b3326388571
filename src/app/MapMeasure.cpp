// Measuring, routing and web-map commands of a map window (see MapMeasure.h).
#include "app/MapMeasure.h"

#include "core/MapConst.h"
#include "crs/CustomProjection.h"
#include "crs/DMS.h"
#include "crs/LatLonProjection.h"
#include "crs/Projections.h"
#include "crs/Units.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "geometry/Network.h"
#include "geometry/PointList.h"
#include "geometry/TSPNodes.h"
#include "platform/os/Registry.h"
#include "platform/os/Shell.h"
#include "platform/os/Translation.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <locale>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace tarvik {

namespace {

// ---- formatting ----

TCustomProjection* MeasureProjection(TDrawTarget* Target) {
    // Null when the target, its project or the project's projection is missing. The measuring code
    // treats that null as plain plane coordinates: distances by hypot, and numbers printed with
    // two decimals and no unit.
    return Target && Target->Project() ? Target->Project()->Projection() : nullptr;
}

// Uses the projection's unit for both value and label. Without a projection or a unit the bare
// number is printed with two decimals.
std::string MeasureLength(TDrawTarget* Target, double Value) {
    TCustomProjection* p = MeasureProjection(Target);
    const TUnit* unit = p ? p->Units() : nullptr;
    return unit ? unit->ToString(Value, 6) : FormatDecimals(2, Value);
}

// The same fallback as MeasureLength, but the unit's ToString2 formats areas where ToString
// formats lengths, so the two helpers must not be swapped.
std::string MeasureArea(TDrawTarget* Target, double Value) {
    TCustomProjection* p = MeasureProjection(Target);
    const TUnit* unit = p ? p->Units() : nullptr;
    return unit ? unit->ToString2(Value, 6) : FormatDecimals(2, Value);
}

// Every selected entity, in the selection's order, with its key; each entity is let go of
// after Visit.
void MeasureEachSelected(TDrawTarget* Target, const std::function<void(TEntity&)>& Visit) {
    // The position of the walk is held by the collection itself (First, then Next), so Visit must
    // not start another walk over the same entities.
    TEntities& entities = Target->Selections().Entities();
    TEntity* raw = entities.First();
    while (raw) {
        // Destroyed at the end of each round, after Next has run. The reference handed to Visit
        // therefore holds only during the call, and callers copy out the key and the numbers they
        // need.
        TLoadedEntity current(raw);
        Visit(*raw);
        raw = entities.Next();
    }
}

std::string MeasureJoinLines(const std::vector<std::string>& Lines) {
    std::string text;
    // The break goes before each line but the first, so two lines a and b give a, CR LF, b with
    // nothing trailing. An empty list gives an empty text.
    for (size_t i = 0; i < Lines.size(); ++i) text += (i ? "\r\n" : "") + Lines[i];
    return text;
}

// The web map's coordinates: fixed four decimals with a point whatever the locale.
std::string WebMapDegrees(double Value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // With fixed set, the precision counts decimals: 52.51234 becomes 52.5123. Without it, 4 would
    // mean significant digits and the result would be 52.51.
    out.setf(std::ios::fixed);
    out.precision(4);
    out << Value;
    return out.str();
}

const char* const WebMapSettingsKey = "\\Software\\Tarvik GIS\\4";

// Falls back to Default when the settings key, the value or its text is missing. A stored address
// gets a closing slash because callers append paths directly; Default is returned untouched and
// must bring its own.
std::string WebMapSetting(const char* Name, const char* Default) {
    TRegistry reg;
    if (reg.OpenKeyReadOnly(WebMapSettingsKey) && reg.ValueExists(Name)) {
        std::string value = reg.ReadString(Name);
        if (!value.empty()) {
            if (value.back() != '/') value += '/';
            return value;
        }
    }
    return Default;
}

// ---- the route ----

std::vector<int32_t> RouteNodes(const TRouteElement& E) {
    // -1 in Node2 marks a node stop, which has one place to start or end. A link stop offers both
    // of its ends.
    if (E.Node2 == -1) return {E.Node1};
    return {E.Node1, E.Node2};
}

// Node2 is compared only when it is a real node, so the -1 marker of a node stop cannot match by
// itself.
bool RouteHasNode(const TRouteElement& E, int32_t Node) { return E.Node1 == Node || (E.Node2 != -1 && E.Node2 == Node); }

// Dijkstra from From's nodes, stopping at the first of To's nodes reached; the cost.
double RouteSearch(TNetwork& Network, const TRouteElement& From, const TRouteElement& To) {
    // The same network serves many searches, so the start list is emptied first; otherwise the
    // starts of the previous search would still take part.
    Network.SetStartNodeCount(0);
    for (int32_t n : RouteNodes(From)) Network.AddStartNode(n, 0, 0);
    const std::vector<int32_t> ends = RouteNodes(To);
    Network.SetEndNodeCount(int32_t(ends.size()));
    // The end array is filled by index and must already have been sized by SetEndNodeCount. For a
    // link stop both ends are listed, and reaching either one is enough.
    for (size_t k = 0; k < ends.size(); ++k) Network.EndNodes()[k] = TTerminalNode{ends[k], 0, 0, false};
    return Network.Dijkstra(1e100, false);
}

}  // namespace

// ---- measuring ----

bool TMapMeasure::PruneDistanceTags() {
    TDrawTarget* target = FHost.MeasureTarget();
    TTags& tags = target->Tags();
    const auto userCount = [&tags] {
        int n = 0;
        for (int i = 0; i < tags.Count(); ++i)
            if (!tags.GetItem(i)->AutoCreated()) ++n;
        return n;
    };
    bool freed = false;
    // Frees the earliest user tag, one per round, until two are left. With user tags U1, U2, U3
    // and an automatic tag A in the order U1 A U2 U3, U1 goes and A stays. The loop relies on Free
    // taking the tag out of the list, and the inner loop breaks at once because the positions have
    // then changed.
    while (userCount() > 2) {
        for (int i = 0; i < tags.Count(); ++i)
            if (!tags.GetItem(i)->AutoCreated()) {
                tags.GetItem(i)->Free();
                break;
            }
        freed = true;
    }
    return freed;
}

// Prunes to the last two user tags, then measures from the earlier to the later one. The target
// must not be null; both callers check that first. Nothing is prompted when fewer than two user
// tags remain.
bool TMapMeasure::ReportDistance() {
    TDrawTarget* target = FHost.MeasureTarget();
    if (PruneDistanceTags()) FHost.RepaintMeasure();
    TTags& tags = target->Tags();
    TTag* first = nullptr;
    TTag* last = nullptr;
    int user = 0;
    for (int i = 0; i < tags.Count(); ++i) {
        TTag* t = tags.GetItem(i);
        if (t->AutoCreated()) continue;
        if (!first) first = t;
        last = t;
        ++user;
    }
    if (user != 2) return false;
    TCustomProjection* p = MeasureProjection(target);
    // Without a projection this is the straight plane distance: tags at (0, 0) and (3, 4) give 5.
    const double d = p ? p->GetDistance(first->X(), first->Y(), last->X(), last->Y(), true)
                       : std::hypot(last->X() - first->X(), last->Y() - first->Y());
    // The callback stays, so that the prompt follows tags moved or replaced.
    FHost.SetMeasurePrompt("The direct distance between tags is " + MeasureLength(target, d),
                           MakeMethod(this, &TMapMeasure::ShowDistance));
    // The prompt now shows a distance instead of the request to click. With the flag down, losing
    // a tag later makes ShowDistance ask for clicks anew rather than take the waiting branch.
    FAwaitingClicks = false;
    return true;
}

void TMapMeasure::CalcDistance() {
    if (!FHost.MeasureTarget()) return;
    // A new command starts afresh, whatever an earlier prompt was still waiting for.
    FAwaitingClicks = false;
    // Without two tags the measuring line reports through the panel by itself.
    if (!ReportDistance()) FHost.SetMeasureClickMode(TClickMode::cmMeasure);
}

void TMapMeasure::ShowDistance(TObject*) {
    // Tags are tried first on every tick, so placing two tags ends the waiting even while the
    // measuring mode is on.
    if (!FHost.MeasureTarget() || ReportDistance()) return;
    // The measuring mode is set once, as the prompt comes: set again at every tick, it would
    // drop the line being measured. Leaving it for another tool ends the prompt with it,
    // rather than taking the mode back.
    if (FAwaitingClicks) {
        if (FHost.MeasureClickMode() == TClickMode::cmMeasure) return;
        FAwaitingClicks = false;
        // An empty prompt with an empty callback also stops the strip's timer, so this method is
        // not called again for the old prompt.
        FHost.SetMeasurePrompt("", TNotifyEvent());
        return;
    }
    FHost.SetMeasureClickMode(TClickMode::cmMeasure);
    FHost.SetMeasurePrompt("Click to measure distance", MakeMethod(this, &TMapMeasure::ShowDistance));
    FAwaitingClicks = true;
}

void TMapMeasure::CalcArea() {
    TDrawTarget* target = FHost.MeasureTarget();
    if (!target) return;
    // With a selection the result comes at once. Otherwise the user is put in tag mode and
    // ShowArea, run by the prompt's timer, keeps trying until something is selected.
    if (target->Selections().Entities().Count() > 0) {
        ShowArea(nullptr);
        return;
    }
    FHost.SetMeasureClickMode(TClickMode::cmTag);
    FHost.SetMeasurePrompt("Select one or more polygons", MakeMethod(this, &TMapMeasure::ShowArea));
}

void TMapMeasure::ShowArea(TObject*) {
    TDrawTarget* target = FHost.MeasureTarget();
    // Returning without touching the prompt leaves the timed callback in place, so the next tick
    // looks again.
    if (!target || target->Selections().Entities().Count() == 0) return;
    std::string key;
    std::vector<std::string> lines;
    double total = 0;
    int count = 0;
    MeasureEachSelected(target, [&](TEntity& e) {
        // Only the first entity's key is kept, as the prompt names an entity just when count ends
        // at 1.
        if (count++ == 0) key = e.GetKey();
        TCoordList* list = e.PointList();
        // The ring's direction decides the sign; the area measured is its size.
        const double a = list ? std::fabs(list->CalcArea()) : 0;
        // An entity without a point list adds a zero line, so the clipboard has one line for each
        // entity visited.
        lines.push_back(MeasureArea(target, a));
        total += a;
    });
    // The empty callback ends the polling; otherwise each tick would measure again and overwrite
    // the clipboard.
    FHost.SetMeasurePrompt(count == 1 ? "The area of " + key + " is " + MeasureArea(target, total)
                                      : "The total area of the selected entities is " + MeasureArea(target, total),
                           TNotifyEvent());
    // The clipboard gets the separate areas, not the sum: areas of 10 and 20 give two lines there,
    // while the prompt shows 30.
    UIServices().SetClipboardText(MeasureJoinLines(lines));
}

void TMapMeasure::CalcPerimeter() {
    TDrawTarget* target = FHost.MeasureTarget();
    if (!target) return;
    // Goes by tags, where CalcArea goes by selected entities; the measuring in ShowPerimeter still
    // walks the selected entities.
    if (target->Tags().Count() > 0) {
        ShowPerimeter(nullptr);
        return;
    }
    FHost.SetMeasureClickMode(TClickMode::cmTag);
    FHost.SetMeasurePrompt("Select a feature", MakeMethod(this, &TMapMeasure::ShowPerimeter));
}

void TMapMeasure::ShowPerimeter(TObject*) {
    TDrawTarget* target = FHost.MeasureTarget();
    if (!target) return;
    std::string key;
    bool haveKey = false;
    std::vector<std::string> lines;
    double total = 0;
    MeasureEachSelected(target, [&](TEntity& e) {
        if (lines.empty()) {
            key = e.GetKey();
            haveKey = true;
        } else if (total > 0) {
            // More than one measured entity switches to the total wording. With lengths 5 and 7,
            // the second visit finds total at 5 and drops the key, the prompt shows 12 and the
            // clipboard gets both lines.
            haveKey = false;
        }
        TCoordList* list = e.PointList();
        const double l = list ? list->CalcPerimeter() : 0;
        lines.push_back(MeasureLength(target, l));
        total += l;
    });
    // Nothing measurable yet: the prompt and its timed callback stay as they are.
    if (total <= 0) return;
    if (haveKey) {
        FHost.SetMeasurePrompt("The length/perimeter of " + key + " is " + MeasureLength(target, total),
                               TNotifyEvent());
        UIServices().SetClipboardText(MeasureLength(target, total));
    } else {
        FHost.SetMeasurePrompt("The total length/perimeter of selected features is " + MeasureLength(target, total),
                               TNotifyEvent());
        UIServices().SetClipboardText(MeasureJoinLines(lines));
    }
}

void TMapMeasure::CalcCentroid() {
    TDrawTarget* target = FHost.MeasureTarget();
    if (!target) return;
    // Tags that are not on an entity would spoil the count below. After this, one tag is reported
    // at once, several are cleared as ambiguous, and none leads straight to the request to select.
    target->Tags().RemoveNonEntityTags();
    const int n = target->Tags().Count();
    if (n > 1) {
        FHost.ClearMeasureTags();
    } else if (n == 1) {
        ShowCentroid(nullptr);
        return;
    }
    FHost.SetMeasureClickMode(TClickMode::cmTag);
    FHost.SetMeasurePrompt("Select a feature", MakeMethod(this, &TMapMeasure::ShowCentroid));
}

void TMapMeasure::ShowCentroid(TObject*) {
    TDrawTarget* target = FHost.MeasureTarget();
    if (!target) return;
    TTags& tags = target->Tags();
    // Repeated here because the timer calls this method on its own, and tags may have changed
    // since the command was given.
    tags.RemoveNonEntityTags();
    if (tags.Count() != 1) return;
    TSelection* selection = tags.GetItem(0)->Selection();
    TEntity* entity = selection ? selection->Entity() : nullptr;
    TCoordList* list = entity ? entity->PointList() : nullptr;
    if (!list) return;
    // The key and the centroid are copied before AddTag changes the tag list; the entity is not
    // touched after that.
    const std::string key = entity->GetKey();
    const TDPoint c = list->CalcCentroid();
    tags.AddTag("Centroid of " + key, c.X, c.Y);
    FHost.RepaintMeasure();
    std::string text;
    if (TCustomProjection* p = MeasureProjection(target))
        p->GetDisplayCoordinate(c.X, c.Y, text, target->Project()->CoordDisplayFormat(),
                                target->Project()->Decimals());
    else
        text = FormatDecimals(2, c.X) + ", " + FormatDecimals(2, c.Y);
    // Ends the timed calls, which would otherwise place the centroid tag and fill the clipboard
    // again at every tick.
    FHost.SetMeasurePrompt("The centroid of " + key + " is at " + text, TNotifyEvent());
    UIServices().SetClipboardText(text);
}

// ---- the optimal route ----

TGeoFeature* CollectRouteElements(const std::vector<TRouteCandidate>& Candidates,
                                  std::vector<TRouteElement>& Elements) {
    // Set by the first candidate; each later one must have the same parent. It stays null only
    // when there are no candidates, so a caller has to check the stops before using the result.
    TGeoFeature* network = nullptr;
    for (const TRouteCandidate& c : Candidates) {
        TGeoFeature* parent = c.Feature ? c.Feature->ParentFeature() : nullptr;
        if (!parent || parent->GetFeatureType() != TFeatureType::ftNetwork)
            throw Exception("Feature \"" + c.Key + "\" is not a network element");
        if (!network) {
            if (!parent->NetworkLinks()) throw Exception("Network \"" + parent->GetName() + "\" does not have links");
            if (!parent->NetworkNodes()) throw Exception("Network \"" + parent->GetName() + "\" does not have nodes");
            network = parent;
        } else if (parent != network) {
            throw Exception("Selection contains multiple networks");
        }
        TNetwork* graph = network->GetNetwork();
        const TFeatureType type = c.Feature->GetFeatureType();
        if (type == TFeatureType::ftLines) {
            const int32_t id = StrToInt(c.Key);
            // An id the graph does not know gives a null link and is passed over without an error,
            // so there may be fewer stops than candidates.
            if (std::unique_ptr<TLink> link = graph->GetLink(id))
                Elements.push_back(TRouteElement{link->FromNode, link->ToNode, link->Id});
        } else if (type == TFeatureType::ftSymbol) {
            const int32_t id = StrToInt(c.Key);
            // The returned node is not used. The IndexOf test that follows decides whether the id
            // becomes a stop.
            graph->GetNode(id);
            if (graph->Nodes().IndexOf(id) >= 0) Elements.push_back(TRouteElement{id, -1, 0});
        }
    }
    return network;
}

std::vector<TRouteElement> OrderRouteElements(TNetwork& Network, const std::vector<TRouteElement>& Elements) {
    // Up to two stops there is nothing to reorder, and no search is run.
    if (Elements.size() < 3) return Elements;
    const int32_t n = int32_t(Elements.size());
    TTSPNodes tsp;
    tsp.SetNodeCount(n);
    // Each pair is searched once and its cost entered in both directions, so 4 stops take 6
    // searches.
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i + 1; j < n; ++j) {
            RouteSearch(Network, Elements[size_t(i)], Elements[size_t(j)]);
            const TRouteElement& e = Elements[size_t(j)];
            // The costs lie on the network's nodes and must be read before the next search. A link
            // stop counts as reached at its cheaper end: costs 7 and 4 give 4.
            double cost = Network.GetNode(e.Node1)->Cost();
            if (e.Node2 != -1) cost = std::min(cost, Network.GetNode(e.Node2)->Cost());
            tsp.SetLinkCost(i, j, cost);
            tsp.SetLinkCost(j, i, cost);
        }
    tsp.CalcTSP();
    std::vector<TRouteElement> ordered;
    // GetNode gives positions in Elements, not node ids of the network.
    for (int32_t k = 0; k < n; ++k) ordered.push_back(Elements[size_t(tsp.GetNode(k))]);
    return ordered;
}

std::vector<int32_t> RouteLinkIds(TNetwork& Network, const std::vector<TRouteElement>& Ordered) {
    std::vector<int32_t> ids;
    if (Ordered.empty()) return ids;
    const auto addOwn = [&ids](const TRouteElement& E) {
        if (E.LinkId > 0) ids.push_back(E.LinkId);
    };
    // Works pair by pair. A link stop 7, a path over links 8 and 9, and a link stop 12 give 7, 8,
    // 9, 12. Repeated ids are not filtered out.
    for (size_t k = 0; k + 1 < Ordered.size(); ++k) {
        const TRouteElement& from = Ordered[k];
        const TRouteElement& to = Ordered[k + 1];
        // The search limit is 1e100, so a cost of 1e99 or more means no connection. The pair is
        // skipped together with the own link of its first stop.
        if (RouteSearch(Network, from, to) >= 1e99) continue;
        const TRoute route = Network.GetRoute(Network.EndNode());
        bool match;
        if (route.empty())
            // The two stops touch: they share a node.
            match = std::ranges::any_of(RouteNodes(from), [&to](int32_t n) { return RouteHasNode(to, n); });
        else
            match = RouteHasNode(from, route.front().FromNode) && RouteHasNode(to, route.back().ToNode);
        if (!match) continue;
        addOwn(from);
        for (const TLinkRecord& r : route) ids.push_back(r.LinkId);
    }
    // The loop adds the own link of the first stop of each pair, so the last stop's link has to be
    // added here.
    addOwn(Ordered.back());
    return ids;
}

void TMapMeasure::OptimalRouteSelect() {
    TDrawTarget* target = FHost.MeasureTarget();
    if (!target || !target->Project()) return;
    std::vector<TRouteCandidate> candidates;
    MeasureEachSelected(target, [&candidates](TEntity& e) { candidates.push_back({e.Feature(), e.GetKey()}); });
    std::vector<TRouteElement> elements;
    TGeoFeature* network = CollectRouteElements(candidates, elements);
    // This test must come before network is used: it is null when nothing was selected.
    if (elements.size() < 2) {
        ShowMessage("Select at least 2 links or nodes of a network");
        return;
    }
    TNetwork& graph = *network->GetNetwork();
    TSelections& selections = target->Selections();
    {
        TSelectionsBracket bracket(selections);
        // The candidates were copied out of the selection above, so it can be emptied before the
        // route is worked out. The bracket closes before the map is drawn again.
        selections.Clear();
        for (int32_t id : RouteLinkIds(graph, OrderRouteElements(graph, elements)))
            selections.Add(network->NetworkLinks(), int64_t(id));
    }
    FHost.InvalidateMeasure();
}

// ---- the web map ----

std::string WebMapAddress() { return WebMapSetting("WebMapAddress", "https://www.openstreetmap.org/"); }

std::string WebMapShortAddress() { return WebMapSetting("WebMapShortAddress", "https://osm.org/"); }

int32_t WebMapZoomLevel(double Scale) {
    static const double Levels[20] = {500000000, 250000000, 150000000, 70000000, 35000000, 15000000, 10000000,
                                      4000000,   2000000,   1000000,   500000,   250000,   150000,   70000,
                                      35000,     15000,     8000,      4000,     2000,     1000};
    // Runs from the most detailed level upwards. At scale 10000 the threshold is about 6667: the
    // entries 1000, 2000 and 4000 fail, 8000 passes, and the level is 16. The entry for level 0 is
    // not compared, as 0 is the fallback.
    for (int32_t z = 19; z >= 1; --z)
        if (Levels[z] > 0.6666 * Scale) return z;
    return 0;
}

std::string OsmShortCode(int32_t Zoom, double Latitude, double Longitude) {
    static const char Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_~";
    const auto toBits = [](double V) { return uint32_t(uint64_t(int64_t(std::llround(V))) & 0xFFFFFFFFu); };
    // Spreads the full range of degrees over 32 bits, so longitude 0 becomes 2^31. Longitude 180
    // would be 2^32, and the mask in toBits wraps it to 0, the same meridian as -180.
    const uint32_t x = toBits((Longitude + 180) * 4294967296.0 / 360);
    const uint32_t y = toBits((Latitude + 90) * 4294967296.0 / 180);
    // x's bit above y's bit, most significant first.
    const auto interleave = [](uint32_t X, uint32_t Y) {
        uint32_t c = 0;
        for (int i = 14; i >= 0; --i) c = (c << 2) | (((X >> i) & 1u) << 1) | ((Y >> i) & 1u);
        return c;
    };
    // Each half packs 15 bits of x and 15 of y into 30 bits, which is five characters of 6 bits.
    // The first half takes the top 15 bits, the second the next 15; the lowest two bits of each
    // are left out.
    const uint32_t halves[2] = {interleave(x >> 17, y >> 17), interleave((x >> 2) & 0x7FFF, (y >> 2) & 0x7FFF)};
    // This is (Zoom + 8) / 3 rounded up, and the dashes added below carry the remainder. Zoom 16
    // gives 8 characters and no dash; zoom 15 gives 8 characters and two dashes. The loop stops at
    // 10 because the halves hold no more.
    const int32_t count = (Zoom + 8 + 2) / 3;
    std::string code;
    for (int32_t i = 0; i < count && i < 10; ++i) {
        const uint32_t half = halves[i < 5 ? 0 : 1];
        code += Chars[(half >> (24 - 6 * (i % 5))) & 63u];
    }
    code.append(size_t((Zoom + 8) % 3), '-');
    return code;
}

std::string WebMapLongLink(int32_t Zoom, double Latitude, double Longitude) {
    // The base address already ends in a slash. The order is zoom, latitude, longitude.
    return WebMapAddress() + "#map=" + std::to_string(Zoom) + "/" + WebMapDegrees(Latitude) + "/" +
           WebMapDegrees(Longitude);
}

bool IsWebMapObjectKey(const std::string& Key) {
    // The length test comes first, so an empty key is not indexed and a letter alone is refused.
    // N12 passes; N, n12 and N1a do not.
    if (Key.size() < 2 || (Key[0] != 'N' && Key[0] != 'W' && Key[0] != 'R')) return false;
    return std::all_of(Key.begin() + 1, Key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string WebMapObjectLink(const std::string& Key) {
    if (Key.empty()) return std::string();
    const char* word = Key[0] == 'N' ? "node/" : Key[0] == 'W' ? "way/" : Key[0] == 'R' ? "relation/" : nullptr;
    if (!word) return std::string();
    // Key R123 leads to relation/123. At most 20 characters after the letter are used.
    return WebMapAddress() + word + Key.substr(1, 20);
}

std::string TMapMeasure::SingleTagKey() {
    TDrawTarget* target = FHost.MeasureTarget();
    // A tag may have no selection, and a selection no entity. Both give the empty key, which
    // disables the command and makes the click do nothing.
    if (!target || target->Tags().Count() != 1) return std::string();
    TSelection* selection = target->Tags().GetItem(0)->Selection();
    TEntity* entity = selection ? selection->Entity() : nullptr;
    return entity ? entity->GetKey() : std::string();
}

bool TMapMeasure::SelectedFeatureEnabled() { return IsWebMapObjectKey(SingleTagKey()); }

void TMapMeasure::Selectedfeature1Click() {
    const std::string link = WebMapObjectLink(SingleTagKey());
    if (!link.empty()) ShellOpen(link);
}

void TMapMeasure::Currentlocation1Click() {
    TDrawTarget* target = FHost.MeasureTarget();
    if (!target || !target->Project()) return;
    TCustomProjection* p = target->Project()->Projection();
    // The cast of a null projection is null too, so a project without one gets the same message.
    if (!dynamic_cast<TSpheroidProjection*>(p)) {
        ShowMessage(Translate("Latitude/longitude values cannot be calculated from the current coordinate system"));
        return;
    }
    const TDRect& r = target->VisibleRect();
    const double cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
    double lat = cy, lon = cx;
    // On a latitude/longitude map, x and y are already degrees of longitude and latitude. Other
    // projections return radians from XY2LL, which are turned into degrees here.
    if (!dynamic_cast<TLatLonProjection*>(p)) {
        long double la = 0, lo = 0;
        p->XY2LL(cx, cy, la, lo);
        lat = double(la) * 180 / std::numbers::pi;
        lon = double(lo) * 180 / std::numbers::pi;
    }
    // One zoom level serves both links, so the copied and the opened one show the same place at
    // the same level.
    const int32_t zoom = WebMapZoomLevel(target->Scale());
    UIServices().SetClipboardText(WebMapLongLink(zoom, lat, lon));
    ShellOpen(WebMapShortAddress() + "go/" + OsmShortCode(zoom, lat, lon));
}

}  // namespace tarvik
