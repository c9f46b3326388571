// The logic of the three dialogs over a view's page layout: "Print frame properties" (one
// frame), "Print frames" (the tree of one frameset) and "Select a frameset" (the frameset a view
// prints through). They work on the live frames: additions, deletions, renames, content choices
// and confirmed properties stay whichever button closes the windows; only the view's choice of
// frameset waits for "Select".
//
// Lengths are stored in millimetres and shown in the unit of the property dialog ("mm", "in",
// "pt"), written "0.##" and read back in the user's format or with ".". The unit is one for the
// whole program run: every property dialog starts with it and a change in one updates it.
//
// OK of the property dialog checks everything before it writes anything: a missing width or
// height, or a length that is no number, keeps the dialog open and the frame unchanged.
#pragma once

#include "layout/LayoutDialogFields.h"

#include <array>
#include <string>
#include <vector>

namespace tarvik {

class TDrawTarget;
class TMapView;
class TPrintFrame;
class TProject;

// The unit of the print-frame dialogs: 0 "mm", 1 "in", 2 "pt". The windowed layer sets it from
// the user's locale (inches where it measures in the US system) when it is installed.
int PrintFrameUnit();
void SetPrintFrameUnit(int Unit);

class TPrintFramePropertiesModel {
public:
    TPrintFramePropertiesModel();

    TPrintFrame* PrintFrame() const { return FFrame; }
    // Stores the frame and fills every control from it.
    void SetPrintFrame(TPrintFrame* Frame);
    // Repainted after a content change (may be null).
    TDrawTarget* DrawTarget = nullptr;

    static const std::vector<std::string>& AlignmentNames();  // "None", ... "All"
    static const std::vector<std::string>& UnitNames();       // "mm", "in", "pt"

    // "General".
    std::string Name;
    int Alignment = 5;
    int Unit = 0;
    std::string Width, Height;
    bool WidthEnabled = true, HeightEnabled = true;
    // The size texts put aside while the alignment disables their edit.
    std::string SavedWidth, SavedHeight;
    std::string ContentCaption() const;
    // "Border".
    TColor LineColour = KColorBlack, FillColour = KNoColor;
    std::array<int, 4> Borders{};  // left, top, right, bottom
    std::string ThinWidth, ThickWidth, Radius, Spacing;
    // "Spacing": inner (margins) and outer (offsets), left, top, right, bottom.
    std::array<std::string, 4> Inner, Outer;

    // The alignment list's change: the size edits follow the alignment.
    void AlignmentChanged(int Value);
    // The unit list's change: the numbers stay and are read in the new unit.
    void UnitChanged(int Value);
    void AllBordersChosen(int Code);

    // The content button: without a content it opens the menu (true); with one the content's
    // dialog runs and a confirmed change repaints (false).
    bool ContentButtonOpensMenu();
    // An item of FrameContentMenu.
    void ChooseContent(size_t MenuIndex);

    // The shown text of a length in millimetres, and the millimetres of a shown text (Ok false
    // when it is no number).
    std::string LengthText(double Millimetres) const;
    double ReadLength(const std::string& Text, bool& Ok) const;

    // OK: false with Error ("Please specify a height for the print frame" and the like) when a
    // check fails; nothing is written then.
    bool Apply(std::string& Error);

private:
    TPrintFrame* FFrame = nullptr;
};

// One line of the frames tree, depth first.
struct TPrintFrameNode {
    TPrintFrame* Frame = nullptr;
    int Level = 0;
    std::string Caption;
};

class TPrintFramesModel {
public:
    TPrintFrame* PageFrame() const { return FPageFrame; }
    void SetPageFrame(TPrintFrame* Frame) { FPageFrame = Frame; }
    TPrintFrame* SelectedFrame() const { return FSelected; }
    void SetSelectedFrame(TPrintFrame* Frame) { FSelected = Frame; }
    TDrawTarget* DrawTarget = nullptr;

    // The tree, fully expanded: the frameset and every frame below it.
    std::vector<TPrintFrameNode> Nodes() const;
    // "Name (page frame - Legend)", "Name (Legend)" or "Name (frames)".
    std::string NodeCaption(const TPrintFrame* Frame) const;

    enum TAddPlace { apInside, apAfter, apBefore };
    // What the "Add" menu offers for the selection (the frameset when nothing is selected).
    bool CanAdd(TAddPlace Place) const;
    // A new frame "New frame" at that place, flagged new and selected; null when not offered.
    TPrintFrame* Add(TAddPlace Place);
    // The name typed for a frame.
    void FinishName(TPrintFrame* Frame, const std::string& Name);

    bool CanDelete() const;
    // Delete frame "Name" ?
    std::string DeleteQuestion() const;
    // Asks, and on Yes frees the selected frame and selects the node before it; true when freed.
    bool Delete();
    // "Content..." is enabled for a frame with content; the content's dialog, a repaint when it
    // is confirmed.
    bool ContentEnabled() const;
    bool EditContent();

    // A node dragged onto Target (null: the empty space of the tree), Inside when dropped on
    // the target's label or icon.
    bool DragAccept(TPrintFrame* Dragged, TPrintFrame* Target, bool Inside) const;
    void DragDrop(TPrintFrame* Dragged, TPrintFrame* Target, bool Inside);

    void Repaint() const;

private:
    TPrintFrame* Current() const { return FSelected ? FSelected : FPageFrame; }
    TPrintFrame* FPageFrame = nullptr;
    TPrintFrame* FSelected = nullptr;
};

// One line of the frameset picker.
struct TFramesetNode {
    enum TKind { nkNone, nkFrameset, nkProject };
    TKind Kind = nkNone;
    TPrintFrame* Frame = nullptr;
    TProject* Project = nullptr;
    std::string Caption;
    int Picture = -1;  // design-tree picture: 56 frameset, 12 project
    int Level = 0;     // 1: a frameset of another open project, under its project's node
    bool Expanded = false;
};

class TSelectFramesetModel {
public:
    TMapView* View() const { return FView; }
    void SetView(TMapView* View) { FView = View; }

    // "None", the framesets of the view's project, then each other of OpenProjects that has
    // framesets with its framesets; the view's frameset is selected.
    void Fill(const std::vector<TProject*>& OpenProjects);
    std::vector<TFramesetNode> Nodes;
    int Selected = 0;

    // "Select" only for a top-level node.
    bool SelectEnabled() const;
    // The selected node's frameset (null for "None" or a project).
    TPrintFrame* Frame() const;
    // "&New...": a new frameset of the view's project with its top-level node "New frameset",
    // selected; answers the node's index (-1 without a view).
    int New();
    void FinishName(int Node, const std::string& Name);
    // "Edit..." works on the selected frameset (null when none is selected).
    TPrintFrame* EditFrameset() const;

private:
    TMapView* FView = nullptr;
    TPrintFrame* FFrame = nullptr;
};

}  // namespace tarvik
