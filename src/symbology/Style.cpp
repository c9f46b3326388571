/*
 * Implements a tree of drawing styles, each with a list of pens, fills, symbols and fonts and a
 * collection of child styles. Lookups of visibility, size and alignment combine the ancestors'
 * elements marked for children, outermost first, with the style's own. A change to an element
 * arrives in DoUpdate, which redraws cached design pictures and lets UpdateRange rebuild the child
 * styles from range control points. Dialogs, duplicate questions and the picture list go through
 * installed handlers, with a fixed answer when none is installed. The collection copies, finds and
 * prunes styles and creates the standard ones on demand.
 */
#include "symbology/Style.h"

#include "core/DesignTree.h"
#include "platform/os/Graphics.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TypInfo.h"
#include "platform/rtl/Variants.h"
#include "project/Project.h"
#include "symbology/Fill.h"
#include "symbology/Font.h"
#include "symbology/HatchLibrary.h"
#include "symbology/Pen.h"
#include "symbology/ShapeLibrary.h"
#include "symbology/Symbol.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarvik {

TARVIK_REGISTER_CLASS(TNewStyle, TProjectObject) {
    c.Property("Id", &TProjectObject::GetId, &TProjectObject::SetId);
    c.Property("Name", &TNewStyle::GetName, &TNewStyle::SetName);
    c.Property("StyleElements", &TNewStyle::StyleElements);
    c.Property("ChildStyles", &TNewStyle::ChildStyles);
    c.Property("Group", &TNewStyle::Group, &TNewStyle::SetGroup);
}

TARVIK_REGISTER_CLASS(TNewStyles, TProjectObjects) {
    c.Collection(&TCollection::Count, &TCollection::GetItem, &TCollection::Add, &TCollection::Clear)
        .ItemClass<TNewStyle>();
}

namespace {

using E = EStyleVisibility;
using K = TStyleElementType;

TDuplicateObjectAsker& DuplicateAsker() {
    static TDuplicateObjectAsker asker;
    return asker;
}

TStyleDialogHandler& StyleDialog() {
    static TStyleDialogHandler handler;
    return handler;
}

TSelectStyleHandler& StylePicker() {
    static TSelectStyleHandler handler;
    return handler;
}

TStylePictureList& PictureList() {
    static TStylePictureList list;
    return list;
}

std::vector<std::string>& UnpublishedSettings() {
    static std::vector<std::string> list;
    return list;
}

// Needs an element with a wrapper. The lists from Elements are filtered for that, so kinds are
// asked of elements taken from there.
K KindOf(const TStyleElement* Element) { return Element->Wrapper()->ElementType(); }

bool Counts(TStyleElementTypes DrawTypes, const TStyleElement* Element) {
    // A set holding etUnknown alone stands for any kind. Together with other kinds etUnknown is an
    // ordinary member, and an empty set matches nothing.
    return DrawTypes == TStyleElementTypes{K::etUnknown} || DrawTypes.Contains(KindOf(Element));
}

bool PriorityMatches(int32_t Requested, const TStyleElement* Element) {
    // -10 asks for elements of any priority; other values have to match exactly.
    return Requested == -10 || Element->Priority() == Requested;
}

TFeatureTypes5 FeatureTypeSet(TFeatureType FeatureType) {
    switch (FeatureType) {
        case TFeatureType::ftArea: return {TFeatureType5::ft5Polygons};
        case TFeatureType::ftLines: return {TFeatureType5::ft5Lines};
        case TFeatureType::ftText:
        case TFeatureType::ftSymbol: return {TFeatureType5::ft5Points};
        case TFeatureType::ftPicture: return {TFeatureType5::ft5Raster};
        default: return {};
    }
}

// Samples of the elements of one kind: every element without a largest-scale limit, then of
// those with one only the one with the largest limit (the first of equal ones). True when one
// drew.
template <typename Draw>
bool DrawKindSamples(const std::vector<TStyleElement*>& Elements, K Kind, Draw&& DrawOne) {
    bool drawn = false;
    TStyleElement* best = nullptr;
    for (TStyleElement* e : Elements) {
        if (KindOf(e) != Kind) continue;
        // Unlimited elements draw at once and the limited one after the loop, on top of them. With
        // limits 10000 and 50000 and one pen without a limit, the unlimited pen draws first, then
        // the one with 50000. A limit of 0 or less with the flag set keeps an element out.
        if (!e->Visibility().Contains(E::svMaxScale)) {
            DrawOne(e);
            drawn = true;
        } else if (e->MaxScale() > 0 && (!best || e->MaxScale() > best->MaxScale())) {
            best = e;
        }
    }
    if (best) {
        DrawOne(best);
        drawn = true;
    }
    return drawn;
}

// A setting of a standard style, applied through the element's published properties so that
// settings the element class does not publish are listed instead of lost silently.
struct TSetting {
    const char* Name;
    Variant Value;
};

void ApplySettings(TStyleElement* Element, std::initializer_list<TSetting> Settings) {
    for (const TSetting& s : Settings) {
        const TPropInfo* prop = FindPropInfo(*Element, s.Name);
        // Names are resolved at run time, so a misspelt or read-only property raises no error
        // here; it ends up in the list as "Class.Property", once however often the style is made.
        if (prop && prop->IsWritable()) {
            SetPropValue(*Element, *prop, s.Value);
            continue;
        }
        std::string entry = Element->ClassName() + "." + s.Name;
        auto& list = UnpublishedSettings();
        if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(entry);
    }
}

// An ordinal or float published by the font, or Default while the font does not publish it.
int64_t FontOrd(TStyleElement* Font, const char* Name, int64_t Default) {
    const TPropInfo* prop = FindPropInfo(*Font, Name);
    return prop && prop->GetOrd ? GetOrdProp(*Font, *prop) : Default;
}
double FontFloat(TStyleElement* Font, const char* Name) {
    const TPropInfo* prop = FindPropInfo(*Font, Name);
    return prop && prop->GetFloat ? static_cast<double>(GetFloatProp(*Font, *prop)) : 0.0;
}

void MakeSelectionStyle(TNewStyle* Style, TColor Colour, bool VertexPen) {
    // Builds the look in layers: a faint fill, a hairline pen carrying svDraft, a 0.5 mm pen
    // carrying svNormal, and two symbols of 5 mm and 1.3 mm. The negative shape ids refer to
    // built-in shapes, so the project needs none of its own.
    TStyleElements& list = *Style->StyleElements();
    ApplySettings(list.Add(K::etFill), {{"FillType", "ftTransparent"}, {"FillColor", Colour}, {"Alpha", 0.12}});
    ApplySettings(list.Add(K::etPen), {{"PenType", "ptHairline"},
                                       {"OutlineColor", Colour},
                                       {"Visibility", "svPrint,svBrowse,svDraft"}});
    ApplySettings(list.Add(K::etPen), {{"PenType", "ptSolid"},
                                       {"Width", 0.5},
                                       {"WidthUnitsName", "mm"},
                                       {"OutlineColor", Colour},
                                       {"Visibility", "svPrint,svBrowse,svNormal"}});
    if (VertexPen)
        ApplySettings(list.Add(K::etPen), {{"PenType", "ptShape"},
                                           {"ShapeId", -10},
                                           {"ShapeOptions", "psoVertices"},
                                           {"Width", 1.3},
                                           {"Height", 1.3},
                                           {"WidthUnitsName", "mm"},
                                           {"FillColor", Colour},
                                           {"OutlineColor", -1},
                                           {"MaxScale", 50000.0},
                                           {"Visibility", "svPrint,svBrowse,svMaxScale,svNormal"}});
    ApplySettings(list.Add(K::etSymbol), {{"SymbolType", "stShape"},
                                          {"ShapeId", -1},
                                          {"FillColor", -1},
                                          {"LineColor", Colour},
                                          {"LineWidth", 0.2},
                                          {"LineWidthUnitsName", "mm"},
                                          {"Width", 5.0},
                                          {"Height", 5.0},
                                          {"UnitsName", "mm"}});
    ApplySettings(list.Add(K::etSymbol), {{"SymbolType", "stShape"},
                                          {"ShapeId", -10},
                                          {"FillColor", Colour},
                                          {"LineColor", -1},
                                          {"Width", 1.3},
                                          {"Height", 1.3},
                                          {"UnitsName", "mm"}});
}

bool Used(TNewStyle* Style) {
    // One reference alone does not count as use. A style is also used when any descendant is, so a
    // group survives for the sake of a single referenced child.
    if (Style->RefCount() > 1) return true;
    TNewStyles& children = *Style->ChildStyles();
    for (int i = 0; i < children.Count(); ++i)
        if (Used(children.GetItem(i))) return true;
    return false;
}

}  // namespace

void SetDuplicateObjectAsker(TDuplicateObjectAsker Asker) {
    NoteInstalled(__func__);
    DuplicateAsker() = std::move(Asker);
}

TDupAction AskDuplicateObjectName(const std::string& Name, TDupAction& Answer) {
    // A decision taken earlier is returned without a question, which lets a caller copying several
    // styles pass the same variable each time. Without an asker the duplicate is skipped and
    // Answer stays dupAsk.
    if (Answer != TDupAction::dupAsk) return Answer;
    const TDuplicateObjectAsker& asker = DuplicateAsker();
    return asker ? asker(Name, Answer) : TDupAction::dupSkip;
}

void SetStylePictureList(TStylePictureList List) { PictureList() = std::move(List); }

bool DesignPictureListInstalled() { return static_cast<bool>(PictureList()); }

int32_t StoreDesignPicture(const TBitmap& Picture, bool Large, int32_t Replace) {
    const TStylePictureList& list = PictureList();
    // -1 is also the mark for a picture not made yet, so a style without a picture list simply
    // tries again at the next request.
    return list ? list(Picture, Large, Replace) : -1;
}

void SetStyleDialogHandler(TStyleDialogHandler Handler) {
    NoteInstalled(__func__);
    StyleDialog() = std::move(Handler);
}

int32_t ShowStyleDialog(const std::string& FormClass, TNewStyle* Style, TCustomFeature* Feature) {
    const TStyleDialogHandler& handler = StyleDialog();
    return handler ? handler(FormClass, Style, Feature) : mrCancel;
}

void SetSelectStyleHandler(TSelectStyleHandler Handler) {
    NoteInstalled(__func__);
    StylePicker() = std::move(Handler);
}

TNewStyle* SelectStyleDialog(const std::string& Caption, TNewStyles& Styles, TNewStyle* Current, bool Group) {
    const TSelectStyleHandler& handler = StylePicker();
    return handler ? handler(Caption, Styles, Current, Group) : nullptr;
}

const std::vector<std::string>& UnpublishedDefaultStyleSettings() { return UnpublishedSettings(); }

// ---- the style ----

void TNewStyle::InitDefaults() {
    TProjectObject::InitDefaults();
    DropPictures();
    FStyleElements = Construct<TStyleElements>(static_cast<TMapObject*>(this), ItemClassOf<TStyleElementWrapper>());
    FChildStyles = Construct<TNewStyles>(static_cast<TMapObject*>(this), ItemClassOf<TNewStyle>());
}

TNewStyle::~TNewStyle() {
    // Set before anything is freed, because changes reported while the lists go down would
    // otherwise make DoUpdate redraw pictures and rebuild ranges on a half-destroyed style.
    FDestroying = true;
    if (FStyleElements) FStyleElements->Free();
    FStyleElements = nullptr;
    if (FChildStyles) FChildStyles->Free();
    FChildStyles = nullptr;
}

TNewStyle* TNewStyle::ParentStyle() const {
    // Null for a style at the top level, which ends the climbs through the ancestors.
    auto* list = dynamic_cast<TNewStyles*>(GetCollection());
    return list ? list->ParentStyle() : nullptr;
}

void TNewStyle::DropPictures() {
    FSmallDesignPictureIndex.fill(-1);
    FLargeDesignPictureIndex.fill(-1);
}

void TNewStyle::Assign(TObject* Source) {
    auto* source = dynamic_cast<TNewStyle*>(Source);
    if (!source) {
        TProjectObject::Assign(Source);
        return;
    }
    BeginUpdate();
    TScopeGuard endUpdate([this] { EndUpdate(); });
    // Only an unnamed style takes over a name, so a caller that wants its own sets it before
    // Assign, as Duplicate and CopyStyle do. Names are compared without case: with "Road" and
    // "Road (2)" taken, the copy becomes "Road (3)".
    if (GetName().empty()) {
        const std::string base = source->GetName();
        std::string name = base;
        if (auto* list = dynamic_cast<TMapObjects*>(GetCollection()); list && !base.empty()) {
            auto taken = [&](const std::string& candidate) {
                for (int i = 0; i < list->Count(); ++i)
                    if (list->GetItem(i) != this && SameText(list->GetItem(i)->GetName(), candidate)) return true;
                return false;
            };
            for (int n = 2; taken(name); ++n) name = base + " (" + IntToStr(n) + ")";
        }
        SetName(name);
    }
    // If this style lies below source, the branch holding it is among source's children, and
    // copying them would put a copy of that branch inside itself. Only the elements are taken
    // then.
    if (!source->IsParentOf(this)) {
        // The group mark is only ever added: a group that receives a plain style stays a group.
        if (source->FGroup) FGroup = true;
        FChildStyles->Assign(source->FChildStyles);
    }
    FStyleElements->Assign(source->FStyleElements);
    endUpdate.Run();
}

TNewStyle* TNewStyle::Duplicate() {
    auto* list = dynamic_cast<TNewStyles*>(GetCollection());
    if (!list) return nullptr;
    TNewStyle* copy = list->New(list->GetUniqueName(GetName(), true));
    copy->Assign(this);
    return copy;
}

void TNewStyle::PropertiesDlg() { ShowStyleDialog("TNewStylePropertiesForm", this); }

// ---- elements ----

std::vector<TStyleElement*> TNewStyle::Elements() const {
    // Built anew on each call, so its positions can differ from those in FStyleElements when
    // entries were left out; code that needs an index takes it from the element's own GetIndex.
    std::vector<TStyleElement*> result;
    for (int i = 0; i < FStyleElements->Count(); ++i)
        if (TStyleElement* e = FStyleElements->GetItem(i); e && e->Wrapper()) result.push_back(e);
    return result;
}

std::vector<TStyleElement*> TNewStyle::InheritedElements() const {
    std::vector<const TNewStyle*> chain;
    for (const TNewStyle* p = ParentStyle(); p; p = p->ParentStyle()) chain.push_back(p);
    std::vector<TStyleElement*> result;
    // The climb collects the nearest ancestor first, so the chain is walked backwards. For a style
    // C in B in A the result holds A's marked elements, then B's; C's own are left to the caller.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (TStyleElement* e : (*it)->Elements())
            if (e->Visibility().Contains(E::svChildren)) result.push_back(e);
    return result;
}

TStyleElement* TNewStyle::FirstOf(TStyleElementType Kind) const {
    for (TStyleElement* e : Elements())
        if (KindOf(e) == Kind) return e;
    return nullptr;
}

TStyleElement* TNewStyle::FirstOrNew(TStyleElementType Kind) {
    TStyleElement* e = FirstOf(Kind);
    // Asking for a missing kind changes the style: Pen on a style without a pen adds one.
    // HasElement and FirstOf look without adding.
    return e ? e : FStyleElements->Add(Kind);
}

TPen* TNewStyle::Pen() { return static_cast<TPen*>(FirstOrNew(K::etPen)); }
TFill* TNewStyle::Fill() { return static_cast<TFill*>(FirstOrNew(K::etFill)); }
TSymbol* TNewStyle::Symbol() { return static_cast<TSymbol*>(FirstOrNew(K::etSymbol)); }
TFont* TNewStyle::Font() { return static_cast<TFont*>(FirstOrNew(K::etFont)); }

bool TNewStyle::HasElement(TStyleElementType Kind, bool NotForChildren) const {
    for (TStyleElement* e : Elements())
        if (KindOf(e) == Kind && !(NotForChildren && e->Visibility().Contains(E::svChildren))) return true;
    return false;
}

bool TNewStyle::HasOnlyFonts() const {
    const std::vector<TStyleElement*> list = Elements();
    // The empty test is needed because all_of is true for an empty list.
    return !list.empty() && std::all_of(list.begin(), list.end(), [](TStyleElement* e) { return KindOf(e) == K::etFont; });
}

bool TNewStyle::HasNIOnlyFonts() const {
    bool font = false;
    for (TStyleElement* e : Elements()) {
        if (e->Visibility().Contains(E::svChildren)) continue;
        if (KindOf(e) != K::etFont) return false;
        font = true;
    }
    return font;
}

bool TNewStyle::OnlyFonts(TStyleElementTypes DrawTypes, bool NotForChildren) const {
    bool font = false;
    for (TStyleElement* e : Elements()) {
        if (NotForChildren && e->Visibility().Contains(E::svChildren)) continue;
        // A font counts even if DrawTypes leaves fonts out. Other kinds spoil the answer only when
        // DrawTypes names them: a style with a pen and a font passes when just symbols are asked
        // for.
        if (KindOf(e) == K::etFont)
            font = true;
        else if (DrawTypes.Contains(KindOf(e)))
            return false;
    }
    return font;
}

// ---- child styles and ranges ----

TNewStyle* TNewStyle::GetChildStyle(const std::string& Name, double Pos) {
    // A name that matches no child is not an error: the choice then falls back to Pos.
    const int count = FChildStyles->Count();
    if (!Name.empty())
        for (int i = 0; i < count; ++i)
            if (SameText(FChildStyles->GetItem(i)->GetName(), Name)) return FChildStyles->GetItem(i);
    // Rounded half to even, as every real-to-integer step of the engine.
    int index = static_cast<int>(std::nearbyint((count - 1) * Pos));
    // Pos runs from 0 for the first child to 1 for the last; with five children 0.5 gives index 2,
    // and with two it gives 0.5, which rounds to 0. Values above 1 stop at the last child. Without
    // children count - 1 is -1, so the style itself is returned.
    index = std::min(index, count - 1);
    return index < 0 ? this : FChildStyles->GetItem(index);
}

TStyleElement* TNewStyle::RangeElement() const {
    for (TStyleElement* e : Elements())
        if (e->RangeControlPoints()->Count() > 0) return e;
    return nullptr;
}

TStyleElement* TNewStyle::GetRangeElement2() const {
    // Looks without creating, in contrast to GetRangeElement3: a fill is preferred, then a symbol,
    // then a pen, and failing those the first element of any kind.
    for (K kind : {K::etFill, K::etSymbol, K::etPen})
        if (TStyleElement* e = FirstOf(kind)) return e;
    const std::vector<TStyleElement*> list = Elements();
    return list.empty() ? nullptr : list.front();
}

TStyleElement* TNewStyle::GetRangeElement3(TFeatureTypes5 AllowedTypes) {
    using F = TFeatureType5;
    const bool polygons = AllowedTypes.Contains(F::ft5Polygons), points = AllowedTypes.Contains(F::ft5Points),
               lines = AllowedTypes.Contains(F::ft5Lines) || polygons;
    TStyleElement* e = nullptr;
    if (polygons)
        e = FirstOf(K::etFill);
    else if (points)
        e = FirstOf(K::etSymbol);
    else if (lines)
        e = FirstOf(K::etPen);
    // From here on the wanted kind is missing. A style made of fonts alone lets its first font
    // carry the range; otherwise the element is created, so a pen-only style asked for polygons
    // gets a new fill. Types with neither polygons, points nor lines give null.
    if (e) return e;
    if (HasOnlyFonts()) return Font();
    if (polygons) return Fill();
    if (points) return Symbol();
    if (lines) return Pen();
    return nullptr;
}

TColor TNewStyle::RangeColor() const {
    TStyleElement* e = RangeElement();
    // Without control points the colour still has a place to come from. SetRangeColor picks its
    // element by the same two steps, so a colour is read from the element it was written to; 0
    // stands for a style without elements.
    if (!e) e = GetRangeElement2();
    return e ? e->RangeColor() : 0;
}

void TNewStyle::SetRangeColor(TColor Value) {
    TStyleElement* e = RangeElement();
    if (!e) e = GetRangeElement2();
    if (e) e->SetRangeColor(Value);
}

void TNewStyle::UpdateRange(TFeatureTypes5 AllowedTypes) {
    // Rebuilding the children can report changes that lead back here; the flag makes such a nested
    // call return at once.
    if (FUpdatingRange) return;
    FUpdatingRange = true;
    FChildStyles->BeginUpdate();
    // EndUpdate comes before the flag is cleared, so changes it reports are still ignored. The
    // guard does both on an exception as well.
    TScopeGuard endUpdate([this] {
        FChildStyles->EndUpdate();
        FUpdatingRange = false;
    });
    // With no types given only an element that already has control points is used, and a style
    // without one keeps its children as they are. With types, GetRangeElement3 may add the element
    // first.
    TStyleElement* range = AllowedTypes.Empty() ? RangeElement() : GetRangeElement3(AllowedTypes);
    if (range) {
        FGroup = true;
        // The number of children is matched to the number of points by freeing or adding at the
        // end, so the earlier children keep their identity. Five children and three points free
        // the fifth, then the fourth.
        TRangeControlPoints& points = *range->RangeControlPoints();
        while (FChildStyles->Count() > points.Count()) FChildStyles->GetItem(FChildStyles->Count() - 1)->Free();
        while (FChildStyles->Count() < points.Count()) FChildStyles->Add();
        // The child's element list is a copy in the same order, so the element at this index is
        // the counterpart of the range element.
        const int at = range->GetIndex();
        for (int i = 0; i < FChildStyles->Count(); ++i) {
            TNewStyle* child = FChildStyles->GetItem(i);
            // Only unnamed steps get a name, the third one "#3", so a name given by the user
            // survives the next rebuild.
            if (child->GetName().empty()) child->SetName("#" + IntToStr(i + 1));
            // Replaces the child's elements entirely; edits made to them directly last only until
            // the parent's range is rebuilt.
            child->StyleElements()->Assign(FStyleElements);
            if (TStyleElement* e = child->StyleElements()->GetItem(at)) {
                e->SetRangeColor(points.GetItem(i)->RangeColor());
                e->SetRangeSize(points.GetItem(i)->RangeSize());
            }
        }
    }
    endUpdate.Run();
}

void TNewStyle::RangeControlChanged(TStyleElement* Element) {
    // At most one element drives the range. When Element has gained points the others lose theirs;
    // when it has lost its last one, nothing is cleared and UpdateRange finds whichever element
    // still has points.
    if (Element && Element->RangeControlPoints()->Count() > 0)
        for (TStyleElement* e : Elements())
            if (e != Element) e->RangeControlPoints()->Clear();
    UpdateRange();
}

void TNewStyle::DoUpdate(const TClassInfo* ItemClass) {
    if (FDestroying) return;
    // Range steps follow every change of an element.
    for (const TClassInfo* c : {&TPen::StaticClassInfo(), &TFill::StaticClassInfo(), &TSymbol::StaticClassInfo(),
                                &TFont::StaticClassInfo(), &TStyleElements::StaticClassInfo()})
        if (ItemClass == c) {
            RedrawPictures();
            UpdateRange();
            break;
        }
    // Whatever changed is passed on as a change of a style. The parent style therefore sees none
    // of the element classes tested above and does not rebuild its own range because of a child.
    TProjectObject::DoUpdate(&StaticClassInfo());
}

// ---- visibility ----

bool TNewStyle::OwnVisible(TStyleElementTypes DrawTypes, const TDrawContext* Context, int32_t Priority,
                           bool ForChildren) const {
    // One element has to meet every condition by itself: kind, priority, the children mark if
    // asked for, and visibility in the context.
    for (TStyleElement* e : Elements())
        if (Counts(DrawTypes, e) && PriorityMatches(Priority, e) &&
            (!ForChildren || e->Visibility().Contains(E::svChildren)) && e->IsVisible(Context))
            return true;
    return false;
}

bool TNewStyle::IsVisible(TStyleElementTypes DrawTypes, const TDrawContext* Context, int32_t Priority) const {
    if (TNewStyle* parent = ParentStyle(); parent && parent->IsParentVisible(DrawTypes, Context, Priority)) return true;
    return OwnVisible(DrawTypes, Context, Priority, false);
}

bool TNewStyle::IsParentVisible(TStyleElementTypes DrawTypes, const TDrawContext* Context, int32_t Priority) const {
    // Climbs to the top of the tree and counts just the elements marked for children at each
    // level, this style's own included. IsVisible uses it for the ancestors and then counts its
    // own elements with or without the mark.
    if (TNewStyle* parent = ParentStyle(); parent && parent->IsParentVisible(DrawTypes, Context, Priority)) return true;
    return OwnVisible(DrawTypes, Context, Priority, true);
}

namespace {
// Visible when any element is; conditional on the scale when some element's answer depends on
// it and none is visible whatever the scale.
bool VisibleState(const std::vector<TStyleElement*>& Elements, const TDrawContext* Context, bool& ScaleConditional) {
    bool visible = false, conditional = false, visibleAlways = false;
    for (TStyleElement* e : Elements) {
        bool depends = false;
        if (e->GetVisibleState(Context, depends)) {
            visible = true;
            if (!depends) visibleAlways = true;
        }
        if (depends) conditional = true;
    }
    // A pen visible at any scale next to a symbol that depends on the scale gives false. A lone
    // element hidden by its scale limit gives true while the result is false, which tells the
    // caller that another scale could show it.
    ScaleConditional = conditional && !visibleAlways;
    return visible;
}
}  // namespace

bool TNewStyle::GetVisibleState(TStyleElementTypes DrawTypes, const TDrawContext* Context,
                                bool& ScaleConditional) const {
    // DrawTypes is plain membership here; etUnknown does not stand for any kind as it does in
    // IsVisible.
    std::vector<TStyleElement*> considered;
    for (TStyleElement* e : InheritedElements())
        if (DrawTypes.Contains(KindOf(e))) considered.push_back(e);
    for (TStyleElement* e : Elements())
        if (DrawTypes.Contains(KindOf(e))) considered.push_back(e);
    return VisibleState(considered, Context, ScaleConditional);
}

bool TNewStyle::GetParentVisibleState(TStyleElementTypes DrawTypes, const TDrawContext* Context,
                                      bool& ScaleConditional) const {
    std::vector<TStyleElement*> considered;
    for (TStyleElement* e : InheritedElements())
        if (DrawTypes.Contains(KindOf(e))) considered.push_back(e);
    for (TStyleElement* e : Elements())
        if (DrawTypes.Contains(KindOf(e)) && e->Visibility().Contains(E::svChildren)) considered.push_back(e);
    return VisibleState(considered, Context, ScaleConditional);
}

// ---- measures ----

double TNewStyle::Measure(TStyleElementType DrawType, TSizeType SizeType, const TDrawContext* Context,
                          bool Height) const {
    double result = 0;
    auto raise = [&](TStyleElement* e) {
        if (KindOf(e) != DrawType || !e->IsVisible(Context)) return;
        const double size = Height ? e->GetHeight(SizeType, Context) : e->GetWidth(SizeType, Context);
        // Sizes are not added up: the elements lie over each other, so the largest one decides. An
        // inherited pen of 2 and an own pen of 0.5 give 2, and a style with no visible element of
        // the kind gives 0.
        if (size >= result) result = size;
    };
    for (TStyleElement* e : InheritedElements()) raise(e);
    for (TStyleElement* e : Elements()) raise(e);
    return result;
}

double TNewStyle::GetWidth(TStyleElementType DrawType, TSizeType SizeType, const TDrawContext* Context) const {
    return Measure(DrawType, SizeType, Context, false);
}

double TNewStyle::GetHeight(TStyleElementType DrawType, TSizeType SizeType, const TDrawContext* Context) const {
    return Measure(DrawType, SizeType, Context, true);
}

void TNewStyle::GetTextSize(const TDrawContext& Context, std::string_view Text, int32_t& Width, int32_t& Height) const {
    Width = Height = 0;
    auto measure = [&](TStyleElement* e) {
        auto* font = dynamic_cast<TFont*>(e);
        if (!font || !e->IsVisible(&Context)) return;
        int32_t w = 0, h = 0;
        font->GetTextSize(Context, Text, w, h);
        // Width and height are raised separately and may come from different fonts: 100 by 10 and
        // 80 by 14 give 100 by 14.
        Width = std::max(Width, w);
        Height = std::max(Height, h);
    };
    for (TStyleElement* e : InheritedElements()) measure(e);
    for (TStyleElement* e : Elements()) measure(e);
}

// ---- text alignment ----

namespace {
// The alignment the ancestors hand down: each ancestor, outermost first, replaces it with its
// last font drawn for children.
void InheritedAlign(const TNewStyle* Style, TVAlign& VAlign, THAlign& HAlign) {
    VAlign = TVAlign::vaCenter;
    HAlign = THAlign::haCenter;
    std::vector<const TNewStyle*> chain;
    for (const TNewStyle* p = Style->ParentStyle(); p; p = p->ParentStyle()) chain.push_back(p);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        TStyleElement* last = nullptr;
        for (TStyleElement* e : (*it)->Elements())
            if (KindOf(e) == K::etFont && e->Visibility().Contains(E::svChildren)) last = e;
        // An ancestor without a marked font leaves the alignment alone. Below, the current value
        // serves as the default, so a font that does not publish a property passes on what came
        // from further out.
        if (!last) continue;
        VAlign = static_cast<TVAlign>(FontOrd(last, "VAlign", Ord(VAlign)));
        HAlign = static_cast<THAlign>(FontOrd(last, "HAlign", Ord(HAlign)));
    }
}
}  // namespace

THAlign TNewStyle::GetTextHAlign() const {
    TVAlign v;
    THAlign h;
    // The last own font decides over the ancestors. One that does not publish the property resets
    // it to centre instead of keeping the inherited value.
    InheritedAlign(this, v, h);
    for (TStyleElement* e : Elements())
        if (KindOf(e) == K::etFont) h = static_cast<THAlign>(FontOrd(e, "HAlign", Ord(THAlign::haCenter)));
    return h;
}

TVAlign TNewStyle::GetTextVAlign() const {
    TVAlign v;
    THAlign h;
    InheritedAlign(this, v, h);
    for (TStyleElement* e : Elements())
        if (KindOf(e) == K::etFont) v = static_cast<TVAlign>(FontOrd(e, "VAlign", Ord(TVAlign::vaCenter)));
    return v;
}

void TNewStyle::GetTextAlign(TVAlign& VAlign, THAlign& HAlign, double& VSpacing, double& HSpacing) const {
    THAlign inheritedH;
    // Only the vertical alignment is taken from the ancestors. The horizontal one starts at centre
    // and the spacings at 0, until the last own font sets all four.
    InheritedAlign(this, VAlign, inheritedH);
    HAlign = THAlign::haCenter;
    VSpacing = 0;
    HSpacing = 0;
    for (TStyleElement* e : Elements()) {
        if (KindOf(e) != K::etFont) continue;
        VAlign = static_cast<TVAlign>(FontOrd(e, "VAlign", Ord(TVAlign::vaCenter)));
        HAlign = static_cast<THAlign>(FontOrd(e, "HAlign", Ord(THAlign::haCenter)));
        VSpacing = FontFloat(e, "VSpacing");
        HSpacing = FontFloat(e, "HSpacing");
    }
}

// ---- drawing ----

void TNewStyle::DrawPolylines(TCanvas& Canvas, const TPoint* Points, const int32_t* Parts, int32_t PartCount,
                              int32_t Priority) {
    // The canvas overloads have no context, so they test no visibility and leave the inherited
    // elements out.
    for (TStyleElement* e : Elements())
        if (PriorityMatches(Priority, e)) e->DrawPolylines(Canvas, Points, Parts, PartCount);
}

void TNewStyle::DrawPolygons(TCanvas& Canvas, const TPoint* Points, const int32_t* Parts, int32_t PartCount) {
    for (TStyleElement* e : Elements()) e->DrawPolygons(Canvas, Points, Parts, PartCount);
}

void TNewStyle::DrawFills(TCanvas& Canvas, const TPoint* Points, const int32_t* Parts, int32_t PartCount) {
    for (TStyleElement* e : Elements()) e->DrawFills(Canvas, Points, Parts, PartCount);
}

void TNewStyle::DrawSymbols(TCanvas& Canvas, const TPoint* Points, const float* Angles, int32_t PointCount) {
    for (TStyleElement* e : Elements()) e->DrawSymbols(Canvas, Points, Angles, PointCount);
}

void TNewStyle::DrawText(TCanvas& Canvas, const TPoint* Points, const float* Angles, TStrings& Text,
                         int32_t PointCount, bool LabelText) {
    for (TStyleElement* e : Elements()) e->DrawText(Canvas, Points, Angles, Text, PointCount, LabelText);
}

void TNewStyle::DrawPolylines(TCanvas& Canvas, const std::vector<TPoint>& Points, const std::vector<int32_t>& Parts,
                              int32_t Priority) {
    DrawPolylines(Canvas, Points.data(), Parts.data(), static_cast<int32_t>(Parts.size()), Priority);
}

void TNewStyle::DrawPolygons(TCanvas& Canvas, const std::vector<TPoint>& Points, const std::vector<int32_t>& Parts) {
    DrawPolygons(Canvas, Points.data(), Parts.data(), static_cast<int32_t>(Parts.size()));
}

void TNewStyle::DrawFills(TCanvas& Canvas, const std::vector<TPoint>& Points, const std::vector<int32_t>& Parts) {
    DrawFills(Canvas, Points.data(), Parts.data(), static_cast<int32_t>(Parts.size()));
}

void TNewStyle::DrawSymbols(TCanvas& Canvas, const std::vector<TPoint>& Points, const std::vector<float>& Angles) {
    // The count comes from Points; Angles is handed over as a bare pointer, so its length has to
    // fit.
    DrawSymbols(Canvas, Points.data(), Angles.data(), static_cast<int32_t>(Points.size()));
}

void TNewStyle::DrawText(TCanvas& Canvas, const std::vector<TPoint>& Points, const std::vector<float>& Angles,
                         const std::vector<std::string>& Texts) {
    TStringList list;
    for (const std::string& t : Texts) list.Add(t);
    DrawText(Canvas, Points.data(), Angles.data(), list, static_cast<int32_t>(Points.size()), false);
}

std::vector<TStyleElement*> TNewStyle::VisibleForDrawing(const TDrawContext& Context) const {
    std::vector<TStyleElement*> result;
    // Inherited elements come first so that the style's own are drawn over them.
    for (TStyleElement* e : InheritedElements())
        if (e->IsVisible(&Context)) result.push_back(e);
    for (TStyleElement* e : Elements())
        if (e->IsVisible(&Context)) result.push_back(e);
    return result;
}

void TNewStyle::DrawPolylines(const TDrawContext& Context, const TPoint* Points, const int32_t* Parts,
                              int32_t PartCount, int32_t Priority) {
    // Inherited pens draw in the pass of priority 0 whatever pass is asked for.
    for (TStyleElement* e : InheritedElements())
        if (e->Priority() == 0 && e->IsVisible(&Context)) e->DrawPolylines(Context, Points, Parts, PartCount);
    for (TStyleElement* e : Elements())
        if (PriorityMatches(Priority, e) && e->IsVisible(&Context)) e->DrawPolylines(Context, Points, Parts, PartCount);
}

void TNewStyle::DrawPolygons(const TDrawContext& Context, const TPoint* Points, const int32_t* Parts,
                             int32_t PartCount) {
    // Unlike DrawFills, this leaves the inherited elements out.
    for (TStyleElement* e : Elements())
        if (e->IsVisible(&Context)) e->DrawPolygons(Context, Points, Parts, PartCount);
}

void TNewStyle::DrawFills(const TDrawContext& Context, const TPoint* Points, const int32_t* Parts, int32_t PartCount) {
    for (TStyleElement* e : VisibleForDrawing(Context)) e->DrawFills(Context, Points, Parts, PartCount);
}

void TNewStyle::DrawSymbols(const TDrawContext& Context, const TPoint* Points, const float* Angles,
                            int32_t PointCount) {
    for (TStyleElement* e : VisibleForDrawing(Context)) e->DrawSymbols(Context, Points, Angles, PointCount);
}

void TNewStyle::DrawText(const TDrawContext& Context, const TPoint* Points, const float* Angles, TStrings& Text,
                         int32_t PointCount, bool LabelText) {
    for (TStyleElement* e : VisibleForDrawing(Context))
        e->DrawText(Context, Points, Angles, Text, PointCount, LabelText);
}

// ---- samples ----

void TNewStyle::DrawSample(TCanvas& Canvas, const TRect& Rect, TFeatureType FeatureType, const TDrawContext* Context) {
    const TFeatureTypes5 types = FeatureTypeSet(FeatureType);
    const std::vector<TStyleElement*> list = Elements();
    bool fillOrPen = false;
    // With a context each visible fill is drawn. Without one there is no scale to test, so the
    // rule of DrawKindSamples picks among the scale-limited fills.
    if (Context) {
        for (TStyleElement* e : list)
            if (KindOf(e) == K::etFill && e->IsVisible(Context)) {
                e->DrawSample(Canvas, Rect, types, Context);
                fillOrPen = true;
            }
    } else {
        fillOrPen = DrawKindSamples(list, K::etFill, [&](TStyleElement* e) { e->DrawSample(Canvas, Rect, types, nullptr); });
    }
    if (DrawKindSamples(list, K::etPen, [&](TStyleElement* e) { e->DrawSample(Canvas, Rect, types, Context); }))
        fillOrPen = true;
    // If a fill or pen is already in the picture, symbols are told the feature's own types;
    // otherwise they are drawn as on a point, which fills an empty sample.
    const TFeatureTypes5 symbolTypes = fillOrPen ? types : TFeatureTypes5{TFeatureType5::ft5Points};
    const bool symbol = DrawKindSamples(list, K::etSymbol,
                                        [&](TStyleElement* e) { e->DrawSample(Canvas, Rect, symbolTypes, Context); });
    // Fonts are drawn for text, for a symbol feature whose style has no symbol to draw, and when
    // nothing else was drawn, so an area style made of fonts alone does not give a blank sample.
    if (FeatureType == TFeatureType::ftText || (FeatureType == TFeatureType::ftSymbol && !symbol) ||
        (!fillOrPen && !symbol))
        DrawKindSamples(list, K::etFont,
                        [&](TStyleElement* e) { e->DrawSample(Canvas, Rect, {TFeatureType5::ft5Points}, Context); });
}

void TNewStyle::DrawSample(TCanvas& Canvas, const TRect& Rect, TFeatureTypes5 AllowedTypes,
                           const TDrawContext* Context) {
    using F = TFeatureType5;
    const std::vector<TStyleElement*> list = Elements();
    // While this is true a missing kind is replaced by the next: asked for lines, a style with
    // just a symbol still shows the symbol. A request for raster alone starts with false, so
    // nothing stands in there.
    bool nothingYet = !(AllowedTypes == TFeatureTypes5{F::ft5Raster});
    auto sample = [&](K Kind, TFeatureTypes5 Types) {
        const bool drawn =
            DrawKindSamples(list, Kind, [&](TStyleElement* e) { e->DrawSample(Canvas, Rect, Types, Context); });
        if (drawn) nothingYet = false;
        return drawn;
    };
    if (AllowedTypes.Contains(F::ft5Polygons)) sample(K::etFill, {F::ft5Polygons});
    if (AllowedTypes.Contains(F::ft5Lines) || AllowedTypes.Contains(F::ft5Polygons)) sample(K::etPen, AllowedTypes);
    bool symbol = false;
    if (nothingYet || AllowedTypes.Contains(F::ft5Points)) symbol = sample(K::etSymbol, {F::ft5Points});
    if ((AllowedTypes.Contains(F::ft5Points) && !symbol) || nothingYet) sample(K::etFont, {F::ft5Points});
}

void TNewStyle::DrawRangeSample(TCanvas& Canvas, const TRect& Rect, TFeatureType FeatureType) {
    const TFeatureTypes5 types = FeatureTypeSet(FeatureType);
    // The style's own place among its siblings selects the control point: index 2 uses the third
    // point. An element with fewer points shows its ordinary sample.
    const int index = GetIndex();
    for (TStyleElement* e : Elements()) {
        if (e->Visibility().Contains(E::svMaxScale)) continue;
        if (index < e->RangeControlPoints()->Count())
            e->DrawRangeSample(Canvas, Rect, types, index);
        else
            e->DrawSample(Canvas, Rect, types, nullptr);
    }
}

// ---- design window ----

std::unique_ptr<TBitmap> TNewStyle::MakeDesignPicture(bool Large, TFeatureTypes5 AllowedTypes) {
    const int32_t size = Large ? 32 : 16;
    std::unique_ptr<TBitmap> bitmap = NewBitmap(size, size, pf24bit);
    TCanvas& canvas = *bitmap->Canvas();
    // The whole bitmap first gets the transparent colour, which the pixels outside the sample
    // keep. The sample rectangle is smaller than the bitmap: 30 by 30 in 32, or 15 by 13 in 16.
    canvas.Brush.Color = TStyleElement::DesignTransparentColor;
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(TRect{0, 0, size, size});
    DrawSample(canvas, Large ? TRect{0, 0, 30, 30} : TRect{0, 1, 15, 14}, AllowedTypes, nullptr);
    return bitmap;
}

int32_t TNewStyle::DesignPictureIndex(bool Large, TFeatureTypes5 AllowedTypes) {
    // The low three bits of the type mask select one of eight slots, so masks 5 and 13 share slot
    // 5. The reference writes the new index straight back into the cache.
    int32_t& cached = (Large ? FLargeDesignPictureIndex : FSmallDesignPictureIndex)[AllowedTypes.Mask() & 7];
    if (cached < 0)
        if (const TStylePictureList& list = PictureList())
            cached = list(*MakeDesignPicture(Large, AllowedTypes), Large, -1);
    return cached;
}

int32_t TNewStyle::GetSmallDesignPictureIndex(TFeatureTypes5 AllowedTypes) {
    return DesignPictureIndex(false, AllowedTypes);
}

int32_t TNewStyle::GetLargeDesignPictureIndex(TFeatureTypes5 AllowedTypes) {
    return DesignPictureIndex(true, AllowedTypes);
}

void TNewStyle::RedrawPictures() {
    const TStylePictureList& list = PictureList();
    if (!list) return;
    // Only pictures asked for before are drawn again, and each goes back to its old index, so
    // indexes handed out earlier stay valid.
    for (bool large : {false, true})
        for (uint64_t types = 0; types < 8; ++types)
            if (int32_t index = (large ? FLargeDesignPictureIndex : FSmallDesignPictureIndex)[types]; index >= 0)
                list(*MakeDesignPicture(large, TFeatureTypes5::FromMask(types)), large, index);
}

namespace {

std::vector<TNewStyle*> StylesOf(const std::vector<TObject*>& List) {
    // Other objects are dropped silently, so a mixed drag of styles and elements can be passed on
    // as it is.
    std::vector<TNewStyle*> result;
    for (TObject* obj : List)
        if (auto* style = dynamic_cast<TNewStyle*>(obj)) result.push_back(style);
    return result;
}

// Frees styles the user deleted from the design window, after asking.
void DeleteStylesAsked(const std::vector<TNewStyle*>& Styles) {
    if (Styles.empty()) return;
    const std::string question = Styles.size() == 1 ? "Delete style \"" + Styles.front()->GetName() + "\"?"
                                                    : std::string("Delete selected styles ?");
    if (MessageDlg(question, mtConfirmation, mbYesNo) != mrYes) return;
    for (TNewStyle* style : Styles) style->Free();
}

// Styles dragged from another project are copied with one duplicate decision for all of them.
void CopyOrMove(const std::vector<TObject*>& Source, TNewStyles* Target, TProject* Project, int Index, bool Copy) {
    TDupAction action = TDupAction::dupAsk;
    for (TNewStyle* style : StylesOf(Source)) {
        // Within the project the style object itself is moved, so pointers to it keep working. A
        // style of another project is ignored unless Copy is set.
        if (style->Project() == Project) {
            style->SetCollection(Target);
            if (Index >= 0 && Index < Target->Count()) style->SetIndex(Index);
        } else if (Copy) {
            Target->CopyStyle(style, false, action);
        }
    }
}

}  // namespace

std::vector<std::string> TNewStyle::DesignPopupItems(const std::vector<TObject*>& List) {
    // The command later arrives with nothing but its text, so the selection is kept on the
    // collection for DesignPopupCommand.
    if (GetCollection()) static_cast<TMapObjects*>(GetCollection())->SelectedObjects() = List;
    std::vector<std::string> items;
    if (FGroup && List.size() <= 1) {
        items.push_back("New/Style");
        items.push_back("New/Group");
    }
    if (List.size() == 1) {
        items.push_back("Properties");
        items.push_back("Rename");
        items.push_back("Duplicate");
    }
    items.push_back("Delete");
    if (FGroup) items.push_back("Delete unused");
    return items;
}

void TNewStyle::DesignPopupCommand(const std::string& Item) {
    std::vector<TObject*> selected;
    if (GetCollection()) selected = static_cast<TMapObjects*>(GetCollection())->SelectedObjects();
    if (selected.empty()) selected.push_back(this);
    const std::vector<TNewStyle*> styles = StylesOf(selected);
    if (Item == "New/Style" || Item == "New/Group") {
        // The node is opened first so that the new style has a visible node when its name is
        // edited.
        ExpandDesignNode(*this);
        TNewStyle* style = Item == "New/Group" ? FChildStyles->NewGroup("New group") : FChildStyles->New("New style");
        EditNewDesignName(*style);
    } else if (Item == "Properties") {
        PropertiesDlg();
    } else if (Item == "Duplicate") {
        for (TNewStyle* style : styles) style->Duplicate();
    } else if (Item == "Delete") {
        // This style may be among those freed, so nothing after this call may touch a member.
        DeleteStylesAsked(styles);
    } else if (Item == "Delete unused") {
        if (MessageDlg("Delete unused styles ?", mtConfirmation, mbYesNo) != mrYes) return;
        for (TNewStyle* style : styles) style->ChildStyles()->DeleteUnused();
    }
}

int TNewStyle::Compare(const TMapObject* MapObject) const {
    auto* other = dynamic_cast<const TNewStyle*>(MapObject);
    if (other && !ParentStyle() && !other->ParentStyle()) return CompareText(GetName(), other->GetName());
    return TProjectObject::Compare(MapObject);
}

bool TNewStyle::DragAccept(const std::vector<TObject*>& Source, bool AsChild) const {
    if (Source.empty()) return false;
    for (TObject* obj : Source)
        if (obj == this) return false;
    if (!AsChild) {
        // A drop beside this style is a drop into the list that holds it, so the owner decides:
        // the parent style, or at the top level the collection, which takes styles only.
        if (TNewStyle* parent = ParentStyle()) return parent->DragAccept(Source, true);
        auto* list = dynamic_cast<TNewStyles*>(GetCollection());
        return list && list->DragAccept(Source);
    }
    for (TObject* obj : Source) {
        if (dynamic_cast<TStyleElement*>(obj)) continue;
        auto* style = dynamic_cast<TNewStyle*>(obj);
        // Elements fit into any style, styles only into a group. A style that is an ancestor of
        // this one is refused, since it would end up below itself.
        if (!style || !FGroup || style->IsParentOf(this)) return false;
    }
    return true;
}

void TNewStyle::DragDrop(const std::vector<TObject*>& Source, bool AsChild) {
    if (!DragAccept(Source, AsChild)) return;
    if (!AsChild) {
        // Beside this style: moved into its collection at its place; copied only into the
        // collection of a parent style.
        if (auto* list = dynamic_cast<TNewStyles*>(GetCollection()))
            CopyOrMove(Source, list, Project(), GetIndex(), ParentStyle() != nullptr);
        return;
    }
    // Elements are copied in, not moved, and those already in this style are skipped. The range is
    // rebuilt once after the loop, so the child styles get the new elements too.
    bool elementAdded = false;
    for (TObject* obj : Source)
        if (auto* element = dynamic_cast<TStyleElement*>(obj); element && element->Style() != this) {
            FStyleElements->CopyElement(element);
            elementAdded = true;
        }
    if (elementAdded && RangeElement()) UpdateRange();
    CopyOrMove(Source, FChildStyles, Project(), -1, true);
}

// ---- the collection ----

TNewStyles* TNewStyles::CreateMain(TProject* Project) {
    return Project ? Construct<TNewStyles>(Project, ItemClassOf<TNewStyle>())
                   : Construct<TNewStyles>(ItemClassOf<TNewStyle>());
}

TNewStyle* TNewStyles::ParentStyle() const { return dynamic_cast<TNewStyle*>(Parent()); }

TNewStyle* TNewStyles::New(const std::string& Name) {
    // The unique name is worked out before Add, so the new entry does not take part in the
    // comparison. An empty name stays empty.
    const std::string name = Name.empty() ? std::string() : GetUniqueName(Name, false);
    TNewStyle* style = Add();
    style->SetName(name);
    style->SetIsNew(true);
    Changed();
    return style;
}

TNewStyle* TNewStyles::NewGroup(const std::string& Name) {
    TNewStyle* style = New(Name);
    style->SetGroup(true);
    return style;
}

void TNewStyles::DeleteByName(const std::string& Name) {
    if (TNewStyle* style = GetByName(Name)) style->Free();
    Changed();
}

void TNewStyles::DeleteById(int32_t Id) {
    if (TNewStyle* style = GetById(Id)) style->Free();
    Changed();
}

TNewStyle* TNewStyles::GetById(int32_t Id) const {
    for (int i = 0; i < Count(); ++i) {
        TNewStyle* style = GetItem(i);
        if (style->GetId() == Id) return style;
        // The search goes down into the child styles, whereas GetByName stays on its own level:
        // the same name may occur in several groups.
        if (TNewStyle* child = style->ChildStyles()->GetById(Id)) return child;
    }
    return nullptr;
}

TNewStyle* TNewStyles::GetByName(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(GetItem(i)->GetName(), Name)) return GetItem(i);
    return nullptr;
}

TNewStyle* TNewStyles::CopyStyle(TNewStyle* Style, bool KeepStructure) {
    // dupSkip as the preset decision means that no question is asked and an existing style of the
    // same name is returned unchanged.
    TDupAction action = TDupAction::dupSkip;
    return CopyStyle(Style, KeepStructure, action);
}

TNewStyle* TNewStyles::CopyStyle(TNewStyle* Style, bool KeepStructure, TDupAction& DupAction) {
    if (!Style) return nullptr;
    TNewStyles* target = this;
    if (KeepStructure) {
        std::vector<TNewStyle*> groups;
        // Collects the enclosing groups from the inside out and recreates them from the outside
        // in, reusing groups found by name. A style in Roads, Major lands in Roads, Major here as
        // well. The climb stops at the first ancestor that is no group.
        for (TNewStyle* p = Style->ParentStyle(); p && p->Group(); p = p->ParentStyle()) groups.push_back(p);
        for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
            TNewStyle* group = target->GetByName((*it)->GetName());
            if (!group) {
                group = target->New((*it)->GetName());
                group->SetGroup(true);
            }
            target = group->ChildStyles();
        }
    }
    const std::string name = Style->GetName();
    // This project's own standard style is met as a duplicate rather than replaced by a copy.
    if (SameText(name, "Default") && target == this && !ParentStyle()) DefaultStyle();
    // The search covers just the target level. A copy made under a new name keeps it because
    // Assign leaves a given name alone, while a replaced style keeps its identity, so references
    // to it now show the new look.
    TNewStyle* existing = target->GetByName(name);
    if (!existing) {
        TNewStyle* copy = target->New(name);
        copy->Assign(Style);
        return copy;
    }
    switch (AskDuplicateObjectName(name, DupAction)) {
        case TDupAction::dupUnique: {
            TNewStyle* copy = target->New(name);
            copy->Assign(Style);
            return copy;
        }
        case TDupAction::dupReplace: existing->Assign(Style); return existing;
        default: return existing;
    }
}

std::vector<std::string> TNewStyles::DesignPopupItems(const std::vector<TObject*>& List) {
    SelectedObjects() = List;
    return {"New/Style", "New/Group", "Delete unused"};
}

void TNewStyles::DesignPopupCommand(const std::string& Item) {
    if (Item == "New/Style" || Item == "New/Group") {
        ExpandDesignNode(*this);
        TNewStyle* style = Item == "New/Group" ? NewGroup("New group") : New("New style");
        EditNewDesignName(*style);
    } else if (Item == "Delete unused") {
        if (MessageDlg("Delete unused styles ?", mtConfirmation, mbYesNo) == mrYes) DeleteUnused();
    }
}

bool TNewStyles::DragAccept(const std::vector<TObject*>& Source) const {
    return !Source.empty() && StylesOf(Source).size() == Source.size();
}

void TNewStyles::DragDrop(const std::vector<TObject*>& Source, int Index) {
    if (DragAccept(Source)) CopyOrMove(Source, this, Project(), Index, true);
}

void TNewStyles::GetNames(TStrings& List) const {
    List.Clear();
    AddNames(List, std::string());
}

void TNewStyles::AddNames(TStrings& List, const std::string& Indent) const {
    for (int i = 0; i < Count(); ++i) {
        TNewStyle* style = GetItem(i);
        List.AddObject(Indent + style->GetName(), style);
        // Each level is indented by two spaces, and children are listed for groups only. The style
        // goes along as the object, so a caller need not parse the indented name.
        if (style->Group()) style->ChildStyles()->AddNames(List, Indent + "  ");
    }
}

void TNewStyles::DeleteUnused() {
    // Goes backwards so that a removal does not shift entries still to come; the test against
    // Count covers a Free that removed more than one. Children are not pruned separately: a group
    // kept for one used child keeps its unused ones too.
    for (int i = Count() - 1; i >= 0; --i)
        if (i < Count() && !Used(GetItem(i))) GetItem(i)->Free();
}

TNewStyle* TNewStyles::DefaultStyle() {
    // The lookup by name makes these methods repeatable: the style is created on first demand, and
    // one the user has changed is returned as it is.
    if (TNewStyle* style = GetByName("Default")) return style;
    TNewStyle* style = New("Default");
    for (K kind : {K::etPen, K::etSymbol, K::etFont}) style->StyleElements()->Add(kind);
    return style;
}

TNewStyle* TNewStyles::DefaultSelection() {
    if (TNewStyle* style = GetByName("Default selection")) return style;
    TNewStyle* style = New("Default selection");
    MakeSelectionStyle(style, 0x2474FF, false);
    return style;
}

TNewStyle* TNewStyles::DefaultHighlight() {
    if (TNewStyle* style = GetByName("Default highlight")) return style;
    // The selection style comes first in the list; a vertex pen the user gave it stays: making
    // one standard style must not edit another.
    DefaultSelection();
    TNewStyle* style = New("Default highlight");
    MakeSelectionStyle(style, 0x2424FF, true);
    return style;
}

void TNewStyle::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TProjectObject::DesignGetPopup(Popup, List);
    AddPopupKeys(Popup, DesignPopupItems(List));
}

void TNewStyle::DesignPopupClick(int Command) { DesignPopupCommand(DesignPopupKeyOf(*this, Command)); }

// ---- design tree: a group style's children are nodes; elements show only in the list ----

namespace {

constexpr int StyleGroupImage = 9;
constexpr int StyleImage = 10;
constexpr int StyleItemImage = 2;
constexpr int ShapesImage = 54;
constexpr int HatchesImage = 55;

}  // namespace

TTreeNode* TNewStyle::MakeNode(TTreeNode* Parent) {
    if (!Parent || !Parent->Owner()) return nullptr;
    const int image = FGroup ? StyleGroupImage : StyleImage;
    TTreeNode* node = Parent->Owner()->AddChild(Parent, GetName(), this);
    node->SetImageIndex(image);
    node->SetSelectedIndex(image);
    // The placeholder carries no data and lets the node be expanded. LoadNodes recognises it by
    // the missing data and removes it before it adds the real children.
    if (FGroup && !Expanded()) Parent->Owner()->AddChild(node, "No styles");
    return node;
}

TListItem* TNewStyle::MakeItem() { return MakeNamedItem(StyleItemImage); }

void TNewStyle::LoadNodes(TTreeNode* Parent) {
    if (!Parent) return;
    TDesignUpdate bracket;
    if (TTreeNode* first = Parent->GetFirstChild()) {
        // A first child with data means that the nodes are loaded already, so a second call adds
        // nothing.
        if (first->Data()) return;
        first->Delete();
    }
    if (FGroup && FChildStyles)
        for (int i = 0; i < FChildStyles->Count(); ++i) FChildStyles->GetItem(i)->DesignNode();
}

void TNewStyle::LoadItems() {
    TListView* view = DesignListView();
    if (!view) return;
    TDesignUpdate bracket;
    if (FGroup && FChildStyles)
        for (int i = 0; i < FChildStyles->Count(); ++i) FChildStyles->GetItem(i)->DesignItem();
    if (FStyleElements)
        for (int i = 0; i < FStyleElements->Count(); ++i)
            if (TStyleElement* element = FStyleElements->GetItem(i)) element->DesignItem();
}

void TNewStyles::LoadNodes(TTreeNode* Parent) {
    if (!Parent || !Parent->Owner()) return;
    // Only the top collection of a project adds the entries for shapes and hatches; nested or
    // projectless ones load as ordinary collections.
    if (ParentStyle() || !Project()) {
        TProjectObjects::LoadNodes(Parent);
        return;
    }
    TDesignUpdate bracket;
    if (TTreeNode* first = Parent->GetFirstChild()) {
        if (first->Data()) return;
        first->Delete();
    }
    TTreeView& tree = *Parent->Owner();
    if (TShapes* shapes = Project()->Shapes()) {
        TTreeNode* node = tree.AddChild(Parent, "Shapes", shapes);
        node->SetImageIndex(ShapesImage);
        node->SetSelectedIndex(ShapesImage);
        tree.AddChild(node, "No groups");
        shapes->SetDesignNode(node);
    }
    if (THatches* hatches = Project()->Hatches()) {
        TTreeNode* node = tree.AddChild(Parent, "Hatches", hatches);
        node->SetImageIndex(HatchesImage);
        node->SetSelectedIndex(HatchesImage);
        hatches->SetDesignNode(node);
    }
    for (int i = 0; i < Count(); ++i) GetItem(i)->DesignNode();
    SortDesignNodes(Parent);
}

void TNewStyles::LoadItems() {
    TProjectObjects::LoadItems();
    if (TListView* view = DesignListView(); view && !ParentStyle())
        view->Sort([](const TListItem* A, const TListItem* B) {
            auto* a = dynamic_cast<TNewStyle*>(A->Data());
            auto* b = dynamic_cast<TNewStyle*>(B->Data());
            // An item that is no style compares as equal to everything, so it gives no order of
            // its own.
            return a && b && a->Compare(b) < 0;
        });
}

void TNewStyles::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TProjectObjects::DesignGetPopup(Popup, List);
    AddPopupKeys(Popup, DesignPopupItems(List));
}

void TNewStyles::DesignPopupClick(int Command) { DesignPopupCommand(PopupCommandKey(Command)); }

}  // namespace tarvik
