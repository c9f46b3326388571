// The choosers' trees without their windows: which objects are offered, how they are ordered,
// which may be chosen, and the objects the pickers create on the way (new styles, views, groups
// and queries stay in the project whatever the picker's result).
#pragma once

#include "dialogs/Pickers.h"

#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TCustomFeatures;
class TGeoFeatures;

// One entry of a chooser's tree: Object is null for a caption-only node.
struct TPickerNode {
    std::string Caption;
    TObject* Object = nullptr;
    int Image = 0;
    bool Selectable = false;
    TPickerNode* Parent = nullptr;
    std::vector<std::unique_ptr<TPickerNode>> Children;
    TPickerNode* Add(std::string Caption, TObject* Object, int Image);
    // The first node at or below this one holding Object, in tree order.
    TPickerNode* Find(const TObject* Object);
    // Captions below this node as "A, B > C" (children after ">" in parentheses when deeper).
    std::string Outline() const;
};

// Pictures of the design tree used by the choosers.
enum TPickerImage { piViewWithChildren = 6, piView = 7, piFeatureRoot = 8, piGroupStyle = 9, piStyle = 10,
                    piProject = 12, piFeature = 13, piQuery = 14, piDisplay = 15 };

class TStylePickerModel {
public:
    TNewStyles* Styles = nullptr;
    TProject* ExternalProject = nullptr;
    TNewStyle* Current = nullptr;
    bool ShowOptions = false, AllowGroup = false;
    bool MakeDefault = false, Cascade = false;
    TPickerNode Root;

    // Rebuilds the tree: the collection's styles sorted by name (ignoring case), a node of the
    // current style's own project when that is another one, else of ExternalProject.
    void Fill();
    void SetStyle(TNewStyle* Style);
    // Answers whether the node holds a style (then it becomes the current one).
    bool Select(TPickerNode* Node);
    // The commands act at once on the project's styles and rebuild the tree.
    TNewStyle* NewStyle(bool Group);
    TNewStyle* Duplicate();
    std::string DeleteQuestion() const;
    void Delete();
};

class TFeaturePickerModel {
public:
    TProject* Project = nullptr;
    TSelectFeatureOptions Options{TSelectFeatureOption::sfGroup, TSelectFeatureOption::sfExternal};
    TFeatureTypes5 TypeLimit;
    TGeoFeature* AcceptFeature = nullptr;
    TMapView* View = nullptr;
    TDrawTarget* DrawTarget = nullptr;
    TObject* Selected = nullptr;
    TPickerNode Root;

    // Whether the class passes the view, type and accepting-class tests.
    bool Offered(TGeoFeature* Feature);
    void Build();
    // The entries chosen: project roots replaced by their top-level classes, each once.
    std::vector<TObject*> Resolve(const std::vector<TPickerNode*>& Chosen) const;
    // A new group under the selected group (or at the top level); null when a plain class is
    // selected. A new thematic query of Kind ("select", "range", "group", "key") under the
    // selected class or group query.
    TGeoFeature* NewGroup(TPickerNode* At);
    TCustomFeature* NewQuery(TPickerNode* At, const std::string& Kind);
    bool CanAddQuery(const TPickerNode* At) const;

private:
    bool ShownInView(TGeoFeature* Feature);
    bool QualifiesInView(TGeoFeature* Feature);
    void AddClasses(TPickerNode& Parent, TGeoFeatures* Classes);
    void AddQueries(TPickerNode& Parent, TCustomFeatures* Queries);
};

class TViewPickerModel {
public:
    TProject* Project = nullptr;
    TMapView* Initial = nullptr;
    TPickerNode Root;
    void Build();
    enum TPlace { Before, After, Inside };
    // A view "New view" placed against the selected one in the project, then in the tree.
    TMapView* NewView(TMapView* Selected, TPlace Place);
};

class TDisplayPickerModel {
public:
    TPickerNode Root;
    // Lists View's displays, or (View null) each view of Views with displays or child views.
    void Build(TMapView* View, TMapViews* Views, TDisplay* Initial);
};

}  // namespace tarvik
