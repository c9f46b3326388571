// The JPEG picture of the program: photographs and their thumbnails, maps exported as JPEG,
// pictures of panoramas and forms. It keeps the compressed bytes, shared between copies, beside
// a decoded bitmap made only when pixels are needed, so loading, copying and saving a
// photograph never decode or re-encode it.
#pragma once

#include "platform/os/Graphics.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Delegate.h"
#include "raster/JPEGCodec.h"
#include "raster/RasterGraphics.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tarvik {

TARVIK_EXCEPTION_CLASS(EInvalidGraphicOperation, Exception)

enum TJPEGPixelFormat : uint8_t { jf24Bit, jf8Bit };

// The compressed bytes, shared by every image made from one another by Assign.
class TJPEGData {
public:
    // The complete JPEG file from its start-of-image code on; null until data is loaded or
    // compressed.
    std::unique_ptr<TMemoryStream> FData;
    int32_t FHeight = 0;  // as the header read at loading gave them; 0 otherwise
    int32_t FWidth = 0;
};

// What every new image starts with.
struct TJPEGDefaults {
    uint8_t CompressionQuality = 90;
    bool Grayscale = false;
    TJPEGPerformance Performance = jpBestQuality;
    TJPEGPixelFormat PixelFormat = jf24Bit;
    bool ProgressiveDisplay = false;
    bool ProgressiveEncoding = false;
    TJPEGScale Scale = jsFullSize;
    bool Smoothing = true;
};
TJPEGDefaults& JPEGDefaults();

class TJPEGImage : public TObject {
public:
    TJPEGImage();
    ~TJPEGImage() override;
    TJPEGImage(const TJPEGImage&) = delete;
    TJPEGImage& operator=(const TJPEGImage&) = delete;

    static TGraphicClass StaticClass();

    // The JPEG data from the decoded bitmap. EInvalidGraphic "Pixel format not supported" for
    // a bitmap neither 24 nor 32-bit (the data is then empty); a codec failure raises its text.
    void Compress();
    void DIBNeeded();
    void JPEGNeeded();

    // Shares Source's data (and copies its decoded bitmap, if any).
    void Assign(const TJPEGImage& Source);
    // A copy of the bitmap, to be compressed when bytes are asked for.
    void Assign(const TBitmap& Source);
    // Likewise from a raster reader's bitmap; one of other than 24 or 32 bits per pixel is
    // refused when it is compressed.
    void Assign(const TRasterBitmap& Source);
    // Dest becomes the decoded picture.
    void AssignTo(TBitmap& Dest);

    // All bytes from the stream's position to its end.
    void LoadFromStream(TStream& Stream);
    void SaveToStream(TStream& Stream);
    void LoadFromFile(const std::string& FileName);
    void SaveToFile(const std::string& FileName);
    // The stored block of a component stream: a 32-bit byte count, then the JPEG bytes.
    void ReadData(TStream& Stream);
    void WriteData(TStream& Stream) const;
    // Through the decoded bitmap.
    void LoadFromClipboardFormat();
    void SaveToClipboardFormat();

    // The picture stretched into Rect.
    void Draw(TCanvas& ACanvas, const TRect& Rect);
    // Same class and content: the bytes when both hold JPEG data, else the same shared data.
    bool Equals(const TJPEGImage& Other) const;
    bool Empty() const;
    int32_t Width() const;
    int32_t Height() const;
    // EInvalidGraphicOperation: a JPEG's size follows its data.
    void SetWidth(int32_t Value);
    void SetHeight(int32_t Value);

    // The decoded bitmap's canvas; decodes first.
    TCanvas* Canvas();
    // The decoded bitmap, or null.
    const TBitmap* Bitmap() const { return FBitmap.get(); }
    // The compressed bytes (null when there are none) and the shared data itself.
    TMemoryStream* JPEGBytes() const { return FImage->FData.get(); }
    const std::shared_ptr<TJPEGData>& Data() const { return FImage; }

    bool Grayscale() const { return FGrayScale; }
    void SetGrayscale(bool Value);
    bool ProgressiveEncoding() const { return FProgressiveEncoding; }
    void SetProgressiveEncoding(bool Value) { FProgressiveEncoding = Value; }
    uint8_t CompressionQuality() const { return FQuality; }
    // Kept within 1 to 100.
    void SetCompressionQuality(int32_t Value);
    TJPEGPixelFormat PixelFormat() const { return FPixelFormat; }
    void SetPixelFormat(TJPEGPixelFormat Value);
    bool ProgressiveDisplay() const { return FProgressiveDisplay; }
    void SetProgressiveDisplay(bool Value) { FProgressiveDisplay = Value; }
    TJPEGPerformance Performance() const { return FPerformance; }
    void SetPerformance(TJPEGPerformance Value);
    TJPEGScale Scale() const { return FScale; }
    void SetScale(TJPEGScale Value);
    bool Smoothing() const { return FSmoothing; }
    void SetSmoothing(bool Value);

    // Set when a change touched the colours a display palette would be made from.
    bool PaletteModified = false;
    TNotifyEvent OnChange;

private:
    void ReadStream(int64_t Size, TStream& Stream);
    void NewData();
    void FreeBitmap();
    void Changed();

    std::shared_ptr<TJPEGData> FImage;
    std::unique_ptr<TBitmap> FBitmap;
    int32_t FBitmapBits = 32;  // of the bitmap the decoded one was assigned from
    bool FSmoothing = true;
    bool FGrayScale = false;
    TJPEGPixelFormat FPixelFormat = jf24Bit;
    uint8_t FQuality = 90;
    bool FProgressiveDisplay = false;
    bool FProgressiveEncoding = false;
    TJPEGPerformance FPerformance = jpBestQuality;
    TJPEGScale FScale = jsFullSize;
};

}  // namespace tarvik
