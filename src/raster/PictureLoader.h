// Pictures for the windows and the map, read by the program's own readers: the format registry
// chooses the reader by the file's extension, or by its content when the extension names none,
// and the picture becomes a canvas bitmap. Image insets, callouts, symbol pictures and every
// other bitmap loaded by file name come through here (InstallPictureReaders), so a user can
// use whatever the registry reads (TIFF, Targa, PCX, Photoshop, SGI ...), not only what the
// GUI toolkit happens to read.
#pragma once

#include "platform/os/Graphics.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tarvik {

// The pixels of the picture file (24-bit), or null when no reader of the registry takes it (an
// icon, a metafile, a format of no reader here). A reader that takes the file and fails raises
// its error (EInvalidGraphic, or the stream's read error).
std::unique_ptr<TBitmap> ReadPictureFile(const std::string& FileName);

// The pixels of a picture held in memory (a stored symbol or document picture), chosen by its
// content alone; null when no reader knows the content. Errors as ReadPictureFile.
std::unique_ptr<TBitmap> ReadPictureData(const uint8_t* Data, size_t Size);

// The pixels for drawing into an output of OutputWidth x OutputHeight pixels: the picture
// reduced across and down by the largest whole factors whose result still covers the output
// (for JPEG one of the codec's scales, decoded at it), so that a small file declaring a huge
// picture costs what its output needs. The full size when the output is as large as the
// picture or its size is 0. Errors as ReadPictureFile.
std::unique_ptr<TBitmap> ReadPictureFile(const std::string& FileName, int32_t OutputWidth, int32_t OutputHeight);
std::unique_ptr<TBitmap> ReadPictureData(const uint8_t* Data, size_t Size, int32_t OutputWidth,
                                         int32_t OutputHeight);

// The size of the picture held in memory from its header, chosen by content as ReadPictureData
// chooses; false when no reader knows the content or the header does not tell the size.
bool ReadPictureSize(const uint8_t* Data, size_t Size, int32_t& Width, int32_t& Height);

// The whole factors a Width x Height picture is reduced by across and down for such an output
// (1: none).
struct TPictureReduction {
    int32_t X = 1, Y = 1;
};
TPictureReduction PictureReduction(int32_t Width, int32_t Height, int32_t OutputWidth, int32_t OutputHeight);

// The open dialogs' filter of every raster picture the registry names: "All images|*.bmp;
// *.tif; ...|", one entry per kind of picture, then "All files|*".
std::string PictureFileFilter();

// Bitmaps loaded by file name ask the registry's readers first (SetPictureFileHook).
void InstallPictureReaders();

}  // namespace tarvik
