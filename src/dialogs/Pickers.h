// The shared choosers, as plain functions. Each shows its modal picker and answers the chosen
// object, or null (false) when the user cancels. The windowed layer installs them; without it
// every chooser answers null.
#pragma once

#include "core/MapConst.h"

#include <string>
#include <vector>

namespace tarvik {

class TCustomFeature;
class TDisplay;
class TDrawTarget;
class TGeoFeature;
class TMapView;
class TMapViews;
class TNewStyle;
class TNewStyles;
class TObject;
class TProject;

// What the feature-class picker offers and lets the user choose.
TARVIK_ENUM(TSelectFeatureOption, sfGroup, sfMulti, sfQueries, sfQueriesOnly, sfExternal, sfEditable, sfInView,
            sfVisible, sfProject, sfAttributesOnly)
using TSelectFeatureOptions = TSet<TSelectFeatureOption>;

// A style from Styles (and ExternalProject's); "Make feature class' default style" starts ticked
// for a style named "Default". MakeDefault and Cascade, when given, receive the options panel.
TNewStyle* SelectStyleDlg(TNewStyles* Styles, TNewStyle* Initial, TProject* ExternalProject, bool ShowOptions,
                          bool AllowGroup, bool* MakeDefault = nullptr, bool* Cascade = nullptr,
                          const std::string& Caption = "Select a style");

TCustomFeature* SelectFeatureDlg(TProject* Project, TCustomFeature* Selected, TFeatureTypes5 TypeLimit,
                                 bool ShowExternals, bool ShowQueries, bool GroupSelect, TGeoFeature* AcceptFeature);
TCustomFeature* SelectFeatureInViewDlg(const std::string& Caption, TProject* Project, TSelectFeatureOptions Options,
                                       TDrawTarget* DrawTarget, TMapView* View, TGeoFeature* AcceptFeature,
                                       TFeatureTypes5 TypeLimit, TCustomFeature* Selected);
// Several entries; a project root stands for its top-level classes. True with at least one.
bool SelectFeaturesDlg(const std::string& Caption, TProject* Project, std::vector<TObject*>& List);

TMapView* SelectViewDlg(TProject* Project, TMapView* View);
// The displays of View, or (View null) of every view in Views.
TDisplay* SelectDisplayDlg(TMapView* View, TMapViews* Views, TDisplay* Initial);

// The windowed choosers; installed by the forms layer.
struct TPickerHandlers {
    decltype(&SelectStyleDlg) Style = nullptr;
    decltype(&SelectFeatureInViewDlg) Feature = nullptr;
    decltype(&SelectFeaturesDlg) Features = nullptr;
    decltype(&SelectViewDlg) View = nullptr;
    decltype(&SelectDisplayDlg) Display = nullptr;
};
void SetPickerHandlers(const TPickerHandlers& Handlers);

}  // namespace tarvik
