// The contents of page-layout boxes: what a floating object, a callout or a print frame shows
// (a text, a picture, a document, a legend, a scale bar, a north arrow, a map, a table, a
// plug-in's drawing or a page reference). A holder knows its content only by class name: it
// names one of the twelve registered content classes and creates it with itself as parent;
// the content's published properties are streamed inside the holder's Content property.
//
// The base class holds the contract every content fulfils (drawing into a device rectangle,
// mouse presses inside its box, its preferred and natural sizes); the content classes below
// hold their settings, read and written with the project, and draw nothing yet.
//
// What must stay true: ids of views, saved locations and tables that a content names are kept
// as read until they can be resolved, so a content read before the objects it names (floating
// objects and print frames come before the views in the project file) writes them back.
#pragma once

#include "core/MapConst.h"
#include "geometry/CompGeom.h"
#include "platform/rtl/Types.h"
#include "platform/rtl/Classes.h"
#include "project/ProjectObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TSymbolPicture;
class TFiler;
class TPage;
class TDrawTarget;
class TCanvas;
class TFloatingObject;
class TBitmap;
class TMapView;
class TMapTable;
class TSQLResult;
class TZoomState;
class TDisplays;
class TPluginMapObject;
struct TDocumentPresentation;
using TColor = uint32_t;

// Mouse buttons and the modifier keys held, as the map control hands them on.
enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum : uint32_t { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32 };
using TShiftState = uint32_t;

// Horizontal alignment of text lines.
TARVIK_ENUM(TAlignment, taLeftJustify, taRightJustify, taCenter)
// How an embedded document is fitted into its box.
TARVIK_ENUM(TSizeMode, smClip, smCenter, smScale, smStretch, smAutoSize)
// How a legend sizes its entries.
TARVIK_ENUM(TLegendSizeType, lstFit, lstFitWidth, lstFitHeight, lstFontSize)
// Which sheet number a page reference shows.
TARVIK_ENUM(TPageRefType, prCurrent, prLeft, prTop, prRight, prBottom)

// "clBlack" and the no-fill marker of frames and text backgrounds.
constexpr TColor KColorBlack = 0x000000;
constexpr TColor KColorWhite = 0xFFFFFF;
constexpr TColor KNoColor = 0xFFFFFFFF;

// Stores Value in Field and signals a change of Object; an equal value changes nothing.
template <typename O, typename V>
void ChangeSetting(O& Object, V& Field, const V& Value) {
    if (Field == Value) return;
    Field = Value;
    Object.Changed(Object.ClassInfo());
}

// A published setting of a layout object: getter, and a setter that signals a change.
#define TARVIK_LAYOUT_SETTING(Type, Name)       \
    Type Name() const { return F##Name; }       \
    void Set##Name(Type Value) { ChangeSetting(*this, F##Name, Value); }

// The base of every content. A content belongs to its holder (its parent) and its project.
class TMapContent : public TProjectObject {
    TARVIK_CLASS(TMapContent)
public:
    using TProjectObject::TProjectObject;

    // The kind of content ("Legend" and the like); the content's name.
    std::string BaseName;
    // Smallest size in millimetres a box holding this content may be resized to.
    double MinWidth = 0;
    double MinHeight = 0;

    // Names the content after its kind and sets its smallest size.
    void InitDefaults() override;
    // Sets up a new floating object that is to hold this content (placement, size, frame).
    virtual void InitFO(TFloatingObject* FloatingObject);
    // A mouse event inside the box, X and Y relative to the box's top left corner; true when
    // the content took it.
    virtual bool HandleMouseDown(TDrawTarget* PrimaryMap, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    virtual bool HandleMouseMove(TDrawTarget* PrimaryMap, TShiftState Shift, int32_t X, int32_t Y);
    virtual bool HandleMouseUp(TDrawTarget* PrimaryMap, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    // Preferred size in millimetres of a box holding this content.
    virtual double GetFloatDefWidthMm() const { return 40.0; }
    virtual double GetFloatDefHeightMm() const { return 40.0; }
    // The content's own property dialog; true when the user confirmed (through the hook the
    // dialogs install; true without one).
    virtual bool GetProperties();
    // Lets the user choose what a new content shows; true when confirmed.
    virtual bool GetContent() { return GetProperties(); }
    // Draws into DrawRect (device pixels) of Canvas; PrimaryMap is the target whose map the
    // content may show or refer to.
    virtual void DrawContent(TPage* Page, TDrawTarget* PrimaryMap, TCanvas* Canvas, const TRect& DrawRect);
    // Drops any map image the content keeps.
    virtual void InvalidateMap() {}
    // A natural aspect ratio (a picture) and its size in pixels (0: none).
    virtual bool HasAspect() const { return false; }
    virtual int32_t GetOrigWidth() const { return 0; }
    virtual int32_t GetOrigHeight() const { return 0; }
    // The size the content would take by itself (0: none).
    virtual int32_t GetAutoWidth() const { return 0; }
    virtual int32_t GetAutoHeight() const { return 0; }
};

// The dialog a content shows for GetProperties, installed by the dialogs' library.
using TContentPropertiesHook = bool (*)(TMapContent* Content);
void SetContentPropertiesHook(TContentPropertiesHook Hook);

// A content of the registered class ClassName made with Holder as parent. Raises EClassNotFound
// ("Class %s not found") for a name that is no content class.
std::unique_ptr<TMapContent> CreateContent(const std::string& ClassName, TMapObject* Holder);
// Adds a content class beside the twelve (T registered with the class registry): holders then
// make it by name, with that kind's name and smallest box.
void RegisterContentKind(const std::string& ClassName, std::function<TMapContent*(TMapObject*)> Make,
                         const char* BaseName, double MinWidth = 0, double MinHeight = 0);
template <typename T>
void RegisterContentClass(const char* BaseName, double MinWidth = 0, double MinHeight = 0) {
    RegisterContentKind(
        T::StaticClassInfo().ClassName(), [](TMapObject* Holder) -> TMapContent* { return Construct<T>(Holder); },
        BaseName, MinWidth, MinHeight);
}
// The twelve content class names, in their order of registration.
const std::vector<std::string>& ContentClassNames();

// How the holders treat a new content class name: the one rule of the three holders.
// - Floating object: an empty name does nothing; every other name makes a new content, also
//   for the class it already has; an unknown name raises and keeps the old content.
// - Callout: as a floating object, but the class it already has keeps the content.
// - Print frame: the class it already has keeps the content; otherwise the old content goes
//   first, empty and "Page frame" leave none, and an unknown name raises leaving none.
enum TContentClassRule { ccrFloatingObject, ccrCallout, ccrPrintFrame };

// The content of a holder: made by class name, copied by settings, freed with the holder.
class TContentSlot {
public:
    explicit TContentSlot(TMapObject& Holder) : FHolder(Holder) {}
    TMapContent* Get() const { return FContent.get(); }
    // The class name of the content, empty when there is none.
    std::string ClassName() const;
    // Applies the holder's rule for a new class name; true when the content changed.
    bool SetClassName(const std::string& Name, TContentClassRule Rule);
    // A new content of that class in place of the current one (raises like CreateContent
    // and then keeps the current one).
    void Create(const std::string& ClassName);
    void Clear() { FContent.reset(); }
    // Copies Source's settings into the content; nothing when there is none.
    void AssignSettings(TMapContent* Source);

private:
    TMapObject& FHolder;
    std::unique_ptr<TMapContent> FContent;
};

// ---- text, image and document ---------------------------------------------------------------

class TInsetText : public TMapContent {
    TARVIK_CLASS(TInsetText)
public:
    using TMapContent::TMapContent;
    void InitDefaults() override;
    // From another text: every published property.
    void Assign(TObject* Source) override;

    // The lines, with placeholders; setting copies the lines.
    TStrings* Text() const { return FText.get(); }
    void SetText(TStrings* Value);
    TARVIK_LAYOUT_SETTING(int32_t, TextSize)
    TARVIK_LAYOUT_SETTING(std::string, Typeface)
    TARVIK_LAYOUT_SETTING(bool, Bold)
    TARVIK_LAYOUT_SETTING(bool, Italic)
    TARVIK_LAYOUT_SETTING(bool, Underline)
    TARVIK_LAYOUT_SETTING(TAlignment, Align)
    TARVIK_LAYOUT_SETTING(bool, WrapText)
    TARVIK_LAYOUT_SETTING(TColor, TextColor)
    TARVIK_LAYOUT_SETTING(TColor, TextBkColor)

    void InitFO(TFloatingObject* FloatingObject) override;
    // The lines with their placeholders filled in, at TextSize points (paper proportions in
    // preview) or the largest size that fits DrawRect; nothing for an empty text.
    void DrawContent(TPage* Page, TDrawTarget* PrimaryMap, TCanvas* Canvas, const TRect& DrawRect) override;
    // The text to draw: the lines joined with CR LF, the placeholders ("$shortdate",
    // "$longdate", "$time", "$viewname", "$coordsys", "$projection", "$filename", "$fullpath",
    // "$scale", "$coordinate") replaced wherever they stand, ignoring case, and up to two
    // trailing line breaks removed.
    std::string ExpandedText(TDrawTarget* PrimaryMap) const;

private:
    std::unique_ptr<TStringList> FText;
    int32_t FTextSize = 0;
    std::string FTypeface;
    bool FBold = false, FItalic = false, FUnderline = false, FWrapText = false;
    TAlignment FAlign = TAlignment::taLeftJustify;
    TColor FTextColor = KColorBlack, FTextBkColor = KNoColor;
};

class TInsetImage : public TMapContent {
    TARVIK_CLASS(TInsetImage)
public:
    using TMapContent::TMapContent;
    ~TInsetImage() override;
    void InitDefaults() override;
    // From another image: the picture and MaintainAspect.
    void Assign(TObject* Source) override;

    // Kept in the toolkit's picture form, so any graphic survives unchanged.
    TSymbolPicture* Picture() const { return FPicture.get(); }
    void SetPicture(TSymbolPicture* Value);
    TARVIK_LAYOUT_SETTING(bool, MaintainAspect)
    TARVIK_LAYOUT_SETTING(bool, Centered)

    void InitFO(TFloatingObject* FloatingObject) override;
    // Asks for a picture file; false when cancelled. A file the toolkit cannot read raises.
    bool GetContent() override;
    // Loads the picture from a file: bitmaps keep their bytes, other formats become a bitmap.
    void LoadFromFile(const std::string& FileName);
    bool HasAspect() const override;
    int32_t GetOrigWidth() const override;
    int32_t GetOrigHeight() const override;
    // The picture stretched into DrawRect, centred at its own aspect with MaintainAspect.
    void DrawContent(TPage* Page, TDrawTarget* PrimaryMap, TCanvas* Canvas, const TRect& DrawRect) override;

private:
    std::unique_ptr<TSymbolPicture> FPicture;
    bool FMaintainAspect = true, FCentered = true;
};

class TInsetOLE : public TMapContent {
    TARVIK_CLASS(TInsetOLE)
public:
    using TMapContent::TMapContent;
    ~TInsetOLE() override;
    // From another document: SizeMode and the document (embedded bytes or linked file).
    void Assign(TObject* Source) override;

    TARVIK_LAYOUT_SETTING(TSizeMode, SizeMode)
    // The embedded document in its stored form (signature "BDOC", draw aspect, length,
    // storage); empty when the container holds none. Kept as read: no document server runs
    // here to change it.
    const std::vector<uint8_t>& Data() const { return FData; }
    // Embedding drops a linked file.
    void SetData(std::vector<uint8_t> Value);
    // A linked document: the file (PDF, SVG, a picture ...) drawn in the box and opened by the
    // desktop's opener. Linking drops an embedded document, and names the content after the
    // file. The file's full name: one the project file holds relative to its folder is
    // resolved against it.
    std::string LinkedFile() const;
    void SetLinkedFile(const std::string& FileName);
    // The binary value "Data", written only when there is an embedded document, and the text
    // "LinkedFile", written only for a linked one: relative to the project's folder when the
    // file lies inside it, so that the project and its documents can move together.
    void DefineProperties(TFiler& Filer);
    // The type of the embedded document as its server stored it ("" when unknown).
    std::string DocumentClass() const;
    // The type name and presentation picture of the embedded document, read once.
    const TDocumentPresentation& Presentation() const;
    // Asks for a document file to link; false when cancelled.
    bool GetContent() override;
    // Opens the linked file with the desktop's opener; false for an embedded document (no
    // program here opens it) or none. Raises EFOpenError when the linked file is gone.
    bool OpenDocument();
    // The picture (embedded presentation or linked file) fitted by SizeMode; without a picture
    // a framed box naming the document; nothing without a document.
    void DrawContent(TPage* Page, TDrawTarget* PrimaryMap, TCanvas* Canvas, const TRect& DrawRect) override;

private:
    void DocumentChanged();

    TSizeMode FSizeMode = TSizeMode::smScale;
    std::vector<uint8_t> FData;
    std::string FLinkedFile;
    mutable std::unique_ptr<TDocumentPresentation> FPresentation;
    // The linked file's picture as last drawn, and the size it was drawn for.
    std::unique_ptr<TBitmap> FLinkedPicture;
    int32_t FLinkedWidth = -1, FLinkedHeight = -1;
    // The linked file's own size in pixels at 96 to the inch; -1 until asked, 0 when it cannot be drawn.
    int32_t FNaturalWidth = -1, FNaturalHeight = -1;
};

// ---- legend, scale bar, north arrow ---------------------------------------------------------

class TLegend : public TMapContent {
    TARVIK_CLASS(TLegend)
public:
    using TMapContent::TMapContent;
    void Assign(TObject* Source) override;

    // "none" means no title: it reads empty except while the project is written, and an
    // empty value is stored as "none".
    std::string LegendTitle() const;
    void SetLegendTitle(const std::string& Value);
    bool DrawTitle() const { return FDrawTitle; }
    TARVIK_LAYOUT_SETTING(std::string, Typeface)
    TARVIK_LAYOUT_SETTING(bool, Bold)
    TARVIK_LAYOUT_SETTING(bool, Italic)
    TARVIK_LAYOUT_SETTING(bool, Underline)
    TARVIK_LAYOUT_SETTING(int32_t, FontSize)
    TARVIK_LAYOUT_SETTING(TColor, FontColour)
    TARVIK_LAYOUT_SETTING(int32_t, IconSize)
    TARVIK_LAYOUT_SETTING(TLegendSizeType, SizeType)
    TARVIK_LAYOUT_SETTING(int32_t, MaxFontSize)
    TARVIK_LAYOUT_SETTING(int32_t, MaxPictureSize)
    TARVIK_LAYOUT_SETTING(bool, MultiColumn)
    // The column count of the last layout; stored with the legend, overwritten by the next.
    TARVIK_LAYOUT_SETTING(int32_t, Columns)

    void InitFO(TFloatingObject* FloatingObject) override;
    // The entries of the active view of PrimaryMap in the largest text (unless FontSize fixes
    // it) and the fewest columns with which they fit DrawRect; nothing when none fits.
    void DrawContent(TPage* Page, TDrawTarget* PrimaryMap, TCanvas* Canvas, const TRect& DrawRect) override;
    // The pixel size the entries of View need within MaxWidth x MaxHeight (font and columns
    // chosen from DrawTarget's active view), for the map window's legend panel.
    void CalcSize(TDrawTarget* DrawTarget, TCanvas* Canvas, TMapView* View, int32_t MaxWidth, int32_t MaxHeight,
                  int32_t& CalcWidth, int32_t& CalcHeight);
    // Adds the entries of the list (or view, parent views first) to DispCount and the column
    // breaks to ColCount.
    void CountDisplays(TDisplays* Displays, TDrawTarget* DrawTarget, int32_t& DispCount, int32_t& ColCount);
    void CountDisplays(TMapView* View, TDrawTarget* DrawTarget, int32_t& DispCount, int32_t& ColCount);
    // Chooses the font, its metrics and the columns for the rectangle last given.
    void InitDraw(TDrawTarget* DrawTarget, TCanvas* Canvas);
    // One layout pass over the entries; with Calc only measures. Top and the maxima run on.
    void DrawDisplays(TDisplays* Displays, TDrawTarget* DrawTarget, TCanvas* Canvas, int32_t Left, int32_t& Top,
                      int32_t& Col, bool Calc, int32_t& MaxWidth, int32_t& MaxHeight);
    void DrawDisplays(TMapView* View, TDrawTarget* DrawTarget, TCanvas* Canvas, int32_t Left, int32_t& Top,
                      int32_t& Col, bool Calc, int32_t& MaxWidth, int32_t& MaxHeight);
    // The metrics of the last layout, in pixels.
    int32_t LineHeight() const { return FLineHeight; }
    int32_t LineSpacing() const { return FLineSpacing; }
    int32_t PicHeight() const { return FPicHeight; }
    int32_t UseWidth() const { return FUseWidth; }
    int32_t UseHeight() const { return FUseHeight; }

private:
    // Metrics of the canvas font; resets the running width and height.
    void TakeMetrics(TDrawTarget* DrawTarget, TCanvas* Canvas);
    int32_t FirstLine() const;

    int32_t FLineHeight = 0, FFontHeight = 0, FLineSpacing = 0, FPicHeight = 0, FTextSpacing = 0;
    TRect FLegendRect{}, FInsideRect{};
    int32_t FLegendWidth = 0, FLegendHeight = 0, FUseWidth = 0, FUseHeight = 0, FInsideWidth = 0, FInsideHeight = 0;
    int32_t FRunWidth = 0, FRunHeight = 0;
    std::string FTitle = "Legend";
    bool FDrawTitle = true;
    std::string FTypeface = "Times New Roman";
    bool FBold = false, FItalic = false, FUnderline = false, FMultiColumn = true;
    int32_t FFontSize = 0, FIconSize = 0, FMaxFontSize = 0, FMaxPictureSize = 0, FColumns = 0;
    TColor FFontColour = KColorBlack;
    TLegendSizeType FSizeType = TLegendSizeType::lstFit;
};

class TScaleBar : public TMapContent {
    TARVIK_CLASS(TScaleBar)
public:
    using TMapContent::TMapContent;
    // From another scale bar: ScaleText only.
    void Assign(TObject* Source) override;
    double GetFloatDefHeightMm() const override { return 10.0; }
    void InitFO(TFloatingObject* FloatingObject) override;
    // A graduated bar of a round ground length at PrimaryMap's scale, the scale written above.
    void DrawContent(TPage* Page, TDrawTarget* PrimaryMap, TCanvas* Canvas, const TRect& DrawRect) override;

    // "none" means no scale text, read and stored as LegendTitle's "none".
    std::string ScaleText() const;
    void SetScaleText(const std::string& Value);
    TARVIK_LAYOUT_SETTING(std::string, Typeface)
    TARVIK_LAYOUT_SETTING(bool, Bold)
    TARVIK_LAYOUT_SETTING(bool, Italic)
    TARVIK_LAYOUT_SETTING(bool, Underline)
    TARVIK_LAYOUT_SETTING(int32_t, FontSize)
    TARVIK_LAYOUT_SETTING(TColor, FontColour)

private:
    std::string FScaleText = "Scale 1:";
    std::string FTypeface;
    bool FBold = false, FItalic = false, FUnderline = false;
    int32_t FFontSize = 0;
    TColor FFontColour = KColorBlack;
};

class TNorthArrow : public TMapContent {
    TARVIK_CLASS(TNorthArrow)
public:
    using TMapContent::TMapContent;
    void Assign(TObject* Source) override;
    void InitFO(TFloatingObject* FloatingObject) override;
    // A compass arrow pointing to the top of the page, sized from DrawRect.
    void DrawContent(TPage* Page, TDrawTarget* PrimaryMap, TCanvas* Canvas, const TRect& DrawRect) override;
};

// The bar length a scale bar chooses for a width worth Ground units (at least 1): the largest
// of 1, 1.5, 2.5, 3, 5, 6 and 7.5 times a power of ten not above it. The length is taken as a
// power of ten of a double exponent, so below ten units 1.5, 2.5 and 7.5 come out as 1, 2 and 8.
double ScaleBarLength(double Ground);
// A scale denominator rounded to tens, halves to even ("Scale 1:" is written before it).
int64_t ScaleBarDenominator(double Scale);

// ---- maps -----------------------------------------------------------------------------------

class TPrimaryMap : public TMapContent {
    TARVIK_CLASS(TPrimaryMap)
public:
    using TMapContent::TMapContent;
    ~TPrimaryMap() override;
    void Assign(TObject* Source) override;
    // The map of PrimaryMap's active view with its selections, floating objects, callouts and
    // tags over it. On the screen the map image is kept and drawn again only when the target is
    // invalidated or the rectangle's size changed; printing draws straight onto the page.
    void DrawContent(TPage* Page, TDrawTarget* PrimaryMap, TCanvas* Canvas, const TRect& DrawRect) override;

private:
    std::unique_ptr<TBitmap> FBitmap;
};

class TInsetMap : public TMapContent {
    TARVIK_CLASS(TInsetMap)
public:
    using TMapContent::TMapContent;
    ~TInsetMap() override;
    // From another secondary map: the view it shows.
    void Assign(TObject* Source) override;

    // The id of the view shown (-1: the primary map's view). An id read before the views
    // exist is kept and looked up when the view is first wanted.
    int32_t ViewId() const;
    void SetViewId(int32_t Value);
    // The view shown (nullptr: the primary map's); setting it makes the map render again.
    TMapView* View() const;
    void SetView(TMapView* Value);
    // There is nothing to choose for a new secondary map: it shows the primary map's view.
    bool GetContent() override { return true; }
    // The map's own target (made on first use). It keeps the page it last drew on, which its
    // scale and extent read until the next draw.
    TDrawTarget* DrawTarget();
    // The page goes away (its window closes): the target stops reading it.
    void ForgetPage(const TPage* Page);
    void InvalidateMap() override;
    // Another view of the project, or the primary map's, through the map's own target.
    void DrawContent(TPage* Page, TDrawTarget* PrimaryMap, TCanvas* Canvas, const TRect& DrawRect) override;

private:
    int32_t FViewId = -1;
    std::unique_ptr<TBitmap> FBitmap;
    std::unique_ptr<TDrawTarget> FDrawTarget;
};

class TLocalityMap : public TMapContent {
    TARVIK_CLASS(TLocalityMap)
public:
    using TMapContent::TMapContent;
    ~TLocalityMap() override;
    // From another locality map: every published property.
    void Assign(TObject* Source) override;
    void InitFO(TFloatingObject* FloatingObject) override;

    double ScaleFactor() const { return FScaleFactor; }
    void SetScaleFactor(double Value);
    // The view shown in the overview and the saved location that fixes it, by id (-1: none),
    // resolved when they are used.
    TARVIK_LAYOUT_SETTING(int32_t, MapViewId)
    TARVIK_LAYOUT_SETTING(int32_t, SavedLocationId)
    TMapView* MapView() const;
    TZoomState* SavedLocation() const;
    TARVIK_LAYOUT_SETTING(std::string, Title)
    TARVIK_LAYOUT_SETTING(int32_t, TextSize)
    TARVIK_LAYOUT_SETTING(std::string, Typeface)
    TARVIK_LAYOUT_SETTING(bool, Bold)
    TARVIK_LAYOUT_SETTING(bool, Italic)
    TARVIK_LAYOUT_SETTING(bool, Underline)
    TARVIK_LAYOUT_SETTING(TAlignment, Align)
    TARVIK_LAYOUT_SETTING(TColor, TextColor)
    TARVIK_LAYOUT_SETTING(TColor, TextBkColor)
    // Percent by which the area outside the primary map's extent is darkened; 0 or less: none.
    double DarkenPercentage() const { return FDarkenPercentage; }
    void SetDarkenPercentage(double Value);
    TARVIK_LAYOUT_SETTING(bool, AllowNavigation)

    // A press inside the overview starts following the pointer, a move drags the highlighted
    // area and the release moves the primary map there (a click centres it on the point).
    bool HandleMouseDown(TDrawTarget* PrimaryMap, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
    bool HandleMouseMove(TDrawTarget* PrimaryMap, TShiftState Shift, int32_t X, int32_t Y) override;
    bool HandleMouseUp(TDrawTarget* PrimaryMap, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
    // The overview at ScaleFactor times the primary map's scale (or the saved location), the
    // area outside the primary map's extent darkened, the title in its top left corner.
    void DrawContent(TPage* Page, TDrawTarget* PrimaryMap, TCanvas* Canvas, const TRect& DrawRect) override;

    // What the last drawing showed: the map rectangle, the device rectangle and the primary
    // map's extent in pixels of the overview.
    const TDRect& ViewRect() const { return FViewRect; }
    const TRect& DrawRect() const { return FDrawRect; }
    const TRect& FocusRect() const { return FFocusRect; }
    double CurrentScale() const { return FCurrentScale; }

private:
    double FScaleFactor = 10.0, FDarkenPercentage = 10.0;
    int32_t FMapViewId = -1, FSavedLocationId = -1, FTextSize = 12;
    std::string FTitle, FTypeface;
    bool FBold = false, FItalic = false, FUnderline = false, FAllowNavigation = true;
    TAlignment FAlign = TAlignment::taLeftJustify;
    TColor FTextColor = KColorBlack, FTextBkColor = KNoColor;
    TDRect FViewRect;
    TRect FDrawRect{};
    TRect FFocusRect{};
    double FCurrentScale = 0;
    bool FMouseDown = false;
    int32_t FMouseX = 0, FMouseY = 0, FMouseDownX = 0, FMouseDownY = 0;
    std::unique_ptr<TBitmap> FBitmap;
};

// ---- table, plug-in canvas, page reference --------------------------------------------------

class TInsetTable : public TMapContent {
    TARVIK_CLASS(TInsetTable)
public:
    using TMapContent::TMapContent;
    using TMapContent::Changed;
    ~TInsetTable() override;
    void InitDefaults() override;
    // From another table: TableId only within the same project, then the other settings.
    void Assign(TObject* Source) override;
    // Any change of the settings renders the rows again at the next drawing.
    void Changed(const TClassInfo* ItemClass) override;

    TARVIK_LAYOUT_SETTING(int32_t, TableId)
    // The result columns shown; empty shows all.
    TStrings* Fields() const { return FFields.get(); }
    void SetFields(TStrings* Value);
    TARVIK_LAYOUT_SETTING(double, TextSize)
    TARVIK_LAYOUT_SETTING(std::string, Typeface)
    TARVIK_LAYOUT_SETTING(bool, Bold)
    TARVIK_LAYOUT_SETTING(bool, Italic)
    TARVIK_LAYOUT_SETTING(bool, Underline)
    TARVIK_LAYOUT_SETTING(TColor, TextColor)
    // Stored and edited; the box's own background shows under the rows.
    TARVIK_LAYOUT_SETTING(TColor, TextBkColor)

    // The linked table shown, looked up by TableId among the project's tables (null: none);
    // setting one stores its id (-1 for none).
    TMapTable* Table() const;
    void SetTable(TMapTable* Value);

    void InitFO(TFloatingObject* FloatingObject) override;
    // A master table's rows, or the rows of the features of a class's table selected on
    // PrimaryMap: one row of a class's table as a record card (a label and a value per line),
    // anything else as a grid under a header. On the screen the picture is kept and drawn
    // again as it is until the selection, the size or the settings change; printing draws
    // straight onto the page. A failed fetch writes its message into the box, keeps the table
    // and is tried again at the next drawing.
    void DrawContent(TPage* Page, TDrawTarget* PrimaryMap, TCanvas* Canvas, const TRect& DrawRect) override;

    // Whether the next drawing renders the rows again.
    bool Invalid() const { return FInvalid; }
    // The keys of the selected features the kept picture shows, as comma text.
    std::string KeyList() const;
    // The message of the last fetch that failed; empty after one that succeeded.
    const std::string& FetchError() const { return FFetchError; }
    // What the last grid layout chose: the character height and the column widths in pixels.
    int32_t GridCharHeight() const { return FGridCharHeight; }
    const std::vector<int32_t>& GridWidths() const { return FGridWidths; }

private:
    void RenderCard(TPage* Page, TMapTable& Table, TSQLResult& Rows, TCanvas& Canvas, const TRect& R);
    void RenderGrid(TPage* Page, TSQLResult& Rows, TCanvas& Canvas, const TRect& R);
    std::vector<int> ShownColumns(TSQLResult& Rows) const;

    int32_t FTableId = 0;
    std::unique_ptr<TStringList> FFields;
    double FTextSize = 12.0;
    std::string FTypeface = "Arial";
    bool FBold = false, FItalic = false, FUnderline = false;
    TColor FTextColor = KColorBlack, FTextBkColor = KNoColor;
    bool FInvalid = true;
    std::unique_ptr<TStringList> FKeyList;
    std::unique_ptr<TBitmap> FBitmap;
    std::string FFetchError;
    int32_t FGridCharHeight = 0;
    std::vector<int32_t> FGridWidths;
};

class TPluginCanvas : public TMapContent {
    TARVIK_CLASS(TPluginCanvas)
public:
    using TMapContent::TMapContent;
    void Assign(TObject* Source) override;

    ~TPluginCanvas() override;
    // The project's plug-in module that draws the content.
    TARVIK_LAYOUT_SETTING(std::string, PluginName)
    // The module's canvas entry draws into a buffer of DrawRect at device resolution (see
    // layout/PluginCanvasBuffer.h), which is then drawn into the box; nothing without a module
    // of that name or without a canvas entry.
    void DrawContent(TPage* Page, TDrawTarget* PrimaryMap, TCanvas* Canvas, const TRect& DrawRect) override;

private:
    std::string FPluginName;
    // The map object handed to the module: made once for the target, released with the content.
    std::unique_ptr<TPluginMapObject> FMapObject;
    TDrawTarget* FMapObjectTarget = nullptr;
};

// The automation map object a plug-in receives for a draw target, behind the handle the module
// sees. The automation library installs the factory; without one modules receive null.
class TPluginMapObject {
public:
    virtual ~TPluginMapObject() = default;
    virtual void* Handle() = 0;
};
using TPluginMapFactory = std::unique_ptr<TPluginMapObject> (*)(TDrawTarget* Target);
void SetPluginMapFactory(TPluginMapFactory Factory);
// The canvas entry of the project's plug-in module named Name (null: no such module or entry).
// The project's module list installs the lookup; without it no module draws.
using TPluginCanvasEntry = void (*)(void* Handle, void* Map, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
using TPluginCanvasEntryFinder = TPluginCanvasEntry (*)(TProject* Project, const std::string& Name);
void SetPluginCanvasEntryFinder(TPluginCanvasEntryFinder Finder);

class TPageRef : public TMapContent {
    TARVIK_CLASS(TPageRef)
public:
    using TMapContent::TMapContent;
    // From another page reference: PageRefType.
    void Assign(TObject* Source) override;

    // A box still where InitFO put it moves to the edge of the new type and takes its shape.
    TPageRefType PageRefType() const { return FPageRefType; }
    void SetPageRefType(TPageRefType Value);
    TARVIK_LAYOUT_SETTING(std::string, Typeface)
    TARVIK_LAYOUT_SETTING(bool, Bold)
    TARVIK_LAYOUT_SETTING(bool, Italic)
    TARVIK_LAYOUT_SETTING(bool, Underline)
    TARVIK_LAYOUT_SETTING(TColor, TextColor)
    TARVIK_LAYOUT_SETTING(TColor, BkColor)

    void InitFO(TFloatingObject* FloatingObject) override;
    // The sheet number in a square or in an arrow at the sheet's edge; "?" on the screen and
    // nothing in print when there is no such sheet.
    void DrawContent(TPage* Page, TDrawTarget* PrimaryMap, TCanvas* Canvas, const TRect& DrawRect) override;
    // The circle the number is fitted into for the type and box (Left, Top, Right, Bottom).
    static void NumberCircle(TPageRefType Type, const TRect& Box, double& CentreX, double& CentreY, double& Radius);

private:
    TPageRefType FPageRefType = TPageRefType::prCurrent;
    std::string FTypeface = "Arial";
    bool FBold = true, FItalic = false, FUnderline = false;
    TColor FTextColor = KColorWhite, FBkColor = KColorBlack;
};

// The map window's "Page references": one floating object per type, the sheet's own number
// first, each type set right after creation, all shown in View in both modes. Answers them in
// that order.
std::vector<TFloatingObject*> AddPageReferences(TProject* Project, TMapView* View);

}  // namespace tarvik
