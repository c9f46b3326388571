#include "raster/JPEGPyramid.h"

#include "raster/TIFFGraphic.h"

#include "core/Busy.h"
#include "core/ProgressTimer.h"
#include "platform/rtl/SysUtils.h"


#include <algorithm>
#include <cstring>
#include <memory>

namespace tarvik {

namespace {

constexpr int32_t kHeaderSize21 = 38;
constexpr int32_t kHeaderSize20 = 34;
constexpr int32_t kLowestQuality = 60;
// A level of more tiles than this is damage, not a picture (a 2^31-pixel image in 1-pixel
// tiles would still be fewer).
constexpr int64_t kMaxTiles = int64_t(1) << 31;
// Every tile is one JPEG stream, which holds at most this many pixels across and down; and a
// tile of more pixels than this (8192 x 8192) defeats the point of tiling. Downsampling holds
// four decoded tiles and the tile made of them at once.
constexpr int32_t kMaxJPEGSide = 65500;
constexpr int64_t kMaxTilePixels = int64_t(1) << 26;

int32_t CeilDiv(int32_t A, int32_t B) { return int32_t((int64_t(A) + B - 1) / B); }

// Width x Height pixels at Pixels, rows Pitch bytes apart, without chroma subsampling.
std::vector<uint8_t> Encode(const uint8_t* Pixels, int32_t Width, int32_t Height, int32_t Pitch, int32_t Channels,
                            int32_t Quality) {
    TJPEGEncoding encoding;
    encoding.Quality = Quality;
    return EncodeJPEGRows(Pixels, Width, Height, Pitch, Channels == 1 ? TJPEGRowFormat::Grey : TJPEGRowFormat::BGR,
                          encoding);
}

std::vector<uint8_t> ReadAll(TStream& Source) {
    const int64_t size = Source.GetSize() - Source.GetPosition();
    std::vector<uint8_t> bytes(size_t(std::max<int64_t>(size, 0)));
    if (!bytes.empty()) Source.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    return bytes;
}

// ---- the level header and table ----

void WriteHeader(TStream& Stream, const TIJPLevel& L) {
    uint8_t b[kHeaderSize21];
    b[0] = 5;
    std::memcpy(b + 1, "IJP21", 5);
    const int32_t v[6] = {L.Width, L.Height, L.HorzDivs, L.VertDivs, L.HorzSize, L.VertSize};
    std::memcpy(b + 6, v, sizeof v);
    std::memcpy(b + 30, &L.NextImage, 8);
    Stream.WriteBuffer(b, sizeof b);
}

// A new "IJP21" level at the end of Stream with a zero table; its header position is kept.
TIJPLevel BeginLevel(TStream& Stream, int32_t Width, int32_t Height, int32_t HorzSize, int32_t VertSize) {
    TIJPLevel L;
    L.Id = "IJP21";
    L.Width = Width;
    L.Height = Height;
    L.HorzSize = HorzSize;
    L.VertSize = VertSize;
    L.HorzDivs = CeilDiv(Width, HorzSize);
    L.VertDivs = CeilDiv(Height, VertSize);
    L.Position = Stream.GetPosition();
    L.Offsets.assign(size_t(L.HorzDivs) * size_t(L.VertDivs) + 1, 0);
    WriteHeader(Stream, L);
    Stream.WriteBuffer(L.Offsets.data(), int64_t(L.Offsets.size() * 8));
    return L;
}

void AppendTile(TStream& Stream, TIJPLevel& L, size_t Index, const std::vector<uint8_t>& Jpeg) {
    Stream.Seek(0, TSeekOrigin::soEnd);
    L.Offsets[Index] = Stream.GetPosition();
    Stream.WriteBuffer(Jpeg.data(), int64_t(Jpeg.size()));
}

// Header and table rewritten with the level's end; the stream is left at that end.
void EndLevel(TStream& Stream, TIJPLevel& L) {
    const int64_t end = Stream.Seek(0, TSeekOrigin::soEnd);
    L.NextImage = end;
    L.Offsets.back() = end;
    Stream.SetPosition(L.Position);
    WriteHeader(Stream, L);
    Stream.WriteBuffer(L.Offsets.data(), int64_t(L.Offsets.size() * 8));
    Stream.SetPosition(end);
}

TIJPLevel ReadLevelAt(TStream& Stream, int64_t Position, int64_t StreamSize) {
    TIJPLevel L;
    L.Position = Position;
    Stream.SetPosition(Position);
    if (StreamSize - Position < kHeaderSize20) throw EInvalidGraphic("Damaged pyramid: level header cut short");
    TIJPHeader header;
    Stream.ReadBuffer(&header, kHeaderSize20);
    if (header.IdLength != 5) throw EInvalidGraphic("Not a tiled JPEG pyramid");
    L.Id.assign(header.Id, 5);
    if (L.Id != "IJP21" && L.Id != "IJP20" && L.Id != "IJP10") throw EInvalidGraphic("Not a tiled JPEG pyramid");
    L.Width = header.Width, L.Height = header.Height, L.HorzDivs = header.HorzDivs, L.VertDivs = header.VertDivs;
    L.HorzSize = header.HorzSize, L.VertSize = header.VertSize;
    const bool wide = L.Id == "IJP21";
    L.NextImage = header.NextImage;
    if (wide) {
        if (StreamSize - Position < kHeaderSize21) throw EInvalidGraphic("Damaged pyramid: level header cut short");
        const int32_t high = Stream.ReadValue<int32_t>();
        L.NextImage = int64_t(uint64_t(uint32_t(header.NextImage)) | (uint64_t(uint32_t(high)) << 32));
    }
    if (L.Width <= 0 || L.Height <= 0 || L.HorzDivs <= 0 || L.VertDivs <= 0 || L.HorzSize <= 0 || L.VertSize <= 0 ||
        int64_t(L.HorzDivs) * L.VertDivs > kMaxTiles)
        throw EInvalidGraphic("Damaged pyramid: bad level header");
    // The tiles cover the level exactly, each no larger than a JPEG stream and a sane tile.
    if (L.HorzSize > kMaxJPEGSide || L.VertSize > kMaxJPEGSide || int64_t(L.HorzSize) * L.VertSize > kMaxTilePixels ||
        L.HorzDivs != CeilDiv(L.Width, L.HorzSize) || L.VertDivs != CeilDiv(L.Height, L.VertSize))
        throw EInvalidGraphic(Format("Damaged pyramid: %dx%d tiles of %dx%d pixels do not cover a level of %dx%d",
                                     L.HorzDivs, L.VertDivs, L.HorzSize, L.VertSize, L.Width, L.Height));
    const int64_t n = int64_t(L.HorzDivs) * L.VertDivs;
    const int64_t entries = L.Id == "IJP10" ? n : n + 1;
    const int64_t tableStart = Position + (wide ? kHeaderSize21 : kHeaderSize20);
    const int64_t entrySize = wide ? 8 : 4;
    if ((StreamSize - tableStart) / entrySize < entries) throw EInvalidGraphic("Damaged pyramid: tile table cut short");
    Stream.SetPosition(tableStart);
    L.Offsets.resize(size_t(n + 1));
    for (int64_t i = 0; i < entries; ++i) {
        if (wide) {
            L.Offsets[size_t(i)] = Stream.ReadValue<int64_t>();
        } else {
            L.Offsets[size_t(i)] = Stream.ReadValue<int32_t>();
        }
    }
    if (L.Id == "IJP10") L.Offsets.back() = StreamSize;
    for (size_t i = 0; i + 1 < L.Offsets.size(); ++i)
        if (L.Offsets[i] < tableStart || L.Offsets[i] > L.Offsets[i + 1] || L.Offsets[i + 1] > StreamSize)
            throw EInvalidGraphic("Damaged pyramid: tile outside the file");
    return L;
}

std::vector<uint8_t> ReadTile(TStream& Stream, const TIJPLevel& L, int32_t Row, int32_t Column) {
    const size_t i = size_t(Row) * size_t(L.HorzDivs) + size_t(Column);
    std::vector<uint8_t> bytes(size_t(L.Offsets[i + 1] - L.Offsets[i]));
    Stream.SetPosition(L.Offsets[i]);
    if (!bytes.empty()) Stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    return bytes;
}

// ---- the full-resolution level from decoded pixels ----

// Pixels rows top-down, Channels bytes each (blue, green, red or grey).
struct TImage {
    int32_t Width = 0, Height = 0, Channels = 3;
    std::vector<uint8_t> Data;
};

// Tiles of HorzSize x VertSize; with FullTiles the edge tiles keep the full size (the image's
// edge inside them, the rest black), otherwise they are cut to the image.
void WriteFirstLevel(const TImage& Image, TStream& Dest, int32_t HorzSize, int32_t VertSize, bool FullTiles,
                     int32_t Quality) {
    TIJPLevel level = BeginLevel(Dest, Image.Width, Image.Height, HorzSize, VertSize);
    const size_t c = size_t(Image.Channels);
    std::vector<uint8_t> tile;
    TProgressTimer& progress = ProgressTimer();
    progress.Start(level.VertDivs, "Indexing TIFF...");
    try {
        for (int32_t row = 0; row < level.VertDivs; ++row) {
            for (int32_t col = 0; col < level.HorzDivs; ++col) {
                const int32_t x0 = col * HorzSize, y0 = row * VertSize;
                const int32_t w = std::min(HorzSize, Image.Width - x0), h = std::min(VertSize, Image.Height - y0);
                const int32_t tw = FullTiles ? HorzSize : w, th = FullTiles ? VertSize : h;
                tile.assign(size_t(tw) * size_t(th) * c, 0);
                for (int32_t y = 0; y < h; ++y)
                    std::memcpy(&tile[size_t(y) * size_t(tw) * c],
                                &Image.Data[(size_t(y0 + y) * size_t(Image.Width) + size_t(x0)) * c], size_t(w) * c);
                AppendTile(Dest, level, size_t(row) * size_t(level.HorzDivs) + size_t(col),
                           Encode(tile.data(), tw, th, tw * Image.Channels, Image.Channels, Quality));
            }
            progress.Step();
        }
    } catch (...) {
        progress.Stop();
        throw;
    }
    progress.Stop();
    EndLevel(Dest, level);
}

// ---- TIFF through the TIFF reader ----

[[noreturn]] void RaiseNotTIFF() { throw EInvalidGraphic(Format(gesInvalidImage, "TIF/TIFF")); }

// Rows of the TIFF reader's target samples made into the pyramid's: blue, green, red (palette
// indices through the colour map, alpha dropped) or one grey byte, inverted where 0 is white.
class TTIFFRowPacker {
public:
    explicit TTIFFRowPacker(TTIFFGraphic& Tiff) : FTiff(Tiff) {
        const TColorScheme target = Tiff.ColorManager().TargetColorScheme();
        FSamples = Tiff.ColorManager().TargetSamplesPerPixel();
        FIndexed = target == csIndexed;
        FGrey = target == csG || target == csGA;
        FInvert = FGrey && (Tiff.Options & ioMinIsWhite) != 0;
        if (FIndexed) {
            const uint32_t colours = Tiff.ColorMapSize() / 3;
            const TTIFFPalette& map = Tiff.ColorMap();
            for (uint32_t i = 0; i < 256; ++i) {
                uint8_t* bgr = FPalette + 3 * i;
                if (i >= colours) {
                    bgr[0] = bgr[1] = bgr[2] = 0;
                    continue;
                }
                bgr[0] = uint8_t(map[2 * colours + i] * 255u / 65535u);
                bgr[1] = uint8_t(map[colours + i] * 255u / 65535u);
                bgr[2] = uint8_t(map[i] * 255u / 65535u);
            }
        }
        if (!FIndexed && !FGrey && FSamples < 3) RaiseNotTIFF();
    }
    int32_t Channels() const { return FGrey ? 1 : 3; }
    uint32_t Samples() const { return FSamples; }
    void Pack(const uint8_t* Source, uint8_t* Dest, uint32_t Count) const {
        if (FIndexed) {
            for (uint32_t x = 0; x < Count; ++x) std::memcpy(Dest + 3 * x, FPalette + 3 * Source[x], 3);
        } else if (FGrey) {
            for (uint32_t x = 0; x < Count; ++x) Dest[x] = FInvert ? uint8_t(~Source[x * FSamples]) : Source[x * FSamples];
        } else if (FSamples == 3) {
            std::memcpy(Dest, Source, size_t(Count) * 3);
        } else {
            for (uint32_t x = 0; x < Count; ++x) std::memcpy(Dest + 3 * x, Source + x * FSamples, 3);
        }
    }

private:
    TTIFFGraphic& FTiff;
    uint32_t FSamples = 3;
    bool FIndexed = false, FGrey = false, FInvert = false;
    uint8_t FPalette[256 * 3] = {};
};

// Each tile of the TIFF becomes one tile of the level, full size also at the edges.
void IndexTiledTIFF(TTIFFGraphic& Tiff, const TTIFFRowPacker& Packer, TStream& Dest, int32_t Quality) {
    const int32_t tw = int32_t(Tiff.TileWidth()), th = int32_t(Tiff.TileHeight());
    if (tw <= 0 || th <= 0 || tw > kMaxJPEGSide || th > kMaxJPEGSide || int64_t(tw) * th > kMaxTilePixels)
        RaiseNotTIFF();
    TIJPLevel level = BeginLevel(Dest, int32_t(Tiff.ImageWidth()), int32_t(Tiff.ImageHeight()), tw, th);
    if (uint32_t(level.HorzDivs) != Tiff.TilesAcross() || uint32_t(level.VertDivs) != Tiff.TilesDown()) RaiseNotTIFF();
    const int32_t c = Packer.Channels();
    std::vector<uint8_t> samples(size_t(tw) * size_t(th) * Packer.Samples());
    std::vector<uint8_t> tile(size_t(tw) * size_t(th) * size_t(c));
    TProgressTimer& progress = ProgressTimer();
    progress.Start(int32_t(Tiff.TilesAcross() * Tiff.TilesDown()), "Indexing TIFF...");
    try {
        for (int32_t row = 0; row < level.VertDivs; ++row)
            for (int32_t col = 0; col < level.HorzDivs; ++col) {
                Tiff.GetTilePixels(uint32_t(col), uint32_t(row), samples.data(), samples.size());
                Packer.Pack(samples.data(), tile.data(), uint32_t(tw) * uint32_t(th));
                AppendTile(Dest, level, size_t(row) * size_t(level.HorzDivs) + size_t(col),
                           Encode(tile.data(), tw, th, tw * c, c, Quality));
                progress.Step();
            }
    } catch (...) {
        progress.Stop();
        throw;
    }
    progress.Stop();
    EndLevel(Dest, level);
}

// The image is read a row of tiles at a time (TileSize rows, however tall its strips), and each
// such band cut into tiles of TileSize, the last column and row cut to the image. Every pixel is
// read, as for a picture: an image of more pixels than a picture may have is refused first, as
// too large.
void IndexStrippedTIFF(TTIFFGraphic& Tiff, const TTIFFRowPacker& Packer, TStream& Dest, int32_t TileSize,
                       int32_t Quality) {
    if (TileSize <= 0 || TileSize > kMaxJPEGSide || int64_t(TileSize) * TileSize > kMaxTilePixels)
        throw EInvalidGraphic(Format("Tile size %d out of range", TileSize));
    Tiff.CheckIndexSize();
    const int32_t width = int32_t(Tiff.ImageWidth()), height = int32_t(Tiff.ImageHeight());
    TIJPLevel level = BeginLevel(Dest, width, height, TileSize, TileSize);
    const int32_t c = Packer.Channels();
    const size_t samplesRow = size_t(width) * Packer.Samples(), bandRow = size_t(width) * size_t(c);
    std::vector<uint8_t> rows(size_t(TileSize) * samplesRow), band(size_t(TileSize) * bandRow);
    // One step for each strip whose rows have all been read.
    const std::vector<uint32_t>& perStrip = Tiff.RowsPerStrip();
    uint32_t stripsRead = 0;
    uint64_t stripEnd = perStrip.front();
    TProgressTimer& progress = ProgressTimer();
    progress.Start(int32_t(Tiff.StripCount()), "Indexing TIFF...");
    try {
        for (int32_t tileRow = 0; tileRow < level.VertDivs; ++tileRow) {
            const int32_t y0 = tileRow * TileSize, th = std::min(TileSize, height - y0);
            Tiff.GetRowPixels(uint32_t(y0), uint32_t(th), rows.data(), rows.size());
            for (int32_t r = 0; r < th; ++r)
                Packer.Pack(rows.data() + size_t(r) * samplesRow, band.data() + size_t(r) * bandRow, uint32_t(width));
            for (int32_t col = 0; col < level.HorzDivs; ++col) {
                const int32_t tw = std::min(TileSize, width - col * TileSize);
                AppendTile(Dest, level, size_t(tileRow) * size_t(level.HorzDivs) + size_t(col),
                           Encode(band.data() + size_t(col) * size_t(TileSize) * size_t(c), tw, th, int32_t(bandRow), c,
                                  Quality));
            }
            for (; stripsRead < Tiff.StripCount() && stripEnd <= uint64_t(y0 + th); ++stripsRead) {
                stripEnd += perStrip[std::min<size_t>(stripsRead + 1, perStrip.size() - 1)];
                progress.Step();
            }
        }
    } catch (...) {
        progress.Stop();
        throw;
    }
    progress.Stop();
    EndLevel(Dest, level);
}

}  // namespace

// ---- public routines ----

std::vector<TIJPLevel> ReadIJPLevels(TStream& Stream) {
    const int64_t size = Stream.GetSize();
    std::vector<TIJPLevel> levels;
    int64_t at = 0;
    for (;;) {
        levels.push_back(ReadLevelAt(Stream, at, size));
        const TIJPLevel& L = levels.back();
        if (L.Id == "IJP10" || L.NextImage <= at || L.NextImage <= 0 || L.NextImage >= size) break;
        at = L.NextImage;
    }
    return levels;
}

void IndexTIFFToIJP(TStream& Source, TStream& Dest, int32_t TileSize, int32_t Quality) {
    TTIFFGraphic tiff;
    if (!tiff.InitFromStream(Source)) RaiseNotTIFF();
    TColorManager& colours = tiff.ColorManager();
    // Alpha has no place in a JPEG tile.
    if (colours.TargetColorScheme() == csBGRA) {
        colours.SetTargetColorScheme(csBGR);
        colours.SetTargetSamplesPerPixel(3);
    }
    const TTIFFRowPacker packer(tiff);
    if (tiff.Options & ioTiled)
        IndexTiledTIFF(tiff, packer, Dest, Quality);
    else
        IndexStrippedTIFF(tiff, packer, Dest, TileSize, Quality);
}

void IndexJPEGToIJP(TStream& Source, TStream& Dest, int32_t TileSize, int32_t Quality) {
    TJPEGPixels pixels;
    try {
        pixels = DecodeJPEG(ReadAll(Source));
    } catch (const Exception&) {
        throw EInvalidGraphic(Format("Cannot load image. Invalid or unexpected %s image format.", "JPEG"));
    }
    TImage image{pixels.Width, pixels.Height, pixels.Channels, std::move(pixels.Data)};
    WriteFirstLevel(image, Dest, TileSize, TileSize, false, Quality);
}

namespace {

// The four source tiles of one new tile, each decoded straight at half size, side by side.
std::vector<uint8_t> DownsampledTile(TStream& Stream, const TIJPLevel& Source, int32_t R, int32_t C, int32_t& Width,
                                     int32_t& Height, int32_t& Channels) {
    TJPEGPixels halves[2][2];
    for (int32_t dr = 0; dr < 2; ++dr)
        for (int32_t dc = 0; dc < 2; ++dc) {
            if (R + dr >= Source.VertDivs || C + dc >= Source.HorzDivs) continue;
            const std::vector<uint8_t> jpeg = ReadTile(Stream, Source, R + dr, C + dc);
            const TJPEGInfo info = ReadJPEGInfo(jpeg.data(), jpeg.size());
            // Two halves of an odd tile size round up to one pixel more than a tile.
            if (info.Width > Source.HorzSize + 1 || info.Height > Source.VertSize + 1)
                throw EInvalidGraphic(Format("Damaged pyramid: a tile of %dx%d pixels in a level of %dx%d tiles",
                                             info.Width, info.Height, Source.HorzSize, Source.VertSize));
            halves[dr][dc] = DecodeJPEGScaled(jpeg.data(), jpeg.size(), jsHalf, jpBestQuality, true);
        }
    Channels = halves[0][0].Channels;
    Width = halves[0][0].Width + halves[0][1].Width;
    Height = halves[0][0].Height + halves[1][0].Height;
    std::vector<uint8_t> buffer(size_t(Width) * size_t(Height) * size_t(Channels), 0);
    for (int32_t dr = 0; dr < 2; ++dr)
        for (int32_t dc = 0; dc < 2; ++dc) {
            const TJPEGPixels& half = halves[dr][dc];
            if (half.Data.empty()) continue;
            if (half.Channels != Channels) throw EInvalidGraphic("Damaged pyramid: tiles of mixed colours");
            const int32_t x0 = dc ? halves[0][0].Width : 0, y0 = dr ? halves[0][0].Height : 0;
            const int32_t w2 = std::min(half.Width, Width - x0), h2 = std::min(half.Height, Height - y0);
            for (int32_t y = 0; y < h2; ++y)
                std::memcpy(&buffer[(size_t(y0 + y) * size_t(Width) + size_t(x0)) * size_t(Channels)],
                            &half.Data[size_t(y) * size_t(half.Width) * size_t(Channels)],
                            size_t(w2) * size_t(Channels));
        }
    return buffer;
}

}  // namespace

void BuildIJPLevels(TStream& Stream, int32_t Quality, bool Rebuild) {
    for (bool rebuild = Rebuild;; rebuild = false) {
        std::vector<TIJPLevel> levels = ReadIJPLevels(Stream);
        if (rebuild && levels.size() > 1) {
            Stream.SetSize(levels.front().NextImage);
            levels.resize(1);
        }
        const TIJPLevel source = levels.back();
        // An "IJP10" level ends every chain.
        if (source.Id == "IJP10")
            throw EInvalidGraphic("An IJP10 pyramid holds a single level: no levels can be added to it");
        // A chain ends with the first level that fits one tile: nothing goes below it.
        if (source.Width <= source.HorzSize && source.Height <= source.VertSize) return;
        // The level is appended at the end of the stream and found again from the source's
        // NextImage, which must therefore end the stream; otherwise the new level would never
        // be read and the chain would grow without end.
        const int64_t end = Stream.Seek(0, TSeekOrigin::soEnd);
        if (source.NextImage != end)
            throw EInvalidGraphic(Format("Damaged pyramid: the last level ends at %d, the file at %d",
                                         source.NextImage, end));
        const int32_t w = int32_t((int64_t(source.Width) + 1) / 2), h = int32_t((int64_t(source.Height) + 1) / 2);
        // Readers reach the new level as soon as its header lies at the old end: one that
        // cannot be finished is cut off again, leaving the file as it was.
        try {
            TIJPLevel level = BeginLevel(Stream, w, h, source.HorzSize, source.VertSize);
            for (int32_t r = 0; r < source.VertDivs; r += 2)
                for (int32_t c = 0; c < source.HorzDivs; c += 2) {
                    int32_t bw = 0, bh = 0, channels = 3;
                    const std::vector<uint8_t> buffer = DownsampledTile(Stream, source, r, c, bw, bh, channels);
                    AppendTile(Stream, level, size_t(r / 2) * size_t(level.HorzDivs) + size_t(c / 2),
                               Encode(buffer.data(), bw, bh, bw * channels, channels, Quality));
                }
            EndLevel(Stream, level);
        } catch (...) {
            try {
                Stream.SetSize(end);
            } catch (...) {  // the first failure is the one to report
            }
            throw;
        }
        BusyHandler().Chat(Format("Downsampled to %dx%d", w, h));
        Quality = std::max(Quality - 5, kLowestQuality);
    }
}

void ConvertTIFFToIJP(TStream& Source, TStream& Dest, int32_t TileSize, int32_t Quality) {
    IndexTIFFToIJP(Source, Dest, TileSize, Quality);
    BuildIJPLevels(Dest, Quality, false);
}

void ConvertJPEGToIJP(TStream& Source, TStream& Dest, int32_t TileSize, int32_t Quality) {
    IndexJPEGToIJP(Source, Dest, TileSize, Quality);
    BuildIJPLevels(Dest, Quality, false);
}

void StretchDrawBitmapRect(TCanvas& Canvas, const TRect& SourceRect, const TRect& DestRect, const TBitmap& Bitmap) {
    Canvas.StretchDraw(TRect{DestRect.Left, DestRect.Top, DestRect.Right + 1, DestRect.Bottom + 1}, Bitmap,
                       TRect{SourceRect.Left, SourceRect.Top, SourceRect.Right + 1, SourceRect.Bottom + 1}, smNearest);
}

void StretchDrawTranslucent(TCanvas& Canvas, const TRect& SourceRect, const TRect& DestRect, double Opacity,
                            const TBitmap& Bitmap) {
    Canvas.DrawDithered(TRect{DestRect.Left, DestRect.Top, DestRect.Right + 1, DestRect.Bottom + 1}, Bitmap,
                        TRect{SourceRect.Left, SourceRect.Top, SourceRect.Right + 1, SourceRect.Bottom + 1},
                        std::clamp(Opacity, 0.0, 1.0));
}

void BuildIJPOverviewsFile(const std::string& FileName, int32_t Quality, bool Rebuild) {
    TFileStream stream(FileName, fmOpenReadWrite);
    try {
        BuildIJPLevels(stream, Quality, Rebuild);
    } catch (const EInvalidGraphic& E) {
        throw EInvalidGraphic(FileName + ": " + E.Message());
    }
}

}  // namespace tarvik
