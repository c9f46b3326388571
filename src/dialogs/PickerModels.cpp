/*
 * Builds the trees shown by the pickers for styles, feature classes, views and displays, and
 * carries out the edits offered there. Each model fills a root node by walking nested project
 * collections, and each node points back to the object it stands for. Filters are applied during
 * the walk, so a refused object brings no node. Edits that create or delete go to the project's
 * collections first and then rebuild the whole tree. A rebuild destroys the earlier nodes, so node
 * pointers must not be kept across it; the objects behind them can be found again with a search
 * from the root.
 */
#include "dialogs/PickerModels.h"

#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "symbology/Display.h"
#include "symbology/GeoQueries.h"
#include "symbology/Style.h"

#include <algorithm>
#include <set>
#include <utility>

namespace tarvik {

namespace {

using O = TSelectFeatureOption;

// Orders captions without regard to case; the stable sort keeps equal captions in the order they
// were added.
void SortChildren(TPickerNode& Node) {
    std::stable_sort(Node.Children.begin(), Node.Children.end(), [](const auto& A, const auto& B) {
        return CompareText(A->Caption, B->Caption) < 0;
    });
}

}  // namespace

TPickerNode* TPickerNode::Add(std::string Text, TObject* Of, int Picture) {
    auto Node = std::make_unique<TPickerNode>();
    Node->Caption = std::move(Text);
    Node->Object = Of;
    Node->Image = Picture;
    Node->Parent = this;
    // Children are held through pointers, so the address returned below stays valid when more
    // siblings are added.
    Children.push_back(std::move(Node));
    return Children.back().get();
}

// Searches depth first, starting with this node. A null object finds nothing, although some nodes
// may have no object.
TPickerNode* TPickerNode::Find(const TObject* Of) {
    if (Of && Object == Of) return this;
    for (auto& Child : Children)
        if (TPickerNode* Found = Child->Find(Of)) return Found;
    return nullptr;
}

// Writes the tree below this node as one line, with brackets only around several children. A with
// children B and C, followed by D, gives "A > (B, C), D"; A with the single child B gives "A > B".
std::string TPickerNode::Outline() const {
    std::string Text;
    for (const auto& Child : Children) {
        if (!Text.empty()) Text += ", ";
        Text += Child->Caption;
        if (!Child->Children.empty()) {
            const std::string Inner = Child->Outline();
            Text += Child->Children.size() > 1 ? " > (" + Inner + ")" : " > " + Inner;
        }
    }
    return Text;
}

// --- styles ---------------------------------------------------------------------------------

namespace {

void AddStyles(TPickerNode& Parent, TNewStyles* Styles) {
    if (!Styles) return;
    // Marks where this call's nodes begin, so that the sort below leaves earlier children of the
    // parent in place.
    const size_t First = Parent.Children.size();
    for (int i = 0; i < Styles->Count(); ++i) {
        TNewStyle* S = Styles->GetItem(i);
        // A style that has children is drawn as a group even when its group flag is off.
        const bool Group = S->Group() || (S->ChildStyles() && S->ChildStyles()->Count() > 0);
        TPickerNode* Node = Parent.Add(S->GetName(), S, Group ? piGroupStyle : piStyle);
        Node->Selectable = true;
        AddStyles(*Node, S->ChildStyles());
    }
    // A collection of a style keeps its order; the others are sorted.
    if (!Styles->ParentStyle())
        std::stable_sort(Parent.Children.begin() + static_cast<std::ptrdiff_t>(First), Parent.Children.end(),
                         [](const auto& A, const auto& B) { return CompareText(A->Caption, B->Caption) < 0; });
}

}  // namespace

void TStylePickerModel::Fill() {
    Root = TPickerNode();
    Root.Caption = "Styles";
    Root.Image = piGroupStyle;
    AddStyles(Root, Styles);
    TProject* Own = Styles ? Styles->Project() : nullptr;
    TProject* Other = nullptr;
    // The current style's project comes before ExternalProject. Only one foreign project is shown,
    // and only if it differs from the project of Styles.
    if (Current && Current->Project() && Current->Project() != Own) Other = Current->Project();
    else if (ExternalProject && ExternalProject != Own) Other = ExternalProject;
    // Added after the own styles were sorted, so the foreign project's node comes last.
    if (Other) AddStyles(*Root.Add(Other->Location(), Other, piProject), Other->NewStyles());
}

void TStylePickerModel::SetStyle(TNewStyle* Style) {
    Current = Style;
    // A style from another project may lack a node in the present tree; filling again with Current
    // set brings in its project.
    if (Style && Styles && Style->Project() != Styles->Project()) Fill();
}

bool TStylePickerModel::Select(TPickerNode* Node) {
    // Refuses null and unselectable nodes, leaving Current alone. The cast below relies on
    // AddStyles marking only nodes that carry a style.
    if (!Node || !Node->Selectable) return false;
    Current = static_cast<TNewStyle*>(Node->Object);
    return true;
}

TNewStyle* TStylePickerModel::NewStyle(bool Group) {
    // The new style goes inside the current one if that is a group or already has children,
    // otherwise into the top collection. A plain current style therefore does not become a parent.
    const bool IntoCurrent = Current && (Current->Group() || (Current->ChildStyles() && Current->ChildStyles()->Count() > 0));
    TNewStyles* Into = IntoCurrent ? Current->ChildStyles() : Styles;
    Current = Group ? Into->NewGroup("New group") : Into->New("New style");
    Fill();
    return Current;
}

TNewStyle* TStylePickerModel::Duplicate() {
    if (!Current) return nullptr;
    Current = Current->Duplicate();
    Fill();
    return Current;
}

std::string TStylePickerModel::DeleteQuestion() const {
    return Current ? "Delete style \"" + Current->GetName() + "\"?" : std::string();
}

void TStylePickerModel::Delete() {
    if (!Current) return;
    // Current is cleared before the style is freed, because Fill reads Current's project and would
    // otherwise use a destroyed object.
    TNewStyle* Gone = std::exchange(Current, nullptr);
    Gone->Free();
    Fill();
}

// --- feature classes ------------------------------------------------------------------------

bool TFeaturePickerModel::ShownInView(TGeoFeature* Feature) {
    // One display of the class is enough, but that same display must pass each requested test; an
    // editable display and a different visible one do not add up. Without a view nothing counts as
    // shown.
    if (!View) return false;
    const TDrawContextOf Context(DrawTarget);
    for (TDisplay* D : View->AllDisplays()) {
        if (D->GeoFeature() != Feature) continue;
        if (Options.Contains(O::sfEditable) && !D->IsEditable()) continue;
        // Visibility can be judged only against a draw target; without one this test is skipped
        // and the display passes.
        if (Options.Contains(O::sfVisible) && DrawTarget && !D->IsVisible(Context, true, -10)) continue;
        return true;
    }
    return false;
}

bool TFeaturePickerModel::QualifiesInView(TGeoFeature* Feature) {
    // A new class has had no chance to get a display yet, so it qualifies at once. Otherwise a
    // qualifying class at any depth below is enough, which keeps the path down to it in the tree.
    if (Feature->IsNew() || ShownInView(Feature)) return true;
    if (TGeoFeatures* Children = Feature->ChildFeatures())
        for (int i = 0; i < Children->Count(); ++i)
            if (QualifiesInView(Children->GetItem(i))) return true;
    return false;
}

bool TFeaturePickerModel::Offered(TGeoFeature* Feature) {
    // Any of the three options requires a display in the view; sfInView alone asks no more than
    // that.
    const bool ViewTest = Options.Contains(O::sfEditable) || Options.Contains(O::sfInView) || Options.Contains(O::sfVisible);
    // A class let through by a sub-class or because it is new skips the other tests.
    if (ViewTest && !ShownInView(Feature)) return QualifiesInView(Feature);
    // Groups skip the type and acceptance tests, so they can appear even when none of their
    // classes pass.
    if (Feature->GetIsGroup()) return true;
    // The product is the set of types common to both. An empty TypeLimit sets no limit, otherwise
    // one shared type suffices.
    if (!TypeLimit.Empty() && (Feature->GetAllowedTypes() * TypeLimit).Empty()) return false;
    if (AcceptFeature && !AcceptFeature->CanAccept(Feature)) return false;
    return true;
}

void TFeaturePickerModel::AddQueries(TPickerNode& Parent, TCustomFeatures* Queries) {
    if (!Queries) return;
    for (int i = 0; i < Queries->Count(); ++i) {
        auto* Q = static_cast<TGeoQuery*>(Queries->GetItem(i));
        TPickerNode* Node = Parent.Add(Q->GetName(), Q, piQuery);
        Node->Selectable = true;
        // Child queries are added whatever the class filters say, since those were applied to the
        // owning class.
        AddQueries(*Node, Q->ChildQueries());
    }
}

void TFeaturePickerModel::AddClasses(TPickerNode& Parent, TGeoFeatures* Classes) {
    if (!Classes) return;
    const bool Queries = Options.Contains(O::sfQueries) || Options.Contains(O::sfQueriesOnly);
    for (int i = 0; i < Classes->Count(); ++i) {
        TGeoFeature* F = Classes->GetItem(i);
        // Skipping a class skips its queries and sub-classes as well, because they are added only
        // beneath its node.
        if (!Offered(F)) continue;
        TPickerNode* Node = Parent.Add(F->GetName(), F, piFeature);
        // With sfQueriesOnly classes stay visible as the way to their queries but cannot be
        // picked. Groups need sfGroup to be pickable.
        Node->Selectable = !Options.Contains(O::sfQueriesOnly) && (!F->GetIsGroup() || Options.Contains(O::sfGroup));
        if (Queries) AddQueries(*Node, F->GeoQueries());
        AddClasses(*Node, F->ChildFeatures());
        // Sorts queries and sub-classes together. It is needed here as well, since AddClasses
        // returns before sorting when there is no child collection.
        SortChildren(*Node);
    }
    SortChildren(Parent);
}

void TFeaturePickerModel::Build() {
    Root = TPickerNode();
    Root.Caption = "Feature classes";
    Root.Image = piFeatureRoot;
    // The root stands for the whole class collection, which lets Resolve expand it when it is
    // chosen.
    Root.Object = Project ? Project->GeoFeatures() : nullptr;
    Root.Selectable = Options.Contains(O::sfProject);
    if (Project) AddClasses(Root, Project->GeoFeatures());
    if (Options.Contains(O::sfExternal)) {
        TProjects& All = Projects();
        for (int i = 0; i < All.Count(); ++i) {
            TProject* Other = All.GetProject(i);
            // The own project is already under the root, and closed projects are left out. The
            // others follow the sorted classes in the order of the project list.
            if (!Other || Other == Project || !Other->IsOpen()) continue;
            TPickerNode* Node = Root.Add(Other->Location(), Other->GeoFeatures(), piProject);
            Node->Selectable = Options.Contains(O::sfProject);
            AddClasses(*Node, Other->GeoFeatures());
        }
    }
}

std::vector<TObject*> TFeaturePickerModel::Resolve(const std::vector<TPickerNode*>& Chosen) const {
    std::vector<TObject*> Result;
    // Drops repeats while keeping the order of choice. Choosing a class and then the project that
    // holds it returns the class once, in first place.
    auto AddOnce = [&](TObject* Of) {
        if (std::find(Result.begin(), Result.end(), Of) == Result.end()) Result.push_back(Of);
    };
    for (TPickerNode* Node : Chosen) {
        if (auto* Classes = dynamic_cast<TGeoFeatures*>(Node->Object)) {
            // A chosen collection gives its direct members only; sub-classes are not expanded.
            for (int i = 0; i < Classes->Count(); ++i) AddOnce(Classes->GetItem(i));
        } else if (Node->Object) {
            AddOnce(Node->Object);
        }
    }
    return Result;
}

TGeoFeature* TFeaturePickerModel::NewGroup(TPickerNode* At) {
    TGeoFeatures* Into = Project ? Project->GeoFeatures() : nullptr;
    // No node, or the root, means the project's top level. Any other node must be a group class,
    // so queries, plain classes and foreign project nodes give null.
    if (At && At != &Root) {
        auto* F = dynamic_cast<TGeoFeature*>(At->Object);
        if (!F || !F->GetIsGroup()) return nullptr;
        Into = F->ChildFeatures();
    }
    if (!Into) return nullptr;
    TGeoFeature* Group = Into->NewGroup("New group", false);
    // Selected refers to the object, not to a node, so it remains valid through the rebuild that
    // follows.
    Selected = Group;
    Build();
    return Group;
}

bool TFeaturePickerModel::CanAddQuery(const TPickerNode* At) const {
    if (!At) return false;
    // A class takes queries only with sfQueries; sfQueriesOnly by itself does not allow it. A
    // group query takes them under either option.
    if (dynamic_cast<TGeoFeature*>(At->Object)) return Options.Contains(O::sfQueries);
    auto* Q = dynamic_cast<TGeoQuery*>(At->Object);
    return Q && Q->GetIsGroup();
}

TCustomFeature* TFeaturePickerModel::NewQuery(TPickerNode* At, const std::string& Kind) {
    if (!CanAddQuery(At)) return nullptr;
    TGeoQueries* Into = nullptr;
    // CanAddQuery has admitted only classes and group queries, so whatever is not a class can be
    // cast to a query below.
    if (auto* F = dynamic_cast<TGeoFeature*>(At->Object)) Into = F->GeoQueries();
    else Into = static_cast<TGeoQuery*>(At->Object)->ChildQueries();
    if (!Into) return nullptr;
    TGeoQuery* Q = Into->New("New " + Kind + " query");
    // Another Kind still appears in the name but leaves the query type as New set it.
    if (Kind == "range") Q->SetQueryType(TQueryType::qtRange);
    else if (Kind == "group") Q->SetQueryType(TQueryType::qtGroup);
    else if (Kind == "key") Q->SetQueryType(TQueryType::qtKey);
    Selected = Q;
    Build();
    return Q;
}

// --- views and displays ---------------------------------------------------------------------

namespace {

void AddViews(TPickerNode& Parent, TMapViews* Views) {
    if (!Views) return;
    for (int i = 0; i < Views->Count(); ++i) {
        TMapView* V = Views->GetItem(i);
        // Only the picture depends on this; views are listed in collection order and can all be
        // picked.
        const bool HasChildren = V->ChildViews() && V->ChildViews()->Count() > 0;
        TPickerNode* Node = Parent.Add(V->GetName(), V, HasChildren ? piViewWithChildren : piView);
        Node->Selectable = true;
        AddViews(*Node, V->ChildViews());
    }
}

void AddDisplays(TPickerNode& Parent, TDisplays* Displays) {
    if (!Displays) return;
    for (int i = 0; i < Displays->Count(); ++i) {
        TDisplay* D = Displays->GetItem(i);
        // A display must be locateable and either be a group or have a feature. A group refused
        // here takes its whole subtree with it.
        if (!D->IsLocateable() || !(D->IsGroup() || D->Feature())) continue;
        TPickerNode* Node = Parent.Add(D->GetName(), D, piDisplay);
        Node->Selectable = true;
        // A group whose displays were all filtered out is removed again, while a group without any
        // displays stays. The node is still the parent's last child at that point, because the
        // recursion adds only beneath it.
        if (D->IsGroup() && D->ChildDisplays() && D->ChildDisplays()->Count() > 0) {
            AddDisplays(*Node, D->ChildDisplays());
            if (Node->Children.empty()) Parent.Children.pop_back();
        }
    }
}

void AddViewDisplays(TPickerNode& Parent, TMapViews* Views) {
    if (!Views) return;
    for (int i = 0; i < Views->Count(); ++i) {
        TMapView* V = Views->GetItem(i);
        TPickerNode* Node = Parent.Add(V->GetName(), V, piView);
        AddDisplays(*Node, V->Displays());
        // Child views go in before the emptiness test, so a view without displays of its own stays
        // if a view below it has some.
        AddViewDisplays(*Node, V->ChildViews());
        if (Node->Children.empty()) Parent.Children.pop_back();
    }
}

}  // namespace

void TViewPickerModel::Build() {
    Root = TPickerNode();
    if (Project) AddViews(Root, Project->Views());
}

TMapView* TViewPickerModel::NewView(TMapView* Selected, TPlace Place) {
    if (!Selected) return nullptr;
    // Inside needs the selected view's own child collection; the other places use the collection
    // that holds the selected view.
    TMapViews* Into = Place == Inside ? Selected->ChildViews() : static_cast<TMapViews*>(Selected->GetCollection());
    if (!Into) return nullptr;
    // Read before the new view is created, so it is the position the selected view had. With index
    // 2, Before puts the new view at 2 and After at 3; Inside leaves it where New put it.
    const int Index = Selected->GetIndex();
    TMapView* Created = Into->New("New view");
    if (Place == Before) Created->SetIndex(Index);
    else if (Place == After) Created->SetIndex(Index + 1);
    Initial = Created;
    Build();
    return Created;
}

void TDisplayPickerModel::Build(TMapView* View, TMapViews* Views, TDisplay* Initial) {
    (void)Initial;
    Root = TPickerNode();
    // Given a view, its displays stand directly under the root. Otherwise they are grouped under
    // their views, and views that lead to no display are dropped.
    if (View) AddDisplays(Root, View->Displays());
    else AddViewDisplays(Root, Views);
}

}  // namespace tarvik
