// A stand-in for the ECW decoding library, built by the tests: "files" are text files holding
// "width height bands"; the pixel at (x, y) of the full image is red x, green y, blue x + y
// (each modulo 256). The last view set is kept for the tests to inspect.
#include "raster/WaveletGraphics.h"

#include <cstdint>
#include <fstream>

using tarvik::TNCSFileViewFileInfo;

namespace {
struct TView {
    TNCSFileViewFileInfo Info;
    uint32_t Left = 0, Top = 0, Right = 0, Bottom = 0, SizeX = 0, SizeY = 0, Row = 0;
};
uint32_t LastView[6] = {};
int OpenViews = 0;
}  // namespace

extern "C" {
__attribute__((visibility("default"))) int32_t NCScbmOpenFileView(const char* Name, void** View, void*) {
    std::ifstream f(Name);
    uint32_t w = 0, h = 0, bands = 0;
    if (!f) return 85;
    if (!(f >> w >> h >> bands)) return 86;
    auto* v = new TView;
    v->Info.nSizeX = w;
    v->Info.nSizeY = h;
    v->Info.nBands = uint16_t(bands);
    v->Info.fCellIncrementX = 0.5;
    v->Info.fCellIncrementY = -0.5;
    v->Info.fOriginX = 1000;
    v->Info.fOriginY = 2000;
    *View = v;
    ++OpenViews;
    return 0;
}
__attribute__((visibility("default"))) int32_t NCScbmCloseFileView(void* View) {
    delete static_cast<TView*>(View);
    --OpenViews;
    return 0;
}
__attribute__((visibility("default"))) int32_t NCScbmCloseFileViewEx(void* View, int32_t) { return NCScbmCloseFileView(View); }
__attribute__((visibility("default"))) int32_t NCScbmGetViewFileInfo(void* View, TNCSFileViewFileInfo** Info) {
    *Info = &static_cast<TView*>(View)->Info;
    return 0;
}
__attribute__((visibility("default"))) int32_t NCScbmGetViewInfo(void*, void**) { return 0; }
__attribute__((visibility("default"))) int32_t NCScbmSetFileView(void* View, uint32_t, uint32_t*, uint32_t L, uint32_t T,
                                                                 uint32_t R, uint32_t B, uint32_t SX, uint32_t SY) {
    auto* v = static_cast<TView*>(View);
    if (R >= v->Info.nSizeX || B >= v->Info.nSizeY || L > R || T > B) return 52;
    *v = TView{v->Info, L, T, R, B, SX, SY, 0};
    const uint32_t last[6] = {L, T, R, B, SX, SY};
    for (int i = 0; i < 6; ++i) LastView[i] = last[i];
    return 0;
}
__attribute__((visibility("default"))) int32_t NCScbmReadViewLineBGR(void* View, uint8_t* Line) {
    auto* v = static_cast<TView*>(View);
    const uint32_t y = v->Top + uint32_t(uint64_t(v->Row++) * (v->Bottom - v->Top + 1) / v->SizeY);
    for (uint32_t i = 0; i < v->SizeX; ++i) {
        const uint32_t x = v->Left + uint32_t(uint64_t(i) * (v->Right - v->Left + 1) / v->SizeX);
        Line[3 * i] = uint8_t(x + y);
        Line[3 * i + 1] = uint8_t(y);
        Line[3 * i + 2] = uint8_t(x);
    }
    return 0;
}
// For the tests: left, top, right, bottom, width, height of the last view; views still open.
__attribute__((visibility("default"))) const uint32_t* StandInLastView() { return LastView; }
__attribute__((visibility("default"))) int StandInOpenViews() { return OpenViews; }
}
