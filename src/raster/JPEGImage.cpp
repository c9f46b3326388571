/*
 * Holds a JPEG picture in two forms, compressed bytes in FImage and pixels in FBitmap, and makes
 * one from the other on demand: DIBNeeded decodes, JPEGNeeded compresses. FImage may be shared
 * with other images, while FBitmap belongs to one image alone. Loading or assigning a bitmap
 * therefore starts a new FImage instead of writing into the old one. Settings that change how the
 * bytes are decoded drop FBitmap, so the next drawing or copy decodes again.
 */
#include "raster/JPEGImage.h"

#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cstring>

namespace tarvik {

namespace {

// Peeks at three bytes and puts the position back, so the caller can go on reading from the same
// place. A stream with fewer than three bytes left gives false.
bool JPEGImageCanLoad(TStream& Stream) {
    const int64_t start = Stream.GetPosition();
    uint8_t head[3] = {};
    const int64_t got = Stream.Read(head, 3);
    Stream.SetPosition(start);
    return got == 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

int32_t ScaleDivisor(TJPEGScale Scale) {
    switch (Scale) {
        case jsHalf: return 2;
        case jsQuarter: return 4;
        case jsEighth: return 8;
        case jsFullSize: break;
    }
    return 1;
}

// The minimum size handed to the scaled decode for a Scale: the codec's own 1/2, 1/4 or 1/8.
void ScaleMinimum(int32_t Width, int32_t Height, TJPEGScale Scale, int32_t& MinWidth, int32_t& MinHeight) {
    // Full size is passed on as 0 x 0, so a reduced size must never reach 0: a width of 1001 at
    // 1/8 gives 125, but a width of 5 divides to 0 and is raised to 1.
    const int32_t d = ScaleDivisor(Scale);
    MinWidth = d == 1 ? 0 : std::max(1, Width / d);
    MinHeight = d == 1 ? 0 : std::max(1, Height / d);
}

bool HoldsBytes(const TJPEGData& Data) { return Data.FData && Data.FData->GetSize() > 0; }

}  // namespace

// Returned by reference, so a caller can change the defaults. Each image copies them in its
// constructor, and a change reaches just the images made later.
TJPEGDefaults& JPEGDefaults() {
    static TJPEGDefaults defaults;
    return defaults;
}

TGraphicClass TJPEGImage::StaticClass() {
    // A picture of the drawing layer, not a raster reader: no factory of TGraphic2.
    static const TGraphicClassInfo info{"TJPEGImage", nullptr, &JPEGImageCanLoad, nullptr};
    return &info;
}

TJPEGImage::TJPEGImage() : FImage(std::make_shared<TJPEGData>()) {
    const TJPEGDefaults& d = JPEGDefaults();
    FQuality = d.CompressionQuality;
    FGrayScale = d.Grayscale;
    FPerformance = d.Performance;
    FPixelFormat = d.PixelFormat;
    FProgressiveDisplay = d.ProgressiveDisplay;
    FProgressiveEncoding = d.ProgressiveEncoding;
    FScale = d.Scale;
    FSmoothing = d.Smoothing;
}

TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::NewData() { FImage = std::make_shared<TJPEGData>(); }

void TJPEGImage::FreeBitmap() { FBitmap.reset(); }

void TJPEGImage::Changed() {
    if (OnChange) OnChange(this);
}

void TJPEGImage::Compress() {
    // A shared object without bytes is filled for every holder; one with bytes stays theirs.
    if (FImage->FData) NewData();
    // Set before the checks below, so a missing or empty bitmap still leaves a stream, of no
    // bytes. JPEGNeeded takes that as already compressed.
    FImage->FData = std::make_unique<TMemoryStream>();
    if (!FBitmap || FBitmap->Width() <= 0 || FBitmap->Height() <= 0) return;
    // Tests the depth of the bitmap originally assigned, not of FBitmap: an 8-bit raster picture
    // is refused here even though ToBitmap has already converted it.
    if (FBitmapBits != 24 && FBitmapBits != 32) throw EInvalidGraphic("Pixel format not supported");
    const int32_t w = FBitmap->Width(), h = FBitmap->Height();
    const int32_t bytesPerPixel = FBitmap->PixelFormat() == pf32bit ? 4 : 3;
    const TJPEGRowFormat format = bytesPerPixel == 4 ? TJPEGRowFormat::BGRX : TJPEGRowFormat::BGR;
    TJPEGEncoding encoding;
    encoding.Quality = FQuality;
    encoding.Progressive = FProgressiveEncoding;
    encoding.Performance = jpBestSpeed;
    std::vector<uint8_t> bytes;
    // The signed distance from row 0 to row 1. For 5 pixels of 3 bytes a pitch of 16 covers the 15
    // needed and is encoded in place; rows stored bottom-up give -16 and take the copying branch.
    // A single row has no second one to measure from, so its own length is used.
    const int64_t pitch = h > 1 ? FBitmap->ScanLine(1) - FBitmap->ScanLine(0) : int64_t(w) * bytesPerPixel;
    if (pitch >= int64_t(w) * bytesPerPixel && pitch <= INT32_MAX) {
        bytes = EncodeJPEGRows(FBitmap->ScanLine(0), w, h, int32_t(pitch), format, encoding);
    } else {
        // Rows that do not follow one another in memory are gathered first.
        std::vector<uint8_t> rows(size_t(w) * size_t(h) * size_t(bytesPerPixel));
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(&rows[size_t(y) * size_t(w) * size_t(bytesPerPixel)], FBitmap->ScanLine(y),
                        size_t(w) * size_t(bytesPerPixel));
        bytes = EncodeJPEGRows(rows.data(), w, h, w * bytesPerPixel, format, encoding);
    }
    FImage->FData->WriteBuffer(bytes.data(), int64_t(bytes.size()));
    FImage->FData->SetPosition(0);
}

void TJPEGImage::DIBNeeded() {
    // An existing bitmap is kept as it is, so whatever makes it out of date must call FreeBitmap
    // first. Without bytes FBitmap stays null, which callers have to check.
    if (FBitmap || !HoldsBytes(*FImage)) return;
    int32_t minW = 0, minH = 0;
    ScaleMinimum(FImage->FWidth, FImage->FHeight, FScale, minW, minH);
    TMemoryStream& data = *FImage->FData;
    FBitmap = DecodeJPEGScaled(static_cast<const uint8_t*>(data.Memory()), size_t(data.GetSize()), minW, minH,
                               FGrayScale);
    // Replaces the depth left by an earlier assignment, so a decoded picture passes the depth
    // check in Compress.
    FBitmapBits = 32;
}

void TJPEGImage::JPEGNeeded() {
    if (!FImage->FData) Compress();
}

void TJPEGImage::Assign(const TJPEGImage& Source) {
    if (&Source == this) return;
    // Only the pointer to the bytes is copied. The bitmap below is cloned, because drawing on one
    // image's Canvas must not show in the other.
    FImage = Source.FImage;
    FBitmap = Source.FBitmap ? Source.FBitmap->Clone() : nullptr;
    FBitmapBits = Source.FBitmapBits;
    Changed();
}

void TJPEGImage::Assign(const TBitmap& Source) {
    // The new object has no FData, which is what makes the next JPEGNeeded compress this bitmap.
    // Images that shared the old bytes keep them.
    NewData();
    FBitmap = Source.Clone();
    FBitmapBits = Source.PixelFormat() == pf32bit ? 32 : 24;
    Changed();
}

void TJPEGImage::Assign(const TRasterBitmap& Source) {
    NewData();
    FBitmap = Source.ToBitmap(TRect{0, 0, Source.Width(), Source.Height()});
    FBitmapBits = TRasterBitmap::BitsPerPixel(Source.PixelFormat());
    Changed();
}

void TJPEGImage::AssignTo(TBitmap& Dest) {
    DIBNeeded();
    if (!FBitmap) {
        Dest.SetSize(0, 0);
        return;
    }
    const int32_t w = FBitmap->Width(), h = FBitmap->Height();
    Dest.SetSize(w, h);
    // The two layouts may differ, so pixels are copied one by one: three colour bytes, and for a
    // 32-bit Dest a fourth set to 0xFF whatever the source held there.
    const int32_t from = FBitmap->PixelFormat() == pf32bit ? 4 : 3, to = Dest.PixelFormat() == pf32bit ? 4 : 3;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = FBitmap->ScanLine(y);
        uint8_t* dst = Dest.ScanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            std::memcpy(dst + x * to, src + x * from, 3);
            if (to == 4) dst[x * to + 3] = 0xFF;
        }
    }
}

void TJPEGImage::ReadStream(int64_t Size, TStream& Stream) {
    NewData();
    // Otherwise DIBNeeded would find the previous picture's bitmap and never decode the new bytes.
    FreeBitmap();
    TJPEGData& data = *FImage;
    data.FData = std::make_unique<TMemoryStream>();
    data.FData->SetSize(Size);
    if (Size > 0) Stream.ReadBuffer(data.FData->Memory(), Size);
    if (Size > 0) {
        // A header the codec does not accept leaves the size at 0 x 0; decoding reports it.
        try {
            const TJPEGInfo info = ReadJPEGInfo(static_cast<const uint8_t*>(data.FData->Memory()), size_t(Size));
            data.FWidth = info.Width;
            data.FHeight = info.Height;
        } catch (const EInvalidGraphic&) {
        }
    }
    PaletteModified = true;
    Changed();
}

void TJPEGImage::LoadFromStream(TStream& Stream) {
    ReadStream(std::max<int64_t>(Stream.GetSize() - Stream.GetPosition(), 0), Stream);
}

void TJPEGImage::SaveToStream(TStream& Stream) {
    JPEGNeeded();
    TMemoryStream& data = *FImage->FData;
    if (data.GetSize() > 0) Stream.WriteBuffer(data.Memory(), data.GetSize());
}

void TJPEGImage::LoadFromFile(const std::string& FileName) {
    TFileStream stream(FileName, fmOpenRead);
    LoadFromStream(stream);
}

void TJPEGImage::SaveToFile(const std::string& FileName) {
    TFileStream stream(FileName, fmCreate);
    SaveToStream(stream);
}

void TJPEGImage::ReadData(TStream& Stream) {
    const int32_t size = Stream.ReadValue<int32_t>();
    // Checked before ReadStream, so a negative count leaves the current picture untouched.
    if (size < 0) throw EReadError(SReadError);
    ReadStream(size, Stream);
}

void TJPEGImage::WriteData(TStream& Stream) const {
    TMemoryStream* data = FImage->FData.get();
    const int32_t size = data ? int32_t(std::min<int64_t>(data->GetSize(), INT32_MAX)) : 0;
    Stream.WriteValue<int32_t>(size);
    if (size > 0) Stream.WriteBuffer(data->Memory(), size);
}

void TJPEGImage::LoadFromClipboardFormat() {
    std::unique_ptr<TBitmap> bitmap = UIServices().ClipboardBitmap();
    if (!bitmap) return;
    Assign(*bitmap);
}

void TJPEGImage::SaveToClipboardFormat() {
    DIBNeeded();
    if (FBitmap) UIServices().SetClipboardBitmap(*FBitmap);
}

void TJPEGImage::Draw(TCanvas& ACanvas, const TRect& Rect) {
    DIBNeeded();
    if (!FBitmap || FBitmap->Width() <= 0 || FBitmap->Height() <= 0) return;
    ACanvas.StretchDraw(Rect, *FBitmap, TRect{0, 0, FBitmap->Width(), FBitmap->Height()},
                        FSmoothing ? smSmooth : smNearest);
}

// Images without bytes are equal only if they share one data object: two made separately from the
// same bitmap differ until both are compressed.
bool TJPEGImage::Equals(const TJPEGImage& Other) const {
    TMemoryStream* a = FImage->FData.get();
    TMemoryStream* b = Other.FImage->FData.get();
    if (a && b)
        return a->GetSize() == b->GetSize() &&
               (a->GetSize() == 0 || std::memcmp(a->Memory(), b->Memory(), size_t(a->GetSize())) == 0);
    return FImage == Other.FImage;
}

bool TJPEGImage::Empty() const {
    if (HoldsBytes(*FImage)) return false;
    return !FBitmap || FBitmap->Width() == 0 || FBitmap->Height() == 0;
}

int32_t TJPEGImage::Width() const {
    // Without a bitmap the size is worked out from the stored header size and the same minimum
    // that DIBNeeded passes, so asking for it decodes nothing.
    if (FBitmap) return FBitmap->Width();
    int32_t minW = 0, minH = 0, w = 0, h = 0;
    ScaleMinimum(FImage->FWidth, FImage->FHeight, FScale, minW, minH);
    JPEGScaledSize(FImage->FWidth, FImage->FHeight, minW, minH, w, h);
    return w;
}

int32_t TJPEGImage::Height() const {
    if (FBitmap) return FBitmap->Height();
    int32_t minW = 0, minH = 0, w = 0, h = 0;
    ScaleMinimum(FImage->FWidth, FImage->FHeight, FScale, minW, minH);
    JPEGScaledSize(FImage->FWidth, FImage->FHeight, minW, minH, w, h);
    return h;
}

void TJPEGImage::SetWidth(int32_t) { throw EInvalidGraphicOperation("Cannot change the size of a JPEG image"); }
void TJPEGImage::SetHeight(int32_t) { throw EInvalidGraphicOperation("Cannot change the size of a JPEG image"); }

// Drawing here changes the bitmap only. If the image already holds bytes, saving writes those
// until Compress is called. The canvas belongs to FBitmap, so fetch it again after a load, an
// assignment or a setter that frees the bitmap.
TCanvas* TJPEGImage::Canvas() {
    DIBNeeded();
    if (!FBitmap) FBitmap = NewBitmap(0, 0, pf32bit);
    return FBitmap->Canvas();
}

void TJPEGImage::SetGrayscale(bool Value) {
    if (Value == FGrayScale) return;
    // Grey is applied while decoding, so the old bitmap cannot be reused.
    FreeBitmap();
    FGrayScale = Value;
    PaletteModified = true;
    Changed();
}

// Clamped before narrowing to a byte: 300 becomes 100, where a bare cast would give 44. Bytes
// already compressed stay as they are; the value counts at the next Compress.
void TJPEGImage::SetCompressionQuality(int32_t Value) { FQuality = uint8_t(std::clamp(Value, 1, 100)); }

void TJPEGImage::SetPixelFormat(TJPEGPixelFormat Value) {
    if (Value == FPixelFormat) return;
    FreeBitmap();
    FPixelFormat = Value;
    PaletteModified = true;
    Changed();
}

void TJPEGImage::SetPerformance(TJPEGPerformance Value) {
    if (Value == FPerformance) return;
    FreeBitmap();
    FPerformance = Value;
    PaletteModified = true;
    Changed();
}

void TJPEGImage::SetScale(TJPEGScale Value) {
    if (Value == FScale) return;
    FreeBitmap();
    FScale = Value;
    Changed();
}

void TJPEGImage::SetSmoothing(bool Value) {
    if (Value == FSmoothing) return;
    FreeBitmap();
    FSmoothing = Value;
    Changed();
}

}  // namespace tarvik
