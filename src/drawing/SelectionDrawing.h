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
//   walk) after each early batch.
#pragma once

#include <cstdint>

namespace tarvik {

class TCanvas;
class TDrawTarget;
class TEntities;
class TEntity;
class TNewStyle;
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
    void Flush(TKind Kind, TNewStyle* Style);
    // One pass over the set (Skip excluded) or over Only, in Style.
    void Pass(TEntities* Entities, TEntity* Skip, TEntity* Only, TNewStyle* Style);
    bool Stopped() const;

    TDrawTarget& FTarget;
    TCanvas& FCanvas;
    TNewStyle* FSelectStyle;
    TNewStyle* FHighlightStyle;
};

}  // namespace tarvik
