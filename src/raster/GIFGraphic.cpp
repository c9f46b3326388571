/*
 * Decodes the first image of a GIF stream into an 8-bit indexed bitmap through giflib, or reads
 * just its properties. LoadFromStream and ReadImageProperties both lead to OpenFirstImage, whose
 * Pixels flag decides whether it stops after the image descriptor or goes on to palette, size and
 * rows. giflib draws its bytes through GIFReadData, and its error codes are turned into graphic
 * errors by GIFRaise. An image with a zero side in its descriptor bypasses giflib's line decoding
 * and is unpacked by TGIFLZWDecoder.
 */
#include "raster/GIFGraphic.h"

#include "raster/GraphicCompression.h"
#include "raster/RasterReading.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tarvik {

using namespace rasterio;

namespace {

constexpr const char* kGIFFormat = "GIF";

// Accepts the three letters in either case; b must hold at least 3 bytes.
bool GIFSignature(const uint8_t* b) {
    auto upper = [](uint8_t c) { return uint8_t(c >= 'a' && c <= 'z' ? c - 32 : c); };
    return upper(b[0]) == 'G' && upper(b[1]) == 'I' && upper(b[2]) == 'F';
}

bool GIFCanLoad(TStream& Stream) {
    if (Remaining(Stream) <= 22) return false;
    uint8_t b[3];
    return Peek(Stream, b, 3) && GIFSignature(b);
}

std::unique_ptr<TGraphic2> NewGIFGraphic() { return std::make_unique<TGIFGraphic>(); }

// giflib reads through this; the signature reaches it in upper case, as it expects it.
struct TGIFInput {
    TStream* Stream = nullptr;
    // Bytes delivered so far. GIFReadData needs it to recognise the signature even when it arrives
    // over several reads.
    int64_t Read = 0;
};

int GIFReadData(GifFileType* File, GifByteType* Buffer, int Length) {
    auto* input = static_cast<TGIFInput*>(File->UserData);
    int64_t got = 0;
    // giflib is C code, so no exception may pass through it. A failure is reported as 0 bytes,
    // which giflib treats as a failed read.
    try {
        got = input->Stream->Read(Buffer, Length);
    } catch (...) {
        return 0;
    }
    // Only stream bytes 0 to 2 are changed; the version and all later data pass through as stored.
    for (int64_t i = 0; i < got && input->Read + i < 3; ++i)
        if (Buffer[i] >= 'a' && Buffer[i] <= 'z') Buffer[i] = GifByteType(Buffer[i] - 32);
    input->Read += got;
    return int(got);
}

// The open file, closed however the load ends.
struct TGIFFile {
    GifFileType* File = nullptr;
    ~TGIFFile() {
        int error = 0;
        // File is still null when opening failed. An error on closing is dropped, as a destructor
        // may run while another exception is under way.
        if (File) DGifCloseFile(File, &error);
    }
};

[[noreturn]] void GIFRaise(int Error) {
    // The groups have no break: they depend on RaiseGraphicErrorFmt not returning.
    switch (Error) {
        case D_GIF_ERR_READ_FAILED:
        case D_GIF_ERR_EOF_TOO_SOON: RaiseGraphicErrorFmt(gesStreamReadError, kGIFFormat);
        case D_GIF_ERR_NOT_GIF_FILE:
        case D_GIF_ERR_NO_SCRN_DSCR:
        case D_GIF_ERR_NO_IMAG_DSCR:
        case D_GIF_ERR_WRONG_RECORD: RaiseGraphicErrorFmt(gesInvalidImage, kGIFFormat);
        case D_GIF_ERR_NO_COLOR_MAP: RaiseGraphicErrorFmt(gesInvalidPalette, kGIFFormat);
        case D_GIF_ERR_IMAGE_DEFECT:
        case D_GIF_ERR_DATA_TOO_BIG: RaiseGraphicErrorFmt(gesCompression, kGIFFormat);
        default: RaiseGraphicErrorFmt(gesInvalidImage, kGIFFormat);
    }
}

void GIFCheck(GifFileType* File, int Result) {
    if (Result != GIF_OK) GIFRaise(File->Error);
}

TRasterPalette GIFPalette(const ColorMapObject* Map) {
    TRasterPalette palette;
    // A missing colour map gives an empty palette, not an error.
    if (!Map || !Map->Colors) return palette;
    for (int i = 0; i < Map->ColorCount && i < 256; ++i)
        palette.Entries.push_back(TPaletteEntry{Map->Colors[i].Red, Map->Colors[i].Green, Map->Colors[i].Blue, 0});
    return palette;
}

}  // namespace

TGraphicClass TGIFGraphic::StaticClass() {
    static const TGraphicClassInfo info{"TGIFGraphic", TGraphic2::StaticClass(), &GIFCanLoad, &NewGIFGraphic};
    return &info;
}

bool TGIFGraphic::CanLoad(TStream& Stream) { return GIFCanLoad(Stream); }

bool TGIFGraphic::ReadImageProperties(TStream& Stream, uint32_t ImageIndex) {
    const bool result = TGraphic2::ReadImageProperties(Stream, ImageIndex);
    uint8_t b[6];
    if (!Peek(Stream, b, 6) || !GIFSignature(b)) return result;
    try {
        // Stops after the descriptor. The return value is not used: a file that ends before any
        // image still counts as readable, with width and height 0.
        OpenFirstImage(Stream, false);
    } catch (const EInvalidGraphic&) {
        return false;
    }
    return true;
}

bool TGIFGraphic::OpenFirstImage(TStream& Stream, bool Pixels) {
    uint8_t b[6];
    ReadOrFail(Stream, b, 6, kGIFFormat);
    // Steps back over the six bytes because giflib reads the signature itself.
    Stream.Seek(-6, TSeekOrigin::soCurrent);
    if (!GIFSignature(b)) RaiseGraphicErrorFmt(gesInvalidImage, kGIFFormat);
    if (b[3] < '0' || b[3] > '9' || b[4] < '0' || b[4] > '9') RaiseGraphicErrorFmt(gesInvalidImage, kGIFFormat);
    // "89a" gives 89; the letter after the digits is not checked.
    FVersion = uint32_t((b[3] - '0') * 10 + (b[4] - '0'));
    ColorScheme = csIndexed;
    SamplesPerPixel = 1;
    BitsPerSample = 8;
    Compression = TCompressionType::ctLZW;

    // Declared before gif and so destroyed after it: giflib holds a pointer to input until the
    // file is closed.
    TGIFInput input{&Stream, 0};
    TGIFFile gif;
    int error = 0;
    gif.File = DGifOpen(&input, &GIFReadData, &error);
    if (!gif.File) GIFRaise(error);
    GifFileType* file = gif.File;
    // The depth of the global colour map, replaced further down by that of a local one. With
    // neither, the 8 set above remains.
    if (file->SColorMap) BitsPerSample = uint8_t(file->SColorMap->BitsPerPixel);
    BitsPerPixel = BitsPerSample;

    // Extensions are passed over up to the first image or the trailer.
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    for (;;) {
        GIFCheck(file, DGifGetRecordType(file, &record));
        if (record == TERMINATE_RECORD_TYPE) {
            FImageWidth = FImageHeight = 0;
            return false;
        }
        if (record == IMAGE_DESC_RECORD_TYPE) break;
        if (record != EXTENSION_RECORD_TYPE) GIFRaise(D_GIF_ERR_WRONG_RECORD);
        int code = 0;
        GifByteType* extension = nullptr;
        GIFCheck(file, DGifGetExtension(file, &code, &extension));
        while (extension) GIFCheck(file, DGifGetExtensionNext(file, &extension));
    }
    GIFCheck(file, DGifGetImageDesc(file));
    const GifImageDesc& desc = file->Image;
    // An image of width or height 0 takes the screen's.
    const bool zeroSized = desc.Width == 0 || desc.Height == 0;
    // The sides are replaced separately: a 0 x 50 image takes the screen's width and keeps its
    // height of 50.
    FImageWidth = uint32_t(desc.Width != 0 ? desc.Width : file->SWidth);
    FImageHeight = uint32_t(desc.Height != 0 ? desc.Height : file->SHeight);
    FLocalColorTable = desc.ColorMap != nullptr;
    FInterlaced = desc.Interlace;
    if (FLocalColorTable) BitsPerSample = uint8_t(desc.ColorMap->BitsPerPixel);
    BitsPerPixel = BitsPerSample;
    if (!Pixels) return true;

    CheckImageSize(FImageWidth, FImageHeight, kGIFFormat);
    const uint32_t width = FImageWidth, height = FImageHeight;
    // Every stored row needs some bytes of LZW data: a short file is refused before the bitmap.
    if (int64_t(width) * height > (Remaining(Stream) + 16) * 4096) RaiseGraphicErrorFmt(gesStreamReadError, kGIFFormat);
    TRasterPalette palette = GIFPalette(file->SColorMap);
    if (FLocalColorTable) palette = GIFPalette(desc.ColorMap);
    SetPixelFormat(TRasterPixelFormat::pf8bit);
    SetPalette(std::move(palette));
    SetSize(int32_t(width), int32_t(height));

    // The rows in stored order; interlaced images store every 8th row from 0, every 8th from
    // 4, every 4th from 2 and every 2nd from 1.
    std::vector<int32_t> order;
    // For an interlaced image of 10 rows the order becomes 0, 8, 4, 2, 6, 1, 3, 5, 7, 9. A pass
    // that starts beyond the height adds nothing.
    order.reserve(height);
    if (FInterlaced) {
        const uint32_t starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (uint32_t y = starts[pass]; y < height; y += steps[pass]) order.push_back(int32_t(y));
    } else {
        for (uint32_t y = 0; y < height; ++y) order.push_back(int32_t(y));
    }

    TLoadProgress progress(height, gesTransfering);
    if (!zeroSized) {
        for (const int32_t y : order) {
            GIFCheck(file, DGifGetLine(file, ScanLine(y), int(width)));
            progress.Step();
        }
        return true;
    }
    // giflib sizes its decoding by the descriptor: the packed data is decoded here instead.
    int codeSize = 0;
    GifByteType* block = nullptr;
    GIFCheck(file, DGifGetCode(file, &codeSize, &block));
    std::vector<uint8_t> packed;
    while (block) {
        // The first byte of a block is its length and is left out of the packed data. giflib
        // signals the end with a null block.
        packed.insert(packed.end(), block + 1, block + 1 + block[0]);
        GIFCheck(file, DGifGetCodeNext(file, &block));
    }
    std::vector<uint8_t> pixels(size_t(width) * (height + 1));
    TGIFLZWDecoder decoder{static_cast<uint8_t>(codeSize)};
    void* source = packed.data();
    void* dest = pixels.data();
    decoder.Decode(source, dest, int32_t(std::min<size_t>(packed.size(), INT32_MAX)), int32_t(width * height));
    // Decoded rows lie in stored order, so row i belongs at order[i], as in the loop above.
    for (size_t i = 0; i < order.size(); ++i) std::memcpy(ScanLine(order[i]), &pixels[i * width], width);
    return true;
}

void TGIFGraphic::LoadFromStream(TStream& Stream) {
    // Emptied first, so a stream refused at the signature leaves no earlier image or palette
    // behind.
    SetSize(0, 0);
    SetPalette(TRasterPalette{});
    FBasePosition = Stream.GetPosition();
    FStream = &Stream;
    uint8_t b[3];
    if (!Peek(Stream, b, 3) || !GIFSignature(b)) RaiseGraphicErrorFmt(gesInvalidImage, kGIFFormat);
    TLoadProgress preparing(1, gesPreparing);
    // The result is ignored: a file without any image loads as an empty graphic and raises no
    // error.
    OpenFirstImage(Stream, true);
}

}  // namespace tarvik
