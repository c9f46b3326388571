// The rows of the map window's "Displays" page and the commands run on them, without windows:
// the frame shows these rows in a tree view and hands every click, drag and menu choice here.
//
// What must stay true:
// - the rows are rebuilt only from the view chain of the draw target's active view (a parent
//   view's displays first while the view draws them), never patched from a notification: a
//   burst of notifications asks for one rebuild through RedrawTimer, 100 ms after the last,
//   and none while the page is hidden (UpdateAllPending then waits for the page to show);
// - a placeholder row has no display: the last root row "[Click to add...]" and the single
//   "No displays" child of a collapsed group with members;
// - no row, and none of SelectDisplay, EditDisplay and DragDisplay, keeps a display that has
//   gone: its row stays (the view may still show it) without a display, and does nothing,
//   until the rebuild the going display asks for;
// - every command closes the update brackets it opened, also when an error leaves it, and
//   reading a display for its row never flags the project modified.
#pragma once

#include "geometry/CompGeom.h"
#include "platform/os/MessagePump.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TDisplay;
class TDisplays;
class TDrawTarget;
class TMapView;

// The pictures of DisplayStateImageList by index (0 and 3 are bare query signs, unused).
enum TDisplayStateImage : int32_t {
    dsiHidden = 1,
    dsiShown = 2,
    dsiHiddenScaleConditional = 4,
    dsiShownScaleConditional = 5,
    dsiAddRow = 6,
};

inline constexpr const char* DisplayAddRowText = "[Click to add...]";
inline constexpr const char* DisplayPlaceholderText = "No displays";

// Reading a display for its row must neither notify nor leave the project flagged.
class TDisplayReadBracket {
public:
    explicit TDisplayReadBracket(TDisplay* Display);
    ~TDisplayReadBracket();
    TDisplayReadBracket(const TDisplayReadBracket&) = delete;
    TDisplayReadBracket& operator=(const TDisplayReadBracket&) = delete;

private:
    TDisplay* FDisplay;
};

struct TDisplayRow {
    TDisplay* Display = nullptr;  // null for a placeholder, and once the display has gone
    TDisplayRow* Parent = nullptr;
    std::string Text;
    int32_t Picture = -1;
    int32_t StateIndex = -1;
    bool Expanded = false;
    bool IsPlaceholder = false;
    std::vector<std::unique_ptr<TDisplayRow>> Children;
    bool Placeholder() const { return IsPlaceholder; }
};

// Lets go of Display in Rows (and their children) as it goes; true when a row showed it.
bool ForgetDisplayRows(const std::vector<std::unique_ptr<TDisplayRow>>& Rows, const TDisplay* Display);

// What the display menu shows for the selected row.
struct TDisplayMenuState {
    bool DisplayItems = false;  // properties .. delete, select / unselect, zoom, count, N1, N2
    bool ThematicQuery = false;
    bool Sort = false;
};

// What the visibility menu shows for the selected display.
struct TVisibilityMenuState {
    bool Visible = false;
    bool ConditionalShown = false;
    bool ConditionalChecked = false;
    // Which dialog "Visibility is scale-conditional..." opens: the display's own or its style's.
    bool ConditionalOnDisplay = false;
};

class TDisplayTree {
public:
    TDisplayTree();
    ~TDisplayTree();
    TDisplayTree(const TDisplayTree&) = delete;
    TDisplayTree& operator=(const TDisplayTree&) = delete;

    // ---- what the frame tells the tree about its window ----
    // Whether the frame's parent (and its parent) show: rebuilds wait while they do not.
    std::function<bool()> PageShowing;
    // The rows changed: the frame refills its view from Roots().
    std::function<void()> OnRowsChanged;
    // After a rebuild: the display whose row is to be the top row (null: leave it) and the
    // display whose name is to be edited in place (null: none).
    std::function<void(TDisplay* Top, TDisplay* Edit)> OnRebuilt;
    // The display of the view's top row at the time of a rebuild (set by the frame).
    std::function<TDisplay*()> TopRowDisplay;

    TDrawTarget* Map() const { return FDrawTarget; }
    void SetMap(TDrawTarget* Value);

    // ---- refreshing ----
    void UpdateAll();
    void Update(TDisplay* Display);
    void UpdateScale();
    void UpdateExpanded();
    void RebuildTree();
    bool UpdateAllPending() const { return FUpdateAllPending; }
    IEventTimer& RedrawTimer() { return *FRedrawTimer; }
    IEventTimer& DragTimer() { return *FDragTimer; }
    int RebuildCount() const { return FRebuildCount; }
    void SetDestroying() { FDestroying = true; }

    // ---- rows ----
    const std::vector<std::unique_ptr<TDisplayRow>>& Roots() const { return FRoots; }
    TDisplayRow* Selected() const { return FSelected; }
    void Select(TDisplayRow* Row) { FSelected = Row; }
    // The first row that shows Display, depth first; null when none.
    TDisplayRow* RowOf(const TDisplay* Display) const;
    // State image of Display on the draw target; -1 without a draw target.
    int32_t NodeState(TDisplay* Display) const;
    void UpdateNodeState(TDisplayRow& Row);
    // Expanding loads a group's members in place of its placeholder; both keep IsExpanded.
    void Expand(TDisplayRow& Row);
    void Collapse(TDisplayRow& Row);
    // The in-place edit of a row's text names its display.
    void Rename(TDisplayRow& Row, const std::string& Name);

    TDisplay* SelectDisplay = nullptr;
    TDisplay* EditDisplay = nullptr;
    TDisplay* DragDisplay = nullptr;

    // ---- commands on the selected row ----
    TDisplayMenuState MenuState() const;
    TVisibilityMenuState VisibilityState() const;
    void ToggleVisible();
    void ShowAll() { ShowOrHideAll(true); }
    void HideAll() { ShowOrHideAll(false); }
    void Properties();
    void StyleProperties();
    // "Visibility is scale-conditional...": the dialog of whichever setting depends on the scale.
    void ScaleConditionalProperties();
    void SelectStyle();
    void Add();
    void Duplicate();
    // Asks first: a display holds settings the user cannot get back once it is gone.
    void Delete();
    void CreateGroup();
    void Sort();
    void SelectAll();
    void UnselectAll();
    void ZoomExtents();
    // The text "Feature count..." shows.
    std::string FeatureCountText() const;
    void FeatureCount();
    void QueryProperties();
    void QueryStyles();
    void QueryRegenerate();

    // ---- drag and drop ----
    void StartDrag();
    void EndDrag();
    // Over Target (null: the empty area below the rows).
    bool DragAccept(const TDisplayRow* Target, bool AsChild) const;
    void DragDrop(const TDisplayRow* Target, bool AsChild);

    // Where Add puts an extent R on a map showing Visible: R enlarged by 1.2 about its centre,
    // or nothing (an empty R, or an enlarged R inside Visible covering a sixteenth or more).
    static bool AddZoomRect(const TDRect& Extent, const TDRect& Visible, TDRect& Zoomed);

private:
    void RedrawTimerTimer(TObject* Sender);
    void DisplayFreeing(TDisplay* Display);
    void AddViewDisplays(TMapView* View);
    void AddDisplayNodes(TDisplays* Displays, TDisplayRow* Parent);
    void AddDisplayNode(TDisplay* Display, TDisplayRow* Parent);
    std::vector<std::unique_ptr<TDisplayRow>>& ChildrenOf(TDisplayRow* Parent) { return Parent ? Parent->Children : FRoots; }
    TDisplay* SelectedDisplay() const { return FSelected ? FSelected->Display : nullptr; }
    void ShowOrHideAll(bool Visible);
    void DoRedraw();
    void RowsChanged();
    template <typename F>
    void ForEachRow(F&& Visit) const;

    TDrawTarget* FDrawTarget = nullptr;
    std::vector<std::unique_ptr<TDisplayRow>> FRoots;
    TDisplayRow* FSelected = nullptr;
    TDisplay* FTopDisplay = nullptr;
    TDisplayRow* FTopItem = nullptr;
    std::unique_ptr<IEventTimer> FRedrawTimer;
    std::unique_ptr<IEventTimer> FDragTimer;
    bool FUpdateAllPending = false;
    bool FDestroying = false;
    int FRebuildCount = 0;
    int32_t FFreeingHandler = 0;
};

}  // namespace tarvik
