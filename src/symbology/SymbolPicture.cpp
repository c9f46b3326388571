/*
 * Keeps a picture as the bytes it was given and turns them into pixels only when drawing asks. New
 * content comes in through SetGraphic, which drops what was derived from the old bytes and stores
 * the new ones undecoded. Bitmap, IconMask, PictureSize and BitmapFor then fill mutable caches, so
 * these const calls do write to the object. Decode chooses by class name: BMP data goes to the DIB
 * reader here and then to the raster readers, icons through their directory, and the rest straight
 * to the raster readers. Saving writes the stored bytes, never the decoded pixels.
 */
#include "symbology/SymbolPicture.h"

#include "platform/rtl/Classes.h"
#include "platform/rtl/ComponentStream.h"
#include "platform/rtl/SysUtils.h"
#include "raster/PictureLoader.h"

#include <cstring>

namespace tarvik {

TARVIK_REGISTER_CLASS(TSymbolPicture, TObject) { c.DefineProperties(&TSymbolPicture::DefineProperties); }

// The last argument tells the filer whether there is a value to write, so an empty picture leaves
// "Data" out.
void TSymbolPicture::DefineProperties(TFiler& Filer) {
    Filer.DefineBinaryProperty(
        "Data", [this](TStream& S) { LoadFromStream(S); }, [this](TStream& S) { SaveToStream(S); }, !Empty());
}

namespace {

// Joining single bytes reads little-endian values at odd addresses and on any host. The top byte
// is made unsigned first, since 128 or more shifted by 24 would reach the sign bit of an int.
uint32_t U32(const uint8_t* P) { return P[0] | (P[1] << 8) | (P[2] << 16) | (static_cast<uint32_t>(P[3]) << 24); }
uint16_t U16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
// The inverse of U32, low byte first: 54 is written as the bytes 54, 0, 0, 0.
void Put32(std::vector<uint8_t>& B, uint32_t V) {
    for (int i = 0; i < 4; ++i) B.push_back(static_cast<uint8_t>(V >> (8 * i)));
}
void Put16(std::vector<uint8_t>& B, uint16_t V) {
    B.push_back(static_cast<uint8_t>(V));
    B.push_back(static_cast<uint8_t>(V >> 8));
}

// A view into the bytes given to ReadDib. Palette and Pixels own nothing and are valid only while
// those bytes stay in place; Palette stays null at 24 and 32 bits.
struct TDib {
    int32_t Width = 0;
    int32_t Height = 0;  // rows of pixels (an icon's header counts its mask rows too)
    bool TopDown = false;
    uint16_t Bits = 0;
    const uint8_t* Palette = nullptr;
    uint32_t PaletteCount = 0;
    const uint8_t* Pixels = nullptr;
};

// Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which need 4 words or
// 16 bytes.
size_t RowBytes(int32_t Width, int32_t Bits) { return ((static_cast<size_t>(Width) * Bits + 31) / 32) * 4; }

// The device-independent bitmap starting with its info header at Data; Pixels at PixelOffset
// from Data, or right after the palette when PixelOffset is 0.
bool ReadDib(const uint8_t* Data, size_t Size, size_t PixelOffset, bool Icon, TDib& Dib) {
    if (Size < 40) return false;
    const uint32_t headerSize = U32(Data);
    if (headerSize < 40 || headerSize > Size) return false;
    const int32_t width = static_cast<int32_t>(U32(Data + 4));
    int32_t height = static_cast<int32_t>(U32(Data + 8));
    Dib.Bits = U16(Data + 14);
    const uint32_t compression = U32(Data + 16);
    uint32_t colours = U32(Data + 32);
    // Bit fields of 32-bit bitmaps are read as B, G, R, X.
    if (compression != 0 && !(compression == 3 && Dib.Bits == 32)) return false;
    if (Dib.Bits != 1 && Dib.Bits != 4 && Dib.Bits != 8 && Dib.Bits != 24 && Dib.Bits != 32) return false;
    Dib.TopDown = height < 0;
    if (Dib.TopDown) height = -height;
    if (Icon) height /= 2;
    // Tested after the halving, so an icon whose height counts a single row is refused too. The
    // limit also bounds the sizes computed below: 16384 x 16384 pixels of 4 bytes make 1 GiB.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
    Dib.Width = width;
    Dib.Height = height;
    // With a 40-byte header the three colour masks, 12 bytes, stand between header and palette or
    // pixels; longer headers hold them inside.
    size_t paletteAt = headerSize + (compression == 3 && headerSize == 40 ? 12 : 0);
    if (Dib.Bits <= 8) {
        // A count of 0 means the full table, and a count beyond what the bits can index is cut to
        // it: at 8 bits 256 entries, or 1024 bytes.
        if (colours == 0 || colours > (1u << Dib.Bits)) colours = 1u << Dib.Bits;
        if (paletteAt + colours * 4 > Size) return false;
        Dib.Palette = Data + paletteAt;
        Dib.PaletteCount = colours;
        paletteAt += colours * 4;
    }
    const size_t pixelsAt = PixelOffset ? PixelOffset : paletteAt;
    const size_t need = RowBytes(width, Dib.Bits) * height;
    // The first test must come first: Size - pixelsAt is unsigned and would wrap round to a huge
    // number. Subtracting instead of adding need also keeps a large offset from overflowing.
    if (pixelsAt > Size || Size - pixelsAt < need) return false;
    Dib.Pixels = Data + pixelsAt;
    return true;
}

// Makes a top-down 24-bit bitmap. It checks no lengths itself, so Dib must come from a ReadDib
// call that returned true.
std::unique_ptr<TBitmap> DibPixels(const TDib& Dib) {
    std::unique_ptr<TBitmap> bitmap = NewBitmap(Dib.Width, Dib.Height, pf24bit);
    const size_t stride = RowBytes(Dib.Width, Dib.Bits);
    for (int32_t y = 0; y < Dib.Height; ++y) {
        // Bottom-up data holds the lowest row first: in a bitmap of 32 rows, output row 0 is read
        // from stored row 31.
        const uint8_t* row = Dib.Pixels + stride * (Dib.TopDown ? y : Dib.Height - 1 - y);
        uint8_t* out = bitmap->ScanLine(y);
        for (int32_t x = 0; x < Dib.Width; ++x) {
            const uint8_t* bgr;
            uint8_t direct[3];
            if (Dib.Bits >= 24) {
                const uint8_t* p = row + x * (Dib.Bits / 8);
                direct[0] = p[0], direct[1] = p[1], direct[2] = p[2];
                bgr = direct;
            } else {
                const int32_t bit = x * Dib.Bits;
                // The leftmost pixel sits in the highest bits of a byte. At 4 bits, x = 1 gives
                // bit 4 and a shift of 8 - 4 - 4 = 0, which takes the low half of the first byte.
                const uint32_t index = (row[bit / 8] >> (8 - Dib.Bits - bit % 8)) & ((1u << Dib.Bits) - 1);
                // A palette may be shorter than the bits can index; an index past its end takes
                // the first colour instead of reading beyond it.
                bgr = Dib.Palette + 4 * (index < Dib.PaletteCount ? index : 0);
            }
            std::memcpy(out + 3 * x, bgr, 3);
        }
    }
    return bitmap;
}

}  // namespace

std::unique_ptr<TBitmap> DecodeBmp(const uint8_t* Data, size_t Size) {
    if (Size < 14 + 40 || Data[0] != 'B' || Data[1] != 'M') return nullptr;
    TDib dib;
    const size_t offset = U32(Data + 10);
    // The file counts the offset from its own start, ReadDib from the info header 14 bytes later.
    // An offset of exactly 14 becomes 0, which makes ReadDib look for the pixels after the
    // palette.
    if (offset < 14 || !ReadDib(Data + 14, Size - 14, offset - 14, false, dib)) return nullptr;
    return DibPixels(dib);
}

// The headers take 14 + 40 = 54 bytes. A bitmap of 5 x 2 pixels has rows of 16 bytes, so its file
// has 54 + 32 = 86.
std::vector<uint8_t> EncodeBmp(const TBitmap& Bitmap) {
    const int32_t w = Bitmap.Width(), h = Bitmap.Height();
    const size_t stride = RowBytes(w, 24);
    std::vector<uint8_t> b;
    b.reserve(54 + stride * h);
    b.push_back('B');
    b.push_back('M');
    Put32(b, static_cast<uint32_t>(54 + stride * h));
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, static_cast<uint32_t>(w));
    Put32(b, static_cast<uint32_t>(h));
    Put16(b, 1);
    Put16(b, 24);
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    // The height was written as a positive number, which promises the bottom row first.
    for (int32_t y = h - 1; y >= 0; --y) {
        for (int32_t x = 0; x < w; ++x) {
            const TColor c = Bitmap.Pixel(x, y);
            b.push_back(GetBValue(c));
            b.push_back(GetGValue(c));
            b.push_back(GetRValue(c));
        }
        for (size_t i = static_cast<size_t>(w) * 3; i < stride; ++i) b.push_back(0);
    }
    return b;
}

// Pointers handed out by Bitmap and BitmapFor die here. A width of -1 means not measured yet,
// while 0 is a measured result.
void TSymbolPicture::Clear() {
    FClassName.clear();
    FData.clear();
    FDecoded = false;
    FBitmap.reset();
    FIconMask.clear();
    FWidth = FHeight = -1;
    FReduced.reset();
    FReduction = {};
}

void TSymbolPicture::Assign(const TSymbolPicture& Source) {
    // SetGraphic takes the class name by reference, so without this test its Clear would empty the
    // name it is about to store and the picture would be lost.
    if (&Source == this) return;
    SetGraphic(Source.FClassName, Source.FData);
}

void TSymbolPicture::SetBitmap(const TBitmap& Source) { SetGraphic("TBitmap", EncodeBmp(Source)); }

void TSymbolPicture::SetGraphic(const std::string& ClassName, std::vector<uint8_t> Data) {
    Clear();
    if (ClassName.empty()) return;
    // The stored form has one byte for the length of the name, so longer names are cut here and
    // SaveToStream can rely on it.
    FClassName = ClassName.substr(0, 255);
    FData = std::move(Data);
}

namespace {

// A picture of the raster readers, or null: the stored bytes come from project files, so a
// picture they cannot read only stays undrawn.
std::unique_ptr<TBitmap> ReadStoredPicture(const uint8_t* Data, size_t Size, int32_t OutputWidth = 0,
                                           int32_t OutputHeight = 0) {
    try {
        return ReadPictureData(Data, Size, OutputWidth, OutputHeight);
    } catch (const Exception&) {
        return nullptr;
    }
}

const uint8_t kPNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace

const TBitmap* TSymbolPicture::Bitmap() const {
    if (!FDecoded) Decode();
    return FBitmap.get();
}

// Holds one entry per pixel at y * width + x. It is empty for graphics other than icons and for
// icons holding a PNG file.
const std::vector<bool>& TSymbolPicture::IconMask() const {
    if (!FDecoded) Decode();
    return FIconMask;
}

// Points into FData without copying. Data of 1004 bytes that starts with the number 1000 is passed
// on from its fifth byte; any other start is passed whole.
void TSymbolPicture::ReaderData(const uint8_t*& Data, size_t& Size) const {
    Data = FData.data();
    Size = FData.size();
    // Graphics other than bitmaps write their file, some (JPEG) after a 32-bit count of its bytes.
    if (!IsBitmap() && Size > 4 && U32(Data) == Size - 4) Data += 4, Size -= 4;
}

void TSymbolPicture::PictureSize(int32_t& Width, int32_t& Height) const {
    if (FWidth < 0) {
        FWidth = FHeight = 0;
        const uint8_t* data = nullptr;
        size_t size = 0;
        ReaderData(data, size);
        // Once decoded, the bitmap itself gives the size. Icons need decoding because their file
        // may hold several images, and a header the reader cannot use falls back to decoding as
        // well.
        if (FDecoded || IsIcon() || !ReadPictureSize(data, size, FWidth, FHeight)) {
            const TBitmap* bitmap = Bitmap();
            FWidth = bitmap ? bitmap->Width() : 0;
            FHeight = bitmap ? bitmap->Height() : 0;
        }
    }
    Width = FWidth;
    Height = FHeight;
}

// Each factor loses its lowest set bit until one is left, so 6 becomes 4. Rounding down keeps the
// copy large enough for the output. A call that needs another reduction replaces the copy, which
// ends the life of the pointer returned before.
const TBitmap* TSymbolPicture::BitmapFor(int32_t Width, int32_t Height) const {
    int32_t width = 0, height = 0;
    PictureSize(width, height);
    TPictureReduction reduction;
    if (!IsIcon()) reduction = PictureReduction(width, height, Width, Height);
    // Powers of two: a zoom that changes the output a little reuses the reduced copy.
    for (int32_t* factor : {&reduction.X, &reduction.Y})
        while (*factor & (*factor - 1)) *factor &= *factor - 1;
    if (reduction.X <= 1 && reduction.Y <= 1) return Bitmap();
    if (!FReduced || FReduction.X != reduction.X || FReduction.Y != reduction.Y) {
        const uint8_t* data = nullptr;
        size_t size = 0;
        ReaderData(data, size);
        // A picture of 1000 x 600 with factors of 4 is read at 250 x 150.
        FReduced = ReadStoredPicture(data, size, width / reduction.X, height / reduction.Y);
        FReduction = reduction;
    }
    // Bitmaps of layouts only the bitmap decoder here reads draw at full size.
    return FReduced ? FReduced.get() : Bitmap();
}

bool IsReadableBmp(const uint8_t* Data, size_t Size) {
    if (Size < 14 + 40 || Data[0] != 'B' || Data[1] != 'M') return false;
    // What the bitmap decoder takes it checks by the header and the length of the pixels.
    TDib dib;
    const size_t offset = U32(Data + 10);
    if (offset >= 14 && ReadDib(Data + 14, Size - 14, offset - 14, false, dib)) return true;
    return ReadStoredPicture(Data, Size, 1, 1) != nullptr;
}

void TSymbolPicture::Decode() const {
    // Set before any attempt, so data that fails to decode is not tried again at each drawing.
    FDecoded = true;
    if (IsBitmap()) {
        FBitmap = DecodeBmp(FData.data(), FData.size());
        // Run-length and other compressed bitmaps.
        if (!FBitmap) FBitmap = ReadStoredPicture(FData.data(), FData.size());
    } else if (!IsIcon()) {
        // Metafiles have no reader here and stay undrawn.
        const uint8_t* d = nullptr;
        size_t size = 0;
        ReaderData(d, size);
        FBitmap = ReadStoredPicture(d, size);
    } else {
        // An icon file: a directory, then per image a DIB of colours followed by a 1-bit mask.
        const uint8_t* d = FData.data();
        const size_t size = FData.size();
        if (size < 6 + 16 || U16(d + 2) != 1 || U16(d + 4) == 0) return;
        const size_t count = U16(d + 4);
        size_t chosen = 0;
        // The directory is 6 bytes and then 16 per image. The second condition stops at the end of
        // the data when the count claims more entries; the last 32 x 32 image wins, else the first
        // image is used.
        for (size_t i = 0; i < count && 6 + 16 * (i + 1) <= size; ++i)
            if (d[6 + 16 * i] == 32 && d[6 + 16 * i + 1] == 32) chosen = i;
        const uint8_t* entry = d + 6 + 16 * chosen;
        const size_t length = U32(entry + 8), offset = U32(entry + 12);
        if (offset > size || size - offset < length) return;
        // Large icons hold a PNG file in place of the bitmap and its mask; its transparent parts
        // show as the pixels' own colour, as icons are drawn opaque.
        if (length >= sizeof kPNGSignature && std::memcmp(d + offset, kPNGSignature, sizeof kPNGSignature) == 0) {
            FBitmap = ReadStoredPicture(d + offset, length);
            return;
        }
        TDib dib;
        if (!ReadDib(d + offset, length, 0, true, dib)) return;
        FBitmap = DibPixels(dib);
        const size_t colourBytes = RowBytes(dib.Width, dib.Bits) * dib.Height;
        const size_t maskStride = RowBytes(dib.Width, 1);
        const uint8_t* mask = dib.Pixels + colourBytes;
        // Starts with no background anywhere, so an icon whose mask is cut short still draws,
        // fully opaque.
        FIconMask.assign(static_cast<size_t>(dib.Width) * dib.Height, false);
        if (static_cast<size_t>(d + offset + length - mask) < maskStride * dib.Height) return;
        for (int32_t y = 0; y < dib.Height; ++y) {
            const uint8_t* row = mask + maskStride * (dib.TopDown ? y : dib.Height - 1 - y);
            for (int32_t x = 0; x < dib.Width; ++x)
                FIconMask[static_cast<size_t>(y) * dib.Width + x] = (row[x / 8] >> (7 - x % 8)) & 1;
        }
    }
}

void TSymbolPicture::LoadFromStream(TStream& Stream) {
    Clear();
    const int64_t available = Stream.GetSize() - Stream.GetPosition();
    if (available <= 0) return;
    const uint8_t length = Stream.ReadValue<uint8_t>();
    std::string name(length, '\0');
    Stream.ReadBuffer(name.data(), length);
    std::vector<uint8_t> data;
    if (name == "TBitmap") {
        const uint32_t bytes = Stream.ReadValue<uint32_t>();
        // Tested before the resize, so a damaged count cannot ask for gigabytes. The picture was
        // cleared at the start and stays empty after the exception.
        if (bytes > Stream.GetSize() - Stream.GetPosition()) throw EReadError("Bitmap data is cut short");
        data.resize(bytes);
    } else {
        // Other graphics carry no count of this form, so they take everything up to the end of the
        // stream.
        data.resize(static_cast<size_t>(Stream.GetSize() - Stream.GetPosition()));
    }
    Stream.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
    SetGraphic(name, std::move(data));
}

void TSymbolPicture::SaveToStream(TStream& Stream) const {
    if (Empty()) return;
    const uint8_t length = static_cast<uint8_t>(FClassName.size());
    Stream.WriteValue(length);
    Stream.WriteBuffer(FClassName.data(), length);
    if (IsBitmap()) Stream.WriteValue(static_cast<uint32_t>(FData.size()));
    Stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

}  // namespace tarvik
