/*
 * Puts plain functions in front of choosers that another layer supplies, so callers can ask for a
 * style, feature class, view or display without depending on window code. SetPickerHandlers stores
 * one table of function pointers, and each chooser looks up its own entry there at the moment of
 * the call. An empty entry acts like a cancelled dialog. SelectFeatureDlg has no entry of its own
 * and goes through SelectFeatureInViewDlg.
 */
#include "dialogs/Pickers.h"

#include "platform/rtl/InstalledHooks.h"

namespace tarvik {

namespace {

TPickerHandlers& InstalledPickers() {
    // A local static is built on first use, so handlers can be installed even while other units
    // are still being initialised.
    static TPickerHandlers Handlers;
    return Handlers;
}

}  // namespace

void SetPickerHandlers(const TPickerHandlers& Handlers) {
    NoteInstalled(__func__);
    // The whole table is replaced, so an entry left null in Handlers turns that chooser off even
    // if it was installed before.
    InstalledPickers() = Handlers;
}

TNewStyle* SelectStyleDlg(TNewStyles* Styles, TNewStyle* Initial, TProject* ExternalProject, bool ShowOptions,
                          bool AllowGroup, bool* MakeDefault, bool* Cascade, const std::string& Caption) {
    if (!InstalledPickers().Style) return nullptr;
    return InstalledPickers().Style(Styles, Initial, ExternalProject, ShowOptions, AllowGroup, MakeDefault, Cascade,
                                    Caption);
}

TCustomFeature* SelectFeatureInViewDlg(const std::string& Caption, TProject* Project, TSelectFeatureOptions Options,
                                       TDrawTarget* DrawTarget, TMapView* View, TGeoFeature* AcceptFeature,
                                       TFeatureTypes5 TypeLimit, TCustomFeature* Selected) {
    if (!InstalledPickers().Feature) return nullptr;
    return InstalledPickers().Feature(Caption, Project, Options, DrawTarget, View, AcceptFeature, TypeLimit, Selected);
}

TCustomFeature* SelectFeatureDlg(TProject* Project, TCustomFeature* Selected, TFeatureTypes5 TypeLimit,
                                 bool ShowExternals, bool ShowQueries, bool GroupSelect, TGeoFeature* AcceptFeature) {
    using O = TSelectFeatureOption;
    // Groups and externals start in the set and are taken out on request, while queries are added
    // on request.
    TSelectFeatureOptions Options{O::sfGroup, O::sfExternal};
    if (!ShowExternals) Options.Exclude(O::sfExternal);
    if (ShowQueries) Options.Include(O::sfQueries);
    if (!GroupSelect) Options.Exclude(O::sfGroup);
    return SelectFeatureInViewDlg("Select a feature class", Project, Options, nullptr, nullptr, AcceptFeature,
                                  TypeLimit, Selected);
}

bool SelectFeaturesDlg(const std::string& Caption, TProject* Project, std::vector<TObject*>& List) {
    if (!InstalledPickers().Features) return false;
    return InstalledPickers().Features(Caption, Project, List);
}

TMapView* SelectViewDlg(TProject* Project, TMapView* View) {
    return InstalledPickers().View ? InstalledPickers().View(Project, View) : nullptr;
}

TDisplay* SelectDisplayDlg(TMapView* View, TMapViews* Views, TDisplay* Initial) {
    return InstalledPickers().Display ? InstalledPickers().Display(View, Views, Initial) : nullptr;
}

}  // namespace tarvik
