// Painting a view onto a draw target: the background, the displays in passes by element kind and
// style priority, the labels collected on the way, the displays drawn after the labels, and the
// grid. The draw target's DrawView runs one round trip through the installed drawer and runs it
// again while a restart is pending.
//
// What must stay true: a stop request of the target ends the round at the next batch of entities
// (the entity routines check it per entity; the passes, label placement and the grid check it
// before they start); while drawing, what was drawn reaches the update canvas at most about
// 200 ms late; each label is collected once per draw, in the first pass that draws its geometry;
// an error in one part (a display, a query's regeneration, the labels, the grid) leaves that
// part out and is recorded on the target, and the rest of the view is drawn.
#pragma once

#include "drawing/EntityDrawing.h"
#include "drawing/MapLabel.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarvik {

class TDrawTarget;
class TMapView;
class TDisplay;
class TCanvas;
class TGeoFeature;
class TGeoQuery;

// The settings of Display that the entity routines read; the labels-collected flags are clear.
TDisplayDrawSettings DisplayDrawSettings(TDisplay& Display);

// One label drawn by a view's draw: where its text starts, in pixels, and its angle in degrees.
struct TDrawnLabel {
    int32_t DisplayId = 0;
    int64_t EntityId = 0;
    std::string Text;
    TPoint At{};
    float Angle = 0;
    friend bool operator==(const TDrawnLabel&, const TDrawnLabel&) = default;
};

// The progressive copy is made when this many milliseconds have passed since the last one.
inline constexpr uint32_t ProgressiveCopyMs = 200;

class TViewDrawer {
public:
    explicit TViewDrawer(TDrawTarget& Target);
    TViewDrawer(const TViewDrawer&) = delete;
    TViewDrawer& operator=(const TViewDrawer&) = delete;

    // One round trip of drawing View on the target's canvas: background, both display rounds
    // with the labels between them, the grid. Leaves a stopped picture as far as it got.
    void DrawRound(TMapView& View);
    // One pass over the displays of View (the parent's first when View draws its parent's).
    void DrawDisplayPass(TMapView& View, TStyleElementType DrawType, bool AfterLabels);
    // One display (a group: its members) in one pass at one style priority. A display whose
    // draw fails is marked (DrawError), recorded on the target and left out of the rest of the
    // draw; the other displays are drawn.
    void DrawDisplay(TDisplay& Display, TStyleElementType DrawType, int32_t Priority, bool AfterLabels);
    // Told by the entity routines of each map rectangle drawn: copies to the update canvas when
    // the last copy is more than 200 ms old and lets the owner of the surface take messages.
    void UpdateDrawnRect(const TDRect& R);
    // Places the collected label sites and draws the chosen candidates.
    void DrawLabels();
    // Before a draw: regenerates the thematic queries shown whose automatic regeneration is
    // due, and runs the due synchronisations and fetches of the feature classes shown.
    void CheckAutoRegen();
    void CheckDbSync();
    void CheckDbFetch();

    // The labels drawn by the last DrawLabels, in drawing order.
    const std::vector<TDrawnLabel>& DrawnLabels() const { return FDrawnLabels; }
    // Progressive copies made to the update canvas so far.
    int32_t CopyCount() const { return FCopyCount; }

private:
    TDisplayDrawSettings& SettingsOf(TDisplay& Display);
    void DrawMemberDisplay(TDisplay& Display, TStyleElementType DrawType, int32_t Priority, bool AfterLabels);
    void CopyToUpdateCanvas(const TRect& Source);
    // Gives the spatial-index pages the running display has read back to the file cache.
    void ReleaseIndexPages();
    void FillBackground(TMapView& View);
    void DrawRoundPasses(TMapView& View, bool AfterLabels);
    void DrawGathered(TDisplay* Display, std::vector<TPoint>& Symbols, std::vector<TPoint>& Texts,
                      std::vector<float>& Angles, std::vector<std::string>& Strings);

    TDrawTarget& FTarget;
    TLabelSites FSites;
    // Per display of this draw: its settings and labels-collected flags, and its id.
    std::map<TDisplay*, TDisplayDrawSettings> FSettings;
    std::map<int32_t, TDisplay*> FDisplaysById;
    std::vector<TDrawnLabel> FDrawnLabels;
    // Displays whose draw failed in this round.
    std::set<TDisplay*> FFailed;
    uint32_t FLastCopy = 0;
    int32_t FCopyCount = 0;
    uint32_t FLastPageRelease = 0;
};

// The drawer of the draw targets' DrawView: one round trip with a TViewDrawer.
void DrawViewRound(TDrawTarget& Target, TMapView& View);

// Makes DrawViewRound the drawer of every draw target.
void InstallViewDrawer();

}  // namespace tarvik
