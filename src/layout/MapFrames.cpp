// The three map contents: the primary map (the map of the window or print job, overlays on
// top), a secondary map (another view through a target of its own) and the locality map (an
// overview with the primary map's extent highlighted, which moves the primary map).
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/ZoomStates.h"
#include "layout/Callouts.h"
#include "layout/FloatingObjects.h"
#include "layout/MapContent.h"
#include "layout/Page.h"
#include "platform/os/Graphics.h"
#include "project/Project.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tarvik {

namespace {

bool PagePrinting(const TPage* Page) { return Page && Page->Printing; }

// Makes Bitmap w x h with a white brush; true when its size changed (a new one counts).
bool FitMapBitmap(std::unique_ptr<TBitmap>& Bitmap, int32_t w, int32_t h, TPixelFormat Format = pf24bit) {
    bool resized = false;
    if (!Bitmap || Bitmap->PixelFormat() != Format) {
        Bitmap = NewBitmap(w, h, Format);
        resized = true;
    }
    if (Bitmap->Width() != w || Bitmap->Height() != h) {
        Bitmap->SetSize(w, h);
        resized = true;
    }
    Bitmap->Canvas()->Brush.Color = clWhite;
    return resized;
}

TMapView* ProjectView(const TProjectObject& Content, int32_t Id) {
    if (Id < 0 || !Content.Project() || !Content.Project()->Views()) return nullptr;
    return Content.Project()->Views()->GetById(Id);
}

}  // namespace

// ---- primary map ----------------------------------------------------------------------------

TPrimaryMap::~TPrimaryMap() = default;

void TPrimaryMap::DrawContent(TPage* Page, TDrawTarget* PrimaryMap, TCanvas* Canvas, const TRect& DrawRect) {
    const TRect& R = DrawRect;
    // An empty rectangle has no map and no place for overlays.
    if (!PrimaryMap || !Canvas || R.Left >= R.Right || R.Top >= R.Bottom) return;
    TDrawTarget& T = *PrimaryMap;
    const int32_t w = R.Right - R.Left + 1, h = R.Bottom - R.Top + 1;
    T.SetPiWidth(w);
    T.SetPiHeight(h);
    const bool printing = PagePrinting(Page);
    if (printing) {
        T.SetPiXOffset(R.Left);
        T.SetPiYOffset(R.Top);
        T.SetCanvas(Canvas);
        T.CheckVisibleRect(false);
        T.DrawView(T.ActiveView());
    } else {
        if (FitMapBitmap(FBitmap, w, h)) T.SetInvalidated(true);
        if (T.Invalidated()) {
            T.SetPiXOffset(0);
            T.SetPiYOffset(0);
            T.SetUpdatePiXOffset(R.Left);
            T.SetUpdatePiYOffset(R.Top);
            T.SetCanvas(FBitmap->Canvas());
            T.CheckVisibleRect(false);
            FBitmap->Canvas()->FillRect(TRect{0, 0, w, h});
            T.DrawView(T.ActiveView());
            if (T.Aborted()) return;
            T.SetInvalidated(false);
            T.SetCanvas(Canvas);
        } else {
            T.CheckVisibleRect(false);
        }
        T.SetPiXOffset(R.Left);
        T.SetPiYOffset(R.Top);
        // The kept picture is drawn at every paint: finished with, it is shared, not copied.
        FBitmap->ReleaseCanvas();
        Canvas->Draw(R.Left, R.Top, *FBitmap);
    }

    T.DrawSelection(*Canvas, T.Selections());
    if (TMapView* view = T.ActiveView()) {
        TFloatingObjectsList& objects = view->FloatingObjects();
        for (int i = 0; i < objects.Count(); ++i) objects.Items(i)->Draw(Page, &T, Canvas);
        T.DrawCallouts(Page, *Canvas);
        if (!printing) {
            for (int i = 0; i < objects.Count(); ++i) objects.Items(i)->DrawMargins(&T, Canvas);
            TCalloutsList& callouts = view->Callouts();
            for (int i = 0; i < callouts.Count(); ++i) callouts.Items(i)->DrawMargins(&T, Canvas);
        }
    }
    T.DrawTags(*Canvas);
}

// ---- secondary map --------------------------------------------------------------------------

TInsetMap::~TInsetMap() = default;

void TInsetMap::Assign(TObject* Source) {
    auto* source = dynamic_cast<TInsetMap*>(Source);
    if (!source) {
        TMapContent::Assign(Source);
        return;
    }
    // A copy shows the same view (by id: within one project).
    SetViewId(source->FViewId);
}

int32_t TInsetMap::ViewId() const { return FViewId; }

void TInsetMap::SetViewId(int32_t Value) {
    if (FViewId == Value) return;
    FViewId = Value;
    InvalidateMap();
    Changed(ClassInfo());
}

TMapView* TInsetMap::View() const { return ProjectView(*this, FViewId); }

void TInsetMap::SetView(TMapView* Value) { SetViewId(Value ? Value->GetId() : -1); }

TDrawTarget* TInsetMap::DrawTarget() {
    if (!FDrawTarget) FDrawTarget = std::make_unique<TDrawTarget>(Project());
    return FDrawTarget.get();
}

void TInsetMap::ForgetPage(const TPage* Page) {
    if (FDrawTarget && FDrawTarget->Page() == Page) FDrawTarget->SetPage(nullptr);
}

void TInsetMap::InvalidateMap() {
    if (FDrawTarget) FDrawTarget->SetInvalidated(true);
}

void TInsetMap::DrawContent(TPage* Page, TDrawTarget* PrimaryMap, TCanvas* Canvas, const TRect& DrawRect) {
    const TRect& R = DrawRect;
    if (!Canvas || R.Left >= R.Right || R.Top >= R.Bottom) return;
    const int32_t w = R.Right - R.Left + 1, h = R.Bottom - R.Top + 1;
    TDrawTarget& S = *DrawTarget();
    if (!FBitmap || FBitmap->Width() != w || FBitmap->Height() != h) S.SetInvalidated(true);
    S.SetPage(Page);
    S.SetPiWidth(w);
    S.SetPiHeight(h);
    TMapView* view = View();
    if (!view && PrimaryMap) view = PrimaryMap->ActiveView();
    if (!view && Project() && Project()->Views() && Project()->Views()->Count() > 0) view = Project()->Views()->GetItem(0);
    if (view != S.ActiveView()) {
        S.SetActiveView(view);
        S.SetInvalidated(true);
    }
    S.CheckVisibleRect(false);
    if (PagePrinting(Page)) {
        S.SetPiXOffset(R.Left);
        S.SetPiYOffset(R.Top);
        S.SetCanvas(Canvas);
        S.DrawView(S.ActiveView());
    } else {
        FitMapBitmap(FBitmap, w, h);
        if (S.Invalidated()) {
            S.SetPiXOffset(0);
            S.SetPiYOffset(0);
            S.SetCanvas(FBitmap->Canvas());
            FBitmap->Canvas()->FillRect(TRect{0, 0, w, h});
            S.DrawView(S.ActiveView());
            if (!S.Aborted()) S.SetInvalidated(false);
        }
        FBitmap->ReleaseCanvas();
        Canvas->StretchDraw(TRect{R.Left, R.Top, R.Left + w, R.Top + h}, *FBitmap, TRect{0, 0, w, h}, smSmooth);
    }
    S.SetPiXOffset(R.Left);
    S.SetPiYOffset(R.Top);
    S.SetCanvas(Canvas);
    S.DrawSelection(*Canvas, S.Selections());
    S.DrawTags(*Canvas);
}

// ---- locality map ---------------------------------------------------------------------------

TLocalityMap::~TLocalityMap() = default;

void TLocalityMap::InitFO(TFloatingObject* FloatingObject) {
    TMapContent::InitFO(FloatingObject);
    FloatingObject->SetDrawWidth(40);
    FloatingObject->SetDrawHeight(40);
    FloatingObject->SetDrawXOffset(2);
    FloatingObject->SetDrawYOffset(2);
    FloatingObject->SetMarginWidth(0);
}

void TLocalityMap::SetScaleFactor(double Value) {
    FViewRect = TDRect();
    ChangeSetting(*this, FScaleFactor, Value);
}

void TLocalityMap::SetDarkenPercentage(double Value) {
    FViewRect = TDRect();
    ChangeSetting(*this, FDarkenPercentage, Value);
}

TMapView* TLocalityMap::MapView() const { return ProjectView(*this, FMapViewId); }

TZoomState* TLocalityMap::SavedLocation() const {
    if (FSavedLocationId < 0 || !Project() || !Project()->ZoomStates()) return nullptr;
    return Project()->ZoomStates()->GetById(FSavedLocationId);
}

void TLocalityMap::DrawContent(TPage* Page, TDrawTarget* PrimaryMap, TCanvas* Canvas, const TRect& DrawRect) {
    const TRect& R = DrawRect;
    if (!PrimaryMap || !Canvas || R.Left >= R.Right || R.Top >= R.Bottom) return;
    TDrawTarget& P = *PrimaryMap;
    const int32_t w = R.Right - R.Left + 1, h = R.Bottom - R.Top + 1;
    const bool printing = PagePrinting(Page);
    // Darkening scales each channel by (100 - percent) / 100: kept within 0..100 % so the
    // factor stays between black and the colours as drawn.
    const double darken = std::min(FDarkenPercentage, 100.0);
    const bool darkening = darken > 0;
    FDrawRect = R;
    // On the screen the view is drawn into a picture (four bytes a pixel: the painter draws
    // on it natively) that is darkened pixel by pixel. A printed page takes the view as
    // drawn, and the darkening as black laid over it: a print-resolution picture would be
    // megabytes to make, compress and send.
    if (!printing) FitMapBitmap(FBitmap, w, h, pf32bit);

    TDrawTarget L(Project() ? Project() : P.Project());
    L.SetLimitVisibleRect(false);
    L.SetPage(Page);
    L.SetPiWidth(w);
    L.SetPiHeight(h);
    if (TZoomState* saved = SavedLocation()) {
        L.ZoomToSaved(saved, true);
    } else {
        L.ZoomToTarget(&P, true);
        if (TMapView* view = MapView()) L.SetActiveView(view);
        L.SetScale(P.Scale() * FScaleFactor);
    }
    FViewRect = L.VisibleRect();
    FCurrentScale = L.Scale();

    // The frame's w x h pixels on the page.
    const TRect frame{R.Left, R.Top, R.Left + w, R.Top + h};
    if (printing) {
        L.SetPiXOffset(R.Left);
        L.SetPiYOffset(R.Top);
        L.SetClipMap(true);
        L.SetCanvas(Canvas);
        // Darkened, the view lies on white as it does in the screen's picture, and nothing
        // of it passes the picture's edges that the darkening covers.
        if (darkening) {
            Canvas->Save();
            Canvas->IntersectClipRect(frame);
            Canvas->Brush.Color = clWhite;
            Canvas->Brush.Style = bsSolid;
            Canvas->FillRect(frame);
        }
    } else {
        FBitmap->Canvas()->FillRect(TRect{0, 0, w, h});
        L.SetCanvas(FBitmap->Canvas());
    }
    L.DrawView(L.ActiveView());

    const TDRect& V = FViewRect;
    const TDRect& Q = P.VisibleRect();
    const double dx = (V.Right - V.Left) / (R.Right - R.Left), dy = (V.Bottom - V.Top) / (R.Bottom - R.Top);
    // While a press is followed the highlighted area is where the pointer dragged it; a paint
    // meanwhile must not put it back over the primary map.
    if (dx > 0 && dy > 0 && !FMouseDown)
        FFocusRect = TRect{static_cast<int32_t>(std::lround((Q.Left - V.Left) / dx)),
                           static_cast<int32_t>(std::lround((V.Bottom - Q.Bottom) / dy)),
                           static_cast<int32_t>(std::lround((Q.Right - V.Left) / dx)),
                           static_cast<int32_t>(std::lround((V.Bottom - Q.Top) / dy))};

    if (darkening && printing) {
        // The focus rectangle keeps its colours; the bands round it are darkened.
        const double fraction = darken / 100;
        const int32_t top = std::clamp(FFocusRect.Top, 0, h), bottom = std::clamp(FFocusRect.Bottom, top, h);
        const int32_t left = std::clamp(FFocusRect.Left, 0, w), right = std::clamp(FFocusRect.Right, left, w);
        const auto darkenPart = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
            if (x1 < x2 && y1 < y2) Canvas->DarkenRect(TRect{R.Left + x1, R.Top + y1, R.Left + x2, R.Top + y2}, fraction);
        };
        darkenPart(0, 0, w, top);
        darkenPart(0, top, left, bottom);
        darkenPart(right, top, w, bottom);
        darkenPart(0, bottom, w, h);
        Canvas->Restore();
    } else if (darkening) {
        // The picture is drawn afresh on every call, so it is darkened where it lies instead
        // of in a copy.
        TBitmap* copy = FBitmap.get();
        const double k = (100 - darken) / 100;
        // Every channel value darkens the same way: a table of the 256 results spares a
        // rounding per channel of every pixel.
        uint8_t darker[256];
        for (int v = 0; v < 256; ++v) darker[v] = static_cast<uint8_t>(std::lround(v * k));
        // Maps are mostly runs of one colour (background, fills): a pixel (four bytes, the
        // picture is made 32-bit above) equal to the one before takes that one's result whole.
        const auto darkenSpan = [&](uint8_t* row, int32_t from, int32_t to) {
            uint32_t was = 0, became = 0;
            bool known = false;
            for (uint8_t* px = row + from * 4; px < row + to * 4; px += 4) {
                uint32_t value;
                std::memcpy(&value, px, 4);
                if (!known || value != was) {
                    const uint8_t out[4] = {darker[px[0]], darker[px[1]], darker[px[2]], px[3]};
                    was = value;
                    std::memcpy(&became, out, 4);
                    known = true;
                }
                std::memcpy(px, &became, 4);
            }
        };
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = copy->ScanLine(y);
            const bool rowInside = y >= FFocusRect.Top && y < FFocusRect.Bottom;
            // The focus rectangle's part of the row keeps its colours.
            const int32_t keepFrom = rowInside ? std::clamp(FFocusRect.Left, 0, w) : w;
            const int32_t keepTo = rowInside ? std::clamp(FFocusRect.Right, keepFrom, w) : w;
            darkenSpan(row, 0, keepFrom);
            darkenSpan(row, keepTo, w);
        }
        // Still being painted on, the picture would be copied whole to be drawn; finished,
        // it is handed over as it is.
        copy->ReleaseCanvas();
        Canvas->Draw(R.Left, R.Top, *copy);
    } else if (!printing) {
        FBitmap->ReleaseCanvas();
        // The rectangle's right and bottom edges are inside: the image is w x h pixels.
        Canvas->StretchDraw(TRect{R.Left, R.Top, R.Left + w, R.Top + h}, *FBitmap, TRect{0, 0, w, h}, smSmooth);
    }

    if (FTitle.empty()) return;
    Canvas->Font = TCanvasFont{};
    if (!FTypeface.empty()) Canvas->Font.Name = FTypeface;
    Canvas->Font.Weight = FBold ? 700 : 400;
    Canvas->Font.Italic = FItalic;
    Canvas->Font.Underline = FUnderline;
    Canvas->Font.Height = -P.DrawContext().ToPixelsY(TPaperUnits::puPt, FTextSize);
    Canvas->Font.Color = FTextColor;
    Canvas->TextAlign = taLeft | taTop;
    Canvas->BkMode = bkTransparent;
    TRect box = R;
    Canvas->DrawText(FTitle, box, dtLeft | dtNoPrefix | dtNoClip);
}

namespace {
bool InsideOverview(const TRect& DrawRect, int32_t X, int32_t Y) {
    return X > 0 && X < DrawRect.Right - DrawRect.Left && Y > 0 && Y < DrawRect.Bottom - DrawRect.Top;
}
}  // namespace

bool TLocalityMap::HandleMouseDown(TDrawTarget*, TMouseButton, TShiftState, int32_t X, int32_t Y) {
    if (!FAllowNavigation || !InsideOverview(FDrawRect, X, Y)) return false;
    FMouseDown = true;
    FMouseDownX = FMouseX = X;
    FMouseDownY = FMouseY = Y;
    return true;
}

bool TLocalityMap::HandleMouseMove(TDrawTarget* PrimaryMap, TShiftState, int32_t X, int32_t Y) {
    if (!FAllowNavigation || !InsideOverview(FDrawRect, X, Y) || !FMouseDown) return false;
    const int32_t ddx = X - FMouseX, ddy = Y - FMouseY;
    FFocusRect = TRect{FFocusRect.Left + ddx, FFocusRect.Top + ddy, FFocusRect.Right + ddx, FFocusRect.Bottom + ddy};
    FMouseX = X;
    FMouseY = Y;
    if (PrimaryMap) PrimaryMap->DoRepaint();
    return true;
}

bool TLocalityMap::HandleMouseUp(TDrawTarget* PrimaryMap, TMouseButton, TShiftState, int32_t X, int32_t Y) {
    const bool following = FMouseDown;
    FMouseDown = false;
    if (!FAllowNavigation || !following) return false;
    if (std::abs(X - FMouseDownX) <= 1 && std::abs(Y - FMouseDownY) <= 1) {
        const int32_t fw = FFocusRect.Right - FFocusRect.Left, fh = FFocusRect.Bottom - FFocusRect.Top;
        FFocusRect.Left = X - fw / 2;
        FFocusRect.Top = Y - fh / 2;
        FFocusRect.Right = FFocusRect.Left + fw;
        FFocusRect.Bottom = FFocusRect.Top + fh;
    }
    const TDRect& V = FViewRect;
    const int32_t rw = FDrawRect.Right - FDrawRect.Left, rh = FDrawRect.Bottom - FDrawRect.Top;
    if (PrimaryMap && rw > 0 && rh > 0) {
        const double dx = (V.Right - V.Left) / rw, dy = (V.Bottom - V.Top) / rh;
        PrimaryMap->SetVisibleRect(TDRect(V.Left + FFocusRect.Left * dx, V.Bottom - FFocusRect.Bottom * dy,
                                          V.Left + FFocusRect.Right * dx, V.Bottom - FFocusRect.Top * dy));
    }
    return true;
}

}  // namespace tarvik
