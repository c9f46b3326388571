// Pixels another tool decoded (a binary PPM beside a fixture), and how far a bitmap the program
// decoded lies from them.
#pragma once

#include "platform/os/Graphics.h"
#include "support/FileContents.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace tarvik {

struct TReferencePixels {
    int32_t Width = 0, Height = 0;
    std::vector<uint8_t> RGB;  // top-down rows of red, green, blue; empty when the file was no P6 of maxval 255
};

inline TReferencePixels ReadReferencePPM(const std::string& Path) {
    const std::vector<uint8_t> bytes = FileBytes(Path);
    size_t at = 0;
    auto token = [&] {
        while (at < bytes.size() && std::isspace(bytes[at])) ++at;
        std::string t;
        while (at < bytes.size() && !std::isspace(bytes[at])) t += char(bytes[at++]);
        return t;
    };
    TReferencePixels r;
    if (token() != "P6") return r;
    r.Width = std::atoi(token().c_str());
    r.Height = std::atoi(token().c_str());
    if (token() != "255" || r.Width <= 0 || r.Height <= 0) return r;
    ++at;
    if (bytes.size() - at < size_t(r.Width) * size_t(r.Height) * 3) return r;
    r.RGB.assign(bytes.begin() + ptrdiff_t(at), bytes.begin() + ptrdiff_t(at + size_t(r.Width) * size_t(r.Height) * 3));
    return r;
}

struct TPixelDifference {
    bool SameSize = false;
    double Mean = 0;  // over every sample
    int Max = 0;
};

inline TPixelDifference ComparePixels(const TBitmap& Bitmap, const TReferencePixels& Reference) {
    TPixelDifference d;
    d.SameSize = Bitmap.Width() == Reference.Width && Bitmap.Height() == Reference.Height && !Reference.RGB.empty();
    if (!d.SameSize) return d;
    int64_t sum = 0;
    for (int32_t y = 0; y < Reference.Height; ++y)
        for (int32_t x = 0; x < Reference.Width; ++x) {
            const TColor c = Bitmap.Pixel(x, y);
            const uint8_t* p = Reference.RGB.data() + (size_t(y) * size_t(Reference.Width) + size_t(x)) * 3;
            for (const int diff : {GetRValue(c) - p[0], GetGValue(c) - p[1], GetBValue(c) - p[2]}) {
                sum += std::abs(diff);
                d.Max = std::max(d.Max, std::abs(diff));
            }
        }
    d.Mean = double(sum) / (double(Reference.Width) * Reference.Height * 3);
    return d;
}

}  // namespace tarvik
