// Pictures of arbitrary files and folders for the document store: the thumbnail a file browser
// would show, else the file type's icon, else a tile showing the extension; and the PNG that
// stores such a picture with its transparency.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TBitmap;

// A 32-bit picture of the file or folder, never null, owned by the caller: the desktop's cached
// thumbnail (the freedesktop thumbnail cache, used only while the modification time and size it
// records are the file's), else the picture itself when it is an image,
// fitted into Width x Height; else the icon of its file type at FallbackWidth x
// FallbackHeight; trimmed of uniform margins. Anything smaller than 16 pixels becomes a white
// FallbackWidth x FallbackHeight tile showing the extension with its dot.
std::unique_ptr<TBitmap> GetShellThumbnail(const std::string& FileName, int32_t Width, int32_t Height,
                                           int32_t FallbackWidth, int32_t FallbackHeight);

// The icon of a file's type at about Width x Height, or null; the window layer installs the
// icon theme's lookup (without it files have no icon and fall back to the extension tile).
using TFileIconProvider =
    std::function<std::unique_ptr<TBitmap>(const std::string& FileName, int32_t Width, int32_t Height)>;
void SetFileIconProvider(TFileIconProvider Provider);

// Cuts away the margins whose pixels are all of similar brightness to a corner (top-left for
// the top rows and the left columns, bottom-left for the bottom rows, top-right for the right
// columns); a bitmap uniform throughout becomes empty. BottomUp: the rows are stored bottom
// first.
void TrimUniformMargins(TBitmap& Bitmap, bool BottomUp);
// Rec. 709 luma of two 0x00BBGGRR colours, rounded, differing by less than 26.
bool SimilarBrightness(uint32_t A, uint32_t B);

// An RGBA PNG (8 bits a channel) of the bitmap. A bitmap whose alpha bytes are all 0 carried
// no transparency and comes out opaque, unless every pixel is black (then it is clear).
std::vector<uint8_t> BitmapToPng(const TBitmap& Bitmap);
// The PNG of Width x Height pixels given as R, G, B, A bytes row after row.
std::vector<uint8_t> EncodeRGBAPng(int32_t Width, int32_t Height, const std::vector<uint8_t>& Rgba);

}  // namespace tarvik
