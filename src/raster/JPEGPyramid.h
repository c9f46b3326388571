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

#include "platform/os/Graphics.h"
#include "platform/rtl/Classes.h"
#include "raster/JPEGCodec.h"
#include "raster/RasterGraphics.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

// The first 34 bytes of every level header as stored: the whole header of "IJP20" and "IJP10"
// levels; an "IJP21" header goes on with the high half of its 64-bit NextImage.
#pragma pack(push, 1)
struct TIJPHeader {
    uint8_t IdLength = 0;  // 5
    char Id[5] = {};       // "IJP21", "IJP20" or "IJP10"
    int32_t Width = 0, Height = 0, HorzDivs = 0, VertDivs = 0, HorzSize = 0, VertSize = 0;
    int32_t NextImage = 0;  // its low half in an "IJP21" header
};
#pragma pack(pop)
static_assert(sizeof(TIJPHeader) == 34);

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
// (cut to the image at the right and bottom; the strips read a row of tiles at a time, however
// tall they are). EInvalidGraphic for a source that is no TIFF, or a stripped one of more pixels
// than a picture may have, before anything is written.
void IndexTIFFToIJP(TStream& Source, TStream& Dest, int32_t TileSize, int32_t Quality);
// The same from a JPEG image.
void IndexJPEGToIJP(TStream& Source, TStream& Dest, int32_t TileSize, int32_t Quality);
// The downsampled levels appended to a pyramid open for reading and writing: with Rebuild
// every level after the first is dropped and built again, without it levels are added below the
// last; either way the chain goes on until a level fits one tile (a chain that already ends so
// gets nothing). Each level after the second is coded 5 quality points lower, not below 60. A
// level whose building fails is cut off again, so the file stays as it was before that level.
void BuildIJPLevels(TStream& Stream, int32_t Quality, bool Rebuild);
// IndexTIFFToIJP, then BuildIJPLevels without Rebuild.
void ConvertTIFFToIJP(TStream& Source, TStream& Dest, int32_t TileSize, int32_t Quality);
void ConvertJPEGToIJP(TStream& Source, TStream& Dest, int32_t TileSize, int32_t Quality);
// BuildIJPLevels on the file.
void BuildIJPOverviewsFile(const std::string& FileName, int32_t Quality, bool Rebuild);

// SourceRect of Bitmap stretched into DestRect of Canvas, nearest pixel; both rectangles
// include their Right and Bottom edges.
void StretchDrawBitmapRect(TCanvas& Canvas, const TRect& SourceRect, const TRect& DestRect, const TBitmap& Bitmap);
// The same with Opacity (0 to 1) as an 8 x 8 ordered-dither screen: Round(Opacity x 64) of
// every 64 pixels show the bitmap, the others keep the canvas.
void StretchDrawTranslucent(TCanvas& Canvas, const TRect& SourceRect, const TRect& DestRect, double Opacity,
                            const TBitmap& Bitmap);

}  // namespace tarvik
