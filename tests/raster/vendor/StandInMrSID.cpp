// A stand-in for the MrSID decoding library, built by the tests: "files" are text files holding
// "width height bands colorspace datatype"; magnifications from 1/64 to 4; the pixel at (x, y)
// of the full image is red x, green y, blue x + y (each modulo 256).
#include <cmath>
#include <cstdint>
#include <fstream>

namespace {
// The handle a client holds: ltic_openMrSIDImageFile allocates it and ltic_closeImage deletes it,
// so it must be closed once and not used afterwards.
struct TImage {
    uint32_t Width = 0, Height = 0, Bands = 0;
    int32_t ColorSpace = 0, DataType = 0;
};
// Overwritten by each ltic_decode, so a test has to read it before the next decode.
double LastDecode[5] = {};  // x, y, width, height, magnification
int OpenImages = 0;
}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int32_t ltic_openMrSIDImageFile(void** Image, const char* Name) {
    std::ifstream f(Name);
    auto* i = new TImage;
    // A file that can't be opened and a text with fewer than five readable numbers both end here:
    // the record is freed, *Image is left as it was and the open count doesn't change.
    if (!f || !(f >> i->Width >> i->Height >> i->Bands >> i->ColorSpace >> i->DataType)) {
        delete i;
        return 7;
    }
    *Image = i;
    ++OpenImages;
    return 0;
}
EXPORT int32_t ltic_closeImage(void* Image) {
    delete static_cast<TImage*>(Image);
    --OpenImages;
    return 0;
}
EXPORT uint32_t ltic_getWidth(void* Image) { return static_cast<TImage*>(Image)->Width; }
EXPORT uint32_t ltic_getHeight(void* Image) { return static_cast<TImage*>(Image)->Height; }
// Sizes are rounded down: 1000 pixels at 1/64 (15.625) give 15.
EXPORT int32_t ltic_getDimsAtMag(void* Image, double Mag, uint32_t* W, uint32_t* H) {
    *W = uint32_t(std::floor(static_cast<TImage*>(Image)->Width * Mag));
    *H = uint32_t(std::floor(static_cast<TImage*>(Image)->Height * Mag));
    return 0;
}
EXPORT uint16_t ltic_getNumBands(void* Image) { return uint16_t(static_cast<TImage*>(Image)->Bands); }
EXPORT int32_t ltic_getColorSpace(void* Image) { return static_cast<TImage*>(Image)->ColorSpace; }
EXPORT int32_t ltic_getDataType(void* Image) { return static_cast<TImage*>(Image)->DataType; }
EXPORT double ltic_getGeoXOrigin(void*) { return 500000; }
EXPORT double ltic_getGeoYOrigin(void*) { return 6000000; }
EXPORT double ltic_getGeoXResolution(void*) { return 0.25; }
EXPORT double ltic_getGeoYResolution(void*) { return -0.25; }
EXPORT double ltic_getMinMagnification(void*) { return 1.0 / 64; }
EXPORT double ltic_getMaxMagnification(void*) { return 4; }
EXPORT int32_t ltic_decode(void*, double X, double Y, double W, double H, double Mag, uint8_t** Planes) {
    const double last[5] = {X, Y, W, H, Mag};
    for (int i = 0; i < 5; ++i) LastDecode[i] = last[i];
    for (uint32_t r = 0; r < uint32_t(H); ++r)
        for (uint32_t c = 0; c < uint32_t(W); ++c) {
            // X and Y count pixels of the scaled image, so dividing by Mag leads back to the full
            // image: at Mag 0.5, X 10 and column 3 give x = 26.
            const uint32_t x = uint32_t((X + c) / Mag), y = uint32_t((Y + r) / Mag);
            // Rows are packed at the truncated width, without padding. Three planes are written
            // whatever the file's band count, so the caller must supply three buffers of at least
            // W * H bytes.
            const size_t at = size_t(r) * uint32_t(W) + c;
            Planes[0][at] = uint8_t(x);
            Planes[1][at] = uint8_t(y);
            Planes[2][at] = uint8_t(x + y);
        }
    return 0;
}
EXPORT void initializeStatusStrings() {}
EXPORT const char* getLastStatusString(int32_t) { return "stand-in: the file is not an image"; }
EXPORT const double* StandInLastDecode() { return LastDecode; }
EXPORT int StandInOpenImages() { return OpenImages; }
