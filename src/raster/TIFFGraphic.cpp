/*
 * Reads classic and BigTIFF pictures whole, as a window, or by strip, tile and row, into 8-bit
 * samples. The directories are parsed here first; their tags set the layout and the colour
 * conversion, and libtiff is then opened on the same stream to decode. InitFromStream must succeed
 * before pixels are asked for. Decoding through libtiff leaves a strip, tile or row in
 * FDecodedData, ConvertUnitRows turns it into target samples, and the Place methods write blue,
 * green, red pixels. These steps share the stream position and that buffer, so calls on one object
 * must not overlap.
 */
#include "raster/TIFFGraphic.h"

#include "raster/JPEGCodec.h"
#include "raster/RasterReading.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace tarvik {

namespace tiffreader {

constexpr const char* kFormatName = "TIF/TIFF";
// The most decoded bytes per byte of file: well above what any codec reaches on real images
// (a blank fax page), far below what a forged header claims.
constexpr uint64_t kMaxExpansion = uint64_t(1) << 14;
// A directory chain longer than this is taken as damaged.
constexpr uint32_t kMaxDirectories = 65536;

// Bytes per value of a directory entry type. 0 marks an unknown type, which callers must test
// before dividing by it; types 16 to 18 are the 8-byte integers of BigTIFF.
uint32_t TypeSize(uint16_t DataType) {
    switch (DataType) {
        case 1: case 2: case 6: case 7: return 1;   // BYTE, ASCII, SBYTE, UNDEFINED
        case 3: case 8: return 2;                   // SHORT, SSHORT
        case 4: case 9: case 11: case 13: return 4; // LONG, SLONG, FLOAT, IFD
        case 5: case 10: case 12: case 16: case 17: case 18: return 8;
        default: return 0;
    }
}

// Size of one swappable unit of a type: rationals swap as two 32-bit halves.
uint32_t SwapUnit(uint16_t DataType) {
    return DataType == 5 || DataType == 10 ? 4 : TypeSize(DataType);
}

void SwapUnits(uint8_t* P, uint64_t Count, uint32_t Unit) {
    if (Unit < 2) return;
    for (uint64_t i = 0; i < Count; ++i, P += Unit) std::reverse(P, P + Unit);
}

// The samples of one pixel a colour scheme is made of: what the colour manager reads of a
// source pixel and writes of a target pixel, whatever the file's sample count says.
uint8_t SchemeSamples(TColorScheme Scheme) {
    switch (Scheme) {
        case csGA: return 2;
        case csRGB: case csBGR: case csCIELab: case csYCbCr: case csPhotoYCC: return 3;
        case csRGBA: case csBGRA: case csCMYK: return 4;
        default: return 1;
    }
}

[[noreturn]] void RaiseInvalid() { RaiseGraphicErrorFmt(gesInvalidImage, kFormatName); }
[[noreturn]] void RaiseCompression() { RaiseGraphicErrorFmt(gesCompression, kFormatName); }

// libtiff reports through global handlers; the failure is raised from the call that failed.
// A warning of the JPEG codec (data ended early) fails the strip it came from.
thread_local bool JPEGWarned = false;
void QuietError(const char*, const char*, va_list) {}
// A JPEG warning does not make libtiff's read call fail, so it is kept in a flag that the decoding
// methods clear before reading and test afterwards. The flag is per thread because the handlers
// are shared by the whole process.
void NoteWarning(const char* Module, const char*, va_list) {
    if (Module && std::strstr(Module, "JPEG")) JPEGWarned = true;
}

}  // namespace tiffreader

using namespace tiffreader;

// libtiff opened on the reader's stream, offsets measured from FBasePosition.
struct TTIFFGraphic::TLibTIFF {
    TStream* Stream = nullptr;
    int64_t Base = 0;
    TIFF* Tif = nullptr;
    std::vector<uint8_t> Planes;
    std::vector<uint32_t> RGBA;
    // TIFFClose runs in the destructor body, while the members its callbacks use still exist.
    // Stream belongs to the caller and must outlive this object.
    ~TLibTIFF() {
        if (Tif) TIFFClose(Tif);
    }

    static tsize_t Read(thandle_t H, tdata_t Buffer, tsize_t Size) {
        auto* self = static_cast<TLibTIFF*>(H);
        const int64_t n = self->Stream->Read(Buffer, Size);
        return n < 0 ? 0 : tsize_t(n);
    }
    static tsize_t Write(thandle_t, tdata_t, tsize_t) { return 0; }
    // Translates between libtiff's offsets, which start at the TIFF header, and stream positions:
    // with Base 100, offset 8 becomes position 108 and 8 is returned. A target before Base is
    // refused with -1. The signed casts let a relative offset go backwards.
    static toff_t Seek(thandle_t H, toff_t Offset, int Whence) {
        auto* self = static_cast<TLibTIFF*>(H);
        int64_t to = 0;
        if (Whence == SEEK_SET) to = self->Base + int64_t(Offset);
        else if (Whence == SEEK_CUR) to = self->Stream->GetPosition() + int64_t(Offset);
        else to = self->Stream->GetSize() + int64_t(Offset);
        if (to < self->Base) return toff_t(-1);
        return toff_t(self->Stream->Seek(to, TSeekOrigin::soBeginning) - self->Base);
    }
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t H) {
        auto* self = static_cast<TLibTIFF*>(H);
        return toff_t(std::max<int64_t>(0, self->Stream->GetSize() - self->Base));
    }
    static int Map(thandle_t, tdata_t*, toff_t*) { return 0; }
    static void Unmap(thandle_t, tdata_t, toff_t) {}
};

namespace {
std::unique_ptr<TGraphic2> NewTIFFGraphic() { return std::make_unique<TTIFFGraphic>(); }
bool TIFFCanLoad(TStream& Stream) { return TTIFFGraphic::CanLoad(Stream); }
}  // namespace

TGraphicClass TTIFFGraphic::StaticClass() {
    static const TGraphicClassInfo info{"TTIFFGraphic", TGraphic2::StaticClass(), &TIFFCanLoad, &NewTIFFGraphic};
    return &info;
}

namespace tiffreader {

// The tile buffers of windowed drawing outlive the reader that used them: every draw opens a
// new reader, and memory handed back to the system after each draw would be faulted in page by
// page again by the next, which costs about as much as decoding. At most this much waits.
constexpr size_t kPooledTileBytes = size_t(32) << 20;

// Lock guards Buffers and Bytes. Bytes is the sum of the capacities of the waiting buffers, not of
// their sizes, and stays at or below kPooledTileBytes.
struct TTileBufferPool {
    std::mutex Lock;
    std::vector<std::vector<uint8_t>> Buffers;
    size_t Bytes = 0;
};

TTileBufferPool& TileBufferPool() {
    static TTileBufferPool Pool;
    return Pool;
}

// Returns a buffer of Size bytes, reusing the one handed in last. Its contents may be left over
// from another tile, so the caller has to write what it reads. A reused buffer that is too small
// is dropped first, because growing it would copy old pixels for nothing.
std::vector<uint8_t> TakeTileBuffer(size_t Size) {
    TTileBufferPool& pool = TileBufferPool();
    std::vector<uint8_t> buffer;
    {
        const std::lock_guard<std::mutex> hold(pool.Lock);
        if (!pool.Buffers.empty()) {
            buffer = std::move(pool.Buffers.back());
            pool.Buffers.pop_back();
            pool.Bytes -= buffer.capacity();
        }
    }
    if (buffer.capacity() < Size) buffer = std::vector<uint8_t>();
    buffer.resize(Size);
    return buffer;
}

// Keeps the buffer if the pool stays within its limit, otherwise leaves it with the caller's
// vector. With 30 MB waiting, a 1 MB buffer is kept and a 4 MB one is not.
void GiveTileBuffer(std::vector<uint8_t>&& Buffer) {
    TTileBufferPool& pool = TileBufferPool();
    const std::lock_guard<std::mutex> hold(pool.Lock);
    if (Buffer.capacity() == 0 || pool.Bytes + Buffer.capacity() > kPooledTileBytes) return;
    pool.Bytes += Buffer.capacity();
    pool.Buffers.push_back(std::move(Buffer));
}

}  // namespace tiffreader

// Tiles decoded for one window of a drawing that a later window still meets, as blue, green,
// red, 0xFF rows of the tile width.
struct TTIFFGraphic::TKeptTiles {
    std::unordered_map<uint32_t, std::vector<uint8_t>> Tiles;
    TJPEGTileDecoder Decoder;
    std::vector<uint8_t> Stream, Samples;
    ~TKeptTiles() {
        for (auto& [unit, pixels] : Tiles) GiveTileBuffer(std::move(pixels));
    }
};

TTIFFGraphic::TTIFFGraphic() = default;
TTIFFGraphic::~TTIFFGraphic() = default;

// Tests the byte order mark, version 42 with a 4-byte offset or 43 with offset size 8 and a zero
// word, and a first directory offset that lies inside the data. The stream returns to where it
// stood.
bool TTIFFGraphic::CanLoad(TStream& Stream) {
    const int64_t start = Stream.GetPosition();
    const int64_t size = Stream.GetSize();
    bool result = false;
    if (size - start > 4) {
        uint8_t h[16] = {};
        const int64_t got = Stream.Read(h, 16);
        const bool ii = h[0] == 'I' && h[1] == 'I', mm = h[0] == 'M' && h[1] == 'M';
        auto u16 = [&](int at) { return mm ? uint16_t(h[at] << 8 | h[at + 1]) : uint16_t(h[at + 1] << 8 | h[at]); };
        // Builds an n-byte number in the file's byte order, least significant byte first. For the
        // MM bytes 00 00 00 08, i = 0 takes the last byte and gives 8; for II it would take the
        // first.
        auto un = [&](int at, int n) {
            uint64_t v = 0;
            for (int i = 0; i < n; ++i) v |= uint64_t(h[at + (mm ? n - 1 - i : i)]) << (8 * i);
            return v;
        };
        if ((ii || mm) && got >= 8) {
            const uint16_t version = u16(2);
            if (version == 42) result = un(4, 4) < uint64_t(size - start);
            else if (version == 43 && got >= 16 && u16(4) == 8 && u16(6) == 0)
                result = un(8, 8) < uint64_t(size - start);
        }
    }
    Stream.SetPosition(start);
    return result;
}

uint16_t TTIFFGraphic::Swap16(uint16_t V) const {
    return (Options & ioBigEndian) ? uint16_t(V >> 8 | V << 8) : V;
}
uint32_t TTIFFGraphic::Swap32(uint32_t V) const { return (Options & ioBigEndian) ? ByteSwap32(V) : V; }
uint64_t TTIFFGraphic::Swap64(uint64_t V) const {
    if (Options & ioBigEndian) ByteSwap64InPlace(&V);
    return V;
}

// Reads the directory at Offset, measured from FBasePosition, into FIFD and returns the offset of
// the next one, 0 at the end of the chain. It replaces the previous directory and sets FImageWidth
// and FImageHeight, which ReadImageProperties uses to compare directories.
uint64_t TTIFFGraphic::ReadDirectory(uint64_t Offset) {
    const int64_t size = FStream->GetSize();
    if (Offset > uint64_t(size)) RaiseInvalid();
    FStream->SetPosition(FBasePosition + int64_t(Offset));
    uint64_t count = 0;
    if (FBigTiff) count = Swap64(FStream->ReadValue<uint64_t>());
    else count = Swap16(FStream->ReadValue<uint16_t>());
    const uint32_t entrySize = FBigTiff ? 20 : 12;
    // The entries must lie in the file before room is made for them.
    if (count > uint64_t(size - FStream->GetPosition()) / entrySize) RaiseInvalid();
    FIFDCount = int64_t(count);
    FIFD.assign(count, {});
    std::vector<uint8_t> raw(count * entrySize);
    FStream->ReadBuffer(raw.data(), int64_t(raw.size()));
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* e = raw.data() + i * entrySize;
        TBigIFDEntry& d = FIFD[i];
        std::memcpy(&d.Tag, e, 2);
        std::memcpy(&d.DataType, e + 2, 2);
        if (FBigTiff) {
            std::memcpy(&d.DataLength, e + 4, 8);
            std::memcpy(&d.Offset, e + 12, 8);
        } else {
            uint32_t n = 0;
            std::memcpy(&n, e + 4, 4);
            d.DataLength = n;
            // The 4-byte value field of a classic entry goes into the first bytes of the zeroed
            // 64-bit Offset, so that inline values start at &Offset in both formats.
            d.Offset = 0;
            std::memcpy(&d.Offset, e + 8, 4);
        }
    }
    uint64_t next = 0;
    if (FBigTiff) next = Swap64(FStream->ReadValue<uint64_t>());
    else next = Swap32(FStream->ReadValue<uint32_t>());
    // Order matters: tags must be in machine order before they are sorted, and sorted before
    // GetValue can search them.
    if (Options & ioBigEndian) SwapDirectory();
    SortDirectory();
    FImageWidth = GetValue(256, 0);
    FImageHeight = GetValue(257, 0);
    return next;
}

void TTIFFGraphic::SwapDirectory() {
    for (TBigIFDEntry& d : FIFD) {
        d.Tag = uint16_t(d.Tag >> 8 | d.Tag << 8);
        d.DataType = uint16_t(d.DataType >> 8 | d.DataType << 8);
        if (FBigTiff) ByteSwap64InPlace(&d.DataLength);
        else d.DataLength = ByteSwap32(uint32_t(d.DataLength));
        const uint64_t total = d.DataLength * TypeSize(d.DataType);
        // Values that fit the field are swapped one by one; otherwise the field is an offset and
        // is swapped as one number. Two SHORTs in a classic file make 4 bytes, so two 2-byte
        // swaps; three make 6, so one 4-byte swap. Testing DataLength itself keeps a product that
        // wrapped round from passing as small.
        if (TypeSize(d.DataType) != 0 && d.DataLength <= FByteSize && total <= FByteSize) {
            SwapUnits(reinterpret_cast<uint8_t*>(&d.Offset), total / SwapUnit(d.DataType), SwapUnit(d.DataType));
        } else if (FBigTiff) {
            ByteSwap64InPlace(&d.Offset);
        } else {
            d.Offset = ByteSwap32(uint32_t(d.Offset));
        }
    }
}

// FindTag searches by halves and needs this order, which a damaged file may not have. std::sort
// fixes no order among equal tags, so a duplicated tag may yield either entry.
void TTIFFGraphic::SortDirectory() {
    std::sort(FIFD.begin(), FIFD.end(), [](const TBigIFDEntry& A, const TBigIFDEntry& B) { return A.Tag < B.Tag; });
}

bool TTIFFGraphic::FindTag(uint16_t Tag, uint32_t& Index) const {
    const auto it = std::lower_bound(FIFD.begin(), FIFD.end(), Tag,
                                     [](const TBigIFDEntry& E, uint16_t T) { return E.Tag < T; });
    if (it == FIFD.end() || it->Tag != Tag) return false;
    Index = uint32_t(it - FIFD.begin());
    return true;
}

// Returns the single value of a tag, and in Count how many values it has, 0 when the tag is
// missing. With a count other than 1 the low 32 bits of the value field come back as they are, be
// they inline values or a file offset. One value of a type not listed gives Default.
uint32_t TTIFFGraphic::GetValueAndCount(uint16_t Tag, uint32_t& Count, uint32_t Default) const {
    uint32_t i = 0;
    Count = 0;
    if (!FindTag(Tag, i)) return Default;
    const TBigIFDEntry& d = FIFD[i];
    Count = uint32_t(std::min<uint64_t>(d.DataLength, UINT32_MAX));
    if (d.DataLength != 1) return uint32_t(d.Offset);
    switch (d.DataType) {
        case 1: return uint8_t(d.Offset);
        case 3: case 8: return uint16_t(d.Offset);
        case 4: case 9: return uint32_t(d.Offset);
        default: return Default;
    }
}

uint32_t TTIFFGraphic::GetValue(uint16_t Tag, uint32_t Default) const {
    uint32_t count = 0;
    return GetValueAndCount(Tag, count, Default);
}

// Gives the values of an entry as bytes in machine order, from the entry itself or from the file.
// Empty means an unknown type, no values, or a length or offset outside the file; the readers
// below treat that like a missing tag. Reading from the file moves the stream.
std::vector<uint8_t> TTIFFGraphic::TagBytes(const TBigIFDEntry& Entry) const {
    const uint32_t typeSize = TypeSize(Entry.DataType);
    if (typeSize == 0 || Entry.DataLength == 0) return {};
    const uint64_t fileSize = uint64_t(FStream->GetSize() - FBasePosition);
    // The file size is divided because multiplying first could wrap: 2^61 values of 8 bytes would
    // come to 0 and pass.
    if (Entry.DataLength > fileSize / typeSize) return {};  // longer than the file: damaged
    const uint64_t total = Entry.DataLength * typeSize;
    std::vector<uint8_t> bytes(total);
    if (total <= FByteSize) {
        std::memcpy(bytes.data(), &Entry.Offset, total);  // already in machine order
        return bytes;
    }
    if (Entry.Offset > fileSize || total > fileSize - Entry.Offset) return {};
    FStream->SetPosition(FBasePosition + int64_t(Entry.Offset));
    FStream->ReadBuffer(bytes.data(), int64_t(total));
    if (Options & ioBigEndian) SwapUnits(bytes.data(), total / SwapUnit(Entry.DataType), SwapUnit(Entry.DataType));
    return bytes;
}

namespace tiffreader {
// One value of a tag as a double, by type (signed types as their unsigned counterparts).
double ValueAt(const uint8_t* P, uint16_t DataType) {
    switch (DataType) {
        case 1: case 2: case 6: case 7: return P[0];
        case 3: case 8: { uint16_t v; std::memcpy(&v, P, 2); return v; }
        case 4: case 9: case 13: { uint32_t v; std::memcpy(&v, P, 4); return v; }
        case 11: { float v; std::memcpy(&v, P, 4); return v; }
        case 5: case 10: {
            uint32_t n, d;
            std::memcpy(&n, P, 4);
            std::memcpy(&d, P + 4, 4);
            return d == 0 ? 0.0 : double(n) / double(d);
        }
        case 12: { double v; std::memcpy(&v, P, 8); return v; }
        case 16: case 17: case 18: { uint64_t v; std::memcpy(&v, P, 8); return double(v); }
        default: return 0;
    }
}
// 64-bit integers bypass ValueAt, because a double holds whole numbers exactly just up to 2^53: an
// offset of 9007199254740993 would come back as 9007199254740992. Rationals lose their fraction,
// 7/2 giving 3.
uint64_t IntegerAt(const uint8_t* P, uint16_t DataType) {
    switch (DataType) {
        case 16: case 17: case 18: { uint64_t v; std::memcpy(&v, P, 8); return v; }
        default: return uint64_t(ValueAt(P, DataType));
    }
}
// Counts, offsets, sizes and keys are whole numbers: one stored as FLOAT or DOUBLE (1e300, NaN)
// has no integer to become, so the file is refused rather than guessed at.
bool IsFloatingType(uint16_t DataType) { return DataType == 11 || DataType == 12; }
[[noreturn]] void RaiseFloatingTag(uint16_t Tag) {
    RaiseGraphicErrorFmt("Cannot load image. Tag %d of the %s file holds a floating-point value where a whole number belongs.",
                         int(Tag), kFormatName);
}
}  // namespace tiffreader

float TTIFFGraphic::GetFloatValue(uint16_t Tag, float Default) const {
    uint32_t i = 0;
    if (!FindTag(Tag, i) || FIFD[i].DataLength != 1) return Default;
    const TBigIFDEntry& d = FIFD[i];
    switch (d.DataType) {
        case 1: case 3: case 4: case 5: case 10: case 11: {
            const std::vector<uint8_t> bytes = TagBytes(d);
            return bytes.empty() ? Default : float(ValueAt(bytes.data(), d.DataType));
        }
        default: return Default;
    }
}

// Values of one byte are returned as stored; wider integers are cut to their low 8 bits, so 258
// becomes 2. A missing or damaged tag gives an empty vector, a floating-point type raises an
// error.
std::vector<uint8_t> TTIFFGraphic::ReadByteValues(uint16_t Tag) const {
    uint32_t i = 0;
    if (!FindTag(Tag, i)) return {};
    const TBigIFDEntry& d = FIFD[i];
    if (IsFloatingType(d.DataType)) RaiseFloatingTag(Tag);
    const std::vector<uint8_t> bytes = TagBytes(d);
    if (d.DataType == 1 || d.DataType == 2 || d.DataType == 6 || d.DataType == 7) return bytes;
    std::vector<uint8_t> out;
    const uint32_t n = TypeSize(d.DataType);
    for (size_t at = 0; n != 0 && at + n <= bytes.size(); at += n) out.push_back(uint8_t(IntegerAt(&bytes[at], d.DataType)));
    return out;
}

std::vector<uint32_t> TTIFFGraphic::ReadCardinalValues(uint16_t Tag) const {
    std::vector<uint32_t> out;
    for (uint64_t v : ReadInt64Values(Tag)) out.push_back(uint32_t(v));
    return out;
}

// Keeps the full width, which BigTIFF offsets beyond 4 GB need. The n != 0 test matters for an
// unknown type: a step of 0 over empty bytes would loop for ever.
std::vector<uint64_t> TTIFFGraphic::ReadInt64Values(uint16_t Tag) const {
    uint32_t i = 0;
    if (!FindTag(Tag, i)) return {};
    const TBigIFDEntry& d = FIFD[i];
    if (IsFloatingType(d.DataType)) RaiseFloatingTag(Tag);
    const std::vector<uint8_t> bytes = TagBytes(d);
    const uint32_t n = TypeSize(d.DataType);
    std::vector<uint64_t> out;
    out.reserve(n ? bytes.size() / n : 0);
    for (size_t at = 0; n != 0 && at + n <= bytes.size(); at += n) out.push_back(IntegerAt(&bytes[at], d.DataType));
    return out;
}

std::vector<double> TTIFFGraphic::ReadDoubleValues(uint16_t Tag) const {
    uint32_t i = 0;
    if (!FindTag(Tag, i)) return {};
    const TBigIFDEntry& d = FIFD[i];
    const std::vector<uint8_t> bytes = TagBytes(d);
    const uint32_t n = TypeSize(d.DataType);
    std::vector<double> out;
    for (size_t at = 0; n != 0 && at + n <= bytes.size(); at += n) out.push_back(ValueAt(&bytes[at], d.DataType));
    return out;
}

std::vector<float> TTIFFGraphic::ReadFloatValues(uint16_t Tag) const {
    std::vector<float> out;
    for (double v : ReadDoubleValues(Tag)) out.push_back(float(v));
    return out;
}

// Reads the header and walks the directory chain; FBasePosition must be set before. An index from
// 0 to 997 selects that directory, or the last one if the chain is shorter: index 2 counts down 2,
// 1, 0 over three directories. From 998 on the widest image is selected, the first of equals. The
// result is false for a foreign header, a caught read error or an empty size.
bool TTIFFGraphic::ReadImageProperties(TStream& Stream, uint32_t ImageIndex) {
    FStream = &Stream;
    Stream.SetPosition(FBasePosition);
    uint8_t order[2] = {};
    if (Stream.Read(order, 2) != 2) return false;
    if (order[0] == 'M' && order[1] == 'M') Options |= ioBigEndian;
    else if (order[0] == 'I' && order[1] == 'I') Options &= TImageOptions(~ioBigEndian);
    else return false;
    try {
        FVersion = Swap16(Stream.ReadValue<uint16_t>());
        if (FVersion == 42) {
            FByteSize = 4;
            FBigTiff = false;
            FFirstIFD = Swap32(Stream.ReadValue<uint32_t>());
        } else if (FVersion == 43) {
            if (Swap16(Stream.ReadValue<uint16_t>()) != 8 || Swap16(Stream.ReadValue<uint16_t>()) != 0) return false;
            FByteSize = 8;
            FBigTiff = true;
            FFirstIFD = int64_t(Swap64(Stream.ReadValue<uint64_t>()));
        } else {
            return false;
        }
        uint64_t offset = uint64_t(FFirstIFD), chosen = 0, last = 0;
        uint32_t widest = 0, walked = 0;
        bool remembered = false;
        // A chain that comes back to a directory already read ends there.
        std::unordered_set<uint64_t> visited;
        while (offset != 0 && visited.insert(offset).second && walked++ < kMaxDirectories) {
            last = offset;
            const uint64_t next = ReadDirectory(offset);
            if (ImageIndex == 0) break;
            if (ImageIndex < 998) {
                --ImageIndex;
            } else if (!remembered || FImageWidth > widest) {
                widest = FImageWidth;
                chosen = offset;
                remembered = true;
            }
            offset = next;
        }
        if (visited.empty()) return false;
        // The walk ends with the last directory loaded: if the widest was an earlier one it has to
        // be read again, or ReadTags would describe the wrong image.
        if (remembered && chosen != last) ReadDirectory(chosen);
        FChosenIFD = int64_t(remembered ? chosen : last);
    } catch (const EReadError&) {
        return false;
    }
    if (FImageWidth == 0 || FImageHeight == 0) return false;
    ReadTags();
    return true;
}

// Turns the sorted directory into the fields that Prepare and the decoders use, with a default for
// a missing tag. Values are taken as found, some capped to fit one byte; Prepare decides which
// combinations can be decoded.
void TTIFFGraphic::ReadTags() {
    const std::vector<uint32_t> bits = ReadCardinalValues(258);
    BitsPerSample = uint8_t(bits.empty() ? 1 : std::min<uint32_t>(bits[0], 255));
    SamplesPerPixel = uint8_t(std::min<uint32_t>(GetValue(277, 1), 255));
    switch (GetValue(259, 1)) {
        case 1: Compression = TCompressionType::ctNone; break;
        case 2: Compression = TCompressionType::ctFaxRLE; break;
        case 3: Compression = TCompressionType::ctFax3; break;
        case 4: Compression = TCompressionType::ctFax4; break;
        case 5: Compression = TCompressionType::ctLZW; break;
        case 6: Compression = TCompressionType::ctOJPEG; break;
        case 7: Compression = TCompressionType::ctJPEG; break;
        case 8: case 32946: Compression = TCompressionType::ctLZ77; break;
        case 32771: Compression = TCompressionType::ctFaxRLEW; break;
        case 32773: Compression = TCompressionType::ctPackedBits; break;
        case 32809: Compression = TCompressionType::ctThunderscan; break;
        case 32766: Compression = TCompressionType::ctNext; break;
        case 32895: Compression = TCompressionType::ctIT8CTPAD; break;
        case 32896: Compression = TCompressionType::ctIT8LW; break;
        case 32897: Compression = TCompressionType::ctIT8MP; break;
        case 32898: Compression = TCompressionType::ctIT8BL; break;
        case 32908: Compression = TCompressionType::ctPixarFilm; break;
        case 32909: Compression = TCompressionType::ctPixarLog; break;
        case 32947: Compression = TCompressionType::ctDCS; break;
        case 34661: Compression = TCompressionType::ctJBIG; break;
        default: Compression = TCompressionType::ctUnknown; break;
    }
    FPhotometric = GetValue(262, 0);
    switch (FPhotometric) {
        case 0: ColorScheme = csG; Options |= ioMinIsWhite; break;
        case 1: ColorScheme = csG; break;
        case 2: ColorScheme = SamplesPerPixel < 4 ? csRGB : csRGBA; break;
        case 3: ColorScheme = csIndexed; break;
        case 5: ColorScheme = csCMYK; break;
        case 6: ColorScheme = csYCbCr; break;
        case 8: ColorScheme = csCIELab; break;
        case 10: ColorScheme = csITULab; break;
        default: ColorScheme = csUnknown; break;
    }
    // Three samples marked as grey are taken as red, green and blue. ioMinIsWhite may stay set,
    // but the Place methods look at it just for grey targets.
    if ((FPhotometric == 0 || FPhotometric == 1) && SamplesPerPixel == 3) ColorScheme = csRGB;
    if (GetValue(266, 1) == 2) Options |= ioReversed;
    FRowsPerStrip = ReadCardinalValues(278);
    FXResolution = GetFloatValue(282, 0);
    FYResolution = GetFloatValue(283, 0);
    // Unit 3 is the centimetre: 100 pixels per centimetre become 254 per inch.
    if (GetValue(296, 2) == 3) {
        FXResolution *= 2.54f;
        FYResolution *= 2.54f;
    }
    FPlanarConfig = GetValue(284, 0);
    FPredictor = int32_t(GetValue(317, 0));
    FTileWidth = GetValue(322, 0);
    FTileHeight = GetValue(323, 0);
    const std::vector<uint32_t> extra = ReadCardinalValues(338);
    FExtraSamples = uint32_t(extra.size());
    FHasAlpha = !extra.empty() && std::all_of(extra.begin(), extra.end(), [](uint32_t v) { return v <= 2; });
    FJPEGTables = ReadByteValues(347);
    if (ColorScheme == csYCbCr) {
        FYCbCrCoefficients = ReadFloatValues(529);
        if (FYCbCrCoefficients.size() < 3) FYCbCrCoefficients = {0.299f, 0.587f, 0.114f};
        const std::vector<uint8_t> sub = ReadByteValues(530);
        FYCbCrSubSampling = {2, 2};
        if (sub.size() >= 2) FYCbCrSubSampling = {sub[0], sub[1]};
        FYCbCrPositioning = GetValue(531, 1);
    }
    FGeoTiffPixelScale = ReadDoubleValues(33550);
    FGeoTiffTiePoint = ReadDoubleValues(33922);
    FGeoTiffTransformation = ReadDoubleValues(34264);
    FGeoTiffKeys.clear();
    uint32_t i = 0;
    if (FindTag(34735, i)) {
        const std::vector<uint32_t> keys = ReadCardinalValues(34735);
        // GeoTIFF keys come in groups of four 16-bit numbers. The header group at the front is
        // kept as the first entry, and an incomplete group at the end is ignored.
        for (size_t at = 0; at + 4 <= keys.size(); at += 4)
            FGeoTiffKeys.push_back({uint16_t(keys[at]), uint16_t(keys[at + 1]), uint16_t(keys[at + 2]), uint16_t(keys[at + 3])});
    }
    BitsPerPixel = uint8_t(std::min<uint32_t>(uint32_t(BitsPerSample) * SamplesPerPixel, 255));
    BytesPerLine = uint32_t((uint64_t(BitsPerSample) * SamplesPerPixel * FImageWidth + 7) / 8);
    if (FTileWidth != 0 && FTileHeight != 0) {
        Options |= ioTiled;
        // Divisions round up, so tiles that hang over the right and bottom edges count: 1000
        // pixels in tiles of 256 give 1255 / 256 = 4 across.
        FTilesAcross = (FImageWidth + FTileWidth - 1) / FTileWidth;
        FTilesDown = (FImageHeight + FTileHeight - 1) / FTileHeight;
        FTileCount = FTilesAcross * FTilesDown;
        BytesPerLine = uint32_t((uint64_t(FTileWidth) * BitsPerSample * SamplesPerPixel + 7) / 8);
        FTileSize = BytesPerLine * FTileHeight;
    }
}

void TTIFFGraphic::CheckPictureSize() const { CheckSoundSize("load", "load whole"); }

bool TTIFFGraphic::IsGeoTiff() const {
    return !FGeoTiffKeys.empty() || (!FGeoTiffPixelScale.empty() && FGeoTiffPixelScale[0] != 0);
}

// Prepares the reader for the image that starts at the current stream position; the stream must
// stay open while pixels are read. FLib is released first, since closing it may still use the old
// stream. Index 999 asks ReadImageProperties for the widest image, so narrower copies are passed
// over. Tags that Prepare refuses raise an error and do not return false.
bool TTIFFGraphic::InitFromStream(TStream& Stream) {
    FLib.reset();
    FKept.reset();
    FStream = &Stream;
    FBasePosition = Stream.GetPosition();
    FDecodedUnits = FDecodedRows = 0;
    FHeldStrip = FScanStrip = FCountedStrip = UINT32_MAX;
    if (!ReadImageProperties(Stream, 999)) return false;
    Prepare();
    return FLib != nullptr;
}

// Checks the tags against the file, fills the strip or tile tables, opens libtiff at FChosenIFD
// and sets up the colour manager. FLib is assigned last, so a non-null FLib tells the pixel
// methods that the tables and the converter are ready.
void TTIFFGraphic::Prepare() {
    switch (Compression) {
        case TCompressionType::ctNone: case TCompressionType::ctFaxRLE: case TCompressionType::ctFax3:
        case TCompressionType::ctFax4: case TCompressionType::ctLZW: case TCompressionType::ctOJPEG:
        case TCompressionType::ctJPEG: case TCompressionType::ctLZ77: case TCompressionType::ctFaxRLEW:
        case TCompressionType::ctPackedBits: case TCompressionType::ctThunderscan: break;
        default: RaiseGraphicErrorFmt(gesUnsupportedFeature, gesCompressionScheme, kFormatName);
    }
    const uint64_t fileSize = uint64_t(FStream->GetSize() - FBasePosition);
    // Sizes claimed by the header must be within reach of the bytes the file has.
    const uint64_t imageBytes = (uint64_t(FImageWidth) * BitsPerSample * std::max<uint32_t>(SamplesPerPixel, 1) + 7) / 8 *
                                FImageHeight;
    if (SamplesPerPixel == 0 || BitsPerSample == 0 || BitsPerSample > 16 || imageBytes / kMaxExpansion > fileSize)
        RaiseInvalid();
    const bool tiled = (Options & ioTiled) != 0;
    const uint32_t planes = FPlanarConfig == 2 ? SamplesPerPixel : 1;
    if (!tiled) {
        if (!FRowsPerStrip.empty() && FRowsPerStrip[0] == 0) RaiseInvalid();
        // A missing tag or the value 2^32 - 1 means one strip for the whole image, and a number
        // larger than the height is cut to it. The height is not 0 here, so first is at least 1
        // and can divide.
        const uint32_t first = FRowsPerStrip.empty() || FRowsPerStrip[0] == UINT32_MAX ? FImageHeight
                                                                                          : std::min(FRowsPerStrip[0], FImageHeight);
        FOffsets = ReadInt64Values(273);
        FByteCounts = ReadInt64Values(279);
        const uint64_t expected = (uint64_t(FImageHeight) + first - 1) / first * planes;
        if (FOffsets.size() != expected || FByteCounts.size() != FOffsets.size()) RaiseInvalid();
        FStripCount = uint32_t(FOffsets.size() / planes);
        if (FRowsPerStrip.empty()) FRowsPerStrip.push_back(first);
        FRowsPerStrip[0] = first;
        if (FRowsPerStrip.size() < FStripCount) {
            FRowsPerStrip.resize(FStripCount, first);
            // A single number in the tag is spread over the strips, and the last one gets what is
            // left: height 100 with 30 rows a strip makes 129 / 30 = 4 strips, the last of 100 -
            // 30 x 3 = 10 rows.
            FRowsPerStrip.back() = FImageHeight - first * (FStripCount - 1);
        }
        FMaxRowsPerStrip = *std::max_element(FRowsPerStrip.begin(), FRowsPerStrip.begin() + FStripCount);
        // Running sums of the strip heights, with one more entry than strips: 0, 30, 60, 90, 100
        // for that example. GetRowPixels searches them for the strip that holds a row.
        FStripStarts.assign(size_t(FStripCount) + 1, 0);
        for (uint32_t s = 0; s < FStripCount; ++s) FStripStarts[s + 1] = FStripStarts[s] + FRowsPerStrip[s];
        FMaxStripSize = uint32_t(std::min<uint64_t>(uint64_t(FMaxRowsPerStrip) * SamplesPerPixel * FImageWidth, UINT32_MAX));
    } else {
        FOffsets = ReadInt64Values(324);
        FByteCounts = ReadInt64Values(325);
        if (FOffsets.size() != uint64_t(FTileCount) * planes || FByteCounts.size() != FOffsets.size()) RaiseInvalid();
    }
    // A tile, or a strip that libtiff's RGBA road decodes whole, is one piece of memory: no
    // larger than a whole picture may be.
    if (tiled && uint64_t(FTileWidth) * FTileHeight > uint64_t(rasterio::kMaxImagePixels)) RaiseInvalid();
    FMaxByteCount = 0;
    for (size_t i = 0; i < FOffsets.size(); ++i) {
        // Testing by subtraction keeps the sum from wrapping. TileBGRX relies on this check when
        // it reads a tile's bytes directly.
        if (FOffsets[i] > fileSize || FByteCounts[i] > fileSize - FOffsets[i]) RaiseInvalid();
        FMaxByteCount = std::max<uint32_t>(FMaxByteCount, uint32_t(FByteCounts[i]));
    }
    // Colour map: 3 x 2^bits 16-bit values, at most 788.
    if (ColorScheme == csIndexed) {
        uint32_t count = 0;
        GetValueAndCount(320, count);
        // The map is three runs of equal length, hence the multiple of 3. More than 8 bits are
        // refused because PlacePixels takes an index from a single byte.
        if (count == 0 || count > FColorMap.size() || count % 3 != 0 || BitsPerSample > 8) RaiseInvalid();
        const std::vector<uint32_t> map = ReadCardinalValues(320);
        if (map.size() != count) RaiseInvalid();
        FColorMapSize = count;
        FColorMap.fill(0);
        for (uint32_t i = 0; i < count; ++i) FColorMap[i] = uint16_t(map[i]);
    }

    // libtiff on the same stream, at the chosen directory.
    TIFFSetErrorHandler(QuietError);
    TIFFSetWarningHandler(NoteWarning);
    auto lib = std::make_unique<TLibTIFF>();
    lib->Stream = FStream;
    lib->Base = FBasePosition;
    FStream->SetPosition(FBasePosition);  // libtiff reads the header from where the stream stands
    // The letter m in the mode turns memory mapping off. libtiff keeps lib.get() as its handle, so
    // the object must stay at that address; moving the unique_ptr into FLib does not change it. If
    // a later check raises, lib closes the TIFF.
    lib->Tif = TIFFClientOpen("stream", "rm", lib.get(), TLibTIFF::Read, TLibTIFF::Write, TLibTIFF::Seek, TLibTIFF::Close,
                              TLibTIFF::Size, TLibTIFF::Map, TLibTIFF::Unmap);
    if (!lib->Tif || !TIFFSetSubDirectory(lib->Tif, toff_t(FChosenIFD))) RaiseInvalid();
    TIFF* tif = lib->Tif;
    FUseRGBA = false;
    // Old-style JPEG, and subsampled YCbCr outside JPEG, come through libtiff's RGBA road.
    if (Compression == TCompressionType::ctOJPEG ||
        (ColorScheme == csYCbCr && Compression != TCompressionType::ctJPEG))
        FUseRGBA = true;
    TColorScheme source = ColorScheme;
    if (Compression == TCompressionType::ctJPEG && ColorScheme == csYCbCr) {
        // libtiff's JPEG codec then converts to RGB by itself, so the colour manager is told
        // csRGB.
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        source = csRGB;
    }
    // DecodeUnit interleaves separate planes by copying whole bytes, so planes of 1, 4 or 12 bits,
    // for example, take the RGBA road as well.
    if (FPlanarConfig == 2 && SamplesPerPixel > 1 && BitsPerSample % 8 != 0) FUseRGBA = true;
    if (FUseRGBA && !tiled && uint64_t(FMaxRowsPerStrip) * FImageWidth > uint64_t(rasterio::kMaxImagePixels))
        RaiseInvalid();
    if (FUseRGBA) {
        char message[1024] = {};
        if (!TIFFRGBAImageOK(tif, message)) RaiseGraphicErrorFmt(gesUnsupportedFeature, gesCompressionScheme, kFormatName);
        source = csRGBA;
    }
    if (source == csUnknown || source == csITULab)
        RaiseGraphicErrorFmt(gesInvalidColorFormat, kFormatName);
    // Rows are converted into buffers of the file's samples a pixel, and the converter writes
    // the colours of its scheme: an RGB file that claims fewer samples than colours is damaged.
    if (!FUseRGBA && SamplesPerPixel < SchemeSamples(source)) RaiseInvalid();

    // libtiff hands out samples in machine order, predictor undone.
    FColorManager.SetSourceOptions(source == csCIELab ? coLabByteRange : 0);
    FColorManager.SetSourceBitsPerSample(FUseRGBA ? 8 : BitsPerSample);
    FColorManager.SetTargetBitsPerSample(8);
    FColorManager.SetSourceColorScheme(source);
    TColorScheme target = source;
    switch (source) {
        case csRGB: case csCMY: case csCMYK: case csCIELab: case csYCbCr: target = csBGR; break;
        case csRGBA: target = csBGRA; break;
        default: break;
    }
    FColorManager.SetTargetColorScheme(target);
    const uint8_t sourceSamples = FUseRGBA ? 4 : SamplesPerPixel;
    FColorManager.SetSourceSamplesPerPixel(sourceSamples);
    // CMYK goes from four samples to three. Otherwise the target keeps the source's count, so
    // extra samples stay in the row and the Place methods step over them in grey and colour rows.
    FColorManager.SetTargetSamplesPerPixel(source == csCMYK ? 3 : sourceSamples);
    FLib = std::move(lib);
}

// Decodes strip or tile Unit into FDecodedData as interleaved pixels and returns the bytes from
// one row to the next. Rows counts from the top of the unit; Columns matters just for separate
// planes. Unit is the index within one plane, for tiles left to right and top to bottom.
uint64_t TTIFFGraphic::DecodeUnit(uint32_t Unit, uint32_t Rows, uint32_t Columns) {
    TIFF* tif = FLib->Tif;
    const bool tiled = (Options & ioTiled) != 0;
    ++FDecodedUnits;
    // The buffer is overwritten and libtiff's position moves, so neither the strip held by
    // GetRowPixels nor the scanline position of DecodeScanline may be used afterwards.
    FHeldStrip = FScanStrip = UINT32_MAX;
    if (FUseRGBA) {
        // libtiff's RGBA road decodes a tile whole.
        FDecodedRows += tiled ? FTileHeight : Rows;
        FLib->RGBA.assign(size_t(tiled ? FTileWidth : FImageWidth) * (tiled ? FTileHeight : Rows), 0);
        int ok = 0;
        uint32_t bufferRows = Rows;
        if (tiled) {
            // libtiff wants the pixel position of the tile's corner: with 4 tiles of 256 x 256
            // across, unit 5 is column 1, row 1, so (256, 256).
            ok = TIFFReadRGBATile(tif, (Unit % FTilesAcross) * FTileWidth, (Unit / FTilesAcross) * FTileHeight, FLib->RGBA.data());
            bufferRows = FTileHeight;
        } else {
            uint32_t row = 0;
            for (uint32_t s = 0; s < Unit; ++s) row += FRowsPerStrip[std::min<size_t>(s, FRowsPerStrip.size() - 1)];
            ok = TIFFReadRGBAStrip(tif, row, FLib->RGBA.data());
        }
        if (!ok) RaiseCompression();
        // Rows come bottom-up: row r of the unit is buffer row bufferRows - 1 - r.
        const uint32_t width = tiled ? FTileWidth : FImageWidth;
        FDecodedData.resize(size_t(width) * 4 * Rows);
        for (uint32_t r = 0; r < Rows; ++r) {
            // With bufferRows 256, row 0 is buffer row 255 and row 99 is 156. When fewer rows of a
            // tile are asked for, Rows must not replace bufferRows, or they would come from the
            // wrong end of the tile.
            const uint32_t* src = FLib->RGBA.data() + size_t(bufferRows - 1 - r) * width;
            uint8_t* dst = FDecodedData.data() + size_t(r) * width * 4;
            for (uint32_t x = 0; x < width; ++x) {
                dst[4 * x] = uint8_t(TIFFGetR(src[x]));
                dst[4 * x + 1] = uint8_t(TIFFGetG(src[x]));
                dst[4 * x + 2] = uint8_t(TIFFGetB(src[x]));
                dst[4 * x + 3] = uint8_t(TIFFGetA(src[x]));
            }
        }
        return uint64_t(width) * 4;
    }
    tmsize_t unitSize = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    if (unitSize <= 0) RaiseInvalid();
    const uint64_t rowBytes = tiled ? uint64_t(TIFFTileRowSize(tif)) : uint64_t(TIFFScanlineSize(tif));
    // A tile's codec decodes from its first row on and stops at the rows asked for: the rows
    // below are neither decoded nor given memory.
    if (tiled && Rows < FTileHeight) unitSize = tmsize_t(std::min<uint64_t>(uint64_t(unitSize), uint64_t(Rows) * rowBytes));
    FDecodedRows += tiled && rowBytes > 0 ? uint64_t(unitSize) / rowBytes : Rows;
    JPEGWarned = false;
    // The last strip may give fewer bytes than unitSize, so a short count is no error; a negative
    // result or a JPEG warning is.
    auto readUnit = [&](uint32_t Index, uint8_t* Into) {
        const tmsize_t got = tiled ? TIFFReadEncodedTile(tif, Index, Into, unitSize)
                                   : TIFFReadEncodedStrip(tif, Index, Into, unitSize);
        if (got < 0 || JPEGWarned) RaiseCompression();
    };
    if (FPlanarConfig != 2 || SamplesPerPixel == 1) {
        FDecodedData.resize(size_t(unitSize));
        readUnit(Unit, FDecodedData.data());
        return rowBytes;
    }
    // Separate planes: one unit per sample, interleaved here (whole-byte samples only).
    const uint32_t perPlane = tiled ? FTileCount : FStripCount;
    const uint32_t sampleBytes = BitsPerSample / 8;
    FLib->Planes.resize(size_t(unitSize) * SamplesPerPixel);
    // The units of plane 1 follow those of plane 0 as a whole: with three samples and 12 tiles a
    // plane, unit 5 is stored in tiles 5, 17 and 29.
    for (uint32_t s = 0; s < SamplesPerPixel; ++s) readUnit(Unit + s * perPlane, FLib->Planes.data() + size_t(s) * unitSize);
    const uint64_t planeRow = rowBytes;
    const uint64_t pixelRow = planeRow * SamplesPerPixel;
    FDecodedData.resize(size_t(pixelRow * Rows));
    for (uint32_t r = 0; r < Rows; ++r)
        for (uint32_t x = 0; x < Columns; ++x)
            for (uint32_t s = 0; s < SamplesPerPixel; ++s)
                std::memcpy(&FDecodedData[r * pixelRow + (uint64_t(x) * SamplesPerPixel + s) * sampleBytes],
                            &FLib->Planes[size_t(s) * unitSize + r * planeRow + uint64_t(x) * sampleBytes], sampleBytes);
    return pixelRow;
}

// Converts Rows rows of the last decoded unit, from FirstRow on, to 8-bit target samples without
// gaps between rows. RowBytes must be the value DecodeUnit or DecodeScanline returned for this
// data. White-is-zero grey is not inverted here; the Place methods do that.
void TTIFFGraphic::ConvertUnitRows(uint32_t Rows, uint32_t Columns, uint64_t RowBytes, uint8_t* Target,
                                   uint32_t FirstRow) {
    // libtiff sizes the decoded unit from the tags as it read them; rows that the directory
    // read here claims beyond that are a damaged file, not bytes to read past the buffer.
    // A colour scheme reads its samples whatever the sample count says.
    const uint64_t samples =
        std::max(FColorManager.SourceSamplesPerPixel(), SchemeSamples(FColorManager.SourceColorScheme()));
    const uint64_t pixelBits = uint64_t(FColorManager.SourceBitsPerSample()) * samples;
    // The bytes needed end with the last row's pixels, not with its stride: 2 rows of 100 8-bit
    // RGB pixels with RowBytes 304 need 304 + 300 = 604.
    if (Rows > 0 && (uint64_t(FirstRow) + Rows - 1) * RowBytes + (uint64_t(Columns) * pixelBits + 7) / 8 > FDecodedData.size())
        RaiseInvalid();
    const uint32_t targetPixel = FColorManager.TargetSamplesPerPixel();
    const bool grey = ColorScheme == csG && !FUseRGBA;
    for (uint32_t r = 0; r < Rows; ++r) {
        uint8_t* dst = Target + uint64_t(r) * Columns * targetPixel;
        FColorManager.ConvertRow(FDecodedData.data() + (uint64_t(FirstRow) + r) * RowBytes, dst, Columns);
        // Packed grey comes out as levels 0 .. 2^bits - 1: stretch them to 0 .. 255.
        if (grey && BitsPerSample < 8) {
            // With 4 bits top is 15, so level 7 becomes 7 x 255 / 15 = 119 and 15 becomes 255. The
            // min keeps a larger value from passing 255.
            const uint32_t top = (1u << BitsPerSample) - 1;
            for (uint64_t i = 0; i < uint64_t(Columns) * targetPixel; ++i) dst[i] = uint8_t(std::min<uint32_t>(dst[i], top) * 255 / top);
        }
    }
}

void TTIFFGraphic::GetStripPixels(uint32_t Strip, void* Buffer, uint64_t BufferSize) {
    if (!FLib || (Options & ioTiled) || Strip >= FStripCount) RaiseInvalid();
    const uint32_t rows = FRowsPerStrip[std::min<size_t>(Strip, FRowsPerStrip.size() - 1)];
    if (BufferSize < uint64_t(rows) * FImageWidth * FColorManager.TargetSamplesPerPixel()) throw Exception("Insufficient buffer");
    const uint64_t rowBytes = DecodeUnit(Strip, rows, FImageWidth);
    ConvertUnitRows(rows, FImageWidth, rowBytes, static_cast<uint8_t*>(Buffer));
}

// Tiles at the right and bottom edges are written at full size with their padding, so Buffer must
// hold a whole tile whatever Col and Row are.
void TTIFFGraphic::GetTilePixels(uint32_t Col, uint32_t Row, void* Buffer, uint64_t BufferSize) {
    if (!FLib || !(Options & ioTiled) || Col >= FTilesAcross || Row >= FTilesDown) RaiseInvalid();
    if (BufferSize < uint64_t(FTileWidth) * FTileHeight * FColorManager.TargetSamplesPerPixel())
        throw Exception("Insufficient buffer");
    const uint64_t rowBytes = DecodeUnit(Row * FTilesAcross + Col, FTileHeight, FTileWidth);
    ConvertUnitRows(FTileHeight, FTileWidth, rowBytes, static_cast<uint8_t*>(Buffer));
}

// Turns Count target pixels into 24-bit blue, green, red, resolving the colour map and
// white-is-zero grey. In grey and colour rows the source advances by the target sample count, so
// alpha and extra samples are skipped. Dest needs 3 x Count bytes.
void TTIFFGraphic::PlacePixels(const uint8_t* Source, uint8_t* Dest, uint32_t Count) const {
    const TColorScheme target = FColorManager.TargetColorScheme();
    const uint32_t n = FColorManager.TargetSamplesPerPixel();
    if (target == csIndexed) {
        const uint32_t colours = FColorMapSize / 3;
        for (uint32_t x = 0; x < Count; ++x, Dest += 3) {
            const uint32_t i = Source[x];
            if (i >= colours) {
                Dest[0] = Dest[1] = Dest[2] = 0;
                continue;
            }
            // The map holds the reds, then the greens, then the blues: with 256 colours index 5
            // has red at 5, green at 261 and blue at 517. Scaling by 255 / 65535 takes 65535 to
            // 255 and 32768 to 127.
            Dest[0] = uint8_t(FColorMap[2 * colours + i] * 255u / 65535u);
            Dest[1] = uint8_t(FColorMap[colours + i] * 255u / 65535u);
            Dest[2] = uint8_t(FColorMap[i] * 255u / 65535u);
        }
    } else if (target == csG || target == csGA) {
        const bool invert = (Options & ioMinIsWhite) != 0;
        for (uint32_t x = 0; x < Count; ++x, Dest += 3) {
            const uint8_t g = invert ? uint8_t(255 - Source[x * n]) : Source[x * n];
            Dest[0] = Dest[1] = Dest[2] = g;
        }
    } else {
        for (uint32_t x = 0; x < Count; ++x, Dest += 3) std::memcpy(Dest, Source + x * n, 3);
    }
}

// A window may need a tile decoded down to its last row, so the work for even a small window grows
// with the tile. Files stored in strips pass this test.
void TTIFFGraphic::CheckWindowTiles() const {
    if (!(Options & ioTiled) || uint64_t(FTileWidth) * FTileHeight <= WindowUnitPixels) return;
    const auto side = uint32_t(std::sqrt(double(WindowUnitPixels)));
    RaiseGraphicErrorFmt("Cannot draw the picture: the %s file is stored in tiles of %u x %u pixels, too large to read a "
                         "part at a time (at most %u x %u pixels a tile). Save it with smaller tiles, 256 x 256 for "
                         "example.",
                         kFormatName, FTileWidth, FTileHeight, side, side);
}

void TTIFFGraphic::CheckIndexSize() const { CheckSoundSize("index", "index"); }

// Verb and Doing fill the two gaps in the message. The sides are tested before the product, so w *
// h is formed from factors of at most 2^20 and cannot overflow. The side named in the message is
// the root of 2^28, 16384.
void TTIFFGraphic::CheckSoundSize(const char* Verb, const char* Doing) const {
    const int64_t w = ImageWidth(), h = ImageHeight();
    if (w <= 0 || h <= 0) RaiseInvalid();
    if (w <= rasterio::kMaxImageSide && h <= rasterio::kMaxImageSide && w * h <= rasterio::kMaxImagePixels) return;
    const auto side = int64_t(std::sqrt(double(rasterio::kMaxImagePixels)));
    RaiseGraphicErrorFmt("Cannot %s the picture: the %s file holds an image of %d x %d pixels, too large to %s "
                         "(at most %d pixels, %d x %d for example). Cut it into smaller pictures.",
                         Verb, kFormatName, w, h, Doing, rasterio::kMaxImagePixels, side, side);
}

// The tile limit applies to windows; LoadFromStream calls LoadPixels directly and so goes without
// it.
void TTIFFGraphic::LoadRect(const TRect& Rect) {
    if (!FLib) RaiseInvalid();
    CheckWindowTiles();
    LoadPixels(Rect);
}

// Fills the bitmap with the part of Rect that lies in the image. The bitmap gets the size of that
// part, so its row 0 is image row top; an empty part leaves no pixels. Tiles, single rows and
// whole strips take three separate paths.
void TTIFFGraphic::LoadPixels(const TRect& Rect) {
    if (!FLib) RaiseInvalid();
    SetPixelFormat(TRasterPixelFormat::pf24bit);
    const int64_t left = std::max<int64_t>(Rect.Left, 0), top = std::max<int64_t>(Rect.Top, 0);
    const int64_t right = std::min<int64_t>(Rect.Right, FImageWidth), bottom = std::min<int64_t>(Rect.Bottom, FImageHeight);
    const int32_t w = int32_t(std::max<int64_t>(right - left, 0)), h = int32_t(std::max<int64_t>(bottom - top, 0));
    // A window is a picture of its own: within the size every picture keeps to.
    if (w > 0 && h > 0) rasterio::CheckImageSize(w, h, kFormatName);
    if (Width() != w || Height() != h) {
        SetSize(0, 0);
        SetSize(w, h);
    }
    if (w == 0 || h == 0) return;
    const uint32_t n = FColorManager.TargetSamplesPerPixel();
    if (Options & ioTiled) {
        // Each tile meeting the window decoded down to the window's last row in it, its rows
        // converted one at a time into the bitmap.
        std::vector<uint8_t> row(size_t(FTileWidth) * n);
        // With tiles of 256 and a window from 300 to 600, tx runs from 1 to 2: tile 1 gives
        // columns 300 to 511, tile 2 columns 512 to 599.
        for (uint32_t ty = uint32_t(top / FTileHeight); ty < FTilesDown && int64_t(ty) * FTileHeight < bottom; ++ty) {
            for (uint32_t tx = uint32_t(left / FTileWidth); tx < FTilesAcross && int64_t(tx) * FTileWidth < right; ++tx) {
                const int64_t x0 = int64_t(tx) * FTileWidth, y0 = int64_t(ty) * FTileHeight;
                const int64_t cx0 = std::max(x0, left), cx1 = std::min(x0 + FTileWidth, right);
                const int64_t cy0 = std::max(y0, top), cy1 = std::min(y0 + FTileHeight, bottom);
                // The row count starts at the tile's top, because the codec cannot begin in the
                // middle; rows above the window are decoded but not converted.
                const uint64_t rowBytes = DecodeUnit(ty * FTilesAcross + tx, uint32_t(cy1 - y0), FTileWidth);
                for (int64_t y = cy0; y < cy1; ++y) {
                    ConvertUnitRows(1, FTileWidth, rowBytes, row.data(), uint32_t(y - y0));
                    PlacePixels(row.data() + uint64_t(cx0 - x0) * n, ScanLine(int32_t(y - top)) + (cx0 - left) * 3,
                                uint32_t(cx1 - cx0));
                }
            }
        }
        return;
    }
    if (ReadsRowByRow()) {
        // Rows of the window only, each as it is decoded.
        StartRun();
        std::vector<uint8_t> converted(size_t(FImageWidth) * n);
        for (int64_t y = top; y < bottom; ++y) {
            const uint64_t rowBytes = DecodeScanline(uint32_t(y));
            ConvertUnitRows(1, FImageWidth, rowBytes, converted.data());
            PlacePixels(converted.data() + size_t(left) * n, ScanLine(int32_t(y - top)), uint32_t(w));
        }
        return;
    }
    std::vector<uint8_t> pixels(size_t(FMaxRowsPerStrip) * FImageWidth * n);
    int64_t first = 0;
    for (uint32_t s = 0; s < FStripCount && first < bottom; ++s) {
        const uint32_t rows = FRowsPerStrip[std::min<size_t>(s, FRowsPerStrip.size() - 1)];
        const int64_t last = first + rows - 1;
        // Strips above the window are passed over without decoding; first still has to advance, as
        // it carries the image row where the strip begins.
        if (last >= top) {
            GetStripPixels(s, pixels.data(), pixels.size());
            for (int64_t y = std::max(first, top); y <= last && y < bottom; ++y)
                PlacePixels(pixels.data() + (uint64_t(y - first) * FImageWidth + uint64_t(left)) * n,
                            ScanLine(int32_t(y - top)), uint32_t(w));
        }
        first += rows;
    }
}

// True where a whole strip is larger than a window's unit limit. Separate planes are left out
// because TIFFReadScanline returns one sample's row at a time, and RGBA files because that road
// decodes whole strips.
bool TTIFFGraphic::ReadsRowByRow() const {
    return !(Options & ioTiled) && uint64_t(FMaxRowsPerStrip) * FImageWidth > WindowUnitPixels && !FUseRGBA &&
           (FPlanarConfig != 2 || SamplesPerPixel == 1);
}

// Decodes image row Row into FDecodedData and returns its length. Rising rows continue where the
// last call stopped; going back starts the strip again. With 1000 rows a strip and FNextScanline
// 2500, row 2400 sets it back to 2000 and decodes 401 rows, each overwriting the one before.
uint64_t TTIFFGraphic::DecodeScanline(uint32_t Row) {
    TIFF* tif = FLib->Tif;
    const tmsize_t rowBytes = TIFFScanlineSize(tif);
    uint32_t perStrip = 0;
    if (rowBytes <= 0 || !TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &perStrip) || perStrip == 0) RaiseInvalid();
    const uint32_t strip = TIFFComputeStrip(tif, Row, 0);
    if (strip != FCountedStrip) {
        FCountedStrip = strip;
        ++FDecodedUnits;
    }
    // The codecs read a strip's rows in order from its first: a row above the one libtiff
    // stands on, or in another strip, starts its strip again.
    if (strip != FScanStrip || Row < FNextScanline) {
        FScanStrip = strip;
        FNextScanline = Row - Row % perStrip;
    }
    FHeldStrip = UINT32_MAX;
    FDecodedData.resize(size_t(rowBytes));
    JPEGWarned = false;
    for (; FNextScanline <= Row; ++FNextScanline) {
        ++FDecodedRows;
        if (TIFFReadScanline(tif, FDecodedData.data(), FNextScanline, 0) < 0 || JPEGWarned) {
            // After a failure the codec's state cannot be continued from, so the next call has to
            // start the strip again.
            FScanStrip = UINT32_MAX;
            RaiseCompression();
        }
    }
    return uint64_t(rowBytes);
}

// Writes Count rows from Row on as target samples. In the strip path the decoded strip stays in
// FDecodedData between calls, so reading a few rows at a time decodes a strip once, as long as no
// other decoding comes between.
void TTIFFGraphic::GetRowPixels(uint32_t Row, uint32_t Count, void* Buffer, uint64_t BufferSize) {
    if (!FLib || (Options & ioTiled) || uint64_t(Row) + Count > FImageHeight) RaiseInvalid();
    const uint64_t rowTarget = uint64_t(FImageWidth) * FColorManager.TargetSamplesPerPixel();
    if (BufferSize < Count * rowTarget) throw Exception("Insufficient buffer");
    auto* target = static_cast<uint8_t*>(Buffer);
    StartRun();
    if (ReadsRowByRow()) {
        for (uint32_t r = Row; r < Row + Count; ++r, target += rowTarget)
            ConvertUnitRows(1, FImageWidth, DecodeScanline(r), target);
        return;
    }
    for (uint64_t row = Row, end = uint64_t(Row) + Count; row < end;) {
        // The strip holding the row: the last whose first row is not below it.
        const auto after = std::upper_bound(FStripStarts.begin(), FStripStarts.end(), row);
        if (after == FStripStarts.begin() || after == FStripStarts.end()) RaiseInvalid();
        const uint32_t strip = uint32_t(after - FStripStarts.begin() - 1);
        const uint64_t first = FStripStarts[strip], rows = FStripStarts[strip + 1] - first;
        if (strip != FHeldStrip) {
            FHeldRowBytes = DecodeUnit(strip, uint32_t(rows), FImageWidth);
            FHeldStrip = strip;
        } else if (strip != FCountedStrip) {
            ++FDecodedUnits;
        }
        FCountedStrip = strip;
        // Takes what this strip can give: 30 rows from row 65 are 25 from strip 2 and 5 from strip
        // 3.
        const uint64_t take = std::min(end, first + rows) - row;
        ConvertUnitRows(uint32_t(take), FImageWidth, FHeldRowBytes, target, uint32_t(row - first));
        target += take * rowTarget;
        row += take;
    }
}

// Same colour rules as PlacePixels, in pixels of 4 bytes with the last one 0xFF. A change to one
// has to be made in the other, or LoadRect and LoadRectBGRX would draw different colours.
void TTIFFGraphic::PlacePixelsBGRX(const uint8_t* Source, uint8_t* Dest, uint32_t Count) const {
    const TColorScheme target = FColorManager.TargetColorScheme();
    const uint32_t n = FColorManager.TargetSamplesPerPixel();
    if (target == csIndexed) {
        const uint32_t colours = FColorMapSize / 3;
        for (uint32_t x = 0; x < Count; ++x, Dest += 4) {
            const uint32_t i = Source[x];
            Dest[3] = 0xFF;
            if (i >= colours) {
                Dest[0] = Dest[1] = Dest[2] = 0;
                continue;
            }
            Dest[0] = uint8_t(FColorMap[2 * colours + i] * 255u / 65535u);
            Dest[1] = uint8_t(FColorMap[colours + i] * 255u / 65535u);
            Dest[2] = uint8_t(FColorMap[i] * 255u / 65535u);
        }
    } else if (target == csG || target == csGA) {
        const bool invert = (Options & ioMinIsWhite) != 0;
        for (uint32_t x = 0; x < Count; ++x, Dest += 4) {
            const uint8_t g = invert ? uint8_t(255 - Source[x * n]) : Source[x * n];
            Dest[0] = Dest[1] = Dest[2] = g;
            Dest[3] = 0xFF;
        }
    } else {
        for (uint32_t x = 0; x < Count; ++x, Dest += 4) {
            std::memcpy(Dest, Source + x * n, 3);
            Dest[3] = 0xFF;
        }
    }
}

// Decodes the first Rows rows of a tile to 4-byte pixels at Dest, at full tile width including
// padding; Pitch is the byte step between rows. FKept must exist, as it lends the decoder and the
// work buffers.
void TTIFFGraphic::TileBGRX(uint32_t Unit, uint8_t* Dest, ptrdiff_t Pitch, uint32_t Rows) {
    TKeptTiles& K = *FKept;
    // JPEG tiles in YCbCr (as GDAL and most tilers write them) need neither libtiff's codec
    // nor the colour manager: the JPEG codec gives these pixels itself. Its stream is the
    // shared tables (JPEGTables, without their end marker) followed by the tile without its
    // start marker.
    if (Compression == TCompressionType::ctJPEG && FPhotometric == 6 && SamplesPerPixel == 3 && BitsPerSample == 8 &&
        FPlanarConfig != 2 && !FUseRGBA && Pitch <= INT32_MAX) {
        const std::vector<uint8_t>& tables = FJPEGTables;
        const bool shared = tables.size() >= 4 && tables[0] == 0xFF && tables[1] == 0xD8 &&
                            tables[tables.size() - 2] == 0xFF && tables.back() == 0xD9;
        const uint64_t bytes = FByteCounts[Unit];
        // Without shared tables both iterators are end(), which empties the stream but keeps its
        // memory for the next tile.
        K.Stream.assign(shared ? tables.begin() : tables.end(), shared ? tables.end() - 2 : tables.end());
        const size_t at = K.Stream.size();
        K.Stream.resize(at + size_t(bytes));
        FStream->SetPosition(FBasePosition + int64_t(FOffsets[Unit]));
        if (bytes > 0) FStream->ReadBuffer(K.Stream.data() + at, int64_t(bytes));
        // With shared tables the tile must begin with its own start marker FF D8, which is removed
        // so that the joined stream has one. Otherwise the tile is left to libtiff below.
        if (!shared || (bytes >= 2 && K.Stream[at] == 0xFF && K.Stream[at + 1] == 0xD8)) {
            if (shared) K.Stream.erase(K.Stream.begin() + ptrdiff_t(at), K.Stream.begin() + ptrdiff_t(at) + 2);
            // A tile the codec cannot read fails as it does through libtiff.
            try {
                const TJPEGInfo info = K.Decoder.ReadHeader(K.Stream.data(), K.Stream.size());
                // DecodeExact writes straight to Dest, so the dimensions in the JPEG header must
                // equal the tile's; a different size, or colours not stored as YCbCr, goes through
                // libtiff.
                if (info.YCbCr && uint32_t(info.Width) == FTileWidth && uint32_t(info.Height) == FTileHeight) {
                    ++FDecodedUnits;
                    FDecodedRows += std::min<uint32_t>(Rows, FTileHeight);
                    K.Decoder.DecodeExact(K.Stream.data(), K.Stream.size(), Dest, int32_t(Pitch),
                                          int32_t(std::min<uint32_t>(Rows, FTileHeight)));
                    return;
                }
            } catch (const EInvalidGraphic&) {
                RaiseCompression();
            }
        }
    }
    const uint32_t n = FColorManager.TargetSamplesPerPixel();
    const uint32_t rows = std::min(Rows, FTileHeight);
    const uint64_t rowBytes = DecodeUnit(Unit, rows, FTileWidth);
    K.Samples.resize(size_t(FTileWidth) * n);
    for (uint32_t y = 0; y < rows; ++y) {
        ConvertUnitRows(1, FTileWidth, rowBytes, K.Samples.data(), y);
        PlacePixelsBGRX(K.Samples.data(), Dest + ptrdiff_t(y) * Pitch, FTileWidth);
    }
}

// Draws one window of a larger Request into Dest, whose first byte is the pixel at the window's
// corner after clipping to the image. Windows are expected row by row from the top, left to right
// in a row; tiles that a later window meets wait in FKept and are not decoded again. In another
// order tiles would be dropped too early or held too long.
void TTIFFGraphic::LoadRectBGRX(const TRect& Rect, uint8_t* Dest, ptrdiff_t Pitch, const TRect& Request) {
    if (!FLib || !(Options & ioTiled) || FTileWidth == 0 || FTileHeight == 0) RaiseInvalid();
    CheckWindowTiles();
    if (!FKept) FKept = std::make_unique<TKeptTiles>();
    TKeptTiles& K = *FKept;
    const int64_t left = std::max<int64_t>(Rect.Left, 0), top = std::max<int64_t>(Rect.Top, 0);
    const int64_t right = std::min<int64_t>(Rect.Right, FImageWidth), bottom = std::min<int64_t>(Rect.Bottom, FImageHeight);
    if (right <= left || bottom <= top) return;
    const int64_t tw = FTileWidth, th = FTileHeight;
    const size_t tileRow = size_t(tw) * 4;
    // Whether a later window meets the tile at (x0, y0): it reaches below this row of windows,
    // or right of this window within its row, inside the image and the request.
    const int64_t farRight = std::min<int64_t>(FImageWidth, Request.Right);
    const int64_t farBottom = std::min<int64_t>(FImageHeight, Request.Bottom);
    // In a request 1000 wide with windows of 300, the tile from 256 to 512 reaches past the first
    // window's right edge and is kept. In the last window of a row, just tiles reaching below it
    // stay.
    auto later = [&](int64_t x0, int64_t y0) {
        const int64_t x1 = std::min<int64_t>(x0 + tw, farRight), y1 = std::min<int64_t>(y0 + th, farBottom);
        return y1 > bottom || (x1 > right && y0 < bottom && y1 > top);
    };
    for (int64_t ty = top / th; ty < FTilesDown && ty * th < bottom; ++ty) {
        for (int64_t tx = left / tw; tx < FTilesAcross && tx * tw < right; ++tx) {
            const uint32_t unit = uint32_t(ty * FTilesAcross + tx);
            const int64_t x0 = tx * tw, y0 = ty * th;
            const int64_t cx0 = std::max(x0, left), cx1 = std::min(x0 + tw, right);
            const int64_t cy0 = std::max(y0, top), cy1 = std::min(y0 + th, bottom);
            const uint8_t* pixels = nullptr;
            if (auto kept = K.Tiles.find(unit); kept != K.Tiles.end()) {
                pixels = kept->second.data();
            } else if (cx0 == x0 && cy0 == y0 && cx1 == x0 + tw && cy1 == y0 + th && !later(x0, y0)) {
                // A tile wholly inside the window goes straight into the picture. Edge tiles with
                // padding do not come here, since the window is clipped to the image and Dest has
                // no room for the padding.
                TileBGRX(unit, Dest + (y0 - top) * Pitch + (x0 - left) * 4, Pitch, uint32_t(th));
                continue;
            } else {
                // A tile no later window meets is decoded down to the window's last row only.
                const int64_t rows = later(x0, y0) ? th : cy1 - y0;
                std::vector<uint8_t> buffer = TakeTileBuffer(tileRow * size_t(rows));
                TileBGRX(unit, buffer.data(), ptrdiff_t(tileRow), uint32_t(rows));
                // A buffer cut short at the window's last row enters the map too; the loop at the
                // end removes it, since later() gives the same answer there.
                pixels = K.Tiles.emplace(unit, std::move(buffer)).first->second.data();
            }
            for (int64_t y = cy0; y < cy1; ++y)
                std::memcpy(Dest + (y - top) * Pitch + (cx0 - left) * 4, pixels + size_t(y - y0) * tileRow + size_t(cx0 - x0) * 4,
                            size_t(cx1 - cx0) * 4);
        }
    }
    // Runs after the drawing, so tiles go as soon as no later window meets them. The key is turned
    // back to a tile position: with 4 across, unit 6 is column 2, row 1.
    for (auto it = K.Tiles.begin(); it != K.Tiles.end();) {
        if (later(int64_t(it->first % FTilesAcross) * tw, int64_t(it->first / FTilesAcross) * th)) {
            ++it;
        } else {
            GiveTileBuffer(std::move(it->second));
            it = K.Tiles.erase(it);
        }
    }
}

void TTIFFGraphic::LoadFromStream(TStream& Stream) {
    SetSize(0, 0);
    if (!InitFromStream(Stream)) RaiseInvalid();
    // Refuses an oversized picture before LoadPixels makes a bitmap, and so also bounds the sides
    // that are cast to int32_t below.
    CheckPictureSize();
    // The whole picture: its tiles are read whole however large (within the picture's size).
    LoadPixels(TRect{0, 0, int32_t(ImageWidth()), int32_t(ImageHeight())});
}

// Undoes horizontal differencing in place. Count is the number of pixels after the first, so Row
// must hold Count + 1. Going left to right matters, as each sum is the base of the next: 10, 5,
// 250 becomes 10, 15, 9, the sums wrapping at 256.
void TTIFFGraphic::Depredict1x8(uint8_t* Row, uint32_t Count) {
    for (uint32_t i = 0; i < Count; ++i) Row[i + 1] = uint8_t(Row[i + 1] + Row[i]);
}
// Three interleaved channels, each added to the same channel of the pixel before; Row must hold 3
// x (Count + 1) bytes.
void TTIFFGraphic::Depredict3x8(uint8_t* Row, uint32_t Count) {
    for (uint32_t i = 0; i < 3 * Count; ++i) Row[i + 3] = uint8_t(Row[i + 3] + Row[i]);
}
// The same step over four channels, so Row must hold 4 x (Count + 1) bytes.
void TTIFFGraphic::Depredict4x8(uint8_t* Row, uint32_t Count) {
    for (uint32_t i = 0; i < 4 * Count; ++i) Row[i + 4] = uint8_t(Row[i + 4] + Row[i]);
}

}  // namespace tarvik
