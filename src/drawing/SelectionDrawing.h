// Selected features over the finished map: the selection in one style, the one feature the user
// points at in another, drawn straight onto a canvas the owner of the surface gives (the map
// picture kept by the draw target is not touched).
//
// What must stay true:
// - the scratch point lists of the draw target are set up here before each use and left empty;
// - the target's canvas and its page's draft flag have their old values when a call returns,
//   also when a style throws;
// - a large selection is flushed in batches of at most about BatchPoints points per list, with
//   the target's progress notification (where the owner takes its messages and may stop the
//   walk) after each early batch;
// - a class whose selected share is large is read from its spatial index, leaf by leaf over the
//   visible rectangle, as the view drawer reads it (no entity loaded per id, and each batch
//   covers a compact part of the map, which the painter fills much faster than a batch spread
//   over the whole picture); what the index record cannot stand for exactly (pictures,
//   multi-point or turned symbols) is still loaded entity by entity. Either way the same
//   entities are drawn into the same picture;
// - a fill of the style covers each entity's areas with its own call: one call over a whole
//   batch would let two overlapping areas of opposite ring direction cancel out (and the
//   painter splits a batch's long runs of spans over threads, which costs more than it gains);
//   the pens then draw over all fills, as before.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace tarvik {

class TCanvas;
class TDrawTarget;
class TEntities;
class TEntity;
class TGeoFeature;
class TNewStyle;
class TREntity;
class TWKBFeature;

class TSelectionDrawer {
public:
    // Points a scratch list may gather before it is drawn early.
    static constexpr int32_t BatchPoints = 8000;
    // Above this many points in all, the rest of a pass is drawn in draft mode.
    static constexpr int32_t DraftPoints = 1000;

    // Null styles draw in the fallback forms: a sparse inverting pattern over areas, the canvas's
    // pen along lines, small circles at points.
    TSelectionDrawer(TDrawTarget& Target, TCanvas& Canvas, TNewStyle* SelectStyle, TNewStyle* HighlightStyle);

    // One entity in the highlight style; nil or outside the picture draws nothing.
    void DrawEntity(TEntity* Entity);
    // One geometry record in the highlight style; with Node 0 or more (and not a point record)
    // its Node-th coordinate is shown with a symbol.
    void DrawWKB(const TWKBFeature* WKB, int32_t Node);
    // The set in the selection style and Highlight above it in the highlight style; a set of
    // one entity without a highlight draws that entity as the highlight.
    void DrawEntities(TEntities& Entities, TEntity* Highlight);

    // How the set's entities are read: from the spatial index where the selected share of a
    // class makes that cheaper (the normal case), or always, or never (each entity loaded by
    // id, in id order).
    enum class TIndexUse { Auto, Always, Never };
    void SetIndexUse(TIndexUse Value) { FIndexUse = Value; }
    // With KeepDrawn set, Drawn lists every (class, id) added to the lists by DrawEntities,
    // in drawing order.
    void SetKeepDrawn(bool Value) { FKeepDrawn = Value; }
    const std::vector<std::pair<const TGeoFeature*, int64_t>>& Drawn() const { return FDrawn; }

private:
    enum class TKind { Area, Line, Point };
    void SetupLists();
    void ClearLists();
    // Adds the entity to the lists (areas also to the outlines when Outlines); false when it
    // lies outside the picture.
    bool AddEntity(TEntity& Entity, bool Outlines);
    void AddWKB(const TWKBFeature& WKB, int32_t Node);
    // Draws what the lists hold with Style and empties them.
    void DrawLists(TNewStyle* Style);
    // The style's elements over the area list, fills entity by entity.
    void DrawAreas(TNewStyle& Style);
    void Flush(TKind Kind, TNewStyle* Style);
    // One pass over the set (Skip excluded) or over Only, in Style.
    void Pass(TEntities* Entities, TEntity* Skip, TEntity* Only, TNewStyle* Style);
    // Whether the Index-th class of the set is read from its spatial index.
    bool ReadFromIndex(TEntities& Entities, int32_t Index) const;
    // Adds an index record of Class to the lists; false when the record cannot stand for the
    // entity (it is then loaded by id).
    bool AddRecord(TREntity& Record, double Accuracy);
    // Calls Taken after each entity added; the ids the index could not stand for go to Rest.
    template <typename TTaken>
    void PassIndexed(TEntities& Entities, int32_t Index, TEntity* Skip, std::vector<int64_t>& Rest,
                     const TTaken& Taken);
    void NoteDrawn(const TGeoFeature* Feature, int64_t Id);
    bool Stopped() const;

    TDrawTarget& FTarget;
    TCanvas& FCanvas;
    TNewStyle* FSelectStyle;
    TNewStyle* FHighlightStyle;
    TIndexUse FIndexUse = TIndexUse::Auto;
    bool FKeepDrawn = false;
    std::vector<std::pair<const TGeoFeature*, int64_t>> FDrawn;
    // Where each entity's parts start in the target's area list.
    std::vector<int32_t> FAreaGroups;
};

}  // namespace tarvik
