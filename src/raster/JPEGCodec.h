// The program's one road to and from JPEG: headers, decoding straight at a half, quarter or
// eighth of the full size (the codec skips the detail it would throw away, so a large photograph
// never exists at full size) and encoding, all through TurboJPEG.
#pragma once

#include "raster/RasterGraphics.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarvik {

class TBitmap;

// Decoded pixels of a JPEG (3 bytes per pixel in blue, green, red order, or 1 for grey), rows
// top-down without padding.
struct TJPEGPixels {
    int32_t Width = 0, Height = 0, Channels = 3;
    std::vector<uint8_t> Data;
};

// The fraction of the full size a picture is decoded at.
enum TJPEGScale { jsFullSize, jsHalf, jsQuarter, jsEighth };
// Best quality: the accurate integer transform; best speed: the fast transform and upsampling.
enum TJPEGPerformance { jpBestQuality, jpBestSpeed };

struct TJPEGInfo {
    int32_t Width = 0, Height = 0;
    int32_t Channels = 3;  // 1 for a grey stream
    bool YCbCr = false;    // colour coded as luminance and chrominance
    bool CMYK = false;     // inks (CMYK or YCCK), decoded to colours by the paper-less-ink rule
};

// The header of the stream. EInvalidGraphic when the bytes are not a JPEG stream, or when the
// size it claims is far beyond what its bytes can hold (a damaged or forged header).
TJPEGInfo ReadJPEGInfo(const uint8_t* Data, size_t Size);
// The full size of the picture in Data; errors as ReadJPEGInfo.
void ReadJPEGSize(const uint8_t* Data, size_t Size, int32_t& Width, int32_t& Height);

// The picture at the scale: each side is the full side divided by 2, 4 or 8, rounded up. In
// blue, green, red order (3 channels), or with KeepGrey a grey stream as 1 channel.
// EInvalidGraphic when the bytes are not a JPEG stream or the stream is damaged beyond its
// header; a stream cut short decodes with its missing part grey, as viewers show it.
TJPEGPixels DecodeJPEGScaled(const uint8_t* Data, size_t Size, TJPEGScale Scale, TJPEGPerformance Performance,
                             bool KeepGrey = false);
inline TJPEGPixels DecodeJPEGScaled(const std::vector<uint8_t>& Bytes, TJPEGScale Scale,
                                    TJPEGPerformance Performance) {
    return DecodeJPEGScaled(Bytes.data(), Bytes.size(), Scale, Performance);
}
// Full size, grey streams as 1 channel.
TJPEGPixels DecodeJPEG(const std::vector<uint8_t>& Bytes);

// The picture as a new 32-bit bitmap (made by the registered graphics factory) at the smallest
// scaling the codec offers whose size, truncated, still covers MinWidth x MinHeight (the
// largest offered when none does); full size when both are 0. The bitmap's size is the scaled
// size rounded up. With Grey the pixels are the stream's luminance. Errors as DecodeJPEGScaled.
std::unique_ptr<TBitmap> DecodeJPEGScaled(const uint8_t* Data, size_t Size, int32_t MinWidth, int32_t MinHeight,
                                          bool Grey = false);
// The size DecodeJPEGScaled gives a Width x Height picture for the minimum.
void JPEGScaledSize(int32_t Width, int32_t Height, int32_t MinWidth, int32_t MinHeight, int32_t& ScaledWidth,
                    int32_t& ScaledHeight);

// The layout of the rows handed to the encoder.
enum class TJPEGRowFormat { Grey, BGR, BGRX };

struct TJPEGEncoding {
    int32_t Quality = 90;  // 1 to 100
    // 4:2:0 chroma subsampling; otherwise 4:4:4 (grey rows make a grey stream either way).
    bool Subsampled = false;
    bool Progressive = false;
    TJPEGPerformance Performance = jpBestQuality;
};

// Width x Height pixels at Rows, top-down, Pitch bytes apart. An empty picture raises
// EInvalidGraphic; a codec failure Exception with its text.
std::vector<uint8_t> EncodeJPEGRows(const uint8_t* Rows, int32_t Width, int32_t Height, int32_t Pitch,
                                    TJPEGRowFormat RowFormat, const TJPEGEncoding& Encoding);
// The pixels (1 or 3 channels) as a baseline JPEG with 4:2:0 chroma subsampling.
std::vector<uint8_t> EncodeJPEGAt(const TJPEGPixels& Pixels, int32_t Quality, TJPEGPerformance Performance);
// The pixels without chroma subsampling (4:4:4, or grey).
std::vector<uint8_t> EncodeJPEG(const TJPEGPixels& Pixels, int32_t Quality);

// The codec's scaling factors num / denom, largest first.
struct TJPEGScalingFactor {
    int32_t Num = 1, Denom = 1;
};
std::vector<TJPEGScalingFactor> JPEGScalingFactors();

// One decompressor for many small streams (the tiles of a pyramid), each decoded straight at
// one of the codec's scaling factors into a bitmap the caller reuses, so a draw of many tiles
// allocates nothing per tile.
class TJPEGTileDecoder {
public:
    TJPEGTileDecoder();
    ~TJPEGTileDecoder();
    TJPEGTileDecoder(const TJPEGTileDecoder&) = delete;
    TJPEGTileDecoder& operator=(const TJPEGTileDecoder&) = delete;

    // Errors as ReadJPEGInfo.
    TJPEGInfo ReadHeader(const uint8_t* Data, size_t Size);
    // The size a Width x Height stream decodes to at Factor (each side rounded up).
    static void ScaledSize(int32_t Width, int32_t Height, TJPEGScalingFactor Factor, int32_t& ScaledWidth,
                           int32_t& ScaledHeight);
    // Decodes at Factor (fast upsampling) into Bitmap, which must be 32-bit and at least the
    // scaled size; pixels beyond the scaled size are left as they were. Errors as
    // DecodeJPEGScaled.
    void Decode(const uint8_t* Data, size_t Size, TJPEGScalingFactor Factor, TBitmap& Bitmap);
    // Decodes at full size into Pixels as blue, green, red, 0xFF, rows Pitch bytes apart with
    // room for the stream's size, by the accurate transform and smooth upsampling (the pixels
    // libjpeg gives with its defaults); with Rows below the height the codec stops after that
    // many rows. A stream the codec warns about (cut short, damaged) raises EInvalidGraphic
    // like one it cannot read.
    void DecodeExact(const uint8_t* Data, size_t Size, uint8_t* Pixels, int32_t Pitch, int32_t Rows = INT32_MAX);
    // Decode's pixels of Window (in scaled pixels, inclusive bounds) only: the codec stops after
    // the window's last row and, for a stream without chroma subsampling, skips the rows above
    // it and the columns beside it. The rest of the bitmap holds whatever it held. Errors as
    // Decode.
    void DecodeWindow(const uint8_t* Data, size_t Size, TJPEGScalingFactor Factor, const TRect& Window,
                      TBitmap& Bitmap);

    // libjpeg's decompressor behind DecodeWindow.
    struct TWindowDecoder;

private:
    void* FHandle = nullptr;
    std::vector<uint8_t> FRows;
    std::unique_ptr<TWindowDecoder> FWindow;
};

}  // namespace tarvik
