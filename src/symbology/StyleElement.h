// The elements a style is drawn from (pens, fills, symbols, fonts), their common base, and the
// collection item that holds one element of any kind so that a style's element list can be
// streamed: the kind goes first, and reading it creates the element of that kind before the
// element's own properties are read.
//
// What must stay true:
// - a wrapper and its element live and die together; references taken on an element count on
//   its wrapper;
// - every item of a style's element list holds an element once reading has finished: items of
//   a kind that makes no element are dropped, never written back as something else;
// - an element's parent is its style, not its wrapper.
#pragma once

#include "core/MapConst.h"
#include "platform/rtl/Enums.h"
#include "platform/rtl/Types.h"
#include "project/ProjectObject.h"
#include "symbology/RangeControlPoints.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TBitmap;
class TCanvas;
class TDrawContext;
class TNewStyle;
class TStrings;
class TUnit;
class TStyleElementWrapper;
class TStyleElements;

TARVIK_ENUM(TStyleElementType, etPen, etFill, etSymbol, etFont, etImage, etUnknown)
// When an element is drawn; svMaxDens is for displays, svChildren marks an element of a parent
// style that is drawn for the child styles' features too.
TARVIK_ENUM(EStyleVisibility, svPrint, svBrowse, svMaxScale, svMinScale, svMaxDens, svChildren, svNormal, svDraft)
using TStyleVisibility = TSet<EStyleVisibility>;
// The unit of a reported width or height: device pixels, map coordinates, projection units.
TARVIK_ENUM(TSizeType, stPixels, stCoords, stProjUnits)

class TStyleElement : public TProjectObject {
    TARVIK_CLASS(TStyleElement)
public:
    using TProjectObject::TProjectObject;
    ~TStyleElement() override;
    void InitDefaults() override;

    // ---- published ----
    TStyleVisibility Visibility() const { return FVisibility; }
    // Printing or browsing without normal or draft drawing means both.
    void SetVisibility(TStyleVisibility Value);
    uint8_t VisibilityMask() const { return static_cast<uint8_t>(FVisibility.Mask()); }
    void SetVisibilityMask(uint8_t Value) { SetVisibility(TStyleVisibility::FromMask(Value)); }
    double MinScale() const { return FMinScale; }
    void SetMinScale(double Value) { FMinScale = Value; }
    double MaxScale() const { return FMaxScale; }
    void SetMaxScale(double Value) { FMaxScale = Value; }
    int32_t Priority() const { return FPriority; }
    void SetPriority(int32_t Value) { FPriority = Value; }
    TRangeControlPoints* RangeControlPoints() const { return FRangeControlPoints; }

    // ---- range roles: the colour and size a range style varies ----
    virtual TColor RangeColor() const = 0;
    virtual void SetRangeColor(TColor Value) = 0;
    virtual double RangeSize() const = 0;
    virtual void SetRangeSize(double Value) = 0;
    virtual TUnit* RangeUnits() const = 0;
    // Opens the kind's modal dialog on the element.
    virtual void PropertiesDlg() = 0;

    // ---- drawing: the context forms convert sizes to pixels for the surface and draw on its
    // canvas; the canvas forms draw with the pixel sizes already computed ----
    virtual void DrawFills(TCanvas& Canvas, const TPoint* Points, const int32_t* Parts, int32_t PartCount) {}
    virtual void DrawFills(const TDrawContext& Context, const TPoint* Points, const int32_t* Parts, int32_t PartCount) {
    }
    void DrawFills(TCanvas& Canvas, const std::vector<TPoint>& Points, const std::vector<int32_t>& Parts);
    void DrawFills(const TDrawContext& Context, const std::vector<TPoint>& Points, const std::vector<int32_t>& Parts);
    virtual void DrawPolygons(TCanvas& Canvas, const TPoint* Points, const int32_t* Parts, int32_t PartCount) {}
    virtual void DrawPolygons(const TDrawContext& Context, const TPoint* Points, const int32_t* Parts,
                              int32_t PartCount) {}
    void DrawPolygons(TCanvas& Canvas, const std::vector<TPoint>& Points, const std::vector<int32_t>& Parts);
    void DrawPolygons(const TDrawContext& Context, const std::vector<TPoint>& Points,
                      const std::vector<int32_t>& Parts);
    virtual void DrawPolylines(TCanvas& Canvas, const TPoint* Points, const int32_t* Parts, int32_t PartCount) {}
    virtual void DrawPolylines(const TDrawContext& Context, const TPoint* Points, const int32_t* Parts,
                               int32_t PartCount) {}
    void DrawPolylines(TCanvas& Canvas, const std::vector<TPoint>& Points, const std::vector<int32_t>& Parts);
    void DrawPolylines(const TDrawContext& Context, const std::vector<TPoint>& Points,
                       const std::vector<int32_t>& Parts);
    // Angles in degrees, one per point.
    virtual void DrawSymbols(TCanvas& Canvas, const TPoint* Points, const float* Angles, int32_t PointCount) {}
    virtual void DrawSymbols(const TDrawContext& Context, const TPoint* Points, const float* Angles,
                             int32_t PointCount) {}
    void DrawSymbols(TCanvas& Canvas, const std::vector<TPoint>& Points, const std::vector<float>& Angles);
    void DrawSymbols(const TDrawContext& Context, const std::vector<TPoint>& Points, const std::vector<float>& Angles);
    // One text per point; LabelText for placed labels.
    virtual void DrawText(TCanvas& Canvas, const TPoint* Points, const float* Angles, TStrings& TextList,
                          int32_t PointCount, bool LabelText) {}
    virtual void DrawText(const TDrawContext& Context, const TPoint* Points, const float* Angles, TStrings& TextList,
                          int32_t PointCount, bool LabelText) {}
    // The given texts, never as labels.
    void DrawText(TCanvas& Canvas, const std::vector<TPoint>& Points, const std::vector<float>& Angles,
                  const std::vector<std::string>& Texts);
    void DrawText(const TDrawContext& Context, const std::vector<TPoint>& Points, const std::vector<float>& Angles,
                  const std::vector<std::string>& Texts);
    // Legend and picker samples; Context may be null.
    virtual void DrawSample(TCanvas& Canvas, const TRect& Rect, TFeatureTypes5 FeatureTypes,
                            const TDrawContext* Context) = 0;
    virtual void DrawRangeSample(TCanvas& Canvas, const TRect& Rect, TFeatureTypes5 FeatureTypes, int32_t Index) = 0;
    virtual double GetWidth(TSizeType SizeType, const TDrawContext* Context) { return 0; }
    virtual double GetHeight(TSizeType SizeType, const TDrawContext* Context) { return 0; }

    // ---- visibility on a surface: print or browse, draft or normal, then the scale limits ----
    bool IsVisible(const TDrawContext* Context) const;
    // The same answer; ScaleConditional tells that the scale limits took part.
    bool GetVisibleState(const TDrawContext* Context, bool& ScaleConditional) const;

    // ---- place in a style ----
    TStyleElementWrapper* Wrapper() const { return FWrapper; }
    // The style that holds the element (its parent), or null.
    TNewStyle* Style() const;
    // Copies the settings of the last element of this class in Style that is not drawn for
    // child styles; nothing when there is none.
    void InheritFrom(TNewStyle* Style);
    // References of an element held by a style count on its wrapper.
    void Reference() override;
    void Release() override;
    // A copy added to the element's own style.
    TStyleElement* Duplicate();
    // Frees the wrapper, which frees the element.
    void Delete() override;
    // The position in the style (the wrapper's).
    int GetIndex() const override;
    void SetIndex(int Value) override;
    void Assign(TObject* Source) override;

    // ---- units of sizes: "projection" is the project's coordinate-system unit, any other text
    // the abbreviation of a paper unit ----
    std::string UnitsName(const TUnit* Units) const;
    // Raises the unit table's "not found" error for a text that names no paper unit.
    TUnit* UnitsFromName(const std::string& Name) const;
    // The user's default paper unit (millimetres or inches).
    static TUnit* DefaultUnits();

    // ---- design window ----
    // Pictures are made on first use (16 or 32 pixels) on the transparent colour 0xFFFFFE.
    static constexpr TColor DesignTransparentColor = 0xFFFFFE;
    std::unique_ptr<TBitmap> MakeDesignPicture(bool Large);
    // Made on first use in the design image lists (-1 while no list is installed).
    int32_t SmallDesignPictureIndex() { return DesignPicture(false); }
    int32_t LargeDesignPictureIndex() { return DesignPicture(true); }
    void SetDesignPictureIndexes(int32_t Small, int32_t Large) {
        FSmallDesignPictureIndex = Small;
        FLargeDesignPictureIndex = Large;
    }
    void DropPictures() { SetDesignPictureIndexes(-1, -1); }
    // The caption of the element's list item: its class name without the first letter.
    std::string DesignCaption() const { return ClassName().substr(1); }
    // The popup commands for the selected objects List, and running one of them.
    std::vector<std::string> DesignPopupItems(const std::vector<TObject*>& List);
    void DesignPopupCommand(const std::string& Item);
    void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) override;
    void DesignPopupClick(int Command) override;
    // An element is a list item of its style, never a node.
    TListItem* MakeItem() override;
    void DesignDblClick() { PropertiesDlg(); }
    bool DesignDblClick(const std::vector<TObject*>& List) override {
        PropertiesDlg();
        return true;
    }
    bool DragAccept(const std::vector<TObject*>& Source, bool AsChild) const;
    void DragDrop(const std::vector<TObject*>& Source, bool AsChild);
    // Opens the range-control dialog at (X, Y) (the cursor position for -1, -1) inside the work
    // area; on OK the other elements of the style lose their range points and the style
    // rebuilds its range steps.
    void RangeControlDlg(int32_t X, int32_t Y);

    // Detaches the element from its wrapper without freeing either (used by the wrapper).
    void SetWrapper(TStyleElementWrapper* Value) { FWrapper = Value; }

protected:
    // The class's dialog (by the form class the dialog layer registers under).
    void ShowPropertiesForm(const std::string& FormClass);
    // A named change redraws the pictures made so far in place.
    void DoUpdate(const TClassInfo* ItemClass) override;

private:
    int32_t DesignPicture(bool Large);

    TStyleVisibility FVisibility;
    double FMinScale = 0;
    double FMaxScale = 0;
    int32_t FPriority = 0;
    TRangeControlPoints* FRangeControlPoints = nullptr;
    TStyleElementWrapper* FWrapper = nullptr;
    int32_t FSmallDesignPictureIndex = -1;
    int32_t FLargeDesignPictureIndex = -1;
};

class TStyleElementWrapper : public TProjectObject {
    TARVIK_CLASS(TStyleElementWrapper)
public:
    // The export to the stored-object files of the next format (ObjectStoreExport.cpp).
    bool SaveToStoredProp(TStoredObject* StoredObj, std::string& PropName) override;
    // The class name of the held element.
    std::string GetStoredClassName() const override;
    using TProjectObject::TProjectObject;
    ~TStyleElementWrapper() override;

    // The kind of the held element; etPen also when the wrapper holds none.
    TStyleElementType ElementType() const;
    // Replaces the element by a new one of that kind with the kind's defaults (none for etImage
    // and etUnknown); nothing when the kind is already held.
    void SetElementType(TStyleElementType Value);
    TStyleElement* StyleElement() const { return FStyleElement; }
    void Assign(TObject* Source) override;
    // Cuts the link to an element that is going away on its own.
    void ForgetElement() { FStyleElement = nullptr; }

private:
    TStyleElement* FStyleElement = nullptr;
};

class TStyleElements : public TProjectObjects {
    TARVIK_CLASS(TStyleElements)
public:
    using TProjectObjects::TProjectObjects;

    // A new element of kind ElementType (etPen, etFill, etSymbol or etFont) at the end.
    TStyleElement* Add(TStyleElementType ElementType);
    // A copy of Element (held by a style) at the end.
    TStyleElement* CopyElement(TStyleElement* Element);
    TStyleElement* GetItem(int Index) const;
    TStyleElementWrapper* GetWrapper(int Index) const {
        return static_cast<TStyleElementWrapper*>(TProjectObjects::GetItem(Index));
    }
    // Drops the items that hold no element (a kind read from a file that makes none).
    void DropEmptyItems();
    // The end of the bracket a stream reader opens around the items: drops empty items.
    void EndReading();
};

// A new element of the class of Kind under Parent (free without one); null for etImage and
// etUnknown.
TStyleElement* CreateStyleElement(TStyleElementType Kind, TMapObject* Parent);
// The element class of Kind, or null.
const TClassInfo* StyleElementClass(TStyleElementType Kind);

// The dialogs of the elements, installed by the dialog layer: FormClass names the form
// ("TPenPropertiesForm", ..., "TRangeControlPointsForm"), Bounds is where it should appear
// (empty: wherever the dialog likes). Answers the modal result; without a handler nothing opens
// and the answer is mrCancel.
using TStyleElementDialogHandler =
    std::function<int32_t(const std::string& FormClass, TStyleElement* Element, const TRect& Bounds)>;
void SetStyleElementDialogHandler(TStyleElementDialogHandler Handler);
// The size of the range-control dialog, for its placement.
inline constexpr int32_t RangeControlDialogWidth = 420;
inline constexpr int32_t RangeControlDialogHeight = 360;

}  // namespace tarvik
