/*
 * Loads library files whole into memory, cuts the text into lines without copying it, and supplies
 * the import file dialog and the blank bitmap for design pictures.
 */
#include "symbology/LibraryText.h"

#include "platform/os/UIServices.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tarvik {

std::optional<std::string> ReadLibraryFile(const std::string& FileName) {
    // With the error code, a failing file query counts as no file instead of throwing.
    std::error_code Error;
    if (!std::filesystem::is_regular_file(FileName, Error)) return std::nullopt;
    std::ifstream In(FileName, std::ios::binary);
    if (!In) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

std::string_view NextLibraryLine(std::string_view Text, size_t& Pos) {
    // Without a further line feed, find gives npos and min turns it into the text's size. For
    // "a\r\nb" from Pos 0, End is 2, the line is "a" and Pos becomes 3.
    const size_t End = std::min(Text.find('\n', Pos), Text.size());
    std::string_view Line = Text.substr(Pos, End - Pos);
    // Pos stops at the text's size, as substr throws beyond it.
    Pos = End < Text.size() ? End + 1 : Text.size();
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    return Line;
}

bool AskImportFile(const std::string& Title, const std::string& DefaultExt, const std::string& Filter,
                   std::string& FileName) {
    TFileDialogParams Params;
    Params.Title = Title;
    Params.DefaultExt = DefaultExt;
    Params.Filter = Filter;
    Params.Options = ofFileMustExist;
    if (!UIServices().OpenDialog(Params)) return false;
    FileName = Params.FileName;
    return true;
}

std::unique_ptr<TBitmap> NewDesignPicture(int32_t Size) {
    std::unique_ptr<TBitmap> Bitmap = NewBitmap(Size, Size, pf24bit);
    TCanvas& Canvas = *Bitmap->Canvas();
    Canvas.Brush.Style = bsSolid;
    Canvas.Brush.Color = DesignPictureKey;
    Canvas.FillRect(Rect(0, 0, Size, Size));
    Canvas.Pen = TCanvasPen{clBlack, 1, psSolid, pmCopy};
    return Bitmap;
}

}  // namespace tarvik
