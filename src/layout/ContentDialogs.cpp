/*
 * The editing state behind the property dialogs of the layout contents: text, legend, scale bar,
 * locality map, picture, document, plug-in canvas, page reference and table. A setter remembers
 * the content by plain pointer and copies its settings into fields that the dialog can change
 * freely; Apply writes them back and does nothing when no content is set. Between the two the
 * content must stay alive, since the pointer is used again without a further check. Numbers are
 * held as typed text and converted on Apply, with a default for text that can't be read. The
 * document's insert and open actions are the exception, as they act on the content at once.
 */
#include "layout/ContentDialogs.h"

#include "data/SQLCursor.h"
#include "drawing/MapView.h"
#include "drawing/ZoomStates.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "layout/DocumentPresentation.h"
#include "platform/os/Graphics.h"
#include "platform/rtl/ComponentStream.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "raster/PictureLoader.h"
#include "symbology/SymbolPicture.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>

namespace tarvik {

namespace {

// Gives Default unless the text reads as a number without a fraction and within 1e9 either way, so
// the cast always fits 32 bits. A value of 12.5 differs from its truncation 12 and gives Default;
// a NaN is unequal even to itself and does the same.
int32_t ContentDialogWholeNumber(const std::string& Text, int32_t Default) {
    double value = 0;
    if (!TryReadLayoutNumber(Text, value) || value != std::trunc(value) || std::fabs(value) > 1e9) return Default;
    return static_cast<int32_t>(value);
}

}  // namespace

// ---- font page ----

void TContentFontControls::SizeEdited(const std::string& Text) {
    Size = Text;
    // Typing a size switches the automatic size off, but emptying the box does not switch it on
    // again: the flag then stays as it was.
    if (!Trim(Text).empty()) AutoSize = false;
}

// Zero and negative sizes both mean automatic and leave the box empty. StoredSize writes automatic
// back as 0, so a loaded -3 is stored as 0.
void TContentFontControls::LoadSize(int32_t Value) {
    AutoSize = Value <= 0;
    Size = AutoSize ? std::string() : std::to_string(Value);
}

// Text that is no whole number also becomes 0, the value that stands for automatic.
int32_t TContentFontControls::StoredSize() const { return AutoSize ? 0 : ContentDialogWholeNumber(Size, 0); }

// ---- text ----

const std::vector<std::string>& TTextPropertiesModel::AlignNames() {
    // The position in this list is cast straight to and from TAlignment, so the order must follow
    // that enumeration.
    static const std::vector<std::string> names = {"Left", "Right", "Center"};
    return names;
}

void TTextPropertiesModel::SetInsetText(TInsetText* Text) {
    FText = Text;
    // With null the fields keep what the previous content put there; only Apply is disarmed.
    if (!Text) return;
    Lines.clear();
    for (int i = 0; i < Text->Text()->Count(); ++i) Lines.push_back(Text->Text()->Strings(i));
    // Clamped because the value serves as an index into AlignNames.
    Align = std::clamp(static_cast<int>(Text->Align()), 0, 2);
    Wrap = Text->WrapText();
    Font.Typeface = Text->Typeface();
    Font.Colour = Text->TextColor();
    Font.Bold = Text->Bold();
    Font.Italic = Text->Italic();
    Font.Underline = Text->Underline();
    // Below 1 point the text is sized to fit.
    Font.LoadSize(Text->TextSize() < 1 ? 0 : Text->TextSize());
}

// The preview needs a real size, so automatic, unreadable and non-positive sizes are all shown at
// 12.
int TTextPropertiesModel::PreviewSize() const {
    const int32_t size = Font.AutoSize ? 0 : ContentDialogWholeNumber(Font.Size, 0);
    return size > 0 ? size : 12;
}

void TTextPropertiesModel::Apply() {
    if (!FText) return;
    TStringList lines;
    for (const std::string& line : Lines) lines.Add(line);
    FText->SetText(&lines);
    FText->SetTypeface(Font.Typeface);
    FText->SetBold(Font.Bold);
    FText->SetItalic(Font.Italic);
    FText->SetUnderline(Font.Underline);
    FText->SetTextColor(Font.Colour);
    FText->SetTextSize(Font.StoredSize());
    FText->SetAlign(static_cast<TAlignment>(std::clamp(Align, 0, 2)));
    FText->SetWrapText(Wrap);
}

// ---- legend ----

void TLegendPropertiesModel::SetLegend(TLegend* Legend) {
    FLegend = Legend;
    if (!Legend) return;
    Title = Legend->LegendTitle();
    // The content has no flag of its own for the title: an empty title means none. Apply does the
    // reverse and writes an empty string when HasTitle is off, while Title keeps the typed text in
    // the model.
    HasTitle = !Title.empty();
    IconSize = std::to_string(Legend->IconSize());
    MultiColumn = Legend->MultiColumn();
    Font.Typeface = Legend->Typeface();
    Font.Colour = Legend->FontColour();
    Font.Bold = Legend->Bold();
    Font.Italic = Legend->Italic();
    Font.Underline = Legend->Underline();
    Font.LoadSize(Legend->FontSize());
}

void TLegendPropertiesModel::Apply() {
    if (!FLegend) return;
    FLegend->SetLegendTitle(HasTitle ? Title : std::string());
    FLegend->SetTypeface(Font.Typeface);
    FLegend->SetFontColour(Font.Colour);
    FLegend->SetBold(Font.Bold);
    FLegend->SetItalic(Font.Italic);
    FLegend->SetUnderline(Font.Underline);
    FLegend->SetMultiColumn(MultiColumn);
    // An icon size that is not a whole number is stored as 0.
    FLegend->SetIconSize(ContentDialogWholeNumber(IconSize, 0));
    FLegend->SetFontSize(Font.StoredSize());
}

// ---- scale bar ----

void TScalebarPropertiesModel::SetScalebar(TScaleBar* ScaleBar) {
    FScaleBar = ScaleBar;
    if (!ScaleBar) return;
    const std::string text = ScaleBar->ScaleText();
    HasText = !text.empty();
    // Without a text the box is prefilled with a beginning to complete. It reaches the content
    // only if HasText is switched on, since Apply otherwise stores an empty text.
    Text = HasText ? text : std::string("Scale 1:");
    Font.Typeface = ScaleBar->Typeface();
    Font.Colour = ScaleBar->FontColour();
    Font.Bold = ScaleBar->Bold();
    Font.Italic = ScaleBar->Italic();
    Font.Underline = ScaleBar->Underline();
    Font.LoadSize(ScaleBar->FontSize());
}

void TScalebarPropertiesModel::Apply() {
    if (!FScaleBar) return;
    FScaleBar->SetScaleText(HasText ? Text : std::string());
    FScaleBar->SetTypeface(Font.Typeface);
    FScaleBar->SetFontColour(Font.Colour);
    FScaleBar->SetBold(Font.Bold);
    FScaleBar->SetItalic(Font.Italic);
    FScaleBar->SetUnderline(Font.Underline);
    FScaleBar->SetFontSize(Font.StoredSize());
}

// ---- locality map ----

void TLocalityMapPropertiesModel::SetLocalityMap(TLocalityMap* Map) {
    FMap = Map;
    if (!Map) return;
    // Names and index are rebuilt together, because SavedIndex counts positions in SavedNames and
    // Apply looks the location up through both.
    SavedNames.clear();
    SavedIndex = -1;
    TProject* project = Map->Project();
    if (project && project->ZoomStates()) {
        TStringList names;
        project->ZoomStates()->GetNames(names, nullptr);
        for (int i = 0; i < names.Count(); ++i) SavedNames.push_back(names.Strings(i));
    }
    MapView = Map->MapView();
    ViewPath = MapView ? MapView->GetPath() : std::string();
    ScaleFactor = LayoutNumberText(Map->ScaleFactor(), 0, 2);
    // The choice is settled by precedence: a saved location found in the list wins, then a map
    // view, then the current view. With a view set and the saved location third in the list,
    // SavedIndex is 2 and Choice is lcSavedLocation, while MapView stays filled. A saved location
    // whose name is not listed falls through to the view.
    Choice = lcCurrentView;
    if (TZoomState* saved = Map->SavedLocation()) {
        const auto at = std::find(SavedNames.begin(), SavedNames.end(), saved->GetName());
        if (at != SavedNames.end()) {
            SavedIndex = static_cast<int>(at - SavedNames.begin());
            Choice = lcSavedLocation;
        }
    }
    if (Choice == lcCurrentView && MapView) Choice = lcOtherView;
    // Any percentage not above 0 counts as no darkening; Apply writes that state as -1.
    Darken = Map->DarkenPercentage() > 0;
    Percentage = Darken ? LayoutNumberText(Map->DarkenPercentage(), 0, 2) : std::string();
}

void TLocalityMapPropertiesModel::ViewChosen(TMapView* View) {
    MapView = View;
    ViewPath = View ? View->GetPath() : std::string();
    // Taking the view away clears the path but leaves the choice of source as it was.
    if (View) Choice = lcOtherView;
}

// The index is taken unchecked here; Apply tests its range before using it.
void TLocalityMapPropertiesModel::SavedLocationChosen(int Index) {
    SavedIndex = Index;
    Choice = lcSavedLocation;
}

void TLocalityMapPropertiesModel::Apply() {
    if (!FMap) return;
    TProject* project = FMap->Project();
    if (Choice == lcSavedLocation) {
        // The name is resolved again at this point, and one that no longer exists gives -1, no
        // saved location. With an index out of range the content keeps the location it had. Scale
        // factor and view are not written in this branch.
        if (SavedIndex >= 0 && SavedIndex < static_cast<int>(SavedNames.size()) && project && project->ZoomStates()) {
            TZoomState* state = project->ZoomStates()->GetByName(SavedNames[static_cast<size_t>(SavedIndex)], nullptr);
            FMap->SetSavedLocationId(state ? state->GetId() : -1);
        }
    } else {
        // The saved location must be cleared here: SetLocalityMap gives it precedence, so it would
        // otherwise hide the chosen view the next time the dialog is filled.
        FMap->SetSavedLocationId(-1);
        FMap->SetScaleFactor(ReadLayoutNumber(ScaleFactor, 1));
        // The id -1 stands for the current view, and is also written when another view was chosen
        // but none is set.
        FMap->SetMapViewId(Choice == lcOtherView && MapView ? MapView->GetId() : -1);
    }
    FMap->SetDarkenPercentage(Darken ? ReadLayoutNumber(Percentage, -1) : -1);
}

// ---- image ----

TInsetImagePropertiesModel::TInsetImagePropertiesModel() : FPicture(std::make_unique<TSymbolPicture>()) {}
// Defined here, where SymbolPicture.h is included, because unique_ptr needs the complete type to
// delete the picture.
TInsetImagePropertiesModel::~TInsetImagePropertiesModel() = default;

void TInsetImagePropertiesModel::SetInsetImage(TInsetImage* Image) {
    FImage = Image;
    // The model edits its own picture, so loading or clearing leaves the inset alone until Apply.
    // Clearing before the null test also empties it when no image is given.
    FPicture->Clear();
    if (!Image) return;
    if (Image->Picture()) FPicture->Assign(*Image->Picture());
    MaintainAspect = Image->MaintainAspect();
}

bool TInsetImagePropertiesModel::TransparencyVisible() const { return FPicture->IsBitmap(); }

void TInsetImagePropertiesModel::Load(const std::string& FileName) {
    std::ifstream in(FileName, std::ios::binary);
    // Each failure raises before FPicture is changed, so the picture shown before survives a
    // failed load.
    if (!in) throw EFOpenError("Cannot open file \"" + FileName + "\"");
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A readable BMP is kept as the bytes of the file instead of being decoded and set as a
    // bitmap. Other formats go through the platform's bitmap loader below.
    if (IsReadableBmp(bytes.data(), bytes.size())) {
        FPicture->SetGraphic("TBitmap", std::move(bytes));
        return;
    }
    // The 1 x 1 size is only a start; the file's picture takes its place on loading.
    std::unique_ptr<TBitmap> bitmap = NewBitmap(1, 1);
    if (!bitmap->LoadFromFile(FileName) || bitmap->Width() <= 0 || bitmap->Height() <= 0) {
        // As the inset's own load: a reader that knows the file says why it refused it.
        ReadPictureFile(FileName);
        // Reached only when ReadPictureFile returned without raising an error of its own.
        throw EInvalidImage("Unknown picture file extension (" + FileName + ")");
    }
    FPicture->SetBitmap(*bitmap);
}

void TInsetImagePropertiesModel::Clear() { FPicture->Clear(); }

void TInsetImagePropertiesModel::Apply() {
    if (!FImage) return;
    FImage->SetPicture(FPicture.get());
    FImage->SetMaintainAspect(MaintainAspect);
}

// ---- document ----

namespace {
// SizeMode in the model is an index into this table and into SizeModeNames, so both must keep the
// same order.
const TSizeMode KDocumentSizeModes[] = {TSizeMode::smStretch, TSizeMode::smScale, TSizeMode::smClip,
                                        TSizeMode::smAutoSize};
}

const std::vector<std::string>& TInsetDocumentPropertiesModel::SizeModeNames() {
    static const std::vector<std::string> names = {"Stretch", "Scale", "Clip", "Auto"};
    return names;
}

const char* TInsetDocumentPropertiesModel::OpenUnavailableReason() {
    return "An embedded document cannot be opened or edited on this system: no program here serves it. Insert a "
           "linked document to open it.";
}

bool TInsetDocumentPropertiesModel::InsertNew() { return FDocument && FDocument->GetContent(); }

// Only a linked file can be opened; embedded data alone is not enough. The test covers a missing
// document too, so Open can rely on it.
bool TInsetDocumentPropertiesModel::CanOpen() const { return FDocument && !FDocument->LinkedFile().empty(); }

bool TInsetDocumentPropertiesModel::Open() { return CanOpen() && FDocument->OpenDocument(); }

std::string TInsetDocumentPropertiesModel::Description() const {
    if (!FDocument || (FDocument->Data().empty() && FDocument->LinkedFile().empty())) return "No document";
    // A link takes precedence: a document with both a linked file and data is described as linked.
    if (!FDocument->LinkedFile().empty()) return "Linked document\nFile: " + FDocument->LinkedFile();
    const TDocumentPresentation& p = FDocument->Presentation();
    std::string text = "Embedded document";
    if (!p.TypeName.empty()) text += "\nType: " + p.TypeName;
    if (!p.ProgId.empty()) text += "\nProgram: " + p.ProgId;
    if (p.Picture)
        text += "\nPicture: " + std::to_string(p.Picture->Width()) + " x " + std::to_string(p.Picture->Height()) +
                " pixels";
    else
        text += "\nPicture: none that can be shown here";
    return text;
}

void TInsetDocumentPropertiesModel::SetInsetDocument(TInsetOLE* Document) {
    FDocument = Document;
    if (!Document) return;
    // Index 1, Scale, remains when the document's mode is not in the table.
    SizeMode = 1;
    for (int i = 0; i < 4; ++i)
        if (KDocumentSizeModes[i] == Document->SizeMode()) SizeMode = i;
}

void TInsetDocumentPropertiesModel::Apply() {
    // The index is clamped to the table, so 7 would select entry 3, Auto.
    if (FDocument) FDocument->SetSizeMode(KDocumentSizeModes[std::clamp(SizeMode, 0, 3)]);
}

// ---- plug-in canvas ----

void TPluginCanvasPropertiesModel::SetPluginCanvas(TPluginCanvas* Canvas, std::vector<std::string> ModuleNames) {
    FCanvas = Canvas;
    Modules = std::move(ModuleNames);
    // Names are compared ignoring case, and the last match wins. When the content's plug-in is not
    // among the modules, Selected stays -1 and Apply leaves the plug-in name untouched.
    Selected = -1;
    if (!Canvas) return;
    for (size_t i = 0; i < Modules.size(); ++i)
        if (SameText(Modules[i], Canvas->PluginName())) Selected = static_cast<int>(i);
}

void TPluginCanvasPropertiesModel::Apply() {
    if (FCanvas && Selected >= 0 && Selected < static_cast<int>(Modules.size()))
        FCanvas->SetPluginName(Modules[static_cast<size_t>(Selected)]);
}

// ---- page reference ----

const std::vector<std::string>& TPageRefPropertiesModel::TypeNames() {
    // The position is cast to TPageRefType, so the order must follow that enumeration; the clamps
    // to 0 and 4 match these five names.
    static const std::vector<std::string> names = {"Current page", "Left page", "Top page", "Right page",
                                                   "Bottom page"};
    return names;
}

// Font size takes no part here: neither this method nor Apply touches the size controls.
void TPageRefPropertiesModel::SetPageRef(TPageRef* PageRef) {
    FPageRef = PageRef;
    if (!PageRef) return;
    Font.Typeface = PageRef->Typeface();
    Font.Colour = PageRef->TextColor();
    Font.Bold = PageRef->Bold();
    Font.Italic = PageRef->Italic();
    Font.Underline = PageRef->Underline();
    BackColour = PageRef->BkColor();
    Type = std::clamp(static_cast<int>(PageRef->PageRefType()), 0, 4);
}

void TPageRefPropertiesModel::Apply() {
    if (!FPageRef) return;
    FPageRef->SetPageRefType(static_cast<TPageRefType>(std::clamp(Type, 0, 4)));
    FPageRef->SetTypeface(Font.Typeface);
    FPageRef->SetBold(Font.Bold);
    FPageRef->SetItalic(Font.Italic);
    FPageRef->SetUnderline(Font.Underline);
    FPageRef->SetTextColor(Font.Colour);
    FPageRef->SetBkColor(BackColour);
}

// ---- inset table ----

namespace {

// A table's details, each followed by its own; a detail of a table is listed only when it is
// tied to Feature by its key field, but its own details are searched all the same.
void InsetTableAddDetails(std::vector<TInsetTableItem>& Items, TMapTables* Details, TGeoFeature* Feature,
                          const std::string& Indent) {
    // The loop test also covers a table without a detail collection, which ends the recursion.
    for (int i = 0; Details && i < Details->Count(); ++i) {
        auto* table = static_cast<TMapTable*>(Details->GetItem(i));
        // Without Feature, as for the master tables, everything is listed. With one, a table that
        // has a parent table needs a key field and must be linked to exactly that feature; a table
        // without a parent table is listed in any case.
        const bool listed =
            !Feature || !table->ParentTable() || (!table->KeyField().empty() && table->LinkedFeature() == Feature);
        if (listed) Items.push_back({table, Indent + table->GetName()});
        // Each level adds two spaces to the caption, also below a table that was not listed
        // itself. Under a master table a detail is indented by 2 and its own detail by 4.
        InsetTableAddDetails(Items, table->DetailTables(), Feature, Indent + "  ");
    }
}

}  // namespace

// Builds the list from the outermost feature inwards by calling itself for the parent first. For a
// feature C inside P the order is P's "features", P's attributes and details, then C's attributes
// and details. Only the outermost feature adds "features", so that entry comes first and occurs
// once as such.
std::vector<TInsetTableItem> TInsetTablePropertiesModel::DetailItemsOf(TGeoFeature* Feature) {
    std::vector<TInsetTableItem> items;
    if (!Feature) return items;
    if (TGeoFeature* parent = Feature->ParentFeature())
        items = DetailItemsOf(parent);
    else if (TMapTable* features = Feature->FeatureTable())
        items.push_back({features, "features"});
    if (TMapTable* attributes = Feature->AttributeTable()) items.push_back({attributes, attributes->GetName()});
    InsetTableAddDetails(items, Feature->DetailTables(), Feature, " ");
    return items;
}

std::vector<std::string> TInsetTablePropertiesModel::ColumnsOf(TMapTable* Table) {
    std::vector<std::string> names;
    if (!Table) return names;
    try {
        // The cursor is opened just to read the column names and is released on leaving the block,
        // also when reading them raises.
        std::unique_ptr<TSQLCursor> cursor = Table->GetLinkedSQLCursor();
        if (!cursor) return names;
        TStringList list;
        cursor->Columns().GetNames(list);
        for (int i = 0; i < list.Count(); ++i) names.push_back(list.Strings(i));
    } catch (const Exception&) {
        // A table that cannot be opened offers no columns; the content keeps its field names.
    }
    return names;
}

void TInsetTablePropertiesModel::SetInsetTable(TInsetTable* Table) {
    FTable = Table;
    // The lists and the source are reset before the null test, so nothing from an earlier table
    // can remain selected.
    MasterItems.clear();
    DetailItems.clear();
    MasterIndex = DetailIndex = -1;
    Feature = nullptr;
    FeaturePath.clear();
    Source = tsNone;
    if (!Table) return;
    TProject* project = Table->Project();
    TMapTable* current = Table->Table();
    if (project && project->MasterTables()) {
        TMapTables* masters = project->MasterTables();
        for (int i = 0; i < masters->Count(); ++i) {
            auto* master = static_cast<TMapTable*>(masters->GetItem(i));
            MasterItems.push_back({master, master->GetName()});
            InsetTableAddDetails(MasterItems, master->DetailTables(), nullptr, "  ");
        }
    }
    for (size_t i = 0; i < MasterItems.size(); ++i)
        if (current && MasterItems[i].Table == current) {
            MasterIndex = static_cast<int>(i);
            Source = tsMaster;
        }
    // A table not found among the master tables is looked for through its feature, the parent
    // feature before the linked one. With neither, Source stays tsNone and Apply keeps the
    // content's table.
    if (current && Source == tsNone) {
        TGeoFeature* feature = current->ParentFeature();
        if (!feature) feature = current->LinkedFeature();
        if (feature) {
            Feature = feature;
            FeaturePath = feature->GetPath();
            DetailItems = DetailItemsOf(feature);
            // Every class's feature table has id 1: that id stands for the list's "features".
            for (size_t i = 0; i < DetailItems.size(); ++i)
                if (DetailItems[i].Table == current ||
                    (Table->TableId() == 1 && DetailItems[i].Caption == "features"))
                    DetailIndex = static_cast<int>(i);
            Source = tsDetail;
        }
    }
    // Must come before the check marks are set, as it replaces the names and unchecks them all.
    // Without a current table there are no columns.
    FillFields(current);
    FieldChecked.assign(FieldNames.size(), false);
    for (size_t i = 0; i < FieldNames.size(); ++i)
        FieldChecked[i] = Table->Fields()->IndexOf(FieldNames[i]) >= 0;
    Font.Typeface = Table->Typeface();
    Font.Colour = Table->TextColor();
    Font.Bold = Table->Bold();
    Font.Italic = Table->Italic();
    Font.Underline = Table->Underline();
    // A table's text has no automatic size here: the number is always shown, and Apply reads it
    // directly instead of through StoredSize.
    Font.AutoSize = false;
    Font.Size = LayoutNumberText(Table->TextSize(), 0, 2);
}

void TInsetTablePropertiesModel::FillFields(TMapTable* Table) {
    FieldNames = ColumnsOf(Table);
    // Keeps one mark for each name; the marks of the previous table would not fit the new columns.
    FieldChecked.assign(FieldNames.size(), false);
}

void TInsetTablePropertiesModel::MasterChosen(int Index) {
    MasterIndex = Index;
    Source = tsMaster;
}

void TInsetTablePropertiesModel::DetailChosen(int Index) {
    DetailIndex = Index;
    Source = tsDetail;
    // The columns belong to the chosen table, so they are listed anew, all unchecked. An index
    // outside the list leaves the fields alone.
    if (Index >= 0 && Index < static_cast<int>(DetailItems.size()))
        FillFields(DetailItems[static_cast<size_t>(Index)].Table);
}

void TInsetTablePropertiesModel::FeatureChosen(TGeoFeature* Chosen) {
    if (!Chosen) return;
    Feature = Chosen;
    FeaturePath = Chosen->GetPath();
    DetailItems = DetailItemsOf(Chosen);
    // The old index belonged to the previous feature's list. Until DetailChosen picks an entry,
    // the field list stays as it was and Apply would set no table.
    DetailIndex = -1;
    Source = tsDetail;
}

void TInsetTablePropertiesModel::Apply() {
    if (!FTable) return;
    if (Source == tsMaster)
        FTable->SetTable(MasterIndex >= 0 && MasterIndex < static_cast<int>(MasterItems.size())
                             ? MasterItems[static_cast<size_t>(MasterIndex)].Table
                             : nullptr);
    else if (Source == tsDetail)
        FTable->SetTable(DetailIndex >= 0 && DetailIndex < static_cast<int>(DetailItems.size())
                             ? DetailItems[static_cast<size_t>(DetailIndex)].Table
                             : nullptr);
    // The checked names are collected in the order of the table's columns, whatever order the
    // content had them in.
    TStringList fields;
    for (size_t i = 0; i < FieldNames.size(); ++i)
        if (i < FieldChecked.size() && FieldChecked[i]) fields.Add(FieldNames[i]);
    // Columns that could not be listed keep the names the content had.
    if (!FieldNames.empty()) FTable->SetFields(&fields);
    FTable->SetTypeface(Font.Typeface);
    FTable->SetBold(Font.Bold);
    FTable->SetItalic(Font.Italic);
    FTable->SetUnderline(Font.Underline);
    FTable->SetTextColor(Font.Colour);
    // Text that can't be read as a number gives size 12.
    FTable->SetTextSize(ReadLayoutNumber(Font.Size, 12));
}

}  // namespace tarvik
