/*
 * Reads ECW and MrSID images, and compresses bitmaps to ECW, by calling vendor libraries through
 * function pointers. Each library has one TVendorLibrary, whose table of entry points is indexed
 * by the enumerators below, so names and enumerators must stay in the same order. InitFromFile
 * opens an image and keeps its view or handle; LoadRect can then be called repeatedly, each
 * successful call replacing the pixels of the graphic itself. LoadFromFile instead makes a small
 * preview and closes what it opened for it. A library that cannot be loaded, or an entry point
 * that is missing when needed, raises Exception, which the destructors swallow.
 */
#include "raster/WaveletGraphics.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tarvik {

namespace wavelet {

// A vendor library, loaded once per process; its entry points by name (null when missing).
struct TVendorLibrary {
    const char* Name;
    const char* LoadError;
    // Order matters: position i here is the Index that Entry takes, and Entries is filled in the
    // same order.
    std::vector<const char*> EntryNames;
    // Null until a load succeeds, so a failed Load can be tried again. It is not closed here once
    // set.
    void* Handle = nullptr;
    // Parallel to EntryNames; a null marks a name that dlsym did not find.
    std::vector<void*> Entries;

    // Tries the folder from the environment first, then the system's search, and resolves the
    // names only after one of them succeeds. A missing name is not an error here: Entry raises it
    // when that function is first wanted, so a library lacking one function still serves the rest.
    void Load() {
        if (Handle) return;
        // The library search of the system, after the folder named by TARVIK_VENDOR_LIBRARY_PATH.
        const std::string file = std::string("lib") + Name + ".so";
        // An unset or empty variable skips this attempt. With the folder /opt/v and the name
        // NCSEcw the path tried is /opt/v/libNCSEcw.so.
        if (const char* folder = std::getenv("TARVIK_VENDOR_LIBRARY_PATH"); folder && *folder)
            Handle = dlopen((std::string(folder) + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!Handle) Handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!Handle) {
            // dlerror clears its message when read, so it is called once and the result kept. The
            // text belongs to the last failed dlopen, the one through the system's search.
            const char* why = dlerror();
            throw Exception(std::string(LoadError) + "\r\nWindows reports: " + (why ? why : ""));
        }
        Entries.clear();
        for (const char* entry : EntryNames) Entries.push_back(dlsym(Handle, entry));
    }
    // F is the caller's word for the signature; nothing checks it against the library, so the
    // aliases below have to match the real functions in arguments and return type.
    template <typename F>
    F Entry(size_t Index) const {
        // Handle is tested first because Entries is empty until Load has succeeded, and indexing
        // it then would be out of range.
        if (!Handle || !Entries[Index])
            throw Exception(Format("The entry point %s is missing from %s", EntryNames[Index], Name));
        return reinterpret_cast<F>(Entries[Index]);
    }
};

// The local static is built on the first call and shared by all graphics of the process. Building
// it opens nothing; Load does that.
TVendorLibrary& ECW() {
    static TVendorLibrary lib{"NCSEcw", "Error loading ECW Dlls.",
                              {"NCScbmOpenFileView", "NCScbmCloseFileView", "NCScbmCloseFileViewEx", "NCScbmGetViewFileInfo",
                               "NCScbmGetViewInfo", "NCScbmSetFileView", "NCScbmReadViewLineBGR"},
                              nullptr,
                              {}};
    return lib;
}
TVendorLibrary& ECWCompress() {
    static TVendorLibrary lib{"NCSEcwC", "Error loading ECW Dlls.",
                              {"NCSEcwCompressAllocClient", "NCSEcwCompressOpen", "NCSEcwCompress", "NCSEcwCompressClose",
                               "NCSEcwCompressFreeClient"},
                              nullptr,
                              {}};
    return lib;
}
TVendorLibrary& MrSID() {
    static TVendorLibrary lib{"lti_dsdk_cdll", "Error loading MrSID Dlls.",
                              {"ltic_openMrSIDImageFile", "ltic_closeImage", "ltic_getWidth", "ltic_getHeight",
                               "ltic_getDimsAtMag", "ltic_getNumBands", "ltic_getColorSpace", "ltic_getDataType",
                               "ltic_getGeoXOrigin", "ltic_getGeoYOrigin", "ltic_getGeoXResolution", "ltic_getGeoYResolution",
                               "ltic_getMinMagnification", "ltic_getMaxMagnification", "ltic_decode",
                               "initializeStatusStrings", "getLastStatusString"},
                              nullptr,
                              {}};
    return lib;
}

// Indices into the name list in ECW(). A name added or moved there needs the same change here, or
// calls go to the wrong function.
enum : size_t { ecwOpen, ecwClose, ecwCloseEx, ecwFileInfo, ecwViewInfo, ecwSetView, ecwReadLine };
// Indices into the name list in ECWCompress(), in the same order.
enum : size_t { cAlloc, cOpen, cCompress, cClose, cFree };
// Indices into the name list in MrSID(), in the same order.
enum : size_t {
    sOpen, sClose, sWidth, sHeight, sDimsAtMag, sBands, sColorSpace, sDataType, sXOrigin, sYOrigin, sXRes, sYRes,
    sMinMag, sMaxMag, sDecode, sInitStrings, sStatusString
};

using TOpenView = int32_t (*)(const char*, void**, void*);
using TCloseView = int32_t (*)(void*);
using TCloseViewEx = int32_t (*)(void*, int32_t);
using TGetFileInfo = int32_t (*)(void*, TNCSFileViewFileInfo**);
using TSetView = int32_t (*)(void*, uint32_t, uint32_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
using TReadLine = int32_t (*)(void*, uint8_t*);
using TAllocClient = TNCSEcwCompressClient* (*)();
using TCompressOpen = int32_t (*)(TNCSEcwCompressClient*, int32_t);
using TCompressStep = int32_t (*)(TNCSEcwCompressClient*);

using TSIDOpen = int32_t (*)(void**, const char*);
using TSIDClose = int32_t (*)(void*);
using TSIDSize = uint32_t (*)(void*);
using TSIDDims = int32_t (*)(void*, double, uint32_t*, uint32_t*);
using TSIDNumber = uint16_t (*)(void*);
using TSIDCode = int32_t (*)(void*);
using TSIDDouble = double (*)(void*);
using TSIDDecode = int32_t (*)(void*, double, double, double, double, double, uint8_t**);
using TSIDStatus = const char* (*)(int32_t);

// Preview size: the image's own when both sides are at most 1000, else 1000 on the longer side.
void PreviewSize(uint32_t W, uint32_t H, int32_t& PW, int32_t& PH) {
    if (W <= 1000 && H <= 1000) {
        PW = int32_t(W);
        PH = int32_t(H);
    } else if (W >= H) {
        // The product is formed in 64 bits because 1000 times a large side can pass 32 bits. 4000
        // x 3000 gives 1000 x 750. The division cuts off, so a very thin image such as 5000 x 2
        // gives a height of 0, which the callers have to accept.
        PW = 1000;
        PH = int32_t(uint64_t(1000) * H / W);
    } else {
        PH = 1000;
        PW = int32_t(uint64_t(1000) * W / H);
    }
}

// Nearest-pixel stretch of a 24-bit bitmap into another.
void Stretch(const TRasterBitmap& From, TRasterBitmap& To) {
    if (From.Empty() || To.Empty()) return;
    for (int32_t y = 0; y < To.Height(); ++y) {
        // Maps each target row back to a source row, cutting off the fraction: from 2 rows to 4,
        // target rows 0 and 1 take source row 0, and rows 2 and 3 take row 1. The result stays
        // below From.Height() because y is below To.Height().
        const uint8_t* src = From.ScanLine(int32_t(int64_t(y) * From.Height() / To.Height()));
        uint8_t* dst = To.ScanLine(y);
        for (int32_t x = 0; x < To.Width(); ++x)
            std::memcpy(dst + 3 * x, src + 3 * (int64_t(x) * From.Width() / To.Width()), 3);
    }
}

}  // namespace wavelet

using namespace wavelet;

// Some texts keep a %s for the file name; InitFromFile passes the result through Format to fill it
// in. Codes without a text of their own are reported by number.
std::string ECWErrorText(int32_t Code) {
    switch (Code) {
        case 0: return "No error";
        case 85: return "File not found : %s";
        case 86: return "File is invalid or corrupt : %s";
        case 98: return "Max NCSError enum value!";
        default: return Format("ECW error %d", Code);
    }
}

void LoadECWLibrary() { ECW().Load(); }
void LoadECWCompressLibrary() { ECWCompress().Load(); }
void LoadMrSIDLibrary() { MrSID().Load(); }

namespace {
std::unique_ptr<TGraphic2> NewECWGraphic() { return std::make_unique<TECWGraphic>(); }
std::unique_ptr<TGraphic2> NewMrSIDGraphic() { return std::make_unique<TMrSIDGraphic>(); }
// Accepts without reading, so the stream's position is left as it was.
bool WaveletCanLoad(TStream&) { return true; }
}  // namespace

// The record is static so that each call returns the same pointer, which stays valid after the
// call.
TGraphicClass TECWGraphic::StaticClass() {
    static const TGraphicClassInfo info{"TECWGraphic", TGraphic2::StaticClass(), &WaveletCanLoad, &NewECWGraphic};
    return &info;
}
TGraphicClass TMrSIDGraphic::StaticClass() {
    static const TGraphicClassInfo info{"TMrSIDGraphic", TGraphic2::StaticClass(), &WaveletCanLoad, &NewMrSIDGraphic};
    return &info;
}

// --- ECW -----------------------------------------------------------------------------------

TECWGraphic::~TECWGraphic() {
    if (FNCSFileView) {
        try {
            ECW().Entry<TCloseView>(ecwClose)(FNCSFileView);
        } catch (const Exception&) {
        }
    }
}

// Copies the size, georeference and band count out of the library's record. The caller still owns
// View and has to close it, also when this throws.
void TECWGraphic::ReadInfo(void* View) {
    TNCSFileViewFileInfo* info = nullptr;
    const int32_t code = ECW().Entry<TGetFileInfo>(ecwFileInfo)(View, &info);
    if (code != 0 || !info) throw Exception("Error reading ECW file info: " + ECWErrorText(code));
    FImageWidth = info->nSizeX;
    FImageHeight = info->nSizeY;
    FBandList.resize(info->nBands);
    // Selects all bands in file order: a three-band image gives 0, 1, 2. Both loaders hand this
    // list to the library when they set a view.
    for (uint32_t b = 0; b < info->nBands; ++b) FBandList[b] = b;
    PixelSizeX = info->fCellIncrementX;
    PixelSizeY = info->fCellIncrementY;
    OriginX = info->fOriginX;
    OriginY = info->fOriginY;
}

// Opens the view that later LoadRect calls read from. A view from an earlier call is closed first,
// so after a failure the graphic has no view and LoadRect returns without doing anything.
void TECWGraphic::InitFromFile(const std::string& FileName) {
    LoadECWLibrary();
    if (FNCSFileView) {
        ECW().Entry<TCloseView>(ecwClose)(FNCSFileView);
        // Cleared before the new open, which may throw; otherwise the destructor would close the
        // same view a second time.
        FNCSFileView = nullptr;
    }
    void* view = nullptr;
    const int32_t code = ECW().Entry<TOpenView>(ecwOpen)(FileName.c_str(), &view, nullptr);
    if (code != 0) throw Exception("Error opening ECW file view: " + Format(ECWErrorText(code), FileName));
    try {
        ReadInfo(view);
    } catch (...) {
        ECW().Entry<TCloseView>(ecwClose)(view);
        throw;
    }
    // Stored only once ReadInfo has succeeded. Until here the local variable owns the view, and
    // the handler above closes it.
    FNCSFileView = view;
}

// Reads one library line into each bitmap row, top to bottom. The view must already be set to
// exactly this bitmap's width and height, in 24-bit format, because the library writes straight
// into the rows.
void TECWGraphic::ReadRows(void* View) {
    auto readLine = ECW().Entry<TReadLine>(ecwReadLine);
    for (int32_t y = 0; y < Height(); ++y) readLine(View, ScanLine(y));
}

// Sizes the bitmap first, then asks the library for a view of the same size, then reads the rows.
// Without an open view the bitmap stays untouched.
void TECWGraphic::LoadRect(const TRect& SourceRect, int32_t AWidth, int32_t AHeight) {
    if (!FNCSFileView) return;
    SetPixelFormat(TRasterPixelFormat::pf24bit);
    // The 1 is added because Right is inclusive: columns 0 to 99 are 100 pixels. Asking for 200
    // from them gives 100, and asking for 40 gives 40. A reversed rectangle or a negative request
    // ends at 0, which leaves an empty bitmap.
    const int32_t w = std::max(0, std::min(AWidth, SourceRect.Right - SourceRect.Left + 1));
    const int32_t h = std::max(0, std::min(AHeight, SourceRect.Bottom - SourceRect.Top + 1));
    SetSize(w, h);
    if (w == 0 || h == 0) return;
    const int32_t code = ECW().Entry<TSetView>(ecwSetView)(
        FNCSFileView, uint32_t(FBandList.size()), FBandList.data(), uint32_t(SourceRect.Left), uint32_t(SourceRect.Top),
        uint32_t(SourceRect.Right), uint32_t(SourceRect.Bottom), uint32_t(w), uint32_t(h));
    if (code != 0) throw Exception("Error setting ECW view: " + ECWErrorText(code));
    ReadRows(FNCSFileView);
}

// Works on a view of its own and leaves the one from InitFromFile open, but ReadInfo overwrites
// the size, the band list and the georeference that LoadRect and SaveToFile use.
void TECWGraphic::LoadFromFile(const std::string& FileName) {
    LoadECWLibrary();
    void* view = nullptr;
    const int32_t code = ECW().Entry<TOpenView>(ecwOpen)(FileName.c_str(), &view, nullptr);
    if (code != 0) throw Exception("Error opening ECW file view: " + ECWErrorText(code));
    // Closes the temporary view on every way out below, the early return and the exceptions
    // included.
    struct TCloseAfter {
        void* View;
        ~TCloseAfter() {
            try {
                ECW().Entry<TCloseViewEx>(ecwCloseEx)(View, 0);
            } catch (const Exception&) {
            }
        }
    } closer{view};
    ReadInfo(view);
    int32_t pw = 0, ph = 0;
    PreviewSize(FImageWidth, FImageHeight, pw, ph);
    SetPixelFormat(TRasterPixelFormat::pf24bit);
    SetSize(pw, ph);
    // PreviewSize can cut the short side of a very thin image to 0, and then there are no rows to
    // ask for.
    if (pw == 0 || ph == 0) return;
    // The corners are inclusive, hence the 1 taken off the width and the height.
    const int32_t set = ECW().Entry<TSetView>(ecwSetView)(view, uint32_t(FBandList.size()), FBandList.data(), 0, 0,
                                                           FImageWidth - 1, FImageHeight - 1, uint32_t(pw), uint32_t(ph));
    if (set != 0) throw Exception("Error setting ECW view: " + ECWErrorText(set));
    ReadRows(view);
}

void TECWGraphic::LoadFromStream(TStream&) { throw Exception("Cannot load ECW from a stream"); }

void TECWGraphic::Draw(TCanvas& ACanvas, const TRect& Rect) { PartialDraw(ACanvas, TRect{0, 0, Width(), Height()}, Rect); }

namespace wavelet {
// Bands of one bitmap row as floats: 24-bit rows give red, green, blue; other layouts one grey
// band from each pixel's colour.
bool ECWCompressReadCallback(TNCSEcwCompressClient* Client, uint32_t Line, float** InputArray) {
    // pClientData is the graphic that SaveToFile stored there; it has to outlive the compression
    // call, which it does because SaveToFile runs on it.
    const auto* self = static_cast<const TECWGraphic*>(Client->pClientData);
    if (self->PixelFormat() == TRasterPixelFormat::pf24bit) {
        const uint8_t* row = self->ScanLine(int32_t(Line));
        // Rows are stored blue, green, red, so band 0 reads offset 2 (red), band 1 offset 1 and
        // band 2 offset 0.
        for (uint32_t b = 0; b < Client->nInputBands; ++b)
            for (int32_t x = 0; x < self->Width(); ++x) InputArray[b][x] = float(row[3 * x + 2 - b]);
    } else {
        for (int32_t x = 0; x < self->Width(); ++x) {
            const TColor c = self->Pixel(x, int32_t(Line));
            const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, bl = (c >> 16) & 0xFF;
            // Integer luminance weights that add up to 1000, so white stays at 255 (255 * 1000 /
            // 1000) and pure red gives 255 * 299 / 1000 = 76.
            InputArray[0][x] = float((r * 299 + g * 587 + bl * 114) / 1000);
        }
    }
    return true;
}
}  // namespace wavelet

// Fills the client record, then opens, compresses and closes in that order. The pixels are not
// passed here: the library pulls them row by row through ECWCompressReadCallback while cCompress
// runs, so the bitmap must not change before it returns.
void TECWGraphic::SaveToFile(const std::string& FileName) {
    LoadECWCompressLibrary();
    TNCSEcwCompressClient* client = ECWCompress().Entry<TAllocClient>(cAlloc)();
    if (!client) return;
    // Frees the client on every way out, also when opening or compressing throws.
    struct TFree {
        TNCSEcwCompressClient* C;
        ~TFree() {
            try {
                ECWCompress().Entry<TCompressStep>(cFree)(C);
            } catch (const Exception&) {
            }
        }
    } freeClient{client};
    // The callback makes the same test on the pixel format; the two must agree, since it fills as
    // many bands as are announced here.
    const bool rgb = PixelFormat() == TRasterPixelFormat::pf24bit;
    client->nInputBands = rgb ? 3 : 1;
    client->eCompressFormat = rgb ? 4 : 1;
    client->fTargetCompression = rgb ? 15.0f : 20.0f;
    client->nInOutSizeX = uint32_t(Width());
    client->nInOutSizeY = uint32_t(Height());
    client->fOriginX = OriginX;
    client->fOriginY = OriginY;
    // A size that is zero or negative counts as unknown, and the increment already in the client
    // record is kept.
    if (PixelSizeX > 0) client->fCellIncrementX = PixelSizeX;
    if (PixelSizeY > 0) client->fCellIncrementY = PixelSizeY;
    std::strncpy(client->szOutputFilename, FileName.c_str(), sizeof client->szOutputFilename - 1);
    client->pClientData = this;
    client->pReadCallback = ECWCompressReadCallback;
    int32_t code = ECWCompress().Entry<TCompressOpen>(cOpen)(client, 0);
    if (code != 0) throw Exception("Error opening ECW compression client: " + ECWErrorText(code));
    code = ECWCompress().Entry<TCompressStep>(cCompress)(client);
    if (code != 0) throw Exception("Error compressing ECW: " + ECWErrorText(code));
    ECWCompress().Entry<TCompressStep>(cClose)(client);
}

// --- MrSID ---------------------------------------------------------------------------------

TMrSIDGraphic::~TMrSIDGraphic() {
    try {
        CloseImage();
    } catch (const Exception&) {
    }
}

void TMrSIDGraphic::CloseImage() {
    if (!FHandle) return;
    void* h = FHandle;
    // Cleared before the call, which may throw, so that the same handle cannot be closed twice.
    FHandle = nullptr;
    MrSID().Entry<TSIDClose>(sClose)(h);
}

// Accepts only what LoadRect can unpack: RGB or grey, one or three bands, and data type 1.
// Anything else closes the image again and raises, leaving no open handle.
void TMrSIDGraphic::InitFromFile(const std::string& FileName) {
    LoadMrSIDLibrary();
    CloseImage();
    void* image = nullptr;
    const int32_t status = MrSID().Entry<TSIDOpen>(sOpen)(&image, FileName.c_str());
    if (status != 0) {
        const char* text = MrSID().Entry<TSIDStatus>(sStatusString)(status);
        throw Exception(std::string("Error opening MrSID file view: ") + (text ? text : ""));
    }
    // Set before the checks so that CloseImage in the handler below finds the image and closes it.
    FHandle = image;
    try {
        FImageWidth = MrSID().Entry<TSIDSize>(sWidth)(image);
        FImageHeight = MrSID().Entry<TSIDSize>(sHeight)(image);
        const int32_t space = MrSID().Entry<TSIDCode>(sColorSpace)(image);
        if (space == 1) ColorScheme = csRGB;
        else if (space == 4) ColorScheme = csG;
        else throw Exception(Format("Error opening MrSID image: invalid color space (%d)", space));
        const uint16_t bands = MrSID().Entry<TSIDNumber>(sBands)(image);
        if (bands != 1 && bands != 3)
            throw Exception(Format("Error opening MrSID image: number of bands (%d) not supported", int(bands)));
        // LoadRect and LoadRectInBuffer read this to tell one plane from three.
        SamplesPerPixel = uint8_t(bands);
        const int32_t type = MrSID().Entry<TSIDCode>(sDataType)(image);
        if (type != 1) throw Exception(Format("Error opening MrSID image: invalid data type (%d)", type));
        BitsPerSample = 8;
        BitsPerPixel = uint8_t(8 * bands);
        // Used for one-band images too: their grey value is copied into all three bytes of a
        // pixel.
        SetPixelFormat(TRasterPixelFormat::pf24bit);
        OriginX = MrSID().Entry<TSIDDouble>(sXOrigin)(image);
        OriginY = MrSID().Entry<TSIDDouble>(sYOrigin)(image);
        PixelSizeX = MrSID().Entry<TSIDDouble>(sXRes)(image);
        PixelSizeY = MrSID().Entry<TSIDDouble>(sYRes)(image);
    } catch (...) {
        CloseImage();
        throw;
    }
}

// Picks the smallest power of two that still gives at least the requested size on both sides, then
// holds it within the library's limits. W, H and the requested sizes must be positive, because a
// logarithm is taken of their ratios.
double TMrSIDGraphic::Magnification(double W, double H, int32_t AWidth, int32_t AHeight) const {
    if (AWidth > W || AHeight > H) return 1;
    // From 4000 to 1500 the ratio is 0.375 and its logarithm about -1.4, rounded up to -1, so 0.5:
    // 2000 pixels are decoded and then reduced. From 4000 to 1000 it is exactly 0.25.
    const double mx = std::pow(2.0, std::ceil(std::log2(AWidth / W)));
    const double my = std::pow(2.0, std::ceil(std::log2(AHeight / H)));
    // The larger of the two, so that neither side is decoded smaller than asked for.
    double m = std::max(mx, my);
    const double lowest = MrSID().Entry<TSIDDouble>(sMinMag)(FHandle);
    const double highest = MrSID().Entry<TSIDDouble>(sMaxMag)(FHandle);
    if (m < lowest) m = lowest;
    if (m > highest) m = highest;
    return m;
}

// Decodes the window at a power-of-two magnification into a temporary bitmap, then stretches that
// to the exact size. On the early returns the graphic keeps its earlier pixels.
void TMrSIDGraphic::LoadRect(const TRect& SourceRect, int32_t AWidth, int32_t AHeight) {
    if (!FHandle || AWidth <= 0 || AHeight <= 0) return;
    const double w = SourceRect.Right - SourceRect.Left + 1.0, h = SourceRect.Bottom - SourceRect.Top + 1.0;
    if (w <= 0 || h <= 0) return;
    const double m = Magnification(w, h, AWidth, AHeight);
    uint32_t wm = 0, hm = 0;
    MrSID().Entry<TSIDDims>(sDimsAtMag)(FHandle, m, &wm, &hm);
    // Must come before the limits below, which take 1 off these sizes.
    if (wm == 0 || hm == 0) return;
    const int64_t left = std::llround(SourceRect.Left * m), top = std::llround(SourceRect.Top * m);
    // Rounding can pass the edge: for a last column of 3999 at 0.25, 999.75 rounds to 1000, which
    // is held to 999 when the image is 1000 wide at that magnification.
    const int64_t right = std::min<int64_t>(std::llround(SourceRect.Right * m), int64_t(wm) - 1);
    const int64_t bottom = std::min<int64_t>(std::llround(SourceRect.Bottom * m), int64_t(hm) - 1);
    const int64_t dw = right + 1 > int64_t(wm) ? int64_t(wm) - left : right - left + 1;
    const int64_t dh = bottom + 1 > int64_t(hm) ? int64_t(hm) - top : bottom - top + 1;
    // Reached with nothing to decode when the window lies beyond the right or bottom edge.
    if (dw <= 0 || dh <= 0) return;
    std::vector<uint8_t> planes(size_t((dw + 1) * (dh + 1)) * 3);
    // Three planes in one block, each with room for one column and one row more than the window.
    // The vector owns them and must live until the copy below is done.
    uint8_t* p[3] = {planes.data(), planes.data() + (dw + 1) * (dh + 1), planes.data() + 2 * (dw + 1) * (dh + 1)};
    MrSID().Entry<TSIDDecode>(sDecode)(FHandle, double(left), double(top), double(dw), double(dh), m, p);
    TRasterBitmap decoded;
    decoded.SetPixelFormat(TRasterPixelFormat::pf24bit);
    decoded.SetSize(int32_t(dw), int32_t(dh));
    const bool one = SamplesPerPixel == 1;
    for (int64_t y = 0; y < dh; ++y) {
        uint8_t* row = decoded.ScanLine(int32_t(y));
        for (int64_t x = 0; x < dw; ++x) {
            // Rows in a plane follow each other at dw, not at the dw + 1 used for the allocation.
            const size_t at = size_t(y * dw + x);
            // The first plane lands in byte 2, the red of a blue, green, red pixel; with a single
            // plane its value fills all three bytes and shows as grey.
            row[3 * x] = one ? p[0][at] : p[2][at];
            row[3 * x + 1] = one ? p[0][at] : p[1][at];
            row[3 * x + 2] = p[0][at];
        }
    }
    SetPixelFormat(TRasterPixelFormat::pf24bit);
    SetSize(AWidth, AHeight);
    Stretch(decoded, *this);
}

// Decodes straight to the caller's size without stretching. Buffer must hold AWidth * AHeight * 3
// bytes, since the rows follow each other without padding.
void TMrSIDGraphic::LoadRectInBuffer(const TRect& SourceRect, int32_t AWidth, int32_t AHeight, void* Buffer) {
    if (!FHandle) return;
    const double w = SourceRect.Right - SourceRect.Left, h = SourceRect.Bottom - SourceRect.Top;
    if (w <= 0 || h <= 0 || AWidth <= 0 || AHeight <= 0) return;
    const double m = Magnification(w, h, AWidth, AHeight);
    uint32_t wm = 0, hm = 0;
    MrSID().Entry<TSIDDims>(sDimsAtMag)(FHandle, m, &wm, &hm);
    const int64_t left = std::llround(SourceRect.Left * m), top = std::llround(SourceRect.Top * m);
    const int64_t right = std::min<int64_t>(std::llround(SourceRect.Right * m), wm);
    const int64_t bottom = std::min<int64_t>(std::llround(SourceRect.Bottom * m), hm);
    const int64_t dw = right - left, dh = bottom - top;
    // Only power-of-two reductions pass. From 1024 to 256 the magnification is 0.25 and the sizes
    // agree; from 1024 to 300 it is 0.5, giving 512, and this raises. It also stops a window
    // partly outside the image before anything is written to Buffer.
    if (dw != AWidth || dh != AHeight) throw Exception("Image stretch required");
    std::vector<uint8_t> planes(size_t((dw + 1) * (dh + 1)) * 3);
    uint8_t* p[3] = {planes.data(), planes.data() + (dw + 1) * (dh + 1), planes.data() + 2 * (dw + 1) * (dh + 1)};
    MrSID().Entry<TSIDDecode>(sDecode)(FHandle, double(left), double(top), double(dw), double(dh), m, p);
    auto* out = static_cast<uint8_t*>(Buffer);
    const bool one = SamplesPerPixel == 1;
    for (int64_t i = 0; i < dw * dh; ++i, out += 3) {
        out[0] = one ? p[0][i] : p[2][i];
        out[1] = one ? p[0][i] : p[1][i];
        out[2] = p[0][i];
    }
}

// Uses the graphic's own handle: an image opened earlier is closed, and the handle is gone when
// this returns, so LoadRect does nothing until InitFromFile is called again.
void TMrSIDGraphic::LoadFromFile(const std::string& FileName) {
    InitFromFile(FileName);
    struct TCloseAfter {
        TMrSIDGraphic* Self;
        ~TCloseAfter() {
            try {
                Self->CloseImage();
            } catch (const Exception&) {
            }
        }
    } closer{this};
    int32_t pw = 0, ph = 0;
    PreviewSize(FImageWidth, FImageHeight, pw, ph);
    // LoadRect takes inclusive corners, hence the 1 taken off each side. A preview side of 0 makes
    // it return without drawing.
    LoadRect(TRect{0, 0, int32_t(FImageWidth) - 1, int32_t(FImageHeight) - 1}, pw, ph);
}

}  // namespace tarvik
