// The logic of the contents' property dialogs (text, image, document, legend, scale bar,
// locality map, table, plug-in canvas and page reference): each model holds its controls'
// values as plain data, filled from the content it is given and written back on OK. Cancel
// writes nothing. Numbers that are no number fall back to the defaults each dialog names.
#pragma once

#include "layout/LayoutDialogFields.h"

#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TGeoFeature;
class TMapTable;
class TMapView;
class TSymbolPicture;
class TZoomState;

// The "Font" page most dialogs share; the size as the "Auto" and "Fixed:" radios.
struct TContentFontControls {
    std::string Typeface;
    TColor Colour = KColorBlack;
    bool Bold = false, Italic = false, Underline = false;
    bool AutoSize = true;
    std::string Size;
    // Typing a non-blank size selects "Fixed:".
    void SizeEdited(const std::string& Text);
    // A size of 0 or less shows "Auto" with an empty edit.
    void LoadSize(int32_t Value);
    // "Auto" gives 0, "Fixed:" the edit's whole number (0 when it is none).
    int32_t StoredSize() const;
};

class TTextPropertiesModel {
public:
    static const std::vector<std::string>& AlignNames();  // "Left", "Right", "Center"
    void SetInsetText(TInsetText* Text);
    TInsetText* InsetText() const { return FText; }
    std::vector<std::string> Lines;
    int Align = 0;
    bool Wrap = false;
    TContentFontControls Font;
    // The memo's preview size: the edit's, 12 when empty or "Auto".
    int PreviewSize() const;
    void Apply();

private:
    TInsetText* FText = nullptr;
};

class TLegendPropertiesModel {
public:
    void SetLegend(TLegend* Legend);
    bool HasTitle = false;
    std::string Title;
    std::string IconSize;
    bool MultiColumn = false;
    TContentFontControls Font;
    void Apply();

private:
    TLegend* FLegend = nullptr;
};

class TScalebarPropertiesModel {
public:
    void SetScalebar(TScaleBar* ScaleBar);
    bool HasText = false;
    std::string Text = "Scale 1:";
    TContentFontControls Font;
    void Apply();

private:
    TScaleBar* FScaleBar = nullptr;
};

class TLocalityMapPropertiesModel {
public:
    void SetLocalityMap(TLocalityMap* Map);
    enum TLocality { lcCurrentView, lcOtherView, lcSavedLocation };
    TLocality Choice = lcCurrentView;
    std::string ScaleFactor = "10";
    // The view chosen so far and its path.
    TMapView* MapView = nullptr;
    std::string ViewPath;
    // The saved locations usable in any view, and the one selected (-1: none).
    std::vector<std::string> SavedNames;
    int SavedIndex = -1;
    bool Darken = false;
    std::string Percentage;
    // "..." answered by the view picker: a view checks its radio, Cancel (null) clears it.
    void ViewChosen(TMapView* View);
    void SavedLocationChosen(int Index);
    void Apply();

private:
    TLocalityMap* FMap = nullptr;
};

class TInsetImagePropertiesModel {
public:
    TInsetImagePropertiesModel();
    ~TInsetImagePropertiesModel();
    void SetInsetImage(TInsetImage* Image);
    // The preview's picture (a copy until OK).
    TSymbolPicture& Picture() const { return *FPicture; }
    // The transparency box and its note are shown only for a bitmap.
    bool TransparencyVisible() const;
    bool MaintainAspect = true;
    void Load(const std::string& FileName);
    void Clear();
    void Apply();

private:
    TInsetImage* FImage = nullptr;
    std::unique_ptr<TSymbolPicture> FPicture;
};

class TInsetDocumentPropertiesModel {
public:
    static const std::vector<std::string>& SizeModeNames();  // "Stretch", "Scale", "Clip", "Auto"
    void SetInsetDocument(TInsetOLE* Document);
    int SizeMode = 1;
    // "Insert new...": links a document file the user chooses, at once; true when chosen.
    bool InsertNew();
    // "Open...": the linked file with the desktop's opener. An embedded document has no
    // program here to open it: then the button is off and says why.
    bool CanOpen() const;
    static const char* OpenUnavailableReason();
    bool Open();
    // "Properties...": what the content holds, a line each: the document's type, the linked
    // file, the stored picture.
    std::string Description() const;
    void Apply();

private:
    TInsetOLE* FDocument = nullptr;
};

class TPluginCanvasPropertiesModel {
public:
    // ModuleNames: the names of the project's plug-in modules; the one the content names is
    // selected (-1: none).
    void SetPluginCanvas(TPluginCanvas* Canvas, std::vector<std::string> ModuleNames);
    std::vector<std::string> Modules;
    int Selected = -1;
    void Apply();

private:
    TPluginCanvas* FCanvas = nullptr;
};

class TPageRefPropertiesModel {
public:
    static const std::vector<std::string>& TypeNames();  // "Current page", ...
    void SetPageRef(TPageRef* PageRef);
    TContentFontControls Font;
    TColor BackColour = KColorBlack;
    int Type = 0;
    void Apply();

private:
    TPageRef* FPageRef = nullptr;
};

// One line of the inset table's table lists, indented as it is shown.
struct TInsetTableItem {
    TMapTable* Table = nullptr;
    std::string Caption;
};

class TInsetTablePropertiesModel {
public:
    void SetInsetTable(TInsetTable* Table);
    enum TSource { tsNone, tsMaster, tsDetail };
    TSource Source = tsNone;
    // "Show all rows of a table:": the master tables, each followed by its details.
    std::vector<TInsetTableItem> MasterItems;
    int MasterIndex = -1;
    // "Show rows related to the selection on the map:".
    TGeoFeature* Feature = nullptr;
    std::string FeaturePath;
    std::vector<TInsetTableItem> DetailItems;
    int DetailIndex = -1;
    // "Fields": the chosen table's columns and which are checked.
    std::vector<std::string> FieldNames;
    std::vector<bool> FieldChecked;
    // "Font"; the size is a real number (12 when it is none).
    TContentFontControls Font;

    void MasterChosen(int Index);
    void DetailChosen(int Index);
    // "..." answered by the feature-class picker (null: cancelled, nothing changes): the detail
    // list is refilled with nothing selected.
    void FeatureChosen(TGeoFeature* Feature);
    void Apply();

    // The detail list of a feature class, ancestors' lists first.
    static std::vector<TInsetTableItem> DetailItemsOf(TGeoFeature* Feature);
    // The columns of a table (none when it cannot be opened).
    static std::vector<std::string> ColumnsOf(TMapTable* Table);

private:
    void FillFields(TMapTable* Table);
    TInsetTable* FTable = nullptr;
};

}  // namespace tarvik
