// The older formats' readers on hand-made bytes (formats no Debian tool writes, and the corners
// the tool-made fixtures do not reach), and the Targa writer read back by ImageMagick.
#include "raster/OlderRasterGraphics.h"

#include "platform/rtl/Classes.h"
#include "support/FixturePaths.h"
#include "support/RaisedMessage.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Binary mode keeps the bytes as given. The stream closes when the function returns, so a reader
// can open the same path straight after the call.
void OlderWriteFile(const std::string& Path, const std::vector<uint8_t>& Bytes) {
    std::ofstream out(Path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
}

// Sizes the buffer from the stream's own length and fills it in a single read, so the vector holds
// exactly the file's bytes.
std::vector<uint8_t> OlderReadFile(const std::string& Path) {
    TFileStream f(Path, fmOpenRead);
    std::vector<uint8_t> bytes(size_t(f.GetSize()));
    f.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    return bytes;
}

// Low byte first, whatever the host's byte order: 0x9119 goes out as 19 91.
void OlderPutLE16(std::vector<uint8_t>& Out, uint16_t V) {
    Out.push_back(uint8_t(V));
    Out.push_back(uint8_t(V >> 8));
}

// --- Targa writer ----------------------------------------------------------------------------

// 24-bit rows of 130 equal pixels: a run of 128 (FF) and a run of 2 (81) per row, the top row
// first (descriptor 0x20) and no colour map for true colour.
TEST(TargaWriter, RunsOfEqualPixelsAndTheHeader) {
    // The width of 130 is just over the 128 pixels that one run-length packet can hold, so each
    // row has to be split. A packet's count byte is 0x80 plus the count less one: 0xFF for 128
    // pixels, 0x81 for 2.
    TTargaGraphic tga;
    tga.SetPixelFormat(TRasterPixelFormat::pf24bit);
    tga.SetSize(130, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 130; ++x) {
            uint8_t* p = tga.ScanLine(y) + 3 * x;
            // The third byte differs between the rows, 3 and then 4. With equal rows the
            // comparison at the end could not tell which row was written first.
            p[0] = 1, p[1] = 2, p[2] = uint8_t(3 + y);
        }
    TBytesStream out;
    tga.SaveToStream(out);
    const std::vector<uint8_t> bytes = out.ToBytes();
    // 18 header bytes, then two rows of two packets, each packet a count byte and three colour
    // bytes: 18 + 2 * 8 = 34. It has to be a fatal check because the lines below index into the
    // bytes.
    ASSERT_EQ(bytes.size(), 18u + 2 * 8);
    EXPECT_EQ(bytes[1], 0);   // no colour map
    EXPECT_EQ(bytes[2], 10);  // run-length true colour
    // Bytes 5 and 6 are the colour map's length, low byte first, and byte 7 is the size of a map
    // entry in bits. All are zero when there is no map.
    EXPECT_EQ(bytes[5] | bytes[6] << 8, 0);
    EXPECT_EQ(bytes[7], 0);
    EXPECT_EQ(bytes[16], 24);
    EXPECT_EQ(bytes[17], 0x20);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 18, bytes.end()),
              (std::vector<uint8_t>{0xFF, 1, 2, 3, 0x81, 1, 2, 3, 0xFF, 1, 2, 4, 0x81, 1, 2, 4}));
}

TEST(TargaWriter, FourBitBitmapGoesOutAsEightBitWithItsPalette) {
    TTargaGraphic tga;
    tga.SetPixelFormat(TRasterPixelFormat::pf4bit);
    tga.SetSize(3, 1);
    TRasterPalette palette;
    // Each entry has its own red and green, so a wrong index or swapped channels show up. Entry 10
    // is red 160, green 10, blue 7.
    for (int i = 0; i < 16; ++i) palette.Entries.push_back(TPaletteEntry{uint8_t(i * 16), uint8_t(i), 7, 0});
    tga.SetPalette(palette);
    // The high half of the byte is the left pixel: 0x5A gives 5 and then 10. The third pixel lies
    // in the next byte, which is not set here, so the expected 0 relies on SetSize handing out
    // zeroed rows.
    tga.ScanLine(0)[0] = 0x5A;  // pixels 5, 10, 0
    TBytesStream out;
    tga.SaveToStream(out);
    const std::vector<uint8_t> bytes = out.ToBytes();
    // Saving converts the graphic itself, not a copy: after the call the caller's bitmap has eight
    // bits per pixel.
    EXPECT_EQ(tga.PixelFormat(), TRasterPixelFormat::pf8bit);
    EXPECT_EQ(bytes[1], 1);
    EXPECT_EQ(bytes[2], 9);
    // The map is written with all 256 entries although only 16 were set, which makes 256 * 3 = 768
    // bytes between header and pixels.
    EXPECT_EQ(bytes[5] | bytes[6] << 8, 256);
    EXPECT_EQ(bytes[7], 24);
    EXPECT_EQ(bytes[16], 8);
    ASSERT_EQ(bytes.size(), 18u + 768 + 4);
    // Entry 10 as blue, green, red.
    EXPECT_EQ(bytes[18 + 30], 7);
    // Map entries take three bytes, so entry 10 starts 30 bytes after the 18-byte header.
    EXPECT_EQ(bytes[18 + 31], 10);
    EXPECT_EQ(bytes[18 + 32], 160);
    // A count byte with its top bit clear starts a literal packet, again holding the count less
    // one: 0x02 is followed by three separate indices.
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()), (std::vector<uint8_t>{0x02, 5, 10, 0}));
    // Read back, the same colours.
    TBytesStream in(bytes);
    TTargaGraphic back;
    back.LoadFromStream(in);
    // Pixel 1 holds index 10, so this checks the index and the blue, green, red order of the map
    // together.
    EXPECT_EQ(back.Pixel(1, 0), RGB(160, 10, 7));
}

// Every pixel layout, run-length or plain, reads back as it was written.
TEST(TargaWriter, RoundTripOfEveryLayout) {
    const TRasterPixelFormat formats[] = {TRasterPixelFormat::pf1bit, TRasterPixelFormat::pf8bit,
                                          TRasterPixelFormat::pf15bit, TRasterPixelFormat::pf24bit,
                                          TRasterPixelFormat::pf32bit};
    for (const TRasterPixelFormat format : formats)
        for (const bool compressed : {true, false}) {
            TTargaGraphic tga;
            tga.SetPixelFormat(format);
            // 37 is no multiple of 8, so a one-bit row ends in a partly used byte: five bytes hold
            // 40 bits, of which three are spare.
            tga.SetSize(37, 5);
            TRasterPalette palette;
            for (int i = 0; i < 256; ++i) palette.Entries.push_back(TPaletteEntry{uint8_t(i), uint8_t(255 - i), 9, 0});
            // The palette is set for each format in the list, but only the one-bit and eight-bit
            // layouts hold indices to look up in it.
            tga.SetPalette(palette);
            // The value changes after every seventh byte, so the rows mix runs with single pixels.
            // At 24 bits the first two pixels of row 0 are 0,0,0 and the third is 0,31,31, because
            // 7 is no multiple of 3.
            for (int y = 0; y < 5; ++y)
                for (int i = 0; i < tga.ScanLineSize(); ++i) tga.ScanLine(y)[i] = uint8_t(i / 7 * 31 + y * 3);
            // The colours are taken before saving because the writer may convert the bitmap in
            // place, as the four-bit test shows.
            std::vector<TColor> before;
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 37; ++x) before.push_back(tga.Pixel(x, y));
            TBytesStream out;
            tga.SaveTarga(out, compressed);
            TBytesStream in(out.ToBytes());
            TTargaGraphic back;
            back.LoadFromStream(in);
            ASSERT_EQ(back.Width(), 37);
            ASSERT_EQ(back.Height(), 5);
            int differing = 0;
            // Colours are compared rather than raw rows, so the test does not depend on the pixel
            // format the reader chooses. Pixel (2, 1) is found at 1 * 37 + 2 = 39.
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 37; ++x) differing += back.Pixel(x, y) != before[size_t(y) * 37 + size_t(x)];
            EXPECT_EQ(differing, 0) << "format " << int(format) << (compressed ? " run-length" : " plain");
        }
}

// Whatever the bitmap came from, ImageMagick reads the written file upright.
TEST(TargaWriter, ImageMagickReadsTheFileUpright) {
    // The shell's exit status tells whether the tool can be found. Without it the test is skipped,
    // not failed.
    if (std::system("command -v convert > /dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
    TScratchFolder scratch("tarvik-targa");
    for (const bool bottomUpSource : {false, true}) {
        // A file stored bottom-up and one stored top-down give the same bitmap.
        TTargaGraphic tga;
        tga.LoadFromFile(FixturePath(bottomUpSource ? "raster/formats/tga-rle-bottom.tga"
                                                    : "raster/formats/tga-rle-top.tga"));
        // Both passes use the same two paths, so the second pass overwrites the files of the
        // first.
        const std::string path = scratch.Path("written.tga"), rgb = scratch.Path("written.rgb");
        tga.SaveToFile(path);
        // The rgb: output is bare samples without a header, three bytes per pixel at depth 8. The
        // quotes keep a path with spaces in one piece.
        ASSERT_EQ(std::system(("convert '" + path + "' -depth 8 rgb:'" + rgb + "'").c_str()), 0);
        const std::vector<uint8_t> pixels = OlderReadFile(rgb);
        // The raw file carries no dimensions, so its length is the only check on them, and it must
        // hold before the loop indexes by the bitmap's width.
        ASSERT_EQ(pixels.size(), size_t(tga.Width()) * size_t(tga.Height()) * 3);
        int differing = 0;
        for (int y = 0; y < tga.Height(); ++y)
            for (int x = 0; x < tga.Width(); ++x) {
                const uint8_t* p = &pixels[(size_t(y) * size_t(tga.Width()) + size_t(x)) * 3];
                differing += tga.Pixel(x, y) != RGB(p[0], p[1], p[2]);
            }
        EXPECT_EQ(differing, 0) << (bottomUpSource ? "bottom-up source" : "top-down source");
    }
}

// --- PCX, portable maps ----------------------------------------------------------------------

TEST(PCXGraphic, ScreenCapturesAndRefusals) {
    std::vector<uint8_t> pcx = OlderReadFile(FixturePath("raster/formats/pcx-8.pcx"));
    // Only the first byte changes; the rest is still an ordinary PCX file. 205 in that place is
    // accepted as the screen capture variant, while 12 is refused below.
    pcx[0] = 205;
    TBytesStream scr(pcx);
    EXPECT_TRUE(TPCXGraphic::CanLoad(scr));
    TPCXGraphic graphic;
    // There is no rewind after CanLoad, so this load also depends on the content test leaving the
    // stream at its start.
    graphic.LoadFromStream(scr);
    EXPECT_EQ(graphic.Width(), 21);
    pcx[0] = 12;
    TBytesStream twelve(pcx);
    EXPECT_FALSE(TPCXGraphic::CanLoad(twelve));
    // A stream whose properties cannot be read is an error, not an empty picture.
    EXPECT_EQ(RaisedMessage<EInvalidGraphic>([&] { graphic.LoadFromStream(twelve); }),
              "Cannot load image. Invalid or unexpected PCX or SCR image format.");
}

TEST(PPMGraphic, TextBitmapsAndComments) {
    const std::string bitmap = "P1\n2 1\n1 0\n";
    TBytesStream one(std::vector<uint8_t>(bitmap.begin(), bitmap.end()));
    TPPMGraphic ppm;
    ppm.LoadFromStream(one);
    // In a P1 file 1 means black. The first pixel sits in the top bit, so "1 0" becomes 0x80, and
    // the palette has to map a set bit to black.
    EXPECT_EQ(ppm.ScanLine(0)[0], 0x80);
    EXPECT_EQ(ppm.Pixel(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(ppm.Pixel(1, 0), RGB(255, 255, 255));

    // The header is split by two comments, one ended by CR LF and one by LF alone. Past them the
    // numbers are width 3, height 1 and maximum 4, then the samples 0, 2 and 4.
    const std::string grey = "P2 3 # a comment\r\n# another\n1 4 0 2 4\n";
    TBytesStream two(std::vector<uint8_t>(grey.begin(), grey.end()));
    ppm.LoadFromStream(two);
    EXPECT_EQ(ppm.Width(), 3);
    EXPECT_EQ(ppm.MaxValue(), 4u);
    // Samples scaled by the maximum value: 0, 2 and 4 of 4.
    EXPECT_EQ(ppm.Pixel(0, 0), RGB(0, 0, 0));
    // 2 * 255 / 4 is 127.5, and the expected 128 shows that scaling rounds up here instead of
    // cutting off.
    EXPECT_EQ(ppm.Pixel(1, 0), RGB(128, 128, 128));
    EXPECT_EQ(ppm.Pixel(2, 0), RGB(255, 255, 255));

    // 4 x 4 pixels need 48 bytes and only three follow the header, so the load must raise an
    // error.
    const std::string shortData = "P6 4 4 255\nabc";
    TBytesStream three(std::vector<uint8_t>(shortData.begin(), shortData.end()));
    EXPECT_EQ(RaisedMessage<EInvalidGraphic>([&] { ppm.LoadFromStream(three); }), "Stream read error in PPM file.");
}

// --- CUT -------------------------------------------------------------------------------------

// 4 x 2: row 0 a run of four 3s (0x84 3), row 1 the literal bytes 0 1 2 3 (0x04 ...); each
// row led by its byte count and closed by 0.
std::vector<uint8_t> CUTPicture() {
    std::vector<uint8_t> b;
    OlderPutLE16(b, 4);
    OlderPutLE16(b, 2);
    OlderPutLE16(b, 0);
    // The leading count covers the packets and the closing zero: 0x84, 3, 0 are three bytes. The
    // top bit of 0x84 marks a run and the low seven bits give its length, 4.
    b.insert(b.end(), {3, 0, 0x84, 3, 0});
    b.insert(b.end(), {6, 0, 0x04, 0, 1, 2, 3, 0});
    return b;
}

// The palette file: highest index at 14, entries of three 16-bit values from 50; an entry that
// would cross into the next 512-byte block starts there instead (entry 162 at 1024, not 1022).
std::vector<uint8_t> CUTPalette() {
    std::vector<uint8_t> b(2048, 0);
    b[14] = 255;
    // Writes just the low byte of each 16-bit value; the high bytes stay zero from the fill.
    auto entry = [&](size_t at, uint8_t r, uint8_t g, uint8_t bl) { b[at] = r, b[at + 2] = g, b[at + 4] = bl; };
    entry(50, 10, 20, 30);       // 0
    entry(56, 40, 50, 60);       // 1
    entry(68, 200, 100, 0);      // 3
    // 50 + 77 * 6 = 512, so entry 76 ends exactly at the block's edge and nothing is skipped.
    // Entry 161 at 512 + 84 * 6 = 1016 ends at 1021, and the next would run from 1022 to 1027, so
    // it moves to 1024.
    entry(512, 1, 2, 3);         // 77
    entry(1016, 4, 5, 6);        // 161
    entry(1024, 7, 8, 9);        // 162
    return b;
}

TEST(CUTGraphic, WithAndWithoutItsPaletteFile) {
    TScratchFolder scratch("tarvik-cut");
    const std::string picture = scratch.Path("halo.cut");
    OlderWriteFile(picture, CUTPicture());
    TCUTGraphic cut;
    // The content test declines even a good CUT picture, so loading one rests on the caller
    // choosing the class. Dereferencing the temporary pointer gives an lvalue that lives until the
    // end of the statement.
    EXPECT_FALSE(TCUTGraphic::CanLoad(*std::make_unique<TBytesStream>(CUTPicture())));
    cut.LoadFromFile(picture);
    ASSERT_EQ(cut.Width(), 4);
    ASSERT_EQ(cut.Height(), 2);
    // The palette's name is derived from the picture's path and is set even when no such file
    // exists.
    EXPECT_EQ(cut.PaletteFile, scratch.Path("halo.pal"));
    // No palette file: a grey ramp.
    EXPECT_EQ(cut.Pixel(0, 0), RGB(3, 3, 3));
    EXPECT_EQ(cut.Pixel(1, 1), RGB(1, 1, 1));

    // The palette is written only after the first load, so the second load of the same object must
    // look for it again and replace the grey ramp.
    OlderWriteFile(scratch.Path("halo.pal"), CUTPalette());
    cut.LoadFromFile(picture);
    EXPECT_EQ(cut.Pixel(3, 0), RGB(200, 100, 0));
    EXPECT_EQ(cut.Pixel(1, 1), RGB(40, 50, 60));
    // The highest index, 255, gives 256 entries. The check is fatal because entries up to 162 are
    // read below.
    ASSERT_EQ(cut.Palette().Entries.size(), 256u);
    EXPECT_EQ(cut.Palette().Entries[77], (TPaletteEntry{1, 2, 3, 0}));
    EXPECT_EQ(cut.Palette().Entries[161], (TPaletteEntry{4, 5, 6, 0}));
    EXPECT_EQ(cut.Palette().Entries[162], (TPaletteEntry{7, 8, 9, 0}));
}

// --- RLA -------------------------------------------------------------------------------------

// A 2 x 2 RLA: active window 0..1 with bottom 0 < top 1, so the first stored row is the
// bottom one; each channel a run (count byte 1 = two equal bytes).
std::vector<uint8_t> RLAPicture(const char* Space) {
    std::vector<uint8_t> b(740, 0);
    // The header's numbers are stored high byte first, unlike those of the CUT bytes above.
    auto be16 = [&](size_t at, uint16_t v) { b[at] = uint8_t(v >> 8), b[at + 1] = uint8_t(v); };
    be16(10, 1);  // right
    be16(12, 0);  // bottom
    be16(14, 1);  // top
    be16(20, 3);  // channels
    be16(26, 0xFFFE);
    std::memcpy(&b[28], "1.0", 3);
    std::memcpy(&b[580], Space, std::strlen(Space));
    be16(658, 8);
    // The offset table follows the header with four bytes for each of the two rows. A row is three
    // channels of four bytes, so the rows start at 748 and 760.
    const uint32_t table = 740, row0 = table + 8, row1 = row0 + 12;
    for (const uint32_t offset : {row0, row1})
        for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(offset >> s));
    for (const uint8_t value : {10, 20}) {
        // Each channel is a 16-bit length of 2, the count byte 1 and the value, which spreads over
        // both pixels. The first stored row is 10, 11, 12 and the second 20, 21, 22.
        for (const uint8_t channel : {uint8_t(value), uint8_t(value + 1), uint8_t(value + 2)})
            b.insert(b.end(), {0, 2, 1, channel});
    }
    return b;
}

TEST(RLAGraphic, RGBLoadsBottomRowFirstAndXYZIsRefused) {
    TBytesStream rgb(RLAPicture("RGB"));
    EXPECT_TRUE(TRLAGraphic::CanLoad(rgb));
    TRLAGraphic rla;
    rla.LoadFromStream(rgb);
    ASSERT_EQ(rla.Width(), 2);
    ASSERT_EQ(rla.Height(), 2);
    EXPECT_TRUE(rla.BottomUp());
    // The first stored row has to come out as y = 1, the lower one.
    EXPECT_EQ(rla.Pixel(1, 1), RGB(10, 11, 12));
    EXPECT_EQ(rla.Pixel(0, 0), RGB(20, 21, 22));

    // Loading has moved the position, and the registry's content test needs the header in front of
    // it.
    rgb.SetPosition(0);
    EXPECT_EQ(FileFormatList().GraphicFromContent(rgb), TRLAGraphic::StaticClass());

    TBytesStream xyz(RLAPicture("xyz"));
    // The content test does not reject an unsupported colour space. The refusal comes from
    // ReadImageProperties, and LoadFromStream turns it into the error below.
    EXPECT_TRUE(TRLAGraphic::CanLoad(xyz));
    EXPECT_FALSE(rla.ReadImageProperties(xyz, 0));
    xyz.SetPosition(0);
    EXPECT_EQ(RaisedMessage<EInvalidGraphic>([&] { rla.LoadFromStream(xyz); }),
              "Cannot load image. Invalid or unexpected RLA image format.");
}

// --- SGI and Autodesk ------------------------------------------------------------------------

TEST(SGIGraphic, ContentTestWantsOneOrTwoBytesPerChannel) {
    std::vector<uint8_t> sgi = OlderReadFile(FixturePath("raster/formats/sgi-rgb.sgi"));
    TBytesStream good(sgi);
    EXPECT_TRUE(TSGIGraphic::CanLoad(good));
    // Byte 3 of the header is the number of bytes per channel.
    sgi[3] = 3;
    TBytesStream three(sgi);
    three.SetPosition(0);
    EXPECT_FALSE(TSGIGraphic::CanLoad(three));
    // A refusal must leave the position where it was, since the registry tries several readers on
    // one stream.
    EXPECT_EQ(three.GetPosition(), 0);
}

// 2 x 1 Autodesk picture: palette values of 6 bits are shifted up by 2 (63 becomes 252).
TEST(AutodeskGraphic, SixBitPaletteIsWidened) {
    std::vector<uint8_t> b;
    OlderPutLE16(b, 0x9119);
    OlderPutLE16(b, 2);
    OlderPutLE16(b, 1);
    OlderPutLE16(b, 0);
    OlderPutLE16(b, 0);
    b.insert(b.end(), {8, 0});
    // Pads the header to 32 bytes; the 768 palette bytes and then the pixels follow directly.
    b.resize(32, 0);
    std::vector<uint8_t> palette(768, 0);
    // Sets entry 1 only: 63, 0, 32 become 252, 0, 128 when shifted. The two pixels use indices 1
    // and 0.
    palette[3] = 63, palette[4] = 0, palette[5] = 32;
    b.insert(b.end(), palette.begin(), palette.end());
    b.insert(b.end(), {1, 0});
    TBytesStream stream(b);
    ASSERT_TRUE(TAutodeskGraphic::CanLoad(stream));
    EXPECT_EQ(FileFormatList().GraphicFromContent(stream), TAutodeskGraphic::StaticClass());
    TAutodeskGraphic cel;
    cel.LoadFromStream(stream);
    EXPECT_EQ(cel.Pixel(0, 0), RGB(252, 0, 128));
    EXPECT_EQ(cel.Pixel(1, 0), RGB(0, 0, 0));
    // Drops the last pixel, leaving 801 of 802 bytes. Header and palette are still whole, so the
    // error arises while reading the pixels.
    b.resize(b.size() - 1);
    TBytesStream truncated(b);
    EXPECT_EQ(RaisedMessage<EInvalidGraphic>([&] { cel.LoadFromStream(truncated); }),
              "Stream read error in Autodesk file.");
}

}  // namespace
}  // namespace tarvik
