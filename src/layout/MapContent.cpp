/*
 * Defines the contents a layout holder can show: what each publishes for saving and copying, how
 * one is created by class name, and how its settings pass to another. The kinds table links a
 * class name to its maker, default name and smallest box; CreateContent and
 * TMapContent::InitDefaults both look it up. TContentSlot owns the single content of a holder and
 * replaces it when the class name changes. Setters end in Changed, while most Assign methods go
 * through the published properties, so a property missing from the registration is not copied by
 * them.
 */
#include "layout/MapContent.h"

#include "core/RelativePaths.h"
#include "drawing/DrawTarget.h"
#include "layout/DocumentPresentation.h"
#include "platform/os/Graphics.h"

#include "platform/rtl/ComponentStream.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/PropertyCopy.h"
#include "project/Project.h"
#include "symbology/SymbolPicture.h"

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik {

namespace {

// The typeface and its style, in this order in every content that writes text.
template <typename T>
void PublishTypeface(TClassBuilder<T>& c) {
    c.Property("Typeface", &T::Typeface, &T::SetTypeface);
    c.Property("Bold", &T::Bold, &T::SetBold);
    c.Property("Italic", &T::Italic, &T::SetItalic);
    c.Property("Underline", &T::Underline, &T::SetUnderline);
}

}  // namespace

// Registered in this order; a holder's ContentClass names one of them.
TARVIK_REGISTER_CLASS(TMapContent, TProjectObject) {}

// Text and fields registered here are what AssignPublishedProperties copies, so a new setting must
// be added here to travel with a copy.
TARVIK_REGISTER_CLASS(TInsetText, TMapContent) {
    using T = TInsetText;
    c.Property("Text", &T::Text, &T::SetText);
    c.Property("TextSize", &T::TextSize, &T::SetTextSize);
    PublishTypeface(c);
    c.Property("Align", &T::Align, &T::SetAlign);
    c.Property("WrapText", &T::WrapText, &T::SetWrapText);
    // The explicit type marks the value as a colour rather than a plain number.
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
    // The document's bytes and its link are not published properties; they are streamed by
    // DefineProperties, and Assign has to copy them by hand.
    c.DefineProperties(&TInsetOLE::DefineProperties);
}

TARVIK_REGISTER_CLASS(TLegend, TMapContent) {
    using T = TLegend;
    c.Property("LegendTitle", &T::LegendTitle, &T::SetLegendTitle);
    PublishTypeface(c);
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
    PublishTypeface(c);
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
    PublishTypeface(c);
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
    PublishTypeface(c);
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
    PublishTypeface(c);
    c.Property("TextColor", &T::TextColor, &T::SetTextColor).Type(ColorTypeInfo());
    c.Property("BkColor", &T::BkColor, &T::SetBkColor).Type(ColorTypeInfo());
}

namespace {

// The twelve kinds of content, in their order of registration: the class a holder names, how
// one is made under a holder, its kind's name and the smallest box (millimetres) it fits in.
struct TContentKind {
    // Must equal the registered class name, because kinds are found by comparing this text.
    std::string Class;
    std::function<TMapContent*(TMapObject*)> Make;
    const char* BaseName;
    double MinWidth, MinHeight;
};

template <typename T>
TContentKind KindOf(const char* BaseName, double MinWidth = 0, double MinHeight = 0) {
    // The class name comes from the class itself, so the table cannot drift from the registration.
    // The maker returns a raw pointer that CreateContent takes into a unique_ptr at once.
    return {T::StaticClassInfo().ClassName(), [](TMapObject* Holder) -> TMapContent* { return Construct<T>(Holder); },
            BaseName, MinWidth, MinHeight};
}

const std::vector<TContentKind>& ContentKinds() {
    // Built on the first call and constant afterwards, so pointers to these entries stay valid.
    static const std::vector<TContentKind> kinds = {
        KindOf<TInsetText>("Text"),
        KindOf<TInsetImage>("Image"),
        KindOf<TInsetOLE>("Document"),
        KindOf<TLegend>("Legend"),
        KindOf<TNorthArrow>("North arrow", 5.0, 15.0),
        KindOf<TScaleBar>("Scale bar", 20.0, 5.0),
        KindOf<TLocalityMap>("Locality map"),
        KindOf<TInsetTable>("Table"),
        KindOf<TInsetMap>("Secondary map"),
        KindOf<TPrimaryMap>("Primary map"),
        KindOf<TPluginCanvas>("Plugin canvas"),
        KindOf<TPageRef>("Page reference"),
    };
    return kinds;
}

// "none" marks a title or scale text the user switched off.
const char* const KNone = "none";

// An object outside a project counts as not being written.
bool ProjectWriting(const TProjectObject& Object) { return Object.Project() && Object.Project()->Writing(); }

// A content that copies Source's settings (all but those named) when it is of its own class.
template <typename T>
void AssignContent(T& Dest, TObject* Source, std::initializer_list<std::string_view> Except = {}) {
    // The qualified call goes straight to the base version, so a source of another class, or none,
    // does not lead back into the Assign that called this.
    if (dynamic_cast<T*>(Source)) AssignPublishedProperties(Dest, *Source, Except);
    else Dest.TMapContent::Assign(Source);
}

}  // namespace

// Contents registered beside the twelve (by other libraries and tests).
std::vector<TContentKind>& MoreContentKinds() {
    static std::vector<TContentKind> kinds;
    return kinds;
}

// The built-in kinds are searched first and null means unknown. A pointer to an added kind may
// dangle once another is registered and the vector grows, so it should be used at once and not
// kept.
const TContentKind* FindContentKind(const std::string& ClassName) {
    for (const TContentKind& kind : ContentKinds())
        if (kind.Class == ClassName) return &kind;
    for (const TContentKind& kind : MoreContentKinds())
        if (kind.Class == ClassName) return &kind;
    return nullptr;
}

void RegisterContentKind(const std::string& ClassName, std::function<TMapContent*(TMapObject*)> Make,
                         const char* BaseName, double MinWidth, double MinHeight) {
    // A name already known is ignored, so the first registration wins and a built-in kind cannot
    // be replaced. BaseName is kept as a pointer, so its text must outlive the table.
    if (!FindContentKind(ClassName)) MoreContentKinds().push_back({ClassName, std::move(Make), BaseName, MinWidth, MinHeight});
}

std::unique_ptr<TMapContent> CreateContent(const std::string& ClassName, TMapObject* Holder) {
    // The registry's lookup gives the registry's own error for an unknown name.
    const TClassInfo& info = GetClassInfoByName(ClassName);
    // Being registered as a class is not enough; it must also be a content kind. TMapContent is
    // registered but has no entry in the built-in table, so asking for it ends in the exception
    // below unless a kind was added for it.
    if (const TContentKind* kind = FindContentKind(info.ClassName())) return std::unique_ptr<TMapContent>(kind->Make(Holder));
    throw EClassNotFound("Class " + ClassName + " not found");
}

const std::vector<std::string>& ContentClassNames() {
    // Lists the built-in kinds only, in table order; those added through RegisterContentKind do
    // not appear.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const TContentKind& kind : ContentKinds()) list.push_back(kind.Class);
        return list;
    }();
    return names;
}

// ---- TMapContent and its slot ---------------------------------------------------------------

void TMapContent::InitDefaults() {
    TProjectObject::InitDefaults();
    // The lookup uses the object's actual class, so one body serves every kind. A class without an
    // entry keeps the inherited name and sizes.
    if (const TContentKind* kind = FindContentKind(ClassName())) {
        BaseName = kind->BaseName;
        SetName(BaseName);
        MinWidth = kind->MinWidth;
        MinHeight = kind->MinHeight;
    }
}

namespace {
TContentPropertiesHook GContentPropertiesHook = nullptr;
}

void SetContentPropertiesHook(TContentPropertiesHook Hook) {
    NoteInstalled(__func__);
    // A null hook brings back the default, in which GetProperties returns true without asking
    // anything.
    GContentPropertiesHook = Hook;
}

void TMapContent::InitFO(TFloatingObject*) {}

bool TMapContent::HandleMouseDown(TDrawTarget*, TMouseButton, TShiftState, int32_t, int32_t) { return false; }

bool TMapContent::HandleMouseMove(TDrawTarget*, TShiftState, int32_t, int32_t) { return false; }

bool TMapContent::HandleMouseUp(TDrawTarget*, TMouseButton, TShiftState, int32_t, int32_t) { return false; }

bool TMapContent::GetProperties() { return GContentPropertiesHook ? GContentPropertiesHook(this) : true; }

void TMapContent::DrawContent(TPage*, TDrawTarget*, TCanvas*, const TRect&) {}

std::string TContentSlot::ClassName() const { return FContent ? FContent->ClassName() : std::string(); }

// Replaces the content by class name and tells whether anything was replaced or removed. Only the
// floating object rule makes a fresh content for a name already held; under the other rules an
// equal name changes nothing, so the settings survive.
bool TContentSlot::SetClassName(const std::string& Name, TContentClassRule Rule) {
    if (Rule != ccrFloatingObject && Name == ClassName()) return false;
    if (Rule == ccrPrintFrame) {
        // A print frame may be empty, so an empty name or "Page frame" just clears it: with a
        // legend inside the result is true, with nothing inside it is false. The old content is
        // gone before the new one is made, so an unknown name throws and leaves the frame empty.
        const bool had = FContent != nullptr;
        FContent.reset();
        if (!Name.empty() && Name != "Page frame") Create(Name);
        return had || FContent;
    }
    // The other holders cannot be emptied this way; an empty name leaves the content in place.
    if (Name.empty()) return false;
    Create(Name);
    return true;
}

// The new content is complete before the old one is released, so if creation throws, the slot
// still holds what it had.
void TContentSlot::Create(const std::string& ClassName) { FContent = CreateContent(ClassName, &FHolder); }

void TContentSlot::AssignSettings(TMapContent* Source) {
    // Copying a content onto itself is skipped, as is an empty slot or a missing source.
    if (FContent && Source && Source != FContent.get()) FContent->Assign(Source);
}

// ---- text, image, document ------------------------------------------------------------------

void TInsetText::InitDefaults() {
    TMapContent::InitDefaults();
    // Created here because SetText compares with and copies into this list without testing for
    // null.
    FText = std::make_unique<TStringList>();
    FTypeface = "Arial";
}

void TInsetText::Assign(TObject* Source) { AssignContent(*this, Source); }

void TInsetText::SetText(TStrings* Value) {
    // Equal text returns early, so writing back an unchanged value does not mark the object as
    // changed. The lines are copied into the list held here, and Value stays with the caller.
    if (!Value || Value == FText.get() || Value->Text() == FText->Text()) return;
    FText->Assign(*Value);
    Changed(ClassInfo());
}

TInsetImage::~TInsetImage() = default;

void TInsetImage::InitDefaults() {
    TMapContent::InitDefaults();
    FPicture = std::make_unique<TSymbolPicture>();
}

// Centered is left out, so the destination keeps its own setting.
void TInsetImage::Assign(TObject* Source) { AssignContent(*this, Source, {"Centered"}); }

void TInsetImage::SetPicture(TSymbolPicture* Value) {
    // Only the very same picture object is skipped; another one with equal content still counts as
    // a change.
    if (!Value || Value == FPicture.get()) return;
    FPicture->Assign(*Value);
    Changed(ClassInfo());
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
    FLinkedFile = source->FLinkedFile;
    BaseName = source->BaseName;
    // Told last, when the bytes, link and name all belong to the new document.
    DocumentChanged();
}

std::string TInsetOLE::LinkedFile() const {
    // An empty or absolute path is returned as stored. A relative one is taken from the project's
    // location, or returned unchanged while there is no project or it has no location.
    if (FLinkedFile.empty() || FLinkedFile.front() == '/') return FLinkedFile;
    const std::string project = Project() ? Project()->Location() : std::string();
    return project.empty() ? FLinkedFile : ExpandRelativePath(project, FLinkedFile);
}

void TInsetOLE::DefineProperties(TFiler& Filer) {
    TMapObject::DefineProperties(Filer);
    // The embedded bytes are stored only when there are some; the last argument decides that for
    // writing.
    Filer.DefineBinaryProperty(
        "Data",
        [this](TStream& S) {
            // The size is what remains from the current position, not the whole stream. Filling a
            // local first means a failed read leaves the old document in place.
            std::vector<uint8_t> data(static_cast<size_t>(S.GetSize() - S.GetPosition()));
            if (!data.empty()) S.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
            FData = std::move(data);
            DocumentChanged();
        },
        [this](TStream& S) { S.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size())); }, !FData.empty());
    Filer.DefineProperty(
        "LinkedFile",
        [this](TReader& R) {
            // Resolved at once: a later "Save as" elsewhere must not move the link with it.
            FLinkedFile = R.ReadString();
            // LinkedFile works on the field, so the text read must already be stored there.
            FLinkedFile = LinkedFile();
            // The content takes the file's own name: "/maps/report.doc" gives "report.doc".
            if (!FLinkedFile.empty()) BaseName = std::filesystem::path(FLinkedFile).filename().string();
            DocumentChanged();
        },
        [this](TWriter& W) {
            const std::string project = Project() ? Project()->Location() : std::string();
            std::string file = LinkedFile();
            if (!project.empty() && !file.empty()) {
                const std::string relative = MakeRelativeFileName(project, file);
                // The relative form is written only for a file below the project's folder, so that
                // the project can be moved along with it. A result such as "../report.doc" leads
                // outside, and the full path is written instead.
                if (!relative.empty() && relative.front() != '/' && relative != "." && relative.rfind("../", 0) != 0)
                    file = relative;
            }
            W.WriteString(file);
        },
        !FLinkedFile.empty());
}

// ---- legend, scale bar, north arrow ---------------------------------------------------------

void TLegend::Assign(TObject* Source) { AssignContent(*this, Source); }

std::string TLegend::LegendTitle() const {
    // While the project is being written the marker itself is returned, so a title switched off
    // stays off after loading. At other times it reads as empty, and SetLegendTitle turns that
    // back into the marker, so copying through the property keeps it as well.
    if (!ProjectWriting(*this) && FTitle == KNone) return std::string();
    return FTitle;
}

void TLegend::SetLegendTitle(const std::string& Value) {
    const std::string title = Value.empty() ? std::string(KNone) : Value;
    // The comparison ignores blanks around the text, so " none " also switches the title off.
    // FDrawTitle then decides whether the layout reserves a line for it.
    FDrawTitle = Trim(title) != KNone;
    FTitle = title;
    Changed(ClassInfo());
}

void TScaleBar::Assign(TObject* Source) {
    auto* source = dynamic_cast<TScaleBar*>(Source);
    if (!source) {
        TMapContent::Assign(Source);
        return;
    }
    // Only the text is taken over; typeface, size and colour stay as they are here. A text
    // switched off arrives as empty and is stored as the marker again.
    SetScaleText(source->ScaleText());
}

std::string TScaleBar::ScaleText() const {
    // Follows the same rule as the legend's title: the marker goes into the file and reads as
    // empty elsewhere.
    if (!ProjectWriting(*this) && FScaleText == KNone) return std::string();
    return FScaleText;
}

void TScaleBar::SetScaleText(const std::string& Value) {
    FScaleText = Value.empty() ? std::string(KNone) : Value;
    Changed(ClassInfo());
}

void TNorthArrow::Assign(TObject* Source) { AssignContent(*this, Source); }

// ---- maps -----------------------------------------------------------------------------------

void TPrimaryMap::Assign(TObject* Source) { AssignContent(*this, Source); }

void TLocalityMap::Assign(TObject* Source) { AssignContent(*this, Source); }

// ---- table, plug-in canvas, page reference --------------------------------------------------

void TInsetTable::Assign(TObject* Source) {
    // Within one project the table id is copied with the other published settings; from another
    // project the destination keeps the id it has.
    auto* source = dynamic_cast<TInsetTable*>(Source);
    if (!source) {
        TMapContent::Assign(Source);
        return;
    }
    // A table id means nothing in another project.
    AssignPublishedProperties(*this, *Source, {source->Project() == Project() ? "" : "TableId"});
}

void TInsetTable::SetFields(TStrings* Value) {
    // Same guard as for the inset text: equal lines cause no change notice, and Value is copied,
    // not kept.
    if (!Value || Value == FFields.get() || Value->Text() == FFields->Text()) return;
    FFields->Assign(*Value);
    Changed(ClassInfo());
}

void TPluginCanvas::Assign(TObject* Source) { AssignContent(*this, Source); }

void TPageRef::Assign(TObject* Source) {
    auto* source = dynamic_cast<TPageRef*>(Source);
    if (!source) {
        TMapContent::Assign(Source);
        return;
    }
    // Only the kind of reference is copied; typeface and colours remain the destination's.
    SetPageRefType(source->FPageRefType);
}

}  // namespace tarvik
