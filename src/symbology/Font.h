// The font element of styles: texts of text features and placed labels, each at a device point,
// turned by its own angle, aligned to the point, over an optional background (a solid cell, a
// halo, a drop shadow or a framed box). Its alignment and spacings also feed label placement.
// Not the canvas's font record (TCanvasFont), which it fills while drawing.
//
// What must stay true:
// - a character height of 3 pixels or less draws a 3 x 3 dot per point, so labels stay visible;
// - a text taller than twice the drawing area is not drawn;
// - samples leave the element's alignment and spacings as they were.
#pragma once

#include "platform/os/Graphics.h"
#include "symbology/StyleElement.h"

#include <string>
#include <string_view>

namespace tarvik {

class TFont : public TStyleElement {
    TARVIK_CLASS(TFont)
public:
    using TStyleElement::TStyleElement;
    void InitDefaults() override;
    // Copies everything but the label spacings.
    void Assign(TObject* Source) override;

    // ---- published ----
    const std::string& Typeface() const { return FTypeface; }
    void SetTypeface(const std::string& Value) { FTypeface = Value; }
    double Height() const { return FHeight; }
    void SetHeight(double Value) { FHeight = Value; }
    std::string UnitsName() const { return TStyleElement::UnitsName(FUnits); }
    void SetUnitsName(const std::string& Value) { FUnits = UnitsFromName(Value); }
    bool Bold() const { return FBold; }
    void SetBold(bool Value) { FBold = Value; }
    bool Italic() const { return FItalic; }
    void SetItalic(bool Value) { FItalic = Value; }
    bool Underline() const { return FUnderline; }
    void SetUnderline(bool Value) { FUnderline = Value; }
    TColor Color() const { return FColor; }
    void SetColor(TColor Value) { FColor = Value; }
    TTextBkStyle BkStyle() const { return FBkStyle; }
    void SetBkStyle(TTextBkStyle Value) { FBkStyle = Value; }
    TColor BkColor() const { return FBkColor; }
    void SetBkColor(TColor Value) { FBkColor = Value; }
    TVAlign VAlign() const { return FVAlign; }
    void SetVAlign(TVAlign Value) { FVAlign = Value; }
    THAlign HAlign() const { return FHAlign; }
    void SetHAlign(THAlign Value) { FHAlign = Value; }
    // Distances of a label from its point, for label placement only.
    double VSpacing() const { return FVSpacing; }
    void SetVSpacing(double Value) { FVSpacing = Value; }
    double HSpacing() const { return FHSpacing; }
    void SetHSpacing(double Value) { FHSpacing = Value; }

    // ---- run time ----
    TUnit* Units() const { return FUnits; }
    void SetUnits(TUnit* Value) { FUnits = Value; }
    int32_t PixHeight() const { return FPixHeight; }
    void SetPixHeight(int32_t Value) { FPixHeight = Value; }

    TColor RangeColor() const override { return FColor; }
    void SetRangeColor(TColor Value) override;
    double RangeSize() const override { return FHeight; }
    void SetRangeSize(double Value) override;
    TUnit* RangeUnits() const override { return FUnits; }
    void PropertiesDlg() override { ShowPropertiesForm("TFontPropertiesForm"); }

    // ---- drawing ----
    using TStyleElement::DrawText;
    // Text i at Points[i], turned by Angles[i] degrees clockwise on the screen. Labels
    // (LabelText) have their points at the lower-left corners of their boxes.
    void DrawText(TCanvas& Canvas, const TPoint* Points, const float* Angles, TStrings& TextList, int32_t PointCount,
                  bool LabelText) override;
    void DrawText(const TDrawContext& Context, const TPoint* Points, const float* Angles, TStrings& TextList,
                  int32_t PointCount, bool LabelText) override;
    // Height is the character height in pixels, Width the width of Text in this font.
    void GetTextSize(const TDrawContext& Context, std::string_view Text, int32_t& Width, int32_t& Height);
    double GetWidth(TSizeType SizeType, const TDrawContext* Context) override { return GetHeight(SizeType, Context); }
    double GetHeight(TSizeType SizeType, const TDrawContext* Context) override;
    void DrawSample(TCanvas& Canvas, const TRect& Rect, TFeatureTypes5 FeatureTypes,
                    const TDrawContext* Context) override;
    void DrawRangeSample(TCanvas& Canvas, const TRect& Rect, TFeatureTypes5 FeatureTypes, int32_t Index) override;

private:
    // FLogFont: the upright font of the current pixel height.
    void SetLogFont();
    // The letter "A" centred in Rect (already shrunk), whatever the alignment.
    void DrawSampleLetter(TCanvas& Canvas, const TRect& Rect);

    std::string FTypeface;
    bool FBold = false;
    bool FItalic = false;
    bool FUnderline = false;
    TColor FColor = 0;
    TColor FBkColor = 0;
    TTextBkStyle FBkStyle = TTextBkStyle::tsNone;
    double FHeight = 0;
    TUnit* FUnits = nullptr;
    TVAlign FVAlign = TVAlign::vaCenter;
    THAlign FHAlign = THAlign::haCenter;
    double FVSpacing = 0;
    double FHSpacing = 0;
    TCanvasFont FLogFont;
    TTextMetric FTextMetrics{};
    int32_t FPixHeight = 0;
    bool FRanged = false;
    TColor FRangeColor = 0;
};

}  // namespace tarvik
