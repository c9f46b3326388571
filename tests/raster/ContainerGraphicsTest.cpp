// The container readers on hand-made files (Photo CD and Paint Shop Pro have no Debian writer)
// and on variations of the tool-made fixtures; and the GIF reader's corners.
#include "raster/ContainerGraphics.h"
#include "raster/GIFGraphic.h"

#include "platform/rtl/Classes.h"
#include "support/FixturePaths.h"
#include "support/RaisedMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// The vector is sized from the stream before the single read, so the whole file lands in memory
// and a test can patch single bytes before wrapping it in a TBytesStream.
std::vector<uint8_t> ContainerFixtureBytes(const std::string& Name) {
    TFileStream f(FixturePath("raster/formats/" + Name), fmOpenRead);
    std::vector<uint8_t> bytes(size_t(f.GetSize()));
    f.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    return bytes;
}

// Low byte first: 0x0102 is appended as 02 01. The cast to uint8_t drops the higher bits, so no
// mask is needed.
void ContainerPutLE16(std::vector<uint8_t>& Out, uint16_t V) {
    Out.push_back(uint8_t(V));
    Out.push_back(uint8_t(V >> 8));
}
void ContainerPutLE32(std::vector<uint8_t>& Out, uint32_t V) {
    for (int s = 0; s < 32; s += 8) Out.push_back(uint8_t(V >> s));
}

// --- Photo CD --------------------------------------------------------------------------------

// An image pack: "PCD" at 2048, the orientation at 3586, the base image 96 sectors in as pairs
// of 768-byte luma rows and 384-byte rows of each chroma plane. Luma 128 with the neutral
// chroma (156, 137) is grey; the top-left 2 x 2 luma is 255.
std::vector<uint8_t> PhotoCDPack(uint8_t Orientation) {
    // These 196608 zero bytes fill the 96 sectors ahead of the picture. The loop below appends the
    // image data, so its first luma byte falls exactly at sector 96.
    std::vector<uint8_t> b(96 * 2048, 0);
    std::memcpy(&b[2048], "PCD_IPI", 7);
    b[3586] = Orientation;
    // 256 pairs of luma rows make 512 rows. Each pair takes 2 * 768 + 384 + 384 = 2304 bytes, with
    // one chroma sample for every 2 x 2 luma block.
    for (int pair = 0; pair < 256; ++pair) {
        std::vector<uint8_t> luma(2 * 768, 128);
        // Indexes 768 and 769 are the first two pixels of the pair's second row, which makes the
        // bright spot a square. One marked corner is enough to tell the turns apart.
        if (pair == 0) luma[0] = luma[1] = luma[768] = luma[769] = 255;
        b.insert(b.end(), luma.begin(), luma.end());
        b.insert(b.end(), 384, 156);
        b.insert(b.end(), 384, 137);
    }
    return b;
}

// The bright corner shows which way the picture was turned. Orientation 1 swaps width and height
// and moves the top left to the top right, a quarter turn clockwise; orientation 3 moves it to the
// bottom left, a quarter turn the other way.
TEST(PCDGraphic, BaseImageUprightAndTurned) {
    const struct {
        uint8_t Orientation;
        int Width, Height, BrightX, BrightY;
    } cases[] = {{0, 768, 512, 0, 0}, {1, 512, 768, 511, 0}, {3, 512, 768, 0, 767}};
    for (const auto& c : cases) {
        TBytesStream stream(PhotoCDPack(c.Orientation));
        // The stream is not rewound before the load below, so CanLoad must leave it in a state
        // from which LoadFromStream still works.
        ASSERT_TRUE(TPCDGraphic::CanLoad(stream));
        TPCDGraphic pcd;
        pcd.LoadFromStream(stream);
        ASSERT_EQ(pcd.Width(), c.Width) << int(c.Orientation);
        ASSERT_EQ(pcd.Height(), c.Height) << int(c.Orientation);
        const TColor bright = pcd.Pixel(c.BrightX, c.BrightY), grey = pcd.Pixel(c.Width / 2, c.Height / 2);
        // Green is compared with a margin instead of exact values, so the test does not depend on
        // the rounding of the colour conversion. The centre pixel has luma 128, far from the
        // bright corner.
        EXPECT_GT(GetGValue(bright), GetGValue(grey) + 50) << int(c.Orientation);
        // Neutral chroma stays grey.
        EXPECT_NEAR(GetRValue(grey), GetGValue(grey), 3);
        EXPECT_NEAR(GetBValue(grey), GetGValue(grey), 3);
    }
}

TEST(PCDGraphic, StreamWithoutSignaturesIsNoPhotoCD) {
    std::vector<uint8_t> b = PhotoCDPack(0);
    // Three changed letters turn "PCD_IPI" into "XYZ_IPI"; the rest of the pack keeps its valid
    // layout, so the refusal must come from the signature.
    std::memcpy(&b[2048], "XYZ", 3);
    TBytesStream stream(b);
    EXPECT_FALSE(TPCDGraphic::CanLoad(stream));
    TPCDGraphic pcd;
    // ReadImageProperties reports a foreign stream through its result, while LoadFromStream raises
    // for the same bytes. The rewind between them gives the load the stream from its start.
    EXPECT_FALSE(pcd.ReadImageProperties(stream, 2));
    stream.SetPosition(0);
    EXPECT_EQ(RaisedMessage<EInvalidGraphic>([&] { pcd.LoadFromStream(stream); }),
              "Cannot load image. Invalid or unexpected PCD image format.");
}

// --- Paint Shop Pro --------------------------------------------------------------------------

void PSPBlock(std::vector<uint8_t>& Out, uint16_t ID, const std::vector<uint8_t>& Data) {
    // The header is 10 bytes: marker, 16-bit ID and 32-bit length. The length counts Data alone,
    // so nested blocks must be complete before their parent is written.
    Out.insert(Out.end(), {'~', 'B', 'K', 0});
    ContainerPutLE16(Out, ID);
    ContainerPutLE32(Out, uint32_t(Data.size()));
    Out.insert(Out.end(), Data.begin(), Data.end());
}

// A layer block (version 5): its information chunk (size, name, type), then for a raster
// layer the channel information and one channel block each for red, green and blue.
std::vector<uint8_t> PSPLayer(uint8_t Type, const std::vector<std::vector<uint8_t>>& Channels) {
    // Everything that belongs to the layer is gathered in info first and wrapped as block 4 at the
    // end, because the outer length has to include the channel blocks.
    std::vector<uint8_t> info;
    const std::string name = Type == 1 ? "raster" : "vector";
    // The chunk size counts itself: 4 for this field, 2 for the name length, 6 letters, 1 for the
    // type and 8 trailing bytes give 21. A change to the fields below must be matched here.
    ContainerPutLE32(info, uint32_t(4 + 2 + name.size() + 1 + 8));
    ContainerPutLE16(info, uint16_t(name.size()));
    info.insert(info.end(), name.begin(), name.end());
    info.push_back(Type);
    info.resize(info.size() + 8, 0);
    if (Type == 1) {
        // Again a size that includes itself: 4 bytes here plus two 16-bit fields.
        ContainerPutLE32(info, 8);
        ContainerPutLE16(info, 1);
        ContainerPutLE16(info, uint16_t(Channels.size()));
        for (size_t c = 0; c < Channels.size(); ++c) {
            std::vector<uint8_t> channel;
            ContainerPutLE32(channel, 16);
            // The length is written twice, as stored and as unpacked size; the two agree because
            // the channel data is not compressed.
            ContainerPutLE32(channel, uint32_t(Channels[c].size()));
            ContainerPutLE32(channel, uint32_t(Channels[c].size()));
            ContainerPutLE16(channel, 0);
            // Channel numbers start at 1, so the order of Channels decides the colour: the first
            // vector is red, the second green, the third blue.
            ContainerPutLE16(channel, uint16_t(c + 1));
            channel.insert(channel.end(), Channels[c].begin(), Channels[c].end());
            PSPBlock(info, 5, channel);
        }
    }
    std::vector<uint8_t> block;
    PSPBlock(block, 4, info);
    return block;
}

// 2 x 1, 24 bits, 100 pixels per centimetre, uncompressed; a vector layer before the raster.
std::vector<uint8_t> PSPPicture() {
    // The signature field is 32 bytes long. The text with its line feed and 0x1A takes 27 of them,
    // and the zero fill supplies the other 5.
    std::vector<uint8_t> b(32, 0);
    std::memcpy(b.data(), "Paint Shop Pro Image File\n\x1a", 27);
    ContainerPutLE16(b, 5);
    ContainerPutLE16(b, 0);
    std::vector<uint8_t> attributes;
    // 46 is the length of the whole attribute data including this field; adding or removing a
    // field below changes it.
    ContainerPutLE32(attributes, 46);
    ContainerPutLE32(attributes, 2);
    ContainerPutLE32(attributes, 1);
    const double resolution = 100.0;
    // The double is copied in the byte order of the host, which matches the little-endian fields
    // around it on a little-endian machine.
    const auto* r = reinterpret_cast<const uint8_t*>(&resolution);
    attributes.insert(attributes.end(), r, r + 8);
    attributes.push_back(2);  // centimetres
    ContainerPutLE16(attributes, 0);   // no compression
    ContainerPutLE16(attributes, 24);
    ContainerPutLE16(attributes, 1);
    ContainerPutLE32(attributes, 1u << 24);
    attributes.push_back(0);
    ContainerPutLE32(attributes, 6);
    ContainerPutLE32(attributes, 0);
    ContainerPutLE16(attributes, 2);
    ContainerPutLE32(attributes, 0);
    PSPBlock(b, 0, attributes);
    // A type other than 1 gets no channel data, so the reader has to step over this layer by its
    // block length to reach the raster layer.
    std::vector<uint8_t> bank = PSPLayer(3, {});
    // The channels are planes, not pixels: the first values of the three planes form pixel (250,
    // 10, 20), the second values form (5, 6, 7).
    const std::vector<uint8_t> raster = PSPLayer(1, {{250, 5}, {10, 6}, {20, 7}});
    bank.insert(bank.end(), raster.begin(), raster.end());
    PSPBlock(b, 3, bank);
    return b;
}

// The format list gets bytes without a file name, so the class it returns must follow from the
// content.
TEST(ContainerContent, HandMadeFilesNameTheirReaders) {
    TBytesStream pcd(PhotoCDPack(0)), psp(PSPPicture());
    EXPECT_EQ(FileFormatList().GraphicFromContent(pcd), TPCDGraphic::StaticClass());
    EXPECT_EQ(FileFormatList().GraphicFromContent(psp), TPSPGraphic::StaticClass());
}

TEST(PSPGraphic, RasterLayerAfterVectorLayerAndResolution) {
    TBytesStream stream(PSPPicture());
    ASSERT_TRUE(TPSPGraphic::CanLoad(stream));
    TPSPGraphic psp;
    psp.LoadFromStream(stream);
    EXPECT_EQ(psp.Version(), 5u);
    // The file stores 100 pixels per centimetre and the reader reports them per inch: 100 * 2.54 =
    // 254.
    EXPECT_FLOAT_EQ(psp.XResolution(), 254.0f);
    EXPECT_FLOAT_EQ(psp.YResolution(), 254.0f);
    ASSERT_EQ(psp.Width(), 2);
    ASSERT_EQ(psp.Height(), 1);
    EXPECT_EQ(psp.Pixel(0, 0), RGB(250, 10, 20));
    EXPECT_EQ(psp.Pixel(1, 0), RGB(5, 6, 7));
}

// --- Photoshop and EPS -----------------------------------------------------------------------

TEST(PSDGraphic, DuotoneLoadsAsGreyAndCMYKWhiteIsWhite) {
    // Big-endian header: version 1, six reserved bytes, 1 channel, 1 row, 2 columns, 8 bits,
    // colour mode 8 for duotone.
    std::vector<uint8_t> b = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 8, 0, 8};
    b.insert(b.end(), {0, 0, 0, 4, 1, 2, 3, 4});  // duotone data, skipped
    b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 0});  // no resources, no layers
    b.insert(b.end(), {0, 0, 10, 200});           // raw
    TBytesStream stream(b);
    TPSDGraphic psd;
    psd.LoadFromStream(stream);
    EXPECT_EQ(psd.ColorScheme, csG);
    EXPECT_EQ(psd.Pixel(0, 0), RGB(10, 10, 10));
    EXPECT_EQ(psd.Pixel(1, 0), RGB(200, 200, 200));

    // Four channels of 255 (stored inverted: no ink) give white.
    std::vector<uint8_t> cmyk = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8, 0, 4};
    // Three empty 32-bit section lengths and a 16-bit compression of 0 make the 14 zeros; the four
    // samples of the single pixel follow.
    cmyk.insert(cmyk.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255});
    TBytesStream white(cmyk);
    // The object that held the duotone picture is used again, so the second load also has to
    // replace the earlier size and colour scheme.
    psd.LoadFromStream(white);
    EXPECT_EQ(psd.Pixel(0, 0), RGB(255, 255, 255));
}

TEST(EPSGraphic, PreviewOnlyWhenThereIsOne) {
    std::vector<uint8_t> eps = ContainerFixtureBytes("eps-preview.eps");
    TBytesStream with(eps);
    EXPECT_TRUE(TEPSGraphic::CanLoad(with));
    TEPSGraphic graphic;
    ASSERT_TRUE(graphic.ReadImageProperties(with, 0));
    EXPECT_EQ(graphic.ImageWidth(), 21u);
    // The offset of the preview and the TIFF bytes themselves stay in place, so the refusal
    // depends on the length field alone.
    eps[24] = eps[25] = eps[26] = eps[27] = 0;  // TIFF length 0
    TBytesStream without(eps);
    EXPECT_FALSE(TEPSGraphic::CanLoad(without));
    EXPECT_EQ(RaisedMessage<EInvalidGraphic>([&] { graphic.LoadFromStream(without); }),
              "Cannot load image. Invalid or unexpected EPS image format.");
}

// --- GIF -------------------------------------------------------------------------------------

// Where the first image descriptor of a GIF lies (behind the screen, its table, extensions).
size_t GIFDescriptorAt(const std::vector<uint8_t>& Bytes) {
    // The signature takes 6 bytes and the screen descriptor 7. If bit 7 of byte 10 is set, a
    // colour table of 3 * 2^(n + 1) bytes follows, n being the low three bits: n = 7 gives 768.
    size_t at = 13;
    if (Bytes[10] & 0x80) at += 3u << ((Bytes[10] & 7) + 1);
    while (Bytes[at] == 0x21) {
        // Skips the introducer and the label, then hops from one sub-block length to the next
        // until the zero terminator, which the last step passes. Indexes are not checked, so Bytes
        // must hold a complete descriptor.
        at += 2;
        while (Bytes[at] != 0) at += Bytes[at] + 1u;
        ++at;
    }
    return at;
}

TEST(GIFGraphic, CornersOfTheFormat) {
    TGIFGraphic plain;
    plain.LoadFromFile(FixturePath("raster/formats/gif-plain.gif"));
    const std::vector<uint8_t> original = ContainerFixtureBytes("gif-plain.gif");
    auto sameAsPlain = [&](const TGIFGraphic& g) {
        // The sizes are compared first, so the pixel loops never ask for a position outside either
        // picture.
        if (g.Width() != plain.Width() || g.Height() != plain.Height()) return false;
        for (int y = 0; y < g.Height(); ++y)
            for (int x = 0; x < g.Width(); ++x)
                if (g.Pixel(x, y) != plain.Pixel(x, y)) return false;
        return true;
    };

    std::vector<uint8_t> lower = original;
    lower[0] = 'g', lower[1] = 'i', lower[2] = 'f';
    TBytesStream lowerStream(lower);
    EXPECT_TRUE(TGIFGraphic::CanLoad(lowerStream));
    TGIFGraphic g;
    g.LoadFromStream(lowerStream);
    EXPECT_TRUE(sameAsPlain(g));
    EXPECT_EQ(g.Version(), 89u);

    // An image descriptor of width 0 takes the screen's width.
    std::vector<uint8_t> zeroWidth = original;
    const size_t at = GIFDescriptorAt(zeroWidth);
    // Guards the patch below: the width lies 5 bytes behind the 0x2C separator, after the 16-bit
    // left and top positions.
    ASSERT_EQ(zeroWidth[at], 0x2C);
    zeroWidth[at + 5] = zeroWidth[at + 6] = 0;
    TBytesStream zeroStream(zeroWidth);
    g.LoadFromStream(zeroStream);
    EXPECT_TRUE(sameAsPlain(g));

    // The signature survives in these 22 bytes, so CanLoad must also reject a stream for being too
    // short.
    TBytesStream tiny(std::vector<uint8_t>(original.begin(), original.begin() + 22));
    EXPECT_FALSE(TGIFGraphic::CanLoad(tiny));

    // g still holds the picture from the previous load; a file without an image has to leave it
    // empty.
    g.LoadFromFile(FixturePath("raster/formats/gif-extensions-only.gif"));
    EXPECT_TRUE(g.Empty());

    TGIFGraphic interlaced;
    interlaced.LoadFromFile(FixturePath("raster/formats/gif-interlaced.gif"));
    EXPECT_TRUE(interlaced.Interlaced());
    // Equality with the plain picture shows that the interlaced rows were put back in their
    // display order.
    EXPECT_TRUE(sameAsPlain(interlaced));
}

}  // namespace
}  // namespace tarvik
