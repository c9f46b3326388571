/*
 * Runs the graphic decoders on short hand-made packets and on strips and tiles taken from TIFF
 * fixtures, and compares the unpacked bytes with known results. DecodeOnce wraps one full init,
 * decode and end cycle; tests that need the moved pointers or several calls on one decoder call
 * Decode themselves. For the fixtures, StoredUnit fetches the packed bytes with the tables and
 * options their codec needs, and ReferenceRows supplies the expected pixels. Output is prefilled
 * with 0xEE where a test must tell written bytes from untouched ones.
 */
#include "raster/GraphicCompression.h"

#include "platform/rtl/Classes.h"
#include "raster/TIFFGraphic.h"
#include "support/FixturePaths.h"
#include "support/RaisedMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using TBytes = std::vector<uint8_t>;

// Runs one Decode over Packed into an output of Size bytes first filled with 0xEE.
TBytes DecodeOnce(TDecoder& D, TBytes Packed, int32_t Size, int32_t Unpacked = -1) {
    TBytes out(size_t(Size), 0xEE);
    // Decode takes both pointers by reference and may move them, so it gets local copies, and out
    // can still be returned whole.
    void* src = Packed.data();
    void* dst = out.data();
    D.DecodeInit();
    // A negative Unpacked asks for the full output. A smaller value leaves spare bytes behind the
    // requested amount, where an overrun would show.
    D.Decode(src, dst, int32_t(Packed.size()), Unpacked < 0 ? Size : Unpacked);
    D.DecodeEnd();
    return out;
}

// Length bytes differ by format. In PackBits 0xFE is -2 and repeats the next byte 3 times, while
// 0x02 copies 3 literals; in RLA the signs are reversed, so 0x01 repeats twice and 0xFE copies 2.
// In PSP 0x82 is a run of 0x82 - 0x80 = 2. ThunderScan packs two pixels to a byte: 0xC5 sets 5,
// 0x02 repeats it twice, and 0x45 adds 0, 1 and 1, giving 5 5 5 5 6 7.
TEST(Decoders, RunLengthPackets) {
    const struct {
        const char* What;
        // A factory, because the constructors take different arguments and every case needs a
        // fresh decoder.
        std::function<std::unique_ptr<TDecoder>()> Make;
        TBytes Packed;
        // Counted in the decoder's own unit: the 16-bit SGI case asks for 3 samples and gets 6
        // bytes.
        int32_t Unpacked;
        TBytes Want;  // Unpacked bytes, then one untouched 0xEE
    } cases[] = {
        {"PackBits: -128 skipped, run, literal", [] { return std::make_unique<TPackbitsRLEDecoder>(); },
         {0x80, 0xFE, 0x41, 0x02, 0x61, 0x62, 0x63}, 6, {0x41, 0x41, 0x41, 0x61, 0x62, 0x63, 0xEE}},
        {"PackBits: run cut to the output", [] { return std::make_unique<TPackbitsRLEDecoder>(); },
         {0x81, 0x07}, 3, {7, 7, 7, 0xEE}},
        {"PCX: 0xC0 pair writes nothing", [] { return std::make_unique<TPCXRLEDecoder>(); },
         {0xC0, 0x55, 0xC3, 0x07, 0x09}, 4, {7, 7, 7, 9, 0xEE}},
        {"SGI 8-bit: run, literal, end", [] { return std::make_unique<TSGIRLEDecoder>(8); },
         {0x03, 0x11, 0x82, 0x21, 0x22, 0x00, 0x05, 0x99}, 5, {0x11, 0x11, 0x11, 0x21, 0x22, 0xEE}},
        {"SGI 16-bit in file order", [] { return std::make_unique<TSGIRLEDecoder>(16); },
         {0x00, 0x02, 0x12, 0x34, 0x80, 0x01, 0xAB, 0xCD, 0x00, 0x00}, 3,
         {0x12, 0x34, 0x12, 0x34, 0xAB, 0xCD, 0xEE}},
        {"CUT: length skipped, run, literal, 0 ends", [] { return std::make_unique<TCUTRLEDecoder>(); },
         {0x09, 0x00, 0x83, 0x44, 0x02, 0x01, 0x02, 0x00, 0x81, 0x77}, 5, {0x44, 0x44, 0x44, 0x01, 0x02, 0xEE}},
        {"PSP: run, literal", [] { return std::make_unique<TPSPRLEDecoder>(); },
         {0x82, 0x0A, 0x02, 0x0B, 0x0C}, 4, {0x0A, 0x0A, 0x0B, 0x0C, 0xEE}},
        {"RLA: run, literal", [] { return std::make_unique<TRLADecoder>(); },
         {0x01, 0x0A, 0xFE, 0x0B, 0x0C}, 4, {0x0A, 0x0A, 0x0B, 0x0C, 0xEE}},
        {"TIFF LZW: clear, 65, end", [] { return std::make_unique<TTIFFLZWDecoder>(); },
         {0x80, 0x10, 0x60, 0x20}, 2, {0x41, 0xEE, 0xEE}},
        {"GIF LZW: codes after an early end still decode", [] { return std::make_unique<TGIFLZWDecoder>(2); },
         {0x4C, 0x05}, 2, {1, 2, 0xEE}},
        {"ThunderScan: new, repeat, 2-bit deltas", [] { return std::make_unique<TThunderDecoder>(6); },
         {0xC5, 0x02, 0x45}, 3, {0x55, 0x55, 0x67, 0xEE}},
    };
    for (const auto& c : cases) {
        auto d = c.Make();
        // The buffer has the size of Want, which is larger than what the packets produce. In the
        // TIFF LZW case 2 bytes are requested but the end code comes after one, so two bytes keep
        // 0xEE.
        EXPECT_EQ(DecodeOnce(*d, c.Packed, int32_t(c.Want.size()), c.Unpacked), c.Want) << c.What;
    }
}

TEST(Decoders, TargaRunsDecodeAndEncode) {
    // A run of 4 pixels where 2 are wanted writes 2; Source moves past the packet.
    TTargaRLEDecoder d(24);
    // 0x83 is a run of 0x83 - 0x80 + 1 = 4 pixels. The literal packet behind it must stay unread
    // once 2 pixels are written.
    TBytes packed{0x83, 1, 2, 3, 0x00, 9, 9, 9};
    TBytes out(9, 0xEE);
    void* src = packed.data();
    void* dst = out.data();
    d.Decode(src, dst, int32_t(packed.size()), 2);
    EXPECT_EQ(out, (TBytes{1, 2, 3, 1, 2, 3, 0xEE, 0xEE, 0xEE}));
    // The packet is consumed whole although half of its run was dropped: one length byte and three
    // colour bytes.
    EXPECT_EQ(static_cast<uint8_t*>(src), packed.data() + 4);

    // 130 equal pixels: runs of 128 and 2, 8 bytes; two different then equal pixels.
    const struct {
        // Pixels are 3 bytes each, matching the 24-bit decoder above. Packet lengths are stored
        // less one: 0xFF is a run of 128, 0x81 a run of 2, and 0x01 a literal of 2 pixels.
        TBytes Pixels;
        TBytes Want;
    } cases[] = {
        {[] {
             TBytes p;
             for (int i = 0; i < 130; ++i) p.insert(p.end(), {5, 6, 7});
             return p;
         }(),
         {0xFF, 5, 6, 7, 0x81, 5, 6, 7}},
        {{1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3}, {0x01, 1, 1, 1, 2, 2, 2, 0x81, 3, 3, 3}},
    };
    for (const auto& c : cases) {
        // Twice the pixel size is ample: even one packet per pixel would need 4 bytes for every 3.
        TBytes encoded(c.Pixels.size() * 2, 0);
        uint32_t stored = 0;
        d.Encode(const_cast<uint8_t*>(c.Pixels.data()), encoded.data(), uint32_t(c.Pixels.size() / 3), stored);
        // Encode returns the bytes it used in stored; cutting the buffer to that keeps the unused
        // zeros out of the comparison and out of the decode below.
        encoded.resize(stored);
        EXPECT_EQ(encoded, c.Want);
        TBytes back(c.Pixels.size());
        void* s = encoded.data();
        void* t = back.data();
        // The round trip passes the packed size in bytes but the unpacked size in pixels.
        d.Decode(s, t, int32_t(encoded.size()), int32_t(c.Pixels.size() / 3));
        EXPECT_EQ(back, c.Pixels);
    }
}

// Strip or tile Index of a TIFF fixture as stored.
struct TStoredUnit {
    TBytes Bytes;
    TBytes JPEGTables;
    // Bit fields for the fax decoders, left at 0 when the file lacks the tags.
    uint32_t T4Options = 0, T6Options = 0;
};
TStoredUnit StoredUnit(const std::string& Name, uint32_t Index) {
    TStoredUnit u;
    const std::string path = FixturePath("raster/tiff/" + Name);
    TFileStream f(path, fmOpenRead);
    TTIFFGraphic g;
    EXPECT_TRUE(g.ReadImageProperties(f, 999));
    // A tiled file keeps its data positions under other tags: 324 and 325 hold tile offsets and
    // byte counts, 273 and 279 those of strips. Index counts in whichever unit the file uses.
    const bool tiled = g.TileWidth() != 0;
    const auto offsets = g.ReadInt64Values(tiled ? 324 : 273);
    const auto counts = g.ReadInt64Values(tiled ? 325 : 279);
    // Tag 347 holds the JPEG tables shared by the strips; 292 and 293 are the T.4 and T.6 options.
    u.JPEGTables = g.ReadByteValues(347);
    u.T4Options = g.GetValue(292, 0);
    u.T6Options = g.GetValue(293, 0);
    // The checked at() makes an Index beyond the stored units throw instead of reading a wrong
    // position.
    u.Bytes.resize(counts.at(Index));
    // TIFF offsets count from the start of the file, and reading the tags has moved the stream.
    f.SetPosition(int64_t(offsets.at(Index)));
    f.ReadBuffer(u.Bytes.data(), int64_t(u.Bytes.size()));
    return u;
}

// The first Rows rows (Width pixels, 3 bytes each, Stride pixels apart) of the reference pixels.
TBytes ReferenceRows(const std::string& Name, uint32_t Rows, uint32_t Width, uint32_t Stride) {
    TFileStream f(FixturePath("raster/tiff/" + Name), fmOpenRead);
    TBytes all(size_t(f.GetSize()));
    f.ReadBuffer(all.data(), int64_t(all.size()));
    TBytes out;
    // Stride is the width of the whole picture, Width the part wanted. For a 16-pixel tile in a
    // 37-pixel picture, row r starts at byte r * 111 and contributes 48 bytes.
    for (uint32_t r = 0; r < Rows; ++r)
        out.insert(out.end(), all.begin() + r * Stride * 3, all.begin() + (r * Stride + Width) * 3);
    return out;
}

// Each codec is checked on unit 0, so the expected pixels begin at the top left corner of the
// reference picture.
TEST(Decoders, TIFFCodecsEqualTheUncompressedStrip) {
    // LZW strip of 4 rows, PackBits and deflate tiles of 16 x 16 (right of the image inside).
    {
        TStoredUnit u = StoredUnit("strip-lzw-mm.tif", 0);
        TTIFFLZWDecoder d;
        EXPECT_EQ(DecodeOnce(d, u.Bytes, 4 * 37 * 3), ReferenceRows("strip-lzw-mm.rgb", 4, 37, 37));
    }
    {
        TStoredUnit u = StoredUnit("tile-packbits-mm-big.tif", 0);
        TPackbitsRLEDecoder d;
        EXPECT_EQ(DecodeOnce(d, u.Bytes, 16 * 16 * 3), ReferenceRows("base.rgb", 16, 16, 37));
    }
    {
        TStoredUnit u = StoredUnit("tile-deflate-ii.tif", 0);
        TLZ77Decoder d(1, true);
        EXPECT_EQ(DecodeOnce(d, u.Bytes, 16 * 16 * 3), ReferenceRows("base.rgb", 16, 16, 37));
    }
    // The fax codings against the uncompressed bilevel strip.
    TStoredUnit plain = StoredUnit("bilevel.tif", 0);
    // 120 pixels at one bit each, the same width the fax decoders below are given.
    const int32_t rowBytes = 15;
    const int32_t rows = int32_t(plain.Bytes.size()) / rowBytes;
    const struct {
        const char* Name;
        std::function<std::unique_ptr<TDecoder>(int32_t Options)> Make;
        bool Fax4;
    } fax[] = {
        {"g3.tif", [](int32_t o) { return std::make_unique<TCCITTFax3Decoder>(o, false, false, 120); }, false},
        {"g3-2d.tif", [](int32_t o) { return std::make_unique<TCCITTFax3Decoder>(o, false, false, 120); }, false},
        {"g4.tif", [](int32_t o) { return std::make_unique<TCCITTFax4Decoder>(o, false, false, 120); }, true},
    };
    for (const auto& c : fax) {
        TStoredUnit u = StoredUnit(c.Name, 0);
        // Group 3 and Group 4 files keep their options under different tags, so the flag picks the
        // value that belongs to the decoder.
        auto d = c.Make(int32_t(c.Fax4 ? u.T6Options : u.T4Options));
        TBytes out = DecodeOnce(*d, u.Bytes, rows * rowBytes);
        EXPECT_EQ(out, TBytes(plain.Bytes.begin(), plain.Bytes.begin() + rows * rowBytes)) << c.Name;
    }
}

TEST(Decoders, CCITTRowsStayInsideTheirWidth) {
    // Modified Huffman, 16 pixels: white 2 (0111), black 10 (0000100), white 4 (1011).
    TCCITTMHDecoder whole(0, false, false, 16);
    // The codes join to 0111 0000 1001 011 and a padding bit, which is 0x70 0x96. Two white, ten
    // black and four white pixels give 0011 1111 1111 0000, black being 1.
    EXPECT_EQ(DecodeOnce(whole, {0x70, 0x96}, 2), (TBytes{0x3F, 0xF0}));
    // 8 pixels: the black run of 10 overshoots the row; libtiff's codec drops that run. Nothing
    // is written past the row's byte.
    TCCITTMHDecoder d(0, false, false, 8);
    EXPECT_EQ(DecodeOnce(d, {0x70, 0x80}, 2, 1), (TBytes{0x00, 0xEE}));
}

// JPEG is lossy, so the good strip is judged by its signal-to-noise ratio; the broken inputs are
// judged by the message they raise.
TEST(Decoders, JPEGStripsWithTheFileTables) {
    TStoredUnit u = StoredUnit("strip-jpeg-rgb.tif", 0);
    const TBytes& tables = u.JPEGTables;
    // Both factors are 1: the chroma planes have the full resolution.
    const uint8_t sub[2] = {1, 1};
    const TBytes want = ReferenceRows("strip-jpeg-rgb.rgb", 16, 37, 37);
    TTIFFJPEGDecoder d(1, csRGB, sub, tables.data(), int32_t(tables.size()));
    TBytes out = DecodeOnce(d, u.Bytes, int32_t(want.size()));
    double squares = 0;
    for (size_t i = 0; i < want.size(); ++i) squares += (double(out[i]) - want[i]) * (double(out[i]) - want[i]);
    // At least 40 dB, which means a mean squared error of at most 255 * 255 / 10000, about 6.5. A
    // perfect match would divide by zero and is rated 99 instead.
    EXPECT_GE(squares == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(want.size()) / squares), 40.0);

    // Not a whole number of lines; data cut short; tables that are not tables.
    TTIFFJPEGDecoder f(1, csRGB, sub, tables.data(), int32_t(tables.size()));
    // 16 rows of 111 bytes are 1776; one byte more is no multiple of the row. Each failing case
    // has its own decoder, because the exception leaves DecodeOnce before DecodeEnd.
    EXPECT_EQ(RaisedMessage([&] { DecodeOnce(f, u.Bytes, int32_t(want.size()) + 1); }), "Fractional JPEG scanline unsupported.");
    TTIFFJPEGDecoder t(1, csRGB, sub, tables.data(), int32_t(tables.size()));
    EXPECT_EQ(RaisedMessage([&] { DecodeOnce(t, TBytes(u.Bytes.begin(), u.Bytes.begin() + u.Bytes.size() / 2), int32_t(want.size())); }),
              "JPEG decompression error. Unexpected end of input.");
    // The strip's image data is passed where the tables belong. DecodeInit must already refuse it,
    // before any call to Decode.
    TTIFFJPEGDecoder b(1, csRGB, sub, u.Bytes.data(), int32_t(u.Bytes.size()));
    EXPECT_EQ(RaisedMessage([&] { b.DecodeInit(); }), "Bogus JPEG tables field.");
}

// The second constructor argument decides whether a decoder can start again on a new stream after
// one has ended. Both settings decode the same tile twice between one DecodeInit and one
// DecodeEnd.
TEST(Decoders, DeflateStreamEndStopsUnlessReset) {
    TStoredUnit u = StoredUnit("tile-deflate-ii.tif", 0);
    const int32_t size = 16 * 16 * 3;
    for (bool reset : {false, true}) {
        TLZ77Decoder d(1, reset);
        d.DecodeInit();
        TBytes first(size_t(size), 0xEE), second(size_t(size), 0xEE);
        void* s = u.Bytes.data();
        void* t = first.data();
        d.Decode(s, t, int32_t(u.Bytes.size()), size);
        EXPECT_EQ(d.ZLibResult(), 1);  // end of the stream
        // No output space is left, so the stream filled exactly the 768 bytes of the tile.
        EXPECT_EQ(d.AvailableOutput(), 0u);
        // Decode has moved both pointers, so the source is set back to the start of the same
        // packed tile and the target to a new buffer.
        s = u.Bytes.data();
        t = second.data();
        d.Decode(s, t, int32_t(u.Bytes.size()), size);
        // The second pass repeats the first exactly when reset is true; otherwise the ended stream
        // yields nothing and the fill bytes remain.
        EXPECT_EQ(second == first, reset) << "reset " << reset;
        if (!reset) {
            EXPECT_EQ(second, TBytes(size_t(size), 0xEE));
        }
        d.DecodeEnd();
    }
}

TEST(Decoders, ReverseTableMirrorsBits) {
    EXPECT_EQ(ReverseTable()[0x01], 0x80);
    EXPECT_EQ(ReverseTable()[0x03], 0xC0);
    EXPECT_EQ(ReverseTable()[0xFF], 0xFF);
    // An asymmetric pattern: 0010 1100 read backwards is 0011 0100, so swapping the two halves
    // alone would not pass.
    EXPECT_EQ(ReverseTable()[0x2C], 0x34);
}

}  // namespace
}  // namespace tarvik
