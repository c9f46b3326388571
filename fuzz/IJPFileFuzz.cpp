// Tiled JPEG pyramid files (".ijp"): the chain of levels read, the tiles of every level
// decoded at the scales the pyramid's window shows them at and their pixels read back, then
// levels built onto a copy (one more level below the last, and then every level after the
// first built again), as re-indexing a picture does. What the builder writes must read back.
// The answers to a bad file are EInvalidGraphic, the JPEG codec's Exception and the stream's
// EReadError, all our own.
#include "ReadBytes.h"

#include "core/Busy.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "raster/JPEGPyramid.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace tarvik;

// Tiles decoded per input: enough to reach every level of a small pyramid.
constexpr int kTilesDecoded = 32;

void DecodeTiles(TStream& Stream, const std::vector<TIJPLevel>& Levels) {
    int Decoded = 0;
    for (const TIJPLevel& L : Levels)
        for (size_t I = 0; I + 1 < L.Offsets.size() && Decoded < kTilesDecoded; ++I, ++Decoded) {
            std::vector<uint8_t> Jpeg(size_t(L.Offsets[I + 1] - L.Offsets[I]));
            Stream.SetPosition(L.Offsets[I]);
            if (!Jpeg.empty()) Stream.ReadBuffer(Jpeg.data(), int64_t(Jpeg.size()));
            // As the pyramid's window shows a tile: decoded at the scale of the zoom, its pixels drawn.
            try {
                fuzz::ReadBytes(DecodeJPEGScaled(Jpeg, TJPEGScale(Decoded % 4), jpBestQuality).Data);
            } catch (const Exception&) {
            }
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> Bytes(data, data + size);
    TBytesStream Stream(Bytes);
    std::vector<TIJPLevel> Levels;
    try {
        Levels = ReadIJPLevels(Stream);
    } catch (const Exception&) {
        return 0;
    }
    DecodeTiles(Stream, Levels);
    TBytesStream Work(Bytes);
    try {
        BuildIJPLevels(Work, 70, false);
    } catch (const Exception&) {
        return 0;
    }
    // A level the builder added is found again, and so are the ones a rebuild writes.
    if (ReadIJPLevels(Work).size() < 2) std::abort();
    try {
        BuildIJPLevels(Work, 70, true);
    } catch (const Exception&) {
        return 0;
    }
    if (ReadIJPLevels(Work).size() < 2) std::abort();
    return 0;
}
