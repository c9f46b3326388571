#include "raster/JPEGCodec.h"

#include "platform/rtl/SysUtils.h"

#include <turbojpeg.h>

#include <algorithm>

namespace tarvik {

namespace jpegcodec_detail {

// A header that claims more pixels than this (16384 x 16384) is refused before any buffer is
// allocated for it.
constexpr int64_t kMaxCodecPixels = int64_t(1) << 28;
// No sound Huffman-coded stream holds more than 512 pixels per byte (one bit per 8 x 8 block
// at least); a header claiming far more belongs to a damaged or forged stream.
constexpr int64_t kMaxCodecPixelsPerByte = 4096;

class TCodecHandle {
public:
    explicit TCodecHandle(tjhandle H) : Handle(H) {
        if (!Handle) throw Exception("Cannot start the JPEG codec");
    }
    ~TCodecHandle() { tjDestroy(Handle); }
    TCodecHandle(const TCodecHandle&) = delete;
    TCodecHandle& operator=(const TCodecHandle&) = delete;
    tjhandle Handle;
};

void ReadHeader(tjhandle Handle, const uint8_t* Data, size_t Size, int32_t& Width, int32_t& Height) {
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    if (Size == 0 || tjDecompressHeader3(Handle, Data, static_cast<unsigned long>(Size), &w, &h, &subsamp,
                                         &colorspace) != 0)
        throw EInvalidGraphic(Format("JPEG error: %s", std::string(tjGetErrorStr2(Handle))));
    const int64_t pixels = int64_t(w) * h;
    if (w <= 0 || h <= 0 || pixels > kMaxCodecPixels || pixels / kMaxCodecPixelsPerByte > int64_t(Size))
        throw EInvalidGraphic(Format("JPEG image of %dx%d pixels in %d bytes: damaged or too large", w, h,
                                     int64_t(Size)));
    Width = w;
    Height = h;
}

int ScaleDenominator(TJPEGScale Scale) {
    switch (Scale) {
        case jsHalf: return 2;
        case jsQuarter: return 4;
        case jsEighth: return 8;
        case jsFullSize: break;
    }
    return 1;
}

}  // namespace jpegcodec_detail

void ReadJPEGSize(const uint8_t* Data, size_t Size, int32_t& Width, int32_t& Height) {
    using namespace jpegcodec_detail;
    TCodecHandle handle(tjInitDecompress());
    ReadHeader(handle.Handle, Data, Size, Width, Height);
}

TJPEGPixels DecodeJPEGScaled(const uint8_t* Data, size_t Size, TJPEGScale Scale, TJPEGPerformance Performance) {
    using namespace jpegcodec_detail;
    TCodecHandle handle(tjInitDecompress());
    int32_t w = 0, h = 0;
    ReadHeader(handle.Handle, Data, Size, w, h);
    const int denominator = ScaleDenominator(Scale);
    TJPEGPixels p;
    p.Width = (w + denominator - 1) / denominator;
    p.Height = (h + denominator - 1) / denominator;
    p.Channels = 3;
    p.Data.resize(size_t(p.Width) * size_t(p.Height) * 3);
    const int flags = Performance == jpBestSpeed ? TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE : TJFLAG_ACCURATEDCT;
    if (tjDecompress2(handle.Handle, Data, static_cast<unsigned long>(Size), p.Data.data(), p.Width, p.Width * 3,
                      p.Height, TJPF_BGR, flags) != 0 &&
        tjGetErrorCode(handle.Handle) != TJERR_WARNING)
        throw EInvalidGraphic(Format("JPEG error: %s", std::string(tjGetErrorStr2(handle.Handle))));
    return p;
}

std::vector<uint8_t> EncodeJPEGAt(const TJPEGPixels& Pixels, int32_t Quality, TJPEGPerformance Performance) {
    using namespace jpegcodec_detail;
    if (Pixels.Width <= 0 || Pixels.Height <= 0 || (Pixels.Channels != 1 && Pixels.Channels != 3) ||
        Pixels.Data.size() < size_t(Pixels.Width) * size_t(Pixels.Height) * size_t(Pixels.Channels))
        throw EInvalidGraphic("No picture to encode as JPEG");
    TCodecHandle handle(tjInitCompress());
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool grey = Pixels.Channels == 1;
    const int flags = Performance == jpBestSpeed ? TJFLAG_FASTDCT : TJFLAG_ACCURATEDCT;
    if (tjCompress2(handle.Handle, Pixels.Data.data(), Pixels.Width, Pixels.Width * Pixels.Channels, Pixels.Height,
                    grey ? TJPF_GRAY : TJPF_BGR, &out, &size, grey ? TJSAMP_GRAY : TJSAMP_420,
                    std::clamp(Quality, 1, 100), flags) != 0) {
        if (out) tjFree(out);
        throw Exception(Format("JPEG error: %s", std::string(tjGetErrorStr2(handle.Handle))));
    }
    std::vector<uint8_t> bytes(out, out + size);
    tjFree(out);
    return bytes;
}

}  // namespace tarvik
