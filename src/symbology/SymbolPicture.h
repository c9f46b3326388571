// The picture of a picture symbol, kept as the graphic's class name ("TBitmap", "TIcon", ...)
// and its data in the form project files store it, with the decoded pixels for drawing.
//
// Stored form (the "Image.Data" value of a symbol): one byte with the length of the class name,
// the class name, then the graphic's data: for "TBitmap" a 32-bit byte count and a BMP file, for
// "TIcon" an icon file. An empty picture stores nothing.
//
// Bitmaps (compressed ones too), icons (PNG icons too) and the graphics of the raster readers
// (JPEG, PNG, GIF, TIFF ...) decode through those readers. Metafiles have no reader here.
//
// What must stay true: a graphic that cannot be decoded (a metafile, damaged data) keeps its
// bytes unchanged, so saving the project loses nothing; it only draws nothing.
#pragma once

#include "platform/os/Graphics.h"
#include "platform/rtl/TypInfo.h"
#include "raster/PictureLoader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TFiler;
class TStream;

class TSymbolPicture : public TObject {
    TARVIK_CLASS(TSymbolPicture)
public:
    TSymbolPicture() = default;
    TSymbolPicture(const TSymbolPicture&) = delete;
    TSymbolPicture& operator=(const TSymbolPicture&) = delete;

    bool Empty() const { return FClassName.empty(); }
    const std::string& GraphicClass() const { return FClassName; }
    bool IsBitmap() const { return FClassName == "TBitmap"; }
    bool IsIcon() const { return FClassName == "TIcon"; }
    // The decoded pixels (bitmaps and icons), or null. Decoded when first asked for: a picture
    // drawn only small (BitmapFor) never needs its full size.
    const TBitmap* Bitmap() const;
    // For icons: where the icon's mask leaves its background showing.
    const std::vector<bool>& IconMask() const;
    // The picture's size in pixels, from its header where the reader can tell it without
    // decoding; 0 x 0 when it draws nothing.
    void PictureSize(int32_t& Width, int32_t& Height) const;
    // The pixels for drawing into Width x Height output pixels: Bitmap(), or for a picture at
    // least twice as large across or down a copy reduced there by a power of two that still
    // covers the output, made from the stored data at that scale (kept while later outputs ask
    // for the same reduction). Icons always draw their bitmap.
    const TBitmap* BitmapFor(int32_t Width, int32_t Height) const;

    void Clear();
    void Assign(const TSymbolPicture& Source);
    // A bitmap graphic holding the pixels of Source, stored as a 24-bit BMP file.
    void SetBitmap(const TBitmap& Source);
    // The graphic of ClassName from its stored data.
    void SetGraphic(const std::string& ClassName, std::vector<uint8_t> Data);
    const std::vector<uint8_t>& GraphicData() const { return FData; }

    // The stored form; reading raises EReadError when the value is cut short.
    void LoadFromStream(TStream& Stream);
    void SaveToStream(TStream& Stream) const;
    // The stored form as the binary value "Data" of the picture property.
    void DefineProperties(TFiler& Filer);

private:
    void Decode() const;
    // The stored data of a graphic the raster readers read, without its byte count.
    void ReaderData(const uint8_t*& Data, size_t& Size) const;

    std::string FClassName;
    std::vector<uint8_t> FData;
    // What drawing derives from FData, made when first asked for.
    mutable bool FDecoded = false;
    mutable std::unique_ptr<TBitmap> FBitmap;
    mutable std::vector<bool> FIconMask;
    mutable int32_t FWidth = -1, FHeight = -1;
    mutable std::unique_ptr<TBitmap> FReduced;
    mutable TPictureReduction FReduction;
};

// The pixels of an uncompressed BMP file (1, 4, 8, 24 or 32 bits), or null.
std::unique_ptr<TBitmap> DecodeBmp(const uint8_t* Data, size_t Size);
// True when Data is a BMP file the bitmap decoder or the raster readers read (run-length coded
// ones too): pictures keep such a file as it is, so a small file of a huge picture stays small
// and is decoded at the scale it is drawn at. Reads the file for a single pixel, at the cost of
// its coded rows alone.
bool IsReadableBmp(const uint8_t* Data, size_t Size);
// A 24-bit BMP file of Bitmap's pixels.
std::vector<uint8_t> EncodeBmp(const TBitmap& Bitmap);

}  // namespace tarvik
