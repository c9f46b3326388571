// The few Exif values of a JPEG photograph the program uses (when and with what it was taken,
// how it is turned, where it was taken) with the raw Exif block for storage, and the turns and
// mirrors that set a decoded picture upright.
//
// What must stay true: no file, however damaged, makes the reader read outside its bytes, loop
// or fail; it answers null or the values it could read.
#pragma once

#include "platform/rtl/System.h"
#include "raster/JPEGCodec.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TBitmap;

class TExifData {
public:
    std::string Make;         // tag 271
    std::string Model;        // tag 272
    int32_t Orientation = 0;  // tag 274; 0 when absent
    // DateTimeOriginal, else DateTime of the first directory, else the file's modification time.
    TDateTime DateTime = 0;
    bool HasGPSFix = false;  // latitude and longitude both came with three values
    // Decimal degrees, negative south and west; metres, negative below sea level; 0 when absent.
    double Latitude = 0, Longitude = 0, Altitude = 0;
    double GPSTimeStamp = 0;  // GPS time of day as a fraction of a day
    // The Exif TIFF block from its byte-order mark on.
    std::vector<uint8_t> AllData;
};

// The Exif data of the JPEG file; null when the file is not a JPEG, carries no Exif block or
// one whose first directory is damaged. Raises the file error when the file cannot be opened.
std::unique_ptr<TExifData> ReadExifData(const std::string& FileName);
// The same for a JPEG already in memory; FileTime stands in for the modification time.
std::unique_ptr<TExifData> ReadExifDataFromBytes(const uint8_t* Data, size_t Size, TDateTime FileTime);

// "year:month:day hours:minutes:seconds" (the Exif form); false when Text is not such a date.
bool ParseExifDateTime(const std::string& Text, TDateTime& Value);

// Pixel rows in memory: Turn 1 is a quarter turn clockwise, -1 counter-clockwise, 2 or -2 a
// half turn, anything else leaves them; Horizontal mirrors left to right, else top to bottom.
void RotatePixels(TJPEGPixels& Pixels, int Turn);
void MirrorPixels(TJPEGPixels& Pixels, bool Horizontal);
// Sets the picture upright for the Exif orientation 2 to 8; other values leave it.
void ApplyExifOrientation(TJPEGPixels& Pixels, int Orientation);

// The same on a bitmap, whose content is replaced.
void RotateBitmap(TBitmap& Bitmap, int Turn);
void MirrorBitmap(TBitmap& Bitmap, bool Horizontal);
void ApplyExifOrientation(TBitmap& Bitmap, int Orientation);

// The bitmap's rows as pixels (3 channels for 24-bit bitmaps, 4 for 32-bit ones), and pixels
// of 1, 3 or 4 channels written into a bitmap of their size (a fourth byte becomes 255).
TJPEGPixels BitmapPixels(const TBitmap& Bitmap);
void SetBitmapPixels(TBitmap& Bitmap, const TJPEGPixels& Pixels);

}  // namespace tarvik
