#include "layout/DocumentPresentation.h"

#include "core/CompoundFile.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"
#include "raster/PictureLoader.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace tarvik {

namespace {

constexpr uint32_t KMetafilePict = 3, KDib = 8, KBitmap = 2;
constexpr uint32_t KAspectContent = 1;
constexpr uint32_t KUnicodeMarker = 0x71B239F4;

// A cursor over a stream that reports running out instead of reading past the end.
class TBytes {
public:
    explicit TBytes(const std::vector<uint8_t>& Data) : FData(Data) {}
    bool Left(size_t Count) const { return FData.size() - FPos >= Count; }
    bool U32(uint32_t& Value) {
        if (!Left(4)) return false;
        const uint8_t* p = FData.data() + FPos;
        Value = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
                (static_cast<uint32_t>(p[3]) << 24);
        FPos += 4;
        return true;
    }
    bool Peek32(uint32_t& Value) {
        const size_t at = FPos;
        const bool ok = U32(Value);
        FPos = at;
        return ok;
    }
    bool Skip(size_t Count) {
        if (!Left(Count)) return false;
        FPos += Count;
        return true;
    }
    // A 32-bit length counting the closing zero, then that many bytes.
    bool AnsiString(std::string& Value) {
        uint32_t length = 0;
        if (!U32(length) || !Left(length)) return false;
        const char* p = reinterpret_cast<const char*>(FData.data() + FPos);
        Value = AnsiToUtf8(std::string_view(p, strnlen(p, length)));
        FPos += length;
        return true;
    }
    // A 32-bit length in characters counting the closing zero, then UTF-16 characters.
    bool UnicodeString(std::string& Value) {
        uint32_t length = 0;
        if (!U32(length) || length > (FData.size() - FPos) / 2) return false;
        std::u16string text;
        for (uint32_t i = 0; i < length; ++i) {
            const char16_t c = static_cast<char16_t>(FData[FPos + 2 * i] | (FData[FPos + 2 * i + 1] << 8));
            if (c == 0) break;
            text.push_back(c);
        }
        Value = Utf16ToUtf8(text);
        FPos += size_t(length) * 2;
        return true;
    }
    // A clipboard format: none (0), a standard format's number (marker -1 or -2), or the name
    // of a registered format (a length, then the name). Names come back in FormatName.
    bool ClipboardFormat(uint32_t& Format, std::string& FormatName, bool Unicode) {
        uint32_t marker = 0;
        Format = 0;
        FormatName.clear();
        if (!U32(marker)) return false;
        if (marker == 0) return true;
        if (marker == 0xFFFFFFFF || marker == 0xFFFFFFFE) return U32(Format);
        FPos -= 4;
        return Unicode ? UnicodeString(FormatName) : AnsiString(FormatName);
    }
    const uint8_t* Here() const { return FData.data() + FPos; }

private:
    const std::vector<uint8_t>& FData;
    size_t FPos = 0;
};

void ReadCompObj(const std::vector<uint8_t>& Stream, TDocumentPresentation& Result) {
    TBytes in(Stream);
    uint32_t format = 0, marker = 0;
    std::string ansiType, formatName, progId, unicodeType;
    if (!in.Skip(28) || !in.AnsiString(ansiType)) return;
    Result.TypeName = ansiType;
    if (!in.ClipboardFormat(format, formatName, false)) return;
    // The program's name was added later; older servers end here. A name of more than 40
    // characters is no program's name but something else.
    uint32_t length = 0;
    if (!in.Peek32(length) || length > 40 || !in.AnsiString(progId)) return;
    Result.ProgId = progId;
    if (!in.U32(marker) || marker != KUnicodeMarker) return;
    if (in.UnicodeString(unicodeType) && !unicodeType.empty()) Result.TypeName = unicodeType;
}

// A device-independent bitmap as the BMP file a reader takes: the file header in front.
std::vector<uint8_t> DibAsBmpFile(const uint8_t* Dib, size_t Size) {
    if (Size < 40) return {};
    const auto u32 = [Dib](size_t At) {
        return static_cast<uint32_t>(Dib[At]) | (static_cast<uint32_t>(Dib[At + 1]) << 8) |
               (static_cast<uint32_t>(Dib[At + 2]) << 16) | (static_cast<uint32_t>(Dib[At + 3]) << 24);
    };
    const uint32_t headerSize = u32(0);
    const uint16_t bits = static_cast<uint16_t>(Dib[14] | (Dib[15] << 8));
    const uint32_t compression = u32(16), used = u32(32);
    uint64_t colours = used ? used : (bits <= 8 ? (1u << bits) : 0);
    uint64_t offset = 14 + uint64_t(headerSize) + colours * 4;
    if (headerSize == 40 && (compression == 3 || compression == 6)) offset += compression == 3 ? 12 : 16;
    if (headerSize < 40 || offset > 14 + Size) return {};
    std::vector<uint8_t> file(14 + Size);
    const uint32_t total = static_cast<uint32_t>(file.size()), off = static_cast<uint32_t>(offset);
    file[0] = 'B';
    file[1] = 'M';
    for (int i = 0; i < 4; ++i) {
        file[2 + i] = static_cast<uint8_t>(total >> (8 * i));
        file[10 + i] = static_cast<uint8_t>(off >> (8 * i));
    }
    std::memcpy(file.data() + 14, Dib, Size);
    return file;
}

std::unique_ptr<TBitmap> PresentationPicture(uint32_t Format, const uint8_t* Data, size_t Size) {
    try {
        if (Format == KDib || Format == KBitmap) {
            const std::vector<uint8_t> file = DibAsBmpFile(Data, Size);
            return file.empty() ? nullptr : ReadPictureData(file.data(), file.size());
        }
        // Metafiles have no reader; a picture under a registered format name (PNG, JPEG ...) is
        // taken by whichever reader knows its content.
        if (Format == KMetafilePict || Format == 14) return nullptr;
        return ReadPictureData(Data, Size);
    } catch (const Exception&) {
        return nullptr;
    }
}

struct TOlePres {
    uint32_t Format = 0, Aspect = 0, Width = 0, Height = 0;
    std::unique_ptr<TBitmap> Picture;
};

// One "\2OlePresNNN" stream; false when it is cut short.
bool ReadOlePres(const std::vector<uint8_t>& Stream, TOlePres& Result) {
    TBytes in(Stream);
    uint32_t deviceSize = 0, size = 0, ignored = 0;
    std::string formatName;
    if (!in.ClipboardFormat(Result.Format, formatName, false) || !in.U32(deviceSize)) return false;
    // The size counts its own four bytes; 4 means no target device.
    if (deviceSize < 4 || !in.Skip(deviceSize - 4)) return false;
    if (!in.U32(Result.Aspect) || !in.U32(ignored) || !in.U32(ignored) || !in.U32(ignored)) return false;
    if (!in.U32(Result.Width) || !in.U32(Result.Height) || !in.U32(size) || !in.Left(size)) return false;
    Result.Picture = PresentationPicture(Result.Format, in.Here(), size);
    return true;
}

TDocumentRendererHook GDocumentRenderer = nullptr;

}  // namespace

TDocumentPresentation ReadDocumentPresentation(const uint8_t* Data, size_t Size) {
    TDocumentPresentation result;
    try {
        const TCompoundFile file(Data, Size);
        const int64_t compObj = file.Find("\1CompObj");
        if (compObj >= 0) ReadCompObj(file.ReadStream(static_cast<uint32_t>(compObj)), result);
        // The content's picture wins over an icon; among several, the first one drawn.
        bool first = true, content = false;
        for (uint32_t i : file.Children()) {
            const TCompoundFile::TEntry& entry = file.Entry(i);
            if (entry.Name.rfind("\2OlePres", 0) != 0 || entry.Type != TCompoundFile::etStream) continue;
            TOlePres pres;
            if (!ReadOlePres(file.ReadStream(i), pres)) continue;
            const bool isContent = pres.Aspect == KAspectContent;
            if (first || (pres.Picture && !content && (isContent || !result.Picture))) {
                result.Format = pres.Format;
                result.WidthHimetric = static_cast<int32_t>(pres.Width);
                result.HeightHimetric = static_cast<int32_t>(pres.Height);
                if (pres.Picture) {
                    result.Picture = std::move(pres.Picture);
                    content = isContent;
                }
            }
            first = false;
        }
    } catch (const Exception&) {
        // What was read so far stands.
    }
    return result;
}

void SetDocumentRendererHook(TDocumentRendererHook Hook) {
    NoteInstalled(__func__);
    GDocumentRenderer = Hook;
}

std::unique_ptr<TBitmap> RenderDocumentFile(const std::string& FileName, int32_t Width, int32_t Height) {
    // The renderer takes the documents it knows by their extension and leaves the rest.
    if (GDocumentRenderer)
        if (std::unique_ptr<TBitmap> drawn = GDocumentRenderer(FileName, Width, Height)) return drawn;
    try {
        return ReadPictureFile(FileName);
    } catch (const Exception&) {
        return nullptr;
    }
}

}  // namespace tarvik
