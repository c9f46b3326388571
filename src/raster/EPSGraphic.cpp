// Encapsulated PostScript with a binary header: only its TIFF preview is read, by the TIFF
// reader positioned at the preview.
#include "raster/ContainerGraphics.h"
#include "raster/RasterReading.h"

#include <cstring>

namespace tarvik {

using namespace rasterio;

namespace {

constexpr const char* kEPSFormat = "EPS";
constexpr uint8_t kEPSSignature[4] = {0xC5, 0xD0, 0xD3, 0xC6};

// The preview's offset from the header's start when the header is one with a TIFF preview.
bool EPSPreview(const uint8_t* b, uint32_t& Offset, uint32_t& Length) {
    Offset = LE32(b + 20);
    Length = LE32(b + 24);
    return std::memcmp(b, kEPSSignature, 4) == 0 && Offset >= 30 && Length > 0;
}

bool EPSCanLoad(TStream& Stream) {
    if (Remaining(Stream) <= 30) return false;
    uint8_t b[30];
    uint32_t offset = 0, length = 0;
    return Peek(Stream, b, 30) && EPSPreview(b, offset, length);
}

std::unique_ptr<TGraphic2> NewEPSGraphic() { return std::make_unique<TEPSGraphic>(); }

}  // namespace

TGraphicClass TEPSGraphic::StaticClass() {
    static const TGraphicClassInfo info{"TEPSGraphic", TTIFFGraphic::StaticClass(), &EPSCanLoad, &NewEPSGraphic};
    return &info;
}

bool TEPSGraphic::CanLoad(TStream& Stream) { return EPSCanLoad(Stream); }

bool TEPSGraphic::ReadImageProperties(TStream& Stream, uint32_t ImageIndex) {
    const int64_t start = Stream.GetPosition();
    uint8_t b[30];
    uint32_t offset = 0, length = 0;
    // Within the TIFF reader's own preparation the stream already stands at the preview.
    if (Stream.Read(b, 30) != 30 || !EPSPreview(b, offset, length)) {
        Stream.SetPosition(start);
        return TTIFFGraphic::ReadImageProperties(Stream, ImageIndex);
    }
    if (start + offset >= Stream.GetSize()) return false;
    FBasePosition = start + offset;
    return TTIFFGraphic::ReadImageProperties(Stream, ImageIndex);
}

void TEPSGraphic::LoadFromStream(TStream& Stream) {
    SetSize(0, 0);
    const int64_t start = Stream.GetPosition();
    uint8_t b[30];
    ReadOrFail(Stream, b, 30, kEPSFormat);
    uint32_t offset = 0, length = 0;
    if (!EPSPreview(b, offset, length) || start + offset >= Stream.GetSize())
        RaiseGraphicErrorFmt(gesInvalidImage, kEPSFormat);
    Stream.SetPosition(start + offset);
    TTIFFGraphic::LoadFromStream(Stream);
}

}  // namespace tarvik
