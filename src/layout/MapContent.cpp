#include "layout/MapContent.h"

#include "platform/rtl/ComponentStream.h"
#include "platform/rtl/PropertyCopy.h"
#include "project/Project.h"
#include "symbology/SymbolPicture.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace tarvik {

// Registered in this order; a holder's ContentClass names one of them.
TARVIK_REGISTER_CLASS(TMapContent, TProjectObject) {}

TARVIK_REGISTER_CLASS(TInsetText, TMapContent) {
    using T = TInsetText;
    c.Property("Text", &T::Text, &T::SetText);
    c.Property("TextSize", &T::TextSize, &T::SetTextSize);
    c.Property("Typeface", &T::Typeface, &T::SetTypeface);
    c.Property("Bold", &T::Bold, &T::SetBold);
    c.Property("Italic", &T::Italic, &T::SetItalic);
    c.Property("Underline", &T::Underline, &T::SetUnderline);
    c.Property("Align", &T::Align, &T::SetAlign);
    c.Property("WrapText", &T::WrapText, &T::SetWrapText);
    c.Property("TextColor", &T::TextColor, &T::SetTextColor).Type(ColorTypeInfo());
    c.Property("TextBkColor", &T::TextBkColor, &T::SetTextBkColor).Type(ColorTypeInfo());
}

TARVIK_REGISTER_CLASS(TInsetImage, TMapContent) {
    using T = TInsetImage;
    c.Property("Picture", &T::Picture, &T::SetPicture);
    c.Property("MaintainAspect", &T::MaintainAspect, &T::SetMaintainAspect);
    c.Property("Centered", &T::Centered, &T::SetCentered);
}

TARVIK_REGISTER_CLASS(TInsetOLE, TMapContent) {
    c.Property("SizeMode", &TInsetOLE::SizeMode, &TInsetOLE::SetSizeMode);
    c.DefineProperties(&TInsetOLE::DefineProperties);
}

TARVIK_REGISTER_CLASS(TLegend, TMapContent) {
    using T = TLegend;
    c.Property("LegendTitle", &T::LegendTitle, &T::SetLegendTitle);
    c.Property("Typeface", &T::Typeface, &T::SetTypeface);
    c.Property("Bold", &T::Bold, &T::SetBold);
    c.Property("Italic", &T::Italic, &T::SetItalic);
    c.Property("Underline", &T::Underline, &T::SetUnderline);
    c.Property("FontSize", &T::FontSize, &T::SetFontSize);
    c.Property("FontColour", &T::FontColour, &T::SetFontColour).Type(ColorTypeInfo());
    c.Property("IconSize", &T::IconSize, &T::SetIconSize);
    c.Property("SizeType", &T::SizeType, &T::SetSizeType);
    c.Property("MaxFontSize", &T::MaxFontSize, &T::SetMaxFontSize);
    c.Property("MaxPictureSize", &T::MaxPictureSize, &T::SetMaxPictureSize);
    c.Property("MultiColumn", &T::MultiColumn, &T::SetMultiColumn);
    c.Property("Columns", &T::Columns, &T::SetColumns);
}

TARVIK_REGISTER_CLASS(TNorthArrow, TMapContent) {}

TARVIK_REGISTER_CLASS(TScaleBar, TMapContent) {
    using T = TScaleBar;
    c.Property("ScaleText", &T::ScaleText, &T::SetScaleText);
    c.Property("Typeface", &T::Typeface, &T::SetTypeface);
    c.Property("Bold", &T::Bold, &T::SetBold);
    c.Property("Italic", &T::Italic, &T::SetItalic);
    c.Property("Underline", &T::Underline, &T::SetUnderline);
    c.Property("FontSize", &T::FontSize, &T::SetFontSize);
    c.Property("FontColour", &T::FontColour, &T::SetFontColour).Type(ColorTypeInfo());
}

TARVIK_REGISTER_CLASS(TLocalityMap, TMapContent) {
    using T = TLocalityMap;
    c.Property("ScaleFactor", &T::ScaleFactor, &T::SetScaleFactor);
    c.Property("MapViewId", &T::MapViewId, &T::SetMapViewId);
    c.Property("SavedLocationId", &T::SavedLocationId, &T::SetSavedLocationId);
    c.Property("Title", &T::Title, &T::SetTitle);
    c.Property("TextSize", &T::TextSize, &T::SetTextSize);
    c.Property("Typeface", &T::Typeface, &T::SetTypeface);
    c.Property("Bold", &T::Bold, &T::SetBold);
    c.Property("Italic", &T::Italic, &T::SetItalic);
    c.Property("Underline", &T::Underline, &T::SetUnderline);
    c.Property("Align", &T::Align, &T::SetAlign);
    c.Property("TextColor", &T::TextColor, &T::SetTextColor).Type(ColorTypeInfo());
    c.Property("TextBkColor", &T::TextBkColor, &T::SetTextBkColor).Type(ColorTypeInfo());
    c.Property("DarkenPercentage", &T::DarkenPercentage, &T::SetDarkenPercentage);
    c.Property("AllowNavigation", &T::AllowNavigation, &T::SetAllowNavigation);
}

TARVIK_REGISTER_CLASS(TInsetTable, TMapContent) {
    using T = TInsetTable;
    c.Property("TableId", &T::TableId, &T::SetTableId);
    c.Property("Fields", &T::Fields, &T::SetFields);
    c.Property("TextSize", &T::TextSize, &T::SetTextSize);
    c.Property("Typeface", &T::Typeface, &T::SetTypeface);
    c.Property("Bold", &T::Bold, &T::SetBold);
    c.Property("Italic", &T::Italic, &T::SetItalic);
    c.Property("Underline", &T::Underline, &T::SetUnderline);
    c.Property("TextColor", &T::TextColor, &T::SetTextColor).Type(ColorTypeInfo());
    c.Property("TextBkColor", &T::TextBkColor, &T::SetTextBkColor).Type(ColorTypeInfo());
}

TARVIK_REGISTER_CLASS(TInsetMap, TMapContent) { c.Property("ViewId", &TInsetMap::ViewId, &TInsetMap::SetViewId); }

TARVIK_REGISTER_CLASS(TPrimaryMap, TMapContent) {}

TARVIK_REGISTER_CLASS(TPluginCanvas, TMapContent) {
    c.Property("PluginName", &TPluginCanvas::PluginName, &TPluginCanvas::SetPluginName);
}

TARVIK_REGISTER_CLASS(TPageRef, TMapContent) {
    using T = TPageRef;
    c.Property("PageRefType", &T::PageRefType, &T::SetPageRefType);
    c.Property("Typeface", &T::Typeface, &T::SetTypeface);
    c.Property("Bold", &T::Bold, &T::SetBold);
    c.Property("Italic", &T::Italic, &T::SetItalic);
    c.Property("Underline", &T::Underline, &T::SetUnderline);
    c.Property("TextColor", &T::TextColor, &T::SetTextColor).Type(ColorTypeInfo());
    c.Property("BkColor", &T::BkColor, &T::SetBkColor).Type(ColorTypeInfo());
}

namespace {

using TContentMaker = std::function<TMapContent*(TMapObject*)>;

template <typename T>
std::pair<std::string, TContentMaker> MakerOf() {
    return {T::StaticClassInfo().ClassName(), [](TMapObject* Holder) -> TMapContent* { return Construct<T>(Holder); }};
}

const std::vector<std::pair<std::string, TContentMaker>>& ContentMakers() {
    static const std::vector<std::pair<std::string, TContentMaker>> makers = {
        MakerOf<TInsetText>(),   MakerOf<TInsetImage>(),  MakerOf<TInsetOLE>(),   MakerOf<TLegend>(),
        MakerOf<TNorthArrow>(),  MakerOf<TScaleBar>(),    MakerOf<TLocalityMap>(), MakerOf<TInsetTable>(),
        MakerOf<TInsetMap>(),    MakerOf<TPrimaryMap>(),  MakerOf<TPluginCanvas>(), MakerOf<TPageRef>(),
    };
    return makers;
}

// "none" marks a title or scale text the user switched off.
const char* const KNone = "none";

bool ProjectWriting(const TProjectObject& Object) { return Object.Project() && Object.Project()->Writing(); }

}  // namespace

std::unique_ptr<TMapContent> CreateContent(const std::string& ClassName, TMapObject* Holder) {
    // The registry's lookup gives the registry's own error for an unknown name.
    const TClassInfo& info = GetClassInfoByName(ClassName);
    for (const auto& [name, make] : ContentMakers())
        if (&info == FindClassInfo(name)) return std::unique_ptr<TMapContent>(make(Holder));
    throw EClassNotFound("Class " + ClassName + " not found");
}

const std::vector<std::string>& ContentClassNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const auto& entry : ContentMakers()) list.push_back(entry.first);
        return list;
    }();
    return names;
}

// ---- TMapContent and its slot ---------------------------------------------------------------

void TMapContent::SetBaseName(const std::string& Value) {
    BaseName = Value;
    SetName(Value);
}

std::string TContentSlot::ClassName() const { return FContent ? FContent->ClassName() : std::string(); }

void TContentSlot::Create(const std::string& ClassName) { FContent = CreateContent(ClassName, &FHolder); }

void TContentSlot::AssignSettings(TMapContent* Source) {
    if (FContent && Source && Source != FContent.get()) FContent->Assign(Source);
}

// ---- text, image, document ------------------------------------------------------------------

void TInsetText::InitDefaults() {
    TMapContent::InitDefaults();
    SetBaseName("Text");
    FText = std::make_unique<TStringList>();
    FTypeface = "Arial";
}

void TInsetText::Assign(TObject* Source) {
    if (dynamic_cast<TInsetText*>(Source)) AssignPublishedProperties(*this, *Source);
    else TMapContent::Assign(Source);
}

void TInsetText::SetText(TStrings* Value) {
    if (!Value || Value == FText.get() || Value->Text() == FText->Text()) return;
    FText->Assign(*Value);
    Changed(ClassInfo());
}

TInsetImage::~TInsetImage() = default;

void TInsetImage::InitDefaults() {
    TMapContent::InitDefaults();
    SetBaseName("Image");
    FPicture = std::make_unique<TSymbolPicture>();
}

void TInsetImage::Assign(TObject* Source) {
    if (dynamic_cast<TInsetImage*>(Source)) AssignPublishedProperties(*this, *Source, {"Centered"});
    else TMapContent::Assign(Source);
}

void TInsetImage::SetPicture(TSymbolPicture* Value) {
    if (!Value || Value == FPicture.get()) return;
    FPicture->Assign(*Value);
    Changed(ClassInfo());
}

void TInsetOLE::InitDefaults() {
    TMapContent::InitDefaults();
    SetBaseName("Document");
}

void TInsetOLE::Assign(TObject* Source) {
    auto* source = dynamic_cast<TInsetOLE*>(Source);
    if (!source) {
        TMapContent::Assign(Source);
        return;
    }
    SetSizeMode(source->FSizeMode);
    // The copy holds its own bytes of the document, so it stays whole when the source goes.
    FData = source->FData;
}

void TInsetOLE::DefineProperties(TFiler& Filer) {
    TMapObject::DefineProperties(Filer);
    Filer.DefineBinaryProperty(
        "Data",
        [this](TStream& S) {
            std::vector<uint8_t> data(static_cast<size_t>(S.GetSize() - S.GetPosition()));
            if (!data.empty()) S.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
            FData = std::move(data);
        },
        [this](TStream& S) { S.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size())); }, !FData.empty());
}

// ---- legend, scale bar, north arrow ---------------------------------------------------------

void TLegend::InitDefaults() {
    TMapContent::InitDefaults();
    SetBaseName("Legend");
}

void TLegend::Assign(TObject* Source) {
    if (dynamic_cast<TLegend*>(Source)) AssignPublishedProperties(*this, *Source);
    else TMapContent::Assign(Source);
}

std::string TLegend::LegendTitle() const {
    if (!ProjectWriting(*this) && FTitle == KNone) return std::string();
    return FTitle;
}

void TLegend::SetLegendTitle(const std::string& Value) {
    const std::string title = Value.empty() ? std::string(KNone) : Value;
    FDrawTitle = Trim(title) != KNone;
    FTitle = title;
    Changed(ClassInfo());
}

void TScaleBar::InitDefaults() {
    TMapContent::InitDefaults();
    SetBaseName("Scale bar");
    MinWidth = 20.0;
    MinHeight = 5.0;
}

void TScaleBar::Assign(TObject* Source) {
    auto* source = dynamic_cast<TScaleBar*>(Source);
    if (!source) {
        TMapContent::Assign(Source);
        return;
    }
    SetScaleText(source->ScaleText());
}

std::string TScaleBar::ScaleText() const {
    if (!ProjectWriting(*this) && FScaleText == KNone) return std::string();
    return FScaleText;
}

void TScaleBar::SetScaleText(const std::string& Value) {
    FScaleText = Value.empty() ? std::string(KNone) : Value;
    Changed(ClassInfo());
}

void TNorthArrow::InitDefaults() {
    TMapContent::InitDefaults();
    SetBaseName("North arrow");
    MinWidth = 5.0;
    MinHeight = 15.0;
}

void TNorthArrow::Assign(TObject* Source) {
    if (!dynamic_cast<TNorthArrow*>(Source)) TMapContent::Assign(Source);
}

// ---- maps -----------------------------------------------------------------------------------

void TPrimaryMap::InitDefaults() {
    TMapContent::InitDefaults();
    SetBaseName("Primary map");
}

void TPrimaryMap::Assign(TObject* Source) {
    if (!dynamic_cast<TPrimaryMap*>(Source)) TMapContent::Assign(Source);
}

void TInsetMap::InitDefaults() {
    TMapContent::InitDefaults();
    SetBaseName("Secondary map");
}

void TInsetMap::Assign(TObject* Source) {
    if (!dynamic_cast<TInsetMap*>(Source)) TMapContent::Assign(Source);
}

int32_t TInsetMap::ViewId() const { return FViewId; }

void TInsetMap::SetViewId(int32_t Value) { ChangeSetting(*this, FViewId, Value); }

void TLocalityMap::InitDefaults() {
    TMapContent::InitDefaults();
    SetBaseName("Locality map");
}

void TLocalityMap::Assign(TObject* Source) {
    if (dynamic_cast<TLocalityMap*>(Source)) AssignPublishedProperties(*this, *Source);
    else TMapContent::Assign(Source);
}

// ---- table, plug-in canvas, page reference --------------------------------------------------

void TInsetTable::InitDefaults() {
    TMapContent::InitDefaults();
    SetBaseName("Table");
    FFields = std::make_unique<TStringList>();
}

void TInsetTable::Assign(TObject* Source) {
    auto* source = dynamic_cast<TInsetTable*>(Source);
    if (!source) {
        TMapContent::Assign(Source);
        return;
    }
    // A table id means nothing in another project.
    AssignPublishedProperties(*this, *Source, {source->Project() == Project() ? "" : "TableId"});
}

void TInsetTable::SetFields(TStrings* Value) {
    if (!Value || Value == FFields.get() || Value->Text() == FFields->Text()) return;
    FFields->Assign(*Value);
    Changed(ClassInfo());
}

void TPluginCanvas::InitDefaults() {
    TMapContent::InitDefaults();
    SetBaseName("Plugin canvas");
}

void TPluginCanvas::Assign(TObject* Source) {
    if (dynamic_cast<TPluginCanvas*>(Source)) AssignPublishedProperties(*this, *Source);
    else TMapContent::Assign(Source);
}

void TPageRef::InitDefaults() {
    TMapContent::InitDefaults();
    SetBaseName("Page reference");
}

void TPageRef::Assign(TObject* Source) {
    auto* source = dynamic_cast<TPageRef*>(Source);
    if (!source) {
        TMapContent::Assign(Source);
        return;
    }
    SetPageRefType(source->FPageRefType);
}

}  // namespace tarvik
