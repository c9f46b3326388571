// What the symbology tests share: a Qt bitmap to draw on, its pixels as text rows, and the
// fixture folder.
#pragma once

#include "platform/gui/QtCanvas.h"

#include <memory>
#include <string>
#include <vector>

namespace tarvik::symbology_test {

// A map object or collection the test owns: Free drops it at the end.
struct TFreeObject {
    template <typename T>
    void operator()(T* Object) const {
        Object->Free();
    }
};
template <typename T>
using TOwned = std::unique_ptr<T, TFreeObject>;

inline std::string Fixture(const std::string& Name) { return std::string(TARVIK_FIXTURES) + "/symbology/" + Name; }

// A white bitmap of Width x Height with a black 1-pixel pen and a black brush.
inline std::unique_ptr<TQtBitmap> WhiteBitmap(int32_t Width, int32_t Height) {
    auto Bitmap = std::make_unique<TQtBitmap>(Width, Height, pf24bit);
    TCanvas& Canvas = *Bitmap->Canvas();
    Canvas.Brush = TCanvasBrush{};
    Canvas.FillRect(Rect(0, 0, Width, Height));
    Canvas.Pen = TCanvasPen{clBlack, 1, psSolid, pmCopy};
    Canvas.Brush.Color = clBlack;
    return Bitmap;
}

// One string per row: '#' for a pixel that is not white, '.' for a white one.
inline std::vector<std::string> Rows(TQtBitmap& Bitmap) {
    Bitmap.ReleaseCanvas();
    std::vector<std::string> Result;
    for (int32_t Y = 0; Y < Bitmap.Height(); ++Y) {
        std::string Row;
        for (int32_t X = 0; X < Bitmap.Width(); ++X) Row += Bitmap.Pixel(X, Y) == clWhite ? '.' : '#';
        Result.push_back(Row);
    }
    return Result;
}

}  // namespace tarvik::symbology_test
