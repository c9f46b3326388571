// A plug-in library for the page-layout tests: one canvas entry that paints a known pattern
// into the buffer it is handed (the left half opaque blue, the right half left transparent, a
// red square of a fifth of the width at the top left) and records the map handle it was given.
#include "layout/PluginCanvasBuffer.h"

#include <cstdint>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
void* GLastMap = nullptr;
int GCalls = 0;
}  // namespace

EXPORT void Version2() {}
EXPORT const char* ModuleName() { return "Canvas pattern"; }
EXPORT const char* Plugin1Name() { return "Pattern"; }
EXPORT uint16_t Plugin1Options() { return 1u << 8; }  // canvas
EXPORT void Plugin1Canvas(void* Handle, void* Map, int32_t, int32_t, int32_t, int32_t) {
    ++GCalls;
    GLastMap = Map;
    auto* buffer = static_cast<TPluginCanvasBuffer*>(Handle);
    if (!buffer || !buffer->Pixels) return;
    const int32_t square = buffer->Width / 5;
    for (int32_t y = 0; y < buffer->Height; ++y) {
        uint8_t* row = buffer->Pixels + static_cast<intptr_t>(y) * buffer->Stride;
        for (int32_t x = 0; x < buffer->Width / 2; ++x) {
            const bool red = x < square && y < square;
            row[4 * x + 0] = red ? 255 : 0;
            row[4 * x + 1] = 0;
            row[4 * x + 2] = red ? 0 : 255;
            row[4 * x + 3] = 255;
        }
    }
}
EXPORT void* CanvasPatternLastMap() { return GLastMap; }
EXPORT int CanvasPatternCalls() { return GCalls; }
