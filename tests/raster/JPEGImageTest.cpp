/*
 * Checks how a JPEG image object moves between its two forms, the compressed bytes and the decoded
 * bitmap. Loading keeps bytes, DIBNeeded turns them into pixels, and an assigned bitmap is
 * compressed only when the image is saved. The helpers pass byte vectors through in-memory
 * streams, so the tests can compare whole files and stored blocks. Pixel checks after a JPEG round
 * trip allow a tolerance, since the coding is lossy. The tests and helpers are compiled only when
 * TARVIK_TEST_WITH_GUI is defined.
 */
#include "raster/JPEGImage.h"

#include "support/FixturePaths.h"
#include "support/RaisedMessage.h"

#include <gtest/gtest.h>

#ifdef TARVIK_TEST_WITH_GUI
#include "platform/gui/QtCanvas.h"
#endif

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {
namespace {

#ifdef TARVIK_TEST_WITH_GUI

std::vector<uint8_t> JPEGFixture(const std::string& Name) {
    TBytesStream bytes;
    TFileStream file(FixturePath("raster/") + Name, fmOpenRead);
    // A count of 0 asks for the whole stream, not for no bytes.
    bytes.CopyFrom(file, 0);
    return bytes.ToBytes();
}

// Takes a non-const image because saving can do work: an image that holds only a bitmap is
// compressed here.
std::vector<uint8_t> Saved(TJPEGImage& Image) {
    TBytesStream out;
    Image.SaveToStream(out);
    return out.ToBytes();
}

// Unlike Saved, this works on a const image and compresses nothing. An image without JPEG bytes
// gives just a count of 0.
std::vector<uint8_t> StoredBlock(const TJPEGImage& Image) {
    TBytesStream out;
    Image.WriteData(out);
    return out.ToBytes();
}

// The stream ends with this function, so whatever the image decodes later has to come from bytes
// it holds itself.
void LoadBytes(TJPEGImage& Image, const std::vector<uint8_t>& Bytes) {
    TBytesStream in(Bytes);
    Image.LoadFromStream(in);
}

// A bitmap of distinct colours per pixel.
std::unique_ptr<TBitmap> Pattern(int32_t Width, int32_t Height, TPixelFormat Format) {
    std::unique_ptr<TBitmap> b = NewBitmap(Width, Height, Format);
    // Red follows the column, green the row, and blue stays at 0x40. Pixel (39, 29) gives 39 * 37
    // = 1443, low byte 0xA3, and 29 * 53 = 1537, low byte 0x01, so the colour is 0x4001A3. Both
    // factors are odd, so values repeat only after 256 columns or rows.
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x) b->SetPixel(x, y, TColor(((x * 37) & 0xFF) | (((y * 53) & 0xFF) << 8) | 0x400000));
    return b;
}

class JPEGImageTest : public ::testing::Test {
protected:
    // Runs before each test, so the registration must bear being repeated within one process.
    void SetUp() override { RegisterQtGraphics(); }
};

TEST_F(JPEGImageTest, ANewImageIsEmptyWithTheDefaults) {
    TJPEGImage image;
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_EQ(image.CompressionQuality(), 90);
    EXPECT_FALSE(image.Grayscale());
    EXPECT_EQ(image.Performance(), jpBestQuality);
    EXPECT_EQ(image.PixelFormat(), jf24Bit);
    EXPECT_FALSE(image.ProgressiveDisplay());
    EXPECT_FALSE(image.ProgressiveEncoding());
    EXPECT_EQ(image.Scale(), jsFullSize);
    EXPECT_TRUE(image.Smoothing());
    EXPECT_EQ(StoredBlock(image), (std::vector<uint8_t>{0, 0, 0, 0}));
    // SaveToStream writes the bare file without a count, so an empty image leaves the stream empty
    // rather than holding four zero bytes.
    EXPECT_TRUE(Saved(image).empty());
    // Both setters are called through member pointers. The size belongs to the JPEG data, so each
    // must raise instead of resizing.
    for (auto resize : {&TJPEGImage::SetWidth, &TJPEGImage::SetHeight})
        EXPECT_EQ(RaisedMessage<EInvalidGraphicOperation>([&] { (image.*resize)(10); }),
                  "Cannot change the size of a JPEG image");
}

// Loading keeps the bytes: the size comes from the header, nothing is decoded, and saving
// writes the very bytes that were loaded.
TEST_F(JPEGImageTest, LoadingAndSavingNeverRecode) {
    const std::vector<uint8_t> photo = JPEGFixture("photo-800x600.jpg");
    TJPEGImage image;
    LoadBytes(image, photo);
    EXPECT_EQ(image.Width(), 800);
    EXPECT_EQ(image.Height(), 600);
    EXPECT_FALSE(image.Empty());
    EXPECT_EQ(image.Bitmap(), nullptr);
    EXPECT_EQ(Saved(image), photo);
    // The stored block: the count, then the bytes; read back the same.
    const std::vector<uint8_t> block = StoredBlock(image);
    ASSERT_EQ(block.size(), photo.size() + 4);
    TBytesStream in(block);
    TJPEGImage again;
    again.ReadData(in);
    EXPECT_TRUE(again.Equals(image));
    EXPECT_EQ(again.Height(), 600);

    // No bytes, or bytes that are no JPEG: a 0 x 0 image, no error until pixels are asked for.
    TJPEGImage none;
    LoadBytes(none, {});
    EXPECT_EQ(none.Width(), 0);
    EXPECT_TRUE(none.Empty());
    EXPECT_TRUE(Saved(none).empty());
    TJPEGImage junk;
    LoadBytes(junk, {1, 2, 3, 4, 5});
    EXPECT_EQ(junk.Width(), 0);
    EXPECT_THROW(junk.DIBNeeded(), EInvalidGraphic);
}

TEST_F(JPEGImageTest, AssignSharesTheDataAndEqualityComparesContent) {
    const std::vector<uint8_t> photo = JPEGFixture("photo-800x600.jpg");
    TJPEGImage a, b, c;
    LoadBytes(a, photo);
    b.Assign(a);
    c.Assign(a);
    EXPECT_EQ(b.Data(), a.Data());
    // The holders are a, b and c. Data has to return a reference here, as a returned copy would
    // count as a fourth.
    EXPECT_EQ(a.Data().use_count(), 3);
    EXPECT_TRUE(b.Equals(c));
    // Loading gives b data of its own, compared by content.
    LoadBytes(b, photo);
    // Loading replaces b's pointer instead of writing into the shared object, which would have
    // changed a and c as well.
    EXPECT_NE(b.Data(), a.Data());
    EXPECT_TRUE(b.Equals(a));
    LoadBytes(b, JPEGFixture("quads.jpg"));
    EXPECT_FALSE(b.Equals(a));
    // Without bytes, equal only when the data is shared.
    TJPEGImage e1, e2, e3;
    e2.Assign(e1);
    EXPECT_TRUE(e2.Equals(e1));
    EXPECT_FALSE(e3.Equals(e1));
    // A decoded bitmap is copied with the data.
    a.DIBNeeded();
    TJPEGImage d;
    d.Assign(a);
    ASSERT_NE(d.Bitmap(), nullptr);
    // The bytes may be shared but the bitmap may not: each image owns its pixels. The assertion
    // above guards the dereference below.
    EXPECT_NE(d.Bitmap(), a.Bitmap());
    EXPECT_EQ(d.Bitmap()->Pixel(10, 10), a.Bitmap()->Pixel(10, 10));
}

TEST_F(JPEGImageTest, CompressingBitmaps) {
    struct TCase {
        int32_t Width, Height;
        TPixelFormat Format;
        // Whether saving is expected to produce any JPEG bytes.
        bool Bytes;
    };
    // One row makes a JPEG too; no columns make none.
    const TCase cases[] = {{40, 30, pf24bit, true}, {40, 30, pf32bit, true}, {17, 1, pf24bit, true},
                           {1, 1, pf32bit, true},   {0, 5, pf24bit, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
        const std::unique_ptr<TBitmap> source = Pattern(c.Width, c.Height, c.Format);
        TJPEGImage image;
        image.Assign(*source);
        // Has to be checked before Saved, which is the call that compresses the bitmap.
        EXPECT_EQ(StoredBlock(image), (std::vector<uint8_t>{0, 0, 0, 0})) << "the block does not compress";
        const std::vector<uint8_t> bytes = Saved(image);
        ASSERT_EQ(!bytes.empty(), c.Bytes);
        if (!c.Bytes) continue;
        const TJPEGInfo info = ReadJPEGInfo(bytes.data(), bytes.size());
        EXPECT_EQ(info.Width, c.Width);
        EXPECT_EQ(info.Height, c.Height);
        // Read back, the colours are those of the bitmap within the coding's error.
        TJPEGImage back;
        LoadBytes(back, bytes);
        back.DIBNeeded();
        const TColor want = source->Pixel(c.Width - 1, c.Height - 1), got = back.Bitmap()->Pixel(c.Width - 1, c.Height - 1);
        // Shifts 0, 8 and 16 select red, green and blue, so each channel must lie within 24 of its
        // source value.
        for (int shift : {0, 8, 16}) EXPECT_NEAR(int((got >> shift) & 0xFF), int((want >> shift) & 0xFF), 24);
    }
    // Only 24 and 32-bit pixels compress.
    TRasterBitmap indexed;
    indexed.SetPixelFormat(TRasterPixelFormat::pf8bit);
    indexed.SetSize(8, 8);
    TJPEGImage image;
    // Assigning an unsupported format raises nothing yet; the error comes from Saved, and
    // afterwards the image must hold no partial JPEG.
    image.Assign(indexed);
    EXPECT_EQ(RaisedMessage<EInvalidGraphic>([&] { Saved(image); }), "Pixel format not supported");
    EXPECT_EQ(image.JPEGBytes()->GetSize(), 0);
}

// A progressive stream opens its first frame with SOF2 (FF C2), a baseline one with SOF0.
TEST_F(JPEGImageTest, ProgressiveEncodingWritesAProgressiveStream) {
    const std::unique_ptr<TBitmap> source = Pattern(64, 48, pf24bit);
    for (bool progressive : {false, true}) {
        TJPEGImage image;
        // The settings must be in place before Saved, where the encoding takes place.
        image.SetProgressiveEncoding(progressive);
        image.SetCompressionQuality(75);
        image.Assign(*source);
        const std::vector<uint8_t> bytes = Saved(image);
        bool sof0 = false, sof2 = false;
        // Stopping at i + 1 keeps the pair inside the vector, and empty output leaves both flags
        // false, which fails one expectation. In coded data JPEG follows an FF with a stuffed 00
        // or a restart marker, so the scan does not meet these frame markers there by chance.
        for (size_t i = 0; i + 1 < bytes.size(); ++i) {
            sof0 = sof0 || (bytes[i] == 0xFF && bytes[i + 1] == 0xC0);
            sof2 = sof2 || (bytes[i] == 0xFF && bytes[i + 1] == 0xC2);
        }
        EXPECT_EQ(sof2, progressive);
        EXPECT_EQ(sof0, !progressive);
    }
}

TEST_F(JPEGImageTest, ScaleAndGrayscaleDecode) {
    const std::vector<uint8_t> photo = JPEGFixture("photo-800x600.jpg");
    struct TCase {
        TJPEGScale Scale;
        int32_t Width, Height;
    };
    for (const TCase& c : {TCase{jsFullSize, 800, 600}, TCase{jsHalf, 400, 300}, TCase{jsQuarter, 200, 150},
                           TCase{jsEighth, 100, 75}}) {
        TJPEGImage image;
        image.SetScale(c.Scale);
        LoadBytes(image, photo);
        // The reported size already includes the scale: at one eighth, 800 x 600 reads as 100 x 75
        // with no pixels decoded.
        EXPECT_EQ(image.Width(), c.Width) << "before decoding";
        image.DIBNeeded();
        ASSERT_NE(image.Bitmap(), nullptr);
        EXPECT_EQ(image.Bitmap()->Width(), c.Width);
        EXPECT_EQ(image.Bitmap()->Height(), c.Height);
    }
    TJPEGImage image;
    LoadBytes(image, photo);
    image.DIBNeeded();
    const TColor colour = image.Bitmap()->Pixel(5, 5);
    // The sample must not be grey to begin with, or the channel comparisons after SetGrayscale
    // would prove nothing.
    EXPECT_NE(colour & 0xFF, (colour >> 16) & 0xFF) << "red above, blue below";
    image.SetGrayscale(true);
    EXPECT_EQ(image.Bitmap(), nullptr) << "the decoded bitmap follows the setting";
    // Changing the setting dropped the bitmap, so without this second decode the next line would
    // dereference null.
    image.DIBNeeded();
    const TColor grey = image.Bitmap()->Pixel(5, 5);
    EXPECT_EQ(grey & 0xFF, (grey >> 8) & 0xFF);
    EXPECT_EQ(grey & 0xFF, (grey >> 16) & 0xFF);
}

TEST_F(JPEGImageTest, ScaledDecodeTakesTheSmallestFactorThatCovers) {
    const std::vector<uint8_t> photo = JPEGFixture("photo-800x600.jpg");
    struct TCase {
        // The least size asked for, then the size expected. Both minimums must be met: for 201 x
        // 10 a quarter gives 200 columns, one too few, so 3/8 is taken although 1/8 would cover
        // the height. The result can still be smaller than asked when even the largest factor
        // falls short.
        int32_t MinWidth, MinHeight, Width, Height;
    };
    const TCase cases[] = {{190, 140, 200, 150},    // 1/4
                           {0, 0, 800, 600},        // full size
                           {200, 150, 200, 150},    // exactly 1/4
                           {201, 10, 300, 225},     // 3/8: width decides
                           {1, 1, 100, 75},         // 1/8, the smallest
                           {5000, 5000, 1600, 1200}};  // beyond every factor: the first (2/1)
    for (const TCase& c : cases) {
        const std::unique_ptr<TBitmap> b = DecodeJPEGScaled(photo.data(), photo.size(), c.MinWidth, c.MinHeight);
        EXPECT_EQ(b->PixelFormat(), pf32bit);
        EXPECT_EQ(b->Width(), c.Width) << c.MinWidth << "x" << c.MinHeight;
        EXPECT_EQ(b->Height(), c.Height) << c.MinWidth << "x" << c.MinHeight;
    }
    // The size argument ends the data, not the vector: only the first 100 bytes count, and a cut
    // stream must raise.
    EXPECT_THROW(DecodeJPEGScaled(photo.data(), 100, 0, 0), EInvalidGraphic);
}

TEST_F(JPEGImageTest, DrawingAndCopyingToABitmap) {
    TJPEGImage image;
    LoadBytes(image, JPEGFixture("quads.jpg"));  // 400 x 200: red, lime / blue, white
    TQtBitmap target(40, 20, pf24bit);
    // Shrinks the picture to a tenth each way, so target pixel (5, 5) falls near source (50, 50)
    // in the red quarter and (35, 15) near (350, 150) in the white one.
    image.Draw(*target.Canvas(), TRect{0, 0, 40, 20});
    // Compares channel by channel and ignores bits above the low 24.
    const auto near = [](TColor got, TColor want) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 24) return false;
        return true;
    };
    EXPECT_TRUE(near(target.Pixel(5, 5), clRed));
    EXPECT_TRUE(near(target.Pixel(35, 15), clWhite));
    TQtBitmap copy(1, 1, pf32bit);
    image.AssignTo(copy);
    EXPECT_EQ(copy.Width(), 400);
    // Row 190 of 200 lies in the lower left quarter. A copy stored upside down would show red
    // here.
    EXPECT_TRUE(near(copy.Pixel(10, 190), clBlue));
}

TEST_F(JPEGImageTest, TheRegistryKnowsTheClassByExtension) {
    // Extensions are looked up without their dot, and both spellings must give the same class,
    // which is then the key to the description.
    EXPECT_EQ(FileFormatList().GraphicFromExtension("jpg"), TJPEGImage::StaticClass());
    EXPECT_EQ(FileFormatList().GraphicFromExtension("jpeg"), TJPEGImage::StaticClass());
    EXPECT_EQ(FileFormatList().GetDescription(TJPEGImage::StaticClass()), "JPEG Image File");
}

#endif  // TARVIK_TEST_WITH_GUI

}  // namespace
}  // namespace tarvik
