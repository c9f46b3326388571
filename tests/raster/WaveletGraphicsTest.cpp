#include "raster/WaveletGraphics.h"

#include "platform/rtl/Classes.h"
#include "support/RaisedMessage.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tarvik {
namespace {

void UseStandIns() { setenv("TARVIK_VENDOR_LIBRARY_PATH", TARVIK_VENDOR_STANDINS, 1); }

// An entry of a stand-in library that only the tests call.
template <typename F>
F StandIn(const char* Library, const char* Name) {
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so the entry
    // found reads the same static data that the code under test changed. A fresh copy would report
    // untouched counters.
    void* handle = dlopen((std::string(TARVIK_VENDOR_STANDINS) + "/lib" + Library + ".so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr) << Library;
    return reinterpret_cast<F>(dlsym(handle, Name));
}

std::string StandInFile(TScratchFolder& Folder, const std::string& Name, const std::string& Text) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is handed out.
    std::ofstream(Folder.Path(Name)) << Text;
    return Folder.Path(Name);
}

// Runs first: a library missing from the search fails with the loader's text, and the next
// operation tries again.
TEST(WaveletGraphics, LibrariesLoadOnFirstUse) {
    TScratchFolder folder("tiff-reader-wavelet");
    setenv("TARVIK_VENDOR_LIBRARY_PATH", folder.Dir().c_str(), 1);
    const std::string missing = RaisedMessage([] { LoadMrSIDLibrary(); });
    if (missing != kNothingRaised) {  // not loaded by an earlier test of this process
        EXPECT_EQ(missing.rfind("Error loading MrSID Dlls.\r\nWindows reports: ", 0), 0u) << missing;
        EXPECT_NE(missing.find("lti_dsdk_cdll"), std::string::npos) << missing;
    }
    // Replaces the empty folder set above; the load below succeeds only if the earlier failure was
    // not remembered.
    UseStandIns();
    EXPECT_EQ(RaisedMessage([] { LoadMrSIDLibrary(); }), kNothingRaised);
    EXPECT_EQ(RaisedMessage([] { LoadECWLibrary(); }), kNothingRaised);
}

TEST(WaveletGraphics, ECWWindowIsNeverEnlarged) {
    UseStandIns();
    TScratchFolder folder("tiff-reader-wavelet");
    TECWGraphic g;
    g.InitFromFile(StandInFile(folder, "a.ecw", "4000 3000 3"));
    EXPECT_EQ(g.ImageWidth(), 4000u);
    EXPECT_EQ(g.OriginX, 1000);
    EXPECT_EQ(g.PixelSizeY, -0.5);
    // Bounds are inclusive: 100..1099 is 1000 columns and 200..699 is 500 rows, so the 2000 x 2000
    // request comes down to 1000 x 500.
    g.LoadRect(TRect{100, 200, 1099, 699}, 2000, 2000);
    EXPECT_EQ(g.Width(), 1000);
    EXPECT_EQ(g.Height(), 500);
    const uint32_t* view = StandIn<const uint32_t* (*)()>("NCSEcw", "StandInLastView")();
    EXPECT_EQ(std::vector<uint32_t>(view, view + 6), (std::vector<uint32_t>{100, 200, 1099, 699, 1000, 500}));
    // Pixel (0, 0) is image pixel (100, 200): blue 300 mod 256, green 200, red 100.
    EXPECT_EQ(std::vector<uint8_t>(g.ScanLine(0), g.ScanLine(0) + 3), (std::vector<uint8_t>{44, 200, 100}));

    g.LoadRect(TRect{0, 0, 3999, 2999}, 400, 300);
    EXPECT_EQ(g.Width(), 400);
    EXPECT_EQ(view[4], 400u);

    TECWGraphic bad;
    const std::string path = folder.Path("none.ecw");
    EXPECT_EQ(RaisedMessage([&] { bad.InitFromFile(path); }), "Error opening ECW file view: File not found : " + path);
    EXPECT_EQ(RaisedMessage([&] { g.LoadRect(TRect{0, 0, 4000, 10}, 100, 10); }), "Error setting ECW view: ECW error 52");
}

TEST(WaveletGraphics, PreviewsAreCappedAt1000) {
    UseStandIns();
    TScratchFolder folder("tiff-reader-wavelet");
    // The longer side is brought down to 1000 and the other follows: 1200 x 4000 is divided by 4
    // to give 300 x 1000. 800 x 600 already fits and keeps its size.
    const struct {
        std::string Ecw, Sid;
        int32_t W, H;
    } cases[] = {
        {"3000 1500 3", "3000 1500 3 1 1", 1000, 500},
        {"800 600 3", "800 600 3 1 1", 800, 600},
        {"1200 4000 1", "1200 4000 1 4 1", 300, 1000},
    };
    auto openViews = StandIn<int (*)()>("NCSEcw", "StandInOpenViews");
    auto openImages = StandIn<int (*)()>("lti_dsdk_cdll", "StandInOpenImages");
    for (const auto& c : cases) {
        TECWGraphic e;
        e.LoadFromFile(StandInFile(folder, "p.ecw", c.Ecw));
        EXPECT_EQ(e.Width(), c.W) << c.Ecw;
        EXPECT_EQ(e.Height(), c.H) << c.Ecw;
        // The graphic is still alive here, so LoadFromFile itself has to close the view rather
        // than leave it to the destructor.
        EXPECT_EQ(openViews(), 0);
        TMrSIDGraphic s;
        s.LoadFromFile(StandInFile(folder, "p.sid", c.Sid));
        EXPECT_EQ(s.Width(), c.W) << c.Sid;
        EXPECT_EQ(s.Height(), c.H) << c.Sid;
        EXPECT_EQ(openImages(), 0);
    }
    TECWGraphic stream;
    TBytesStream bytes(std::vector<uint8_t>{1, 2, 3});
    EXPECT_EQ(RaisedMessage([&] { stream.LoadFromStream(bytes); }), "Cannot load ECW from a stream");
}

TEST(WaveletGraphics, MrSIDMagnificationIsAPowerOfTwo) {
    UseStandIns();
    TScratchFolder folder("tiff-reader-wavelet");
    TMrSIDGraphic g;
    g.InitFromFile(StandInFile(folder, "a.sid", "8000 6000 3 1 1"));
    EXPECT_EQ(g.ColorScheme, csRGB);
    EXPECT_EQ(g.OriginY, 6000000);
    const double* last = StandIn<const double* (*)()>("lti_dsdk_cdll", "StandInLastDecode")();
    // The scale is the smallest power of two that still gives enough pixels: 1100 of 4000 is
    // 0.275, so 0.5 is decoded and then shrunk. It never exceeds 1, so 5000 is stretched from
    // 4000. For 10 it stops at 1/64, although 1/128 would still give 31 columns.
    const struct {
        int32_t Width;
        double Magnification;
        double DecodedWidth;
    } cases[] = {{1000, 0.25, 1001}, {1100, 0.5, 2001}, {4000, 1, 4000}, {5000, 1, 4000}, {10, 1.0 / 64, 64}};
    // A 4000 x 1000 window (inclusive bounds) to Width x 1: the width decides.
    for (const auto& c : cases) {
        g.LoadRect(TRect{2000, 1000, 5999, 1999}, c.Width, 1);
        EXPECT_EQ(last[4], c.Magnification) << c.Width;
        EXPECT_EQ(last[2], c.DecodedWidth) << c.Width;
        EXPECT_EQ(g.Width(), c.Width);
        EXPECT_EQ(g.Height(), 1);
    }
    // Stretched to 1100 from 2000 decoded pixels at 0.5: pixel 0 is image pixel (2000, 1000).
    g.LoadRect(TRect{2000, 1000, 5999, 1999}, 1100, 100);
    // Bytes run blue, green, red, and blue is x + y: 3000, 1000 and 2000 modulo 256 are 184, 232
    // and 208.
    EXPECT_EQ(std::vector<uint8_t>(g.ScanLine(0), g.ScanLine(0) + 3),
              (std::vector<uint8_t>{uint8_t(3000), uint8_t(1000), uint8_t(2000)}));

    std::vector<uint8_t> buffer(1000 * 250 * 3);
    // The edges here are 6000 and 2000, where LoadRect took 5999 and 1999; as exclusive bounds
    // they span 4000 x 1000, exactly four times the buffer's 1000 x 250.
    g.LoadRectInBuffer(TRect{2000, 1000, 6000, 2000}, 1000, 250, buffer.data());
    EXPECT_EQ(last[4], 0.25);
    // 1100 of 4000 is no power of two, and this call raises where LoadRect would stretch.
    EXPECT_EQ(RaisedMessage([&] { g.LoadRectInBuffer(TRect{2000, 1000, 6000, 2000}, 1100, 250, buffer.data()); }),
              "Image stretch required");
}

TEST(WaveletGraphics, MrSIDRefusesWhatItCannotShow) {
    UseStandIns();
    TScratchFolder folder("tiff-reader-wavelet");
    const struct {
        const char* Text;
        std::string Message;
    } cases[] = {
        {"100 100 4 1 1", "Error opening MrSID image: number of bands (4) not supported"},
        {"100 100 3 2 1", "Error opening MrSID image: invalid color space (2)"},
        {"100 100 3 1 2", "Error opening MrSID image: invalid data type (2)"},
        {"not an image", "Error opening MrSID file view: stand-in: the file is not an image"},
    };
    auto openImages = StandIn<int (*)()>("lti_dsdk_cdll", "StandInOpenImages");
    for (const auto& c : cases) {
        TMrSIDGraphic g;
        const std::string path = StandInFile(folder, "r.sid", c.Text);
        EXPECT_EQ(RaisedMessage([&] { g.InitFromFile(path); }), c.Message);
        // The refused graphic still exists, so the failing InitFromFile must release the image
        // before it raises.
        EXPECT_EQ(openImages(), 0) << c.Text;
    }
}

TEST(WaveletGraphics, ECWSaveTakesBandsByPixelFormat) {
    UseStandIns();
    TScratchFolder folder("tiff-reader-wavelet");
    // Loaded explicitly because the lookup below comes before the first save.
    LoadECWCompressLibrary();
    const double* last = StandIn<const double* (*)()>("NCSEcwC", "StandInLastCompress")();
    TECWGraphic rgb;
    rgb.SetPixelFormat(TRasterPixelFormat::pf24bit);
    rgb.SetSize(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) rgb.ScanLine(y)[3 * x + 2] = 10;  // red
    rgb.SaveToFile(folder.Path("rgb.ecw"));
    // The first figure is the band count; 80 equals red 10 over all 8 pixels.
    EXPECT_EQ(std::vector<double>(last, last + 5), (std::vector<double>{3, 4, 15, 80, 2}));

    // An 8-bit bitmap goes out as one grey band of its palette's colours.
    TECWGraphic grey;
    grey.SetPixelFormat(TRasterPixelFormat::pf8bit);
    grey.SetSize(3, 1);
    TRasterPalette palette;
    palette.Entries = {{0, 0, 0, 0}, {200, 200, 200, 0}};
    grey.SetPalette(palette);
    grey.ScanLine(0)[1] = 1;
    grey.SaveToFile(folder.Path("grey.ecw"));
    // 200 is the palette colour of the single pixel set to index 1; sending raw indices would give
    // 1 instead.
    EXPECT_EQ(std::vector<double>(last, last + 5), (std::vector<double>{1, 1, 20, 200, 1}));
}

TEST(WaveletGraphics, RegistryAnswersECWForAnyContent) {
    TBytesStream unknown(std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    EXPECT_EQ(FileFormatList().GraphicFromContent(unknown), TECWGraphic::StaticClass());
    EXPECT_EQ(FileFormatList().GraphicFromExtension("sid"), TMrSIDGraphic::StaticClass());
    EXPECT_EQ(FileFormatList().GraphicFromExtension("ecw"), TECWGraphic::StaticClass());
}

}  // namespace
}  // namespace tarvik
