/*
 * Holds the toolkit-free part of drawing: resolving colours, reading and writing single bitmap
 * pixels, and two global slots that the GUI layer fills. Bitmaps are made by the registered
 * factory, so NewBitmap throws until SetGraphicsFactory has run. The picture hook may stay null,
 * and callers of PictureFileHook have to test for that.
 */
#include "platform/os/Graphics.h"

#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"

namespace tarvik {

namespace graphics_detail {
TGraphicsFactory* GFactory = nullptr;
TPictureFileHook GPictureFileHook = nullptr;
}

TColor ColorToRGB(TColor color) {
    // A high byte of 0xFF marks a system colour: clBtnFace, 0xFF00000F, has index 0x0F and gives
    // RGB(240, 240, 240).
    if ((color & 0xFF000000u) == 0xFF000000u) {
        switch (color & 0xFF) {
            case 0x05: return clWhite;              // window
            case 0x08: return clBlack;              // window text
            case 0x0D: return RGB(0, 120, 215);     // highlight
            case 0x0E: return clWhite;              // highlight text
            case 0x0F: return RGB(240, 240, 240);   // button face
            case 0x10: return RGB(160, 160, 160);   // button shadow
            case 0x11: return RGB(109, 109, 109);   // grey text
            default: return clBlack;
        }
    }
    if ((color & 0xFF000000u) == 0x02000000u) return color & 0x00FFFFFFu;
    // Dropping the high byte turns clNone (0x1FFFFFFF) into white, so test for clNone before
    // resolving.
    return color & 0x00FFFFFFu;
}

TColor TBitmap::Pixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= Width() || y >= Height()) return clNone;
    const int bpp = PixelFormat() == pf24bit ? 3 : 4;
    // Pixel 5 of a 24-bit row starts at byte 15, blue first, hence red from p[2].
    const uint8_t* p = ScanLine(y) + x * bpp;
    return RGB(p[2], p[1], p[0]);
}

void TBitmap::SetPixel(int32_t x, int32_t y, TColor color) {
    if (x < 0 || y < 0 || x >= Width() || y >= Height()) return;
    const int bpp = PixelFormat() == pf24bit ? 3 : 4;
    uint8_t* p = ScanLine(y) + x * bpp;
    p[0] = GetBValue(color);
    p[1] = GetGValue(color);
    p[2] = GetRValue(color);
    if (bpp == 4) p[3] = 0xFF;
}

TGraphicsFactory& GraphicsFactory() {
    if (!graphics_detail::GFactory) throw EInvalidOperation("No graphics system");
    return *graphics_detail::GFactory;
}

void SetGraphicsFactory(TGraphicsFactory* factory) {
    NoteInstalled(__func__);
    // Only the pointer is kept: the factory must outlive its registration.
    graphics_detail::GFactory = factory;
}

std::unique_ptr<TBitmap> NewBitmap(int32_t width, int32_t height, TPixelFormat format) {
    return GraphicsFactory().NewBitmap(width, height, format);
}

void SetPictureFileHook(TPictureFileHook Hook) {
    NoteInstalled(__func__);
    graphics_detail::GPictureFileHook = Hook;
}

TPictureFileHook PictureFileHook() { return graphics_detail::GPictureFileHook; }

}  // namespace tarvik
