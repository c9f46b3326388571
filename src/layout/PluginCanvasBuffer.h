// What a plug-in module's canvas entry receives as its device handle: the pixels of the box it
// may draw into, at the resolution of the device the page goes to. A plain C struct, so modules
// written in any language can fill it.
//
// Pixels are rows of Width 4-byte pixels in the order red, green, blue, alpha, Stride bytes
// apart, starting at the top row. The buffer starts fully transparent (alpha 0); what the
// module leaves at alpha 128 or more is drawn over the box, the rest lets the box show through.
// The Left, Top, Right and Bottom the entry receives are the box in device pixels; pixel (0, 0)
// of the buffer is (Left, Top).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct TPluginCanvasBuffer {
    int32_t Width;
    int32_t Height;
    int32_t Stride;
    uint8_t* Pixels;
    int32_t Dpi;
};

#ifdef __cplusplus
}
#endif
