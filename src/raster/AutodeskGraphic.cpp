// Autodesk Animator pictures (".cel", ".pic"): a 32-byte header, 256 colours of 6 bits each
// and the 8-bit indices, rows from the top.
#include "raster/OlderRasterGraphics.h"
#include "raster/RasterReading.h"

namespace tarvik {

using namespace rasterio;

namespace {

constexpr const char* kAutodeskFormat = "Autodesk";

// Shared by the probe and the loader, so both hold a header to the same rules.
bool AutodeskHeaderAccepted(const uint8_t* b) { return LE16(b) == 0x9119 && b[10] == 8 && b[11] == 0; }

bool AutodeskCanLoad(TStream& Stream) {
    // A header with nothing behind it is refused as well.
    if (Remaining(Stream) <= 32) return false;
    uint8_t b[32];
    return Peek(Stream, b, 32) && AutodeskHeaderAccepted(b);
}

std::unique_ptr<TGraphic2> NewAutodeskGraphic() { return std::make_unique<TAutodeskGraphic>(); }

}  // namespace

TGraphicClass TAutodeskGraphic::StaticClass() {
    // Built at the first call and kept for the whole run, so the returned pointer stays valid and
    // is the same each time.
    static const TGraphicClassInfo info{"TAutodeskGraphic", TGraphic2::StaticClass(), &AutodeskCanLoad,
                                        &NewAutodeskGraphic};
    return &info;
}

bool TAutodeskGraphic::CanLoad(TStream& Stream) { return AutodeskCanLoad(Stream); }

bool TAutodeskGraphic::ReadImageProperties(TStream& Stream, uint32_t ImageIndex) {
    const bool result = TGraphic2::ReadImageProperties(Stream, ImageIndex);
    uint8_t b[32];
    // Checks only the signature, less than AutodeskHeaderAccepted does. On failure the base
    // class's answer stands and the fields below are not set here.
    if (Stream.Read(b, 32) != 32 || LE16(b) != 0x9119) return result;
    ColorScheme = csIndexed;
    FImageWidth = LE16(b + 2);
    FImageHeight = LE16(b + 4);
    BitsPerSample = 8;
    SamplesPerPixel = 1;
    BitsPerPixel = 8;
    Compression = TCompressionType::ctNone;
    return true;
}

void TAutodeskGraphic::LoadFromStream(TStream& Stream) {
    SetSize(0, 0);
    FBasePosition = Stream.GetPosition();
    if (!ReadImageProperties(Stream, 0)) RaiseGraphicErrorFmt(gesInvalidImage, kAutodeskFormat);
    // ReadImageProperties has consumed the header; going back lets it be read again for the full
    // check, after which the stream stands at the colours.
    Stream.SetPosition(FBasePosition);
    uint8_t b[32];
    ReadOrFail(Stream, b, 32, kAutodeskFormat);
    if (!AutodeskHeaderAccepted(b)) RaiseGraphicErrorFmt(gesInvalidColorFormat, kAutodeskFormat);
    CheckImageSize(FImageWidth, FImageHeight, kAutodeskFormat);
    const uint32_t width = FImageWidth, height = FImageHeight;
    // The 768 bytes of colours and one byte per pixel must be there before the picture is sized:
    // 320 x 200 needs 768 + 64000 = 64768 bytes. The 64-bit product cannot overflow, as both sides
    // were read as 16-bit values.
    if (Remaining(Stream) < 768 + int64_t(width) * height) RaiseGraphicErrorFmt(gesStreamReadError, kAutodeskFormat);
    uint8_t map[768];
    ReadOrFail(Stream, map, 768, kAutodeskFormat);
    TRasterPalette palette;
    for (int i = 0; i < 256; ++i)
        palette.Entries.push_back(TPaletteEntry{uint8_t(map[3 * i] << 2), uint8_t(map[3 * i + 1] << 2),
                                                uint8_t(map[3 * i + 2] << 2), 0});
    // Format and palette are set before the size, so the rows are laid out for 8 bits.
    SetPixelFormat(TRasterPixelFormat::pf8bit);
    SetPalette(std::move(palette));
    SetSize(int32_t(width), int32_t(height));
    TLoadProgress progress(height, gesTransfering);
    for (uint32_t y = 0; y < height; ++y) {
        // Rows in the file carry no padding, so exactly width bytes are read into each line.
        ReadOrFail(Stream, ScanLine(int32_t(y)), width, kAutodeskFormat);
        progress.Step();
    }
}

}  // namespace tarvik
