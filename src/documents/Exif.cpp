/*
 * Finds the Exif block of a JPEG, copies its main values into a TExifData, and turns or mirrors
 * images to match an orientation value. ReadExifData walks the file's leading segments, wraps the
 * block it finds in a tiny JPEG in memory and passes that to ReadExifDataFromBytes. There the
 * block is found again and its directories are checked before libexif parses it. The pixel
 * functions work on a packed TJPEGPixels buffer, and the TBitmap variants copy the bitmap into
 * such a buffer, change it and copy it back.
 */
#include "documents/Exif.h"

#include "documents/ShellFiles.h"
#include "platform/os/Graphics.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateUtils.h"

#include <libexif/exif-data.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarvik {

namespace exif_detail {

// The bytes of a JPEG read in order, from a file or from memory.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    // False unless the full Count was delivered. FindExifBlock gives up at the first false, so the
    // position after a failed call does not matter.
    virtual bool Read(void* Buffer, size_t Count) = 0;
    virtual bool Skip(size_t Count) = 0;
};

class TMemorySource : public TByteSource {
public:
    TMemorySource(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}
    bool Read(void* Buffer, size_t Count) override {
        // FPos never passes FSize, so the subtraction cannot wrap, while FPos + Count could for a
        // huge Count.
        if (Count > FSize - FPos) return false;
        // An empty Exif block asks for zero bytes with a buffer pointer that may be null, which
        // memcpy must not be given.
        if (Count > 0) std::memcpy(Buffer, FData + FPos, Count);
        FPos += Count;
        return true;
    }
    bool Skip(size_t Count) override {
        if (Count > FSize - FPos) return false;
        FPos += Count;
        return true;
    }

private:
    const uint8_t* FData;
    size_t FSize, FPos = 0;
};

// Holds a reference, so the stream must outlive the source. The size is taken once, at
// construction.
class TStreamSource : public TByteSource {
public:
    explicit TStreamSource(TStream& Stream) : FStream(Stream), FSize(Stream.GetSize()) {}
    bool Read(void* Buffer, size_t Count) override { return FStream.Read(Buffer, int64_t(Count)) == int64_t(Count); }
    bool Skip(size_t Count) override {
        const int64_t to = FStream.GetPosition() + int64_t(Count);
        // Checked before moving, so a segment length that points past the end of the file stops
        // the walk.
        if (to > FSize) return false;
        FStream.SetPosition(to);
        return true;
    }

private:
    TStream& FStream;
    int64_t FSize;
};

// Walks the markers from the start of the image to the first Exif APP1 segment and returns
// its TIFF block; empty when there is none before the image data or the walk breaks off.
std::vector<uint8_t> FindExifBlock(TByteSource& Source) {
    uint8_t b[2];
    if (!Source.Read(b, 2) || b[0] != 0xFF || b[1] != 0xD8) return {};
    uint8_t c = 0;
    if (!Source.Read(&c, 1)) return {};
    // At the top of each round c is the byte where a marker must begin; anything but 0xFF ends the
    // walk without a result.
    while (c == 0xFF) {
        uint8_t marker = 0;
        if (!Source.Read(&marker, 1)) return {};
        // TEM (0x01) and the restart markers 0xD0 to 0xD7 stand alone: no length follows, so the
        // next byte is already the next marker's start.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            if (!Source.Read(&c, 1)) return {};
            continue;
        }
        if (marker == 0xD9 || marker == 0xFF) return {};
        uint8_t l[2];
        if (!Source.Read(l, 2)) return {};
        // Big-endian, and it counts its own two bytes: 0x00 0x10 is 16, leaving 14 bytes of
        // content. A value below 2 would make the subtractions below wrap.
        const size_t length = size_t(l[0]) << 8 | l[1];
        if (length < 2) return {};
        // 8 is the two length bytes plus the six identifier bytes; a shorter APP1 segment cannot
        // hold the identifier and is skipped like other segments.
        if (marker == 0xE1 && length >= 8) {
            // The seventh byte stays zero, so strcmp ends inside the array even if the six bytes
            // read contain no NUL.
            char id[7] = {};
            if (!Source.Read(id, 6)) return {};
            if (std::strcmp(id, "Exif") == 0) {
                std::vector<uint8_t> block(length - 8);
                if (!Source.Read(block.data(), block.size())) return {};
                return block;
            }
            // Another kind of APP1 segment, such as XMP. The length and identifier are already
            // consumed, so 8 bytes are taken off here rather than 2.
            if (!Source.Skip(length - 8)) return {};
        } else if (!Source.Skip(length - 2)) {
            return {};
        }
        if (!Source.Read(&c, 1)) return {};
    }
    return {};
}

uint16_t Get16(const uint8_t* p, bool bigEndian) {
    return bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}
uint32_t Get32(const uint8_t* p, bool bigEndian) {
    // Each byte is widened to unsigned before shifting; as a plain int, a top byte of 0x80 or more
    // would run into the sign bit.
    return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                     : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The directory at Offset lies wholly inside the block (count, entries and next offset).
bool DirectoryFits(const std::vector<uint8_t>& Block, uint32_t Offset, bool BigEndian) {
    // The first 8 bytes are the TIFF header, so no directory can start there. The sums are done in
    // 64 bits because an Offset near 0xFFFFFFFF would wrap in 32.
    if (Offset < 8 || uint64_t(Offset) + 2 > Block.size()) return false;
    const uint64_t count = Get16(Block.data() + Offset, BigEndian);
    // Two bytes of count, 12 per entry, four for the next offset: a directory at 8 with 2 entries
    // needs 8 + 2 + 24 + 4 = 38 bytes.
    return uint64_t(Offset) + 2 + count * 12 + 4 <= Block.size();
}

// The TIFF header is sound and the first directory, and the Exif and GPS directories it
// points to, lie inside the block without pointing back at one another (a loop).
bool BlockSound(const std::vector<uint8_t>& Block) {
    // An empty block, which is how FindExifBlock reports that nothing was found, fails here too.
    // 'I' means little-endian, 'M' big-endian.
    if (Block.size() < 8 || (Block[0] != 'I' && Block[0] != 'M')) return false;
    const bool be = Block[0] == 'M';
    if (Get16(Block.data() + 2, be) != 42) return false;
    const uint32_t ifd0 = Get32(Block.data() + 4, be);
    if (!DirectoryFits(Block, ifd0, be)) return false;
    const uint16_t count = Get16(Block.data() + ifd0, be);
    // The four bytes after the last entry give the next directory's offset; one that names the
    // first directory again would be a loop.
    if (Get32(Block.data() + ifd0 + 2 + size_t(count) * 12, be) == ifd0) return false;
    std::vector<uint32_t> seen{ifd0};
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = Block.data() + ifd0 + 2 + size_t(i) * 12;
        const uint16_t tag = Get16(e, be), type = Get16(e + 2, be);
        // 34665 and 34853 are the tags that point to the Exif and GPS directories. Other entries,
        // and pointers not stored as a LONG, are passed over.
        if ((tag != 34665 && tag != 34853) || type != EXIF_FORMAT_LONG) continue;
        // A single LONG fits in the entry itself, in bytes 8 to 11, so this is the directory's
        // offset from the start of the block.
        const uint32_t at = Get32(e + 8, be);
        if (std::find(seen.begin(), seen.end(), at) != seen.end() || !DirectoryFits(Block, at, be)) return false;
        seen.push_back(at);
    }
    return true;
}

// The bytes of an ASCII entry as text: from the ANSI code page, without surrounding blanks,
// control characters and the closing NUL.
bool EntryText(ExifContent* Content, ExifTag Tag, std::string& Text) {
    ExifEntry* e = Content ? exif_content_get_entry(Content, Tag) : nullptr;
    if (!e || e->format != EXIF_FORMAT_ASCII || !e->data) return false;
    // The smaller of the byte size and the component count, so the view stays within the entry's
    // data.
    std::string_view raw(reinterpret_cast<const char*>(e->data), std::min<size_t>(e->size, e->components));
    size_t first = 0, last = raw.size();
    while (first < last && uint8_t(raw[first]) <= ' ') ++first;
    while (last > first && uint8_t(raw[last - 1]) <= ' ') --last;
    // Text is assigned only on success; callers rely on a missing entry leaving their value as it
    // was.
    Text = TCodePage::Ansi().ToUtf8(raw.substr(first, last - first));
    return true;
}

// An integer entry's first value (BYTE, SHORT, LONG and their signed forms).
bool EntryInteger(ExifContent* Content, ExifTag Tag, ExifByteOrder Order, int64_t& Value) {
    ExifEntry* e = Content ? exif_content_get_entry(Content, Tag) : nullptr;
    if (!e || !e->data || e->components < 1) return false;
    const size_t need = exif_format_get_size(e->format);
    // Ensures that one whole value is present before the reads below, which take up to four bytes.
    // A format without a known size gives 0 and is refused.
    if (need == 0 || e->size < need) return false;
    switch (e->format) {
        case EXIF_FORMAT_BYTE: Value = e->data[0]; return true;
        case EXIF_FORMAT_SBYTE: Value = int8_t(e->data[0]); return true;
        case EXIF_FORMAT_SHORT: Value = exif_get_short(e->data, Order); return true;
        case EXIF_FORMAT_SSHORT: Value = exif_get_sshort(e->data, Order); return true;
        case EXIF_FORMAT_LONG: Value = exif_get_long(e->data, Order); return true;
        case EXIF_FORMAT_SLONG: Value = exif_get_slong(e->data, Order); return true;
        default: return false;
    }
}

// The Count rationals of an entry that holds exactly that many; a zero denominator reads as 0.
bool EntryRationals(ExifContent* Content, ExifTag Tag, ExifByteOrder Order, size_t Count, double* Values) {
    ExifEntry* e = Content ? exif_content_get_entry(Content, Tag) : nullptr;
    if (!e || !e->data || e->format != EXIF_FORMAT_RATIONAL || e->components != Count || e->size < Count * 8)
        return false;
    for (size_t i = 0; i < Count; ++i) {
        // A rational is two 32-bit numbers, numerator then denominator, hence the step of 8 bytes.
        const ExifRational r = exif_get_rational(e->data + i * 8, Order);
        Values[i] = r.denominator == 0 ? 0.0 : double(r.numerator) / double(r.denominator);
    }
    return true;
}

// Lets unique_ptr release the libexif data on every return path.
struct TExifDataFree {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};

}  // namespace exif_detail

bool ParseExifDateTime(const std::string& Text, TDateTime& Value) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
    // %n stores how many characters were consumed and is not counted in the result, so six means
    // all numbers were read. Comparing used with the length refuses trailing text: "2023:05:14
    // 10:20:30" must consume all 19 characters.
    if (std::sscanf(Text.c_str(), "%d:%d:%d %d:%d:%d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6 ||
        size_t(used) != Text.size())
        return false;
    TDateTime date = 0, time = 0;
    if (!TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, s, 0, time)) return false;
    // A TDateTime counts days, with the time of day as the fraction, so the two parts add up.
    // Value is untouched on failure.
    Value = date + time;
    return true;
}

std::unique_ptr<TExifData> ReadExifDataFromBytes(const uint8_t* Data, size_t Size, TDateTime FileTime) {
    using namespace exif_detail;
    TMemorySource source(Data, Size);
    std::vector<uint8_t> block = FindExifBlock(source);
    // Must come before libexif sees the block; null tells the caller that there is no usable Exif
    // data.
    if (!BlockSound(block)) return nullptr;

    std::unique_ptr<ExifData, TExifDataFree> ed(exif_data_new());
    if (!ed) return nullptr;
    // Read what the file holds: no tags added or changed to follow the standard.
    exif_data_unset_option(ed.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_option(ed.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    // libexif expects the six identifier bytes in front of the TIFF block, and FindExifBlock has
    // stripped them.
    std::vector<uint8_t> app1(6 + block.size());
    std::memcpy(app1.data(), "Exif\0\0", 6);
    std::memcpy(app1.data() + 6, block.data(), block.size());
    exif_data_load_data(ed.get(), app1.data(), unsigned(app1.size()));
    const ExifByteOrder order = exif_data_get_byte_order(ed.get());

    auto result = std::make_unique<TExifData>();
    // The fallback. The two date entries below overwrite it in turn if they parse, so the original
    // date wins over the IFD0 date, and that over FileTime.
    result->DateTime = FileTime;
    ExifContent* ifd0 = ed->ifd[EXIF_IFD_0];
    ExifContent* exif = ed->ifd[EXIF_IFD_EXIF];
    ExifContent* gps = ed->ifd[EXIF_IFD_GPS];
    EntryText(ifd0, EXIF_TAG_MAKE, result->Make);
    EntryText(ifd0, EXIF_TAG_MODEL, result->Model);
    int64_t orientation = 0;
    // An unsigned LONG can reach 4294967295, so the value is clamped before it is narrowed to 32
    // bits.
    if (EntryInteger(ifd0, EXIF_TAG_ORIENTATION, order, orientation))
        result->Orientation = int32_t(std::clamp<int64_t>(orientation, INT32_MIN, INT32_MAX));
    std::string text;
    if (EntryText(ifd0, EXIF_TAG_DATE_TIME, text)) ParseExifDateTime(text, result->DateTime);
    if (EntryText(exif, EXIF_TAG_DATE_TIME_ORIGINAL, text)) ParseExifDateTime(text, result->DateTime);

    double lat[3], lon[3];
    // A position counts only if both coordinates are present as three rationals. The casts are
    // needed because libexif defines the GPS tags as plain numbers, not as ExifTag members.
    if (EntryRationals(gps, ExifTag(EXIF_TAG_GPS_LATITUDE), order, 3, lat) &&
        EntryRationals(gps, ExifTag(EXIF_TAG_GPS_LONGITUDE), order, 3, lon)) {
        result->HasGPSFix = true;
        // Degrees, minutes and seconds to decimal degrees: 52, 30, 36 gives 52 + 0.5 + 0.01 =
        // 52.51.
        result->Latitude = lat[0] + lat[1] / 60 + lat[2] / 3600;
        result->Longitude = lon[0] + lon[1] / 60 + lon[2] / 3600;
        // The stored numbers are unsigned, so the hemisphere comes from the reference letter;
        // without one the value stays positive, meaning north or east.
        if (EntryText(gps, ExifTag(EXIF_TAG_GPS_LATITUDE_REF), text) && text == "S") result->Latitude = -result->Latitude;
        if (EntryText(gps, ExifTag(EXIF_TAG_GPS_LONGITUDE_REF), text) && text == "W") result->Longitude = -result->Longitude;
    }
    double alt = 0;
    if (EntryRationals(gps, ExifTag(EXIF_TAG_GPS_ALTITUDE), order, 1, &alt)) {
        int64_t ref = 0;
        // Reference 1 means below sea level; a missing reference reads as above.
        result->Altitude = EntryInteger(gps, ExifTag(EXIF_TAG_GPS_ALTITUDE_REF), order, ref) && ref == 1 ? -alt : alt;
    }
    double hms[3];
    // Hours, minutes and seconds as a fraction of a day: 12:30:00 gives 0.5 + 30/1440, about
    // 0.5208.
    if (EntryRationals(gps, ExifTag(EXIF_TAG_GPS_TIME_STAMP), order, 3, hms))
        result->GPSTimeStamp = hms[0] / 24 + hms[1] / 1440 + hms[2] / 86400;
    // libexif was given the copy in app1, so the block can be moved out here.
    result->AllData = std::move(block);
    return result;
}

std::unique_ptr<TExifData> ReadExifData(const std::string& FileName) {
    using namespace exif_detail;
    TFileStream stream(FileName, fmOpenRead);
    TStreamSource source(stream);
    // Only the segments before the image are read from the file; the Exif block is then
    // decoded from memory.
    std::vector<uint8_t> block = FindExifBlock(source);
    if (block.empty()) return nullptr;
    // Start of image, then an APP1 marker, two length bytes filled in below, and the identifier:
    // the least that FindExifBlock accepts.
    std::vector<uint8_t> jpeg{0xFF, 0xD8, 0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    // The length counts itself (2) and the identifier (6). A block of 100 bytes gives 108, stored
    // as 0x00 0x6C; anything above 0xFFFF would not fit the two bytes.
    const size_t length = block.size() + 8;
    if (length > 0xFFFF) return nullptr;
    jpeg[4] = uint8_t(length >> 8);
    jpeg[5] = uint8_t(length);
    jpeg.insert(jpeg.end(), block.begin(), block.end());
    TDateTime modified = 0;
    FileModifiedTime(FileName, modified);
    return ReadExifDataFromBytes(jpeg.data(), jpeg.size(), modified);
}

// ---- orientation ----

void RotatePixels(TJPEGPixels& Pixels, int Turn) {
    // 1 is a quarter turn clockwise, -1 one counterclockwise, 2 or -2 a half turn; other values
    // leave the image unchanged.
    if (Turn != 1 && Turn != -1 && Turn != 2 && Turn != -2) return;
    const int32_t w = Pixels.Width, h = Pixels.Height;
    const size_t bpp = size_t(Pixels.Channels);
    std::vector<uint8_t> out(Pixels.Data.size());
    const bool half = Turn == 2 || Turn == -2;
    // Pixels per row in the result: a quarter turn makes the old height the new width. The target
    // index below depends on it.
    const int32_t nw = half ? w : h;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = Pixels.Data.data() + size_t(y) * size_t(w) * bpp;
        for (int32_t x = 0; x < w; ++x) {
            int32_t nx, ny;
            if (half) {
                nx = w - 1 - x;
                ny = h - 1 - y;
            } else if (Turn == 1) {  // the old left column, bottom to top, becomes the top row
                // In an image 3 wide and 2 high, the bottom left pixel (0, 1) goes to (0, 0) and
                // the top left (0, 0) to (1, 0).
                nx = h - 1 - y;
                ny = x;
            } else {  // the old right column, top to bottom, becomes the top row
                // In the same 3 by 2 image, the top right pixel (2, 0) goes to (0, 0).
                nx = y;
                ny = w - 1 - x;
            }
            std::memcpy(out.data() + (size_t(ny) * size_t(nw) + size_t(nx)) * bpp, row + size_t(x) * bpp, bpp);
        }
    }
    Pixels.Data = std::move(out);
    // Done last, because the loops above need the old dimensions.
    if (!half) std::swap(Pixels.Width, Pixels.Height);
}

// Works in place. Horizontal swaps left and right within each row; otherwise whole rows are
// swapped top to bottom.
void MirrorPixels(TJPEGPixels& Pixels, bool Horizontal) {
    const size_t bpp = size_t(Pixels.Channels), stride = size_t(Pixels.Width) * bpp;
    for (int32_t y = 0; y < Pixels.Height; ++y) {
        uint8_t* row = Pixels.Data.data() + size_t(y) * stride;
        if (Horizontal) {
            for (int32_t a = 0, b = Pixels.Width - 1; a < b; ++a, --b)
                std::swap_ranges(row + size_t(a) * bpp, row + size_t(a + 1) * bpp, row + size_t(b) * bpp);
        } else if (y < Pixels.Height / 2) {
            std::swap_ranges(row, row + stride, Pixels.Data.data() + size_t(Pixels.Height - 1 - y) * stride);
        }
    }
}

void ApplyExifOrientation(TJPEGPixels& Pixels, int Orientation) {
    switch (Orientation) {
        case 2: MirrorPixels(Pixels, true); break;
        case 3: RotatePixels(Pixels, 2); break;
        case 4: MirrorPixels(Pixels, false); break;
        // Swaps x and y: the clockwise turn sends (x, y) to (h - 1 - y, x) and the mirror makes
        // that (y, x). The order matters: mirroring first would give the result of case 7.
        case 5: RotatePixels(Pixels, 1); MirrorPixels(Pixels, true); break;
        case 6: RotatePixels(Pixels, 1); break;
        case 7: RotatePixels(Pixels, -1); MirrorPixels(Pixels, true); break;
        case 8: RotatePixels(Pixels, -1); break;
        default: break;
    }
}

// Copies row by row through ScanLine, so the buffer has no gaps between rows, as RotatePixels and
// MirrorPixels require.
TJPEGPixels BitmapPixels(const TBitmap& Bitmap) {
    TJPEGPixels p;
    p.Width = Bitmap.Width();
    p.Height = Bitmap.Height();
    p.Channels = Bitmap.PixelFormat() == pf32bit ? 4 : 3;
    const size_t stride = size_t(p.Width) * size_t(p.Channels);
    p.Data.resize(stride * size_t(p.Height));
    for (int32_t y = 0; y < p.Height; ++y) std::memcpy(p.Data.data() + size_t(y) * stride, Bitmap.ScanLine(y), stride);
    return p;
}

void SetBitmapPixels(TBitmap& Bitmap, const TJPEGPixels& Pixels) {
    Bitmap.SetSize(Pixels.Width, Pixels.Height);
    // The bitmap keeps its own pixel format, so the channel counts can differ and are converted
    // below.
    const size_t in = size_t(Pixels.Channels), out = Bitmap.PixelFormat() == pf32bit ? 4 : 3;
    for (int32_t y = 0; y < Pixels.Height; ++y) {
        const uint8_t* s = Pixels.Data.data() + size_t(y) * size_t(Pixels.Width) * in;
        uint8_t* d = Bitmap.ScanLine(y);
        if (in == out) {
            std::memcpy(d, s, size_t(Pixels.Width) * in);
            continue;
        }
        for (int32_t x = 0; x < Pixels.Width; ++x, s += in, d += out) {
            d[0] = s[0];
            // A single grey channel is repeated into all three colour bytes.
            d[1] = in == 1 ? s[0] : s[1];
            d[2] = in == 1 ? s[0] : s[2];
            // The source has no fourth channel to take over here, so the pixel is made opaque.
            if (out == 4) d[3] = 255;
        }
    }
}

void RotateBitmap(TBitmap& Bitmap, int Turn) {
    // Same test as in RotatePixels, made early to spare copying the bitmap twice for nothing.
    if (Turn != 1 && Turn != -1 && Turn != 2 && Turn != -2) return;
    TJPEGPixels p = BitmapPixels(Bitmap);
    RotatePixels(p, Turn);
    SetBitmapPixels(Bitmap, p);
}

void MirrorBitmap(TBitmap& Bitmap, bool Horizontal) {
    TJPEGPixels p = BitmapPixels(Bitmap);
    MirrorPixels(p, Horizontal);
    SetBitmapPixels(Bitmap, p);
}

void ApplyExifOrientation(TBitmap& Bitmap, int Orientation) {
    // 1 is the upright image and values outside 2 to 8 have no case in the pixel version, so the
    // bitmap is not copied at all.
    if (Orientation < 2 || Orientation > 8) return;
    TJPEGPixels p = BitmapPixels(Bitmap);
    ApplyExifOrientation(p, Orientation);
    SetBitmapPixels(Bitmap, p);
}

}  // namespace tarvik
