/*
 * Holds the state behind the page layout dialogs, apart from any window. The property model copies
 * a live frame into text fields with SetPrintFrame and writes them back with Apply. The tree model
 * works directly on the frames and rebuilds its node list on request, while the picker keeps a
 * list that Fill builds and New extends. All of them hold plain pointers, so frames, views and
 * projects must outlive their use here.
 */
#include "layout/PrintFrameDialogs.h"

#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "layout/PrintFrames.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"

#include <algorithm>
#include <functional>

namespace tarvik {

namespace {

// A function-local static gives the one unit shared by the whole run; a property model copies it
// when constructed, so one already open keeps its own.
int& PrintFrameUnitValue() {
    static int unit = 0;
    return unit;
}

// Millimetres per unit: LengthText divides by it and ReadLength multiplies. A code other than 1 or
// 2 counts as millimetres.
double PrintFrameUnitFactor(int Unit) {
    switch (Unit) {
        case 1: return KInchMm;
        case 2: return KPointMm;
        default: return 1.0;
    }
}

// Where a size edit is disabled by the alignment its text is put aside and "0" shown; enabled
// again, a "0" takes the put-aside text back.
void PrintFrameSizeRule(bool Enable, bool& Enabled, std::string& Text, std::string& Saved) {
    if (Enable) {
        if (Text == "0" && !Saved.empty()) Text = Saved;
    } else if (Enabled) {
        // The text is put aside only on the step from enabled to disabled. With a width of "50",
        // Top saves "50" and shows "0"; All then leaves the saved text alone, and Left brings "50"
        // back. Saving on each call would overwrite it with "0".
        Saved = Text;
        Text = "0";
    } else {
        Text = "0";
    }
    Enabled = Enable;
}

}  // namespace

int PrintFrameUnit() { return PrintFrameUnitValue(); }
void SetPrintFrameUnit(int Unit) { PrintFrameUnitValue() = std::clamp(Unit, 0, 2); }

// ---- the property dialog ----

TPrintFramePropertiesModel::TPrintFramePropertiesModel() : Unit(PrintFrameUnit()) {}

const std::vector<std::string>& TPrintFramePropertiesModel::AlignmentNames() {
    // The index is cast to TAlign in AlignmentChanged and Apply, so this order has to match the
    // enumeration's.
    static const std::vector<std::string> names = {"None", "Top", "Bottom", "Left", "Right", "All"};
    return names;
}

const std::vector<std::string>& TPrintFramePropertiesModel::UnitNames() {
    static const std::vector<std::string> names = {"mm", "in", "pt"};
    return names;
}

std::string TPrintFramePropertiesModel::LengthText(double Millimetres) const {
    return LayoutNumberText(Millimetres / PrintFrameUnitFactor(Unit), 0, 2);
}

double TPrintFramePropertiesModel::ReadLength(const std::string& Text, bool& Ok) const {
    double value = 0;
    Ok = TryReadLayoutNumber(Text, value);
    return Ok ? value * PrintFrameUnitFactor(Unit) : 0.0;
}

void TPrintFramePropertiesModel::SetPrintFrame(TPrintFrame* Frame) {
    FFrame = Frame;
    // Without a frame the fields keep what they showed before; Apply then answers false with an
    // empty Error.
    if (!Frame) return;
    Name = Frame->GetName();
    Width = LengthText(Frame->Width());
    Height = LengthText(Frame->Height());
    SavedWidth.clear();
    SavedHeight.clear();
    // Both edits count as enabled before AlignmentChanged runs, so that a size the alignment
    // disables is put aside from this frame. With a disabled state left over from an earlier
    // frame, the text just loaded would be replaced by "0" without being saved.
    WidthEnabled = HeightEnabled = true;
    AlignmentChanged(static_cast<int>(Frame->Alignment()));
    LineColour = Frame->FrameColor();
    FillColour = Frame->FrameBkColor();
    Borders = {std::clamp(Frame->LeftFrame(), 0, 4), std::clamp(Frame->TopFrame(), 0, 4),
               std::clamp(Frame->RightFrame(), 0, 4), std::clamp(Frame->BottomFrame(), 0, 4)};
    ThinWidth = LengthText(Frame->ThinWidth());
    ThickWidth = LengthText(Frame->ThickWidth());
    Radius = LengthText(Frame->RoundRadius());
    Spacing = LengthText(Frame->LineSpacing());
    Inner = {LengthText(Frame->LeftMargin()), LengthText(Frame->TopMargin()), LengthText(Frame->RightMargin()),
             LengthText(Frame->BottomMargin())};
    Outer = {LengthText(Frame->LeftOffset()), LengthText(Frame->TopOffset()), LengthText(Frame->RightOffset()),
             LengthText(Frame->BottomOffset())};
}

std::string TPrintFramePropertiesModel::ContentCaption() const {
    if (!FFrame) return "Frames";
    if (FFrame->PrimaryMap()) return "Primary map";
    if (FFrame->Content()) return FFrame->Content()->GetName() + "...";
    return "Frames";
}

void TPrintFramePropertiesModel::AlignmentChanged(int Value) {
    Alignment = std::clamp(Value, 0, 5);
    const auto align = static_cast<TAlign>(Alignment);
    // A size is editable only where docking does not dictate it: Left and Right frames take their
    // height from the area they dock into, so just the width stays open. Top and Bottom are the
    // reverse, None has both and All neither.
    const bool width = align == TAlign::alNone || align == TAlign::alLeft || align == TAlign::alRight;
    const bool height = align == TAlign::alNone || align == TAlign::alTop || align == TAlign::alBottom;
    PrintFrameSizeRule(width, WidthEnabled, Width, SavedWidth);
    PrintFrameSizeRule(height, HeightEnabled, Height, SavedHeight);
}

void TPrintFramePropertiesModel::UnitChanged(int Value) {
    Unit = std::clamp(Value, 0, 2);
    SetPrintFrameUnit(Unit);
}

void TPrintFramePropertiesModel::AllBordersChosen(int Code) { Borders.fill(std::clamp(Code, 0, 4)); }

bool TPrintFramePropertiesModel::ContentButtonOpensMenu() {
    if (!FFrame || !FFrame->Content()) return true;
    if (FFrame->Content()->GetProperties()) {
        FFrame->Content()->Changed();
        if (DrawTarget) DrawTarget->DoRepaint();
    }
    return false;
}

void TPrintFramePropertiesModel::ChooseContent(size_t MenuIndex) {
    const std::vector<TContentMenuEntry>& menu = FrameContentMenu();
    if (!FFrame || MenuIndex >= menu.size()) return;
    const TContentMenuEntry& entry = menu[MenuIndex];
    // Entry 0 is the primary map; setting the mark takes it away from the other frames of the same
    // frameset. An entry with an empty class name stands for child frames instead of a content, so
    // type and mark are both cleared.
    if (MenuIndex == 0) {
        FFrame->SetContentType(entry.ClassName);
        FFrame->SetPrimaryMap(true);
    } else if (entry.ClassName.empty()) {
        FFrame->SetContentType("");
        FFrame->SetPrimaryMap(false);
    } else {
        FFrame->SetContentType(entry.ClassName);
        if (FFrame->Content()) FFrame->Content()->GetContent();
    }
}

bool TPrintFramePropertiesModel::Apply(std::string& Error) {
    Error.clear();
    if (!FFrame) return false;
    // Lengths that are no number read as 0; everything is read and checked before anything is
    // written, so a refused OK leaves the frame as it was.
    bool ok = true;
    const double width = ReadLength(Width, ok);
    const double height = ReadLength(Height, ok);
    const auto align = static_cast<TAlign>(std::clamp(Alignment, 0, 5));
    // Just the sizes the alignment leaves editable are checked; a disabled edit shows "0" and
    // would otherwise block OK.
    const bool needHeight = align == TAlign::alNone || align == TAlign::alTop || align == TAlign::alBottom;
    const bool needWidth = align == TAlign::alNone || align == TAlign::alLeft || align == TAlign::alRight;
    // The limit is 1 mm whatever unit is shown: 0.5 in is 12.7 mm and passes, 0.03 in is 0.762 mm
    // and is refused.
    if (needHeight && height < 1) {
        Error = "Please specify a height for the print frame";
        return false;
    }
    if (needWidth && width < 1) {
        Error = "Please specify a width for the print frame";
        return false;
    }
    std::array<double, 4> outer{}, inner{};
    for (size_t i = 0; i < 4; ++i) {
        outer[i] = ReadLength(Outer[i], ok);
        inner[i] = ReadLength(Inner[i], ok);
    }

    TPrintFrame& f = *FFrame;
    f.SetName(Name);
    f.SetAlignment(align);
    // For a docked frame the disabled size is written as 0, which TPrintFrame::DrawFrame takes as
    // no size limit.
    f.SetWidth(width);
    f.SetHeight(height);
    f.SetLeftOffset(outer[0]);
    f.SetTopOffset(outer[1]);
    f.SetRightOffset(outer[2]);
    f.SetBottomOffset(outer[3]);
    f.SetLeftMargin(inner[0]);
    f.SetTopMargin(inner[1]);
    f.SetRightMargin(inner[2]);
    f.SetBottomMargin(inner[3]);
    // A new frame with a content gets a little air round it the first time it is confirmed.
    if (f.IsNew() && f.Content() && std::all_of(inner.begin(), inner.end(), [](double v) { return v == 0; })) {
        // This replaces the four zero margins just written. Within Apply the flag falls only here,
        // so a new frame without a content still gets its 1 mm at a later OK, once it has one.
        f.SetMargin(1.0);
        f.SetIsNew(false);
    }
    f.SetFrameColor(LineColour);
    f.SetFrameBkColor(FillColour);
    f.SetThinWidth(ReadLength(ThinWidth, ok));
    f.SetThickWidth(ReadLength(ThickWidth, ok));
    f.SetRoundRadius(ReadLength(Radius, ok));
    f.SetLineSpacing(ReadLength(Spacing, ok));
    f.SetLeftFrame(Borders[0]);
    f.SetTopFrame(Borders[1]);
    f.SetRightFrame(Borders[2]);
    f.SetBottomFrame(Borders[3]);
    return true;
}

// ---- the frames tree ----

std::string TPrintFramesModel::NodeCaption(const TPrintFrame* Frame) const {
    const TMapContent* content = Frame->Content();
    if (Frame == FPageFrame)
        return Frame->GetName() + " (page frame" + (content ? " - " + content->BaseName : std::string()) + ")";
    if (content) return Frame->GetName() + " (" + content->BaseName + ")";
    return Frame->GetName() + " (frames)";
}

std::vector<TPrintFrameNode> TPrintFramesModel::Nodes() const {
    std::vector<TPrintFrameNode> nodes;
    if (!FPageFrame) return nodes;
    // A std::function, because the lambda has to call itself by name. The walk pushes a frame
    // before its children, and Delete relies on that order to find the node shown above the
    // selection.
    std::function<void(TPrintFrame*, int)> walk = [&](TPrintFrame* Frame, int Level) {
        nodes.push_back({Frame, Level, NodeCaption(Frame)});
        TPrintFrames* children = Frame->ChildFrames();
        for (int i = 0; children && i < children->Count(); ++i) walk(children->GetItem(i), Level + 1);
    };
    walk(FPageFrame, 0);
    return nodes;
}

bool TPrintFramesModel::CanAdd(TAddPlace Place) const {
    TPrintFrame* current = Current();
    if (!current) return false;
    // A frame holds either child frames or a content. With nothing selected Current is the page
    // frame, which gets no siblings, so then only adding inside can be offered.
    if (Place == apInside) return !current->Content();
    return current != FPageFrame;
}

TPrintFrame* TPrintFramesModel::Add(TAddPlace Place) {
    if (!CanAdd(Place)) return nullptr;
    TPrintFrame* current = Current();
    TPrintFrame* frame = nullptr;
    if (Place == apInside) {
        frame = current->ChildFrames()->Add();
    } else {
        auto* siblings = dynamic_cast<TPrintFrames*>(current->GetCollection());
        if (!siblings) return nullptr;
        // The index is read before Add changes the collection. With the current frame at 2,
        // apAfter asks for 3 and apBefore for 2.
        const int at = current->GetIndex() + (Place == apAfter ? 1 : 0);
        frame = siblings->Add();
        frame->SetIndex(at);
    }
    frame->SetIsNew(true);
    FSelected = frame;
    Repaint();
    return frame;
}

void TPrintFramesModel::FinishName(TPrintFrame* Frame, const std::string& Name) {
    if (Frame) Frame->SetName(Name);
}

bool TPrintFramesModel::CanDelete() const { return FSelected && FSelected != FPageFrame; }

std::string TPrintFramesModel::DeleteQuestion() const {
    return FSelected ? "Delete frame \"" + FSelected->GetName() + "\" ?" : std::string();
}

bool TPrintFramesModel::Delete() {
    if (!CanDelete()) return false;
    if (MessageDlg(DeleteQuestion(), mtConfirmation, mbYesNo) != mrYes) return false;
    // The next selection is found while the frame still exists. In depth-first order the node
    // before a frame is never one of its descendants, so it survives when the frame takes its
    // children along: with A, B and B's child C in that order, deleting B selects A.
    TPrintFrame* before = FPageFrame;
    for (const TPrintFrameNode& node : Nodes()) {
        if (node.Frame == FSelected) break;
        before = node.Frame;
    }
    FSelected->Free();
    FSelected = before;
    Repaint();
    return true;
}

bool TPrintFramesModel::ContentEnabled() const { return FSelected && FSelected->Content(); }

bool TPrintFramesModel::EditContent() {
    if (!ContentEnabled()) return false;
    if (!FSelected->Content()->GetProperties()) return false;
    Repaint();
    return true;
}

bool TPrintFramesModel::DragAccept(TPrintFrame* Dragged, TPrintFrame* Target, bool Inside) const {
    if (!Dragged) return false;
    if (!Target) return true;
    return Target->DragAccept(std::vector<TObject*>{Dragged}, Inside);
}

void TPrintFramesModel::DragDrop(TPrintFrame* Dragged, TPrintFrame* Target, bool Inside) {
    if (!DragAccept(Dragged, Target, Inside)) return;
    // The empty space of the tree stands for the end of the frameset.
    if (!Target) {
        // The page frame cannot go into itself, and its own DragAccept has the last word on
        // anything else dropped in the empty space.
        if (!FPageFrame || Dragged == FPageFrame || !FPageFrame->DragAccept(std::vector<TObject*>{Dragged}, true))
            return;
        Target = FPageFrame;
        Inside = true;
    }
    Target->DragDrop(std::vector<TObject*>{Dragged}, Inside);
    Repaint();
}

void TPrintFramesModel::Repaint() const {
    if (DrawTarget) DrawTarget->DoRepaint();
}

// ---- the frameset picker ----

void TSelectFramesetModel::Fill(const std::vector<TProject*>& OpenProjects) {
    Nodes.clear();
    Selected = 0;
    Nodes.push_back({TFramesetNode::nkNone, nullptr, nullptr, "None", -1, 0, false});
    TProject* own = FView ? FView->Project() : nullptr;
    if (!own) return;
    TPrintFrames* frames = own->PrintFrames();
    for (int i = 0; frames && i < frames->Count(); ++i) {
        TPrintFrame* frame = frames->GetItem(i);
        Nodes.push_back({TFramesetNode::nkFrameset, frame, own, frame->GetName(), 56, 0, false});
        if (frame == FView->PrintFrame()) Selected = static_cast<int>(Nodes.size()) - 1;
    }
    for (TProject* project : OpenProjects) {
        if (!project || project == own) continue;
        TPrintFrames* theirs = project->PrintFrames();
        if (!theirs || theirs->Count() == 0) continue;
        // The index is kept rather than a reference, as the push_back calls below may move the
        // vector's elements.
        const size_t node = Nodes.size();
        Nodes.push_back({TFramesetNode::nkProject, nullptr, project, project->Location(), 12, 0, false});
        for (int i = 0; i < theirs->Count(); ++i) {
            TPrintFrame* frame = theirs->GetItem(i);
            Nodes.push_back({TFramesetNode::nkFrameset, frame, project, frame->GetName(), 56, 1, false});
            if (frame == FFrame) Nodes[node].Expanded = true;
        }
    }
}

bool TSelectFramesetModel::SelectEnabled() const {
    return Selected >= 0 && Selected < static_cast<int>(Nodes.size()) && Nodes[static_cast<size_t>(Selected)].Level == 0;
}

TPrintFrame* TSelectFramesetModel::Frame() const {
    if (Selected < 0 || Selected >= static_cast<int>(Nodes.size())) return nullptr;
    return Nodes[static_cast<size_t>(Selected)].Frame;
}

int TSelectFramesetModel::New() {
    TProject* own = FView ? FView->Project() : nullptr;
    if (!own || !own->PrintFrames()) return -1;
    // Add names the frame itself "New frame"; "New frameset" is only the node's caption until
    // FinishName writes one name to both.
    FFrame = own->PrintFrames()->Add();
    // After the last frameset of the view's project, before the other projects.
    size_t at = 1;
    while (at < Nodes.size() && Nodes[at].Kind == TFramesetNode::nkFrameset && Nodes[at].Level == 0) ++at;
    // Fill must have run before, because this position counts on the "None" node at 0. With "None"
    // and two framesets the new node lands at 3, and the nodes behind it move up by one, so
    // indexes held for them are out of date.
    Nodes.insert(Nodes.begin() + static_cast<std::ptrdiff_t>(at),
                 {TFramesetNode::nkFrameset, FFrame, own, "New frameset", 56, 0, false});
    Selected = static_cast<int>(at);
    return Selected;
}

void TSelectFramesetModel::FinishName(int Node, const std::string& Name) {
    if (Node < 0 || Node >= static_cast<int>(Nodes.size())) return;
    TFramesetNode& node = Nodes[static_cast<size_t>(Node)];
    if (!node.Frame) return;
    node.Frame->SetName(Name);
    node.Caption = Name;
}

TPrintFrame* TSelectFramesetModel::EditFrameset() const { return Frame(); }

}  // namespace tarvik
