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

namespace tarvik {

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

// The level header at Pos of the file's bytes; false when no known Id stands there or the
// header runs past the end.
bool ReadIJPLevelHeader(const uint8_t* Data, size_t Size, int64_t Pos, TIJPLevelHeader& Level);
// From the first level Level, the coarsest one whose resolution (1, 1/2, 1/4 ...) is still at
// least Need device pixels per full-resolution pixel, as far as the chain goes; "IJP10" files
// have only their one level. Raises EInvalidGraphic for a chain pointing at no header.
void ChooseIJPLevel(const uint8_t* Data, size_t Size, double Need, TIJPLevelHeader& Level);

}  // namespace tarvik
