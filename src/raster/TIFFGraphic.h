// The TIFF reader: classic and BigTIFF files, strips or tiles, either byte order, with the
// GeoTIFF placement tags. The header and the directory chain are walked here (to pick the image
// and read its tags cheaply); libtiff, opened on the same stream, decodes strips and tiles with
// every compression, predictor and planar layout it knows; the colour manager makes the pixels.
//
// Three uses: a picture (LoadFromStream decodes the whole image), a windowed reader for map
// layers (InitFromStream, then LoadRect per piece drawn; only strips or tiles meeting the window
// are decoded) and a source of converted rows (GetStripPixels, GetTilePixels).
#pragma once

#include "raster/RasterGraphics.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarvik {

struct TBigIFDEntry {
    uint16_t Tag = 0;
    uint16_t DataType = 0;
    uint64_t DataLength = 0;  // number of values
    uint64_t Offset = 0;      // the values themselves when they fit, else where they lie
};

struct TGeoKeyEntry {
    uint16_t KeyID = 0, TIFFTagLocation = 0, Count = 0, Offset = 0;
};

using TTIFFPalette = std::array<uint16_t, 788>;

class TTIFFGraphic : public TGraphic2 {
public:
    TTIFFGraphic();
    ~TTIFFGraphic() override;

    // The most pixels of one strip or tile a window decodes at once. A strip of more is decoded
    // a row at a time; a tile of more is refused for windows, since the codecs decode a tile
    // only from its first row on, into one piece of memory.
    static constexpr uint64_t WindowUnitPixels = uint64_t(1) << 24;

    static TGraphicClass StaticClass();
    TGraphicClass GraphicClass() const override { return StaticClass(); }
    static bool CanLoad(TStream& Stream);

    // ImageIndex n below 998 picks the (n+1)-th image (the last when there are fewer); 998 and
    // above pick the widest one (the first of equal widths).
    bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex) override;
    // Binds the reader to Stream (not owned) from its current position and prepares decoding of
    // the widest image; False when the stream holds no readable TIFF image. Raises
    // EInvalidGraphic for a compression it cannot decode or a damaged layout.
    bool InitFromStream(TStream& Stream);
    // The pixels of Rect (Right and Bottom exclusive, clamped to the image) into the bitmap,
    // which becomes 24-bit and exactly the clamped size: at most as many pixels as any picture
    // (EInvalidGraphic beyond). The strips or tiles of a window are decoded, not the image,
    // and a tile only down to the window's last row. A tiled image whose tiles hold more than
    // WindowUnitPixels is refused (EInvalidGraphic).
    void LoadRect(const TRect& Rect);
    // The same window of a tiled image as blue, green, red, 0xFF into Dest, rows Pitch bytes
    // apart, the colours as LoadRect gives them. The windows of one drawing cut Request into
    // rows of windows and come left to right, row by row: the tiles a later window still meets
    // (further right in the same row of windows, or below within Request) are kept for it, so
    // a tile under the seam of two windows is decoded once, and a JPEG tile below Request's
    // bottom is decoded only down to it. Tiles of more than WindowUnitPixels are refused as by
    // LoadRect.
    void LoadRectBGRX(const TRect& Rect, uint8_t* Dest, ptrdiff_t Pitch, const TRect& Request);
    // Converted rows of one strip or tile, target samples per pixel bytes per pixel.
    void GetStripPixels(uint32_t Strip, void* Buffer, uint64_t BufferSize);
    void GetTilePixels(uint32_t Col, uint32_t Row, void* Buffer, uint64_t BufferSize);
    // Converted rows Row .. Row + Count - 1 of a stripped image, one after another, target
    // samples per pixel bytes per pixel: the memory of those rows and of one strip of at most
    // WindowUnitPixels, however tall the strips. Calls that go down the image decode each strip
    // once (the strip of the last row given stays decoded).
    void GetRowPixels(uint32_t Row, uint32_t Count, void* Buffer, uint64_t BufferSize);
    // The whole image: refused with EInvalidGraphic when it claims more pixels than a picture
    // may have, before anything is allocated for it (a sound image as too large).
    void LoadFromStream(TStream& Stream) override;
    // That refusal, for whoever reads every pixel of the image.
    void CheckPictureSize() const;
    // The refusal of a sound image of more pixels than a picture may have by a reader of
    // every pixel a part at a time (the pyramid's conversion), said as too large, as a
    // window's refusal of large tiles is; a size no image has is refused as invalid.
    void CheckIndexSize() const;

    bool IsGeoTiff() const;
    bool BigTiff() const { return FBigTiff; }
    uint32_t ColorMapSize() const { return FColorMapSize; }
    const TTIFFPalette& ColorMap() const { return FColorMap; }
    uint32_t TileWidth() const { return FTileWidth; }
    uint32_t TileHeight() const { return FTileHeight; }
    uint32_t TilesAcross() const { return FTilesAcross; }
    uint32_t TilesDown() const { return FTilesDown; }
    uint32_t TileCount() const { return FTileCount; }
    uint32_t TileSize() const { return FTileSize; }
    uint32_t MaxRowsPerStrip() const { return FMaxRowsPerStrip; }
    uint32_t MaxStripSize() const { return FMaxStripSize; }
    const std::vector<uint32_t>& RowsPerStrip() const { return FRowsPerStrip; }
    bool HasAlpha() const { return FHasAlpha; }
    float XResolution() const { return FXResolution; }
    float YResolution() const { return FYResolution; }
    uint32_t StripCount() const { return FStripCount; }
    const std::vector<TGeoKeyEntry>& GeoTiffKeys() const { return FGeoTiffKeys; }
    const std::vector<double>& GeoTIFFTiePoint() const { return FGeoTiffTiePoint; }
    const std::vector<double>& GeoTIFFPixelScale() const { return FGeoTiffPixelScale; }
    const std::vector<double>& GeoTIFFTransformation() const { return FGeoTiffTransformation; }
    // Strips or tiles decoded since InitFromStream, each counted once for every window (or run
    // of rows) that reads it, and the rows of them decoded: what a window costs.
    uint64_t DecodedUnits() const { return FDecodedUnits; }
    uint64_t DecodedRows() const { return FDecodedRows; }

    // Undo the horizontal byte predictor on one row of Count + 1 pixels of N bytes.
    static void Depredict1x8(uint8_t* Row, uint32_t Count);
    static void Depredict3x8(uint8_t* Row, uint32_t Count);
    static void Depredict4x8(uint8_t* Row, uint32_t Count);

    // Tag readers over the directory read last.
    bool FindTag(uint16_t Tag, uint32_t& Index) const;
    uint32_t GetValue(uint16_t Tag, uint32_t Default = 0) const;
    uint32_t GetValueAndCount(uint16_t Tag, uint32_t& Count, uint32_t Default = 0) const;
    float GetFloatValue(uint16_t Tag, float Default = 0) const;
    std::vector<uint8_t> ReadByteValues(uint16_t Tag) const;
    std::vector<uint32_t> ReadCardinalValues(uint16_t Tag) const;
    std::vector<uint64_t> ReadInt64Values(uint16_t Tag) const;
    std::vector<float> ReadFloatValues(uint16_t Tag) const;
    std::vector<double> ReadDoubleValues(uint16_t Tag) const;

private:
    struct TLibTIFF;
    struct TKeptTiles;

    // Reads the directory at FBasePosition + Offset; answers the next directory's offset.
    uint64_t ReadDirectory(uint64_t Offset);
    void SwapDirectory();
    void SortDirectory();
    void ReadTags();
    // The raw bytes of a tag's values (all of them), read from the entry or the file.
    std::vector<uint8_t> TagBytes(const TBigIFDEntry& Entry) const;
    uint16_t Swap16(uint16_t V) const;
    uint32_t Swap32(uint32_t V) const;
    uint64_t Swap64(uint64_t V) const;
    void Prepare();
    // Decodes strip or tile number Unit into FDecodedData (interleaved samples): a strip whole,
    // a tile from its first row down to row Rows - 1. Answers the bytes of one decoded row.
    uint64_t DecodeUnit(uint32_t Unit, uint32_t Rows, uint32_t Columns);
    // Rows FirstRow .. FirstRow + Rows - 1 of the decoded unit converted into Target.
    void ConvertUnitRows(uint32_t Rows, uint32_t Columns, uint64_t RowBytes, uint8_t* Target, uint32_t FirstRow = 0);
    // Whether the strips are decoded a row at a time (they hold more than WindowUnitPixels).
    bool ReadsRowByRow() const;
    // Row Row of a stripped image decoded into FDecodedData, libtiff reading its strip from the
    // strip's first row on (rows of a strip come in order); answers the bytes of the row. A
    // strip met for the first time since StartRun counts as decoded.
    uint64_t DecodeScanline(uint32_t Row);
    void StartRun() { FCountedStrip = UINT32_MAX; }
    // The refusal of tiles a window cannot decode in bounded memory.
    void CheckWindowTiles() const;
    // The refusal of an image of more pixels than a picture may have, said as too large to
    // Verb (in "Cannot <Verb> the picture") or to Doing; no size at all is invalid.
    void CheckSoundSize(const char* Verb, const char* Doing) const;
    // LoadRect without the window's refusal of large tiles: the whole image of LoadFromStream.
    void LoadPixels(const TRect& Rect);
    // One converted row of Count pixels placed as BGR into Dest.
    void PlacePixels(const uint8_t* Source, uint8_t* Dest, uint32_t Count) const;
    // The same as blue, green, red, 0xFF.
    void PlacePixelsBGRX(const uint8_t* Source, uint8_t* Dest, uint32_t Count) const;
    // Tile Unit as blue, green, red, 0xFF into Dest (FTileWidth x FTileHeight pixels): at least
    // its first Rows rows.
    void TileBGRX(uint32_t Unit, uint8_t* Dest, ptrdiff_t Pitch, uint32_t Rows);

    uint32_t FVersion = 0;
    bool FBigTiff = false;
    uint16_t FByteSize = 4;
    int64_t FIFDCount = 0;
    std::vector<TBigIFDEntry> FIFD;
    uint32_t FYCbCrPositioning = 1;
    std::vector<float> FYCbCrCoefficients;
    std::vector<uint64_t> FOffsets, FByteCounts;
    uint32_t FColorMapSize = 0;
    TTIFFPalette FColorMap{};
    int64_t FFirstIFD = 0;
    int64_t FChosenIFD = 0;
    uint32_t FPlanarConfig = 1;
    uint32_t FTileWidth = 0, FTileHeight = 0, FTilesAcross = 0, FTilesDown = 0, FTileCount = 0, FTileSize = 0;
    uint32_t FMaxByteCount = 0;
    uint32_t FMaxRowsPerStrip = 0, FMaxStripSize = 0;
    std::vector<uint32_t> FRowsPerStrip;
    std::array<uint8_t, 2> FYCbCrSubSampling{2, 2};
    std::vector<uint8_t> FJPEGTables;
    bool FHasAlpha = false;
    float FXResolution = 0, FYResolution = 0;
    uint32_t FStripCount = 0;
    int32_t FPredictor = 0;
    uint32_t FPhotometric = 0;
    uint32_t FExtraSamples = 0;
    std::vector<TGeoKeyEntry> FGeoTiffKeys;
    std::vector<double> FGeoTiffTiePoint, FGeoTiffPixelScale, FGeoTiffTransformation;
    uint64_t FDecodedUnits = 0, FDecodedRows = 0;
    // The first row of each strip, and one past the last row of the image's strips.
    std::vector<uint64_t> FStripStarts;
    // What FDecodedData holds: strip FHeldStrip decoded whole (UINT32_MAX: none that is known),
    // or, for rows read one at a time, the strip libtiff stands in with its next row.
    uint32_t FHeldStrip = UINT32_MAX;
    uint64_t FHeldRowBytes = 0;
    uint32_t FScanStrip = UINT32_MAX, FNextScanline = 0;
    uint32_t FCountedStrip = UINT32_MAX;
    bool FUseRGBA = false;  // libtiff's RGBA road (old-style JPEG, subsampled YCbCr without JPEG)
    std::unique_ptr<TLibTIFF> FLib;
    std::unique_ptr<TKeptTiles> FKept;
};

}  // namespace tarvik
