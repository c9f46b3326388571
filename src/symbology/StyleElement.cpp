/*
 * Implements the base behaviour of a style's drawing elements and the collection that stores them.
 * The collection holds wrappers, and each wrapper creates the element of the kind asked for and
 * links it both ways, so position, reference count and deletion of an element go through its
 * wrapper. Whichever of the two is destroyed first cuts the link and then frees the other.
 * Elements decide their own visibility from the draw context, while the vector drawing forms only
 * unpack their arguments for the pointer forms. The design window part draws sample pictures, runs
 * popup commands and handles drops, and dialogs open only through an installed handler.
 */
#include "symbology/StyleElement.h"

#include "core/DesignTree.h"
#include "crs/CustomProjection.h"
#include "crs/Units.h"
#include "platform/os/Graphics.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/Project.h"
#include "symbology/DrawContext.h"
#include "symbology/Style.h"
#include "symbology/Fill.h"
#include "symbology/Font.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"
#include "symbology/Symbol.h"


namespace tarvik {

TARVIK_REGISTER_CLASS(TStyleElement, TProjectObject) {
    c.Property("Id", &TProjectObject::GetId, &TProjectObject::SetId);
    c.Set<EStyleVisibility>("Visibility", &TStyleElement::VisibilityMask, &TStyleElement::SetVisibilityMask);
    c.Property("MinScale", &TStyleElement::MinScale, &TStyleElement::SetMinScale);
    c.Property("MaxScale", &TStyleElement::MaxScale, &TStyleElement::SetMaxScale);
    c.Property("Priority", &TStyleElement::Priority, &TStyleElement::SetPriority);
    c.Property("RangeControlPoints", &TStyleElement::RangeControlPoints);
}

// ElementType has to stand before StyleElement: setting the type makes an object of the right
// class, which StyleElement, having no setter, can only hand out to be filled.
TARVIK_REGISTER_CLASS(TStyleElementWrapper, TProjectObject) {
    c.Property("ElementType", &TStyleElementWrapper::ElementType, &TStyleElementWrapper::SetElementType);
    c.Property("StyleElement", &TStyleElementWrapper::StyleElement);
}

// Reading ends with EndReading instead of the plain EndUpdate, so that items left without an
// element are dropped after a load.
TARVIK_REGISTER_CLASS(TStyleElements, TProjectObjects) {
    c.Collection(&TCollection::Count, &TCollection::GetItem, &TCollection::Add, &TCollection::Clear)
        .CollectionUpdate(&TCollection::BeginUpdate, &TStyleElements::EndReading)
        .ItemClass<TStyleElementWrapper>();
}

namespace {

template <typename T>
TStyleElement* MakeElement(TMapObject* Parent) {
    return Parent ? CreateParented<T>(Parent) : Construct<T>();
}

// The handler is a function-local static, so it is constructed on first use and can be installed
// even while other static objects are still being initialised.
TStyleElementDialogHandler& DialogHandler() {
    static TStyleElementDialogHandler handler;
    return handler;
}

// Without a handler the answer is mrCancel, so a caller that waits for mrOk changes nothing.
int32_t ShowDialog(const std::string& FormClass, TStyleElement* Element, const TRect& Bounds) {
    const TStyleElementDialogHandler& handler = DialogHandler();
    return handler ? handler(FormClass, Element, Bounds) : mrCancel;
}

}  // namespace

TStyleElement* CreateStyleElement(TStyleElementType Kind, TMapObject* Parent) {
    switch (Kind) {
        case TStyleElementType::etPen: return MakeElement<TPen>(Parent);
        case TStyleElementType::etFill: return MakeElement<TFill>(Parent);
        case TStyleElementType::etSymbol: return MakeElement<TSymbol>(Parent);
        case TStyleElementType::etFont: return MakeElement<TFont>(Parent);
        default: return nullptr;
    }
}

// Must name the same class that CreateStyleElement makes for a kind. The wrapper compares class
// infos with it, both to tell the kind of its element and to decide whether the element can stay.
// Null means the kind has no element.
const TClassInfo* StyleElementClass(TStyleElementType Kind) {
    switch (Kind) {
        case TStyleElementType::etPen: return &TPen::StaticClassInfo();
        case TStyleElementType::etFill: return &TFill::StaticClassInfo();
        case TStyleElementType::etSymbol: return &TSymbol::StaticClassInfo();
        case TStyleElementType::etFont: return &TFont::StaticClassInfo();
        default: return nullptr;
    }
}

void SetStyleElementDialogHandler(TStyleElementDialogHandler Handler) {
    NoteInstalled(__func__);
    DialogHandler() = std::move(Handler);
}

// ---- the element ----

void TStyleElement::InitDefaults() {
    TProjectObject::InitDefaults();
    // A new element shows on paper and on screen, in normal and draft mode, without scale limits,
    // and is not passed on to child styles.
    FVisibility = {EStyleVisibility::svPrint, EStyleVisibility::svBrowse, EStyleVisibility::svNormal,
                   EStyleVisibility::svDraft};
    // Owned by this element and freed in the destructor. Assign uses it without a null check, so
    // InitDefaults must have run before an element is copied.
    FRangeControlPoints = Construct<TRangeControlPoints>(static_cast<TMapObject*>(this), ItemClassOf<TRangeControlPoint>());
    DropPictures();
}

// The wrapper must let go of this element before it is freed, because its own destructor frees the
// element it still points to. Without that step the element would be destroyed twice.
TStyleElement::~TStyleElement() {
    if (TStyleElementWrapper* wrapper = FWrapper) {
        wrapper->ForgetElement();
        FWrapper = nullptr;
        wrapper->Free();
    }
    if (FRangeControlPoints) FRangeControlPoints->Free();
}

// GetVisibleState needs a surface (svPrint or svBrowse) and also a mode (svNormal or svDraft). A
// surface given without a mode could never show, so both modes are added: {svPrint} is stored as
// {svPrint, svNormal, svDraft}. The reverse is not completed: {svNormal} alone is kept as it is
// and stays hidden.
void TStyleElement::SetVisibility(TStyleVisibility Value) {
    using E = EStyleVisibility;
    if ((Value.Contains(E::svPrint) || Value.Contains(E::svBrowse)) && !Value.Contains(E::svNormal) &&
        !Value.Contains(E::svDraft))
        Value = Value + TStyleVisibility{E::svNormal, E::svDraft};
    FVisibility = Value;
}

bool TStyleElement::IsVisible(const TDrawContext* Context) const {
    bool scaleConditional = false;
    return GetVisibleState(Context, scaleConditional);
}

// Tests surface, then mode, then scale; a null context counts as the screen in normal mode at
// scale 0. ScaleConditional is set only once surface and mode have passed, so a false result with
// ScaleConditional true means that another scale might show the element, and with false that no
// scale will.
bool TStyleElement::GetVisibleState(const TDrawContext* Context, bool& ScaleConditional) const {
    using E = EStyleVisibility;
    ScaleConditional = false;
    const bool printing = Context && Context->Printing;
    if (!FVisibility.Contains(printing ? E::svPrint : E::svBrowse)) return false;
    if (!FVisibility.Contains(Context && Context->Draft ? E::svDraft : E::svNormal)) return false;
    const bool minScale = FVisibility.Contains(E::svMinScale), maxScale = FVisibility.Contains(E::svMaxScale);
    ScaleConditional = minScale || maxScale;
    const double scale = Context ? Context->Scale : 0;
    // The lower limit is exclusive and the upper one inclusive. With MinScale 1000 and MaxScale
    // 5000, scale 1000 is hidden, 1001 and 5000 are shown, and 5001 is hidden. Elements whose
    // ranges meet at 1000 therefore do not both show there. At scale 0 the lower limit is ignored,
    // while an upper limit hides the element.
    if (minScale && FMinScale >= scale && scale > 0) return false;
    if (maxScale && (FMaxScale < scale || scale == 0)) return false;
    return true;
}

TNewStyle* TStyleElement::Style() const { return dynamic_cast<TNewStyle*>(Parent()); }

// Searches from the end, so the last element of exactly this class wins. Elements flagged
// svChildren are passed over, since a child style already draws those of its ancestors. Without a
// match this element keeps its settings.
void TStyleElement::InheritFrom(TNewStyle* Style) {
    if (!Style) return;
    TStyleElements& elements = *Style->StyleElements();
    for (int i = elements.Count() - 1; i >= 0; --i) {
        TStyleElement* e = elements.GetItem(i);
        if (e && e != this && e->ClassInfo() == ClassInfo() &&
            !e->Visibility().Contains(EStyleVisibility::svChildren)) {
            Assign(e);
            return;
        }
    }
}

// The count lives on the wrapper while there is one, otherwise on the element itself. A Reference
// and its Release must therefore see the same state, or they change different counters.
void TStyleElement::Reference() {
    if (FWrapper)
        FWrapper->Reference();
    else
        TProjectObject::Reference();
}

void TStyleElement::Release() {
    if (FWrapper)
        FWrapper->Release();
    else
        TProjectObject::Release();
}

// Null for an element that has no style or no wrapper, since there is no collection to put the
// copy in.
TStyleElement* TStyleElement::Duplicate() {
    TNewStyle* style = Style();
    return style && FWrapper ? style->StyleElements()->CopyElement(this) : nullptr;
}

// Freeing the wrapper also destroys this element, so nothing may touch it after the call.
void TStyleElement::Delete() {
    if (FWrapper)
        FWrapper->Free();
    else
        TProjectObject::Delete();
}

int TStyleElement::GetIndex() const { return FWrapper ? FWrapper->GetIndex() : -1; }

void TStyleElement::SetIndex(int Value) {
    if (FWrapper) FWrapper->SetIndex(Value);
}

void TStyleElement::Assign(TObject* Source) {
    auto* source = dynamic_cast<TStyleElement*>(Source);
    if (!source) {
        TProjectObject::Assign(Source);
        return;
    }
    // Goes through the setter, so the rule that a surface needs a mode holds for the copy too.
    SetVisibility(source->Visibility());
    FMinScale = source->FMinScale;
    FMaxScale = source->FMaxScale;
    FPriority = source->FPriority;
    // A child style's element keeps its own range when it takes over its parent's settings.
    auto* sourceStyle = dynamic_cast<TMapObject*>(source->Parent());
    // The settings above have been taken over by now; only the control points are left alone. A
    // source without a parent, or from an unrelated style, hands over its points as well.
    if (sourceStyle && sourceStyle->IsParentOf(Parent())) return;
    FRangeControlPoints->Assign(source->FRangeControlPoints);
}

// ---- units ----

std::string TStyleElement::UnitsName(const TUnit* Units) const {
    if (!Units) return std::string();
    // The projection's unit is recognised by pointer and written as a keyword instead of its
    // abbreviation. Read back, the name gives the unit of whatever projection the project has
    // then.
    if (Project() && Project()->Projection() && Units == Project()->Projection()->Units()) return "projection";
    return Units->Abbrev;
}

TUnit* TStyleElement::UnitsFromName(const std::string& Name) const {
    // Without a project or projection the keyword is not special and is looked up among the paper
    // units like any other name.
    if (Name == "projection" && Project() && Project()->Projection()) return Project()->Projection()->Units();
    return GlobalUnits().GetByAbbrev({utPaper}, Name);
}

TUnit* TStyleElement::DefaultUnits() { return GlobalUnits().GetDefUnit({utPaper}); }

// ---- open-array drawing forms ----

void TStyleElement::DrawFills(TCanvas& Canvas, const std::vector<TPoint>& Points, const std::vector<int32_t>& Parts) {
    // Only the number of parts is passed on, not the number of points, so Parts must not describe
    // more points than Points holds. The same goes for the polygon and polyline forms below.
    DrawFills(Canvas, Points.data(), Parts.data(), static_cast<int32_t>(Parts.size()));
}
void TStyleElement::DrawFills(const TDrawContext& Context, const std::vector<TPoint>& Points,
                              const std::vector<int32_t>& Parts) {
    DrawFills(Context, Points.data(), Parts.data(), static_cast<int32_t>(Parts.size()));
}
void TStyleElement::DrawPolygons(TCanvas& Canvas, const std::vector<TPoint>& Points, const std::vector<int32_t>& Parts) {
    DrawPolygons(Canvas, Points.data(), Parts.data(), static_cast<int32_t>(Parts.size()));
}
void TStyleElement::DrawPolygons(const TDrawContext& Context, const std::vector<TPoint>& Points,
                                 const std::vector<int32_t>& Parts) {
    DrawPolygons(Context, Points.data(), Parts.data(), static_cast<int32_t>(Parts.size()));
}
void TStyleElement::DrawPolylines(TCanvas& Canvas, const std::vector<TPoint>& Points,
                                  const std::vector<int32_t>& Parts) {
    DrawPolylines(Canvas, Points.data(), Parts.data(), static_cast<int32_t>(Parts.size()));
}
void TStyleElement::DrawPolylines(const TDrawContext& Context, const std::vector<TPoint>& Points,
                                  const std::vector<int32_t>& Parts) {
    DrawPolylines(Context, Points.data(), Parts.data(), static_cast<int32_t>(Parts.size()));
}
void TStyleElement::DrawSymbols(TCanvas& Canvas, const std::vector<TPoint>& Points, const std::vector<float>& Angles) {
    // The count comes from Points alone. The length of Angles is not passed on, so the pointer
    // form cannot check it.
    DrawSymbols(Canvas, Points.data(), Angles.data(), static_cast<int32_t>(Points.size()));
}
void TStyleElement::DrawSymbols(const TDrawContext& Context, const std::vector<TPoint>& Points,
                                const std::vector<float>& Angles) {
    DrawSymbols(Context, Points.data(), Angles.data(), static_cast<int32_t>(Points.size()));
}
void TStyleElement::DrawText(TCanvas& Canvas, const std::vector<TPoint>& Points, const std::vector<float>& Angles,
                             const std::vector<std::string>& Texts) {
    // The pointer form takes a TStrings, so the texts are copied into a temporary list. The number
    // drawn follows Points, not Texts, and the texts are not marked as label text.
    TStringList list;
    for (const std::string& t : Texts) list.Add(t);
    DrawText(Canvas, Points.data(), Angles.data(), list, static_cast<int32_t>(Points.size()), false);
}
void TStyleElement::DrawText(const TDrawContext& Context, const std::vector<TPoint>& Points,
                             const std::vector<float>& Angles, const std::vector<std::string>& Texts) {
    TStringList list;
    for (const std::string& t : Texts) list.Add(t);
    DrawText(Context, Points.data(), Angles.data(), list, static_cast<int32_t>(Points.size()), false);
}

// ---- design window ----

std::unique_ptr<TBitmap> TStyleElement::MakeDesignPicture(bool Large) {
    const int32_t size = Large ? 32 : 16;
    std::unique_ptr<TBitmap> bitmap = NewBitmap(size, size, pf24bit);
    TCanvas& canvas = *bitmap->Canvas();
    // Pixels that the sample does not touch keep this colour and count as transparent, so the fill
    // has to come before DrawSample.
    canvas.Brush.Color = DesignTransparentColor;
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(TRect{0, 0, size, size});
    // The sample rectangle stops short of the bitmap's edge, at 30 of 32 or 15 of 16 pixels.
    DrawSample(canvas, Large ? TRect{0, 0, 30, 30} : TRect{0, 0, 15, 15}, TFeatureTypes5{}, nullptr);
    return bitmap;
}

std::vector<std::string> TStyleElement::DesignPopupItems(const std::vector<TObject*>& List) {
    // The selection is kept in shared state because DesignPopupCommand receives only the item
    // text; its "Delete" reads the list from there.
    SelectedObjects() = List;
    std::vector<std::string> items;
    if (List.size() == 1) {
        items.push_back("Properties...");
        items.push_back("Duplicate");
    }
    items.push_back("Delete");
    return items;
}

void TStyleElement::DesignPopupCommand(const std::string& Item) {
    if (Item == "Properties...") {
        PropertiesDlg();
    } else if (Item == "Duplicate") {
        Duplicate();
    } else if (Item == "Delete") {
        // Works on a copy, so changes to the shared list during the deletions cannot disturb the
        // loop. With fewer than two objects selected, this element itself is deleted, whatever the
        // list holds. With more, this element may be among those destroyed, so no member is used
        // afterwards.
        std::vector<TObject*> selected = SelectedObjects();
        if (selected.size() < 2) {
            if (MessageDlg("Delete style element?", mtConfirmation, mbYesNo) == mrYes) Delete();
        } else if (MessageDlg("Delete selected style elements?", mtConfirmation, mbYesNo) == mrYes) {
            for (TObject* obj : selected)
                if (auto* element = dynamic_cast<TStyleElement*>(obj)) element->Delete();
        }
    }
}

// Only the first object is examined; DragDrop skips the others that are not elements.
bool TStyleElement::DragAccept(const std::vector<TObject*>& Source, bool) const {
    return !Source.empty() && dynamic_cast<TStyleElement*>(Source.front()) != nullptr;
}

void TStyleElement::DragDrop(const std::vector<TObject*>& Source, bool AsChild) {
    if (!DragAccept(Source, AsChild)) return;
    TNewStyle* style = Style();
    if (!style) return;
    for (TObject* obj : Source) {
        auto* dragged = dynamic_cast<TStyleElement*>(obj);
        if (!dragged || dragged == this) continue;
        TStyleElement* moved = dragged;
        // An element of another style is copied and the original stays where it is; one of this
        // style is just moved.
        if (dragged->Style() != style) {
            moved = style->StyleElements()->CopyElement(dragged);
            if (!moved) continue;
            moved->Assign(dragged);
        }
        // The index is read afresh for each object, because a move can shift this element.
        // Dropping C and D on A in the order A, B, C, D puts C at 0, which pushes A to 1; D then
        // goes to 1, giving C, D, A, B.
        moved->SetIndex(GetIndex());
        moved->Changed();
    }
}

void TStyleElement::ShowPropertiesForm(const std::string& FormClass) { ShowDialog(FormClass, this, TRect{}); }

void TStyleElement::RangeControlDlg(int32_t X, int32_t Y) {
    IUIServices& ui = UIServices();
    // -1 for both coordinates asks for the position of the mouse cursor.
    const TPoint at = X == -1 && Y == -1 ? ui.CursorPos() : TPoint{X, Y};
    const TRect bounds =
        PlaceInsideWorkArea(at, RangeControlDialogWidth, RangeControlDialogHeight, ui.WorkAreaNear(at));
    if (ShowDialog("TRangeControlPointsForm", this, bounds) != mrOk) return;
    TNewStyle* style = Style();
    if (!style) return;
    // Only one element of a style carries the range.
    TStyleElements& elements = *style->StyleElements();
    for (int i = 0; i < elements.Count(); ++i)
        if (TStyleElement* e = elements.GetItem(i); e && e != this) e->RangeControlPoints()->Clear();
    // Must follow the clearing: the range is taken from the first element that has control points,
    // so points left on an earlier element would win over the ones just edited.
    style->UpdateRange();
}

// ---- the wrapper ----

TStyleElementWrapper::~TStyleElementWrapper() {
    // Both pointers are cleared before the element is freed, so that its destructor finds no
    // wrapper and does not free this one again.
    if (TStyleElement* element = FStyleElement) {
        FStyleElement = nullptr;
        element->SetWrapper(nullptr);
        element->Free();
    }
}

TStyleElementType TStyleElementWrapper::ElementType() const {
    // Exact classes, as the stream names them; anything else passes for a pen.
    if (FStyleElement)
        for (TStyleElementType kind : {TStyleElementType::etFill, TStyleElementType::etSymbol, TStyleElementType::etFont})
            if (FStyleElement->ClassInfo() == StyleElementClass(kind)) return kind;
    // An empty wrapper also answers etPen, so the result does not prove that there is an element.
    return TStyleElementType::etPen;
}

// An element already of the wanted class stays, with its settings. Otherwise the old one is
// unlinked first, as its destructor would free this wrapper too, and then replaced. A kind without
// a class leaves the wrapper empty.
void TStyleElementWrapper::SetElementType(TStyleElementType Value) {
    const TClassInfo* wanted = StyleElementClass(Value);
    if (FStyleElement && wanted && FStyleElement->ClassInfo() == wanted) return;
    if (TStyleElement* old = FStyleElement) {
        FStyleElement = nullptr;
        old->SetWrapper(nullptr);
        old->Free();
    }
    if (!wanted) return;
    // The element gets the wrapper's parent as its own, not the wrapper, which is what lets
    // Style() find the style. The link set next is what routes Delete, Reference and the index
    // through the wrapper.
    FStyleElement = CreateStyleElement(Value, dynamic_cast<TMapObject*>(Parent()));
    if (FStyleElement) FStyleElement->SetWrapper(this);
}

// The type is matched first, because settings can only be copied into an element of the source's
// kind.
void TStyleElementWrapper::Assign(TObject* Source) {
    auto* source = dynamic_cast<TStyleElementWrapper*>(Source);
    if (!source) {
        TProjectObject::Assign(Source);
        return;
    }
    SetElementType(source->ElementType());
    if (FStyleElement && source->FStyleElement) FStyleElement->Assign(source->FStyleElement);
}

// ---- the collection ----

TStyleElement* TStyleElements::Add(TStyleElementType ElementType) {
    BeginUpdate();
    // The update spans both steps, since the new item has no element until SetElementType has run.
    // The guard closes it if either step throws; otherwise Run closes it before the element is
    // marked as new.
    TScopeGuard endUpdate([this] { EndUpdate(); });
    auto* wrapper = static_cast<TStyleElementWrapper*>(TProjectObjects::Add());
    wrapper->SetElementType(ElementType);
    endUpdate.Run();
    TStyleElement* element = wrapper->StyleElement();
    if (element) element->SetIsNew(true);
    return element;
}

// The kind is read from the source's wrapper, so an element without one cannot be copied. A copy
// made into a child style of the source's style comes without range control points, as Assign
// leaves them out there.
TStyleElement* TStyleElements::CopyElement(TStyleElement* Element) {
    if (!Element || !Element->Wrapper()) return nullptr;
    TStyleElement* copy = Add(Element->Wrapper()->ElementType());
    if (!copy) return nullptr;
    copy->Assign(Element);
    copy->Changed();
    return copy;
}

// Null for a wrapper that holds no element, so callers test the result.
TStyleElement* TStyleElements::GetItem(int Index) const { return GetWrapper(Index)->StyleElement(); }

void TStyleElements::DropEmptyItems() {
    // Runs backwards, because freeing an item takes it out of the collection and moves the later
    // ones down.
    for (int i = Count() - 1; i >= 0; --i)
        if (!GetWrapper(i)->StyleElement()) GetWrapper(i)->Free();
}

void TStyleElements::EndReading() {
    TCollection::EndUpdate();
    DropEmptyItems();
}

void TStyleElement::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TProjectObject::DesignGetPopup(Popup, List);
    // The entry texts double as command keys: DesignPopupClick turns the chosen number back into
    // the text, and DesignPopupCommand compares it literally. A text changed in DesignPopupItems
    // must be changed there as well.
    AddPopupKeys(Popup, DesignPopupItems(List));
}

void TStyleElement::DesignPopupClick(int Command) { DesignPopupCommand(PopupCommandKey(Command)); }

TListItem* TStyleElement::MakeItem() {
    TListView* view = DesignListView();
    if (!view) return nullptr;
    TListItem* item = view->Add(DesignCaption(), this);
    item->SetImageIndex(LargeDesignPictureIndex());
    return item;
}

// Redraws only the pictures that were already made and stores them at their old index, so list
// entries that use the index show the new look. Pictures not yet asked for stay unmade until
// DesignPicture needs them.
void TStyleElement::DoUpdate(const TClassInfo* ItemClass) {
    if (ItemClass && DesignPictureListInstalled())
        for (bool large : {false, true})
            if (int32_t& index = large ? FLargeDesignPictureIndex : FSmallDesignPictureIndex; index >= 0)
                index = StoreDesignPicture(*MakeDesignPicture(large), large, index);
    TProjectObject::DoUpdate(ItemClass);
}

// Draws the picture on first request and remembers its index. Without an installed list the index
// stays negative, so a later call tries again.
int32_t TStyleElement::DesignPicture(bool Large) {
    int32_t& index = Large ? FLargeDesignPictureIndex : FSmallDesignPictureIndex;
    if (index < 0 && DesignPictureListInstalled()) index = StoreDesignPicture(*MakeDesignPicture(Large), Large, -1);
    return index;
}

}  // namespace tarvik
