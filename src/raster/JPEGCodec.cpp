#include "raster/JPEGCodec.h"

#include "platform/os/Graphics.h"
#include "platform/rtl/SysUtils.h"
#include "raster/RasterGraphics.h"

#include <turbojpeg.h>

#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstring>
#include <vector>

namespace tarvik {

namespace jpegcodec_detail {

// A header that claims more pixels than this (16384 x 16384) is refused before any buffer is
// allocated for it.
constexpr int64_t kMaxCodecPixels = int64_t(1) << 28;
// Huffman-coded JPEG spends at least one bit on every 8 x 8 block it codes (a progressive
// stream on its DC scan), so no sound stream holds more than 512 pixels per byte; a header
// that claims far more belongs to a damaged or cut-off stream, which would be decoded as grey
// at the full claimed size.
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

TJPEGInfo ReadHeader(tjhandle Handle, const uint8_t* Data, size_t Size) {
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    if (Size == 0 || tjDecompressHeader3(Handle, Data, static_cast<unsigned long>(Size), &w, &h, &subsamp,
                                         &colorspace) != 0)
        throw EInvalidGraphic(Format("JPEG error: %s", std::string(tjGetErrorStr2(Handle))));
    const int64_t pixels = int64_t(w) * h;
    if (w <= 0 || h <= 0 || pixels > kMaxCodecPixels || pixels / kMaxCodecPixelsPerByte > int64_t(Size))
        throw EInvalidGraphic(Format("JPEG image of %dx%d pixels in %d bytes: damaged or too large", w, h,
                                     int64_t(Size)));
    return TJPEGInfo{w, h, colorspace == TJCS_GRAY ? 1 : 3, colorspace == TJCS_YCbCr,
                     colorspace == TJCS_CMYK || colorspace == TJCS_YCCK};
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

// Whether the stream carries Adobe's APP14 marker, whose writers store CMYK inverted (0 is full
// ink), as Photoshop does and libjpeg's CMYK writers with it.
bool HasAdobeMarker(const uint8_t* Data, size_t Size) {
    size_t at = 2;
    while (at + 4 <= Size && Data[at] == 0xFF) {
        const uint8_t marker = Data[at + 1];
        if (marker == 0xDA || marker == 0xD9) break;  // the scan or the end: no more headers
        const size_t length = size_t(Data[at + 2]) << 8 | Data[at + 3];
        if (length < 2 || length > Size - at - 2) break;
        if (marker == 0xEE && length >= 7 && std::memcmp(Data + at + 4, "Adobe", 5) == 0) return true;
        at += 2 + length;
    }
    return false;
}

// round(A x B / 255) in integers, as the common CMYK conversions compute it.
inline int MulDiv255(int A, int B) {
    const int t = A * B + 128;
    return ((t >> 8) + t) >> 8;
}

// Pixels of a CMYK (or YCCK) stream, which the codec decodes only to CMYK: each colour is the
// paper less its ink, R = (255 - K) - C x (255 - K) / 255, and likewise G and B.
void ConvertCMYKRows(const uint8_t* CMYK, bool Inverted, uint8_t* Pixels, int32_t Width, int32_t Height, int32_t Pitch,
                     int PixelFormat) {
    const int size = tjPixelSize[PixelFormat];
    const int r = tjRedOffset[PixelFormat], g = tjGreenOffset[PixelFormat], b = tjBlueOffset[PixelFormat];
    const int a = tjAlphaOffset[PixelFormat];
    for (int32_t y = 0; y < Height; ++y) {
        const uint8_t* in = CMYK + size_t(y) * size_t(Width) * 4;
        uint8_t* out = Pixels + ptrdiff_t(y) * Pitch;
        for (int32_t x = 0; x < Width; ++x, in += 4, out += size) {
            int c = in[0], m = in[1], ye = in[2], k = in[3];
            if (Inverted) c = 255 - c, m = 255 - m, ye = 255 - ye, k = 255 - k;
            const int paper = 255 - k;
            const int red = paper - MulDiv255(c, paper), green = paper - MulDiv255(m, paper);
            const int blue = paper - MulDiv255(ye, paper);
            if (PixelFormat == TJPF_GRAY) {
                out[0] = uint8_t((red * 299 + green * 587 + blue * 114 + 500) / 1000);
                continue;
            }
            out[r] = uint8_t(red), out[g] = uint8_t(green), out[b] = uint8_t(blue);
            if (a >= 0) out[a] = 0xFF;
            else if (size == 4) out[3] = 0xFF;
        }
    }
}

// Decodes at Width x Height, a size the codec reaches by one of its scalings. A stream cut
// short only warns: its missing part stays grey.
void DecodeInto(tjhandle Handle, const uint8_t* Data, size_t Size, uint8_t* Pixels, int32_t Width, int32_t Height,
                int32_t Pitch, int PixelFormat, int Flags) {
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    const bool cmyk = tjDecompressHeader3(Handle, Data, static_cast<unsigned long>(Size), &w, &h, &subsamp,
                                          &colorspace) == 0 &&
                      (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK);
    if (cmyk && PixelFormat != TJPF_CMYK) {
        std::vector<uint8_t> inks(size_t(Width) * size_t(Height) * 4);
        DecodeInto(Handle, Data, Size, inks.data(), Width, Height, Width * 4, TJPF_CMYK, Flags);
        ConvertCMYKRows(inks.data(), HasAdobeMarker(Data, Size), Pixels, Width, Height, Pitch, PixelFormat);
        return;
    }
    if (tjDecompress2(Handle, Data, static_cast<unsigned long>(Size), Pixels, Width, Pitch, Height, PixelFormat,
                      Flags) != 0 &&
        tjGetErrorCode(Handle) != TJERR_WARNING)
        throw EInvalidGraphic(Format("JPEG error: %s", std::string(tjGetErrorStr2(Handle))));
}

}  // namespace jpegcodec_detail

TJPEGInfo ReadJPEGInfo(const uint8_t* Data, size_t Size) {
    using namespace jpegcodec_detail;
    TCodecHandle handle(tjInitDecompress());
    return ReadHeader(handle.Handle, Data, Size);
}

void ReadJPEGSize(const uint8_t* Data, size_t Size, int32_t& Width, int32_t& Height) {
    const TJPEGInfo info = ReadJPEGInfo(Data, Size);
    Width = info.Width;
    Height = info.Height;
}

TJPEGPixels DecodeJPEGScaled(const uint8_t* Data, size_t Size, TJPEGScale Scale, TJPEGPerformance Performance,
                             bool KeepGrey) {
    using namespace jpegcodec_detail;
    TCodecHandle handle(tjInitDecompress());
    const TJPEGInfo info = ReadHeader(handle.Handle, Data, Size);
    const int denominator = ScaleDenominator(Scale);
    TJPEGPixels p;
    p.Width = (info.Width + denominator - 1) / denominator;
    p.Height = (info.Height + denominator - 1) / denominator;
    p.Channels = KeepGrey ? info.Channels : 3;
    p.Data.resize(size_t(p.Width) * size_t(p.Height) * size_t(p.Channels));
    const int flags = Performance == jpBestSpeed ? TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE : TJFLAG_ACCURATEDCT;
    DecodeInto(handle.Handle, Data, Size, p.Data.data(), p.Width, p.Height, p.Width * p.Channels,
               p.Channels == 1 ? TJPF_GRAY : TJPF_BGR, flags);
    return p;
}

TJPEGPixels DecodeJPEG(const std::vector<uint8_t>& Bytes) {
    return DecodeJPEGScaled(Bytes.data(), Bytes.size(), jsFullSize, jpBestQuality, true);
}

void JPEGScaledSize(int32_t Width, int32_t Height, int32_t MinWidth, int32_t MinHeight, int32_t& ScaledWidth,
                    int32_t& ScaledHeight) {
    ScaledWidth = Width;
    ScaledHeight = Height;
    if (MinWidth == 0 && MinHeight == 0) return;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    if (!factors || count <= 0) return;
    // The list runs from the largest factor down; the first is kept whatever it gives.
    tjscalingfactor chosen = factors[0];
    for (int i = 1; i < count; ++i) {
        const tjscalingfactor f = factors[i];
        if (int64_t(Width) * f.num / f.denom < MinWidth || int64_t(Height) * f.num / f.denom < MinHeight) break;
        chosen = f;
    }
    ScaledWidth = int32_t((int64_t(Width) * chosen.num + chosen.denom - 1) / chosen.denom);
    ScaledHeight = int32_t((int64_t(Height) * chosen.num + chosen.denom - 1) / chosen.denom);
}

std::unique_ptr<TBitmap> DecodeJPEGScaled(const uint8_t* Data, size_t Size, int32_t MinWidth, int32_t MinHeight,
                                          bool Grey) {
    using namespace jpegcodec_detail;
    TCodecHandle handle(tjInitDecompress());
    const TJPEGInfo info = ReadHeader(handle.Handle, Data, Size);
    int32_t w = 0, h = 0;
    JPEGScaledSize(info.Width, info.Height, MinWidth, MinHeight, w, h);
    // Twice the size is the most the codec scales to; the header's limit holds for it too.
    if (int64_t(w) * h > kMaxCodecPixels) throw EInvalidGraphic(Format("JPEG image of %dx%d pixels: too large", w, h));
    const int channels = Grey ? 1 : 4;
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * size_t(channels));
    DecodeInto(handle.Handle, Data, Size, pixels.data(), w, h, w * channels, Grey ? TJPF_GRAY : TJPF_BGRX,
               TJFLAG_FASTUPSAMPLE | TJFLAG_FASTDCT);
    std::unique_ptr<TBitmap> bitmap = NewBitmap(w, h, pf32bit);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = bitmap->ScanLine(y);
        const uint8_t* src = pixels.data() + size_t(y) * size_t(w) * size_t(channels);
        if (!Grey) {
            for (int32_t x = 0; x < w; ++x) {
                std::memcpy(row + 4 * x, src + 4 * x, 3);
                row[4 * x + 3] = 0xFF;
            }
        } else {
            for (int32_t x = 0; x < w; ++x) {
                row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = src[x];
                row[4 * x + 3] = 0xFF;
            }
        }
    }
    return bitmap;
}

std::vector<uint8_t> EncodeJPEGRows(const uint8_t* Rows, int32_t Width, int32_t Height, int32_t Pitch,
                                    TJPEGRowFormat RowFormat, const TJPEGEncoding& Encoding) {
    using namespace jpegcodec_detail;
    if (!Rows || Width <= 0 || Height <= 0) throw EInvalidGraphic("No picture to encode as JPEG");
    TCodecHandle handle(tjInitCompress());
    const bool grey = RowFormat == TJPEGRowFormat::Grey;
    const int pixelFormat = grey ? TJPF_GRAY : RowFormat == TJPEGRowFormat::BGR ? TJPF_BGR : TJPF_BGRX;
    const int sampling = grey ? TJSAMP_GRAY : Encoding.Subsampled ? TJSAMP_420 : TJSAMP_444;
    int flags = Encoding.Performance == jpBestSpeed ? TJFLAG_FASTDCT : TJFLAG_ACCURATEDCT;
    if (Encoding.Progressive) flags |= TJFLAG_PROGRESSIVE;
    // The worst case the codec names for this size: it never has to grow the buffer.
    unsigned long size = tjBufSize(Width, Height, sampling);
    if (size == static_cast<unsigned long>(-1)) throw EInvalidGraphic("Picture too large to encode as JPEG");
    unsigned char* out = tjAlloc(int(std::min<unsigned long>(size, 0x7FFFFFFF)));
    if (!out) throw Exception("Out of memory encoding JPEG");
    if (tjCompress2(handle.Handle, Rows, Width, Pitch, Height, pixelFormat, &out, &size, sampling,
                    std::clamp(Encoding.Quality, 1, 100), flags) != 0) {
        tjFree(out);
        throw Exception(Format("JPEG error: %s", std::string(tjGetErrorStr2(handle.Handle))));
    }
    std::vector<uint8_t> bytes(out, out + size);
    tjFree(out);
    return bytes;
}

namespace jpegcodec_detail {

std::vector<uint8_t> EncodePixels(const TJPEGPixels& Pixels, const TJPEGEncoding& Encoding) {
    if (Pixels.Width <= 0 || Pixels.Height <= 0 || (Pixels.Channels != 1 && Pixels.Channels != 3) ||
        Pixels.Data.size() < size_t(Pixels.Width) * size_t(Pixels.Height) * size_t(Pixels.Channels))
        throw EInvalidGraphic("No picture to encode as JPEG");
    return EncodeJPEGRows(Pixels.Data.data(), Pixels.Width, Pixels.Height, Pixels.Width * Pixels.Channels,
                          Pixels.Channels == 1 ? TJPEGRowFormat::Grey : TJPEGRowFormat::BGR, Encoding);
}

}  // namespace jpegcodec_detail

std::vector<uint8_t> EncodeJPEGAt(const TJPEGPixels& Pixels, int32_t Quality, TJPEGPerformance Performance) {
    TJPEGEncoding e;
    e.Quality = Quality;
    e.Subsampled = true;
    e.Performance = Performance;
    return jpegcodec_detail::EncodePixels(Pixels, e);
}

std::vector<uint8_t> EncodeJPEG(const TJPEGPixels& Pixels, int32_t Quality) {
    TJPEGEncoding e;
    e.Quality = Quality;
    return jpegcodec_detail::EncodePixels(Pixels, e);
}

std::vector<TJPEGScalingFactor> JPEGScalingFactors() {
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    std::vector<TJPEGScalingFactor> result;
    for (int i = 0; factors && i < count; ++i) result.push_back({factors[i].num, factors[i].denom});
    if (result.empty()) result.push_back({1, 1});
    return result;
}

namespace jpegwindow {

// libjpeg reports a fatal error by jumping back with its message.
struct TErrorTrap {
    jpeg_error_mgr Pub;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
    bool WarningsFail;
};

void TrapExit(j_common_ptr Info) {
    auto* trap = reinterpret_cast<TErrorTrap*>(Info->err);
    (*Info->err->format_message)(Info, trap->Message);
    std::longjmp(trap->Jump, 1);
}
// Warnings (data cut short) go on with grey, as TurboJPEG goes on, unless they are to fail.
void TrapMessage(j_common_ptr Info, int Level) {
    if (Level < 0 && reinterpret_cast<TErrorTrap*>(Info->err)->WarningsFail) TrapExit(Info);
}

}  // namespace jpegwindow

// The libjpeg decompressor behind DecodeWindow, which TurboJPEG's interface of this version
// cannot stop early or crop. Rows point into the bitmap, prepared before the codec runs.
struct TJPEGTileDecoder::TWindowDecoder {
    jpeg_decompress_struct Info{};
    jpegwindow::TErrorTrap Error{};
    bool Created = false;
    std::vector<uint8_t*> Rows;
    ~TWindowDecoder() {
        if (Created) jpeg_destroy_decompress(&Info);
    }
};

namespace jpegwindow {

// Rows Top .. Bottom - 1 and (where the stream allows) columns Left .. Right - 1 of the scaled
// picture into D.Rows (row Top first) as blue, green, red, 0xFF; false with the message in
// D.Error on a fatal error. Nothing here may own memory: a jump back skips destructors.
// Exact: libjpeg's own defaults (accurate transform, smooth upsampling), and warnings fail.
bool DecodeRows(TJPEGTileDecoder::TWindowDecoder& D, const uint8_t* Data, size_t Size, TJPEGScalingFactor Factor,
                JDIMENSION Top, JDIMENSION Bottom, JDIMENSION Left, JDIMENSION Right, bool Exact) {
    if (setjmp(D.Error.Jump)) {
        if (D.Created) jpeg_abort_decompress(&D.Info);
        return false;
    }
    if (!D.Created) {
        D.Info.err = jpeg_std_error(&D.Error.Pub);
        D.Error.Pub.error_exit = TrapExit;
        D.Error.Pub.emit_message = TrapMessage;
        jpeg_create_decompress(&D.Info);
        D.Created = true;
    }
    D.Error.WarningsFail = Exact;
    jpeg_mem_src(&D.Info, Data, static_cast<unsigned long>(Size));
    jpeg_read_header(&D.Info, TRUE);
    // TurboJPEG's settings for its fast flags (or none) and BGRA, so the pixels are its own.
    D.Info.scale_num = unsigned(Factor.Num);
    D.Info.scale_denom = unsigned(Factor.Denom);
    if (!Exact) {
        D.Info.dct_method = JDCT_IFAST;
        D.Info.do_fancy_upsampling = FALSE;
    }
    // Ink streams decode only to their inks: each row is turned into colours where it lies.
    const bool inks = D.Info.jpeg_color_space == JCS_CMYK || D.Info.jpeg_color_space == JCS_YCCK;
    const bool inverted = inks && D.Info.saw_Adobe_marker;
    D.Info.out_color_space = inks ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&D.Info);
    // Skipping and cropping are sure to leave the other pixels as a whole decode makes them
    // only where no component is subsampled (no upsampling reaches across).
    bool plain = true;
    for (int c = 0; c < D.Info.num_components; ++c)
        plain = plain && D.Info.comp_info[c].h_samp_factor == D.Info.max_h_samp_factor &&
                D.Info.comp_info[c].v_samp_factor == D.Info.max_v_samp_factor;
    Bottom = std::min(Bottom, D.Info.output_height);
    JDIMENSION x = 0;
    if (plain && (Left > 0 || Right < D.Info.output_width)) {
        JDIMENSION width = std::min(Right, D.Info.output_width) - Left;
        x = Left;
        jpeg_crop_scanline(&D.Info, &x, &width);
    }
    if (plain && Top > 0) jpeg_skip_scanlines(&D.Info, Top);
    while (D.Info.output_scanline < Bottom) {
        const JDIMENSION y = D.Info.output_scanline;
        JSAMPROW row = y >= Top ? D.Rows[y - Top] + size_t(x) * 4 : D.Rows.back() + size_t(x) * 4;
        if (jpeg_read_scanlines(&D.Info, &row, 1) != 1) break;
        if (inks)
            jpegcodec_detail::ConvertCMYKRows(row, inverted, row, int32_t(D.Info.output_width), 1, 0,
                                              TJPF_BGRA);
    }
    jpeg_abort_decompress(&D.Info);
    return true;
}

}  // namespace jpegwindow

TJPEGTileDecoder::TJPEGTileDecoder() : FHandle(tjInitDecompress()) {
    if (!FHandle) throw Exception("Cannot start the JPEG codec");
}

TJPEGTileDecoder::~TJPEGTileDecoder() { tjDestroy(static_cast<tjhandle>(FHandle)); }

void TJPEGTileDecoder::DecodeWindow(const uint8_t* Data, size_t Size, TJPEGScalingFactor Factor, const TRect& Window,
                                    TBitmap& Bitmap) {
    const TJPEGInfo info = ReadHeader(Data, Size);
    int32_t w = 0, h = 0;
    ScaledSize(info.Width, info.Height, Factor, w, h);
    if (Bitmap.PixelFormat() != pf32bit || Bitmap.Width() < w || Bitmap.Height() < h)
        throw EInvalidGraphic(Format("JPEG tile of %dx%d pixels does not fit its bitmap", w, h));
    const int32_t top = std::clamp(Window.Top, 0, h), bottom = std::clamp(Window.Bottom + 1, 0, h);
    const int32_t left = std::clamp(Window.Left, 0, w), right = std::clamp(Window.Right + 1, 0, w);
    if (top >= bottom || left >= right) return;
    if (!FWindow) FWindow = std::make_unique<TWindowDecoder>();
    TWindowDecoder& d = *FWindow;
    // Rows above the window are decoded into the window's last row when they cannot be skipped.
    d.Rows.resize(size_t(bottom - top));
    for (int32_t y = top; y < bottom; ++y) d.Rows[size_t(y - top)] = Bitmap.ScanLine(y);
    if (!jpegwindow::DecodeRows(d, Data, Size, Factor, JDIMENSION(top), JDIMENSION(bottom), JDIMENSION(left),
                                JDIMENSION(right), false))
        throw EInvalidGraphic(Format("JPEG error: %s", std::string(d.Error.Message)));
}

TJPEGInfo TJPEGTileDecoder::ReadHeader(const uint8_t* Data, size_t Size) {
    return jpegcodec_detail::ReadHeader(static_cast<tjhandle>(FHandle), Data, Size);
}

void TJPEGTileDecoder::ScaledSize(int32_t Width, int32_t Height, TJPEGScalingFactor Factor, int32_t& ScaledWidth,
                                  int32_t& ScaledHeight) {
    ScaledWidth = int32_t((int64_t(Width) * Factor.Num + Factor.Denom - 1) / Factor.Denom);
    ScaledHeight = int32_t((int64_t(Height) * Factor.Num + Factor.Denom - 1) / Factor.Denom);
}

void TJPEGTileDecoder::Decode(const uint8_t* Data, size_t Size, TJPEGScalingFactor Factor, TBitmap& Bitmap) {
    const TJPEGInfo info = ReadHeader(Data, Size);
    int32_t w = 0, h = 0;
    ScaledSize(info.Width, info.Height, Factor, w, h);
    if (Bitmap.PixelFormat() != pf32bit || Bitmap.Width() < w || Bitmap.Height() < h)
        throw EInvalidGraphic(Format("JPEG tile of %dx%d pixels does not fit its bitmap", w, h));
    const tjhandle handle = static_cast<tjhandle>(FHandle);
    const int flags = TJFLAG_FASTUPSAMPLE | TJFLAG_FASTDCT;
    // Straight into the bitmap when its rows lie at one pitch, else through a scratch buffer.
    const ptrdiff_t pitch = h > 1 ? Bitmap.ScanLine(1) - Bitmap.ScanLine(0) : ptrdiff_t(w) * 4;
    bool direct = pitch >= ptrdiff_t(w) * 4 && pitch <= INT32_MAX;
    for (int32_t y = 2; direct && y < h; ++y) direct = Bitmap.ScanLine(y) - Bitmap.ScanLine(y - 1) == pitch;
    if (direct) {
        jpegcodec_detail::DecodeInto(handle, Data, Size, Bitmap.ScanLine(0), w, h, int32_t(pitch), TJPF_BGRA, flags);
        return;
    }
    FRows.resize(size_t(w) * size_t(h) * 4);
    jpegcodec_detail::DecodeInto(handle, Data, Size, FRows.data(), w, h, w * 4, TJPF_BGRA, flags);
    for (int32_t y = 0; y < h; ++y) std::memcpy(Bitmap.ScanLine(y), FRows.data() + size_t(y) * size_t(w) * 4, size_t(w) * 4);
}

void TJPEGTileDecoder::DecodeExact(const uint8_t* Data, size_t Size, uint8_t* Pixels, int32_t Pitch, int32_t Rows) {
    const TJPEGInfo info = ReadHeader(Data, Size);
    if (Pitch < info.Width * 4) throw EInvalidGraphic(Format("JPEG tile of %d pixels does not fit its rows", info.Width));
    if (Rows <= 0) return;
    if (Rows < info.Height) {
        if (!FWindow) FWindow = std::make_unique<TWindowDecoder>();
        TWindowDecoder& d = *FWindow;
        d.Rows.resize(size_t(Rows));
        for (int32_t y = 0; y < Rows; ++y) d.Rows[size_t(y)] = Pixels + ptrdiff_t(y) * Pitch;
        if (!jpegwindow::DecodeRows(d, Data, Size, {1, 1}, 0, JDIMENSION(Rows), 0, JDIMENSION(info.Width), true))
            throw EInvalidGraphic(Format("JPEG error: %s", std::string(d.Error.Message)));
        return;
    }
    const tjhandle handle = static_cast<tjhandle>(FHandle);
    if (info.CMYK) {
        std::vector<uint8_t> inks(size_t(info.Width) * size_t(info.Height) * 4);
        if (tjDecompress2(handle, Data, static_cast<unsigned long>(Size), inks.data(), info.Width, info.Width * 4,
                          info.Height, TJPF_CMYK, TJFLAG_ACCURATEDCT | TJFLAG_STOPONWARNING) != 0)
            throw EInvalidGraphic(Format("JPEG error: %s", std::string(tjGetErrorStr2(handle))));
        jpegcodec_detail::ConvertCMYKRows(inks.data(), jpegcodec_detail::HasAdobeMarker(Data, Size), Pixels, info.Width,
                                          info.Height, Pitch, TJPF_BGRA);
        return;
    }
    if (tjDecompress2(handle, Data, static_cast<unsigned long>(Size), Pixels, info.Width, Pitch, info.Height, TJPF_BGRA,
                      TJFLAG_ACCURATEDCT | TJFLAG_STOPONWARNING) != 0)
        throw EInvalidGraphic(Format("JPEG error: %s", std::string(tjGetErrorStr2(handle))));
}

}  // namespace tarvik
