// Text of the page contents: sized in points on paper, so that the screen, the preview (the
// sheet shrunk into the window) and the printer show it at the same proportion to the sheet.
#pragma once

#include <cstdint>
#include <string>

namespace tarvik {

class TCanvas;
class TPage;

// The font height (negative: character height) in device pixels of Points on Page, in preview
// at the sheet's proportion; screen pixels without a page.
int32_t PaperFontHeight(const TPage* Page, double Points);
// The typeface and style of a content's text, upright and without strike-out.
void SetContentFont(TCanvas& Canvas, const std::string& Typeface, bool Bold, bool Italic, bool Underline);

}  // namespace tarvik
