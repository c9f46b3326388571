#include "raster/JPEGPyramid.h"

#include "raster/TIFFMemory.h"

#include "core/Busy.h"
#include "core/ProgressTimer.h"
#include "platform/rtl/SysUtils.h"

#include <tiffio.h>
#include <turbojpeg.h>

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
// Images are decoded whole before they are cut into tiles: larger ones (16384 x 16384) are
// refused rather than exhausting memory.
constexpr int64_t kMaxImagePixels = int64_t(1) << 28;
// The most pixels, and the most bytes of samples, a TIFF decodes to per byte of its file: well
// beyond what LZW or Deflate reach (about a thousand to one) and what a fax-coded page that is
// nearly blank needs (some 13000 pixels a byte at 300 dpi). A header that claims more has lost
// its data, and its image (or libtiff's buffer of a strip) would be allocated whole before the
// first strip fails.
constexpr uint64_t kMaxTIFFExpansion = uint64_t(1) << 14;
// Huffman-coded JPEG spends at least one bit on every 8 x 8 block it codes (a progressive
// stream on its DC scan), so no sound stream holds more than 512 pixels per byte; a header
// that claims far more belongs to a damaged or cut-off stream, which would be decoded as
// grey at the full claimed size.
constexpr int64_t kMaxJPEGPixelsPerByte = 4096;

int32_t CeilDiv(int32_t A, int32_t B) { return int32_t((int64_t(A) + B - 1) / B); }

// ---- TurboJPEG handles ----

struct TTurboHandle {
    tjhandle Handle;
    explicit TTurboHandle(tjhandle H) : Handle(H) {
        if (!Handle) throw Exception("Cannot start the JPEG codec");
    }
    ~TTurboHandle() { tjDestroy(Handle); }
    TTurboHandle(const TTurboHandle&) = delete;
    TTurboHandle& operator=(const TTurboHandle&) = delete;
};

[[noreturn]] void RaiseJPEGError(tjhandle Handle) { throw Exception(tjGetErrorStr2(Handle)); }

struct TJPEGHeader {
    int32_t Width = 0, Height = 0, Channels = 3;
};

// The header of a JPEG stream whose size is checked against its bytes before anything is
// decoded.
TJPEGHeader ReadJPEGHeader(tjhandle Handle, const uint8_t* Data, size_t Size) {
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(Handle, Data, static_cast<unsigned long>(Size), &w, &h, &subsamp, &colorspace) != 0)
        RaiseJPEGError(Handle);
    const int64_t pixels = int64_t(w) * h;
    if (w <= 0 || h <= 0 || pixels > kMaxImagePixels || pixels / kMaxJPEGPixelsPerByte > int64_t(Size))
        throw EInvalidGraphic(Format("JPEG image of %dx%d pixels in %d bytes: damaged or too large", w, h,
                                     int64_t(Size)));
    return TJPEGHeader{w, h, colorspace == TJCS_GRAY ? 1 : 3};
}

// Decoded at Width x Height (a scaling the codec offers, or the full size).
std::vector<uint8_t> DecodeAt(tjhandle Handle, const uint8_t* Data, size_t Size, int32_t Width, int32_t Height,
                              int32_t Channels) {
    std::vector<uint8_t> pixels(size_t(Width) * size_t(Height) * size_t(Channels));
    if (tjDecompress2(Handle, Data, static_cast<unsigned long>(Size), pixels.data(), Width, Width * Channels, Height,
                      Channels == 1 ? TJPF_GRAY : TJPF_BGR, 0) != 0)
        RaiseJPEGError(Handle);
    return pixels;
}

// Width x Height pixels at Pixels, rows Pitch bytes apart.
std::vector<uint8_t> Encode(const uint8_t* Pixels, int32_t Width, int32_t Height, int32_t Pitch, int32_t Channels,
                            int32_t Quality) {
    TTurboHandle handle(tjInitCompress());
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(handle.Handle, Pixels, Width, Pitch, Height, Channels == 1 ? TJPF_GRAY : TJPF_BGR, &out, &size,
                    Channels == 1 ? TJSAMP_GRAY : TJSAMP_444, Quality, 0) != 0) {
        if (out) tjFree(out);
        RaiseJPEGError(handle.Handle);
    }
    std::vector<uint8_t> bytes(out, out + size);
    tjFree(out);
    return bytes;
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
    uint8_t b[kHeaderSize21] = {};
    if (StreamSize - Position < kHeaderSize20) throw EInvalidGraphic("Damaged pyramid: level header cut short");
    const int64_t got = Stream.Read(b, std::min<int64_t>(kHeaderSize21, StreamSize - Position));
    if (got < kHeaderSize20 || b[0] != 5) throw EInvalidGraphic("Not a tiled JPEG pyramid");
    L.Id.assign(reinterpret_cast<const char*>(b + 1), 5);
    if (L.Id != "IJP21" && L.Id != "IJP20" && L.Id != "IJP10") throw EInvalidGraphic("Not a tiled JPEG pyramid");
    int32_t v[6];
    std::memcpy(v, b + 6, sizeof v);
    L.Width = v[0], L.Height = v[1], L.HorzDivs = v[2], L.VertDivs = v[3], L.HorzSize = v[4], L.VertSize = v[5];
    const bool wide = L.Id == "IJP21";
    if (wide) {
        if (got < kHeaderSize21) throw EInvalidGraphic("Damaged pyramid: level header cut short");
        std::memcpy(&L.NextImage, b + 30, 8);
    } else {
        int32_t next;
        std::memcpy(&next, b + 30, 4);
        L.NextImage = next;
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

// ---- TIFF through libtiff, from memory ----

// libtiff reports through these; the failure is raised from the call that failed.
void TIFFQuietHandler(const char*, const char*, va_list) {}

[[noreturn]] void RaiseNotTIFF() {
    throw EInvalidGraphic(Format("Cannot load image. Invalid or unexpected %s image format.", "TIF/TIFF"));
}

struct TTIFFInfo {
    TImage Image;
    bool Tiled = false;
    uint32_t TileWidth = 0, TileHeight = 0;
};

TTIFFInfo ReadTIFF(const std::vector<uint8_t>& Bytes) {
    if (Bytes.empty()) RaiseNotTIFF();
    TIFFSetErrorHandler(TIFFQuietHandler);
    TIFFSetWarningHandler(TIFFQuietHandler);
    TTIFFMemory memory{&Bytes};
    TIFF* tif = OpenMemoryTIFF("source", memory);
    if (!tif) RaiseNotTIFF();
    struct TClose {
        TIFF* T;
        ~TClose() { TIFFClose(T); }
    } close{tif};
    uint32_t w = 0, h = 0;
    uint16_t samples = 1, photometric = PHOTOMETRIC_RGB;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    if (w == 0 || h == 0 || w > 0x7FFFFFFF / 4 || h > 0x7FFFFFFF / 4 || uint64_t(w) * h > uint64_t(kMaxImagePixels) ||
        uint64_t(w) * h / kMaxTIFFExpansion > Bytes.size())
        RaiseNotTIFF();
    // The samples of all strips (or tiles): libtiff answers 0 where their size overflows.
    const uint64_t strileSize = TIFFIsTiled(tif) ? uint64_t(TIFFTileSize64(tif)) : uint64_t(TIFFStripSize64(tif));
    const uint64_t striles = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    if (strileSize == 0 || striles == 0 || strileSize > UINT64_MAX / striles ||
        strileSize * striles / kMaxTIFFExpansion > Bytes.size())
        RaiseNotTIFF();
    TTIFFInfo info;
    info.Tiled = TIFFIsTiled(tif);
    if (info.Tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &info.TileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &info.TileHeight);
        // Its tiles become the pyramid's, each one JPEG stream.
        if (info.TileWidth == 0 || info.TileHeight == 0 || info.TileWidth > uint32_t(kMaxJPEGSide) ||
            info.TileHeight > uint32_t(kMaxJPEGSide) || uint64_t(info.TileWidth) * info.TileHeight > uint64_t(kMaxTilePixels))
            RaiseNotTIFF();
    }
    // Left unfilled: libtiff writes every pixel of an image it reads in full, and one it
    // cannot read fails before most of the buffer is touched.
    const size_t pixels = size_t(w) * h;
    const std::unique_ptr<uint32_t[]> rgba(new uint32_t[pixels]);
    // A strip or tile that cannot be read makes the image unreadable: read past it, the
    // picture would be converted with holes, and a header claiming a large image over a few
    // bytes would be converted at its full size.
    if (!TIFFReadRGBAImageOriented(tif, w, h, rgba.get(), ORIENTATION_TOPLEFT, 1)) RaiseNotTIFF();
    const bool grey = samples == 1 && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
    TImage& image = info.Image;
    image.Width = int32_t(w);
    image.Height = int32_t(h);
    image.Channels = grey ? 1 : 3;
    image.Data.resize(size_t(w) * h * size_t(image.Channels));
    for (size_t i = 0; i < pixels; ++i) {
        const uint32_t p = rgba[i];
        if (grey) {
            image.Data[i] = uint8_t(TIFFGetR(p));
        } else {
            image.Data[i * 3] = uint8_t(TIFFGetB(p));
            image.Data[i * 3 + 1] = uint8_t(TIFFGetG(p));
            image.Data[i * 3 + 2] = uint8_t(TIFFGetR(p));
        }
    }
    return info;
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

TJPEGPixels DecodeJPEG(const std::vector<uint8_t>& Bytes) {
    TTurboHandle handle(tjInitDecompress());
    const TJPEGHeader h = ReadJPEGHeader(handle.Handle, Bytes.data(), Bytes.size());
    TJPEGPixels p;
    p.Width = h.Width;
    p.Height = h.Height;
    p.Channels = h.Channels;
    p.Data = DecodeAt(handle.Handle, Bytes.data(), Bytes.size(), h.Width, h.Height, h.Channels);
    return p;
}

std::vector<uint8_t> EncodeJPEG(const TJPEGPixels& Pixels, int32_t Quality) {
    return Encode(Pixels.Data.data(), Pixels.Width, Pixels.Height, Pixels.Width * Pixels.Channels, Pixels.Channels,
                  Quality);
}

void IndexTIFFToIJP(TStream& Source, TStream& Dest, int32_t TileSize, int32_t Quality) {
    const TTIFFInfo tiff = ReadTIFF(ReadAll(Source));
    if (tiff.Tiled)
        WriteFirstLevel(tiff.Image, Dest, int32_t(tiff.TileWidth), int32_t(tiff.TileHeight), true, Quality);
    else
        WriteFirstLevel(tiff.Image, Dest, TileSize, TileSize, false, Quality);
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

void BuildIJPLevels(TStream& Stream, int32_t Quality, bool Rebuild) {
    for (bool rebuild = Rebuild;; rebuild = false) {
        std::vector<TIJPLevel> levels = ReadIJPLevels(Stream);
        if (rebuild && levels.size() > 1) {
            Stream.SetSize(levels.front().NextImage);
            levels.resize(1);
        }
        const TIJPLevel source = levels.back();
        // The level is appended at the end of the stream and found again from the source's
        // NextImage, which must therefore end the stream; otherwise the new level would never
        // be read and the chain would grow without end. An "IJP10" level ends every chain.
        const int64_t end = Stream.Seek(0, TSeekOrigin::soEnd);
        if (source.Id == "IJP10")
            throw EInvalidGraphic("An IJP10 pyramid holds a single level: no levels can be added to it");
        if (source.NextImage != end)
            throw EInvalidGraphic(Format("Damaged pyramid: the last level ends at %d, the file at %d",
                                         source.NextImage, end));
        const int32_t w = int32_t((int64_t(source.Width) + 1) / 2), h = int32_t((int64_t(source.Height) + 1) / 2);
        TIJPLevel level = BeginLevel(Stream, w, h, source.HorzSize, source.VertSize);
        TTurboHandle decoder(tjInitDecompress());
        for (int32_t r = 0; r < source.VertDivs; r += 2) {
            for (int32_t c = 0; c < source.HorzDivs; c += 2) {
                // The four source tiles at half size, side by side.
                struct THalf {
                    int32_t W = 0, H = 0, Channels = 3;
                    std::vector<uint8_t> Pixels;
                } halves[2][2];
                for (int32_t dr = 0; dr < 2; ++dr)
                    for (int32_t dc = 0; dc < 2; ++dc) {
                        if (r + dr >= source.VertDivs || c + dc >= source.HorzDivs) continue;
                        const std::vector<uint8_t> jpeg = ReadTile(Stream, source, r + dr, c + dc);
                        const TJPEGHeader th = ReadJPEGHeader(decoder.Handle, jpeg.data(), jpeg.size());
                        // Two halves of an odd tile size round up to one pixel more than a tile.
                        if (th.Width > source.HorzSize + 1 || th.Height > source.VertSize + 1)
                            throw EInvalidGraphic(Format("Damaged pyramid: a tile of %dx%d pixels in a level of %dx%d tiles",
                                                         th.Width, th.Height, source.HorzSize, source.VertSize));
                        THalf& half = halves[dr][dc];
                        half.W = (th.Width + 1) / 2;
                        half.H = (th.Height + 1) / 2;
                        half.Channels = th.Channels;
                        half.Pixels = DecodeAt(decoder.Handle, jpeg.data(), jpeg.size(), half.W, half.H, th.Channels);
                    }
                const int32_t channels = halves[0][0].Channels;
                const int32_t bw = halves[0][0].W + halves[0][1].W, bh = halves[0][0].H + halves[1][0].H;
                std::vector<uint8_t> buffer(size_t(bw) * size_t(bh) * size_t(channels), 0);
                for (int32_t dr = 0; dr < 2; ++dr)
                    for (int32_t dc = 0; dc < 2; ++dc) {
                        const THalf& half = halves[dr][dc];
                        if (half.Pixels.empty()) continue;
                        if (half.Channels != channels) throw EInvalidGraphic("Damaged pyramid: tiles of mixed colours");
                        const int32_t x0 = dc ? halves[0][0].W : 0, y0 = dr ? halves[0][0].H : 0;
                        const int32_t w2 = std::min(half.W, bw - x0), h2 = std::min(half.H, bh - y0);
                        for (int32_t y = 0; y < h2; ++y)
                            std::memcpy(&buffer[(size_t(y0 + y) * size_t(bw) + size_t(x0)) * size_t(channels)],
                                        &half.Pixels[size_t(y) * size_t(half.W) * size_t(channels)],
                                        size_t(w2) * size_t(channels));
                    }
                AppendTile(Stream, level, size_t(r / 2) * size_t(level.HorzDivs) + size_t(c / 2),
                           Encode(buffer.data(), bw, bh, bw * channels, channels, Quality));
            }
        }
        EndLevel(Stream, level);
        BusyHandler().Chat(Format("Downsampled to %dx%d", w, h));
        if (w <= source.HorzSize && h <= source.VertSize) return;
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

void BuildIJPOverviewsFile(const std::string& FileName, int32_t Quality, bool Rebuild) {
    TFileStream stream(FileName, fmOpenReadWrite);
    try {
        BuildIJPLevels(stream, Quality, Rebuild);
    } catch (const EInvalidGraphic& E) {
        throw EInvalidGraphic(FileName + ": " + E.Message());
    }
}

}  // namespace tarvik
