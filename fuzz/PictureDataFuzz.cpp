// Stored pictures (symbol pictures, document presentations) read by content through the
// registry's readers (ReadPictureData), the size their headers claim (ReadPictureSize, which
// never raises) and the pixels reduced for a small output as drawing reads them, then the same
// bytes as an embedded document's compound file (ReadDocumentPresentation). A reader's refusal
// is EInvalidGraphic (or a stream's read error); the presentation never raises. Every pixel of
// what loads is read back.
#include "MemoryBitmap.h"
#include "ReadBytes.h"

#include "layout/DocumentPresentation.h"
#include "platform/os/Graphics.h"
#include "platform/rtl/SysUtils.h"
#include "raster/PictureLoader.h"
#include "raster/RasterGraphics.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tarvik;

void ReadBack(const TBitmap* Bitmap) {
    if (Bitmap) fuzz::ReadPixels(*Bitmap);
}

constexpr int64_t kWholeReadPixels = int64_t{1} << 22;
constexpr int64_t kReducedReadPixels = int64_t{1} << 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TMemoryGraphics graphics;
    SetGraphicsFactory(&graphics);
    // A few bytes may claim a picture of hundreds of millions of pixels, within the readers'
    // limit: read whole that takes seconds and gigabytes, which is the caller's choice, not a
    // fault. Larger claims are read only for a small output, as drawing reads them; the
    // largest only for their size, since a reader decodes them whole in its own layout first.
    int32_t width = 0, height = 0;
    const bool sized = ReadPictureSize(data, size, width, height);
    const int64_t claimed = int64_t{width} * height;
    if (!sized || claimed <= kWholeReadPixels) {
        try {
            const std::unique_ptr<TBitmap> picture = ReadPictureData(data, size);
            ReadBack(picture.get());
        } catch (const EInvalidGraphic&) {
        } catch (const EReadError&) {}
    }
    if (sized && claimed <= kReducedReadPixels) {
        // An output of an odd fraction of the claimed size: the last blocks are short.
        try {
            ReadBack(ReadPictureData(data, size, width / 37 + 1, height / 23 + 1).get());
        } catch (const EInvalidGraphic&) {
        } catch (const EReadError&) {}
    }
    const TDocumentPresentation presentation = ReadDocumentPresentation(data, size);
    ReadBack(presentation.Picture.get());
    return 0;
}
