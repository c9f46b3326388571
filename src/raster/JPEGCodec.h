// Whole JPEG pictures decoded straight at a half, quarter or eighth of their size (the codec
// skips the detail it would throw away, so a large photograph never exists at full size) and
// encoded at a chosen quality.
#pragma once

#include "raster/JPEGPyramid.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvik {

// The fraction of the full size a picture is decoded at.
enum TJPEGScale { jsFullSize, jsHalf, jsQuarter, jsEighth };
// Best quality: the accurate integer transform; best speed: the fast transform and upsampling.
enum TJPEGPerformance { jpBestQuality, jpBestSpeed };

// The full size of the picture in Data. EInvalidGraphic when the bytes are not a JPEG stream.
void ReadJPEGSize(const uint8_t* Data, size_t Size, int32_t& Width, int32_t& Height);

// The picture in blue, green, red order (3 channels, also for grey pictures) at the scale:
// each side is the full side divided by 2, 4 or 8, rounded up. EInvalidGraphic when the bytes
// are not a JPEG stream or the stream is damaged beyond its header; a stream cut short decodes
// with its missing part grey, as viewers show it.
TJPEGPixels DecodeJPEGScaled(const uint8_t* Data, size_t Size, TJPEGScale Scale, TJPEGPerformance Performance);
inline TJPEGPixels DecodeJPEGScaled(const std::vector<uint8_t>& Bytes, TJPEGScale Scale,
                                    TJPEGPerformance Performance) {
    return DecodeJPEGScaled(Bytes.data(), Bytes.size(), Scale, Performance);
}

// The pixels (1 or 3 channels as in TJPEGPixels) as a baseline JPEG of Quality 1 to 100, with
// 4:2:0 chroma subsampling.
std::vector<uint8_t> EncodeJPEGAt(const TJPEGPixels& Pixels, int32_t Quality, TJPEGPerformance Performance);

}  // namespace tarvik
