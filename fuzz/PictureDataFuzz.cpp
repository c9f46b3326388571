// Stored pictures (symbol pictures, document presentations) read by content through the
// registry's readers (ReadPictureData), the size their headers claim (ReadPictureSize, which
// never raises) and the pixels reduced for a small output as drawing reads them, then the same
// bytes as an embedded document's compound file (ReadDocumentPresentation). A reader's refusal
// is EInvalidGraphic (or a stream's read error); the presentation never raises. Every pixel of
// what loads is read back.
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

// Pixels in memory, without a GUI toolkit (the sanitizer build has none): the readers fill rows
// and nothing here draws.
class TMemoryBitmap : public TBitmap {
public:
    TMemoryBitmap(int32_t W, int32_t H, TPixelFormat F) : FFormat(F) { SetSize(W, H); }
    int32_t Width() const override { return FWidth; }
    int32_t Height() const override { return FHeight; }
    TPixelFormat PixelFormat() const override { return FFormat; }
    void SetSize(int32_t W, int32_t H) override {
        FWidth = W < 0 ? 0 : W;
        FHeight = H < 0 ? 0 : H;
        FPixels.assign(size_t(FWidth) * size_t(FHeight) * Bytes(), 0xFF);
    }
    uint8_t* ScanLine(int32_t Row) override { return FPixels.data() + size_t(Row) * size_t(FWidth) * Bytes(); }
    const uint8_t* ScanLine(int32_t Row) const override {
        return FPixels.data() + size_t(Row) * size_t(FWidth) * Bytes();
    }
    TCanvas* Canvas() override { return nullptr; }
    std::unique_ptr<TBitmap> Clone() const override {
        auto copy = std::make_unique<TMemoryBitmap>(FWidth, FHeight, FFormat);
        copy->FPixels = FPixels;
        return copy;
    }
    bool LoadFromFile(const std::string&) override { return false; }
    bool SaveToFile(const std::string&) const override { return false; }

private:
    size_t Bytes() const { return FFormat == pf32bit ? 4 : 3; }
    int32_t FWidth = 0, FHeight = 0;
    TPixelFormat FFormat;
    std::vector<uint8_t> FPixels;
};

class TMemoryGraphics : public TGraphicsFactory {
public:
    std::unique_ptr<TBitmap> NewBitmap(int32_t W, int32_t H, TPixelFormat F) override {
        return std::make_unique<TMemoryBitmap>(W, H, F);
    }
};

void ReadBack(const TBitmap* Bitmap) {
    if (!Bitmap) return;
    volatile uint32_t sum = 0;
    for (int32_t y = 0; y < Bitmap->Height(); ++y)
        for (int32_t x = 0; x < Bitmap->Width(); ++x) sum = sum + Bitmap->Pixel(x, y);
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
