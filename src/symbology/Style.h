// A style: the named drawing recipe of a feature class, query or display, an ordered list of
// style elements and an ordered list of child styles (the members of a group style, or the steps
// of a range style). The style collection of a project makes the three standard styles on first
// use and copies styles between projects.
//
// What must stay true:
// - a child style consults its ancestors' elements flagged svChildren before its own, and draws
//   them first, outermost ancestor first;
// - the children of a range style always mirror the parent's elements, one child per range
//   control point of the element that carries the range;
// - a style is used while its reference count is above the one its collection holds.
#pragma once

#include "core/MapConst.h"
#include "platform/rtl/Enums.h"
#include "platform/rtl/Types.h"
#include "project/ProjectObject.h"
#include "symbology/StyleElement.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

class TBitmap;
class TCanvas;
class TCustomFeature;
class TDrawContext;
class TFill;
class TFont;
class TNewStyles;
class TPen;
class TStrings;
class TSymbol;

using TStyleElementTypes = TSet<TStyleElementType>;

class TNewStyle : public TProjectObject {
    TARVIK_CLASS(TNewStyle)
public:
    using TProjectObject::TProjectObject;
    ~TNewStyle() override;
    void InitDefaults() override;

    // ---- stored ----
    int32_t OldStyleId() const { return FOldStyleId; }
    // The elements in drawing order; owned.
    TStyleElements* StyleElements() const { return FStyleElements; }
    // The child styles; owned; their collection's parent is this style.
    TNewStyles* ChildStyles() const { return FChildStyles; }
    bool Group() const { return FGroup; }
    void SetGroup(bool Value) { FGroup = Value; }
    std::string GetStoredClassName() const override { return "TStyle"; }

    // The style whose ChildStyles holds this one; null for a top-level style.
    TNewStyle* ParentStyle() const;

    // ---- copying ----
    // From another style: see the name, group and list rules in Style.cpp. Anything else goes to
    // the base, which rejects it.
    void Assign(TObject* Source) override;
    // A copy named "Copy of ...", "Copy (n) of ..." in the same collection; null outside one.
    TNewStyle* Duplicate();
    // Opens "TNewStylePropertiesForm" through the style dialog handler.
    void PropertiesDlg();
    // Forgets the cached design-picture indexes.
    void DropPictures();
    // The 16- or 32-pixel sample picture for a set of point, line and polygon types, on the
    // transparent colour 0xFFFFFE.
    std::unique_ptr<TBitmap> MakeDesignPicture(bool Large, TFeatureTypes5 AllowedTypes);
    // The image index of the picture, made and added through the picture-list hook on first use.
    int32_t GetSmallDesignPictureIndex(TFeatureTypes5 AllowedTypes);
    int32_t GetLargeDesignPictureIndex(TFeatureTypes5 AllowedTypes);

    // ---- design window: popup entries ("New/Style" and "New/Group" sit under "New") for the
    // selected objects List, running one, and drag and drop ----
    std::vector<std::string> DesignPopupItems(const std::vector<TObject*>& List);
    void DesignPopupCommand(const std::string& Item);
    void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) override;
    void DesignPopupClick(int Command) override;
    TTreeNode* MakeNode(TTreeNode* Parent) override;
    TListItem* MakeItem() override;
    void LoadNodes(TTreeNode* Parent) override;
    void LoadItems() override;
    void DesignDblClick() { PropertiesDlg(); }
    bool DesignDblClick(const std::vector<TObject*>& List) override {
        PropertiesDlg();
        return true;
    }
    // Top-level styles sort by name ignoring case; child styles keep their order.
    int Compare(const TMapObject* MapObject) const override;
    bool DragAccept(const std::vector<TObject*>& Source, bool AsChild) const;
    void DragDrop(const std::vector<TObject*>& Source, bool AsChild);

    // ---- elements: the accessors append a new element of the kind when there is none ----
    TPen* Pen();
    TFill* Fill();
    TSymbol* Symbol();
    TFont* Font();
    bool HasPen() const { return HasElement(TStyleElementType::etPen, false); }
    bool HasFill() const { return HasElement(TStyleElementType::etFill, false); }
    bool HasSymbol() const { return HasElement(TStyleElementType::etSymbol, false); }
    bool HasFont() const { return HasElement(TStyleElementType::etFont, false); }
    bool HasOnlyFonts() const;
    bool HasOnlyFonts(TStyleElementTypes DrawTypes) const { return OnlyFonts(DrawTypes, false); }
    // The same over the elements that are not drawn for child styles.
    bool HasNIPen() const { return HasElement(TStyleElementType::etPen, true); }
    bool HasNIFill() const { return HasElement(TStyleElementType::etFill, true); }
    bool HasNISymbol() const { return HasElement(TStyleElementType::etSymbol, true); }
    bool HasNIFont() const { return HasElement(TStyleElementType::etFont, true); }
    bool HasNIOnlyFonts() const;
    bool HasNIOnlyFonts(TStyleElementTypes DrawTypes) const { return OnlyFonts(DrawTypes, true); }

    // ---- child styles and ranges ----
    // The direct child named Name, else the child at Pos (0..1) of the list, else this style.
    TNewStyle* GetChildStyle(const std::string& Name, double Pos);
    // The first element with range control points, or null.
    TStyleElement* RangeElement() const;
    TStyleElement* GetRangeElement2() const;
    // The element fit to carry a range for features of AllowedTypes (may append one).
    TStyleElement* GetRangeElement3(TFeatureTypes5 AllowedTypes);
    TColor RangeColor() const;
    void SetRangeColor(TColor Value);
    // Rebuilds one child style per range control point of the range element.
    void UpdateRange(TFeatureTypes5 AllowedTypes = {});
    // After Element's range control points were edited: only one element drives a range.
    void RangeControlChanged(TStyleElement* Element);
    void DoUpdate(const TClassInfo* ItemClass) override;

    // ---- visibility on a surface at a priority (-10: any); {etUnknown} means any kind ----
    bool IsVisible(TStyleElementTypes DrawTypes, const TDrawContext* Context, int32_t Priority) const;
    bool IsVisible(TStyleElementType DrawType, const TDrawContext* Context, int32_t Priority) const {
        return IsVisible(TStyleElementTypes{DrawType}, Context, Priority);
    }
    bool IsParentVisible(TStyleElementTypes DrawTypes, const TDrawContext* Context, int32_t Priority) const;
    bool GetVisibleState(TStyleElementTypes DrawTypes, const TDrawContext* Context, bool& ScaleConditional) const;
    bool GetParentVisibleState(TStyleElementTypes DrawTypes, const TDrawContext* Context, bool& ScaleConditional) const;

    // ---- measures over the visible own and inherited elements of one kind; 0 without any ----
    double GetWidth(TStyleElementType DrawType, TSizeType SizeType, const TDrawContext* Context) const;
    double GetHeight(TStyleElementType DrawType, TSizeType SizeType, const TDrawContext* Context) const;
    // The extent of Text in pixels: the largest width and, separately, the largest height that
    // the visible own and inherited fonts give; 0 and 0 without a visible font.
    void GetTextSize(const TDrawContext& Context, std::string_view Text, int32_t& Width, int32_t& Height) const;
    // Alignment of texts: the last own font wins over what the ancestors' svChildren fonts give.
    THAlign GetTextHAlign() const;
    TVAlign GetTextVAlign() const;
    void GetTextAlign(TVAlign& VAlign, THAlign& HAlign, double& VSpacing, double& HSpacing) const;

    // ---- drawing: canvas forms pass pixel geometry to every own element; context forms
    // pick the visible elements, inherited ones first ----
    void DrawPolylines(TCanvas& Canvas, const TPoint* Points, const int32_t* Parts, int32_t PartCount, int32_t Priority);
    void DrawPolygons(TCanvas& Canvas, const TPoint* Points, const int32_t* Parts, int32_t PartCount);
    void DrawFills(TCanvas& Canvas, const TPoint* Points, const int32_t* Parts, int32_t PartCount);
    void DrawSymbols(TCanvas& Canvas, const TPoint* Points, const float* Angles, int32_t PointCount);
    void DrawText(TCanvas& Canvas, const TPoint* Points, const float* Angles, TStrings& Text, int32_t PointCount,
                  bool LabelText);
    void DrawPolylines(TCanvas& Canvas, const std::vector<TPoint>& Points, const std::vector<int32_t>& Parts,
                       int32_t Priority);
    void DrawPolygons(TCanvas& Canvas, const std::vector<TPoint>& Points, const std::vector<int32_t>& Parts);
    void DrawFills(TCanvas& Canvas, const std::vector<TPoint>& Points, const std::vector<int32_t>& Parts);
    void DrawSymbols(TCanvas& Canvas, const std::vector<TPoint>& Points, const std::vector<float>& Angles);
    void DrawText(TCanvas& Canvas, const std::vector<TPoint>& Points, const std::vector<float>& Angles,
                  const std::vector<std::string>& Texts);
    void DrawPolylines(const TDrawContext& Context, const TPoint* Points, const int32_t* Parts, int32_t PartCount,
                       int32_t Priority);
    void DrawPolygons(const TDrawContext& Context, const TPoint* Points, const int32_t* Parts, int32_t PartCount);
    void DrawFills(const TDrawContext& Context, const TPoint* Points, const int32_t* Parts, int32_t PartCount);
    void DrawSymbols(const TDrawContext& Context, const TPoint* Points, const float* Angles, int32_t PointCount);
    void DrawText(const TDrawContext& Context, const TPoint* Points, const float* Angles, TStrings& Text,
                  int32_t PointCount, bool LabelText);

    // ---- samples ----
    void DrawSample(TCanvas& Canvas, const TRect& Rect, TFeatureType FeatureType, const TDrawContext* Context);
    void DrawSample(TCanvas& Canvas, const TRect& Rect, TFeatureTypes5 AllowedTypes, const TDrawContext* Context);
    void DrawRangeSample(TCanvas& Canvas, const TRect& Rect, TFeatureType FeatureType);

    // The elements in order (those that hold one).
    std::vector<TStyleElement*> Elements() const;
    // The elements of the ancestors flagged svChildren, outermost ancestor first.
    std::vector<TStyleElement*> InheritedElements() const;

private:
    int32_t DesignPictureIndex(bool Large, TFeatureTypes5 AllowedTypes);
    void RedrawPictures();
    TStyleElement* FirstOf(TStyleElementType Kind) const;
    TStyleElement* FirstOrNew(TStyleElementType Kind);
    bool HasElement(TStyleElementType Kind, bool NotForChildren) const;
    bool OnlyFonts(TStyleElementTypes DrawTypes, bool NotForChildren) const;
    bool OwnVisible(TStyleElementTypes DrawTypes, const TDrawContext* Context, int32_t Priority,
                    bool ForChildren) const;
    double Measure(TStyleElementType DrawType, TSizeType SizeType, const TDrawContext* Context, bool Height) const;
    // Elements visible on the surface: inherited ones first, then own ones.
    std::vector<TStyleElement*> VisibleForDrawing(const TDrawContext& Context) const;

    int32_t FOldStyleId = 0;
    TStyleElements* FStyleElements = nullptr;
    TNewStyles* FChildStyles = nullptr;
    bool FGroup = false;
    bool FUpdatingRange = false;
    bool FDestroying = false;
    std::array<int32_t, 8> FSmallDesignPictureIndex{-1, -1, -1, -1, -1, -1, -1, -1};
    std::array<int32_t, 8> FLargeDesignPictureIndex{-1, -1, -1, -1, -1, -1, -1, -1};
};

class TNewStyles : public TProjectObjects {
    TARVIK_CLASS(TNewStyles)
public:
    using TProjectObjects::TProjectObjects;
    // The project's own collection (a free one without a project).
    static TNewStyles* CreateMain(TProject* Project);

    TNewStyle* Add() { return static_cast<TNewStyle*>(TProjectObjects::Add()); }
    // A new style; a non-empty name is made unique with " (n)".
    TNewStyle* New(const std::string& Name);
    TNewStyle* NewGroup(const std::string& Name);
    void DeleteByName(const std::string& Name);
    void DeleteById(int32_t Id);
    // Depth first through the child styles.
    TNewStyle* GetById(int32_t Id) const;
    // Direct items only, ignoring case.
    TNewStyle* GetByName(const std::string& Name) const;
    TNewStyle* GetItem(int Index) const { return static_cast<TNewStyle*>(TProjectObjects::GetItem(Index)); }
    // The style (normally of another project) copied here, or the existing one of its name as
    // DupAction decides; dupAsk asks through the duplicate asker, which may set DupAction for the
    // following styles.
    TNewStyle* CopyStyle(TNewStyle* Style, bool KeepStructure, TDupAction& DupAction);
    TNewStyle* CopyStyle(TNewStyle* Style, bool KeepStructure);
    // Every style with the style as object; the members of group styles follow indented by two
    // blanks per level.
    void GetNames(TStrings& List) const;
    // Frees the styles that nothing but the collection holds (keeping those with a used member).
    void DeleteUnused();
    std::vector<std::string> DesignPopupItems(const std::vector<TObject*>& List);
    void DesignPopupCommand(const std::string& Item);
    void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) override;
    void DesignPopupClick(int Command) override;
    // Accepted when every dragged object is a style: styles of this project move here, styles
    // of another project are copied, asking once about duplicate names.
    bool DragAccept(const std::vector<TObject*>& Source) const;
    void DragDrop(const std::vector<TObject*>& Source, int Index = -1);
    // The design window's drop on the collection's node.
    bool DragAccept(const std::vector<TObject*>& Source, bool AsChild) const override { return DragAccept(Source); }
    void DragDrop(const std::vector<TObject*>& Source, bool AsChild) override { DragDrop(Source, -1); }
    // The "Shapes" and "Hatches" nodes first, then the top-level styles by name.
    void LoadNodes(TTreeNode* Parent) override;
    void LoadItems() override;
    // The owning style of a child collection, null for the project's collection.
    TNewStyle* ParentStyle() const;

    // The standard styles, made on first use.
    TNewStyle* DefaultStyle();
    TNewStyle* DefaultSelection();
    TNewStyle* DefaultHighlight();

private:
    void AddNames(TStrings& List, const std::string& Indent) const;
};

// The answer to a duplicate-name question: Answer other than dupAsk is returned as it is; a
// remembered answer for the following objects is stored in Answer. Installed by the GUI (and by
// tests with scripted answers); without one, a name clash keeps the existing object.
using TDuplicateObjectAsker = std::function<TDupAction(const std::string& Name, TDupAction& Answer)>;
void SetDuplicateObjectAsker(TDuplicateObjectAsker Asker);
TDupAction AskDuplicateObjectName(const std::string& Name, TDupAction& Answer);

// The style dialog, installed by the dialog layer (form class name, style, and the class whose
// style it is, when there is one: its feature type draws the samples); answers the modal
// result. Without one nothing opens.
using TStyleDialogHandler =
    std::function<int32_t(const std::string& FormClass, TNewStyle* Style, TCustomFeature* Feature)>;
void SetStyleDialogHandler(TStyleDialogHandler Handler);
// Opens FormClass on Style through the handler; the modal result (mrCancel without a handler).
int32_t ShowStyleDialog(const std::string& FormClass, TNewStyle* Style, TCustomFeature* Feature = nullptr);

// The style picker ("TSelectStyleForm"), installed by the dialog layer: the styles of Styles
// with Current selected and the Group option preset; answers the picked style, null when
// cancelled. Without one nothing is picked.
using TSelectStyleHandler =
    std::function<TNewStyle*(const std::string& Caption, TNewStyles& Styles, TNewStyle* Current, bool Group)>;
void SetSelectStyleHandler(TSelectStyleHandler Handler);
TNewStyle* SelectStyleDialog(const std::string& Caption, TNewStyles& Styles, TNewStyle* Current, bool Group);

// The design window's shared image lists: adds Picture to the small or large list (Replace -1)
// or replaces the image at Replace; answers the index. Installed by the design window.
using TStylePictureList = std::function<int32_t(const TBitmap& Picture, bool Large, int32_t Replace)>;
void SetStylePictureList(TStylePictureList List);
// Puts Picture into the design image lists through the installed list (replacing the entry at
// Replace when that is one); -1 when no list is installed.
int32_t StoreDesignPicture(const TBitmap& Picture, bool Large, int32_t Replace);
// Whether a list is installed: pictures are drawn only for one (headless callers have none).
bool DesignPictureListInstalled();

// The settings of the standard styles that the element classes do not publish yet (element
// kind and property name), gathered while the standard styles were made.
const std::vector<std::string>& UnpublishedDefaultStyleSettings();

}  // namespace tarvik
