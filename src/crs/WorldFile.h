// World files: the six-line text beside an image that places it on the map. Lines 5 and 6
// name the centre of the upper-left pixel, as every reader of world files takes them.
#pragma once

#include <cstdint>
#include <string>

namespace tarvik {

// The world file of an image: "<name>.<ext>w" when MustExist and it exists, else the name
// with the extension "." + first letter + third letter (the last one for a two-letter
// extension) + "w"; empty for an extension of at most one letter, or when MustExist and no
// such file exists.
std::string GetWorldFileName(const std::string& FileName, bool MustExist);
// For an image whose left edge is X1 and whose top edge is the larger of Y1 and Y2: pixel
// width, 0, 0, negative pixel height, and the centre of the upper-left pixel, one per line
// ending in CR LF, "." as decimal separator.
void WriteWorldFile(const std::string& FileName, int32_t Width, int32_t Height, double X1,
                    double Y1, double X2, double Y2);

}  // namespace tarvik
