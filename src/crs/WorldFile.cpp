#include "crs/WorldFile.h"

#include "platform/rtl/Classes.h"
#include "platform/rtl/DateUtils.h"

#include <cmath>
#include <filesystem>

namespace tarvik {

std::string GetWorldFileName(const std::string& FileName, bool MustExist) {
    namespace fs = std::filesystem;
    const fs::path path(FileName);
    const std::string ext = path.extension().string();
    if (ext.size() <= 2) return {};
    fs::path appended = path;
    appended += "w";
    std::error_code ec;
    if (MustExist && fs::exists(appended, ec)) return appended.string();
    // A two-letter extension has no third letter: its last one stands in (".tf" -> ".tfw").
    const char third = ext.size() >= 4 ? ext[3] : ext[2];
    fs::path candidate = path;
    candidate.replace_extension(std::string(".") + ext[1] + third + "w");
    if (MustExist && !fs::exists(candidate, ec)) return {};
    return candidate.string();
}

void WriteWorldFile(const std::string& FileName, int32_t Width, int32_t Height, double X1,
                    double Y1, double X2, double Y2) {
    TFormatSettings dot = FormatSettings();
    dot.DecimalSeparator = '.';
    const double w = std::fabs(X2 - X1) / Width, h = std::fabs(Y2 - Y1) / Height;
    // Readers of world files take lines 5 and 6 as the centre of the upper-left pixel: the
    // image's edges are half a pixel further out.
    const double values[] = {w, 0, 0, -h, X1 + w / 2, (Y1 > Y2 ? Y1 : Y2) - h / 2};
    std::string text;
    for (double v : values) text += FloatToStr(v, dot) + "\r\n";
    TFileStream file(FileName, fmCreate);
    file.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

}  // namespace tarvik
