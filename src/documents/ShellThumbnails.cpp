/*
 * Finds a small picture for a file by trying sources in turn: the desktop's thumbnail cache, the
 * image itself, the registered icon provider, and last a drawn tile with the file's extension. A
 * cached picture counts only while the modification time it records matches the file. Whatever is
 * found loses its uniform margins, and the tile replaces it if a side is then under 16 pixels. A
 * separate part encodes bitmaps as PNG in memory, building the chunks itself and leaving
 * compression and checksums to zlib.
 */
#include "documents/ShellThumbnails.h"

#include "documents/Exif.h"
#include "platform/os/Graphics.h"
#include "platform/rtl/SysUtils.h"
#include "raster/JPEGCodec.h"
#include "raster/PictureLoader.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <new>

namespace tarvik {

namespace shellthumbnails_detail {

// Holds the provider that SetFileIconProvider replaces and GetShellThumbnail calls. It is empty
// until one is set, so it has to be tested before the call.
TFileIconProvider& IconProvider() {
    static TFileIconProvider provider;
    return provider;
}

std::string HexMD5(const std::string& Text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // A failed digest gives an empty string; otherwise MD5's 16 bytes become 32 lower-case digits,
    // the form in which the cache names its files.
    if (EVP_Digest(Text.data(), Text.size(), digest, &size, EVP_md5(), nullptr) != 1) return {};
    static const char* const hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// The file's URI as the thumbnail cache keys it: "file://" and the absolute path with every
// byte outside the unreserved set and "/" percent-encoded.
std::string FileUri(const std::string& Path) {
    std::error_code ec;
    const std::string absolute = std::filesystem::absolute(Path, ec).lexically_normal().string();
    std::string uri = "file://";
    for (const unsigned char c : absolute) {
        if (std::isalnum(c) || std::strchr("-._~/!$&'()*+,;=:@", c)) {
            uri += char(c);
        } else {
            uri += Format("%%%02X", int(c));
        }
    }
    return uri;
}

std::string CacheFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is ignored, as the base directory specification asks, and HOME is
    // used instead. An empty result means there is no cache to search.
    if (cache && *cache == '/') return std::string(cache) + "/thumbnails";
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) + "/.cache/thumbnails" : std::string();
}

// The texts of a PNG file's tEXt chunks (and of uncompressed iTXt chunks) by keyword; empty when
// the file is no PNG.
std::map<std::string, std::string> PngTexts(const std::string& Path) {
    std::map<std::string, std::string> texts;
    std::ifstream in(Path, std::ios::binary);
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t head[8] = {};
    if (!in.read(reinterpret_cast<char*>(head), 8) || std::memcmp(head, signature, 8) != 0) return texts;
    for (;;) {
        uint8_t lengthAndType[8] = {};
        if (!in.read(reinterpret_cast<char*>(lengthAndType), 8)) break;
        // A chunk is a big-endian length, a four-letter type, the data and a four-byte CRC. The
        // length counts the data alone, so bytes 00 00 01 02 mean 258 bytes of data. PNG allows no
        // length above 0x7FFFFFFF.
        const uint32_t length = uint32_t(lengthAndType[0]) << 24 | uint32_t(lengthAndType[1]) << 16 |
                                uint32_t(lengthAndType[2]) << 8 | lengthAndType[3];
        const std::string type(reinterpret_cast<const char*>(lengthAndType + 4), 4);
        if (type == "IEND" || length > 0x7FFFFFFF) break;
        const bool text = type == "tEXt" || type == "iTXt";
        // Text chunks of a thumbnail are short; a long one is skipped, not read.
        if (!text || length > 65536) {
            // The extra 4 steps over the CRC, so that the next read begins at a chunk's length
            // again.
            in.seekg(std::streamoff(length) + 4, std::ios::cur);
            if (!in) break;
            continue;
        }
        std::string data(length, '\0');
        if (!in.read(data.data(), std::streamsize(length))) break;
        in.seekg(4, std::ios::cur);
        // A zero byte ends the keyword; a chunk without one is passed over.
        const size_t end = data.find('\0');
        if (end == std::string::npos) continue;
        const std::string keyword = data.substr(0, end);
        if (type == "tEXt") {
            texts[keyword] = data.substr(end + 1);
            continue;
        }
        // iTXt: compression flag, method, language tag, translated keyword, then the text.
        if (end + 2 >= data.size() || data[end + 1] != 0) continue;
        // The flag and method take the two bytes after the keyword's zero, so the language tag
        // begins at end + 3. It and the translated keyword may both be empty, but each still needs
        // its closing zero, or the chunk is dropped.
        const size_t language = data.find('\0', end + 3);
        const size_t translated = language == std::string::npos ? language : data.find('\0', language + 1);
        if (translated != std::string::npos) texts[keyword] = data.substr(translated + 1);
    }
    return texts;
}

// Whether a cached thumbnail still shows the file: it records the file's modification time in
// whole seconds (Thumb::MTime, required) and may record its size in bytes (Thumb::Size); a
// thumbnail of an older or other version of the file is stale.
bool ThumbnailIsCurrent(const std::string& ThumbnailPath, const std::string& FileName) {
    struct stat file {};
    if (::stat(FileName.c_str(), &file) != 0) return false;
    const std::map<std::string, std::string> texts = PngTexts(ThumbnailPath);
    // Accepts a number only if it takes up the text to its end: "12x" fails, where strtoll alone
    // would give 12. errno is cleared first because strtoll sets it on overflow but does not reset
    // it on success.
    const auto whole = [](const std::string& Text, long long& Value) {
        if (Text.empty() || Text.size() > 20) return false;
        char* end = nullptr;
        errno = 0;
        Value = std::strtoll(Text.c_str(), &end, 10);
        return errno == 0 && end && *end == '\0';
    };
    long long value = 0;
    const auto mtime = texts.find("Thumb::MTime");
    if (mtime == texts.end() || !whole(mtime->second, value) || value != static_cast<long long>(file.st_mtime))
        return false;
    const auto size = texts.find("Thumb::Size");
    return size == texts.end() || (whole(size->second, value) && value == static_cast<long long>(file.st_size));
}

std::unique_ptr<TBitmap> LoadCachedThumbnail(const std::string& FileName, int32_t Width, int32_t Height) {
    const std::string folder = CacheFolder();
    if (folder.empty()) return nullptr;
    const std::string name = HexMD5(FileUri(FileName)) + ".png";
    // The large size (256) serves requests above the normal one (128).
    std::vector<std::string> sizes{"normal", "large"};
    // A 200 x 100 request looks in "large" first and one of 128 x 128 in "normal"; the other
    // folder is still tried when the first has no current, loadable thumbnail.
    if (std::max(Width, Height) > 128) std::swap(sizes[0], sizes[1]);
    for (const std::string& size : sizes) {
        const std::string path = folder + "/" + size + "/" + name;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec) || !ThumbnailIsCurrent(path, FileName)) continue;
        auto bitmap = NewBitmap(0, 0, pf32bit);
        if (bitmap->LoadFromFile(path) && bitmap->Width() > 0) return bitmap;
    }
    return nullptr;
}

// Bitmap scaled down (never up) to fit Width x Height, keeping its proportions.
std::unique_ptr<TBitmap> FitInto(std::unique_ptr<TBitmap> Bitmap, int32_t Width, int32_t Height) {
    const int32_t w = Bitmap->Width(), h = Bitmap->Height();
    if (w <= Width && h <= Height) return Bitmap;
    // The tighter axis sets the factor: 400 x 300 into 100 x 100 gives 0.25 and so 100 x 75. The
    // minimum of 1 keeps very flat pictures alive, since 1000 x 2 would otherwise round to a
    // height of 0.
    const double f = std::min(double(Width) / w, double(Height) / h);
    const int32_t nw = std::max(1, int32_t(std::lround(w * f))), nh = std::max(1, int32_t(std::lround(h * f)));
    auto fitted = NewBitmap(nw, nh, pf32bit);
    fitted->Canvas()->StretchDraw(Rect(0, 0, nw, nh), *Bitmap, Rect(0, 0, w, h), smSmooth);
    return fitted;
}

std::unique_ptr<TBitmap> PixelsToBitmap(const TJPEGPixels& Pixels) {
    auto bitmap = NewBitmap(Pixels.Width, Pixels.Height, pf32bit);
    SetBitmapPixels(*bitmap, Pixels);
    return bitmap;
}

// The picture of an image file fitted into Width x Height: a JPEG decoded straight at the
// smallest scale that still covers the box, other formats through the bitmap loader.
std::unique_ptr<TBitmap> LoadImageThumbnail(const std::string& FileName, int32_t Width, int32_t Height) {
    std::ifstream in(FileName, std::ios::binary);
    if (!in) return nullptr;
    uint8_t head[2] = {};
    in.read(reinterpret_cast<char*>(head), 2);
    // The first two bytes decide, not the file's extension, so a JPEG under another name still
    // takes this path.
    if (in.gcount() == 2 && head[0] == 0xFF && head[1] == 0xD8) {
        in.seekg(0);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        try {
            int32_t w = 0, h = 0;
            ReadJPEGSize(bytes.data(), bytes.size(), w, h);
            TJPEGScale scale = jsFullSize;
            for (const TJPEGScale s : {jsHalf, jsQuarter, jsEighth}) {
                const int32_t d = s == jsHalf ? 2 : s == jsQuarter ? 4 : 8;
                // The scales run from large to small and the last match wins. One covered axis is
                // enough, because FitInto then has no need to enlarge. For 3000 x 2000 into 256 x
                // 256 an eighth gives 375 x 250, which still covers the width and is then fitted
                // to 256 x 171.
                if (w / d >= Width || h / d >= Height) scale = s;
            }
            return FitInto(PixelsToBitmap(DecodeJPEGScaled(bytes, scale, jpBestSpeed)), Width, Height);
        } catch (const EInvalidGraphic&) {
            // A JPEG that cannot be decoded is not offered to the other loaders; the null sends
            // GetShellThumbnail on to the icon provider.
            return nullptr;
        }
    }
    in.close();
    // The program's readers convert at the thumbnail's scale: a small file declaring a huge
    // picture costs what the thumbnail needs. What none of them reads goes to the bitmap loader.
    std::unique_ptr<TBitmap> bitmap;
    try {
        bitmap = ReadPictureFile(FileName, Width, Height);
    } catch (const Exception&) {
        bitmap.reset();
    } catch (const std::bad_alloc&) {
        bitmap.reset();
    }
    if (!bitmap) {
        bitmap = NewBitmap(0, 0, pf32bit);
        if (!bitmap->LoadFromFile(FileName)) return nullptr;
    }
    if (bitmap->Width() <= 0 || bitmap->Height() <= 0) return nullptr;
    return FitInto(std::move(bitmap), Width, Height);
}

void DrawExtensionTile(TBitmap& Bitmap, const std::string& FileName, int32_t Width, int32_t Height) {
    Bitmap.SetSize(Width, Height);
    TCanvas& canvas = *Bitmap.Canvas();
    canvas.Brush.Color = clWhite;
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(Rect(0, 0, Width, Height));
    canvas.Font.Name = "Arial";
    // Text and box scale with the tile: at a height of 96 the font height is -32 and the text is
    // centred between 32 and 96. A name without an extension leaves the tile plain white.
    canvas.Font.Height = -(Height / 3);
    canvas.Font.Color = clBlack;
    canvas.BkMode = bkTransparent;
    std::string extension = std::filesystem::path(FileName).extension().string();
    TRect r = Rect(0, Height / 3, Width, Height);
    canvas.DrawText(extension, r, dtCenter | dtVCenter | dtSingleLine);
}

}  // namespace shellthumbnails_detail

void SetFileIconProvider(TFileIconProvider Provider) { shellthumbnails_detail::IconProvider() = std::move(Provider); }

bool SimilarBrightness(uint32_t A, uint32_t B) {
    auto luma = [](uint32_t c) {
        // The weights are the Rec. 709 ones for red, green and blue, with red in the lowest byte;
        // the top byte plays no part. Greys of 200 and 225 differ by 25 and count as similar, 200
        // and 226 do not.
        return std::lround(0.2126 * (c & 0xFF) + 0.7152 * ((c >> 8) & 0xFF) + 0.0722 * ((c >> 16) & 0xFF));
    };
    return std::abs(luma(A) - luma(B)) < 26;
}

void TrimUniformMargins(TBitmap& Bitmap, bool BottomUp) {
    const int32_t w = Bitmap.Width(), h = Bitmap.Height();
    if (w <= 0 || h <= 0) return;
    // Row r as seen from the top of the picture.
    auto px = [&](int32_t x, int32_t r) { return Bitmap.Pixel(x, BottomUp ? h - 1 - r : r); };
    auto rowSimilar = [&](int32_t r, uint32_t ref) {
        for (int32_t x = 1; x < w; ++x)
            if (!SimilarBrightness(px(x, r), ref)) return false;
        return true;
    };
    auto columnSimilar = [&](int32_t x, uint32_t ref) {
        for (int32_t r = 1; r < h; ++r)
            if (!SimilarBrightness(px(x, r), ref)) return false;
        return true;
    };
    // Top and left are compared with the top left corner, bottom with the bottom left and right
    // with the top right. Bottom and right stop where top and left ended, so the margins cannot
    // overlap: an even picture gives top = h and bottom = 0, and nothing is kept. Columns are
    // tested over the full height, trimmed rows included.
    int32_t top = 0, bottom = 0, left = 0, right = 0;
    while (top < h && rowSimilar(top, px(0, 0))) ++top;
    while (bottom < h - top && rowSimilar(h - 1 - bottom, px(0, h - 1))) ++bottom;
    while (left < w && columnSimilar(left, px(0, 0))) ++left;
    while (right < w - left && columnSimilar(w - 1 - right, px(w - 1, 0))) ++right;
    const int32_t nw = std::max(0, w - left - right), nh = std::max(0, h - top - bottom);
    if (nw == w && nh == h) return;
    // Nothing kept: an empty bitmap has no rows to copy (its scan lines may be null).
    if (nw == 0 || nh == 0) {
        Bitmap.SetSize(nw, nh);
        return;
    }
    // The kept part waits in a second bitmap because Bitmap is resized before it is filled again.
    auto kept = NewBitmap(nw, nh, Bitmap.PixelFormat());
    // Any format other than pf32bit is taken to have three bytes a pixel.
    const size_t bpp = Bitmap.PixelFormat() == pf32bit ? 4 : 3;
    for (int32_t r = 0; r < nh; ++r) {
        const int32_t source = BottomUp ? h - 1 - (top + r) : top + r;
        const int32_t dest = BottomUp ? nh - 1 - r : r;
        std::memcpy(kept->ScanLine(dest), Bitmap.ScanLine(source) + size_t(left) * bpp, size_t(nw) * bpp);
    }
    Bitmap.SetSize(nw, nh);
    for (int32_t r = 0; r < nh; ++r) std::memcpy(Bitmap.ScanLine(r), kept->ScanLine(r), size_t(nw) * bpp);
}

std::unique_ptr<TBitmap> GetShellThumbnail(const std::string& FileName, int32_t Width, int32_t Height,
                                           int32_t FallbackWidth, int32_t FallbackHeight) {
    using namespace shellthumbnails_detail;
    std::unique_ptr<TBitmap> bitmap = LoadCachedThumbnail(FileName, Width, Height);
    if (!bitmap) bitmap = LoadImageThumbnail(FileName, Width, Height);
    // The provider is asked for the fallback size, not for Width x Height.
    if (!bitmap && IconProvider()) bitmap = IconProvider()(FileName, FallbackWidth, FallbackHeight);
    if (bitmap) TrimUniformMargins(*bitmap, false);
    else bitmap = NewBitmap(0, 0, pf32bit);
    // This also catches the empty bitmap made when no source had a picture, and one trimmed away
    // to nothing, so all of these end in the tile.
    if (bitmap->Width() < 16 || bitmap->Height() < 16) {
        bitmap = NewBitmap(FallbackWidth, FallbackHeight, pf32bit);
        DrawExtensionTile(*bitmap, FileName, FallbackWidth, FallbackHeight);
    }
    return bitmap;
}

namespace shellthumbnails_detail {

void PutChunk(std::vector<uint8_t>& Out, const char* Type, const std::vector<uint8_t>& Data) {
    const uint32_t size = uint32_t(Data.size());
    for (int s = 24; s >= 0; s -= 8) Out.push_back(uint8_t(size >> s));
    // The CRC covers the type and the data but not the length, so its start is noted after the
    // length is written.
    const size_t start = Out.size();
    Out.insert(Out.end(), Type, Type + 4);
    Out.insert(Out.end(), Data.begin(), Data.end());
    const uint32_t crc = uint32_t(crc32(0, Out.data() + start, uInt(Out.size() - start)));
    for (int s = 24; s >= 0; s -= 8) Out.push_back(uint8_t(crc >> s));
}

}  // namespace shellthumbnails_detail

// Rgba has to hold Width x Height x 4 bytes, rows from the top down without padding.
std::vector<uint8_t> EncodeRGBAPng(int32_t Width, int32_t Height, const std::vector<uint8_t>& Rgba) {
    using namespace shellthumbnails_detail;
    std::vector<uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    for (const uint32_t v : {uint32_t(Width), uint32_t(Height)})
        for (int s = 24; s >= 0; s -= 8) header.push_back(uint8_t(v >> s));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter set, no interlace
    PutChunk(out, "IHDR", header);
    // Every row with filter type 0 (none).
    const size_t stride = size_t(Width) * 4;
    std::vector<uint8_t> raw;
    // Each row gains one filter byte: 10 x 2 pixels make 2 x 41 = 82 bytes.
    raw.reserve((stride + 1) * size_t(Height));
    for (int32_t y = 0; y < Height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), Rgba.begin() + ptrdiff_t(size_t(y) * stride), Rgba.begin() + ptrdiff_t((y + 1) * stride));
    }
    // compressBound gives the worst case, so the buffer is large enough from the start. compress2
    // then sets packedSize to the length really used, and the resize cuts off the rest. Its output
    // is a zlib stream, which is what IDAT has to contain.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw Exception("Cannot compress the PNG image");
    packed.resize(packedSize);
    PutChunk(out, "IDAT", packed);
    PutChunk(out, "IEND", {});
    return out;
}

std::vector<uint8_t> BitmapToPng(const TBitmap& Bitmap) {
    const int32_t w = Bitmap.Width(), h = Bitmap.Height();
    const bool hasAlpha = Bitmap.PixelFormat() == pf32bit;
    const size_t bpp = hasAlpha ? 4 : 3;
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    bool allAlphaZero = true, allBlack = true;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = Bitmap.ScanLine(y);
        uint8_t* out = rgba.data() + size_t(y) * size_t(w) * 4;
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = row + size_t(x) * bpp;
            // The bitmap stores blue first and PNG wants red first, so the outer two bytes change
            // places.
            out[x * 4] = p[2];
            out[x * 4 + 1] = p[1];
            out[x * 4 + 2] = p[0];
            out[x * 4 + 3] = hasAlpha ? p[3] : 0;
            allAlphaZero = allAlphaZero && out[x * 4 + 3] == 0;
            allBlack = allBlack && p[0] == 0 && p[1] == 0 && p[2] == 0;
        }
    }
    // Alpha of zero throughout, with some colour present, is read as an unused fourth byte, and
    // every pixel is made opaque. Coloured 24-bit bitmaps, given alpha 0 above, become visible the
    // same way. A single nonzero alpha leaves all alpha values as they are, and a 32-bit bitmap of
    // nothing but zeros stays transparent.
    if (allAlphaZero && !allBlack)
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return EncodeRGBAPng(w, h, rgba);
}

}  // namespace tarvik
