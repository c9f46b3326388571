#include "drawing/DrawView.h"

#include "core/MapObjects.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapGrid.h"
#include "drawing/MapView.h"
#include "features/CustomFeatures.h"
#include "features/GeoFeature.h"
#include "features/GridBlocks.h"
#include "geometry/CompGeom.h"
#include "layout/Page.h"
#include "platform/os/Clock.h"
#include "platform/os/Graphics.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/Project.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "storage/PageFile.h"
#include "storage/RTree.h"
#include "symbology/Display.h"
#include "symbology/GeoQueries.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <type_traits>

namespace tarvik {

namespace {

using DrawPass = TStyleElementType;

// The first-round passes of a view with smart ordering, in drawing order.
constexpr DrawPass SmartOrderingPasses[] = {DrawPass::etImage, DrawPass::etFill, DrawPass::etPen,
                                            DrawPass::etSymbol, DrawPass::etFont};

bool RectHasArea(const TRect& R) { return R.Left < R.Right && R.Top < R.Bottom; }

// Restores what a round changed on the target and canvas, also when the round fails.
class TDrawRoundGuard {
public:
    TDrawRoundGuard(TDrawTarget& Target, TLabelSites& Sites) : FTarget(Target) { FTarget.SetMapLabels(&Sites); }
    ~TDrawRoundGuard() {
        if (FSavedCanvas) FSavedCanvas->Restore();
        FTarget.SetMapLabels(nullptr);
        // A clip rectangle applies to one draw; a restart follows a new position, drawn whole.
        FTarget.SetClipRect(TRect{});
    }
    TDrawRoundGuard(const TDrawRoundGuard&) = delete;
    TDrawRoundGuard& operator=(const TDrawRoundGuard&) = delete;
    void SaveCanvas(TCanvas* Canvas) {
        FSavedCanvas = Canvas;
        Canvas->Save();
    }

private:
    TDrawTarget& FTarget;
    TCanvas* FSavedCanvas = nullptr;
};

// What a part of a draw is, for its failure: a text, or what makes it (the text is made only
// when the part fails).
template <class TWhat>
std::string PartName(const TWhat& What) {
    if constexpr (std::is_invocable_v<const TWhat&>)
        return What();
    else
        return std::string(What);
}

// Runs one part of a draw; a failure (other than a stop) is recorded on the target and the
// draw goes on without that part. True when the part ran through.
template <class TWhat, class TPart>
bool DrawPartGuarded(TDrawTarget& Target, const TWhat& What, TPart&& Part, std::string* Error = nullptr,
                     bool* IndexDamage = nullptr) {
    try {
        Part();
        return true;
    } catch (const EAbort&) {
        throw;
    } catch (const ESpatialIndexDamage& E) {
        // Reported as any failure until the index is built again and the display drawn with it.
        if (IndexDamage) *IndexDamage = true;
        Target.AddDrawFailure(PartName(What), E.what());
        if (Error) *Error = E.what();
    } catch (const std::exception& E) {
        Target.AddDrawFailure(PartName(What), E.what());
        if (Error) *Error = E.what();
    }
    return false;
}

// The spatial index a display's search failed in is marked for rebuilding: the query index
// for a query's display, the features index for a class's.
void MarkIndexOf(TDisplay& Display) {
    TGeoFeature* Class = Display.GeoFeature();
    TTarvikSQLite* Db = Class ? Class->ProjectDatabase() : nullptr;
    if (!Db) return;
    if (auto* Query = dynamic_cast<TGeoQuery*>(Display.Feature()))
        Db->MarkIndexDamaged(true, Query->ThemeId());
    else
        Db->MarkIndexDamaged(false, Class->TarvikClass() ? Class->TarvikClass()->ClassId : 0);
}

}  // namespace

TDisplayDrawSettings DisplayDrawSettings(TDisplay& Display) {
    TDisplayDrawSettings s;
    s.DisplayId = Display.GetId();
    s.AllowedTypes = Display.AllowedTypes();
    s.DrawTags = Display.DrawTags();
    s.SymbolWithLabel = Display.SymbolWithLabel();
    s.ShowPolysForRaster = Display.ShowPolysForRaster();
    s.AutoLabels = Display.AutoLabels();
    s.AllowOverlappingLabels = Display.AllowOverlappingLabels();
    s.LabelPriority = Display.LabelPriority();
    s.OrientedLabels = Display.OrientedLabels();
    s.DuplicateLabels = Display.DuplicateLabels();
    s.TightLabels = Display.TightLabels();
    // The display's "Label features with" choice: a column, a part of the stored label or the id.
    s.GetLabel = [&Display](int64_t Id, const std::string& LabelStr) { return Display.GetLabel(Id, LabelStr); };
    return s;
}

TViewDrawer::TViewDrawer(TDrawTarget& Target) : FTarget(Target) {}

TDisplayDrawSettings& TViewDrawer::SettingsOf(TDisplay& Display) {
    auto it = FSettings.find(&Display);
    if (it == FSettings.end()) {
        it = FSettings.emplace(&Display, DisplayDrawSettings(Display)).first;
        FDisplaysById[it->second.DisplayId] = &Display;
    }
    return it->second;
}

// ---- the round trip ----

void TViewDrawer::FillBackground(TMapView& View) {
    TDrawTarget& T = FTarget;
    if (T.ClipRect().Left != T.ClipRect().Right || View.BgColor() == clNone) return;
    TCanvas& C = *T.Canvas();
    C.Brush.Color = View.BgColor();
    C.Brush.Style = bsSolid;
    C.FillRect(TRect{T.PiXOffset(), T.PiYOffset(), T.PiXOffset() + T.PiWidth(), T.PiYOffset() + T.PiHeight()});
    if (TCanvas* U = T.UpdateCanvas()) {
        U->Brush.Color = View.BgColor();
        U->Brush.Style = bsSolid;
    }
}

void TViewDrawer::DrawRoundPasses(TMapView& View, bool AfterLabels) {
    if (!View.SmartOrdering()) {
        DrawDisplayPass(View, DrawPass::etUnknown, AfterLabels);
        return;
    }
    for (DrawPass pass : SmartOrderingPasses) {
        if (FTarget.Aborted()) return;
        DrawDisplayPass(View, pass, AfterLabels);
    }
}

void TViewDrawer::DrawRound(TMapView& View) {
    TDrawTarget& T = FTarget;
    if (!T.Canvas()) return;
    FillBackground(View);
    CheckAutoRegen();
    CheckDbSync();
    CheckDbFetch();
    T.CheckVisibleRect(false);
    T.SetDrawRect(T.VisibleRect());
    T.SetPiDrawRect(TRect{T.PiXOffset(), T.PiYOffset(), T.PiXOffset() + T.PiWidth(), T.PiYOffset() + T.PiHeight()});
    const TRect Clip = T.ClipRect();
    if (Clip.Left < Clip.Right) {
        TDRect R;
        IntersectDRects(T.DrawRect(), T.PixRectToMapRect(Clip), R);
        T.SetDrawRect(R);
        TRect P;
        IntersectRects(T.PiDrawRect(), Clip, P);
        T.SetPiDrawRect(RectHasArea(P) ? P : TRect{});
    }
    TDrawRoundGuard Guard(T, FSites);
    if (T.ClipMap()) {
        Guard.SaveCanvas(T.Canvas());
        const TRect& P = T.PiDrawRect();
        T.Canvas()->IntersectClipRect(TRect{P.Left, P.Top, P.Right + 1, P.Bottom + 1});
    }
    FSites.Clear();
    FSites.FBoundRect = T.PiDrawRect();
    FSettings.clear();
    FDisplaysById.clear();
    FDrawnLabels.clear();
    FFailed.clear();
    FLastCopy = Clock().TickCount();
    FLastPageRelease = FLastCopy;
    T.SetDrawCount(0);
    T.SetDrawnEntities(0);
    T.SetDelta(1);

    DrawRoundPasses(View, false);
    // The user sees the map without labels while they are placed.
    if (T.UpdateCanvas() && RectHasArea(T.PiDrawRect())) CopyToUpdateCanvas(T.PiDrawRect());
    if (!T.Aborted() && FSites.Count() > 0) {
        FTarget.YieldToMessages();
        if (!T.Aborted()) DrawPartGuarded(T, "placing the labels", [&] { DrawLabels(); });
    }
    FSites.Clear();
    DrawRoundPasses(View, true);
    if (!T.Aborted()) {
        TGridSettings Grid;
        Grid.GridType = View.GridType();
        Grid.GridTicks = View.GridTicks();
        Grid.GridInterval = View.GridInterval();
        Grid.GridTickLength = View.GridTickLength();
        Grid.GridText = View.GridText();
        Grid.GridStyle = View.GridStyle();
        DrawPartGuarded(T, "drawing the grid", [&] { DrawGrid(T, Grid); });
    }
}

void TViewDrawer::DrawDisplayPass(TMapView& View, TStyleElementType DrawType, bool AfterLabels) {
    TDrawTarget& T = FTarget;
    if (!T.Canvas() || T.Aborted()) return;
    if (TMapView* Parent = View.ParentView(); Parent && View.DrawParentDisplays()) {
        DrawDisplayPass(*Parent, DrawType, AfterLabels);
        if (T.Aborted()) return;
    }
    TDisplays* Displays = View.Displays();
    if (!Displays) return;
    auto EachDisplay = [&](int32_t Priority) {
        for (int i = 0; i < Displays->Count() && !T.Aborted(); ++i)
            DrawDisplay(*Displays->GetItem(i), DrawType, Priority, AfterLabels);
    };
    if (!View.SmartOrdering()) {
        EachDisplay(-10);
        return;
    }
    if (DrawType == DrawPass::etFont) {
        EachDisplay(0);
        return;
    }
    for (int32_t Priority = -5; Priority <= 5 && !T.Aborted(); ++Priority) EachDisplay(Priority);
}

void TViewDrawer::DrawDisplay(TDisplay& Display, TStyleElementType DrawType, int32_t Priority, bool AfterLabels) {
    TDrawTarget& T = FTarget;
    // A display that failed is left out of the rest of this draw; the others are drawn.
    if (FFailed.count(&Display)) return;
    const TMapRef<TDisplay> holdDisplay(&Display);
    if (!Display.IsGroup()) {
        TCanvas* C = T.Canvas();
        if (C) C->Save();
        std::string Error;
        bool IndexDamage = false;
        // Every display is drawn in many passes: its path is looked up only when it fails.
        const bool Drawn = DrawPartGuarded(
            T, [&Display] { return "drawing display " + Display.GetPath(); },
            [&] { DrawMemberDisplay(Display, DrawType, Priority, AfterLabels); }, &Error, &IndexDamage);
        if (C) C->Restore();
        if (IndexDamage) MarkIndexOf(Display);
        if (!Drawn) {
            FFailed.insert(&Display);
            Display.SetDrawError(Error);
        } else if (!Display.DrawError().empty() && !T.Aborted()) {
            Display.SetDrawError(std::string());
        }
        return;
    }
    DrawMemberDisplay(Display, DrawType, Priority, AfterLabels);
}

void TViewDrawer::DrawMemberDisplay(TDisplay& Display, TStyleElementType DrawType, int32_t Priority,
                                    bool AfterLabels) {
    TDrawTarget& T = FTarget;
    TDisplayDrawSettings& Settings = SettingsOf(Display);
    if (Priority <= -5 && (DrawType == DrawPass::etImage || DrawType == DrawPass::etUnknown))
        Settings.FillLabelsCollected = Settings.PenLabelsCollected = Settings.SymbolLabelsCollected = false;
    const TDrawContext Context = T.DrawContext();
    if (Display.DrawAfterLabels() != AfterLabels || !Display.IsVisible(&Context, false, Priority)) return;
    if (Display.IsGroup()) {
        TDisplays* Children = Display.ChildDisplays();
        for (int i = 0; Children && i < Children->Count() && !T.Aborted(); ++i)
            DrawDisplay(*Children->GetItem(i), DrawType, Priority, AfterLabels);
        return;
    }
    TCustomFeature* Feature = Display.Feature();
    if (!Feature || Feature->IsEmpty() || !Display.CanDraw(&Context, DrawType, Priority)) return;
    const TMapRef<TCustomFeature> holdFeature(Feature);
    const TMapRef<TNewStyle> holdStyle(Display.NewStyle());
    // Features saved since the spatial index was last brought up to date must be found by the search.
    if (TGeoFeature* Class = Display.GeoFeature(); Class && Class->TarvikClass())
        if (TTarvikSQLite* Db = Class->ProjectDatabase(); Db && Db->NeedsRSync) Db->SyncRTree();
    T.SetDrawDisplay(&Display);
    T.SetDrawPriority(Priority);
    T.SetDoDrawAutoText(false);
    T.SetDrawAutoTextOnly(false);
    // The grid units of the class's own spatial index.
    T.Accuracy = Feature->IndexAccuracy();
    T.SearchRect = DRectToI64Rect(T.DrawRect(), T.Accuracy);
    const double MapVersion = Feature->Project() ? Feature->Project()->MapVersion() : 5;
    // Classes of the older store are walked through their grid blocks.
    TGridBlock* GridRoot = !Feature->RTree() && Feature->HasGrid() ? Feature->Grid().Root.get() : nullptr;
    Display.BeginDraw();
    TScopeGuard endDraw([&] {
        Display.EndDraw();
        T.SetDrawDisplay(nullptr);
    });
    {
        TEntityDrawer Drawer(T, Settings);
        Drawer.OnDrawnRect = [this](const TDRect& R) { UpdateDrawnRect(R); };
        Drawer.DrawDisplayStep(DrawType, GridRoot, MapVersion > 0 ? MapVersion : 5);
    }
    endDraw.Run();
}

// ---- bringing what is shown up to date ----

// Copies of the lists: a regeneration or synchronisation may read them again.
void TViewDrawer::CheckAutoRegen() {
    const std::vector<TGeoQuery*> Queries = FTarget.AllVisibleGeoQueries();
    for (TGeoQuery* Q : Queries)
        DrawPartGuarded(FTarget, "regenerating query " + Q->GetPath(), [Q] { Q->CheckAutoRegen(); });
}

void TViewDrawer::CheckDbSync() {
    const std::vector<TGeoFeature*> Classes = FTarget.AllVisibleGeoFeatures();
    for (TGeoFeature* F : Classes)
        DrawPartGuarded(FTarget, "synchronising feature class " + F->GetPath(), [F] { F->CheckDbSync(); });
}

void TViewDrawer::CheckDbFetch() {
    const std::vector<TGeoFeature*> Classes = FTarget.AllVisibleGeoFeatures();
    for (TGeoFeature* F : Classes)
        DrawPartGuarded(FTarget, "fetching feature class " + F->GetPath(), [F] { F->CheckDbFetch(); });
}

// ---- progressive copies and messages ----

void TViewDrawer::CopyToUpdateCanvas(const TRect& Source) {
    TDrawTarget& T = FTarget;
    TCanvas* U = T.UpdateCanvas();
    if (!U || U == T.Canvas()) return;
    // Every edge shrinks by the supersampling factor, so the copy keeps its place and size.
    const int32_t S = std::max(T.SubScale(), 1);
    const TRect Dest{Source.Left / S + T.UpdatePiXOffset(), Source.Top / S + T.UpdatePiYOffset(),
                     Source.Right / S + T.UpdatePiXOffset(), Source.Bottom / S + T.UpdatePiYOffset()};
    U->CopyRect(Dest, *T.Canvas(), Source);
    ++FCopyCount;
}

void TViewDrawer::ReleaseIndexPages() {
    TDisplay* Display = FTarget.DrawDisplay();
    TCustomFeature* Feature = Display ? Display->Feature() : nullptr;
    if (Feature && Feature->RTree() && Feature->RTree()->PageFile()) Feature->RTree()->PageFile()->ReleaseResidentPages();
}

void TViewDrawer::UpdateDrawnRect(const TDRect& R) {
    TDrawTarget& T = FTarget;
    T.SetDrawCount(T.DrawCount() + 1);
    if (T.Aborted()) return;
    // A draw over a large class walks its whole spatial-index file; the pages walked go back to
    // the file cache now and then, so the draw holds no more of the file than it read lately.
    const uint32_t Tick = Clock().TickCount();
    if (Tick - FLastPageRelease > ProgressiveCopyMs) {
        FLastPageRelease = Tick;
        ReleaseIndexPages();
    }
    if (T.UpdateCanvas() && T.DoUpdates()) {
        // The entity routines have added R to NotUpdated already; R only names the batch.
        (void)R;
        const uint32_t Now = Clock().TickCount();
        if (Now - FLastCopy > ProgressiveCopyMs) {
            FLastCopy = Now;
            TRect P;
            IntersectRects(T.NotUpdated(), T.PiDrawRect(), P);
            T.SetNotUpdated(TRect{});
            if (RectHasArea(P)) {
                T.DrawZoomBox();
                CopyToUpdateCanvas(P);
                T.DrawZoomBox();
            }
        }
    }
    // The owner takes its messages between batches (and decides how often to look).
    if (T.ProcessMessages()) FTarget.YieldToMessages();
}

// ---- labels ----

void TViewDrawer::DrawGathered(TDisplay* Display, std::vector<TPoint>& Symbols, std::vector<TPoint>& Texts,
                               std::vector<float>& Angles, std::vector<std::string>& Strings) {
    if (Display && !Texts.empty()) {
        if (Display->SymbolWithLabel() && !Symbols.empty()) {
            const std::vector<float> NoTurn(Symbols.size(), 0.0f);
            Display->DrawSymbols(FTarget.DrawContext(), Symbols.data(), NoTurn.data(), int32_t(Symbols.size()));
        }
        TStringList List;
        for (const std::string& s : Strings) List.Add(s);
        Display->DrawText(FTarget.DrawContext(), Texts.data(), Angles.data(), List, int32_t(Texts.size()), true);
    }
    Symbols.clear();
    Texts.clear();
    Angles.clear();
    Strings.clear();
}

void TViewDrawer::DrawLabels() {
    TDrawTarget& T = FTarget;
    const bool Printing = T.Page() && (T.Page()->Printing || T.Page()->Previewing());
    FSites.PlaceLabels(int32_t(int64_t(T.PiWidth()) * T.PiHeight() / 512), Printing);
    std::vector<TPoint> Symbols, Texts;
    std::vector<float> Angles;
    std::vector<std::string> Strings;
    TDisplay* Display = nullptr;
    int32_t DisplayId = 0;
    bool First = true;
    for (int32_t i = 0; i < FSites.Count(); ++i) {
        const TLabelSite& S = *FSites[i];
        const TLabelCandidate* C = S.Selected();
        if (!C) continue;
        if (First || S.FDisplayId != DisplayId) {
            DrawGathered(Display, Symbols, Texts, Angles, Strings);
            First = false;
            DisplayId = S.FDisplayId;
            const auto it = FDisplaysById.find(DisplayId);
            Display = it == FDisplaysById.end() ? nullptr : it->second;
        }
        if (!Display) continue;
        if (Display->SymbolWithLabel())
            Symbols.push_back(TPoint{(S.FSiteRect.Left + S.FSiteRect.Right) / 2, (S.FSiteRect.Top + S.FSiteRect.Bottom) / 2});
        TPoint At;
        float Angle = 0;
        if (C->FAngled) {
            const TILine& L = C->FBaseLine;
            At = TPoint{L.X0, L.Y0};
            Angle = float(360 - std::atan2(double(L.Y0 - L.Y1), double(L.X1 - L.X0)) * 180 / std::numbers::pi);
        } else {
            At = TPoint{C->FBoundRect.Left, C->FBoundRect.Bottom};
        }
        Texts.push_back(At);
        Angles.push_back(Angle);
        Strings.push_back(S.FText);
        FDrawnLabels.push_back(TDrawnLabel{DisplayId, S.FEntityId, S.FText, At, Angle});
    }
    DrawGathered(Display, Symbols, Texts, Angles, Strings);
}

// ---- the installed drawer ----

void DrawViewRound(TDrawTarget& Target, TMapView& View) {
    // The draw takes messages between its batches, and the user may delete what it draws
    // meanwhile (the view, a display, a thematic query, a style): each stays, out of its
    // project, until the part of the draw that holds it is done.
    const TMapRef<TMapView> holdView(&View);
    TViewDrawer Drawer(Target);
    Drawer.DrawRound(View);
}

void InstallViewDrawer() {
    NoteInstalled(__func__);
    SetDrawViewProc(&DrawViewRound);
}

}  // namespace tarvik
