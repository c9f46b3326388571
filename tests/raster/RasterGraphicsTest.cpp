#include "raster/RasterGraphics.h"

#include "support/FixturePaths.h"
#include "support/RaisedMessage.h"
#include "support/ReferencePixels.h"

#include <gtest/gtest.h>

#ifdef TARVIK_TEST_WITH_GUI
#include "platform/gui/QtCanvas.h"
#endif

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// --- Stand-in reader classes for every row of the standard table ---------------------------

int GEPSAsked = 0;

// Accepts the two TIFF byte orders: II followed by 42 as a little-endian word, or MM followed by
// 42 as a big-endian one.
bool TIFFSignature(TStream& s) {
    uint8_t b[4] = {};
    const int64_t n = s.Read(b, 4);
    // Goes back by the number of bytes really read, not by 4, so a stream that ends early also
    // returns to where it was. Such a stream is then refused because n is not 4.
    s.Seek(-n, TSeekOrigin::soCurrent);
    return n == 4 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
                      (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42));
}
// Answers no in spite of its name. What the tests use is the count, which shows whether a probe
// got as far as this class.
bool EPSAcceptsAll(TStream&) {
    ++GEPSAsked;
    return false;
}
bool Refuses(TStream&) { return false; }
// A reader that forgets to put the stream position back.
bool MovesAndRefuses(TStream& s) {
    uint8_t b;
    s.Read(&b, 1);
    return false;
}

TGraphicClass StandInClass(std::string_view name) {
    // Adding at the end of a deque leaves the existing elements where they are, so pointers given
    // out earlier stay valid. A vector could move them as it grows.
    static std::deque<TGraphicClassInfo> classes;
    // The base and the drawing layer's picture classes as they are; stand-ins for the readers,
    // so that each row's content test is the one chosen here.
    if (TGraphicClass builtIn = BuiltInGraphicClass(name); builtIn && (builtIn == TGraphic2::StaticClass() || !builtIn->Create))
        return builtIn;
    for (const TGraphicClassInfo& c : classes)
        if (c.ClassName == name) return &c;
    TGraphicClassInfo& c = classes.emplace_back();
    c.ClassName = std::string(name);
    c.Parent = TGraphic2::StaticClass();
    // The Targa class gets the probe that moves the stream because it stands before TIFF in class
    // order, so the TIFF probe shows whether the position was put back in between.
    c.CanLoad = name == "TTIFFGraphic" ? &TIFFSignature
                : name == "TEPSGraphic" ? &EPSAcceptsAll
                : name == "TTargaGraphic" ? &MovesAndRefuses
                                          : &Refuses;
    return &c;
}

class FileFormatListTest : public ::testing::Test {
protected:
    // Runs before every test of the fixture on a new FList, so registrations made in one test are
    // not seen by the next.
    void SetUp() override { RegisterStandardFileFormats(FList, &StandInClass); }
    TFileFormatList FList;
};

TEST_F(FileFormatListTest, TheTableLeavesClassesInTheirOrder) {
    std::vector<std::string> names;
    // The order is part of the contract and not just a matter of looks: content is probed in this
    // order, so moving a row can change which reader gets a file.
    for (const auto& c : FList.ClassList()) names.push_back(c->GraphicClass->ClassName);
    const std::vector<std::string> expected{
        "TGraphic2",   "TIcon",       "TMetafile",   "TBitmap",          "TTargaGraphic", "TTIFFGraphic", "TEPSGraphic",
        "TPCXGraphic", "TRLAGraphic", "TSGIGraphic", "TPSDGraphic",      "TPPMGraphic",   "TAutodeskGraphic",
        "TPCDGraphic", "TGIFGraphic", "TCUTGraphic", "TPSPGraphic",      "TJPEGImage",    "TPNGGraphic", "TECWGraphic", "TMrSIDGraphic"};
    EXPECT_EQ(names, expected);
    TStringList extensions;
    FList.GetExtensionList(extensions);
    // Several classes own more than one extension, hence 40 extensions for 21 classes.
    EXPECT_EQ(extensions.Count(), 40);
    EXPECT_EQ(extensions.Strings(0), "bmp");
    EXPECT_EQ(extensions.Strings(39), "sid");
}

TEST_F(FileFormatListTest, LooksUpExtensionsAndClassNames) {
    const TGraphicClass tiff = StandInClass("TTIFFGraphic");
    struct TCase {
        const char* Input;
        TGraphicClass Expected;
    };
    // Case and a leading dot or a file name before the extension make no difference, but a name
    // with two dots finds nothing. Note that bmp belongs to TGraphic2 while rle and dib belong to
    // the drawing layer's bitmap class, although both carry the caption for Windows bitmaps.
    const TCase cases[] = {{"tif", tiff},
                           {".TIF", tiff},
                           {"photo.tif", tiff},
                           {"a.b.tif", nullptr},
                           {"bmp", TGraphic2::StaticClass()},
                           {"rle", BitmapPictureClass()},
                           {"dib", BitmapPictureClass()},
                           {"jpg", StandInClass("TJPEGImage")},
                           {"JPEG", StandInClass("TJPEGImage")},
                           {"", nullptr}};
    for (const TCase& c : cases) EXPECT_EQ(FList.GraphicFromExtension(c.Input), c.Expected) << c.Input;
    EXPECT_EQ(FList.GetDescription(tiff), "Tagged image file format images");
    EXPECT_EQ(FList.GetDescription(BitmapPictureClass()), "Windows bitmaps");
    EXPECT_EQ(FList.GetDescription(nullptr), "");
    EXPECT_EQ(FList.GraphicFromClassName("ttiffgraphic"), tiff);
    EXPECT_EQ(FList.GetDescription(StandInClass("TJPEGImage")), "JPEG Image File");
    EXPECT_EQ(FList.GraphicFromClassName("TJPEGImage"), StandInClass("TJPEGImage"));
    EXPECT_EQ(FList.GraphicFromClassName("TNoSuchGraphic"), nullptr);
}

TEST_F(FileFormatListTest, FiltersFollowTheOptions) {
    // With foCompact a class gets one entry holding its extensions together. Windows bitmaps still
    // appear twice, since bmp and the pair rle and dib belong to different classes.
    const std::string compact = FList.GetGraphicFilter(0, fstNone, foCompact | foIncludeExtension, nullptr);
    EXPECT_NE(compact.find("|SGI images (*.sgi; *.rgba; *.rgb; *.bw)|*.sgi; *.rgba; *.rgb; *.bw|"), std::string::npos);
    EXPECT_EQ(compact.find("Windows bitmaps (*.bmp)|*.bmp|"), 0u);
    EXPECT_NE(compact.find("|Windows bitmaps (*.rle; *.dib)|*.rle; *.dib|"), std::string::npos);
    // Sorting by description also merges entries with equal captions: the bmp entry stays and the
    // one with rle and dib is dropped.
    const std::string byDescription = FList.GetGraphicFilter(0, fstDescription, foCompact | foIncludeExtension, nullptr);
    EXPECT_NE(byDescription.find("Windows bitmaps (*.bmp)|*.bmp|"), std::string::npos);
    EXPECT_EQ(byDescription.find("*.rle"), std::string::npos);
    EXPECT_EQ(byDescription.find("Alias/Wavefront images"), 0u);  // sorted by caption
    // The separator stands between parts, so the filter must not end with one.
    EXPECT_NE(byDescription.back(), '|');

    auto count = [](const std::string& s, const std::string& part) {
        int n = 0;
        for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
        return n;
    };
    const TGraphicClass targa = StandInClass("TTargaGraphic");
    // Without foCompact every extension gets its own caption and mask, five pairs for Targa.
    // Passing a class limits the filter to that class.
    EXPECT_EQ(FList.GetGraphicFilter(0, fstNone, 0, targa),
              "Truevision images|*.win|Truevision images|*.vst|Truevision images|*.vda|Truevision images|*.tga|"
              "Truevision images|*.icb");
    EXPECT_EQ(count(FList.GetGraphicFilter(0, fstNone, 0, nullptr), "Truevision images|"), 5);
    // The five entries share one caption, so sorting by description leaves the first of them, win.
    EXPECT_EQ(FList.GetGraphicFilter(0, fstDescription, 0, targa), "Truevision images|*.win");

    // ftVector keeps the formats registered as vector ones; here wmf and emf show their own
    // captions.
    EXPECT_EQ(FList.GetGraphicFilter(ftVector, fstNone, 0, nullptr),
              "Windows metafiles|*.wmf|Windows enhanced meta files|*.emf|Paintshop Pro images|*.psp");
    // Compacting joins emf and wmf under the class's caption, Windows metafiles, and emf's own
    // caption disappears. The masks are now in alphabetical order, and the entry for all images
    // comes first.
    EXPECT_EQ(FList.GetGraphicFilter(ftVector, fstExtension, foCompact | foIncludeAll, nullptr),
              "All images|*.emf; *.psp; *.wmf|Windows metafiles|*.emf; *.wmf|Paintshop Pro images|*.psp");
    TFileFormatList empty;
    // With no formats there is nothing to sum up, so foIncludeAll must not add an entry for all
    // images with an empty mask.
    EXPECT_EQ(empty.GetGraphicFilter(0, fstBoth, foIncludeAll, nullptr), "");
}

TEST_F(FileFormatListTest, RegisteringTwiceIsRefusedAndChangesNothing) {
    // The whole filter is kept as text, so a refused registration that still changed a caption, a
    // mask or the order of entries would show up in the comparison below.
    const std::string before = FList.GetGraphicFilter(0, fstNone, foCompact, nullptr);
    EXPECT_EQ(RaisedMessage<EInvalidGraphic>([&] {
                  FList.RegisterFileFormat("TIF", "Other", "Other tif", ftVector, false, StandInClass("TPNGGraphic"));
              }),
              "Attempt to register TIF twice.");
    EXPECT_EQ(FList.GetGraphicFilter(0, fstNone, foCompact, nullptr), before);
    // Still the first owner, not the PNG class offered in the refused call.
    EXPECT_EQ(FList.GraphicFromExtension("tif"), StandInClass("TTIFFGraphic"));
    // An empty extension registers nothing.
    FList.RegisterFileFormat("", "x", "y", ftRaster, false, StandInClass("TPNGGraphic"));
    EXPECT_EQ(FList.ExtensionList().size(), 40u);
}

TEST_F(FileFormatListTest, ContentIsProbedInClassOrderFromOnePosition) {
    // The signature starts at the second byte. Starting at position 1 proves that the probe works
    // from the current position, since from 0 the leading X would hide the TIFF mark.
    TBytesStream tiff(std::vector<uint8_t>{'X', 'I', 'I', 42, 0, 8, 0, 0, 0});
    tiff.SetPosition(1);
    // The counter is shared by the whole program, so it must be cleared before the calls are
    // counted.
    GEPSAsked = 0;
    // The Targa stand-in moves the stream; the TIFF one is still asked at the start.
    EXPECT_EQ(FList.GraphicFromContent(tiff), StandInClass("TTIFFGraphic"));
    // EPS comes after TIFF in class order, so the search has to stop before reaching it.
    EXPECT_EQ(GEPSAsked, 0);
    EXPECT_EQ(tiff.GetPosition(), 1);
    // No reader knows it: none, not a guess.
    TBytesStream unknown(std::vector<uint8_t>{1, 2, 3, 4, 5, 6});
    EXPECT_EQ(FList.GraphicFromContent(unknown), nullptr);
    // With no match the search goes through to the EPS class and asks it a single time.
    EXPECT_EQ(GEPSAsked, 1);
}

// Random runs of registrations and removals against a plain map of extension to class.
TEST_F(FileFormatListTest, CountsStayTrueOverRandomRuns) {
    // The fixed seed gives the same sequence on every run, so the step number in a failure message
    // can be reproduced.
    std::mt19937 random(96);
    // The entries b and B are one extension in different case, so the eight strings make seven
    // keys in the model.
    const std::vector<std::string> extensions{"a", "b", "c", "d", "e", "f", "B", "tif"};
    const std::vector<TGraphicClass> classes{StandInClass("TPNGGraphic"), StandInClass("TGIFGraphic"),
                                             StandInClass("TTIFFGraphic"), TGraphic2::StaticClass()};
    TFileFormatList list;
    std::map<std::string, TGraphicClass> model;  // by lower-case extension
    auto lower = [](std::string s) { return LowerCase(s); };
    for (int step = 0; step < 3000; ++step) {
        const std::string ext = extensions[random() % extensions.size()];
        const TGraphicClass cls = classes[random() % classes.size()];
        // Half of the steps register, a quarter remove one extension and a quarter remove a class,
        // so the list keeps growing and shrinking.
        switch (random() % 4) {
            case 0:
            case 1: {
                const bool replace = random() % 2;
                const bool exists = model.count(lower(ext));
                const std::string raised = RaisedMessage<EInvalidGraphic>(
                    [&] { list.RegisterFileFormat(ext, "common", "", ftRaster, replace, cls); });
                // Registration must fail exactly when the extension is taken and replacing was not
                // allowed. In that case the model is left alone as well.
                EXPECT_EQ(raised != kNothingRaised, exists && !replace);
                if (!exists || replace) model[lower(ext)] = cls;
                break;
            }
            case 2:
                // A null class means whichever class owns the extension. Removing an extension
                // that is not registered must do nothing, just as erase does in the model.
                list.UnregisterFileFormat(ext, nullptr);
                model.erase(lower(ext));
                break;
            default:
                // An empty extension means all extensions of the class, so this can remove several
                // entries at once.
                list.UnregisterFileFormat("", cls);
                std::erase_if(model, [cls](const auto& m) { return m.second == cls; });
                break;
        }
        ASSERT_EQ(list.ExtensionList().size(), model.size()) << "step " << step;
        std::map<const TClassEntry*, uint32_t> refs;
        for (const auto& e : list.ExtensionList()) {
            // Looking up a key the model lacks inserts a null class, which differs from the
            // registered one, so an entry that should be gone fails here too.
            ASSERT_EQ(model[lower(e->Extension)], e->ClassReference->GraphicClass);
            ++refs[e->ClassReference];
        }
        // A class entry must disappear along with its last extension; one left behind would make
        // this list longer than the set of referenced classes.
        ASSERT_EQ(list.ClassList().size(), refs.size()) << "step " << step;
        // Count has to equal the number of extensions that point at the class entry. If it
        // drifted, a class could be dropped while still in use, or kept without any extension.
        for (const auto& c : list.ClassList()) ASSERT_EQ(refs[c.get()], c->Count) << "step " << step;
    }
}

TEST(RasterGraphicsTest, TheProgramsRegistryHoldsTheBuiltInRows) {
    TFileFormatList& list = FileFormatList();
    EXPECT_EQ(list.GraphicFromExtension("BMP"), TGraphic2::StaticClass());
    EXPECT_EQ(list.GraphicFromExtension("dib"), BitmapPictureClass());
    EXPECT_EQ(list.GraphicFromExtension("ico"), IconPictureClass());
    EXPECT_EQ(list.GetDescription(MetafilePictureClass()), "Windows metafiles");
    // The complaint is about the extension and not about a file that can't be opened, so the
    // extension is looked up first.
    EXPECT_EQ(RaisedMessage<EInvalidGraphic>([] { LoadPictureFromFile("/nowhere/photo.xyz"); }),
              "Unknown picture file extension (.xyz)");
}

// --- Shared routines -------------------------------------------------------------------------

TEST(RasterGraphicsTest, ExpandPlane2xInterpolates) {
    // A single pixel has no neighbour to average with, so its value fills the whole 2 x 2 block.
    std::vector<uint8_t> one{77, 0, 0, 0};
    ExpandPlane2x(1, 1, 2, one.data());
    EXPECT_EQ(one, (std::vector<uint8_t>{77, 77, 77, 77}));

    // 3 x 2 in a plane of stride 6: the horizontal pass, then the odd rows between.
    std::vector<uint8_t> plane(24, 0);
    // The source rows lie at the start of the plane's first two rows, at offsets 0 and 6. The
    // expansion works in place, so the plane must already have its doubled size.
    const uint8_t rows[2][3] = {{10, 20, 40}, {30, 60, 90}};
    for (int r = 0; r < 2; ++r) std::memcpy(plane.data() + r * 6, rows[r], 3);
    ExpandPlane2x(3, 2, 6, plane.data());
    // In the top row 15 is the mean of 10 and 20, and the last value, 40, is repeated. The second
    // source row lands in row 2. Row 1 averages its neighbours and rounds up: 30 and 75 give 53.
    // Row 3 has nothing below it and copies row 2.
    const std::vector<uint8_t> expected{10, 15, 20, 30, 40, 40,  //
                                        20, 30, 40, 53, 65, 65,  //
                                        30, 45, 60, 75, 90, 90,  //
                                        30, 45, 60, 75, 90, 90};
    EXPECT_EQ(plane, expected);
}

TEST(RasterGraphicsTest, ByteSwapsReverseEachValue) {
    uint8_t words[4] = {1, 2, 3, 4};
    // The second argument counts values, not bytes: two words here, two longs below.
    SwapWordsInPlace(words, 2);
    EXPECT_EQ(std::vector<uint8_t>(words, words + 4), (std::vector<uint8_t>{2, 1, 4, 3}));
    uint8_t longs[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    SwapLongsInPlace(longs, 2);
    EXPECT_EQ(std::vector<uint8_t>(longs, longs + 8), (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
    EXPECT_EQ(ByteSwap32(0x11223344u), 0x44332211u);
    uint8_t quad[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ByteSwap64InPlace(quad);
    EXPECT_EQ(std::vector<uint8_t>(quad, quad + 8), (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(RaisedMessage<EInvalidGraphic>([] { RaiseGraphicErrorFmt(gesInvalidImage, "TIF/TIFF"); }),
              "Cannot load image. Invalid or unexpected TIF/TIFF image format.");
}

TEST(RasterGraphicsTest, ImageSizeFallsBackToTheBitmap) {
    TGraphic2 g;
    g.SetPixelFormat(TRasterPixelFormat::pf8bit);
    g.SetSize(5, 3);
    EXPECT_EQ(g.ImageWidth(), 5u);
    EXPECT_EQ(g.ImageHeight(), 3u);
    // Width and height fall back separately: setting the width alone leaves the height coming from
    // the bitmap.
    g.SetImageWidth(500);
    EXPECT_EQ(g.ImageWidth(), 500u);
    EXPECT_EQ(g.ImageHeight(), 3u);
    TBytesStream nothing;
    // The base class recognises no file format, so both calls answer false for an empty stream.
    EXPECT_FALSE(g.ReadImageProperties(nothing, 0));
    EXPECT_FALSE(TGraphic2::StaticClass()->CanLoad(nothing));
}

// --- Windows bitmap files -----------------------------------------------------------------

// Every layout ImageMagick writes, against ImageMagick's own decoding of the same file.
TEST(BitmapFileTest, ReadsWhatAnotherToolWrote) {
    struct TCase {
        const char* Name;
        TRasterPixelFormat Format;
    };
    const TCase cases[] = {{"rgb24", TRasterPixelFormat::pf24bit},  {"pal8", TRasterPixelFormat::pf8bit},
                           {"rle8", TRasterPixelFormat::pf8bit},    {"pal4", TRasterPixelFormat::pf4bit},
                           {"bilevel1", TRasterPixelFormat::pf1bit}, {"rgb565", TRasterPixelFormat::pf16bit},
                           {"argb32", TRasterPixelFormat::pf32bit}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string base = FixturePath("raster/bitmap/") + c.Name;
        // The reference holds three bytes a pixel, red first, with rows from the top and no
        // padding. An empty one fails at once, before it can be indexed.
        const TReferencePixels reference = ReadReferencePPM(base + ".ppm");
        ASSERT_FALSE(reference.RGB.empty());
        const int w = reference.Width, h = reference.Height;
        const std::vector<uint8_t>& expected = reference.RGB;
        const std::unique_ptr<TGraphic2> g = LoadPictureFromFile(base + ".bmp");
        ASSERT_EQ(g->Width(), w);
        ASSERT_EQ(g->Height(), h);
        // The stored depth is kept: palette images are not widened to 24 bits, and run-length data
        // unpacks to plain 8-bit pixels.
        EXPECT_EQ(g->PixelFormat(), c.Format);
        // Collecting the largest difference gives one failure per image instead of one per pixel.
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const TColor got = g->Pixel(x, y);
                const uint8_t* want = expected.data() + (size_t(y) * w + x) * 3;
                worst = std::max({worst, std::abs(GetRValue(got) - want[0]), std::abs(GetGValue(got) - want[1]),
                                  std::abs(GetBValue(got) - want[2])});
            }
        // 5 and 6-bit channels widen by bit replication here and by scaling in the other tool.
        EXPECT_LE(worst, c.Format == TRasterPixelFormat::pf16bit ? 4 : 0);
    }
}

TEST(BitmapFileTest, LoadsFromModuleResources) {
    TFileStream file(FixturePath("raster/bitmap/pal4.bmp"), fmOpenRead);
    std::vector<uint8_t> bytes(size_t(file.GetSize()));
    file.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    // The address serves as the module's identity and the value is not used. Being static, it
    // stays distinct for the whole run.
    static const int module = 0;
    RegisterImageResource(&module, 101, bytes);
    RegisterImageResource(&module, "Marker", bytes);
    TGraphic2 byId, byName;
    byId.LoadFromResourceID(&module, 101);
    // Registered as Marker and asked for as MARKER: resource names ignore case.
    byName.LoadFromResourceName(&module, "MARKER");
    EXPECT_EQ(byId.Width(), 13);
    EXPECT_EQ(byName.Pixel(3, 4), byId.Pixel(3, 4));
    EXPECT_EQ(RaisedMessage<EInvalidGraphic>([&] { byId.LoadFromResourceID(&module, 102); }), "Resource 102 not found");
}

TEST(BitmapFileTest, RefusesDamagedFiles) {
    TFileStream file(FixturePath("raster/bitmap/rle8.bmp"), fmOpenRead);
    std::vector<uint8_t> good(size_t(file.GetSize()));
    file.ReadBuffer(good.data(), int64_t(good.size()));
    const std::string invalid = "Cannot load image. Invalid or unexpected BMP image format.";
    const std::string shortRead = "Stream read error in BMP file.";
    struct TCase {
        const char* Name;
        std::function<void(std::vector<uint8_t>&)> Damage;
        std::string Error;
    };
    // Offsets such as 14 and 18 are not multiples of four, so the value is copied bytewise rather
    // than written through an integer pointer.
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    // Offsets into the file: 10 is the start of the pixels, 14 the info header's size, 18 the
    // width, 22 the height and 46 the number of colours, where 257 is one more than 8-bit pixels
    // can address. Impossible values give the invalid-format message; data that run out give the
    // read error. Cutting to 20 bytes ends the file inside the width field.
    const TCase cases[] = {
        {"signature", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, invalid},
        {"header size", [&](std::vector<uint8_t>& b) { put32(b, 14, 200); }, invalid},
        {"huge width", [&](std::vector<uint8_t>& b) { put32(b, 18, 0x7FFFFFFF); }, invalid},
        {"zero height", [&](std::vector<uint8_t>& b) { put32(b, 22, 0); }, invalid},
        {"too many colours", [&](std::vector<uint8_t>& b) { put32(b, 46, 257); }, invalid},
        {"pixels beyond the end", [&](std::vector<uint8_t>& b) { put32(b, 10, uint32_t(b.size()) + 10); }, shortRead},
        {"truncated runs", [](std::vector<uint8_t>& b) { b.erase(b.end() - 40, b.end()); }, shortRead},
        {"truncated header", [](std::vector<uint8_t>& b) { b.resize(20); }, shortRead},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case damages its own copy, so the damages do not add up.
        std::vector<uint8_t> bytes = good;
        c.Damage(bytes);
        TBytesStream stream(bytes);
        TGraphic2 g;
        EXPECT_EQ(RaisedMessage<EInvalidGraphic>([&] { g.LoadFromStream(stream); }), c.Error);
    }
}

#ifdef TARVIK_TEST_WITH_GUI

// A 4 x 3 4-bit image with a palette of distinct colours, index = x + 4y (mod 16).
void FillIndexed(TGraphic2& g) {
    g.SetPixelFormat(TRasterPixelFormat::pf4bit);
    g.SetSize(4, 3);
    TRasterPalette palette;
    // The red steps by 16 make all sixteen colours different, so a pixel's colour tells its index.
    // The largest values, 240, 255 and 45, fit in a byte.
    for (int i = 0; i < 16; ++i) palette.Entries.push_back({uint8_t(i * 16), uint8_t(255 - i * 8), uint8_t(i * 3), 0});
    g.SetPalette(palette);
    // Two pixels share a byte, the left one in the high half. At x = 2, y = 2 the indexes are 10
    // and 11, which gives 0xAB.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; x += 2) g.ScanLine(y)[x / 2] = uint8_t(((x + 4 * y) << 4) | (x + 1 + 4 * y));
}

TEST(RasterGraphicsTest, PartialDrawIsANearestNeighbourScalingOfTheSource) {
    RegisterQtGraphics();
    TGraphic2 g;
    FillIndexed(g);
    struct TCase {
        TRect Source, Dest;
    };
    const TCase cases[] = {{{1, 0, 3, 2}, {5, 4, 11, 10}},  // 2 x 2 -> 6 x 6
                           {{0, 0, 4, 3}, {0, 0, 8, 3}},    // wider only
                           {{2, 1, 4, 3}, {3, 3, 5, 5}}};   // same size
    for (const TCase& c : cases) {
        TQtBitmap canvasBitmap(16, 16, pf24bit);
        TCanvas& canvas = *canvasBitmap.Canvas();
        // White is not in the palette, so a pixel painted outside the target rectangle would be
        // noticed.
        canvas.Brush.Color = clWhite;
        canvas.FillRect({0, 0, 16, 16});
        g.PartialDraw(canvas, c.Source, c.Dest);
        const int sw = c.Source.Width(), sh = c.Source.Height(), dw = c.Dest.Width(), dh = c.Dest.Height();
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool inside = x >= c.Dest.Left && x < c.Dest.Right && y >= c.Dest.Top && y < c.Dest.Bottom;
                // The division truncates. In the first case two source columns cover six: canvas
                // columns 5 to 7 take source column 1, and 8 to 10 take column 2.
                const TColor want = inside ? g.Pixel(c.Source.Left + (x - c.Dest.Left) * sw / dw,
                                                     c.Source.Top + (y - c.Dest.Top) * sh / dh)
                                           : clWhite;
                ASSERT_EQ(canvas.GetPixel(x, y), want) << x << "," << y;
            }
    }
}

TEST(RasterGraphicsTest, ATransparentColourLeavesTheCanvas) {
    RegisterQtGraphics();
    TGraphic2 g;
    FillIndexed(g);
    g.Transparent = true;
    // Pixel (1, 1) has index 5, found nowhere else in the image, so exactly one source pixel is
    // transparent.
    g.TransparentColor = g.Pixel(1, 1);
    TQtBitmap canvasBitmap(8, 6, pf24bit);
    TCanvas& canvas = *canvasBitmap.Canvas();
    // Fuchsia is not in the palette either, so a canvas pixel left alone can't be mistaken for a
    // drawn one.
    canvas.Brush.Color = clFuchsia;
    canvas.FillRect({0, 0, 8, 6});
    g.Draw(canvas, {0, 0, 8, 6});
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            // The 4 x 3 image is drawn at double size, so halving the canvas position gives the
            // source pixel. The transparent one leaves the block of columns 2 and 3 in rows 2 and
            // 3 unpainted.
            const TColor source = g.Pixel(x / 2, y / 2);
            EXPECT_EQ(canvas.GetPixel(x, y), source == g.TransparentColor ? clFuchsia : source) << x << "," << y;
        }
}

#endif

}  // namespace
}  // namespace tarvik
