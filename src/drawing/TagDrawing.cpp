// Tags and callouts over the finished map picture.
//
// DrawTags lays all tags out at once, placed clear of each other (MapTag.h); DrawTag adds one
// balloon on the side with room without placement, keeping the pixels it covers so that
// EraseTag can give them back. The backgrounds are only valid while the picture under the
// tags stays the same: whoever changes the picture sets the tags Dirty (which drops them) or
// draws all tags afresh.
#include "drawing/DrawTarget.h"

#include "drawing/CalloutSites.h"
#include "drawing/MapTag.h"
// The view's header brings the callouts it lists.
#include "drawing/MapView.h"
#include "drawing/PlacementRandom.h"
#include "platform/os/Graphics.h"
#include "platform/rtl/SysUtils.h"

#include <cmath>
#include <string>

namespace tarvik {

namespace {

// 8-point Arial, black, in the tag drawing.
constexpr double TagFontPoints = 8;
// Balloon fills: the tag layout's and the single tag's yellow (red and green full, blue 208
// and 204). A true-colour surface takes the palette-relative colour as plain RGB.
constexpr TColor TagsYellow = 0x02D0FFFF;
constexpr TColor TagYellow = 0x00CCFFFF;

// Qt breaks lines at LF; a tag's lines are separated by CR LF.
std::string TagLines(const std::string& Text) {
    std::string s;
    s.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i)
        if (!(Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n')) s += Text[i];
    return s;
}

// The box the text needs when wrapped at the width of R: R keeps its top left corner; a box
// much higher than wide is widened by half and wrapped again.
void WrapTagText(TCanvas& Canvas, const std::string& Text, TRect& R) {
    const uint32_t Flags = dtCalcRect | dtWordBreak | dtNoPrefix;
    const TRect Start = R;
    Canvas.DrawText(Text, R, Flags);
    const int32_t W = R.Right - R.Left;
    if (2 * W / 3 < R.Bottom - R.Top) {
        R = TRect{Start.Left, Start.Top, R.Right + W / 2, Start.Bottom};
        Canvas.DrawText(Text, R, Flags);
    }
}

bool InVisibleRect(const TDRect& V, double X, double Y) {
    return X >= V.Left && X <= V.Right && Y >= V.Top && Y <= V.Bottom;
}

// A tag's save bitmap is made on first use; a surface without a graphics system (a headless
// test) keeps no backgrounds.
bool HasSaveBitmap(TTag& Tag) {
    if (!Tag.SaveBmp) {
        try {
            Tag.SaveBmp = NewBitmap(1, 1);
        } catch (const EInvalidOperation&) {
            return false;
        }
    }
    return true;
}

void SetTagFont(TCanvas& Canvas, int32_t Height) {
    Canvas.Font = TCanvasFont{};
    Canvas.Font.Name = "Arial";
    Canvas.Font.Height = Height;
    Canvas.Font.Weight = 400;
    Canvas.Font.Color = clBlack;
    Canvas.TextAlign = taLeft | taTop;
}

}  // namespace

bool TDrawTarget::LayoutTags(TCanvas& Canvas, TTagSites& Sites) {
    const int32_t n = FTags->Count();
    if (n == 0 || n > 30) return false;
    SetTagFont(Canvas, -RoundPixels(TagFontPoints * Canvas.PixelsPerInchY() / 72.0) * FSubScale);
    const int32_t w = Canvas.TextWidth("a"), hw = w / 2, qw = hw / 2, h = Canvas.TextHeight("A");
    for (int32_t i = 0; i < n; ++i) {
        TTag* Tag = FTags->GetItem(i);
        if (!InVisibleRect(FVisibleRect, Tag->X(), Tag->Y())) continue;
        TTagSite* Site = Sites.Add(Tag);
        const TPoint p = MapToPix(TDPoint{Tag->X(), Tag->Y()});
        const int32_t x = p.X + FPiXOffset, y = p.Y + FPiYOffset;
        TRect R{2, 2, 50 * w + 2, h + 2};
        WrapTagText(Canvas, TagLines(Tag->Text()), R);
        R = TRect{R.Left - FSubScale * hw, R.Top - FSubScale * qw, R.Right + FSubScale * hw, R.Bottom + FSubScale * qw};
        const int32_t BW = R.Right - R.Left, BH = R.Bottom - R.Top;
        const bool RightRoom = x + R.Right + w < FPiXOffset + FPiWidth;
        const bool LeftRoom = FPiXOffset < x - R.Right - w;
        const bool AboveRoom = FPiYOffset < y - R.Bottom - w;
        const bool BelowRoom = y + R.Bottom + w < FPiYOffset + FPiHeight;
        const TPoint P{x, y};
        if (RightRoom && AboveRoom) Site->AddTag(P, TRect{x + w, y - BH - w, x + BW + w, y - w}, 0);
        if (RightRoom && BelowRoom) Site->AddTag(P, TRect{x + w, y + w, x + BW + w, y + BH + w}, 0.2);
        if (LeftRoom && AboveRoom) Site->AddTag(P, TRect{x - BW - w, y - BH - w, x - w + 1, y - w}, 0.1);
        if (LeftRoom && BelowRoom) Site->AddTag(P, TRect{x - BW - w, y + w, x - w, y + BH + w}, 0.3);
    }
    if (Sites.Count() == 0) return false;
    // Tag placement continues the generator where it stands; starting it afresh here keeps an
    // unchanged map's tags where they were on every repaint.
    TPlacementRandom::Reset(1);
    Sites.PlaceTags();
    return true;
}

void TDrawTarget::DrawTags(TCanvas& Canvas) {
    TTagSites Sites;
    if (!LayoutTags(Canvas, Sites)) return;
    const int32_t w = Canvas.TextWidth("a"), hw = w / 2, qw = hw / 2;
    Canvas.Pen = TCanvasPen{};
    Canvas.Brush = TCanvasBrush{ColorToRGB(TagsYellow), bsSolid, {}};
    Canvas.BkMode = bkTransparent;
    for (int32_t i = 0; i < Sites.Count(); ++i) {
        const TTagSite* Site = Sites.GetItem(i);
        const TBoxCandidate* C = Site->Selected();
        if (!C) continue;
        const TPoint P = C->FPoint;
        const TRect& R = C->FRect;
        const bool Right = P.X < R.Left, Above = P.Y > R.Bottom;
        // From the point to the box corner nearest it, round the box, back along the near
        // edge to w from that corner and to the point again.
        const int32_t NearX = Right ? R.Left : R.Right, FarX = Right ? R.Right : R.Left;
        const int32_t NearY = Above ? R.Bottom : R.Top, FarY = Above ? R.Top : R.Bottom;
        const TPoint Balloon[7] = {P,
                                   {NearX, NearY},
                                   {NearX, FarY},
                                   {FarX, FarY},
                                   {FarX, NearY},
                                   {Right ? R.Left + w : R.Right - w, NearY},
                                   P};
        Canvas.Polygon(Balloon, 7);
        TRect Text{R.Left + hw, R.Top + qw, R.Right - hw, R.Bottom - qw};
        Canvas.DrawText(TagLines(Site->FTag->Text()), Text, dtWordBreak | dtNoPrefix | dtNoClip);
    }
}

void TDrawTarget::DrawTag(TCanvas& Canvas, TTag* Tag) {
    if (!Tag) return;
    Canvas.Pen = TCanvasPen{};
    Canvas.Brush = TCanvasBrush{ColorToRGB(TagYellow), bsSolid, {}};
    SetTagFont(Canvas, -RoundPixels(TagFontPoints * Canvas.PixelsPerInchY() / 72.0));
    Canvas.BkMode = bkOpaque;
    if (!InVisibleRect(FVisibleRect, Tag->X(), Tag->Y())) return;
    const TPoint p = MapToPix(TDPoint{Tag->X(), Tag->Y()});
    const int32_t x = p.X + FUpdatePiXOffset, y = p.Y + FUpdatePiYOffset;

    const int32_t w = Canvas.TextWidth("a"), h = Canvas.TextHeight("A");
    Canvas.BkMode = bkTransparent;
    const std::string Text = TagLines(Tag->Text());
    TRect R{2, 2, 25 * w + 2, h + 2};
    WrapTagText(Canvas, Text, R);
    R = TRect{R.Left - 4, R.Top - 2, R.Right + 4, R.Bottom + 2};
    // The grown box's right and bottom coordinates serve as its width and height.
    const int32_t BW = R.Right, BH = R.Bottom;
    const bool Right = x + BW + w < FPiXOffset + FUpdatePiXOffset + FPiWidth;
    const bool Above = FPiYOffset + FUpdatePiYOffset < y - BH - w;

    if (FTags->SaveBackground() && (FTags->Dirty() || Tag->SaveRect.Right <= 0) && HasSaveBitmap(*Tag)) {
        const TRect S = Right ? (Above ? TRect{x, y - BH - w, x + BW + w + 1, y + 1}
                                       : TRect{x, y, x + BW + w + 1, y + w + BH + 1})
                              : (Above ? TRect{x - BW - w, y - BH - w, x + 1, y + 1}
                                       : TRect{x - BW - w, y, x + 1, y + w + BH + 1});
        const int32_t SW = S.Right - S.Left, SH = S.Bottom - S.Top;
        Tag->SaveBmp->SetSize(SW, SH);
        Tag->SaveBmp->Canvas()->CopyRect(TRect{0, 0, SW, SH}, Canvas, S);
        Tag->SaveRect = S;
    }

    const int32_t sx = Right ? 1 : -1, sy = Above ? -1 : 1;
    // The box's near corner is w from the point on both axes; the far side BW and BH beyond.
    const int32_t NearX = x + sx * w, FarX = x + sx * (w + BW);
    const int32_t NearY = y + sy * w, FarY = y + sy * (w + BH);
    const TPoint Balloon[7] = {{x, y},       {NearX, NearY}, {NearX, FarY}, {FarX, FarY},
                               {FarX, NearY}, {x + sx * 2 * w, NearY}, {x, y}};
    Canvas.Polygon(Balloon, 7);
    const int32_t Left = Right ? x + w : x - BW - w, Top = Above ? y - w - BH : y + w;
    // The grown box moved there, shrunk back to the text and moved one pixel right.
    TRect T{Left + 4 + 1, Top + 2, Left + (R.Right - R.Left) - 4 + 1, Top + (R.Bottom - R.Top) - 2};
    Canvas.DrawText(Text, T, dtWordBreak | dtNoPrefix | dtNoClip);
}

void TDrawTarget::EraseTag(TCanvas& Canvas, TTag* Tag) {
    int32_t Index = -1;
    for (int32_t i = FTags->Count() - 1; i >= 0; --i) {
        TTag* T = FTags->GetItem(i);
        if (T->SaveBmp && T->SaveRect.Right > 0) {
            const TRect& S = T->SaveRect;
            Canvas.CopyRect(S, *T->SaveBmp->Canvas(), TRect{0, 0, S.Right - S.Left, S.Bottom - S.Top});
            T->SaveRect.Right = 0;
        }
        if (T == Tag) {
            Index = i;
            break;
        }
    }
    if (Index < 0) return;
    Tag->Free();
    for (int32_t i = Index; i < FTags->Count(); ++i) DrawTag(Canvas, FTags->GetItem(i));
}

void TDrawTarget::EraseTags(TCanvas& Canvas) {
    for (int32_t i = FTags->Count() - 1; i >= 0; --i) {
        TTag* T = FTags->GetItem(i);
        if (!T->SaveBmp || T->SaveRect.Right <= 0) continue;
        const TRect& S = T->SaveRect;
        Canvas.CopyRect(S, *T->SaveBmp->Canvas(), TRect{0, 0, S.Right - S.Left, S.Bottom - S.Top});
        T->SaveRect.Right = 0;
    }
}

void TDrawTarget::ChangeTag(TSelection* OldSelection, TSelection* NewSelection) {
    for (int32_t i = 0; i < FTags->Count(); ++i)
        if (FTags->GetItem(i)->Selection() == OldSelection) FTags->GetItem(i)->SetSelection(NewSelection);
    DoRepaint();
}

void TDrawTarget::DrawCallouts(TPage* Page, TCanvas& Canvas) {
    if (!FActiveView) return;
    TCalloutsList& List = FActiveView->Callouts();
    if (List.Count() == 0) return;
    TCalloutSites Sites(FOverlapCallouts ? 10 : 1);
    const TDrawContext dc = DrawContext();
    for (int32_t i = 0; i < List.Count(); ++i) {
        TCallout* C = List.Items(i);
        const TPoint P = MapToPix(TDPoint{C->AnchorX(), C->AnchorY()});
        C->PixelPoint = P;
        const int32_t W = dc.ToPixelsX(C->SizeUnits(), C->Width()), H = dc.ToPixelsY(C->SizeUnits(), C->Height());
        const int32_t s = dc.ToPixels(C->OffsetUnits(), C->Offset());
        const int32_t ox = dc.ToPixelsX(C->OffsetUnits(), C->OffsetX()), oy = dc.ToPixelsY(C->OffsetUnits(), C->OffsetY());
        const int32_t r = dc.ToPixels(C->FrameUnits(), C->FrameRadius());
        const int32_t t = dc.ToPixels(C->FrameUnits(), C->TetherWidth());
        const int32_t sep = C->Style() == 0 ? 2 * r : 0;
        const int32_t type = C->OffsetType();
        if (type == 9) C->PixelRect = TRect{P.X + ox, P.Y + oy, P.X + ox + W, P.Y + oy + H};
        if (!InVisibleRect(FVisibleRect, C->AnchorX(), C->AnchorY())) {
            C->Selected = false;
            continue;
        }
        TCalloutSite* Site = Sites.Add(C);
        const int32_t d = RoundPixels(s * 0.7071);
        // Each box by the two sides the position fixes; the others follow from W and H.
        const struct {
            TRect Box;
            double Score;
        } Boxes[9] = {
            {{P.X + d, P.Y - d - H, P.X + d + W, P.Y - d}, 0},                          // north-east
            {{P.X + s, P.Y + H / 2 - H, P.X + s + W, P.Y + H / 2}, 0.1},                // east
            {{P.X + d, P.Y + d, P.X + d + W, P.Y + d + H}, 0.2},                        // south-east
            {{P.X - W / 2, P.Y + s, P.X - W / 2 + W, P.Y + s + H}, 0.3},                // south
            {{P.X - d - W, P.Y + d, P.X - d, P.Y + d + H}, 0.4},                        // south-west
            {{P.X - s - W, P.Y - H / 2, P.X - s, P.Y - H / 2 + H}, 0.5},                // west
            {{P.X - d - W, P.Y - d - H, P.X - d, P.Y - d}, 0.6},                        // north-west
            {{P.X - W / 2, P.Y - s - H, P.X - W / 2 + W, P.Y - s}, 0.7},                // north
            {{P.X + ox, P.Y + oy, P.X + ox + W, P.Y + oy + H}, 0},                      // user offset
        };
        for (int32_t k = 0; k < 9; ++k) {
            const int32_t Number = k + 1;
            if (!(type == Number || (type == 0 && Number <= 8))) continue;
            const TRect& B = Boxes[k].Box;
            if (B.Left < 0 || B.Top < 0 || B.Right > FPiWidth || B.Bottom > FPiHeight) continue;
            Site->AddCallout(P, B, r, t, sep, Boxes[k].Score);
        }
    }
    if (Sites.Count() == 0) return;
    Sites.PlaceCallouts();
    for (int32_t i = 0; i < List.Count(); ++i) List.Items(i)->Draw(Page, this, &Canvas);
}

}  // namespace tarvik
