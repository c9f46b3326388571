// The picture of a file for the document store, as the document browser asks for it: the
// file's bytes written under a name whose extension the first byte chooses (a picture format
// the readers know by name, one they must know by content, or none), then its thumbnail at a
// size the second byte chooses. The desktop's thumbnail cache is an empty folder, so the
// picture is read from the file itself: JPEG decoded scaled, any other through the program's
// readers at the thumbnail's scale, else the extension tile. A thumbnail never fails: every
// damage ends in the tile, whose pixels are read back like any other.
#include "MemoryBitmap.h"
#include "ReadBytes.h"
#include "ScratchFolder.h"

#include "documents/ShellThumbnails.h"
#include "platform/os/Graphics.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tarvik;

// The scratch folder of this process for the file and the (empty) thumbnail cache; removed with
// what is in it when the run ends.
const std::string& Folder() {
    static const std::string folder = [] {
        const std::string path = fuzz::ScratchFolder();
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
    fuzz::ReadPixels(*thumbnail);
    std::remove(file.c_str());
    return 0;
}
