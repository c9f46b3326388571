/*
 * Decodes PNG pictures into the bitmap of TPNGGraphic, pulling one row at a time out of libpng.
 * LoadFromStream lets ReadImageProperties parse the header by hand, goes back to FBasePosition and
 * then has a TPNGSession read the same bytes again. The chunks ahead of the image data settle
 * FColorManager, palette, background and transparency, and the bitmap gets its size only after
 * that; rows follow straight down or in seven passes. The png_read calls run inside PNGCall, which
 * turns a long jump out of libpng into an exception from PNGRaise. TPNGSession carries the stream,
 * the error text and the warnings between the callbacks and that code.
 */
#include "raster/PNGGraphic.h"

#include "raster/RasterReading.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

namespace tarvik {

using namespace rasterio;

namespace {

constexpr const char* kPNGFormat = "PNG";
constexpr const char* kPNGCriticalChunk = "Cannot load PNG image. Unexpected but critical chunk detected.";
constexpr uint8_t kPNGSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// Adam7: the pixels of each pass within a group of eight columns.
constexpr uint8_t kPNGPassMask[7] = {0x80, 0x08, 0x88, 0x22, 0xAA, 0x55, 0xFF};

bool PNGCanLoad(TStream& Stream) {
    if (Remaining(Stream) <= 8) return false;
    uint8_t b[8];
    return Peek(Stream, b, 8) && std::memcmp(b, kPNGSignature, 8) == 0;
}

std::unique_ptr<TGraphic2> NewPNGGraphic() { return std::make_unique<TPNGGraphic>(); }

// One libpng read. libpng reports errors by a long jump; every call into it goes through
// PNGGuarded, whose frame holds nothing that needs destroying, and the message is turned into
// our exception after the jump.
struct TPNGSession {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    TStream* Stream = nullptr;
    // Filled by PNGErrorHandler just before the jump and read by PNGCall after it. It belongs to
    // the session and not to the guarded frame, because what that frame holds is lost with the
    // jump.
    std::string Error;
    // libpng names a bad header's faults in warnings before it fails on the header.
    std::string Warnings;

    // libpng keeps the address of the session as its error and read pointer, and the destructor
    // frees both structures. A copy would leave the callbacks with the wrong object and free the
    // structures twice.
    TPNGSession(const TPNGSession&) = delete;
    TPNGSession& operator=(const TPNGSession&) = delete;
    explicit TPNGSession(TStream& AStream);
    ~TPNGSession() { png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr); }
};

// libpng requires that an error handler does not return. The message is copied first, since its
// buffer may lie in a libpng frame that the jump discards; control then comes back in the setjmp
// of the PNGGuarded call in progress.
void PNGErrorHandler(png_structp Png, png_const_charp Message) {
    auto* session = static_cast<TPNGSession*>(png_get_error_ptr(Png));
    session->Error = Message ? Message : "";
    png_longjmp(Png, 1);
}

void PNGWarningHandler(png_structp Png, png_const_charp Message) {
    auto* session = static_cast<TPNGSession*>(png_get_error_ptr(Png));
    // The size is tested before the append, so the text may pass 1024 characters by one message
    // and then stops growing. A file with endless warnings therefore can't fill memory.
    if (Message && session->Warnings.size() < 1024) session->Warnings += std::string(Message) + "\n";
}

void PNGReadData(png_structp Png, png_bytep Data, size_t Length) {
    auto* session = static_cast<TPNGSession*>(png_get_io_ptr(Png));
    int64_t got = -1;
    // A C++ exception must not travel through libpng's C frames, so it is caught here and becomes
    // a failed read. The error is raised after the catch block has ended, because a long jump out
    // of the handler would skip the release of the exception object.
    try {
        got = session->Stream->Read(Data, int64_t(Length));
    } catch (...) {
        got = -1;
    }
    // A short read counts as failure too: 5 bytes for a request of 8 ends the load. PNGRaise looks
    // for exactly this text to report a stream error.
    if (got != int64_t(Length)) png_error(Png, "Read Error");
}

TPNGSession::TPNGSession(TStream& AStream) : Stream(&AStream) {
    Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &PNGErrorHandler, &PNGWarningHandler);
    if (!Png) throw EOutOfMemory("Out of memory");
    Info = png_create_info_struct(Png);
    if (!Info) throw EOutOfMemory("Out of memory");
    png_set_read_fn(Png, this, &PNGReadData);
    // With these limits libpng itself fails on a header whose width or height is larger, while
    // png_read_info runs and before any row buffer exists.
    png_set_user_limits(Png, uint32_t(kMaxImageSide), uint32_t(kMaxImageSide));
}

// The reader family's message for what libpng reported.
[[noreturn]] void PNGRaise(const std::string& Error) {
    // The first match wins, so the order of the tests is part of the result. "IDAT: CRC error"
    // holds both CRC and IDAT and is reported as a wrong checksum because CRC is asked first.
    // Broad words such as "code" and "stream" stand near the end so that they don't take messages
    // meant for a narrower test. The search respects upper and lower case.
    auto has = [&](const char* s) { return Error.find(s) != std::string::npos; };
    if (has("CRC")) RaiseGraphicErrorFmt(gesInvalidCRC, kPNGFormat);
    if (has("critical chunk")) RaiseGraphicError(kPNGCriticalChunk);
    if (has("compression method")) RaiseGraphicErrorFmt(gesUnsupportedFeature, gesCompressionScheme, kPNGFormat);
    if (has("bit depth") || has("color type")) RaiseGraphicErrorFmt(gesInvalidColorFormat, kPNGFormat);
    if (has("PLTE") || has("palette")) RaiseGraphicErrorFmt(gesInvalidPalette, kPNGFormat);
    if (has("Read Error")) RaiseGraphicErrorFmt(gesStreamReadError, kPNGFormat);
    if (has("image data") || has("Extra compressed") || has("Too much") || has("Not enough") || has("IEND"))
        RaiseGraphicErrorFmt(gesExtraCompressedData, kPNGFormat);
    if (has("IDAT") || has("zlib") || has("filter") || has("data check") || has("distance") || has("code") ||
        has("stream"))
        RaiseGraphicErrorFmt(gesCompression, kPNGFormat);
    RaiseGraphicErrorFmt(gesInvalidImage, kPNGFormat);
}

template <typename F>
bool PNGGuarded(TPNGSession& Session, F&& Step) {
    // setjmp gives 0 when it is called and another value when PNGErrorHandler jumps back. The
    // target is valid only while this frame is on the stack, so it is set anew for each step. A
    // jump drops the frames of Step and libpng without running destructors; a step must therefore
    // own nothing, and the callers capture references only.
    if (setjmp(png_jmpbuf(Session.Png))) return false;
    Step();
    return true;
}

template <typename F>
void PNGCall(TPNGSession& Session, F&& Step) {
    if (PNGGuarded(Session, Step)) return;
    // For a bad header libpng fails with a general text such as "Invalid IHDR data" and names the
    // cause in a warning like "Invalid bit depth in IHDR". Adding the warnings lets PNGRaise find
    // "bit depth"; for other errors they are left out, so that an earlier harmless warning can't
    // decide the message.
    PNGRaise(Session.Error.find("IHDR") != std::string::npos ? Session.Error + "\n" + Session.Warnings : Session.Error);
}

// A 16-bit background or transparency value of a grey or colour sample as 8 bits.
uint8_t PNGLevel(uint16_t Value, int Depth) {
    // The product is at most 65535 * 255 and fits 32 bits. The division rounds down: 32768 becomes
    // 127 and 65535 becomes 255.
    if (Depth == 16) return uint8_t(uint32_t(Value) * 255 / 65535);
    if (Depth == 8) return uint8_t(Value & 0xFF);
    // For depths 1, 2 and 4 the highest level becomes 255. At depth 2 top is 3 and the value 2
    // gives 2 * 255 / 3 = 170; a value above top is cut to top, so the result stays in a byte.
    const uint32_t top = (1u << Depth) - 1;
    return uint8_t(std::min<uint32_t>(Value, top) * 255 / top);
}

}  // namespace

uint32_t CRC32(uint32_t CRC, const void* Data, uint32_t Length) {
    if (!Data) return 0;
    // zlib's crc32 does both inversions itself, so a sum starts with 0 and the result of one call
    // goes into the next. A chunk's type and its data can thus be summed in two calls.
    return uint32_t(crc32(CRC, static_cast<const Bytef*>(Data), Length));
}

TGraphicClass TPNGGraphic::StaticClass() {
    static const TGraphicClassInfo info{"TPNGGraphic", TGraphic2::StaticClass(), &PNGCanLoad, &NewPNGGraphic};
    return &info;
}

bool TPNGGraphic::CanLoad(TStream& Stream) { return PNGCanLoad(Stream); }

// Without a PNG signature the answer is that of the base class; a malformed IHDR gives false. The
// stream is left somewhere ahead of the image data, so a caller that wants to decode must put the
// position back itself.
bool TPNGGraphic::ReadImageProperties(TStream& Stream, uint32_t ImageIndex) {
    const bool result = TGraphic2::ReadImageProperties(Stream, ImageIndex);
    // 33 bytes: the signature, the length and type of the first chunk, the 13 bytes of IHDR and
    // its checksum. The checksum is read only to leave the stream at the next chunk and isn't
    // compared here; libpng does that during a load.
    uint8_t b[8 + 8 + 13 + 4];
    if (Stream.Read(b, sizeof b) != int64_t(sizeof b) || std::memcmp(b, kPNGSignature, 8) != 0) return result;
    if (BE32(b + 8) != 13 || std::memcmp(b + 12, "IHDR", 4) != 0) return false;
    const uint8_t* ihdr = b + 16;
    const uint32_t width = BE32(ihdr), height = BE32(ihdr + 4);
    if (width == 0 || height == 0) return false;
    Options |= ioBigEndian;
    FImageWidth = width;
    FImageHeight = height;
    Compression = ihdr[10] == 0 ? TCompressionType::ctLZ77 : TCompressionType::ctUnknown;
    BitsPerSample = ihdr[8];
    switch (ihdr[9]) {
        case 0: ColorScheme = csG, SamplesPerPixel = 1; break;
        case 2: ColorScheme = csRGB, SamplesPerPixel = 3; break;
        case 3: ColorScheme = csIndexed, SamplesPerPixel = 1; break;
        case 4: ColorScheme = csGA, SamplesPerPixel = 2; break;
        case 6: ColorScheme = csRGBA, SamplesPerPixel = 4; break;
        default: ColorScheme = csUnknown, SamplesPerPixel = 1; break;
    }
    BitsPerPixel = static_cast<uint8_t>(SamplesPerPixel * BitsPerSample);
    FFilterMode = ihdr[11];
    FInterlaced = ihdr[12] != 0;
    // Tells of an alpha channel in the pixels only. Transparency given by a tRNS chunk doesn't set
    // it.
    FHasAlpha = ColorScheme == csGA || ColorScheme == csRGBA;
    // The chunks before the image data, for the file's gamma.
    uint8_t header[8];
    // Each turn starts at a chunk's length and type. The walk ends at the image data, at the end
    // chunk, at gAMA or where the stream gives out, and neither a missing gamma nor a cut-off
    // chunk makes the method fail.
    while (Stream.Read(header, 8) == 8) {
        const uint32_t length = BE32(header);
        if (std::memcmp(header + 4, "IEND", 4) == 0 || std::memcmp(header + 4, "IDAT", 4) == 0) break;
        if (std::memcmp(header + 4, "gAMA", 4) == 0 && length == 4) {
            uint8_t g[4];
            // The chunk stores the gamma times 100000, so 45455 becomes 0.45455. Its checksum
            // stays unread, which is why the loop has to end here.
            if (Stream.Read(g, 4) == 4) FFileGamma = float(BE32(g)) / 100000.0f;
            break;
        }
        // The 4 is for the checksum behind the data. The sum is made in 64 bits, so a length near
        // the top of 32 bits can't wrap to a small one and send the walk backwards.
        if (length > uint32_t(INT32_MAX) || int64_t(length) + 4 > Remaining(Stream)) break;
        Stream.Seek(int64_t(length) + 4, TSeekOrigin::soCurrent);
    }
    return true;
}

void TPNGGraphic::LoadFromStream(TStream& Stream) {
    SetSize(0, 0);
    SetPalette(TRasterPalette{});
    FBasePosition = Stream.GetPosition();
    FStream = &Stream;
    FTransparency.clear();
    FBackgroundColor = clWhite;
    FFileGamma = 1;
    Transparent = false;
    TransparentColor = clNone;
    // Has to come before ReadImageProperties, which adds ioBigEndian to whatever is set. An
    // ioUseGamma from an earlier load would otherwise remain.
    Options = 0;
    if (!ReadImageProperties(Stream, 0)) RaiseGraphicErrorFmt(gesInvalidImage, kPNGFormat);
    // libpng checks the signature itself and wants to see the file from its first byte.
    Stream.SetPosition(FBasePosition);

    TLoadProgress preparing(1, gesPreparing);
    TPNGSession session(Stream);
    png_structp png = session.Png;
    png_infop info = session.Info;
    // png_read_info stops at the first image data chunk, so palette, gamma, background and
    // transparency are known before the bitmap is laid out.
    PNGCall(session, [&] { png_read_info(png, info); });
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0, compression = 0, filter = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, &compression, &filter);
    CheckImageSize(width, height, kPNGFormat);

    // Colour manager and bitmap layout for the colour type.
    TColorManager& cm = FColorManager;
    // PNG stores 16-bit samples with the high byte first and libpng isn't asked to swap them, so
    // the colour manager does it.
    cm.SetSourceOptions(depth == 16 ? coNeedByteSwap : 0);
    cm.TargetOptions = 0;
    cm.SetSourceBitsPerSample(uint8_t(depth));
    TRasterPixelFormat format = TRasterPixelFormat::pf24bit;
    bool greyRamp = false;
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            cm.SetSourceColorScheme(colorType == PNG_COLOR_TYPE_GRAY ? csG : csGA);
            cm.SetSourceSamplesPerPixel(colorType == PNG_COLOR_TYPE_GRAY ? 1 : 2);
            cm.SetTargetColorScheme(colorType == PNG_COLOR_TYPE_GRAY ? csG : csIndexed);
            cm.SetTargetSamplesPerPixel(1);
            // Levels of 2 bits are widened to 4 and those of 16 bits cut to 8; depths 1, 4 and 8
            // stay. The pixel format is asked for only after the target values are set, since it
            // is derived from them.
            cm.SetTargetBitsPerSample(uint8_t(depth == 2 ? 4 : depth == 16 ? 8 : depth));
            format = cm.TargetPixelFormat();
            greyRamp = true;
            break;
        case PNG_COLOR_TYPE_PALETTE:
            cm.SetSourceColorScheme(csIndexed);
            cm.SetSourceSamplesPerPixel(1);
            cm.SetTargetColorScheme(csIndexed);
            cm.SetTargetSamplesPerPixel(1);
            cm.SetTargetBitsPerSample(uint8_t(depth == 2 ? 4 : depth));
            format = cm.TargetPixelFormat();
            break;
        case PNG_COLOR_TYPE_RGB:
        case PNG_COLOR_TYPE_RGB_ALPHA: {
            const bool alpha = colorType == PNG_COLOR_TYPE_RGB_ALPHA;
            cm.SetSourceColorScheme(alpha ? csRGBA : csRGB);
            cm.SetTargetColorScheme(alpha ? csBGRA : csBGR);
            cm.SetSourceSamplesPerPixel(alpha ? 4 : 3);
            cm.SetTargetSamplesPerPixel(alpha ? 4 : 3);
            cm.SetTargetBitsPerSample(8);
            format = alpha ? TRasterPixelFormat::pf32bit : TRasterPixelFormat::pf24bit;
            break;
        }
        default: RaiseGraphicErrorFmt(gesInvalidColorFormat, kPNGFormat);
    }

    double fileGamma = 0;
    // A gamma of zero is ignored. This must run before the palette is built, because the grey ramp
    // looks at coApplyGamma to decide whether its levels are corrected.
    if (png_get_gAMA(png, info, &fileGamma) && fileGamma > 0) {
        FFileGamma = float(fileGamma);
        cm.SetGamma(FFileGamma, 2.2f);
        cm.TargetOptions |= coApplyGamma;
        Options |= ioUseGamma;
    }

    TRasterPalette palette;
    // The entries belong to the info structure and stay valid as long as the session lives.
    // placeIndexed still reads them while the rows are decoded.
    png_colorp plte = nullptr;
    int plteCount = 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        if (!png_get_PLTE(png, info, &plte, &plteCount)) RaiseGraphicErrorFmt(gesInvalidPalette, kPNGFormat);
        for (int i = 0; i < plteCount; ++i)
            palette.Entries.push_back(TPaletteEntry{plte[i].red, plte[i].green, plte[i].blue, 0});
        if (depth == 2) palette = SpreadPalette2To4(palette);
    } else if (greyRamp) {
        // Grey levels reach the screen through the palette, so the file's gamma goes there,
        // on 8-bit levels whatever the depth of the indices.
        const int levels = 1 << std::min(8, int(cm.TargetBitsPerSample()));
        const std::array<uint8_t, 256>& table = cm.GammaTable();
        const bool gamma = cm.TargetOptions & coApplyGamma;
        // The target is set to 8 bits only while the gamma table is made for the ramp. The depth
        // of the indices is put back after the loop, as ConvertRow needs it for the rows.
        cm.SetTargetBitsPerSample(8);
        if (gamma) cm.SetGamma(FFileGamma, 2.2f);
        for (int i = 0; i < levels; ++i) {
            // Spreads the indices evenly from 0 to 255: with 16 levels index 5 gives 5 * 255 / 15
            // = 85. There are at least two levels, so the divisor isn't zero.
            const uint8_t level = uint8_t(i * 255 / (levels - 1));
            const uint8_t g = gamma ? table[level] : level;
            palette.Entries.push_back(TPaletteEntry{g, g, g, 0});
        }
        cm.SetTargetBitsPerSample(uint8_t(depth == 2 ? 4 : depth == 16 ? 8 : depth));
    }

    png_color_16p background = nullptr;
    if (png_get_bKGD(png, info, &background) && background) {
        // The palette type also has the PNG_COLOR_MASK_COLOR bit, so it must be tested before that
        // mask.
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            if (background->index < palette.Entries.size()) {
                const TPaletteEntry& e = palette.Entries[background->index];
                FBackgroundColor = RGB(e.Red, e.Green, e.Blue);
            }
        } else if (colorType & PNG_COLOR_MASK_COLOR) {
            FBackgroundColor = RGB(PNGLevel(background->red, depth), PNGLevel(background->green, depth),
                                   PNGLevel(background->blue, depth));
        } else {
            const uint8_t g = PNGLevel(background->gray, depth);
            FBackgroundColor = RGB(g, g, g);
        }
    }

    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_color_16p transparentValue = nullptr;
    if (png_get_tRNS(png, info, &alphas, &alphaCount, &transparentValue)) {
        if (colorType == PNG_COLOR_TYPE_PALETTE && alphas) {
            // A table of 256 covers every index of 8 bits or fewer, so the lookup in placeIndexed
            // can't leave it. Entries that the chunk doesn't mention stay at 255, opaque.
            FTransparency.assign(256, 255);
            std::copy_n(alphas, std::min(alphaCount, 256), FTransparency.begin());
        } else if (colorType == PNG_COLOR_TYPE_GRAY && transparentValue) {
            const uint8_t g = PNGLevel(transparentValue->gray, depth);
            TransparentColor = RGB(g, g, g);
        } else if (colorType == PNG_COLOR_TYPE_RGB && transparentValue) {
            TransparentColor = RGB(PNGLevel(transparentValue->red, depth), PNGLevel(transparentValue->green, depth),
                                   PNGLevel(transparentValue->blue, depth));
        }
    }
    // Palette entries with alphas: the pixels carry the colour and its alpha.
    const bool paletteAlpha = !FTransparency.empty();
    if (paletteAlpha) format = TRasterPixelFormat::pf32bit;

    SetPixelFormat(format);
    // With palette alphas the bitmap gets no palette, for placeIndexed writes the colours into the
    // pixels.
    if (!paletteAlpha) SetPalette(std::move(palette));
    SetSize(int32_t(width), int32_t(height));
    if (format == TRasterPixelFormat::pf24bit || format == TRasterPixelFormat::pf32bit) {
        // Byte order of the bitmap: blue, green, red, alpha; a 24-bit pixel takes the first three.
        // If a later row fails to decode, the rows after it still show the background, with alpha
        // 0 where the pixels have one.
        const uint8_t fill[4] = {GetBValue(FBackgroundColor), GetGValue(FBackgroundColor), GetRValue(FBackgroundColor),
                                 paletteAlpha || colorType == PNG_COLOR_TYPE_RGB_ALPHA ? uint8_t(0) : uint8_t(255)};
        const int pixelBytes = format == TRasterPixelFormat::pf32bit ? 4 : 3;
        for (int32_t y = 0; y < Height(); ++y) {
            uint8_t* row = ScanLine(y);
            for (int32_t x = 0; x < Width(); ++x) std::memcpy(row + x * pixelBytes, fill, size_t(pixelBytes));
        }
    }
    if (TransparentColor != clNone) Transparent = true;

    // Indices of a palette image with alphas into 32-bit pixels; Mask picks the pass's pixels.
    auto placeIndexed = [&](const uint8_t* Source, uint8_t* Target, int Pass) {
        const uint32_t columns = Pass < 0 ? width : PNG_PASS_COLS(width, Pass);
        for (uint32_t i = 0; i < columns; ++i) {
            // Pixels are packed from the high bit down. At depth 2 pixel 5 starts at bit 10, so it
            // is in byte 1 with a shift of 8 - 2 - 2 = 4.
            const uint32_t shift = 8 - depth - (i * depth) % 8;
            const uint32_t index = (Source[i * depth / 8] >> shift) & ((1u << depth) - 1);
            const uint32_t x = Pass < 0 ? i : PNG_COL_FROM_PASS_COL(i, Pass);
            uint8_t* p = Target + 4 * x;
            // An index past the end of the palette becomes black, so plte isn't read beyond its
            // entries.
            if (index < uint32_t(plteCount)) {
                p[0] = plte[index].blue;
                p[1] = plte[index].green;
                p[2] = plte[index].red;
            } else {
                p[0] = p[1] = p[2] = 0;
            }
            p[3] = FTransparency[index & 0xFF];
        }
    };

    // Sized for a full row, which also holds the shorter rows of a pass. The vector lives outside
    // the guarded steps, so a jump doesn't pass over its destructor.
    std::vector<uint8_t> row(png_get_rowbytes(png, info) + 8);
    png_bytep rowData = row.data();
    if (interlace == PNG_INTERLACE_NONE) {
        TLoadProgress progress(height, gesTransfering);
        for (uint32_t y = 0; y < height; ++y) {
            PNGCall(session, [&] { png_read_row(png, rowData, nullptr); });
            if (paletteAlpha) placeIndexed(rowData, ScanLine(int32_t(y)), -1);
            else cm.ConvertRow(rowData, ScanLine(int32_t(y)), width);
            progress.Step();
        }
    } else {
        FInterlaced = true;
        TLoadProgress progress(7, gesTransfering);
        for (int pass = 0; pass < 7; ++pass) {
            // In small images some passes have no pixels, and the file holds no rows for them. At
            // width 4 the second pass, which starts at column 4, is empty; reading a row for it
            // would take one from the next pass.
            if (PNG_PASS_COLS(width, pass) == 0 || PNG_PASS_ROWS(height, pass) == 0) {
                progress.Step();
                continue;
            }
            for (uint32_t i = 0; i < PNG_PASS_ROWS(height, pass); ++i) {
                PNGCall(session, [&] { png_read_row(png, rowData, nullptr); });
                // Row i of a pass isn't row i of the image: row 1 of the third pass, which starts
                // at row 4 and goes in steps of 8, lands on row 12.
                uint8_t* target = ScanLine(int32_t(PNG_ROW_FROM_PASS_ROW(i, pass)));
                // libpng hands over the pass's pixels side by side. placeIndexed works out each
                // column itself, while ConvertRow gets the full width and a mask; 0x88 stands for
                // columns 0 and 4 of each eight.
                if (paletteAlpha) placeIndexed(rowData, target, pass);
                else cm.ConvertRow(rowData, target, width, kPNGPassMask[pass]);
            }
            progress.Step();
        }
    }
    // The rest of the image data and the chunks behind it, each checked.
    PNGCall(session, [&] { png_read_end(png, nullptr); });
}

}  // namespace tarvik
