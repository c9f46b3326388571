// The base of the raster image readers (TGraphic2), the image-format registry
// (TFileFormatList and its one global instance) and the small routines every reader shares.
//
// A reader can read the properties of an image (size, colour layout, compression) without
// decoding it, load the whole image into its raster bitmap, and draw a chosen source rectangle
// of itself stretched onto a canvas.
//
// Classes are named by class references (TGraphicClass): a record per class with its name, its
// parent and, for classes built on TGraphic2, the class's content test and a factory. The
// picture classes of the drawing layer (bitmaps, icons, metafiles) have references too, so the
// registry can name them, but no factory here.
#pragma once

#include "platform/rtl/Classes.h"
#include "raster/GraphicColor.h"
#include "raster/RasterBitmap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

TARVIK_EXCEPTION_CLASS(EInvalidGraphic, Exception)

// Texts of the reader family (the first %s of most is the format's name as each reader gives it).
constexpr const char* gesInvalidImage = "Cannot load image. Invalid or unexpected %s image format.";
constexpr const char* gesInvalidColorFormat = "Invalid color format in %s file.";
constexpr const char* gesStreamReadError = "Stream read error in %s file.";
constexpr const char* gesUnsupportedFeature = "Cannot load image. %s not supported for %s files.";
constexpr const char* gesInvalidCRC = "Cannot load image. CRC error found in %s file.";
constexpr const char* gesCompression = "Cannot load image. Compression error found in %s file.";
constexpr const char* gesExtraCompressedData = "Cannot load image. Extra compressed data found in %s file.";
constexpr const char* gesInvalidPalette = "Cannot load image. Palette in %s file is invalid.";
constexpr const char* gesCompressionScheme = "The compression scheme is";
constexpr const char* gesRegistration = "Attempt to register %s twice.";
constexpr const char* gesPreparing = "Preparing...";
constexpr const char* gesLoadingData = "Loading data...";
constexpr const char* gesUpsampling = "Upsampling...";
constexpr const char* gesTransfering = "Transfering...";

// Scoped: the data layer has column types of the same names.
enum class TCompressionType : uint8_t {
    ctUnknown,
    ctNone,
    ctRLE,
    ctPackedBits,
    ctLZW,
    ctFax3,
    ct2DFax3,
    ctFaxRLE,
    ctFax4,
    ctFaxRLEW,
    ctLZ77,
    ctJPEG,
    ctOJPEG,
    ctThunderscan,
    ctNext,
    ctIT8CTPAD,
    ctIT8LW,
    ctIT8MP,
    ctIT8BL,
    ctPixarFilm,
    ctPixarLog,
    ctDCS,
    ctJBIG,
    ctPCDHuffmann,
    ctPlainZip,
    ctPredictedZip,
    ctSGILog,
    ctSGILog24,
};

// TImageOptions is a set of these bits.
enum : uint8_t {
    ioTiled = 0x01,       // stored in tiles
    ioBigEndian = 0x02,   // multi-byte values most significant byte first
    ioMinIsWhite = 0x04,  // grey scale with 0 = white
    ioReversed = 0x08,    // bits within a byte least significant first
    ioUseGamma = 0x10,
};
using TImageOptions = uint8_t;

// TFormatTypes is a set of these bits.
enum : uint8_t {
    ftAnimation = 0x01,
    ftLayered = 0x02,
    ftMultiImage = 0x04,
    ftRaster = 0x08,
    ftVector = 0x10,
};
using TFormatTypes = uint8_t;
constexpr TFormatTypes ftAllFormats = ftAnimation | ftLayered | ftMultiImage | ftRaster | ftVector;

enum TFilterSortType { fstNone, fstBoth, fstDescription, fstExtension };
// TFilterOptions is a set of these bits.
enum : uint8_t { foCompact = 0x01, foIncludeAll = 0x02, foIncludeExtension = 0x04 };
using TFilterOptions = uint8_t;

class TGraphic2;

struct TGraphicClassInfo {
    std::string ClassName;
    const TGraphicClassInfo* Parent = nullptr;
    // The class's content test: True when the stream, at its position, holds an image the
    // class reads; the position is left as it was. Null for classes not built on TGraphic2.
    bool (*CanLoad)(TStream& Stream) = nullptr;
    // Null where the class has no reader in this library.
    std::unique_ptr<TGraphic2> (*Create)() = nullptr;

    bool InheritsFrom(const TGraphicClassInfo* Ancestor) const;
};
using TGraphicClass = const TGraphicClassInfo*;

// The picture classes of the drawing layer, named in the registry.
TGraphicClass BitmapPictureClass();    // "TBitmap"
TGraphicClass IconPictureClass();      // "TIcon"
TGraphicClass MetafilePictureClass();  // "TMetafile"

class TGraphic2 : public TRasterBitmap {
public:
    TGraphic2() = default;
    ~TGraphic2() override = default;

    static TGraphicClass StaticClass();
    virtual TGraphicClass GraphicClass() const { return StaticClass(); }

    // The class's content test on a file opened for reading (others may not write meanwhile).
    // Errors opening the file propagate.
    static bool CanLoad(TGraphicClass Class, const std::string& FileName);

    // Fills the property fields from the image with the given index (0 = first) without
    // decoding pixels. The base reads nothing and answers False; readers call it first.
    virtual bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex);
    // The base reads Windows bitmap files (BitmapFile.cpp), as the bitmap it is built on.
    virtual void LoadFromStream(TStream& Stream);
    virtual void LoadFromFile(const std::string& FileName);
    // A resource of raw bytes of the module Instance (RegisterImageResource) as a stream.
    void LoadFromResourceID(const void* Instance, uint32_t ResID);
    void LoadFromResourceName(const void* Instance, const std::string& ResName);

    // The size in the file when known, else the bitmap's.
    uint32_t ImageWidth() const { return FImageWidth != 0 ? FImageWidth : static_cast<uint32_t>(Width()); }
    uint32_t ImageHeight() const { return FImageHeight != 0 ? FImageHeight : static_cast<uint32_t>(Height()); }
    void SetImageWidth(uint32_t Value) { FImageWidth = Value; }
    void SetImageHeight(uint32_t Value) { FImageHeight = Value; }

    // The whole image stretched into Rect.
    void Draw(TCanvas& ACanvas, const TRect& Rect);
    // SourceRect of the bitmap stretched into DestRect, nearest pixel; with Transparent the
    // pixels of TransparentColor leave the canvas as it was.
    virtual void PartialDraw(TCanvas& ACanvas, const TRect& SourceRect, const TRect& DestRect);
    void Assign(const TRasterBitmap& Source) override;

    TColorManager& ColorManager() { return FColorManager; }
    TImageOptions Options = 0;
    TColorScheme ColorScheme = csUnknown;
    uint8_t BitsPerSample = 0, SamplesPerPixel = 0, BitsPerPixel = 0;
    uint32_t BytesPerLine = 0;
    TCompressionType Compression = TCompressionType::ctUnknown;

protected:
    TColorManager FColorManager;
    uint32_t FImageWidth = 0, FImageHeight = 0;
    int64_t FBasePosition = 0;
    TStream* FStream = nullptr;  // not owned
    std::vector<uint8_t> FEncodedData, FDecodedData;
    TRect FProgressRect{};
};

// Raw bytes of module resources, by number or name: what LoadFromResourceID/Name read.
void RegisterImageResource(const void* Instance, uint32_t ResID, std::vector<uint8_t> Bytes);
void RegisterImageResource(const void* Instance, const std::string& ResName, std::vector<uint8_t> Bytes);

// --- The registry ------------------------------------------------------------------------

struct TClassEntry {
    TGraphicClass GraphicClass = nullptr;
    std::string Description;
    uint32_t Count = 0;
};

struct TExtensionEntry {
    std::string Extension;
    std::string Description;
    TFormatTypes FormatTypes = 0;
    TClassEntry* ClassReference = nullptr;
};

// Invariant: every extension entry refers to a class entry of the list, and a class entry's
// Count equals the number of extension entries that refer to it; a class entry whose count
// falls to 0 leaves the class list. Both lists keep registration order.
class TFileFormatList {
public:
    TFileFormatList() = default;
    TFileFormatList(const TFileFormatList&) = delete;
    TFileFormatList& operator=(const TFileFormatList&) = delete;
    ~TFileFormatList() { Clear(); }

    void Clear();
    // Extension without the dot; Common describes the class, Individual the extension alone.
    void RegisterFileFormat(const std::string& Extension, const std::string& Common,
                            const std::string& Individual, TFormatTypes FormatTypes, bool Replace,
                            TGraphicClass GraphicClass);
    // An empty Extension removes every extension of GraphicClass.
    void UnregisterFileFormat(const std::string& Extension, TGraphicClass GraphicClass);
    std::string GetDescription(TGraphicClass Graphic) const;
    void GetExtensionList(TStrings& List) const;
    TGraphicClass GraphicFromExtension(std::string S) const;
    TGraphicClass GraphicFromClassName(std::string_view Classname) const;
    TGraphicClass GraphicFromContent(const std::string& FileName) const;
    TGraphicClass GraphicFromContent(TStream& Stream) const;
    // "caption|patterns|..." for the open dialogs.
    std::string GetGraphicFilter(TFormatTypes Formats, TFilterSortType SortType, TFilterOptions Options,
                                 TGraphicClass GraphicClass) const;

    const std::vector<std::unique_ptr<TClassEntry>>& ClassList() const { return FClassList; }
    const std::vector<std::unique_ptr<TExtensionEntry>>& ExtensionList() const { return FExtensionList; }

private:
    TExtensionEntry* FindExtension(std::string_view Extension) const;
    TClassEntry* FindClassEntry(TGraphicClass Class) const;
    void RemoveClassEntry(TClassEntry* Entry);

    std::vector<std::unique_ptr<TClassEntry>> FClassList;
    std::vector<std::unique_ptr<TExtensionEntry>> FExtensionList;
};

// The program's table of formats, registered in order; a row whose reader class Resolve does
// not know (its reader is not built) is skipped. Resolve answers a class by name.
using TGraphicClassResolver = TGraphicClass (*)(std::string_view ClassName);
void RegisterStandardFileFormats(TFileFormatList& List, TGraphicClassResolver Resolve);
// The reader classes this library has, by name.
TGraphicClass BuiltInGraphicClass(std::string_view ClassName);

// The one registry of the program, filled with the standard table on first use.
TFileFormatList& FileFormatList();

// Loads a picture file with the reader its extension names. EInvalidGraphic when no reader of
// this library handles the extension.
std::unique_ptr<TGraphic2> LoadPictureFromFile(const std::string& FileName);

// --- Shared routines ---------------------------------------------------------------------

[[noreturn]] void RaiseGraphicError(const std::string& Text);
template <typename... Args>
[[noreturn]] void RaiseGraphicErrorFmt(std::string_view Text, const Args&... args) {
    RaiseGraphicError(Format(Text, args...));
}

void SwapWordsInPlace(void* P, uint32_t N);
void SwapLongsInPlace(void* P, uint32_t N);
uint32_t ByteSwap32(uint32_t V);
void ByteSwap64InPlace(void* P);
// Enlarges in place a plane of W x H 8-bit samples, rows S samples apart (S >= 2W), into
// 2W x 2H samples by interpolation.
void ExpandPlane2x(uint32_t W, uint32_t H, uint32_t S, uint8_t* P);

}  // namespace tarvik
