/*
 * Keeps a flat list of shapes beside a tree of groups and ties the two together by id alone:
 * filing a shape means setting its GroupId, and finding the members of a group means searching its
 * subtree for each shape's GroupId. Group collections remember the root shape list, which is how a
 * group reaches its shapes. The global list stays empty until a lookup loads the library text
 * through ReadShapeLibrary. Imported text files use another format, read segment by segment, and
 * both readers report a bad line by its number.
 */
#include "symbology/ShapeLibrary.h"

#include "core/USFormat.h"
#include "geometry/LinesCoordList.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"
#include "project/MapInterface.h"
#include "project/Project.h"
#include "symbology/LibraryText.h"
#include "symbology/ResourceText.h"

#include <optional>
#include <utility>

namespace tarvik {

TARVIK_REGISTER_CLASS(TShapeGroup, TProjectObject) {
    c.Property("Id", &TProjectObject::GetId, &TProjectObject::SetId);
    c.Property("Name", &TMapObject::GetName, &TMapObject::SetName);
    c.Property("ChildGroups", &TShapeGroup::ChildGroups);
}

TARVIK_REGISTER_CLASS(TShapeGroups, TProjectObjects) {}

TARVIK_REGISTER_CLASS(TShapes, TProjectObjects) {
    c.Property("Groups", &TShapes::Groups);
}

// ---- groups ---------------------------------------------------------------------------------

TShapeGroup::~TShapeGroup() {
    if (FChildGroups) FChildGroups->Free();
}

void TShapeGroup::InitDefaults() {
    TProjectObject::InitDefaults();
    // The cast picks the constructor for a TMapObject parent. The child collection then finds its
    // root through this group's Shapes, so a group outside a TShapeGroups gives its children no
    // root either.
    FChildGroups = Construct<TShapeGroups>(static_cast<TMapObject*>(this), ItemClassOf<TShapeGroup>());
}

TShapes* TShapeGroup::Shapes() const {
    auto* Owner = dynamic_cast<TShapeGroups*>(GetCollection());
    return Owner ? Owner->Shapes() : nullptr;
}

bool TShapeGroup::Contains(int32_t AGroupId) { return FindGroup(AGroupId) != nullptr; }

TShapeGroup* TShapeGroup::FindGroup(int32_t AGroupId) {
    if (GetId() == AGroupId) return this;
    return FChildGroups->FindGroup(AGroupId);
}

// Runs one tree search per shape, and the result includes the shapes of sub-groups. The returned
// list is separate from the group ids, so a caller may change them while walking it, as
// DeleteGroup does.
std::vector<TShape*> TShapeGroup::GroupShapes() {
    std::vector<TShape*> Result;
    if (TShapes* Root = Shapes())
        for (int I = 0; I < Root->Count(); ++I)
            if (Contains(Root->GetItem(I)->GroupId())) Result.push_back(Root->GetItem(I));
    return Result;
}

void TShapeGroup::DeleteGroup() {
    auto* ParentGroup = dynamic_cast<TShapeGroup*>(Parent());
    const int32_t NewGroupId = ParentGroup ? ParentGroup->GetId() : 0;
    // Shapes have to be moved before Free, because finding them walks the sub-groups that Free
    // takes away. If group 5 lies under group 2 and holds group 7, the shapes of 5 and 7 both end
    // up in group 2.
    if (TShapes* Root = Shapes()) {
        Root->BeginUpdate();
        for (TShape* Shape : GroupShapes()) Shape->SetGroupId(NewGroupId);
        Root->EndUpdate();
    }
    // The group no longer exists after this call, so neither this method nor DeleteGroupDlg
    // touches a member afterwards.
    Free();
}

bool TShapeGroup::DeleteGroupDlg() {
    const std::string Question = "Delete group \"" + GetName() +
                                 "\"?\r\n(Shapes will not be deleted, but assigned to parent group)";
    if (MessageDlg(Question, mtConfirmation, mbYesNo) != mrYes) return false;
    DeleteGroup();
    return true;
}

namespace shapelibrary_detail {

// The shapes among Objects, or nothing when any of them is no shape.
std::vector<TShape*> OnlyShapes(const std::vector<TObject*>& Objects) {
    std::vector<TShape*> Shapes;
    for (TObject* Obj : Objects) {
        auto* Shape = dynamic_cast<TShape*>(Obj);
        if (!Shape) return {};
        Shapes.push_back(Shape);
    }
    return Shapes;
}

}  // namespace shapelibrary_detail

bool TShapeGroup::DropShapes(const std::vector<TObject*>& Objects) {
    const std::vector<TShape*> Dropped = shapelibrary_detail::OnlyShapes(Objects);
    TShapes* Root = Shapes();
    if (Dropped.empty() || !Root) return false;
    for (TShape* Shape : Dropped) {
        // Built-in shapes have no project. Without the first test, two null projects would compare
        // equal and the shape would be refiled in place instead of copied.
        if (Shape->Project() && Shape->Project() == Project())
            Shape->SetGroupId(GetId());
        else
            Root->CopyShape(Shape)->SetGroupId(GetId());
    }
    return true;
}

TShapeGroups::TShapeGroups(TMapObject* Parent, TCollectionItemClass ItemClass)
    : TProjectObjects(Parent, ItemClass) {}

TShapeGroups::TShapeGroups(TMapObjects* Parent, TCollectionItemClass ItemClass)
    : TProjectObjects(Parent, ItemClass) {}

void TShapeGroups::InitDefaults() {
    TProjectObjects::InitDefaults();
    // The root is looked up once here and then kept. With any other parent FShapes stays null,
    // which GroupShapes, DeleteGroup and DropShapes test for.
    if (auto* Root = dynamic_cast<TShapes*>(Parent()))
        FShapes = Root;
    else if (auto* Group = dynamic_cast<TShapeGroup*>(Parent()))
        FShapes = Group->Shapes();
}

bool TShapeGroups::Contains(int32_t AGroupId) { return FindGroup(AGroupId) != nullptr; }

TShapeGroup* TShapeGroups::FindGroup(int32_t AGroupId) {
    for (int I = 0; I < Count(); ++I)
        if (TShapeGroup* Found = GetItem(I)->FindGroup(AGroupId)) return Found;
    return nullptr;
}

// ---- shape collections ----------------------------------------------------------------------

TShapes* TShapes::CreateMain(TProject* Project) {
    return Project ? Construct<TShapes>(Project) : Construct<TShapes>();
}

TShapes::TShapes(TProject* Project) : TProjectObjects(Project, ItemClassOf<TShape>()) {}

TShapes::TShapes() : TProjectObjects(ItemClassOf<TShape>()) {}

TShapes::~TShapes() {
    if (FGroups) FGroups->Free();
}

void TShapes::InitDefaults() {
    TProjectObjects::InitDefaults();
    FGroups = Construct<TShapeGroups>(static_cast<TMapObjects*>(this), ItemClassOf<TShapeGroup>());
}

// Decided by identity, not by the missing project: another TShapes without a project is not global
// and does not load the built-in shapes on lookup.
bool TShapes::IsGlobal() const { return this == &DefShapes(); }

TShape* TShapes::GetById(int32_t Id) {
    if (Count() == 0 && IsGlobal()) LoadDefaultShapes(*this);
    return static_cast<TShape*>(TProjectObjects::GetById(Id));
}

TShape* TShapes::GetByName(std::string_view Name) {
    if (Count() == 0 && IsGlobal()) LoadDefaultShapes(*this);
    for (int I = 0; I < Count(); ++I)
        if (GetItem(I)->GetName() == Name) return GetItem(I);
    return nullptr;
}

TShape* TShapes::CopyShape(TShape* Source) {
    TShape* Shape = Add();
    Shape->Assign(Source);
    return Shape;
}

TShape* TShapes::DuplicateShape(TShape* Source) {
    TShape* Shape = CopyShape(Source);
    Shape->SetName("Copy of " + Source->GetName());
    return Shape;
}

bool TShapes::DeleteShapes(const std::vector<TObject*>& Selected) {
    std::vector<TShape*> Shapes;
    for (TObject* Obj : Selected)
        if (auto* Shape = dynamic_cast<TShape*>(Obj)) Shapes.push_back(Shape);
    if (Shapes.empty()) return false;
    // The number of selected objects decides about the question, not the number of shapes: one
    // shape selected together with something else is still asked about.
    if (Selected.size() < 2) {
        Shapes[0]->Free();
        return true;
    }
    if (MessageDlg("Delete selected shapes ?", mtConfirmation, mbYesNo) != mrYes) return false;
    auto* Owner = dynamic_cast<TShapes*>(Shapes[0]->GetCollection());
    if (Owner) Owner->BeginUpdate();
    for (TShape* Shape : Shapes) Shape->Free();
    if (Owner) Owner->EndUpdate();
    return true;
}

bool TShapes::DropShapes(const std::vector<TObject*>& Objects) {
    const std::vector<TShape*> Dropped = shapelibrary_detail::OnlyShapes(Objects);
    if (Dropped.empty()) return false;
    for (TShape* Shape : Dropped)
        if (Shape->GetCollection() != this) CopyShape(Shape);
    return true;
}

namespace shapelibrary_detail {

// The blank-separated words of a line of a shape text file (a tab belongs to its word).
std::vector<std::string_view> Words(std::string_view Line) {
    // The words are views into Line, so its characters must outlive the result.
    std::vector<std::string_view> Result;
    size_t I = 0;
    while (I < Line.size()) {
        while (I < Line.size() && Line[I] == ' ') ++I;
        const size_t Start = I;
        while (I < Line.size() && Line[I] != ' ') ++I;
        if (I > Start) Result.push_back(Line.substr(Start, I - Start));
    }
    return Result;
}

std::string_view WordAt(const std::vector<std::string_view>& Words, size_t Index) {
    if (Index >= Words.size()) throw EConvertError("Number expected");
    return Words[Index];
}

}  // namespace shapelibrary_detail

void TShapes::ImportText(const std::string& FileName) {
    using namespace shapelibrary_detail;
    const std::optional<std::string> File = ReadLibraryFile(FileName);
    if (!File) return;
    const std::string& Text = *File;
    size_t Pos = 0;
    int32_t LineNo = 0;
    TShape* Shape = nullptr;
    try {
        while (Pos < Text.size()) {
            ++LineNo;
            const std::vector<std::string_view> Header = Words(NextLibraryLine(Text, Pos));
            // A shape starts with a line such as "#Arrow 3", followed by three segment lines of
            // four numbers each. Lines that do not open with # and at least one more character are
            // passed over.
            if (Header.empty() || Header[0].size() < 2 || Header[0][0] != '#') continue;
            const int32_t Count = StrToInt(WordAt(Header, 1));
            if (Count < 0) throw EConvertError(Format("'%d' is not a valid segment count", Count));
            Shape = Add();
            Shape->SetName(AnsiToUtf8(Header[0].substr(1, 1000)));
            TLinesCoordList& Points = *Shape->Points();
            Points.BeginPart();
            for (int32_t K = 0; K < Count; ++K) {
                if (Pos >= Text.size()) throw EConvertError("Unexpected end of file");
                ++LineNo;
                const std::vector<std::string_view> Segment = Words(NextLibraryLine(Text, Pos));
                double V[4];
                // The four numbers are parsed before a point is put, so a bad line leaves no half
                // segment behind. Further words on the line are ignored.
                for (size_t J = 0; J < 4; ++J) V[J] = USStrToFloat(WordAt(Segment, J));
                // A segment that does not go on from the previous one starts a new part.
                if (K > 0 && Points.PartPointCount() > 0) {
                    const TDPoint& Last = Points.Points()[Points.PointCount() - 1];
                    if (Last.X != V[0] || Last.Y != V[1]) {
                        Points.EndPart();
                        Points.BeginPart();
                    }
                }
                Points.PutXY(V[0], V[1], 0);
                Points.PutXY(V[2], V[3], 0);
            }
            Points.EndPart();
            Shape->Invalidate();
            Shape = nullptr;
        }
    } catch (const std::exception& E) {
        // The shape being read keeps the segments read so far.
        if (Shape) {
            Shape->Points()->EndPart();
            Shape->Invalidate();
        }
        ShowMessage("Invalid line encountered (" + std::to_string(LineNo) + ") in file " + FileName + "\n" +
                    E.what());
    }
}

void TShapes::ImportTextDlg() {
    std::string FileName;
    if (AskImportFile("Import shapes", "shp", "Shape text files (*.shp)|*.shp", FileName)) ImportText(FileName);
}

// ---- the built-in library -------------------------------------------------------------------

TShapes& DefShapes() { return GlobalCollection<TShapes>(); }

TShape* ShapeById(TProject* Project, int32_t Id) {
    if (Id < 0) return DefShapes().GetById(Id);
    return Project ? Project->Shapes()->GetById(Id) : nullptr;
}

void LoadDefaultShapes(TShapes& Shapes) { ReadShapeLibrary(Shapes, BuiltinShapesText()); }

void ReadShapeLibrary(TShapes& Shapes, std::string_view Text) {
    using namespace shapelibrary_detail;
    size_t Pos = 0;
    int32_t LineNo = 0;
    TShape* Shape = nullptr;
    Shapes.BeginUpdate();
    try {
        while (Pos < Text.size()) {
            ++LineNo;
            const std::string Line = Trim(NextLibraryLine(Text, Pos));
            if (Line.empty() || Line[0] == ';') continue;
            const std::vector<std::string_view> W = Words(Line);
            if (W[0] == "part") {
                // A part needs two points or more. "part 0 0 1 1" has five words and each further
                // point adds two, so an even count means an x without its y.
                if (!Shape || W.size() < 5 || W.size() % 2 == 0) throw EConvertError("Bad part");
                Shape->Points()->BeginPart();
                for (size_t I = 1; I + 1 < W.size(); I += 2)
                    Shape->Points()->PutXY(USStrToFloat(W[I]), USStrToFloat(W[I + 1]), 0);
                Shape->Points()->EndPart();
                continue;
            }
            if (W.size() < 4 || (W[0] != "group" && W[0] != "shape")) throw EConvertError("Unknown entry");
            const int32_t Id = StrToInt(W[1]), Owner = StrToInt(W[2]);
            // Takes the rest of the line from the fourth word on, so a name may contain blanks:
            // "group 3 0 Road signs" gives "Road signs" although W[3] is just "Road". The
            // subtraction works because the words point into Line.
            const std::string Name = Trim(std::string_view(Line).substr(size_t(W[3].data() - Line.data())));
            if (W[0] == "shape") {
                Shape = Shapes.Add();
                Shape->SetId(Id);
                Shape->SetGroupId(Owner);
                Shape->SetName(Name);
                continue;
            }
            // A group line ends the current shape: a part line after it is an error until the next
            // shape line.
            Shape = nullptr;
            TShapeGroup* Group = nullptr;
            if (Owner == 0) {
                Group = Shapes.Groups()->Add();
            } else {
                // A parent has to stand above its children in the text, because it is looked up
                // among the groups read so far.
                TShapeGroup* ParentGroup = Shapes.Groups()->FindGroup(Owner);
                if (!ParentGroup) throw EConvertError(Format("Unknown parent group %d", Owner));
                Group = ParentGroup->ChildGroups()->Add();
            }
            Group->SetId(Id);
            Group->SetName(Name);
        }
    } catch (const std::exception& E) {
        // This path leaves by an exception and never reaches EndUpdate, so the bracket has to be
        // closed here.
        Shapes.CancelUpdate(false);
        throw EMapError(Format("Shape library line %d: %s", LineNo, E.what()));
    }
    Shapes.EndUpdate();
}

}  // namespace tarvik
