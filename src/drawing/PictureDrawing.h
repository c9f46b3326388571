// What the drawing of raster pictures (TEntityDrawer::DrawRasterImage) reads its images
// through: the windowed readers of the wavelet formats, replaceable so that the cutting of large
// requests into pieces can be watched without the vendors' libraries, and the level chain of a
// tiled JPEG pyramid as it lies in the mapped file.
#pragma once

#include "platform/os/Graphics.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TMemMapFileStream;
class TRasterBitmap;

// A reader that decodes a window of a large image straight to a requested size.
class TWindowedImageReader {
public:
    virtual ~TWindowedImageReader() = default;
    // Raises an Exception when the file or the reader's library cannot be opened.
    virtual void InitFromFile(const std::string& FileName) = 0;
    virtual int32_t ImageWidth() const = 0;
    virtual int32_t ImageHeight() const = 0;
    // SourceRect in image pixels (Right and Bottom inclusive) decoded at AWidth x AHeight.
    virtual void LoadRect(const TRect& SourceRect, int32_t AWidth, int32_t AHeight) = 0;
    // The pixels of the last LoadRect.
    virtual const TRasterBitmap& Bitmap() const = 0;
};

// Makes the reader of ".ecw" or ".sid" (Extension in lower case).
using TWindowedImageReaderFactory = std::function<std::unique_ptr<TWindowedImageReader>(const std::string& Extension)>;
// A test seam (tests read stand-in images): the program keeps the vendor readers (TECWGraphic,
// TMrSIDGraphic), which an empty factory restores.
void SetWaveletReaderFactory(TWindowedImageReaderFactory Factory);
std::unique_ptr<TWindowedImageReader> NewWaveletReader(const std::string& Extension);
// The vendor readers; the program's start-up installs them as the factory.
std::unique_ptr<TWindowedImageReader> NewVendorWaveletReader(const std::string& Extension);
void InstallWaveletReaders();

// Where a picture file of the older store that is not where its name says has gone: the new
// name, or empty. The project list installs its search through the open projects' moved
// folders (no question about references, no message of its own); without one nothing is found.
using TMissingPictureLocator = std::function<std::string(const std::string& FileName)>;
void SetMissingPictureLocator(TMissingPictureLocator Locator);
std::string LocateMissingPicture(const std::string& FileName);

// One level header of a pyramid file and where its tile table starts.
struct TIJPLevelHeader {
    std::string Id;  // "IJP21", "IJP20" or "IJP10"
    int32_t Width = 0, Height = 0, HorzDivs = 0, VertDivs = 0, HorzSize = 0, VertSize = 0;
    int64_t NextImage = 0;
    int64_t TablePos = 0;
    // 0 for the full image, 1 for the half ...
    int32_t Index = 0;
};

// A tiled JPEG pyramid as the drawing reads it: the level headers and the tile table through a
// stream over the file mapped into memory, each tile's bytes straight from the mapping (no copy).
// Every refusal names the file: one that cannot be opened or mapped (an empty one), a chain or
// table pointing past its end, and a file cut short on disk while it is read.
class TMappedPyramid {
public:
    explicit TMappedPyramid(const std::string& FileName);
    ~TMappedPyramid();
    TMappedPyramid(const TMappedPyramid&) = delete;
    TMappedPyramid& operator=(const TMappedPyramid&) = delete;

    const std::string& FileName() const;
    int64_t Size() const;
    // The level header at Pos; false when no known Id stands there or the header runs past the
    // end.
    bool ReadLevelHeader(int64_t Pos, TIJPLevelHeader& Level);
    // From Level on, the coarsest level whose resolution (1, 1/2, 1/4 ...) is still at least
    // Need device pixels per full-resolution pixel, as far as the chain goes; "IJP10" files
    // have only their one level. EInvalidGraphic for a chain pointing at no header.
    void ChooseLevel(double Need, TIJPLevelHeader& Level);
    // Level's tile offsets, the end of the last tile after them (n + 1 entries; an "IJP10"
    // level's last tile ends at the end of the file). EInvalidGraphic for a level without
    // tiles or a table running past the end.
    std::vector<int64_t> TileTable(const TIJPLevelHeader& Level);
    // The bytes From to To - 1 of the file, valid until the next call. EInvalidGraphic for a
    // range outside the file; a file error when the file is now shorter than when it was
    // opened.
    const uint8_t* Tile(int64_t From, int64_t To);

private:
    std::unique_ptr<TMemMapFileStream> FStream;
};

}  // namespace tarvik
