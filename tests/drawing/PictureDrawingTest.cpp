#ifdef TARVIK_TEST_WITH_GUI
// Raster pictures drawn by both stores: tiled TIFF, tiled JPEG pyramids and the wavelet formats
// (through a stand-in reader), opacity, missing files and clip polygons.
#include "drawing/EntityDrawing.h"
#include "drawing/PictureDrawing.h"
#include "drawing/Selections.h"

#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/GridBlocks.h"
#include "geometry/PictureCoordList.h"
#include "geometry/WKB.h"
#include "platform/gui/QtCanvas.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "project/OlderStores.h"
#include "project/ProjectList.h"
#include "raster/JPEGCodec.h"
#include "raster/JPEGPyramid.h"
#include "raster/RasterBitmap.h"
#include "raster/TIFFGraphic.h"
#include "storage/PageFile.h"
#include "storage/RTree.h"
#include "support/FileContents.h"
#include "support/FixturePaths.h"
#include "support/ScratchFolder.h"
#include "symbology/Fill.h"
#include "symbology/Style.h"

#include "DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

namespace tarvik {
namespace {

using namespace drawing_test;
namespace fs = std::filesystem;
using EKind = TStyleElementType;

std::string PictureFixture(const std::string& Name) { return DrawingFixture("pictures/" + Name); }

// The mean difference per channel between the drawn picture in R and Expected(x, y).
double MeanDifference(TQtBitmap& Drawn, const TRect& R, const std::function<TColor(int32_t, int32_t)>& Expected) {
    double Sum = 0;
    int64_t N = 0;
    for (int32_t y = R.Top; y < R.Bottom; ++y)
        for (int32_t x = R.Left; x < R.Right; ++x) {
            const TColor a = Drawn.Pixel(x, y), b = Expected(x, y);
            for (int shift = 0; shift < 24; shift += 8) Sum += std::abs(int((a >> shift) & 255) - int((b >> shift) & 255));
            N += 3;
        }
    return N ? Sum / double(N) : 0;
}

// The source picture's pixels (tiled.tif, 256 x 192).
class TSourcePicture {
public:
    TSourcePicture() {
        TFileStream s(PictureFixture("tiled.tif"), fmOpenRead);
        Tiff.LoadFromStream(s);
    }
    TColor At(int32_t x, int32_t y) const {
        return Tiff.Pixel(std::clamp(x, 0, Tiff.Width() - 1), std::clamp(y, 0, Tiff.Height() - 1));
    }
    // The mean of the Box x Box square at (x, y) x Box.
    TColor Mean(int32_t x, int32_t y, int32_t Box) const {
        int r = 0, g = 0, b = 0;
        for (int32_t j = 0; j < Box; ++j)
            for (int32_t i = 0; i < Box; ++i) {
                const TColor c = At(x * Box + i, y * Box + j);
                r += c & 255;
                g += (c >> 8) & 255;
                b += (c >> 16) & 255;
            }
        const int n = Box * Box;
        return RGB(r / n, g / n, b / n);
    }
    TTIFFGraphic Tiff;
};

// A stand-in for the wavelet readers: an image of the given size whose windows come back grey
// at the requested size, each request recorded.
class TStandInWaveletReader : public TWindowedImageReader {
public:
    struct TRequest {
        TRect Source;
        int32_t Width, Height;
    };
    TStandInWaveletReader(int32_t W, int32_t H, std::vector<TRequest>& Log, std::function<void()> OnLoad,
                          std::vector<std::string>* Names = nullptr)
        : FW(W), FH(H), FLog(Log), FOnLoad(std::move(OnLoad)), FNames(Names) {}
    void InitFromFile(const std::string& Name) override {
        if (FNames) FNames->push_back(Name);
    }
    int32_t ImageWidth() const override { return FW; }
    int32_t ImageHeight() const override { return FH; }
    void LoadRect(const TRect& Source, int32_t W, int32_t H) override {
        FLog.push_back({Source, W, H});
        FPixels.SetPixelFormat(TRasterPixelFormat::pf24bit);
        FPixels.SetSize(W, H);
        for (int32_t y = 0; y < H; ++y) std::memset(FPixels.ScanLine(y), 128, size_t(W) * 3);
        if (FOnLoad) FOnLoad();
    }
    const TRasterBitmap& Bitmap() const override { return FPixels; }

private:
    int32_t FW, FH;
    std::vector<TRequest>& FLog;
    std::function<void()> FOnLoad;
    std::vector<std::string>* FNames;
    TRasterBitmap FPixels;
};

// Pictures of a database-store class (kind 3 entities of an R-tree, the file name as label)
// shown by one display on a Width x Height picture of Extent.
class PictureDrawingTest : public ::testing::Test {
protected:
    void Open(int32_t Width, int32_t Height, const TDRect& Extent) {
        RegisterQtGraphics();
        FPaint = std::make_unique<TPaintedTarget>(Width, Height, Extent);
        TProject& P = *FPaint->Project;
        FStyle = P.NewStyles()->New("Pictures");
        auto* fill = static_cast<TFill*>(FStyle->StyleElements()->Add(EKind::etFill));
        fill->SetFillType(TFillType::ftSolid);
        fill->SetFillColor(clBlue);
        FFeature = P.GeoFeatures()->Add();
        FPageFile = TPageFile::CreateTmp(FScratch.Path("index"), 65536);
        FTree = std::make_unique<TRTree>(FPageFile.get(), 1);
        FFeature->SetFeatureClassId(1);
        FFeature->SetAllowedTypes(TFeatureTypes5::FromMask(0xC));
        FFeature->SetRTree(FTree.get());
        FDisplay = FPaint->AddDisplay(*FFeature, *FStyle, TFeatureTypes5::FromMask(0xC));
    }
    void TearDown() override {
        SetWaveletReaderFactory({});
        if (FFeature) FFeature->SetRTree(nullptr);
        FFeature = nullptr;
        FTree.reset();
        FPageFile.reset();
        FPaint.reset();
        SetUIServices(nullptr);
    }
    // An entity of Kind (3 picture, 2 area) over Frame, labelled Label.
    void Add(const TDRect& Frame, const std::string& Label, int32_t Kind = 3) {
        TWKBFeature wkb;
        wkb.LoadFromWKT(Format("POLYGON((%g %g,%g %g,%g %g,%g %g,%g %g))", Frame.Left, Frame.Top, Frame.Right,
                               Frame.Top, Frame.Right, Frame.Bottom, Frame.Left, Frame.Bottom, Frame.Left, Frame.Top));
        wkb.FeatureId = ++FLastId;
        wkb.LabelStr = Label;
        wkb.FeatureType = Kind;
        TREntity e;
        e.FromWKB(wkb, Accuracy);
        FTree->Insert(e);
    }
    void Draw(std::initializer_list<EKind> Passes = {EKind::etImage}) {
        TDrawTarget& T = *FPaint->Target;
        T.SetDrawDisplay(FDisplay);
        T.Accuracy = Accuracy;
        T.SearchRect = DRectToI64Rect(T.VisibleRect(), Accuracy);
        T.SetDrawRect(T.VisibleRect());
        T.SetDelta(1);
        T.SetDrawPriority(-10);
        TEntityDrawer Drawer(T, FSettings);
        Drawer.OnDrawnRect = [this](const TDRect&) {
            ++FDrawnReports;
            if (FOnDrawn) FOnDrawn();
        };
        for (EKind pass : Passes) Drawer.DrawDisplayStep(pass);
    }
    // tiled.tif as a pyramid made by the converter (tiles of 64: three levels).
    std::string MakePyramid() {
        RegisterQtGraphics();
        const std::string path = FScratch.Path("tiled.ijp");
        TFileStream src(PictureFixture("tiled.tif"), fmOpenRead);
        TFileStream dst(path, fmCreate);
        ConvertTIFFToIJP(src, dst, 64, 92);
        return path;
    }

    static constexpr double Accuracy = 0.01;
    TScratchFolder FScratch{"picture-drawing"};
    std::unique_ptr<TPaintedTarget> FPaint;
    TNewStyle* FStyle = nullptr;
    TGeoFeature* FFeature = nullptr;
    TDisplay* FDisplay = nullptr;
    TDisplayDrawSettings FSettings;
    std::unique_ptr<TPageFile> FPageFile;
    std::unique_ptr<TRTree> FTree;
    int64_t FLastId = 0;
    int32_t FDrawnReports = 0;
    // Runs after each piece of the picture is drawn.
    std::function<void()> FOnDrawn;
};

// The converter's three levels, the level each need picks, and tiles that djpeg decodes.
TEST_F(PictureDrawingTest, PyramidLevelsFollowTheNeed) {
    const std::string path = MakePyramid();
    const std::vector<uint8_t> bytes = FileBytes(path);
    TMappedPyramid pyramid(path);
    TIJPLevelHeader first;
    ASSERT_TRUE(pyramid.ReadLevelHeader(0, first));
    EXPECT_EQ(first.Id, "IJP21");
    const struct {
        double Need;
        int32_t Level, Width;
    } Cases[] = {{1.0, 0, 256}, {0.6, 0, 256}, {0.5, 1, 128}, {0.3, 1, 128}, {0.25, 2, 64}, {0.01, 2, 64}};
    for (const auto& c : Cases) {
        TIJPLevelHeader level = first;
        pyramid.ChooseLevel(c.Need, level);
        EXPECT_EQ(level.Index, c.Level) << c.Need;
        EXPECT_EQ(level.Width, c.Width) << c.Need;
    }
    // The first tile of each level is a JPEG stream of its own (64 x 64 pixels).
    RegisterQtGraphics();
    TFileStream s(path, fmOpenRead);
    for (const TIJPLevel& level : ReadIJPLevels(s)) {
        const std::string tile = FScratch.Path("tile.jpg");
        std::ofstream(tile, std::ios::binary)
            .write(reinterpret_cast<const char*>(&bytes[size_t(level.Offsets[0])]),
                   std::streamsize(level.Offsets[1] - level.Offsets[0]));
        const std::string cmd = "djpeg -pnm " + tile + " > " + FScratch.Path("tile.pnm");
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const std::vector<uint8_t> pnm = FileBytes(FScratch.Path("tile.pnm"));
        const std::string head(pnm.begin(), pnm.begin() + std::min<size_t>(pnm.size(), 8));
        EXPECT_EQ(head, level.Height >= 64 ? "P6\n64 64" : "P6\n64 48") << level.Width;
    }
}

// A 256-pixel tile decoded at 5/8 is 160 pixels; the bitmap is reused for the next tile.
TEST(PictureTiles, ScaledDecodeOfATile) {
    RegisterQtGraphics();
    std::vector<uint8_t> rows(256 * 256 * 3, 200);
    const std::vector<uint8_t> jpeg = EncodeJPEGRows(rows.data(), 256, 256, 256 * 3, TJPEGRowFormat::BGR, {});
    TJPEGTileDecoder decoder;
    int32_t w = 0, h = 0;
    TJPEGTileDecoder::ScaledSize(256, 256, {5, 8}, w, h);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 160);
    const std::unique_ptr<TBitmap> bitmap = NewBitmap(160, 160, pf32bit);
    decoder.Decode(jpeg.data(), jpeg.size(), {5, 8}, *bitmap);
    EXPECT_NEAR(int(bitmap->Pixel(159, 159) & 255), 200, 2);
    EXPECT_THROW(decoder.Decode(jpeg.data(), jpeg.size(), {3, 4}, *bitmap), EInvalidGraphic) << "192 does not fit";
}

// Decoding only the part of a tile that is drawn gives that part the whole decode's pixels, at
// every factor, with and without chroma subsampling and at the tile's edges.
TEST(PictureTiles, WindowDecodeEqualsWholeDecode) {
    RegisterQtGraphics();
    constexpr int32_t W = 256, H = 200;
    std::vector<uint8_t> rows(size_t(W) * H * 3);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            uint8_t* p = &rows[(size_t(y) * W + size_t(x)) * 3];
            p[0] = uint8_t(x + y), p[1] = uint8_t((x * y) % 251), p[2] = uint8_t(x * 3 ^ y * 5);
        }
    TJPEGTileDecoder decoder;
    for (const bool subsampled : {false, true}) {
        TJPEGEncoding encoding;
        encoding.Subsampled = subsampled;
        const std::vector<uint8_t> jpeg = EncodeJPEGRows(rows.data(), W, H, W * 3, TJPEGRowFormat::BGR, encoding);
        for (const TJPEGScalingFactor f : {TJPEGScalingFactor{1, 1}, {9, 8}, {5, 8}, {1, 2}}) {
            int32_t w = 0, h = 0;
            TJPEGTileDecoder::ScaledSize(W, H, f, w, h);
            const std::unique_ptr<TBitmap> whole = NewBitmap(w, h, pf32bit), part = NewBitmap(w, h, pf32bit);
            decoder.Decode(jpeg.data(), jpeg.size(), f, *whole);
            for (const TRect window : {TRect{0, 0, w - 1, h - 1}, TRect{37, 50, w - 1, h - 1}, TRect{0, 0, 20, 9},
                                       TRect{w / 2, 3, w / 2 + 30, h / 2}, TRect{w - 5, h - 7, w + 40, h + 40}}) {
                SCOPED_TRACE(Format("subsampled %d, %d/%d, window %d %d %d %d", int(subsampled), f.Num, f.Denom,
                                    window.Left, window.Top, window.Right, window.Bottom));
                decoder.DecodeWindow(jpeg.data(), jpeg.size(), f, window, *part);
                int32_t differing = 0;
                for (int32_t y = window.Top; y <= std::min(window.Bottom, h - 1); ++y)
                    differing += std::memcmp(part->ScanLine(y) + 4 * window.Left, whole->ScanLine(y) + 4 * window.Left,
                                             size_t(std::min(window.Right, w - 1) - window.Left + 1) * 4) != 0;
                EXPECT_EQ(differing, 0);
            }
        }
    }
    // A stream cut short decodes with its missing part grey, the same either way.
    std::vector<uint8_t> cut = EncodeJPEGRows(rows.data(), W, H, W * 3, TJPEGRowFormat::BGR, {});
    cut.resize(cut.size() / 2);
    const std::unique_ptr<TBitmap> whole = NewBitmap(W, H, pf32bit), part = NewBitmap(W, H, pf32bit);
    decoder.Decode(cut.data(), cut.size(), {1, 1}, *whole);
    decoder.DecodeWindow(cut.data(), cut.size(), {1, 1}, TRect{10, H - 20, 100, H - 1}, *part);
    for (int32_t y = H - 20; y < H; ++y)
        EXPECT_EQ(std::memcmp(part->ScanLine(y) + 40, whole->ScanLine(y) + 40, 91 * 4), 0) << y;
    EXPECT_EQ(whole->Pixel(50, H - 1) & 0xFFFFFF, TColor(0x808080));
}

// An ink (CMYK) JPEG, as ImageMagick writes it with Adobe's marker: a window, and the first rows
// alone, come out in the colours of the whole decode instead of the codec's refusal.
TEST(PictureTiles, InkJPEGWindowsEqualTheWholeDecode) {
    RegisterQtGraphics();
    const std::vector<uint8_t> jpeg = FileBytes(FixturePath("raster/loader/picture-cmyk.jpg"));
    TJPEGTileDecoder decoder;
    ASSERT_TRUE(decoder.ReadHeader(jpeg.data(), jpeg.size()).CMYK);
    for (const TJPEGScalingFactor f : {TJPEGScalingFactor{1, 1}, {1, 2}}) {
        int32_t w = 0, h = 0;
        TJPEGTileDecoder::ScaledSize(23, 17, f, w, h);
        const std::unique_ptr<TBitmap> whole = NewBitmap(w, h, pf32bit), part = NewBitmap(w, h, pf32bit);
        decoder.Decode(jpeg.data(), jpeg.size(), f, *whole);
        for (const TRect window : {TRect{0, 0, w - 1, h - 1}, TRect{3, 2, w / 2, h - 1}}) {
            SCOPED_TRACE(Format("%d/%d, window %d %d %d %d", f.Num, f.Denom, window.Left, window.Top, window.Right,
                                window.Bottom));
            decoder.DecodeWindow(jpeg.data(), jpeg.size(), f, window, *part);
            int32_t differing = 0;
            for (int32_t y = window.Top; y <= window.Bottom; ++y)
                for (int32_t x = window.Left; x <= window.Right; ++x) {
                    const TColor a = part->Pixel(x, y), b = whole->Pixel(x, y);
                    // The window decoder's transform may round a shade apart from the codec's.
                    differing += std::abs(int(GetRValue(a)) - int(GetRValue(b))) > 2 ||
                                 std::abs(int(GetGValue(a)) - int(GetGValue(b))) > 2 ||
                                 std::abs(int(GetBValue(a)) - int(GetBValue(b))) > 2;
                }
            EXPECT_EQ(differing, 0);
        }
    }
    std::vector<uint8_t> all(23 * 17 * 4), first(23 * 17 * 4, 0);
    decoder.DecodeExact(jpeg.data(), jpeg.size(), all.data(), 23 * 4);
    decoder.DecodeExact(jpeg.data(), jpeg.size(), first.data(), 23 * 4, 9);
    EXPECT_EQ(std::memcmp(first.data(), all.data(), 23 * 4 * 9), 0) << "the first rows as the whole decode has them";
}

// Full and quarter resolution of the pyramid, the tiled TIFF and a one-level "IJP10" file match
// the source picture; a strip TIFF and an unknown extension draw nothing.
TEST_F(PictureDrawingTest, FormatsDrawTheVisibleWindow) {
    const TSourcePicture source;
    const std::string pyramid = MakePyramid();
    // The pyramid's first level alone, in the oldest layout: a 34-byte header and n offsets.
    const std::string single = FScratch.Path("single.ijp");
    {
        TFileStream s(pyramid, fmOpenRead);
        const TIJPLevel level = ReadIJPLevels(s).front();
        const std::vector<uint8_t> bytes = FileBytes(pyramid);
        TIJPHeader h;
        h.IdLength = 5;
        std::memcpy(h.Id, "IJP10", 5);
        h.Width = level.Width, h.Height = level.Height, h.HorzDivs = level.HorzDivs, h.VertDivs = level.VertDivs;
        h.HorzSize = level.HorzSize, h.VertSize = level.VertSize;
        const size_t n = level.Offsets.size() - 1;
        const int64_t shift = int64_t(sizeof h + 4 * n) - level.Offsets[0];
        std::ofstream out(single, std::ios::binary);
        out.write(reinterpret_cast<const char*>(&h), sizeof h);
        for (size_t k = 0; k < n; ++k) {
            const int32_t o = int32_t(level.Offsets[k] + shift);
            out.write(reinterpret_cast<const char*>(&o), 4);
        }
        out.write(reinterpret_cast<const char*>(&bytes[size_t(level.Offsets[0])]),
                  std::streamsize(level.Offsets[n] - level.Offsets[0]));
    }
    const struct {
        std::string File;
        int32_t Size;   // the picture's width in device pixels (256: full resolution)
        double Within;  // mean difference per channel
    } Cases[] = {
        {PictureFixture("tiled.tif"), 256, 3},
        {pyramid, 256, 6},
        {pyramid, 64, 10},
        {single, 256, 6},
        {single, 64, 10},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.File + " at " + std::to_string(c.Size));
        Open(c.Size, c.Size * 3 / 4, TDRect(0, 0, 256, 192));
        Add(TDRect(0, 0, 256, 192), c.File);
        Draw();
        const int32_t box = 256 / c.Size;
        EXPECT_LT(MeanDifference(FPaint->Picture(), TRect{0, 0, c.Size, c.Size * 3 / 4},
                                 [&](int32_t x, int32_t y) { return source.Mean(x, y, box); }),
                  c.Within);
        EXPECT_GT(FDrawnReports, 0);
        TearDown();
    }
    for (const std::string& nothing : {PictureFixture("strips.tif"), FScratch.Path("tiled.png")}) {
        if (!fs::exists(nothing)) fs::copy_file(PictureFixture("tiled.tif"), nothing);
        Open(64, 48, TDRect(0, 0, 256, 192));
        Add(TDRect(0, 0, 256, 192), nothing);
        Draw();
        EXPECT_EQ(symbology_test::CountColor(FPaint->Picture(), clWhite, TRect{0, 0, 64, 48}), 64 * 48) << nothing;
        TearDown();
    }
}

// Opacity 0.5 shows the picture through half of every 8 x 8 screen; 0 and 1 draw it opaque.
TEST_F(PictureDrawingTest, OpacityDithers) {
    for (const auto& [alpha, shown] : std::vector<std::pair<double, int>>{{0.5, 32}, {0, 64}, {1, 64}, {0.25, 16}}) {
        Open(256, 192, TDRect(0, 0, 256, 192));
        FDisplay->SetAlpha(alpha);
        Add(TDRect(0, 0, 256, 192), PictureFixture("tiled.tif"));
        Draw();
        // Inside the red rectangle of the picture.
        EXPECT_EQ(symbology_test::CountColor(FPaint->Picture(), clRed, TRect{40, 40, 48, 48}), shown) << alpha;
        TearDown();
    }
}

// A view 3000 pixels wide over a wavelet image is read in 3 columns of pieces, each decoded to
// its device size; a stop request ends the pieces at once.
TEST_F(PictureDrawingTest, WaveletImagesAreReadInPieces) {
    std::vector<TStandInWaveletReader::TRequest> log;
    bool stopAtFirst = false;
    SetWaveletReaderFactory([&](const std::string& ext) {
        EXPECT_EQ(ext, ".ecw");
        return std::make_unique<TStandInWaveletReader>(6000, 200, log, [&] {
            if (stopAtFirst) FPaint->Target->RestartDrawing();
        });
    });
    const std::string file = FScratch.Path("aerial.ECW");
    std::ofstream(file) << "x";
    Open(3000, 100, TDRect(0, 0, 3000, 100));
    Add(TDRect(0, 0, 3000, 100), file);
    Draw();
    ASSERT_EQ(log.size(), 3u);
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_NEAR(log[i].Source.Left, 2000 * int(i), 1) << i;
        EXPECT_NEAR(log[i].Width, 1000, 1) << i;
        EXPECT_EQ(log[i].Source.Top, 0);
    }
    EXPECT_EQ(symbology_test::CountColor(FPaint->Picture(), RGB(128, 128, 128), TRect{0, 0, 3000, 100}), 3000 * 100);

    log.clear();
    stopAtFirst = true;
    FPaint->Wipe();
    Draw();
    EXPECT_EQ(log.size(), 1u);
}

// Without the vendor library an ECW picture is reported once per draw; the other pictures and
// the areas of the class still draw.
TEST_F(PictureDrawingTest, MissingWaveletLibraryIsReportedOnce) {
    TScriptedUIServices ui;
    SetUIServices(&ui);
    const std::string file = FScratch.Path("aerial.ecw");
    std::ofstream(file) << "not an image";
    Open(256, 192, TDRect(0, 0, 256, 192));
    Add(TDRect(0, 0, 100, 100), file);
    Add(TDRect(100, 0, 200, 100), file);
    Add(TDRect(0, 100, 128, 192), PictureFixture("tiled.tif"));
    Add(TDRect(200, 150, 250, 190), "", 2);
    Draw({EKind::etImage, EKind::etFill});
    ASSERT_EQ(ui.Prompts().size(), 1u);
    EXPECT_EQ(ui.Prompts()[0].Kind, "exception");
    EXPECT_NE(ui.Prompts()[0].Text.find("Error loading ECW Dlls."), std::string::npos) << ui.Prompts()[0].Text;
    TQtBitmap& picture = FPaint->Picture();
    EXPECT_NE(picture.Pixel(20, 150), clWhite) << "the TIFF picture";
    EXPECT_EQ(picture.Pixel(225, 20), clBlue) << "the area";
}

// A TIFF stored in tiles too large to read a part at a time (one tile of 16384 x 16384 pixels)
// is refused at once and reported once, naming the file; the other pictures still draw.
TEST_F(PictureDrawingTest, TilesTooLargeToDrawInPartsAreReportedWithTheFile) {
    TScriptedUIServices ui;
    SetUIServices(&ui);
    const std::string file = FScratch.Path("one tile.tif");
    fs::copy_file(FixturePath("raster/tiff/one-tile-16384.tif"), file);
    Open(256, 192, TDRect(0, 0, 256, 192));
    Add(TDRect(0, 0, 100, 100), file);
    Add(TDRect(100, 0, 200, 100), file);
    Add(TDRect(0, 100, 128, 192), PictureFixture("tiled.tif"));
    Draw({EKind::etImage});
    ASSERT_EQ(ui.Prompts().size(), 1u);
    EXPECT_EQ(ui.Prompts()[0].Kind, "exception");
    EXPECT_EQ(ui.Prompts()[0].Text,
              file + ": Cannot draw the picture: the TIF/TIFF file is stored in tiles of 16384 x 16384 pixels, too large "
                     "to read a part at a time (at most 4096 x 4096 pixels a tile). Save it with smaller tiles, 256 x 256 "
                     "for example.");
    // The other picture lies at the top left of the device (the map's north up).
    EXPECT_NE(FPaint->Picture().Pixel(20, 40), clWhite) << "the other TIFF picture";
}

// ---- the older store ----

class OlderPictureTest : public PictureDrawingTest {
protected:
    void SetUp() override {
        SetUIServices(&FUI);
        Open(256, 192, TDRect(0, 0, 256, 192));
        // The view's own project lies elsewhere than the project of the pictures.
        FPaint->Project->SetLocation(FScratch.Path("views/view.map"));
        fs::create_directories(FScratch.Path("maps/moved"));
        Old = new TProject;
        Old->SetMapVersion(3);
        Old->SetLocation(FScratch.Path("maps/old.map"));
        auto stores = std::make_unique<TOlderStores>();
        stores->Open(Old->Location(), 3, Old->IndexBlockSize());
        Old->SetOlderStores(std::move(stores));
        Pictures = Old->GeoFeatures()->New("Aerials", TFeatureType::ftPicture, false, nullptr);
        FDisplay->SetFeature(Pictures);
        FDisplay->SetAllowedTypes(TFeatureTypes5::FromMask(8));
    }
    void TearDown() override {
        FDisplay = nullptr;
        Projects().NewPaths.clear();
        PictureDrawingTest::TearDown();
        TProject::Release(Old);
    }
    // A picture of FileName over Frame with the clip rings Clip after it; its id.
    int64_t AddPicture(const TDRect& Frame, const std::string& FileName, const std::vector<TDRect>& Clip = {}) {
        std::unique_ptr<TEntity> e(Pictures->CreateEntity(""));
        auto* list = dynamic_cast<TPictureCoordList*>(e->PointList());
        list->SetFileName(FileName);
        for (const TDRect& r : std::vector<TDRect>{Frame}) {
            list->BeginPart();
            list->PutXY(r.Left, r.Top, 0);
            list->PutXY(r.Right, r.Bottom, 0);
            list->EndPart();
        }
        for (const TDRect& r : Clip) {
            list->BeginPart();
            list->PutXY(r.Left, r.Top, 0);
            list->PutXY(r.Right, r.Top, 0);
            list->PutXY(r.Right, r.Bottom, 0);
            list->PutXY(r.Left, r.Bottom, 0);
            list->PutXY(r.Left, r.Top, 0);
            list->EndPart();
        }
        e->Save(true, false, false, true);
        e->Index();
        return e->GetId();
    }
    void DrawOlder() {
        FDisplay->SetFeature(Pictures);
        FPaint->Wipe();
        TDrawTarget& T = *FPaint->Target;
        T.SetDrawDisplay(FDisplay);
        T.SetDrawRect(T.VisibleRect());
        T.SetDrawPriority(-10);
        TEntityDrawer Drawer(T, FSettings);
        Drawer.DrawDisplayStep(EKind::etImage, Pictures->Grid().Root.get(), 3);
    }
    TScriptedUIServices FUI;
    TProject* Old = nullptr;
    TGeoFeature* Pictures = nullptr;
};

// A clip polygon wholly outside the drawing area skips its picture; the next record draws, and
// a clip polygon inside limits its picture. "TCP://" names are never looked for: the reader gets
// them as they are.
TEST_F(OlderPictureTest, ClipPolygonsAndServerNames) {
    std::vector<TStandInWaveletReader::TRequest> log;
    std::vector<std::string> names;
    SetWaveletReaderFactory([&](const std::string&) {
        return std::make_unique<TStandInWaveletReader>(1000, 1000, log, nullptr, &names);
    });
    fs::copy_file(PictureFixture("tiled.tif"), FScratch.Path("maps/tiled.tif"));
    AddPicture(TDRect(0, 0, 128, 96), "tiled.tif", {TDRect(500, 500, 600, 600)});
    AddPicture(TDRect(128, 0, 256, 96), "tiled.tif");
    AddPicture(TDRect(0, 96, 128, 192), "tiled.tif", {TDRect(0, 150, 64, 192)});
    AddPicture(TDRect(128, 96, 256, 192), "TCP://imageserver/photo.ecw");
    DrawOlder();
    TQtBitmap& p = FPaint->Picture();
    EXPECT_EQ(symbology_test::CountColor(p, clWhite, TRect{0, 96, 128, 192}), 128 * 96) << "clipped away";
    EXPECT_LT(symbology_test::CountColor(p, clWhite, TRect{128, 96, 256, 192}), 100) << "the next one";
    EXPECT_LT(symbology_test::CountColor(p, clWhite, TRect{0, 0, 64, 40}), 100) << "inside its clip";
    EXPECT_EQ(symbology_test::CountColor(p, clWhite, TRect{70, 0, 128, 40}), 58 * 40) << "outside its clip";
    EXPECT_EQ(symbology_test::CountColor(p, RGB(128, 128, 128), TRect{128, 0, 256, 96}), 128 * 96)
        << "the server picture";
    EXPECT_EQ(names, std::vector<std::string>{"TCP://imageserver/photo.ecw"});
    for (const auto& prompt : FUI.Prompts()) ADD_FAILURE() << prompt.Kind << ": " << prompt.Text;
    FUI.ClearPrompts();
}

// A missing picture found in a known folder is drawn and stored again, relative to its own
// project's folder; one found nowhere asks, and No hides the layer and restarts the draw.
TEST_F(OlderPictureTest, MissingFiles) {
    fs::create_directories(FScratch.Path("found"));
    fs::copy_file(PictureFixture("tiled.tif"), FScratch.Path("found/tiled.tif"));
    Projects().NewPaths.push_back(FScratch.Path("found/"));
    const int64_t moved = AddPicture(TDRect(0, 0, 128, 96), "moved/tiled.tif");
    DrawOlder();
    EXPECT_LT(symbology_test::CountColor(FPaint->Picture(), clWhite, TRect{0, 96, 128, 192}), 100);
    TLoadedEntity e(Pictures->GetEntity(moved));
    ASSERT_NE(e.Get(), nullptr);
    EXPECT_EQ(dynamic_cast<TPictureCoordList*>(e.Get()->PointList())->FileName(), "../found/tiled.tif");
    for (const auto& prompt : FUI.Prompts()) ADD_FAILURE() << prompt.Kind << ": " << prompt.Text;

    // The layer's displays are found through the open projects.
    FPaint->Project->SetIsOpen(true);
    Projects().Add(FPaint->Project);
    struct TUnlist {
        TProject* P;
        ~TUnlist() { Projects().Remove(P); }
    } unlist{FPaint->Project};
    AddPicture(TDRect(128, 96, 256, 192), "moved/lost.tif");
    for (const TModalResult answer : {mrYes, mrNo}) {
        SCOPED_TRACE(answer);
        FUI.ClearPrompts();
        FUI.AnswerMessage(answer);
        DrawOlder();
        ASSERT_EQ(FUI.Prompts().size(), 1u);
        EXPECT_EQ(FUI.Prompts()[0].Text, "Do you want to continue displaying images on layer \"Aerials\"?");
        EXPECT_EQ(FDisplay->GetVisible(false), answer == mrYes);
        EXPECT_EQ(FPaint->Target->Aborted(), answer == mrNo);
    }
    FUI.ClearPrompts();
}


// The converter's pyramid laid out again with its tiles spread over 70 MiB, so that tiles start
// past the first 16 MiB view, some across a view's end (every fourth one ends just past a
// multiple of 16 MiB): the same levels, tables pointing at the new places, the same tile bytes.
std::string SpreadPyramid(const std::string& Source, const std::string& Path) {
    TFileStream in(Source, fmOpenRead);
    const std::vector<TIJPLevel> levels = ReadIJPLevels(in);
    const std::vector<uint8_t> bytes = FileBytes(Source);
    std::fstream out(Path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    int64_t cursor = 0, tile = 0;
    for (size_t l = 0; l < levels.size(); ++l) {
        const TIJPLevel& level = levels[l];
        const size_t n = level.Offsets.size() - 1;
        const int64_t header = cursor;
        cursor += 38 + 8 * int64_t(n + 1);
        std::vector<int64_t> offsets;
        for (size_t k = 0; k < n; ++k) {
            cursor = std::max(cursor, ++tile * 4 * 1048576 - 1000);
            offsets.push_back(cursor);
            out.seekp(cursor);
            out.write(reinterpret_cast<const char*>(&bytes[size_t(level.Offsets[k])]),
                      std::streamsize(level.Offsets[k + 1] - level.Offsets[k]));
            cursor += level.Offsets[k + 1] - level.Offsets[k];
        }
        offsets.push_back(cursor);
        TIJPHeader h;
        h.IdLength = 5;
        std::memcpy(h.Id, "IJP21", 5);
        h.Width = level.Width, h.Height = level.Height, h.HorzDivs = level.HorzDivs, h.VertDivs = level.VertDivs;
        h.HorzSize = level.HorzSize, h.VertSize = level.VertSize;
        // The last level's chain ends at the end of the file.
        const int64_t next = cursor;
        h.NextImage = int32_t(next & 0xffffffff);
        out.seekp(header);
        out.write(reinterpret_cast<const char*>(&h), sizeof h);
        const int32_t high = int32_t(next >> 32);
        out.write(reinterpret_cast<const char*>(&high), 4);
        out.write(reinterpret_cast<const char*>(offsets.data()), std::streamsize(8 * offsets.size()));
    }
    return Path;
}

// Every tile of every level read through the mapping is byte for byte the tile a plain file
// stream reads, also where a tile lies across the end of a 16 MiB view; drawn at full and at
// quarter resolution the spread pyramid gives exactly the picture of the compact one.
TEST_F(PictureDrawingTest, PyramidTilesThroughTheMappingEqualThePlainReading) {
    const std::string compact = MakePyramid();
    const std::string spread = SpreadPyramid(compact, FScratch.Path("spread.ijp"));
    ASSERT_GT(fs::file_size(spread), uint64_t(64) * 1048576);
    TFileStream plain(spread, fmOpenRead);
    const std::vector<TIJPLevel> levels = ReadIJPLevels(plain);
    ASSERT_EQ(levels.size(), 3u);
    TMappedPyramid mapped(spread);
    TIJPLevelHeader level;
    ASSERT_TRUE(mapped.ReadLevelHeader(0, level));
    int tiles = 0;
    for (size_t l = 0; l < levels.size(); ++l) {
        if (l > 0) mapped.ChooseLevel(0.75 / double(1 << l), level);
        ASSERT_EQ(level.Index, int32_t(l));
        EXPECT_EQ(level.Width, levels[l].Width);
        const std::vector<int64_t> offsets = mapped.TileTable(level);
        ASSERT_EQ(offsets, levels[l].Offsets) << l;
        for (size_t k = 0; k + 1 < offsets.size(); ++k, ++tiles) {
            std::vector<uint8_t> expected(size_t(offsets[k + 1] - offsets[k]));
            plain.SetPosition(offsets[k]);
            plain.ReadBuffer(expected.data(), int64_t(expected.size()));
            const uint8_t* got = mapped.Tile(offsets[k], offsets[k + 1]);
            EXPECT_EQ(std::memcmp(got, expected.data(), expected.size()), 0) << "level " << l << " tile " << k;
        }
    }
    EXPECT_EQ(tiles, 17);

    for (const int32_t size : {256, 64}) {
        std::vector<std::vector<TColor>> pictures;
        for (const std::string& file : {compact, spread}) {
            Open(size, size * 3 / 4, TDRect(0, 0, 256, 192));
            Add(TDRect(0, 0, 256, 192), file);
            Draw();
            std::vector<TColor> pixels;
            for (int32_t y = 0; y < size * 3 / 4; ++y)
                for (int32_t x = 0; x < size; ++x) pixels.push_back(FPaint->Picture().Pixel(x, y));
            pictures.push_back(std::move(pixels));
            TearDown();
        }
        EXPECT_TRUE(pictures[0] == pictures[1]) << "drawn at " << size;
    }
}

// A pyramid that cannot be mapped, or is cut short before or while it is drawn, is refused with
// a message naming the file, once per draw; nothing is read past the end of the file.
TEST_F(PictureDrawingTest, CutOrUnmappablePyramidsAreRefusedNamingTheFile) {
    const std::string spread = SpreadPyramid(MakePyramid(), FScratch.Path("spread.ijp"));
    TFileStream plain(spread, fmOpenRead);
    const std::vector<TIJPLevel> levels = ReadIJPLevels(plain);
    const struct {
        const char* Name;
        int64_t CutAt;        // the file's length before the draw; -1: untouched
        bool CutWhileDrawn;   // cut to the first tile's end once the first piece is drawn
        int32_t Size;         // device width (64: the quarter level)
        const char* Message;  // after the file's name
    } Cases[] = {
        {"empty.ijp", 0, false, 256, "CreateFileMapping failed"},
        {"cut in the table.ijp", 100, false, 256, "\": the tile table runs past the end"},
        {"cut in a tile.ijp", levels[0].Offsets[5] + 10, false, 256, "\": a tile lies outside the file"},
        {"cut after the first level.ijp", levels[1].Position + 10, false, 64, "\": level 1 has no header"},
        {"cut while drawn.ijp", -1, true, 256, "File cut short while it was read"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Name);
        const std::string file = FScratch.Path(c.Name);
        fs::copy_file(spread, file, fs::copy_options::overwrite_existing);
        if (c.CutAt >= 0) fs::resize_file(file, uint64_t(c.CutAt));
        TScriptedUIServices ui;
        SetUIServices(&ui);
        Open(c.Size, c.Size * 3 / 4, TDRect(0, 0, 256, 192));
        Add(TDRect(0, 0, 256, 192), file);
        if (c.CutWhileDrawn)
            FOnDrawn = [&] {
                if (fs::file_size(file) > uint64_t(levels[0].Offsets[1])) fs::resize_file(file, uint64_t(levels[0].Offsets[1]));
            };
        Draw();
        FOnDrawn = {};
        ASSERT_EQ(ui.Prompts().size(), 1u);
        const std::string& text = ui.Prompts()[0].Text;
        EXPECT_NE(text.find(c.Message), std::string::npos) << text;
        EXPECT_NE(text.find(file), std::string::npos) << text;
        TearDown();
    }
}

}  // namespace
}  // namespace tarvik
#endif
