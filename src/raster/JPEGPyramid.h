// Tiled JPEG pyramid files (".ijp"): the image cut into tiles, each an independent JPEG stream,
// the full-resolution level first and then levels of half, quarter ... resolution down to one
// that fits a single tile, so that any scale is drawn from about as many tiles as a window
// holds.
//
// Per level (little-endian): a header, the tile offset table, the tiles. Header "IJP21" (38
// bytes, written now): short string "IJP21" (length byte 5), Width, Height, HorzDivs,
// VertDivs, HorzSize, VertSize (int32 each), NextImage (int64: the end of this level's last
// tile, where the next level begins). "IJP20" and "IJP10" levels (still read) have a 32-bit
// NextImage (34 bytes). Table: "IJP21" n + 1 int64 offsets, "IJP20" n + 1 int32, "IJP10" n
// int32 with the last tile ending at the end of the file (n = HorzDivs x VertDivs, tile i =
// row x HorzDivs + column). Each following level is (w + 1) div 2 by (h + 1) div 2 with the
// same tile size.
#pragma once

#include "platform/rtl/Classes.h"
#include "raster/RasterGraphics.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

struct TIJPLevel {
    std::string Id;  // "IJP21", "IJP20" or "IJP10"
    int32_t Width = 0, Height = 0, HorzDivs = 0, VertDivs = 0, HorzSize = 0, VertSize = 0;
    int64_t NextImage = 0;
    int64_t Position = 0;           // of the header in the stream
    std::vector<int64_t> Offsets;  // n + 1 entries: tile i is [Offsets[i], Offsets[i + 1])
};

// Every level of the pyramid in Stream, the full image first. EInvalidGraphic for a stream that
// is not a pyramid or whose tables point outside it.
std::vector<TIJPLevel> ReadIJPLevels(TStream& Stream);

// The full-resolution level from a TIFF image, written into Dest from its position: tiles of the
// TIFF's own tile size for a tiled TIFF (full size, also at the edges), else TileSize square
// (cut to the image at the right and bottom). EInvalidGraphic for a source that is no TIFF,
// before anything is written.
void IndexTIFFToIJP(TStream& Source, TStream& Dest, int32_t TileSize, int32_t Quality);
// The same from a JPEG image.
void IndexJPEGToIJP(TStream& Source, TStream& Dest, int32_t TileSize, int32_t Quality);
// The downsampled levels appended to a pyramid open for reading and writing: with Rebuild
// every level after the first is dropped and built again, without it one level is added below
// the last and the chain continues until a level fits one tile; each level after the second is
// coded 5 quality points lower, not below 60.
void BuildIJPLevels(TStream& Stream, int32_t Quality, bool Rebuild);
// IndexTIFFToIJP, then BuildIJPLevels without Rebuild.
void ConvertTIFFToIJP(TStream& Source, TStream& Dest, int32_t TileSize, int32_t Quality);
void ConvertJPEGToIJP(TStream& Source, TStream& Dest, int32_t TileSize, int32_t Quality);
// BuildIJPLevels on the file.
void BuildIJPOverviewsFile(const std::string& FileName, int32_t Quality, bool Rebuild);

// Decoded pixels of a JPEG (3 bytes per pixel in blue, green, red order, or 1 for grey).
struct TJPEGPixels {
    int32_t Width = 0, Height = 0, Channels = 3;
    std::vector<uint8_t> Data;
};
TJPEGPixels DecodeJPEG(const std::vector<uint8_t>& Bytes);
std::vector<uint8_t> EncodeJPEG(const TJPEGPixels& Pixels, int32_t Quality);

}  // namespace tarvik
