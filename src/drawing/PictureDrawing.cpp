// Raster pictures on the map: the two picture routines of the stores and the drawing of one
// image file into the visible part of its frame.
//
// What must stay true: only the visible window of an image is decoded, at the resolution the
// view needs (the wavelet readers scale while decoding, pyramids pick a level and let the JPEG
// codec scale each tile, tiled TIFF decodes only the tiles under a piece); a request is cut into
// pieces of about 1024 pixels a side so no decode needs a huge bitmap; every piece is reported to
// the progressive update at once, and a stop request ends the piece loops of every format.
#include "drawing/PictureDrawing.h"

#include "crs/CustomProjection.h"
#include "drawing/DrawTarget.h"
#include "drawing/EntityDrawing.h"
#include "drawing/Selections.h"
#include "features/CustomFeatures.h"
#include "features/Entity.h"
#include "features/GridBlocks.h"
#include "geometry/PictureCoordList.h"
#include "geometry/WrappedAreaPointList.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"
#include "core/MemMapFile.h"
#include "core/RelativePaths.h"
#include "project/Project.h"
#include "raster/JPEGCodec.h"
#include "raster/JPEGPyramid.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterGraphics.h"
#include "raster/TIFFGraphic.h"
#include "raster/WaveletGraphics.h"
#include "storage/RTree.h"
#include "symbology/Display.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

namespace tarvik {

namespace {

// Rounding of pixel positions: to the nearest, halves to even.
int32_t PicRound(double V) { return int32_t(std::nearbyint(V)); }

// Pieces of a large request are at most about this many pixels a side.
constexpr double PicturePieceSize = 1024;

std::string PictureLower(std::string S) {
    std::transform(S.begin(), S.end(), S.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return S;
}

bool PictureFileExists(const std::string& Name) {
    std::error_code ec;
    return std::filesystem::is_regular_file(Name, ec);
}

bool IsImageServerName(const std::string& Name) { return PictureLower(Name.substr(0, 6)) == "tcp://"; }

// The vendor readers behind the windowed-reader interface.
template <class TReader>
class TVendorWaveletReader : public TWindowedImageReader {
public:
    void InitFromFile(const std::string& FileName) override { FReader.InitFromFile(FileName); }
    int32_t ImageWidth() const override { return int32_t(FReader.ImageWidth()); }
    int32_t ImageHeight() const override { return int32_t(FReader.ImageHeight()); }
    void LoadRect(const TRect& SourceRect, int32_t AWidth, int32_t AHeight) override {
        FReader.LoadRect(SourceRect, AWidth, AHeight);
    }
    const TRasterBitmap& Bitmap() const override { return FReader; }

private:
    TReader FReader;
};

TMissingPictureLocator& PictureLocator() {
    static TMissingPictureLocator Locator;
    return Locator;
}

TWindowedImageReaderFactory& WaveletFactory() {
    static TWindowedImageReaderFactory Factory;
    return Factory;
}

template <class T>
T PictureReadLE(const uint8_t* P) {
    T V;
    std::memcpy(&V, P, sizeof(T));
    return V;
}

// The distance between the rows of Bitmap when they lie at one pitch (the bitmaps of the
// drawing layer), else 0.
ptrdiff_t PictureRowPitch(TBitmap& Bitmap) {
    const int32_t h = Bitmap.Height();
    if (h < 2) return ptrdiff_t(Bitmap.Width()) * 4;
    const ptrdiff_t pitch = Bitmap.ScanLine(1) - Bitmap.ScanLine(0);
    if (pitch < ptrdiff_t(Bitmap.Width()) * 4) return 0;
    for (int32_t y = 2; y < h; ++y)
        if (Bitmap.ScanLine(y) - Bitmap.ScanLine(y - 1) != pitch) return 0;
    return pitch;
}

// The device rectangle of V and the source rectangle of V in an image of W x H pixels
// covering I.
struct TPictureRequest {
    TRect D;
    TDRect S;
};

}  // namespace

// ---- readers ----

void SetMissingPictureLocator(TMissingPictureLocator Locator) { PictureLocator() = std::move(Locator); }

std::string LocateMissingPicture(const std::string& FileName) {
    return PictureLocator() ? PictureLocator()(FileName) : std::string();
}

void SetWaveletReaderFactory(TWindowedImageReaderFactory Factory) {
    NoteInstalled(__func__);
    WaveletFactory() = std::move(Factory);
}

std::unique_ptr<TWindowedImageReader> NewVendorWaveletReader(const std::string& Extension) {
    if (Extension == ".ecw") return std::make_unique<TVendorWaveletReader<TECWGraphic>>();
    return std::make_unique<TVendorWaveletReader<TMrSIDGraphic>>();
}

std::unique_ptr<TWindowedImageReader> NewWaveletReader(const std::string& Extension) {
    if (WaveletFactory()) return WaveletFactory()(Extension);
    return NewVendorWaveletReader(Extension);
}

void InstallWaveletReaders() {
    NoteInstalled(__func__);
    SetWaveletReaderFactory(&NewVendorWaveletReader);
}

TMappedPyramid::TMappedPyramid(const std::string& FileName)
    : FStream(std::make_unique<TMemMapFileStream>(FileName, files::fmRead)) {}

TMappedPyramid::~TMappedPyramid() = default;

const std::string& TMappedPyramid::FileName() const { return FStream->FileObject().FileName(); }

int64_t TMappedPyramid::Size() const { return FStream->FileObject().GetSize(); }

bool TMappedPyramid::ReadLevelHeader(int64_t Pos, TIJPLevelHeader& Level) {
    // An "IJP21" header is 4 bytes longer: its NextImage is 64-bit.
    uint8_t p[sizeof(TIJPHeader) + 4];
    if (Pos < 0 || Pos + int64_t(sizeof(TIJPHeader)) > Size()) return false;
    FStream->FileObject().CheckNotCut();
    FStream->SetPosition(Pos);
    const int64_t got = FStream->Read(p, int64_t(sizeof p));
    if (got < int64_t(sizeof(TIJPHeader)) || p[0] != 5) return false;
    const std::string Id(reinterpret_cast<const char*>(p + 1), 5);
    if (Id != "IJP10" && Id != "IJP20" && Id != "IJP21") return false;
    const bool Wide = Id == "IJP21";
    if (Wide && got < int64_t(sizeof p)) return false;
    Level.Id = Id;
    Level.Width = PictureReadLE<int32_t>(p + 6);
    Level.Height = PictureReadLE<int32_t>(p + 10);
    Level.HorzDivs = PictureReadLE<int32_t>(p + 14);
    Level.VertDivs = PictureReadLE<int32_t>(p + 18);
    Level.HorzSize = PictureReadLE<int32_t>(p + 22);
    Level.VertSize = PictureReadLE<int32_t>(p + 26);
    Level.NextImage = Wide ? PictureReadLE<int64_t>(p + 30) : int64_t(PictureReadLE<int32_t>(p + 30));
    Level.TablePos = Pos + int64_t(sizeof(TIJPHeader)) + (Wide ? 4 : 0);
    return true;
}

void TMappedPyramid::ChooseLevel(double Need, TIJPLevelHeader& Level) {
    if (Level.Id == "IJP10") return;
    double L = 0.5;
    while (L >= Need && Level.NextImage > 0 && Level.NextImage < Size()) {
        const int32_t Index = Level.Index + 1;
        if (!ReadLevelHeader(Level.NextImage, Level))
            throw EInvalidGraphic(Format("Damaged pyramid file \"%s\": level %d has no header", FileName(), Index));
        Level.Index = Index;
        L /= 2;
    }
}

std::vector<int64_t> TMappedPyramid::TileTable(const TIJPLevelHeader& Level) {
    auto Damaged = [this](const char* What) {
        return EInvalidGraphic(Format("Damaged pyramid file \"%s\": %s", FileName(), std::string(What)));
    };
    if (Level.HorzDivs <= 0 || Level.VertDivs <= 0 || Level.HorzSize <= 0 || Level.VertSize <= 0)
        throw Damaged("a level without tiles");
    const int64_t Size = this->Size();
    const int64_t Tiles = int64_t(Level.HorzDivs) * Level.VertDivs;
    const bool Wide = Level.Id == "IJP21", Single = Level.Id == "IJP10";
    const int64_t Entries = Single ? Tiles : Tiles + 1;
    const int64_t EntrySize = Wide ? 8 : 4;
    if (Tiles > Size || Level.TablePos + Entries * EntrySize > Size) throw Damaged("the tile table runs past the end");
    std::vector<uint8_t> Table(size_t(Entries * EntrySize));
    FStream->FileObject().CheckNotCut();
    FStream->SetPosition(Level.TablePos);
    FStream->ReadBuffer(Table.data(), int64_t(Table.size()));
    std::vector<int64_t> Offsets(size_t(Tiles) + 1);
    for (int64_t k = 0; k < Entries; ++k) {
        const uint8_t* p = Table.data() + k * EntrySize;
        Offsets[size_t(k)] = Wide ? PictureReadLE<int64_t>(p) : int64_t(PictureReadLE<int32_t>(p));
    }
    if (Single) Offsets[size_t(Tiles)] = Size;
    return Offsets;
}

const uint8_t* TMappedPyramid::Tile(int64_t From, int64_t To) {
    if (From < 0 || To < From || To > Size())
        throw EInvalidGraphic(Format("Damaged pyramid file \"%s\": a tile lies outside the file", FileName()));
    // The tile is decoded from the mapping: bytes cut off the file meanwhile must not be
    // touched.
    TMemMapFile& File = FStream->FileObject();
    File.CheckNotCut();
    // A tile outside the view moves it the way a read does, to the 16 MiB from the tile on:
    // the tiles drawn next (the rest of the row, the rows below) then lie in it, and their
    // pointers cost no system call. Left to itself a pointer maps only the tile's own blocks.
    const bool InView = File.Memory() && From >= File.MapStart() && To <= File.MapStart() + File.MapSize();
    if (!InView && To > From) {
        uint8_t First;
        File.ReadBlock(&First, From, 1);
    }
    return File.GetPointer(From, To - From);
}

// ---- one image file ----

namespace {

TPictureRequest PictureRequestOf(const TDrawTarget& T, const TDRect& V, const TDRect& I, double W, double H) {
    const TDRect& VR = T.VisibleRect();
    TPictureRequest R;
    R.D.Left = PicRound(T.PiXOffset() + (V.Left - VR.Left) * T.XScaleFactor());
    R.D.Top = PicRound(T.PiYOffset() + (VR.Bottom - V.Bottom) * T.YScaleFactor());
    R.D.Right = PicRound(T.PiXOffset() + (V.Right - VR.Left) * T.XScaleFactor());
    R.D.Bottom = PicRound(T.PiYOffset() + (VR.Bottom - V.Top) * T.YScaleFactor());
    const double IW = I.Right - I.Left, IH = I.Bottom - I.Top;
    R.S.Left = W * (V.Left - I.Left) / IW;
    R.S.Top = H * (I.Bottom - V.Bottom) / IH;
    R.S.Right = W * (V.Right - I.Left) / IW;
    R.S.Bottom = H * (I.Bottom - V.Top) / IH;
    return R;
}

}  // namespace

void TEntityDrawer::DrawPicturePiece(const TBitmap& Bitmap, const TRect& SourceRect, const TRect& DestRect,
                                     bool WholeStretch) {
    TCanvas* Canvas = FTarget.Canvas();
    if (!Canvas) return;
    const TDisplay* Display = FTarget.DrawDisplay();
    const double Alpha = Display ? Display->Alpha() : 1;
    if (Alpha <= 0 || Alpha >= 1) {
        if (WholeStretch)
            Canvas->StretchDraw(DestRect, Bitmap, TRect{0, 0, Bitmap.Width(), Bitmap.Height()}, smNearest);
        else
            StretchDrawBitmapRect(*Canvas, SourceRect, DestRect, Bitmap);
    } else {
        StretchDrawTranslucent(*Canvas, SourceRect, DestRect, Alpha, Bitmap);
    }
    ReportDrawn(FTarget.PixRectToMapRect(DestRect));
}

void TEntityDrawer::DrawRasterImage(const std::string& FileName, const TDRect& V, const TDRect& I) {
    if (!FTarget.Canvas() || I.Right - I.Left <= 0 || I.Bottom - I.Top <= 0) return;
    const std::string Extension = PictureLower(std::filesystem::path(FileName).extension().string());
    if (Extension == ".ecw" || Extension == ".sid")
        DrawWaveletImage(FileName, Extension, V, I);
    else if (Extension == ".tif")
        DrawTiledTIFF(FileName, V, I);
    else if (Extension == ".ijp")
        DrawIJPImage(FileName, V, I);
}

void TEntityDrawer::DrawWaveletImage(const std::string& FileName, const std::string& Extension, const TDRect& V,
                                     const TDRect& I) {
    std::unique_ptr<TWindowedImageReader> Reader = NewWaveletReader(Extension);
    Reader->InitFromFile(FileName);
    const bool Ecw = Extension == ".ecw";
    // The image's last pixel lies on the frame's far edge.
    const TPictureRequest R =
        PictureRequestOf(FTarget, V, I, double(Reader->ImageWidth()) - 1, double(Reader->ImageHeight()) - 1);
    const TRect& D = R.D;
    const TDRect& S = R.S;
    auto Piece = [&](const TRect& Source, int32_t W, int32_t H, const TRect& Dest) {
        if (W <= 0 || H <= 0) return;
        Reader->LoadRect(Source, W, H);
        const TRasterBitmap& Pixels = Reader->Bitmap();
        if (Pixels.Empty()) return;
        const std::unique_ptr<TBitmap> Bitmap = Pixels.ToBitmap(TRect{0, 0, Pixels.Width(), Pixels.Height()});
        DrawPicturePiece(*Bitmap, TRect{0, 0, Bitmap->Width() - 1, Bitmap->Height() - 1}, Dest, Ecw);
    };
    // Pieces of at most about 1024 device pixels a side.
    const int32_t nx = (D.Right - D.Left) / int32_t(PicturePieceSize) + 1;
    const int32_t ny = (D.Bottom - D.Top) / int32_t(PicturePieceSize) + 1;
    if (nx > 1 || ny > 1) {
        const double sw = (S.Right - S.Left) / nx, sh = (S.Bottom - S.Top) / ny;
        const double dw = double(D.Right - D.Left) / nx, dh = double(D.Bottom - D.Top) / ny;
        double sy = S.Top, dy = D.Top;
        while (sy < S.Bottom - 1 && !FTarget.Aborted()) {
            double sx = S.Left, dx = D.Left;
            while (sx < S.Right - 1 && !FTarget.Aborted()) {
                const TRect Source{PicRound(sx), PicRound(sy), PicRound(std::min(S.Right, sx + sw)),
                                   PicRound(std::min(S.Bottom, sy + sh))};
                const TRect Dest{PicRound(dx), PicRound(dy), std::min(PicRound(dx + dw), D.Right),
                                 std::min(PicRound(dy + dh), D.Bottom)};
                Piece(Source, PicRound(std::min(dw, D.Right - dx)), PicRound(std::min(dh, D.Bottom - dy)), Dest);
                sx += sw;
                dx += dw;
            }
            sy += sh;
            dy += dh;
        }
    } else {
        Piece(TRect{PicRound(S.Left), PicRound(S.Top), PicRound(S.Right), PicRound(S.Bottom)}, D.Right - D.Left + 1,
              D.Bottom - D.Top + 1, D);
    }
}

void TEntityDrawer::DrawTiledTIFF(const std::string& FileName, const TDRect& V, const TDRect& I) {
    // The reader sees a stream: the user must know which picture it refused.
    try {
        DrawTiledTIFFPieces(FileName, V, I);
    } catch (const EInvalidGraphic& E) {
        throw EInvalidGraphic(FileName + ": " + E.Message());
    }
}

void TEntityDrawer::DrawTiledTIFFPieces(const std::string& FileName, const TDRect& V, const TDRect& I) {
    TFileStream Stream(FileName, fmOpenRead | fmShareDenyNone);
    TTIFFGraphic Tiff;
    // Strip images would be decoded whole for every piece: only tiled ones are drawn.
    if (!Tiff.InitFromStream(Stream) || !(Tiff.Options & ioTiled)) return;
    const TPictureRequest R = PictureRequestOf(FTarget, V, I, Tiff.ImageWidth(), Tiff.ImageHeight());
    const TRect& D = R.D;
    const TDRect& S = R.S;
    const TRect Request{PicRound(S.Left), PicRound(S.Top), PicRound(S.Right), PicRound(S.Bottom)};
    // One 32-bit bitmap, grown to the largest piece, takes every piece's pixels straight from
    // the tiles; its upper left part of the piece's size is drawn.
    std::unique_ptr<TBitmap> Pixels;
    auto Piece = [&](const TRect& Source, const TRect& Dest) {
        const int32_t w = std::min<int32_t>(Source.Right, int32_t(Tiff.ImageWidth())) - std::max(Source.Left, 0);
        const int32_t h = std::min<int32_t>(Source.Bottom, int32_t(Tiff.ImageHeight())) - std::max(Source.Top, 0);
        if (w <= 0 || h <= 0) return;
        if (!Pixels || Pixels->Width() < w || Pixels->Height() < h)
            Pixels = NewBitmap(std::max(w, Pixels ? Pixels->Width() : 0), std::max(h, Pixels ? Pixels->Height() : 0),
                               pf32bit);
        const ptrdiff_t Pitch = PictureRowPitch(*Pixels);
        if (Pitch == 0) {
            Tiff.LoadRect(Source);
            if (Tiff.Empty()) return;
            const std::unique_ptr<TBitmap> Bitmap = Tiff.ToBitmap(TRect{0, 0, Tiff.Width(), Tiff.Height()});
            DrawPicturePiece(*Bitmap, TRect{0, 0, Bitmap->Width() - 1, Bitmap->Height() - 1}, Dest);
            return;
        }
        Tiff.LoadRectBGRX(Source, Pixels->ScanLine(0), Pitch, Request);
        DrawPicturePiece(*Pixels, TRect{0, 0, w - 1, h - 1}, Dest);
    };
    // Pieces of at most about 1024 source pixels a side.
    const int32_t nx = int32_t(std::floor((S.Right - S.Left) / PicturePieceSize)) + 1;
    const int32_t ny = int32_t(std::floor((S.Bottom - S.Top) / PicturePieceSize)) + 1;
    if (nx > 1 || ny > 1) {
        const double sw = (S.Right - S.Left) / nx, sh = (S.Bottom - S.Top) / ny;
        const double dw = double(D.Right - D.Left) / nx, dh = double(D.Bottom - D.Top) / ny;
        double sy = S.Top, dy = D.Top;
        while (sy < S.Bottom - 1 && !FTarget.Aborted()) {
            double sx = S.Left, dx = D.Left;
            while (sx < S.Right - 1 && !FTarget.Aborted()) {
                Piece(TRect{PicRound(sx), PicRound(sy), PicRound(std::min(S.Right, sx + sw)),
                            PicRound(std::min(S.Bottom, sy + sh))},
                      TRect{PicRound(dx), PicRound(dy), std::min(PicRound(dx + dw), D.Right),
                            std::min(PicRound(dy + dh), D.Bottom)});
                sx += sw;
                dx += dw;
            }
            sy += sh;
            dy += dh;
        }
    } else {
        Piece(TRect{PicRound(S.Left), PicRound(S.Top), PicRound(S.Right), PicRound(S.Bottom)}, D);
    }
}

void TEntityDrawer::DrawIJPImage(const std::string& FileName, const TDRect& V, const TDRect& I) {
    TMappedPyramid Pyramid(FileName);
    TIJPLevelHeader Level;
    if (!Pyramid.ReadLevelHeader(0, Level)) return;
    TPictureRequest R = PictureRequestOf(FTarget, V, I, Level.Width, Level.Height);
    if (!(R.S.Left < R.S.Right && R.S.Top < R.S.Bottom)) return;
    // The scale of the view: device span over source span (a sliver narrower than a device
    // pixel counts as one). Counting the device rectangle's far edge as one more pixel would
    // make a view at exactly a half or a quarter need a little more than that, and so read the
    // next finer level (and decode its tiles at 9/16) for nothing.
    const double Need = (double(std::max(R.D.Right - R.D.Left, 1)) / (R.S.Right - R.S.Left) +
                         double(std::max(R.D.Bottom - R.D.Top, 1)) / (R.S.Bottom - R.S.Top)) /
                        2;
    Pyramid.ChooseLevel(Need, Level);
    R = PictureRequestOf(FTarget, V, I, Level.Width, Level.Height);
    TRect D = R.D;
    TDRect S = R.S;
    if (S.Left >= S.Right || S.Top >= S.Bottom) return;
    const std::vector<int64_t> Offsets = Pyramid.TileTable(Level);

    const double fx = double(D.Right - D.Left + 1) / (S.Right - S.Left);
    const double fy = double(D.Bottom - D.Top + 1) / (S.Bottom - S.Top);
    // The decoding scale follows the view's scale likewise (spans, not pixel counts), so that a
    // level drawn at its own resolution decodes at 1/1 rather than at 9/8 to be shrunk again.
    const double f0 = std::min((double(std::max(D.Right - D.Left, 1)) / (S.Right - S.Left) +
                                double(std::max(D.Bottom - D.Top, 1)) / (S.Bottom - S.Top)) /
                                   2,
                               1.01);
    // The smallest factor of the codec's list that is still at least f0.
    const std::vector<TJPEGScalingFactor> Factors = JPEGScalingFactors();
    TJPEGScalingFactor Factor = Factors.front();
    for (size_t i = 1; i < Factors.size() && double(Factors[i].Num) / Factors[i].Denom >= f0; ++i) Factor = Factors[i];
    const double f = double(Factor.Num) / Factor.Denom;
    const int32_t tw = PicRound(Level.HorzSize * f + 0.00001), th = PicRound(Level.VertSize * f + 0.00001);

    // Whole source pixels, the device rectangle widened to match.
    auto Frac = [](double v) { return v - std::trunc(v); };
    D.Top -= PicRound(Frac(S.Top) * fy);
    if (const int32_t r = PicRound(Frac(S.Bottom) * fy); r > 0) D.Bottom += PicRound(fy - r);
    D.Left -= PicRound(Frac(S.Left) * fx);
    if (const int32_t r = PicRound(Frac(S.Right) * fx); r > 0) D.Right += PicRound(fx - r);
    S = TDRect(std::floor(S.Left), std::floor(S.Top), std::ceil(S.Right), std::ceil(S.Bottom));

    const double gx = double(D.Right - D.Left + 1) / (S.Right - S.Left) / f;
    const double gy = double(D.Bottom - D.Top + 1) / (S.Bottom - S.Top) / f;
    const TRect Q{int32_t(std::trunc(S.Left * f)), int32_t(std::trunc(S.Top * f)), int32_t(std::trunc(S.Right * f)),
                  int32_t(std::trunc(S.Bottom * f))};

    TJPEGTileDecoder Decoder;
    const std::unique_ptr<TBitmap> Bitmap = NewBitmap(1, 1, pf32bit);
    for (double ty = S.Top; ty < S.Bottom + Level.VertSize && !FTarget.Aborted(); ty += Level.VertSize) {
        for (double tx = S.Left; tx < S.Right + Level.HorzSize && !FTarget.Aborted(); tx += Level.HorzSize) {
            const int32_t Column = int32_t(std::floor(tx / Level.HorzSize));
            const int32_t Row = int32_t(std::floor(ty / Level.VertSize));
            if (Column >= Level.HorzDivs || Row >= Level.VertDivs || Column < 0 || Row < 0) continue;
            const size_t k = size_t(Column) + size_t(Level.HorzDivs) * size_t(Row);
            const int64_t From = Offsets[k], To = Offsets[k + 1];
            const uint8_t* Tile = Pyramid.Tile(From, To);
            const size_t TileBytes = size_t(To - From);
            const TJPEGInfo Info = Decoder.ReadHeader(Tile, TileBytes);
            int32_t dwt = 0, dht = 0;
            TJPEGTileDecoder::ScaledSize(Info.Width, Info.Height, Factor, dwt, dht);
            // The tile in decoded pixels, met with the request (inclusive bounds).
            const TRect T{Column * tw, Row * th, (Column + 1) * tw - 1, (Row + 1) * th - 1};
            const TRect X{std::max(T.Left, Q.Left), std::max(T.Top, Q.Top), std::min(T.Right, Q.Right),
                          std::min(T.Bottom, Q.Bottom)};
            if (X.Left > X.Right || X.Top > X.Bottom) continue;
            const TRect Source{X.Left - T.Left, X.Top - T.Top, std::min(X.Right - T.Left, dwt - 1),
                               std::min(X.Bottom - T.Top, dht - 1)};
            const TRect Dest{PicRound((X.Left - Q.Left) * gx) + D.Left, PicRound((X.Top - Q.Top) * gy) + D.Top,
                             PicRound((X.Right - Q.Left + 1) * gx) + D.Left - 1,
                             PicRound((X.Bottom - Q.Top + 1) * gy) + D.Top - 1};
            if (Bitmap->Width() != dwt || Bitmap->Height() != dht) Bitmap->SetSize(dwt, dht);
            // Only the part of the tile that is drawn.
            Decoder.DecodeWindow(Tile, TileBytes, Factor, Source, *Bitmap);
            DrawPicturePiece(*Bitmap, Source, Dest);
        }
    }
}

void TEntityDrawer::ReportPictureError(const std::string& Message) {
    if (FTarget.FirstReportInDraw(Message)) UIServices().ShowException(Message);
}

// ---- the picture routines of the two stores ----

void TEntityDrawer::DrawNodePictures(TRNode* Node, bool& Stop, void*) {
    TDisplay* Display = FTarget.DrawDisplay();
    TCustomFeature* Feature = Display ? Display->Feature() : nullptr;
    if (!Feature) return;
    TProject* Project = Feature->Project();
    const std::string Folder = Project ? Project->LocalPath() : std::string();
    const std::string Base = Folder.empty() ? std::string() : Folder + "/";
    const double Acc = FTarget.Accuracy;
    const TDRect& VR = FTarget.VisibleRect();
    const TI64Rect& Search = FTarget.SearchRect;
    // The leaf's pictures are gathered first: drawing reports its pieces to the progressive
    // update, which takes messages, and the leaf is not ours to hold over that.
    struct TLeafPicture {
        std::string Name;
        TDRect V, I;
    };
    std::vector<TLeafPicture> Found;
    bool Met = false;
    for (TREntity* e = Node->FirstEntity(); e && !FTarget.Aborted(); e = Node->NextEntity()) {
        e->ReadBounds();
        const TI64Rect B = e->BoundBox();
        if (!(B.Left <= Search.Right && B.Right >= Search.Left && B.Top <= Search.Bottom && B.Bottom >= Search.Top))
            continue;
        Met = true;
        e->ReadData();
        const TDRect I(double(B.Left) * Acc, double(B.Top) * Acc, double(B.Right) * Acc, double(B.Bottom) * Acc);
        const TDRect V(std::max(I.Left, VR.Left), std::max(I.Top, VR.Top), std::min(I.Right, VR.Right),
                       std::min(I.Bottom, VR.Bottom));
        if (V.Left >= V.Right || V.Top >= V.Bottom || e->FLabelStr.empty()) continue;
        Found.push_back({Base.empty() ? e->FLabelStr : ExpandRelativePath(Base, e->FLabelStr), V, I});
    }
    for (const TLeafPicture& Picture : Found) {
        if (FTarget.Aborted()) break;
        if (!PictureFileExists(Picture.Name)) continue;
        // A picture that cannot be read is reported and the map goes on with the others.
        try {
            DrawRasterImage(Picture.Name, Picture.V, Picture.I);
        } catch (const EAbort&) {
            throw;
        } catch (const Exception& E) {
            ReportPictureError(E.Message());
        }
    }
    if (Met) ReportDrawn(VR);
    if (FTarget.Aborted()) Stop = true;
}

void TEntityDrawer::DrawGridPictures(TGridBlock& Block, bool& Continue) {
    TDisplay* Display = FTarget.DrawDisplay();
    TCustomFeature* Feature = Display ? Display->Feature() : nullptr;
    if (!Feature) return;
    TProject* FeatureProject = Feature->Project();
    TProject* DisplayProject = Display->Project();
    const bool Convert = Display->MustConvert() && FeatureProject && DisplayProject &&
                         FeatureProject->Projection() && DisplayProject->Projection();
    TCustomProjection* From = Convert ? FeatureProject->Projection() : nullptr;
    TCustomProjection* To = Convert ? DisplayProject->Projection() : nullptr;
    const std::string ProjectFile = FeatureProject ? FeatureProject->Location() : std::string();
    const TDRect& VR = FTarget.VisibleRect();
    const double Inf = std::numeric_limits<double>::infinity();
    bool Hide = false;

    // The block's records are listed first: a relocated picture is saved into the block, and
    // the progressive update takes messages.
    std::vector<std::pair<int32_t, TDRect>> Records;
    Block.ForEachRecord(TDRect(-Inf, -Inf, Inf, Inf),
                        [&](int32_t FeatureId, const TDRect& Bounds, bool&) { Records.emplace_back(FeatureId, Bounds); });
    auto DrawRecord = [&](int32_t FeatureId, const TDRect& Bounds) {
        TDRect B = Bounds;
        if (Convert) {
            To->ConvertPoint(B.Left, B.Top, *From);
            To->ConvertPoint(B.Right, B.Bottom, *From);
        }
        if (!(VR.Right >= B.Left && VR.Bottom >= B.Top && B.Right >= VR.Left && B.Bottom >= VR.Top)) return;
        TLoadedEntity Loaded(Feature->GetEntity(int64_t(FeatureId)));
        TEntity* Entity = Loaded.Get();
        if (!Entity) return;
        try {
            if (Convert) Entity->ChangeProjection(From, To);
            auto* List = dynamic_cast<TPictureCoordList*>(Entity->PointList());
            if (!List || List->PartCount() < 1 || List->Parts()[0] < 1) return;
            TDRect I(Inf, Inf, -Inf, -Inf);
            for (int32_t i = 0; i < List->Parts()[0]; ++i) {
                const TDPoint P = List->GetPoint(i);
                I = TDRect(std::min(I.Left, P.X), std::min(I.Top, P.Y), std::max(I.Right, P.X), std::max(I.Bottom, P.Y));
            }
            const TDRect V(std::max(I.Left, VR.Left), std::max(I.Top, VR.Top), std::min(I.Right, VR.Right),
                           std::min(I.Bottom, VR.Bottom));
            if (V.Left >= V.Right || V.Top >= V.Bottom) return;
            std::string Name = Feature->FeatureClassId() < 1 ? List->FileName() : Entity->GetLabelStr();
            if (Name.empty()) return;
            // Image-server locations go to the reader as they are.
            if (!ProjectFile.empty() && !IsImageServerName(Name)) Name = ExpandRelativePath(ProjectFile, Name);
            if (!IsImageServerName(Name) && !PictureFileExists(Name)) {
                const std::string Found = LocateMissingPicture(Name);
                if (!Found.empty()) {
                    // Stored against the folder of the project the class belongs to, whichever
                    // project's view draws it.
                    Name = Found;
                    List->SetFileName(ProjectFile.empty() ? Found : MakeRelativeFileName(ProjectFile, Found));
                    Entity->Save(true, true, true, true);
                } else {
                    if (MessageDlg("Do you want to continue displaying images on layer \"" + Feature->GetName() + "\"?",
                                   mtConfirmation, mbYes | mbNo) != mrYes)
                        Hide = true;
                    return;
                }
            }
            // The clip polygon: the parts after the frame.
            bool Clipped = false;
            if (List->PartCount() > 1) {
                TWrappedAreaPointList& Clip = FTarget.WrappedAreaPointList();
                SetupList(Clip, FTarget.Delta());
                Clip.WrapPoints(static_cast<TAreaCoordList&>(*List), 1);
                if (Clip.PointCount() == 0) return;
                FTarget.Canvas()->Save();
                FTarget.Canvas()->ClipPolyPolygon(Clip.Points(), Clip.Parts(), Clip.PartCount(), cmIntersect);
                Clipped = true;
            }
            try {
                DrawRasterImage(Name, V, I);
            } catch (...) {
                if (Clipped) FTarget.Canvas()->Restore();
                throw;
            }
            if (Clipped) FTarget.Canvas()->Restore();
        } catch (const EAbort&) {
            throw;
        } catch (const Exception& E) {
            ReportPictureError(E.Message());
        }
    };
    for (const auto& [FeatureId, Bounds] : Records) {
        if (FTarget.Aborted() || Hide) break;
        DrawRecord(FeatureId, Bounds);
    }
    if (Hide) {
        // Every display of the class goes, in every view; the draw starts again without them.
        for (TObject* Object : Feature->RefDisplays())
            if (auto* Shown = dynamic_cast<TDisplay*>(Object)) Shown->SetVisible(false);
        FTarget.RestartDrawing();
    }
    if (FTarget.Aborted()) Continue = false;
}

}  // namespace tarvik
