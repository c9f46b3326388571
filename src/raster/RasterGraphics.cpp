// The reader base, the format registry and the shared routines of the raster readers.
#include "raster/RasterGraphics.h"

#include "raster/ContainerGraphics.h"
#include "raster/GIFGraphic.h"
#include "raster/JPEGImage.h"
#include "raster/OlderRasterGraphics.h"
#include "raster/PNGGraphic.h"
#include "raster/TIFFGraphic.h"
#include "raster/WaveletGraphics.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace tarvik {

namespace {

// Parent, CanLoad and Create stay null. The registry can therefore name such a class, but
// GraphicFromContent passes over it and LoadPictureFromFile refuses it.
TGraphicClassInfo MakePictureClass(const char* Name) {
    TGraphicClassInfo info;
    info.ClassName = Name;
    return info;
}

// TGraphic2 itself never claims a stream by content, so its files are found through their
// extension.
bool BaseCanLoad(TStream&) { return false; }
std::unique_ptr<TGraphic2> NewGraphic2() { return std::make_unique<TGraphic2>(); }

using TResourceKey = std::pair<const void*, std::string>;
// The map is built on the first call, so resources can be registered during static initialization,
// whatever the order of the source files.
std::map<TResourceKey, std::vector<uint8_t>>& ImageResources() {
    static std::map<TResourceKey, std::vector<uint8_t>> resources;
    return resources;
}
// Numbers and names share one map; the "#" keeps number 12 apart from a resource named "12".
std::string ResourceIdKey(uint32_t ResID) { return "#" + std::to_string(ResID); }

}  // namespace

// A class counts as its own descendant. The walk ends at a class without a parent, so a null
// Ancestor answers false.
bool TGraphicClassInfo::InheritsFrom(const TGraphicClassInfo* Ancestor) const {
    for (const TGraphicClassInfo* c = this; c; c = c->Parent)
        if (c == Ancestor) return true;
    return false;
}

TGraphicClass BitmapPictureClass() {
    // One static record per class: the registry and InheritsFrom compare addresses, so a second
    // record with the same name would be a different class.
    static const TGraphicClassInfo info = MakePictureClass("TBitmap");
    return &info;
}
TGraphicClass IconPictureClass() {
    static const TGraphicClassInfo info = MakePictureClass("TIcon");
    return &info;
}
TGraphicClass MetafilePictureClass() {
    static const TGraphicClassInfo info = MakePictureClass("TMetafile");
    return &info;
}

// --- TGraphic2 -----------------------------------------------------------------------------

TGraphicClass TGraphic2::StaticClass() {
    // The parent is the bitmap picture class, so TGraphic2 descends from it but not the reverse.
    // GraphicFromContent uses this direction to leave plain picture classes out.
    static const TGraphicClassInfo info{"TGraphic2", BitmapPictureClass(), &BaseCanLoad, &NewGraphic2};
    return &info;
}

bool TGraphic2::CanLoad(TGraphicClass Class, const std::string& FileName) {
    // Opened before Class is looked at, so a file that cannot be opened raises even when Class is
    // null; otherwise a null class or a missing test answers false.
    TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    return Class && Class->CanLoad && Class->CanLoad(stream);
}

bool TGraphic2::ReadImageProperties(TStream&, uint32_t) { return false; }

void TGraphic2::LoadFromFile(const std::string& FileName) {
    TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    // Virtual, so the reader of the actual class does the work. The stream ends with this call,
    // and a reader must not use it afterwards.
    LoadFromStream(stream);
}

void RegisterImageResource(const void* Instance, uint32_t ResID, std::vector<uint8_t> Bytes) {
    // Registering the same module and number again replaces the earlier bytes.
    ImageResources()[{Instance, ResourceIdKey(ResID)}] = std::move(Bytes);
}

void RegisterImageResource(const void* Instance, const std::string& ResName, std::vector<uint8_t> Bytes) {
    // Names are stored and looked up in upper case, so "Logo" and "LOGO" are the same resource.
    ImageResources()[{Instance, UpperCase(ResName)}] = std::move(Bytes);
}

void TGraphic2::LoadFromResourceID(const void* Instance, uint32_t ResID) {
    const auto it = ImageResources().find({Instance, ResourceIdKey(ResID)});
    // The raise does not return, so the iterator is valid below.
    if (it == ImageResources().end()) RaiseGraphicErrorFmt("Resource %d not found", ResID);
    TBytesStream stream(it->second);
    LoadFromStream(stream);
}

void TGraphic2::LoadFromResourceName(const void* Instance, const std::string& ResName) {
    const auto it = ImageResources().find({Instance, UpperCase(ResName)});
    if (it == ImageResources().end()) RaiseGraphicErrorFmt("Resource %s not found", ResName);
    TBytesStream stream(it->second);
    LoadFromStream(stream);
}

void TGraphic2::Draw(TCanvas& ACanvas, const TRect& Rect) {
    // The size stated in the file may exceed the bitmap's. PartialDraw then clips the source and
    // shrinks the destination to match, so the scale still follows the stated size.
    PartialDraw(ACanvas, TRect{0, 0, static_cast<int32_t>(ImageWidth()), static_cast<int32_t>(ImageHeight())}, Rect);
}

void TGraphic2::PartialDraw(TCanvas& ACanvas, const TRect& SourceRect, const TRect& DestRect) {
    // Leaving on an empty SourceRect also keeps the divisors sw and sh below from being 0.
    if (Empty() || IsEmptyRect(SourceRect) || IsEmptyRect(DestRect)) return;
    // A source reaching beyond the bitmap draws only its part inside, into the matching part of
    // the destination.
    const TRect clipped{std::max(SourceRect.Left, 0), std::max(SourceRect.Top, 0),
                        std::min(SourceRect.Right, Width()), std::min(SourceRect.Bottom, Height())};
    if (IsEmptyRect(clipped)) return;
    TRect dest = DestRect;
    if (clipped.Left != SourceRect.Left || clipped.Top != SourceRect.Top || clipped.Right != SourceRect.Right ||
        clipped.Bottom != SourceRect.Bottom) {
        const int64_t sw = SourceRect.Width(), sh = SourceRect.Height();
        const int64_t dw = DestRect.Width(), dh = DestRect.Height();
        // Maps a source coordinate proportionally, multiplying in 64 bits before dividing. For a
        // source 0 to 200 over a bitmap 100 wide and a destination 10 to 110, the right edge
        // becomes 10 + 100 * 100 / 200 = 60.
        auto mapX = [&](int32_t x) { return static_cast<int32_t>(DestRect.Left + (x - SourceRect.Left) * dw / sw); };
        auto mapY = [&](int32_t y) { return static_cast<int32_t>(DestRect.Top + (y - SourceRect.Top) * dh / sh); };
        dest = TRect{mapX(clipped.Left), mapY(clipped.Top), mapX(clipped.Right), mapY(clipped.Bottom)};
        // A thin remaining part can round away: 1 of 100 source pixels drawn 10 wide maps to 1 *
        // 10 / 100 = 0.
        if (IsEmptyRect(dest)) return;
    }
    // Only the clipped part is converted, so the temporary bitmap is drawn from its own origin,
    // not from clipped.
    const std::unique_ptr<TBitmap> pixels = ToBitmap(clipped);
    const TRect whole{0, 0, pixels->Width(), pixels->Height()};
    // Nearest-pixel scaling makes no blended colours, which would no longer equal TransparentColor
    // at the edges.
    if (Transparent) ACanvas.DrawTransparent(dest, *pixels, whole, TransparentColor, smNearest);
    else ACanvas.StretchDraw(dest, *pixels, whole, smNearest);
}

void TGraphic2::Assign(const TRasterBitmap& Source) {
    TRasterBitmap::Assign(Source);
    // A plain raster bitmap has no image properties to copy. From another TGraphic2 only the
    // properties come over; the stream pointer, base position and data buffers of a load stay with
    // their object.
    if (const auto* g = dynamic_cast<const TGraphic2*>(&Source)) {
        Options = g->Options;
        ColorScheme = g->ColorScheme;
        BitsPerSample = g->BitsPerSample;
        SamplesPerPixel = g->SamplesPerPixel;
        BitsPerPixel = g->BitsPerPixel;
        BytesPerLine = g->BytesPerLine;
        Compression = g->Compression;
        FImageWidth = g->FImageWidth;
        FImageHeight = g->FImageHeight;
    }
}

// --- TFileFormatList -----------------------------------------------------------------------

void TFileFormatList::Clear() {
    // Both lists go together, because extension entries hold plain pointers into the class list.
    FClassList.clear();
    FExtensionList.clear();
}

// Letter case is ignored, so "JPG" finds "jpg". The returned pointer survives growth of the list,
// since each entry is allocated on its own; it ends when the entry is removed.
TExtensionEntry* TFileFormatList::FindExtension(std::string_view Extension) const {
    for (const auto& e : FExtensionList)
        if (SameText(e->Extension, Extension)) return e.get();
    return nullptr;
}

TClassEntry* TFileFormatList::FindClassEntry(TGraphicClass Class) const {
    for (const auto& c : FClassList)
        if (c->GraphicClass == Class) return c.get();
    return nullptr;
}

// Destroys the entry, so callers must already have removed or must then redirect each extension
// that points to it.
void TFileFormatList::RemoveClassEntry(TClassEntry* Entry) {
    std::erase_if(FClassList, [Entry](const auto& c) { return c.get() == Entry; });
}

// Adds an extension or, with Replace, moves an existing one to another class, adjusting the counts
// on both sides. A moved entry keeps its Individual text and FormatTypes. For example, "bmp" first
// gives TBitmap a count of 1; moving it to TGraphic2 drops that to 0 and removes the TBitmap
// entry, and a later "rle" creates a new one at the end of the class list.
void TFileFormatList::RegisterFileFormat(const std::string& Extension, const std::string& Common,
                                         const std::string& Individual, TFormatTypes FormatTypes, bool Replace,
                                         TGraphicClass GraphicClass) {
    if (Extension.empty()) return;
    TExtensionEntry* entry = FindExtension(Extension);
    TClassEntry* classEntry = FindClassEntry(GraphicClass);
    // Raised before anything changes, so a refused registration leaves the lists as they were.
    if (entry && !Replace) RaiseGraphicErrorFmt(gesRegistration, Extension);
    // Must come before the release below: with a count of 1, releasing the old class would destroy
    // the very entry classEntry points to.
    if (entry && entry->ClassReference == classEntry && classEntry) {
        // Replaced by its own class: the entry already counts once.
        if (!Common.empty()) classEntry->Description = Common;
        return;
    }
    if (!entry) {
        auto created = std::make_unique<TExtensionEntry>();
        created->Extension = Extension;
        created->Description = Individual;
        created->FormatTypes = FormatTypes;
        entry = created.get();
        FExtensionList.push_back(std::move(created));
    } else if (TClassEntry* old = entry->ClassReference) {
        // The old class differs from classEntry here, so removing it leaves classEntry valid. The
        // entry's own reference is set anew at the end.
        if (--old->Count == 0) RemoveClassEntry(old);
    }
    if (!classEntry) {
        auto created = std::make_unique<TClassEntry>();
        created->GraphicClass = GraphicClass;
        classEntry = created.get();
        FClassList.push_back(std::move(created));
    }
    // An empty Common keeps the description given earlier: "tif" leaves the text that "tiff" set.
    if (!Common.empty()) classEntry->Description = Common;
    ++classEntry->Count;
    entry->ClassReference = classEntry;
}

void TFileFormatList::UnregisterFileFormat(const std::string& Extension, TGraphicClass GraphicClass) {
    // With an extension given, GraphicClass is not consulted: the entry goes whichever class it
    // belongs to. Its class loses one count and leaves with the last extension.
    if (!Extension.empty()) {
        TExtensionEntry* entry = FindExtension(Extension);
        if (!entry) return;
        TClassEntry* classEntry = entry->ClassReference;
        if (--classEntry->Count == 0) RemoveClassEntry(classEntry);
        std::erase_if(FExtensionList, [entry](const auto& e) { return e.get() == entry; });
        return;
    }
    TClassEntry* classEntry = FindClassEntry(GraphicClass);
    if (!classEntry) return;
    // Runs from the back so that erasing does not shift entries still to be visited, and stops
    // once the count shows that none is left.
    for (size_t i = FExtensionList.size(); i-- > 0 && classEntry->Count > 0;) {
        if (FExtensionList[i]->ClassReference != classEntry) continue;
        FExtensionList.erase(FExtensionList.begin() + static_cast<ptrdiff_t>(i));
        --classEntry->Count;
    }
    // The count is 0 by now, as it equals the number of entries just erased.
    RemoveClassEntry(classEntry);
}

std::string TFileFormatList::GetDescription(TGraphicClass Graphic) const {
    const TClassEntry* entry = FindClassEntry(Graphic);
    // A class that is not registered gives an empty text, not an error.
    return entry ? entry->Description : std::string();
}

void TFileFormatList::GetExtensionList(TStrings& List) const {
    List.Clear();
    for (const auto& e : FExtensionList) List.Add(e->Extension);
}

TGraphicClass TFileFormatList::GraphicFromExtension(std::string S) const {
    const auto dot = S.find('.');
    // Removes everything up to the first dot, so "png", ".png" and "a.png" all look up "png".
    // Names with more dots must be cut by the caller, as LoadPictureFromFile does.
    if (dot != std::string::npos) S.erase(0, dot + 1);
    const TExtensionEntry* entry = FindExtension(S);
    return entry ? entry->ClassReference->GraphicClass : nullptr;
}

TGraphicClass TFileFormatList::GraphicFromClassName(std::string_view Classname) const {
    // Searches from the newest class back, so if two class records share a name, the later
    // registration wins. Letter case is ignored.
    for (size_t i = FClassList.size(); i-- > 0;)
        if (SameText(FClassList[i]->GraphicClass->ClassName, Classname)) return FClassList[i]->GraphicClass;
    return nullptr;
}

TGraphicClass TFileFormatList::GraphicFromContent(const std::string& FileName) const {
    TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    return GraphicFromContent(stream);
}

TGraphicClass TFileFormatList::GraphicFromContent(TStream& Stream) const {
    const int64_t start = Stream.GetPosition();
    // Classes are asked in registration order and the first to accept wins, so where two tests
    // accept the same data the order decides.
    for (const auto& c : FClassList) {
        const TGraphicClass cls = c->GraphicClass;
        // Skips picture classes that have no reader behind them, and readers without a content
        // test.
        if (!cls->InheritsFrom(TGraphic2::StaticClass()) || !cls->CanLoad) continue;
        const bool accepted = cls->CanLoad(Stream);
        // Every reader is asked at the same position, whatever the one before left.
        Stream.SetPosition(start);
        if (accepted) return cls;
    }
    return nullptr;
}

namespace {

// A string list of the filter builder: sorted ones keep one copy of a text (letter case
// ignored), the first one added.
struct TFilterList {
    bool Sorted = false;
    std::vector<std::pair<std::string, std::string>> Items;  // text, attached pattern list

    void Add(const std::string& Text, const std::string& Patterns = {}) {
        if (!Sorted) {
            Items.emplace_back(Text, Patterns);
            return;
        }
        // Finds the place that keeps the list ordered. An equal text, if present, is exactly at
        // that place, so one comparison is enough to detect it.
        const auto at = std::lower_bound(Items.begin(), Items.end(), Text, [](const auto& item, const std::string& t) {
            return CompareText(item.first, t) < 0;
        });
        if (at != Items.end() && CompareText(at->first, Text) == 0) return;
        Items.emplace(at, Text, Patterns);
    }
    std::string JoinedPatterns() const {
        std::string s;
        for (const auto& item : Items) s += "*." + item.first + "; ";
        // Drops the last "; ": "jpeg" and "jpg" become "*.jpeg; *.jpg". The test keeps an empty
        // list from shrinking below zero length.
        if (!s.empty()) s.resize(s.size() - 2);
        return s;
    }
};

}  // namespace

std::string TFileFormatList::GetGraphicFilter(TFormatTypes Formats, TFilterSortType SortType, TFilterOptions Options,
                                              TGraphicClass GraphicClass) const {
    // No format bits means no restriction, not an empty result.
    if (Formats == 0) Formats = ftAllFormats;
    TFilterList captions, classExtensions, allExtensions;
    // The description order applies to the captions, the extension order to the patterns inside
    // one caption and in the "All images" entry. fstBoth sorts both, fstNone keeps registration
    // order.
    captions.Sorted = SortType == fstBoth || SortType == fstDescription;
    classExtensions.Sorted = allExtensions.Sorted = SortType == fstBoth || SortType == fstExtension;
    const bool includeAll = Options & foIncludeAll;
    // Compact form gives one caption per class with its extensions joined; the other form gives
    // one caption per extension.
    if (Options & foCompact) {
        for (const auto& c : FClassList) {
            if (GraphicClass && c->GraphicClass != GraphicClass) continue;
            // The list is reused for each class. Only the items are cleared, so the sort setting
            // stays.
            classExtensions.Items.clear();
            for (const auto& e : FExtensionList) {
                if (e->ClassReference != c.get() || !(e->FormatTypes & Formats)) continue;
                classExtensions.Add(e->Extension);
                if (includeAll) allExtensions.Add(e->Extension);
            }
            const std::string patterns = classExtensions.JoinedPatterns();
            // A class without an extension of the wanted formats gets no caption.
            if (!patterns.empty()) captions.Add(c->Description, patterns);
        }
    } else {
        for (const auto& e : FExtensionList) {
            if (GraphicClass && e->ClassReference->GraphicClass != GraphicClass) continue;
            if (!(e->FormatTypes & Formats)) continue;
            // An extension without its own text shows that of its class: "png" appears as
            // "Portable network graphic images".
            captions.Add(e->Description.empty() ? e->ClassReference->Description : e->Description,
                         "*." + e->Extension);
            if (includeAll) allExtensions.Add(e->Extension);
        }
    }
    std::string result;
    // Each part ends in "|" and the last one is removed below. For "gif" alone, with foIncludeAll
    // and foIncludeExtension, the result is "All images|*.gif|CompuServe images (*.gif)|*.gif".
    if (includeAll && !allExtensions.Items.empty()) result = "All images|" + allExtensions.JoinedPatterns() + "|";
    for (const auto& [caption, patterns] : captions.Items) {
        result += caption;
        if (Options & foIncludeExtension) result += " (" + patterns + ")";
        result += "|" + patterns + "|";
    }
    if (!result.empty()) result.pop_back();
    return result;
}

// --- The standard table ----------------------------------------------------------------------

namespace {

// One row of the table, applied from top to bottom. An empty Common leaves the class description
// alone, an empty Individual makes filters fall back to it, and Replace lets a row take an
// extension already registered.
struct TStandardFormat {
    const char* Extension;
    const char* ClassName;
    const char* Common;
    const char* Individual;
    TFormatTypes Types;
    bool Replace;
};

// "bmp" first goes to the drawing layer's bitmap and is then taken over by TGraphic2.
constexpr TStandardFormat KStandardFormats[] = {
    {"bmp", "TBitmap", "Windows bitmaps", "", ftRaster, false},
    {"bmp", "TGraphic2", "Windows bitmaps", "", ftRaster, true},
    {"ico", "TIcon", "Windows icons", "", ftRaster, false},
    {"wmf", "TMetafile", "Windows metafiles", "", ftVector, false},
    {"emf", "TMetafile", "Windows metafiles", "Windows enhanced meta files", ftVector, false},
    {"rle", "TBitmap", "Windows bitmaps", "Run length encoded Windows bitmaps", ftRaster, false},
    {"dib", "TBitmap", "", "Device independant Windows bitmaps", ftRaster, false},
    {"win", "TTargaGraphic", "Truevision images", "", ftRaster, false},
    {"vst", "TTargaGraphic", "", "", ftRaster, false},
    {"vda", "TTargaGraphic", "", "", ftRaster, false},
    {"tga", "TTargaGraphic", "", "", ftRaster, false},
    {"icb", "TTargaGraphic", "", "", ftRaster, false},
    {"tiff", "TTIFFGraphic", "Tagged image file format images", "Macintosh TIFF images", ftMultiImage | ftRaster, false},
    {"tif", "TTIFFGraphic", "", "PC TIF images", ftMultiImage | ftRaster, false},
    {"fax", "TTIFFGraphic", "", "GFI fax images", ftMultiImage | ftRaster, false},
    {"eps", "TEPSGraphic", "Encapsulated Postscript images", "", ftRaster, false},
    {"pcx", "TPCXGraphic", "ZSoft Paintbrush images", "", ftRaster, false},
    {"pcc", "TPCXGraphic", "", "", ftRaster, false},
    {"scr", "TPCXGraphic", "", "Word 5.x screen capture images", ftRaster, false},
    {"rpf", "TRLAGraphic", "Alias/Wavefront images", "", ftRaster, false},
    {"rla", "TRLAGraphic", "", "", ftRaster, false},
    {"sgi", "TSGIGraphic", "SGI images", "SGI true color images", ftRaster, false},
    {"rgba", "TSGIGraphic", "", "SGI true color images with alpha", ftRaster, false},
    {"rgb", "TSGIGraphic", "", "SGI true color images", ftRaster, false},
    {"bw", "TSGIGraphic", "", "SGI black/white images", ftRaster, false},
    {"psd", "TPSDGraphic", "Photoshop images", "", ftLayered | ftRaster, false},
    {"pdd", "TPSDGraphic", "", "", ftLayered | ftRaster, false},
    {"ppm", "TPPMGraphic", "Portable map images", "Portable pixel map images", ftRaster, false},
    {"pgm", "TPPMGraphic", "", "Portable gray map images", ftRaster, false},
    {"pbm", "TPPMGraphic", "", "Portable bitmap images", ftRaster, false},
    {"cel", "TAutodeskGraphic", "Autodesk images", "", ftRaster, false},
    {"pic", "TAutodeskGraphic", "Autodesk images", "", ftRaster, false},
    {"pcd", "TPCDGraphic", "Kodak Photo-CD images", "", ftRaster, false},
    {"gif", "TGIFGraphic", "CompuServe images", "", ftAnimation | ftMultiImage | ftRaster, false},
    {"cut", "TCUTGraphic", "Dr. Halo images", "", ftRaster, false},
    {"psp", "TPSPGraphic", "Paintshop Pro images", "", ftRaster | ftVector, false},
    {"jpeg", "TJPEGImage", "JPEG Image File", "JPEG Image File", ftRaster, false},
    {"jpg", "TJPEGImage", "JPEG Image File", "JPEG Image File", ftRaster, false},
    {"png", "TPNGGraphic", "Portable network graphic images", "", ftRaster, false},
    {"ecw", "TECWGraphic", "Enhanced Compressed Wavelet images", "", ftRaster, false},
    {"sid", "TMrSIDGraphic", "MrSID images", "", ftRaster, false},
};

}  // namespace

// Meant for a list that does not hold these extensions yet: a row without Replace raises if its
// extension is present, so a second run over the same list with the same resolver fails at "bmp".
void RegisterStandardFileFormats(TFileFormatList& List, TGraphicClassResolver Resolve) {
    for (const TStandardFormat& row : KStandardFormats) {
        const TGraphicClass cls = Resolve(row.ClassName);
        if (cls) List.RegisterFileFormat(row.Extension, row.Common, row.Individual, row.Types, row.Replace, cls);
    }
}

// A reader class joins here when its reader is built.
TGraphicClass BuiltInGraphicClass(std::string_view ClassName) {
    // Names are compared exactly, including letter case, so a class's ClassName must match the
    // table's text. Otherwise the result is null and its rows are skipped.
    for (TGraphicClass cls : {TGraphic2::StaticClass(), BitmapPictureClass(), IconPictureClass(), MetafilePictureClass(),
                              TTIFFGraphic::StaticClass(), TECWGraphic::StaticClass(), TMrSIDGraphic::StaticClass(),
                              TJPEGImage::StaticClass(), TTargaGraphic::StaticClass(), TPCXGraphic::StaticClass(),
                              TPPMGraphic::StaticClass(), TCUTGraphic::StaticClass(), TRLAGraphic::StaticClass(),
                              TSGIGraphic::StaticClass(), TAutodeskGraphic::StaticClass(), TPNGGraphic::StaticClass(),
                              TGIFGraphic::StaticClass(), TEPSGraphic::StaticClass(), TPCDGraphic::StaticClass(),
                              TPSDGraphic::StaticClass(), TPSPGraphic::StaticClass()})
        if (cls->ClassName == ClassName) return cls;
    return nullptr;
}

TFileFormatList& FileFormatList() {
    // Filled once, under the thread-safe initialization of function statics, and never deleted, so
    // it stays usable while other static objects are destroyed. Later changes to the list are not
    // guarded by this.
    static TFileFormatList* list = [] {
        auto* l = new TFileFormatList;
        RegisterStandardFileFormats(*l, &BuiltInGraphicClass);
        return l;
    }();
    return *list;
}

std::unique_ptr<TGraphic2> LoadPictureFromFile(const std::string& FileName) {
    const auto slash = FileName.rfind('/');
    // The folder part is cut off first so a dot in it is not taken for an extension:
    // "/scans.old/page" has none, and the empty text matches no entry.
    const std::string name = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
    const auto dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    const TGraphicClass cls = FileFormatList().GraphicFromExtension(ext);
    // Covers unknown extensions and known ones whose class has no factory, such as "ico".
    if (!cls || !cls->Create) RaiseGraphicErrorFmt("Unknown picture file extension (.%s)", ext);
    std::unique_ptr<TGraphic2> picture = cls->Create();
    // If loading raises, the unique_ptr frees the half-loaded picture and the error goes on to the
    // caller.
    picture->LoadFromFile(FileName);
    return picture;
}

// --- Shared routines -----------------------------------------------------------------------

void RaiseGraphicError(const std::string& Text) { throw EInvalidGraphic(Text); }

// N counts 16-bit words, not bytes, so P must hold 2 * N bytes. Working byte by byte, it needs no
// alignment.
void SwapWordsInPlace(void* P, uint32_t N) {
    auto* b = static_cast<uint8_t*>(P);
    for (uint32_t i = 0; i < N; ++i, b += 2) std::swap(b[0], b[1]);
}

// N counts 32-bit values: the bytes 11 22 33 44 become 44 33 22 11, in 4 * N bytes at P.
void SwapLongsInPlace(void* P, uint32_t N) {
    auto* b = static_cast<uint8_t*>(P);
    for (uint32_t i = 0; i < N; ++i, b += 4) {
        std::swap(b[0], b[3]);
        std::swap(b[1], b[2]);
    }
}

uint32_t ByteSwap32(uint32_t V) { return __builtin_bswap32(V); }

// Reverses exactly one 8-byte value; unlike the two routines above it takes no count.
void ByteSwap64InPlace(void* P) {
    auto* b = static_cast<uint8_t*>(P);
    std::reverse(b, b + 8);
}

// P must have room for 2 * H rows of S bytes, with the source in the first H. The first pass
// spreads the rows to the even positions while widening them, the second fills the odd rows
// between. A row 10 20 40 widens to 10 15 20 30 40 40.
void ExpandPlane2x(uint32_t W, uint32_t H, uint32_t S, uint8_t* P) {
    if (W == 0 || H == 0) return;
    // Horizontal pass, bottom row first and each row from the right, so a destination row
    // never overwrites a source row still to be read.
    for (uint32_t r = H; r-- > 0;) {
        const uint8_t* src = P + static_cast<size_t>(r) * S;
        uint8_t* dst = P + static_cast<size_t>(2 * r) * S;
        // The last sample has no right neighbour to average with, so it is doubled.
        dst[2 * W - 1] = src[W - 1];
        dst[2 * W - 2] = src[W - 1];
        for (uint32_t x = W - 1; x-- > 0;) {
            // Both samples are read before writing because row 0 is widened onto itself: at x = 0,
            // dst[1] is the same byte as src[1].
            const uint8_t a = src[x], b = src[x + 1];
            dst[2 * x + 1] = static_cast<uint8_t>((a + b + 1) >> 1);
            dst[2 * x] = a;
        }
    }
    // Vertical pass: each odd row from the even rows above and below it.
    for (uint32_t i = 0; i + 1 < H; ++i) {
        const uint8_t* above = P + static_cast<size_t>(2 * i) * S;
        const uint8_t* below = P + static_cast<size_t>(2 * i + 2) * S;
        uint8_t* row = P + static_cast<size_t>(2 * i + 1) * S;
        for (uint32_t x = 0; x + 1 < W; ++x) {
            row[2 * x] = static_cast<uint8_t>((above[2 * x] + below[2 * x] + 1) >> 1);
            // Averages the four original samples around the point, rounding once. Averaging the
            // already rounded odd columns could differ: 10 and 11 above 10 and 10 give 43 >> 2 =
            // 10 here, but 11 when rounded twice.
            row[2 * x + 1] = static_cast<uint8_t>((above[2 * x] + above[2 * x + 2] + below[2 * x] + below[2 * x + 2] + 2) >> 2);
        }
        // The last two columns have no even column to their right, so they are averaged vertically
        // only.
        row[2 * W - 2] = static_cast<uint8_t>((above[2 * W - 2] + below[2 * W - 2] + 1) >> 1);
        row[2 * W - 1] = static_cast<uint8_t>((above[2 * W - 1] + below[2 * W - 1] + 1) >> 1);
    }
    // The bottom row has no row below it and repeats the one above. Only 2 * W samples are copied,
    // so bytes between them and the row step S stay untouched.
    std::memcpy(P + static_cast<size_t>(2 * H - 1) * S, P + static_cast<size_t>(2 * H - 2) * S, 2 * W);
}

}  // namespace tarvik
