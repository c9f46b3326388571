/*
 * Carries a display's settings into plain fields that a window can show and back again. SetDisplay
 * reads the display and fills short field lists; PageShown later swaps these for the full lists,
 * which need the class's attributes and linked tables. Between the two, the change handlers keep
 * dependent boxes in step, and FSetting suspends some of those rules while a display is being
 * read. Ok parses the numbers first and then writes everything through the display's setters. The
 * display, feature and style are held as plain pointers and never freed here, so they must outlive
 * the model's use of them.
 */
#include "dialogs/DisplayDialog.h"

#include "core/MapConst.h"
#include "crs/Units.h"
#include "features/CustomFeatures.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "projectdb/TarvikClasses.h"
#include "symbology/Display.h"
#include "symbology/Style.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <utility>

namespace tarvik {

namespace {

using V = EStyleVisibility;
// Index i here is index i of Types and TypesEnabled, so the order must match the order of the
// window's boxes.
constexpr TFeatureType5 TypeOrder[4] = {TFeatureType5::ft5Points, TFeatureType5::ft5Lines, TFeatureType5::ft5Polygons,
                                        TFeatureType5::ft5Raster};

// "[name] " for an object of another project than the display's, "" otherwise.
std::string ProjectPrefix(const TProject* Of) {
    // Takes the last path component without its extension: a location "/maps/Town.db" gives
    // "[Town] ". Whether the object really belongs to another project is for the caller to test
    // first.
    if (!Of) return {};
    return "[" + std::filesystem::path(Of->Location()).stem().string() + "] ";
}

bool Contains(const std::vector<std::string>& List, const std::string& Item) {
    return std::find(List.begin(), List.end(), Item) != List.end();
}

std::vector<std::string> StringsOf(const TStrings* List) {
    std::vector<std::string> Result;
    if (List)
        for (int i = 0; i < List->Count(); ++i) Result.push_back((*List)[i]);
    return Result;
}

// The fixed fields of a class: its key in the older store, the label fields, and for a class
// of the project database the columns every feature has (with Prefix).
std::vector<std::string> FixedFields(const TCustomFeature* Feature, const std::string& Prefix) {
    // The order matters: FillLists cuts the key and label names off the front of this list by
    // count. Without a feature, only the four label names are returned.
    std::vector<std::string> Result;
    const bool older = Feature && Feature->FeatureClassId() <= 0;
    if (older) Result.push_back("Key");
    for (const char* Name : {"Label", "Label #1", "Label #2", "Label #3"}) Result.push_back(Name);
    if (Feature && !older)
        for (const char* Name : {"FeatureId", "Key1", "Measure", "Length", "Area"}) Result.push_back(Prefix + Name);
    return Result;
}

// The fields of the linked tables, walking detail tables in collection order.
void AddTableFields(TMapTables* Tables, std::vector<std::string>& Fields) {
    if (!Tables) return;
    for (int i = 0; i < Tables->Count(); ++i) {
        TMapTable* Table = Tables->GetItem(i);
        // A top-level table is always listed, a detail table only when it has a key field. The
        // recursion below runs either way, so a skipped table can still contribute its own detail
        // tables.
        if (!Table->ParentTable() || !Table->KeyField().empty()) {
            TStringList Names;
            Table->GetFieldNames(Names, 0, false, false);
            for (int n = 0; n < Names.Count(); ++n) {
                // The table path qualifies the name: field "Owner" of a table with path "Parcels"
                // becomes "Parcels.Owner". Names already in the list are not added twice.
                std::string Item = Table->GetPath() + "." + Names[n];
                if (!Contains(Fields, Item)) Fields.push_back(std::move(Item));
            }
        }
        AddTableFields(Table->DetailTables(), Fields);
    }
}

// The attribute columns of a project-database class, table-qualified: a column of the shared
// "features" table is left out where the plain name is already listed.
void AddAttributeFields(TGeoFeature* Feature, std::vector<std::string>& Fields) {
    // No feature, or one without a project-database class, adds nothing.
    TFeatureClass* Class = Feature ? Feature->TarvikClass() : nullptr;
    if (!Class) return;
    TStringList Names;
    Class->GetAttributeNames(Names, true, 0);
    static const std::string Shared = "features.";
    for (int i = 0; i < Names.Count(); ++i) {
        const std::string& Name = Names[i];
        // With "Area" already listed, "features.Area" is dropped because both name the same
        // column; a "features." column whose plain name is not listed stays qualified.
        if (Name.rfind(Shared, 0) == 0 && Contains(Fields, Name.substr(Shared.size()))) continue;
        if (!Contains(Fields, Name)) Fields.push_back(Name);
    }
}

// Parses Text as a floating-point number; false (with the field named in Error) when it is not.
bool ParseNumber(const std::string& Text, const char* Field, double& Value, std::string& Error) {
    if (TryStrToFloat(Trim(Text), Value)) return true;
    // Only the first failure is recorded, so Ok can parse all its numbers in a row and report the
    // earliest bad one.
    if (Error.empty()) Error = "'" + Trim(Text) + "' is not a valid number for \"" + Field + "\"";
    return false;
}

}  // namespace

// With three decimals 2.5 passes through "2.500" to "2.5", and 4 through "4.000" and "4." to "4".
std::string FormatDecimals(double Value, int Decimals) {
    char Buffer[64];
    std::snprintf(Buffer, sizeof Buffer, "%.*f", Decimals, Value);
    std::string Text = Buffer;
    const char Sep = FormatSettings().DecimalSeparator;
    std::replace(Text.begin(), Text.end(), '.', Sep);
    // Zeros are stripped only behind a separator; without this test 100 formatted with no decimals
    // would shrink to "1".
    if (Text.find(Sep) != std::string::npos) {
        while (!Text.empty() && Text.back() == '0') Text.pop_back();
        if (!Text.empty() && Text.back() == Sep) Text.pop_back();
    }
    // A small negative such as -0.0001 rounds to "-0.000" and would otherwise be shown as "-0".
    if (Text == "-0") Text = "0";
    return Text;
}

void TDisplayDialogModel::SetOpenPage(TPage Page) {
    if (Page == dopGeneral) PageIndex = 0;
    else if (Page == dopOptions) PageIndex = 5;
}

// The project prefix appears only when the feature's project differs from the display's, so
// FDisplay must be set before this is called.
std::string TDisplayDialogModel::FeaturePathText(TCustomFeature* Value) const {
    if (!Value) return {};
    TProject* Of = Value->Project();
    return (Of && Of != FDisplay->Project() ? ProjectPrefix(Of) : std::string()) + Value->GetPath();
}

std::string TDisplayDialogModel::StylePathText(TNewStyle* Value) const {
    if (!Value) return {};
    TProject* Of = Value->Project();
    return (Of && Of != FDisplay->Project() ? ProjectPrefix(Of) : std::string()) + Value->GetPath();
}

bool TDisplayDialogModel::FeatureAllowsPoints() const {
    return Feature && Feature->GetAllowedTypes().Contains(TFeatureType5::ft5Points);
}

// Steps depend on earlier ones: FillLists falls back on Feature, and UpdateLabelEnabling reads
// DrawTags, AllowOverlap and Feature. Resetting FFieldListsLoaded lets PageShown rebuild the lists
// for the new display.
void TDisplayDialogModel::SetDisplay(TDisplay* Value) {
    FDisplay = Value;
    FSetting = true;
    FFieldListsLoaded = false;
    TDisplay& D = *Value;
    Caption = "Properties of display \"" + D.GetName() + "\"";
    Name = D.GetName();
    Feature = D.Feature();
    Style = D.NewStyle();
    DrawAfterLabels = D.DrawAfterLabels();
    IsGroup = D.IsGroup();
    FeatureText = FeaturePathText(Feature);
    // Without a feature class the type, tag and opacity state keeps the values it had before.
    if (Feature) {
        const TFeatureTypes5 ClassTypes = Feature->GetAllowedTypes();
        const TFeatureTypes5 Shown = D.AllowedTypes();
        for (int i = 0; i < 4; ++i) {
            TypesEnabled[i] = ClassTypes.Contains(TypeOrder[i]);
            // An empty stored set means no restriction, so all four boxes are ticked; otherwise
            // just the stored types are.
            Types[i] = Shown.Empty() || Shown.Contains(TypeOrder[i]);
        }
        DrawTagsEnabled = ClassTypes.Contains(TFeatureType5::ft5Lines) || ClassTypes.Contains(TFeatureType5::ft5Polygons);
        DrawTags = D.DrawTags();
        OpacityShown = ClassTypes.Contains(TFeatureType5::ft5Raster);
    }
    const TStyleVisibility Vis = D.Visibility();
    Browsing = Vis.Contains(V::svBrowse);
    Printing = Vis.Contains(V::svPrint);
    MaxScaleOn = Vis.Contains(V::svMaxScale);
    MinScaleOn = Vis.Contains(V::svMinScale);
    DensityOn = Vis.Contains(V::svMaxDens);
    // A limit of 0 or less is shown as an empty edit, while its box follows the visibility flag
    // alone.
    MaxScaleText = D.MaxScale() > 0 ? FloatToStr(D.MaxScale()) : std::string();
    MinScaleText = D.MinScale() > 0 ? FloatToStr(D.MinScale()) : std::string();
    PerSquareInch = !MetricPreference();
    // The stored density is per square centimetre: 2 is shown as 2 x 6.4516 = "12.903" when the
    // unit is square inches.
    const double Dens = PerSquareInch ? D.MaxDensity() * SquareCmPerSquareInch : D.MaxDensity();
    DensityText = D.MaxDensity() > 0 ? FormatDecimals(Dens, 3) : std::string();
    // Alpha is a fraction and the edit a whole percentage, so 0.5 becomes "50" and Ok divides by
    // 100 again.
    OpacityText = std::to_string(static_cast<long long>(std::lround(D.Alpha() * 100)));
    ShowPolysForRaster = D.ShowPolysForRaster();
    IsTaggable = D.IsTaggable();
    IsSelectable = D.IsSelectable();
    IsEditable = D.IsEditable();
    CaptureOn = D.GPSCaptureMax() > 0;
    // When capture is off the text is left alone, so the edit still offers its earlier or default
    // number.
    if (CaptureOn) CaptureText = std::to_string(D.GPSCaptureMax());
    DataOn = D.GPSDataMax() > 0;
    if (DataOn) DataText = std::to_string(D.GPSDataMax());
    InLegend = D.InLegend();
    LegendEnabled = InLegend;
    LegendText = D.LegendDescript();
    MembersInLegend = D.MembersInLegend();
    LegendColumnBreak = D.LegendColumnBreak();
    // Here the display itself says whether its style is external, and the prefix names the
    // feature's project, unlike StylePathText, which compares the style's own project.
    StyleText = Style ? (D.IsExternalStyle() && Feature ? ProjectPrefix(Feature->Project()) : std::string()) + Style->GetPath()
                      : std::string();
    // The short lists need no attribute or table names, which keeps opening the dialog independent
    // of loading them.
    FillLists(false);
    AutoLabels = D.AutoLabels();
    AllowOverlap = D.AllowOverlappingLabels();
    TightLabels = D.TightLabels();
    DuplicateLabels = D.DuplicateLabels();
    OrientedLabels = D.OrientedLabels();
    LabelInvisibleFeatures = D.LabelInvisibleFeatures();
    SymbolWithLabel = D.SymbolWithLabel();
    LabelPriority = D.LabelPriority();
    const TFeatureType Kind = Feature ? Feature->GetFeatureType() : TFeatureType::ftUndetermined;
    TightEnabled = AutoLabels && (Kind == TFeatureType::ftArea || Kind == TFeatureType::ftLines);
    UpdateLabelEnabling();
    PriorityEnabled = AutoLabels;
    TagShowFieldName = D.TagShowFieldName();
    // These fields have no control; they are held here so that Ok can write them back unchanged.
    FInfoFields = StringsOf(D.InfoDisplayFields());
    FSetting = false;
}

// Both lists from the fixed fields (and, rebuilding, the class's linked tables), with the
// display's tag and label fields ticked and selected. A field the lists do not offer is kept
// as an extra item so that opening a page never drops a setting.
void TDisplayDialogModel::FillLists(bool Rebuild) {
    // The ticks and the selection come from the stored display, not from the current controls, so
    // PageShown has to save the user's choices before calling this and restore them afterwards.
    const std::vector<std::string> Tags = StringsOf(FDisplay->TagDisplayFields());
    const std::string LabelName = FDisplay->LabelFieldName();
    TCustomFeature* Of = FDisplay->GeoFeature() ? FDisplay->GeoFeature() : Feature;
    // Before the rebuild the project columns are offered as "features.Area" and the like; the full
    // list uses the plain name "Area".
    std::vector<std::string> Fields = FixedFields(Of, Rebuild ? "" : "features.");
    if (Rebuild) {
        TGeoFeature* Geo = FDisplay->GeoFeature();
        AddAttributeFields(Geo, Fields);
        if (Geo) AddTableFields(Geo->DetailTables(), Fields);
    }
    // Before the rebuild the tag list holds only the key and label fields.
    const size_t KeyAndLabels = Of && Of->FeatureClassId() <= 0 ? 5 : 4;
    // FixedFields puts "Key" (older store only) and the four label names first, giving 5 or 4
    // names to cut off. Adding a name to that front part means changing the count as well.
    const std::vector<std::string> TagFields =
        Rebuild ? Fields : std::vector<std::string>(Fields.begin(), Fields.begin() + KeyAndLabels);
    TagItems.clear();
    for (const std::string& F : TagFields) TagItems.push_back({F, Contains(Tags, F)});
    // Stored tags that the list lacks are appended ticked; otherwise Ok would write the tag list
    // without them.
    for (const std::string& T : Tags)
        if (!Contains(TagFields, T)) TagItems.push_back({T, true});
    // Item 0 is blank and stands for no label field. The search below starts at 1, so an empty
    // stored name leaves LabelIndex at -1.
    LabelItems.assign(1, std::string());
    LabelItems.insert(LabelItems.end(), Fields.begin(), Fields.end());
    LabelIndex = -1;
    for (size_t i = 1; i < LabelItems.size(); ++i)
        if (LabelItems[i] == LabelName) LabelIndex = static_cast<int>(i);
    // A stored label field that is not offered becomes the last item and is selected, so Ok writes
    // the same name back.
    if (LabelIndex < 0 && !LabelName.empty()) {
        LabelItems.push_back(LabelName);
        LabelIndex = static_cast<int>(LabelItems.size()) - 1;
    }
}

std::string TDisplayDialogModel::PageShown() {
    // Without a geographic feature there is nothing to load, and the flag stays clear, so a later
    // call tries again.
    if (FFieldListsLoaded || !FDisplay || !FDisplay->GeoFeature()) return {};
    // Set before the load, so a load that fails is reported once and not repeated each time a page
    // is shown.
    FFieldListsLoaded = true;
    // Keep what the user ticked and chose so far across the rebuild.
    const std::vector<std::string> Ticked = TickedTags();
    const std::string Label = LabelFieldName();
    std::string Error;
    try {
        // The attribute and table names are gathered in a local list before the visible lists are
        // cleared, so an exception while gathering leaves the short lists in place.
        FillLists(true);
    } catch (const std::exception& E) {
        Error = E.what();
    }
    // FillLists has ticked the display's stored tags; this replaces those ticks by the user's, so
    // a tag unticked before the rebuild does not come back.
    for (TTagItem& Item : TagItems) Item.Ticked = Contains(Ticked, Item.Name);
    for (const std::string& T : Ticked)
        if (std::none_of(TagItems.begin(), TagItems.end(), [&](const TTagItem& I) { return I.Name == T; }))
            TagItems.push_back({T, true});
    // The user's label choice is looked up by name because the rebuild shifts the indexes. A name
    // missing from the new list is appended and selected.
    LabelIndex = -1;
    for (size_t i = 1; i < LabelItems.size(); ++i)
        if (LabelItems[i] == Label) LabelIndex = static_cast<int>(i);
    if (LabelIndex < 0 && !Label.empty()) {
        LabelItems.push_back(Label);
        LabelIndex = static_cast<int>(LabelItems.size()) - 1;
    }
    return Error;
}

std::string TDisplayDialogModel::LabelFieldName() const {
    return LabelIndex >= 0 && LabelIndex < static_cast<int>(LabelItems.size()) ? LabelItems[LabelIndex] : std::string();
}

std::vector<std::string> TDisplayDialogModel::TickedTags() const {
    std::vector<std::string> Result;
    for (const TTagItem& Item : TagItems)
        if (Item.Ticked) Result.push_back(Item.Name);
    return Result;
}

void TDisplayDialogModel::SelectableChanged(bool Value) {
    IsSelectable = Value;
    // Editable implies selectable: clearing one clears the other, and EditableChanged does the
    // reverse. While a display is being read, both flags are taken as they come.
    if (!FSetting && !Value) IsEditable = false;
}

void TDisplayDialogModel::EditableChanged(bool Value) {
    IsEditable = Value;
    if (!FSetting && Value) IsSelectable = true;
}

void TDisplayDialogModel::MaxScaleTextChanged(const std::string& Text) {
    MaxScaleText = Text;
    if (!FSetting) MaxScaleOn = !Trim(Text).empty();
}

void TDisplayDialogModel::MinScaleTextChanged(const std::string& Text) {
    MinScaleText = Text;
    if (!FSetting) MinScaleOn = !Trim(Text).empty();
}

void TDisplayDialogModel::DensityTextChanged(const std::string& Text) {
    DensityText = Text;
    if (!FSetting) DensityOn = !Trim(Text).empty();
}

void TDisplayDialogModel::CaptureTextChanged(const std::string& Text) {
    CaptureText = Text;
    // Text that is no whole number counts as 0 and unticks the box, just as a typed "0" does.
    if (!FSetting) CaptureOn = StrToIntDef(Trim(Text), 0) != 0;
}

void TDisplayDialogModel::DataTextChanged(const std::string& Text) {
    DataText = Text;
    if (!FSetting) DataOn = StrToIntDef(Trim(Text), 0) != 0;
}

void TDisplayDialogModel::InLegendChanged(bool Value) {
    InLegend = Value;
    LegendEnabled = Value;
}

void TDisplayDialogModel::UpdateLabelEnabling() {
    // The symbol option needs overlap to be off and either tags drawn or a class that allows
    // points.
    SymbolEnabled = !AllowOverlap && (DrawTags || FeatureAllowsPoints());
}

void TDisplayDialogModel::OverlapOrTagsChanged() { UpdateLabelEnabling(); }

// Switching placement recomputes the dependent controls from the feature type; the tight option,
// for example, is open only for automatic labels on areas or lines.
void TDisplayDialogModel::PlacementChanged(bool Auto) {
    AutoLabels = Auto;
    const TFeatureType Kind = Feature ? Feature->GetFeatureType() : TFeatureType::ftUndetermined;
    TightEnabled = Auto && (Kind == TFeatureType::ftArea || Kind == TFeatureType::ftLines);
    SymbolEnabled = Auto && Kind == TFeatureType::ftSymbol;
    PriorityEnabled = Auto;
}

void TDisplayDialogModel::FeatureChosen(TCustomFeature* Chosen) {
    if (!Chosen) return;
    Feature = Chosen;
    FeatureText = FeaturePathText(Chosen);
    // Only a style from another project is replaced; a style of the display's own project survives
    // the change of class. Without a current style none is chosen.
    if (Style && Style->Project() != FDisplay->Project()) {
        Style = Chosen->DefaultStyle();
        StyleText = StylePathText(Style);
    }
}

void TDisplayDialogModel::StyleChosen(TNewStyle* Chosen, bool CascadeToChildren, bool MakeFeatureDefault) {
    if (!Chosen) return;
    // Cascade and MakeDefault only wait here; Ok passes them on together with the style.
    Style = Chosen;
    Cascade = CascadeToChildren;
    MakeDefault = MakeFeatureDefault;
    StyleText = StylePathText(Chosen);
}

std::string TDisplayDialogModel::DensityMessage(double PerSquareCm) const {
    const double Value = PerSquareInch ? PerSquareCm * SquareCmPerSquareInch : PerSquareCm;
    return "The feature density of this display is " + FormatDecimals(Value, 3) + (PerSquareInch ? "/in²" : "/cm²");
}

// Limits are parsed only when their boxes are ticked, so leftover text behind an unticked box
// cannot block the dialog. The opacity has no box and is checked every time, even where it is not
// shown.
std::string TDisplayDialogModel::Ok() {
    // Every number first, so that a typing error leaves the display as it was.
    std::string Error;
    double MaxScale = 0, MinScale = 0, Density = 0, Opacity = 0;
    if (MaxScaleOn) ParseNumber(MaxScaleText, "Only when zoomed in closer than or at:", MaxScale, Error);
    if (MinScaleOn) ParseNumber(MinScaleText, "Only when zoomed out further than:", MinScale, Error);
    if (DensityOn) ParseNumber(DensityText, "does not exceed:", Density, Error);
    ParseNumber(OpacityText, "Opacity:", Opacity, Error);
    if (!Error.empty()) return Error;

    TDisplay& D = *FDisplay;
    D.SetName(Name);
    D.SetFeature(Feature);
    D.SetNewStyle(Style, Cascade, MakeDefault);
    D.SetIsGroup(IsGroup);
    D.SetDrawAfterLabels(DrawAfterLabels);

    // The members without a box here stay as they were.
    TStyleVisibility Vis = D.Visibility();
    // The five flags with boxes are removed and then added again from the boxes, which leaves the
    // display's other flags alone.
    for (V Member : {V::svBrowse, V::svPrint, V::svMaxScale, V::svMinScale, V::svMaxDens}) Vis.Exclude(Member);
    if (Browsing) Vis.Include(V::svBrowse);
    if (Printing) Vis.Include(V::svPrint);
    // An unticked limit loses its flag, but its number is not written, so the display is not
    // handed a 0.
    if (MaxScaleOn) {
        D.SetMaxScale(MaxScale);
        Vis.Include(V::svMaxScale);
    }
    if (MinScaleOn) {
        D.SetMinScale(MinScale);
        Vis.Include(V::svMinScale);
    }
    if (DensityOn) {
        if (PerSquareInch) {
            // The reverse of the conversion in SetDisplay: a typed 12.9032 per square inch is
            // stored as 2 per square centimetre.
            Density /= SquareCmPerSquareInch;
            SetMetricPreference(false);
        }
        D.SetMaxDensity(Density);
        Vis.Include(V::svMaxDens);
    }
    D.SetVisibility(Vis);

    D.SetAlpha(Opacity / 100);
    D.SetShowPolysForRaster(ShowPolysForRaster);
    TFeatureTypes5 Shown;
    for (int i = 0; i < 4; ++i)
        if (Types[i]) Shown.Include(TypeOrder[i]);
    D.SetAllowedTypes(Shown);

    D.SetDrawTags(DrawTags);
    D.SetIsTaggable(IsTaggable);
    D.SetIsSelectable(IsSelectable);
    D.SetIsEditable(IsEditable);
    // Off is written as 0, the value SetDisplay reads back as an unticked box.
    D.SetGPSCaptureMax(CaptureOn ? StrToIntDef(Trim(CaptureText), 0) : 0);
    D.SetGPSDataMax(DataOn ? StrToIntDef(Trim(DataText), 0) : 0);

    D.SetInLegend(InLegend);
    D.SetMembersInLegend(MembersInLegend);
    D.SetLegendColumnBreak(LegendColumnBreak);
    D.SetLegendDescript(Trim(LegendText));

    TStringList Tags;
    // Only ticked items are written, in list order, so extra items kept by FillLists or PageShown
    // are saved as well.
    for (const std::string& T : TickedTags()) Tags.Add(T);
    D.SetTagDisplayFields(&Tags);
    TStringList Info;
    for (const std::string& T : FInfoFields) Info.Add(T);
    D.SetInfoDisplayFields(&Info);
    D.SetTagShowFieldName(TagShowFieldName);

    D.SetLabelFieldName(LabelFieldName());
    D.SetAutoLabels(AutoLabels);
    D.SetAllowOverlappingLabels(AllowOverlap);
    D.SetTightLabels(TightLabels);
    D.SetSymbolWithLabel(SymbolWithLabel);
    D.SetDuplicateLabels(DuplicateLabels);
    D.SetOrientedLabels(OrientedLabels);
    D.SetLabelInvisibleFeatures(LabelInvisibleFeatures);
    D.SetLabelPriority(LabelPriority);
    return {};
}

}  // namespace tarvik
