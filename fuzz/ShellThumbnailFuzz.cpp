// The picture of a file for the document store, as the document browser asks for it: the
// file's bytes written under a name whose extension the first byte chooses (a picture format
// the readers know by name, one they must know by content, or none), then its thumbnail at a
// size the second byte chooses. The desktop's thumbnail cache is an empty folder, so the
// picture is read from the file itself: JPEG decoded scaled, any other through the program's
// readers at the thumbnail's scale, else the extension tile. A thumbnail never fails: every
// damage ends in the tile, whose pixels are read back like any other.
#include "support/NullCanvas.h"

#include "documents/ShellThumbnails.h"
#include "platform/os/Graphics.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tarvik;

// Pixels in memory with a canvas that draws nothing (the fuzzing build has no GUI toolkit):
// fitting and the extension tile run their course, the readers fill rows.
class TMemoryBitmap : public TBitmap {
public:
    TMemoryBitmap(int32_t W, int32_t H, TPixelFormat F) : FFormat(F), FCanvas(0, 0) { SetSize(W, H); }
    int32_t Width() const override { return FWidth; }
    int32_t Height() const override { return FHeight; }
    TPixelFormat PixelFormat() const override { return FFormat; }
    void SetSize(int32_t W, int32_t H) override {
        FWidth = W < 0 ? 0 : W;
        FHeight = H < 0 ? 0 : H;
        FPixels.assign(size_t(FWidth) * size_t(FHeight) * Bytes(), 0xFF);
    }
    uint8_t* ScanLine(int32_t Row) override { return FPixels.data() + size_t(Row) * size_t(FWidth) * Bytes(); }
    const uint8_t* ScanLine(int32_t Row) const override {
        return FPixels.data() + size_t(Row) * size_t(FWidth) * Bytes();
    }
    TCanvas* Canvas() override { return &FCanvas; }
    std::unique_ptr<TBitmap> Clone() const override {
        auto copy = std::make_unique<TMemoryBitmap>(FWidth, FHeight, FFormat);
        copy->FPixels = FPixels;
        return copy;
    }
    // No toolkit loader: what the program's readers do not take stays unread.
    bool LoadFromFile(const std::string&) override { return false; }
    bool SaveToFile(const std::string&) const override { return false; }

private:
    size_t Bytes() const { return FFormat == pf32bit ? 4 : 3; }
    int32_t FWidth = 0, FHeight = 0;
    TPixelFormat FFormat;
    TNullCanvas FCanvas;
    std::vector<uint8_t> FPixels;
};

class TMemoryGraphics : public TGraphicsFactory {
public:
    std::unique_ptr<TBitmap> NewBitmap(int32_t W, int32_t H, TPixelFormat F) override {
        return std::make_unique<TMemoryBitmap>(W, H, F);
    }
};

// A folder of this process for the file and the (empty) thumbnail cache.
const std::string& Folder() {
    static const std::string folder = [] {
        char name[] = "/tmp/fuzz-shell-thumbnail-XXXXXX";
        const char* made = mkdtemp(name);
        if (!made) std::abort();
        const std::string path = made;
        setenv("XDG_CACHE_HOME", (path + "/cache").c_str(), 1);
        return path;
    }();
    return folder;
}

const char* const kExtensions[] = {".jpg", ".bmp", ".tga", ".png", ".gif", ".tif", ".pcx",
                                   ".ppm", ".sgi", ".psd", "",     ".dat"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TMemoryGraphics graphics;
    SetGraphicsFactory(&graphics);
    if (size < 2) return 0;
    const std::string file =
        Folder() + "/input" + kExtensions[data[0] % (sizeof kExtensions / sizeof kExtensions[0])];
    const int32_t side = 16 + data[1] % 241;  // 16 to 256, as the browser's sizes run
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) std::abort();
    if (size > 2 && std::fwrite(data + 2, 1, size - 2, out) != size - 2) std::abort();
    std::fclose(out);
    const std::unique_ptr<TBitmap> thumbnail = GetShellThumbnail(file, side, side, 32, 32);
    if (!thumbnail) std::abort();
    volatile uint32_t sum = 0;
    for (int32_t y = 0; y < thumbnail->Height(); ++y)
        for (int32_t x = 0; x < thumbnail->Width(); ++x) sum = sum + thumbnail->Pixel(x, y);
    std::remove(file.c_str());
    return 0;
}
