// What the photograph and the document browser of a map window share, without windows: the
// selection of the map grouped by project database, the filter tree of the four filter kinds
// (feature classes, component classes, tags, dates) as plain items, the state machine of the
// four filter buttons, and the choice of the node whose items fill the grid.
//
// Filter-button states (ButtonDown, CurButton):
// - a press on a button that is not the current one puts it down and makes it current;
// - a press on the current button while down clears its filter and puts it up; the highest
//   button still down becomes current (none: -1, the tree is hidden);
// - a press on the current button while up puts it down again;
// - after each press every other button shows down exactly while its filter narrows the grid.
#pragma once

#include "documents/BrowserNodes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TDrawTarget;
class TSQLResult;
class TStringList;

namespace browser {

// Indexes of the design tree's small pictures the filter tree shows.
namespace treeimages {
inline constexpr int32_t SelectedFeatures = 67;
inline constexpr int32_t Database = 52;
inline constexpr int32_t ComponentClass = 68;
inline constexpr int32_t Tag = 72;
inline constexpr int32_t Date = 73;
}  // namespace treeimages

// One item of the filter tree. Feature: the feature class whose design picture the item shows.
struct TTreeItem {
    std::string Label;
    int32_t ImageIndex = -1;
    TGeoFeature* Feature = nullptr;
    TBaseNode* Node = nullptr;  // null for the "Selected features" root over several databases
    TTreeItem* Parent = nullptr;
    std::vector<std::unique_ptr<TTreeItem>> Children;
};

class TBrowserTree {
public:
    std::vector<std::unique_ptr<TTreeItem>> Roots;
    TTreeItem* Selected = nullptr;
    void Clear();
    TTreeItem* Add(TTreeItem* Parent, const std::string& Label, int32_t ImageIndex, TBaseNode* Node);
    int Count() const;
    TTreeItem* First() const { return Roots.empty() ? nullptr : Roots.front().get(); }
    // The items depth first, as the tree shows them expanded.
    std::vector<TTreeItem*> Flat() const;
    // Indented labels, one line each, "*" before the selected one (for checks and logs).
    std::string Outline() const;
};

enum TFilterButton { fbFeatureClasses = 0, fbComponentClasses = 1, fbTags = 2, fbDates = 3 };

class TSelectionBrowser {
public:
    explicit TSelectionBrowser(bool Documents);
    virtual ~TSelectionBrowser();
    TSelectionBrowser(const TSelectionBrowser&) = delete;
    TSelectionBrowser& operator=(const TSelectionBrowser&) = delete;

    // Whether the page hosting the browser is shown; Update does nothing while it is not.
    bool HostVisible = true;
    bool TreeUpdating = false;
    std::array<bool, 4> ButtonDown{};
    TDrawTarget* Map = nullptr;
    TAllFeaturesNode SelectedFeatures;
    int CurButton = -1;
    TBaseNode* CurNode = nullptr;
    TConnectionNode* CurConnection = nullptr;
    TLayerNode* CurLayerNode = nullptr;
    TClassNode* CurComponentNode = nullptr;
    TTagNode* CurTagNode = nullptr;
    TDateNode* CurDateNode = nullptr;
    int32_t CurComponentCId = -1;
    std::string CurMonth, CurYear, CurTag;
    TBrowserTree Tree;
    // Shown exactly while some filter button is down.
    bool TreeShown = false;

    // The result set of the grid and the statement it was read with.
    std::unique_ptr<TSQLResult> Resultset;
    std::string ResultStatement;
    std::vector<std::string> ResultParams;
    TTarvikSQLite* ResultConnection = nullptr;
    // Statements actually run for the grid (an unchanged one is not run again).
    int StatementsRun = 0;

    // Called after the tree was rebuilt, after the buttons changed, and after the result set
    // was reloaded; the window redraws then.
    std::function<void()> OnTreeChanged, OnButtonsChanged, OnResultChanged;
    // Runs a call after the current event; without one it runs at once.
    std::function<void(std::function<void()>)> CallDelayed;

    void Update();
    void LoadSelection();
    // The selected ids (with their feature classes as objects), grouped by project database,
    // and the items linked to them.
    void CollectSelection(const TStringList& Ids);
    void LoadTree();
    void LoadFCTree();
    void LoadCCTree();
    void LoadTagTree();
    void LoadDateTree();
    void LoadFCNodesForIds();
    void LoadCCNodesForIds();
    void LoadTagNodesForIds();
    void LoadDateNodesForIds();

    bool IsFiltering(int Index) const;
    void ClearFilter(int Index);
    void ToggleButton(int Index);
    // A click on the button (or the pop-up of its drop-down menu).
    void ButtonClick(int Index);
    void UpdateButtons();
    // A node chosen in the tree.
    void TreeSelect(TTreeItem* Item);

    // The grid's statement for the current node, empty when nothing is to be shown.
    virtual std::string ItemsStatement() = 0;
    // The values bound to the statement's parameters, and their text for telling two reads apart.
    virtual std::vector<std::string> ItemsParams() { return {}; }
    // LoadPhotos or LoadDocuments: reads the rows of the current node, unless unchanged.
    void LoadItems();

protected:
    // The ids of a node's items as the item kind lists them.
    std::string ItemIds(const TBaseNode& Node) const;
    // One row of the selection query of a connection.
    virtual void AddSelectionRow(TConnectionNode& Node, int64_t ItemId, const std::string& FeatureId,
                                 const std::string& ComponentId, int32_t FeatureClassId, int32_t ComponentClassId);
    // The connection node made when there is no map (the document picker); null otherwise.
    virtual TTarvikSQLite* OwnConnection() const { return nullptr; }
    virtual bool HasStore(TTarvikSQLite& Connection) const = 0;
    // After the result set changed: the grid's layout is rebuilt.
    virtual void LoadResultSet() {}

    const bool FDocuments;
    const char* FLinkTable;
    const char* FIdColumn;
    const char* FItemTable;
    const char* FDateColumn;

private:
    void BeginTree();
    void EndTree(TTreeItem* Remembered);
    void AddConnectionItems(const std::function<void(TConnectionNode&, TTreeItem*)>& AddClasses);
    void AddLayerItems(TConnectionNode& Connection, TLayerNode* Layer, TTreeItem* Parent, TTreeItem*& Remembered);
    void AddComponentItems(TClassNode* Node, TTreeItem* Parent, TTreeItem*& Remembered);
    void AddTagItems(TTagNode* Node, TTreeItem* Parent, TTreeItem*& Remembered);
};

}  // namespace browser
}  // namespace tarvik
