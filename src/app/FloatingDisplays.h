// The rows of the floating displays window and what its clicks do, without a window: the
// displays of the map's active view (a parent view's first while the view draws them), each
// group and each display with a feature class a row, members below their group, with the state
// image of its visibility on the map.
#pragma once

#include "app/DisplayTree.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TDisplay;
class TDisplays;
class TDrawTarget;
class TMapView;

class TDisplaysPopupTree {
public:
    TDisplaysPopupTree();
    ~TDisplaysPopupTree();
    TDisplaysPopupTree(const TDisplaysPopupTree&) = delete;
    TDisplaysPopupTree& operator=(const TDisplaysPopupTree&) = delete;

    TDrawTarget* Map() const { return FMap; }
    // A display of a row went: its row stays without it (and does nothing) until the window
    // shows the rows anew, which it is asked to here.
    std::function<void()> OnDisplayGone;
    // Stores the map and builds the rows anew.
    void SetMap(TDrawTarget* Value);
    void UpdateAll();
    // The state images of every row of Display, and its text.
    void Update(TDisplay* Display);
    // The state images of every row.
    void UpdateScale();
    const std::vector<std::unique_ptr<TDisplayRow>>& Roots() const { return FRoots; }
    TDisplayRow* Selected() const { return FSelected; }
    void Select(TDisplayRow* Row) { FSelected = Row; }
    TDisplayRow* RowOf(const TDisplay* Display) const;
    // 1 hidden, 2 shown, 4 and 5 the same depending on the scale; -1 without a map.
    int32_t NodeState(TDisplay* Display) const;
    // A left press on the state image: print and browse visibility both off, or both on.
    void ToggleVisible(TDisplayRow& Row);
    // The selected group's members while its design-tree node is expanded, otherwise the list
    // the selected display belongs to, all shown or all hidden.
    void ShowAll() { ShowOrHideAll(true); }
    void HideAll() { ShowOrHideAll(false); }
    void Rename(TDisplayRow& Row, const std::string& Name);
    void SetExpanded(TDisplayRow& Row, bool Value);
    TDisplay* DragDisplay = nullptr;
    bool DragAccept(const TDisplayRow* Target, bool AsChild) const;
    void DragDrop(const TDisplayRow* Target, bool AsChild);
    // Rows built since creation.
    int RebuildCount() const { return FRebuildCount; }

private:
    void AddViewDisplays(TMapView* View, TDisplay* Select);
    void AddDisplayNode(TDisplay* Display, TDisplayRow* Parent, TDisplay* Select);
    void ShowOrHideAll(bool Visible);
    void Redraw();

    TDrawTarget* FMap = nullptr;
    std::vector<std::unique_ptr<TDisplayRow>> FRoots;
    TDisplayRow* FSelected = nullptr;
    int FRebuildCount = 0;
    int32_t FFreeingHandler = 0;
};

}  // namespace tarvik
