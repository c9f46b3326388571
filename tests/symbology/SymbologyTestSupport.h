// What the symbology tests share: a Qt bitmap to draw on, its pixels as text rows, golden-image
// comparison with a one-pixel tolerance, and the fixture folder.
#pragma once

#include "crs/Units.h"
#include "platform/gui/QtCanvas.h"
#include "support/FixturePaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

inline std::string Fixture(const std::string& Name) { return FixturePath("symbology/") + Name; }

// The paper unit of one device pixel.
inline TUnit* Pixels() { return GlobalUnits().GetByAbbrev({utPaper}, "px"); }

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

// Every pixel that is not white in one image lies within one pixel of such a pixel in the other.
inline bool SameWithinOnePixel(const std::vector<std::string>& A, const std::vector<std::string>& B) {
    auto Covered = [](const std::vector<std::string>& From, const std::vector<std::string>& In) {
        for (size_t Y = 0; Y < From.size(); ++Y)
            for (size_t X = 0; X < From[Y].size(); ++X) {
                if (From[Y][X] != '#') continue;
                bool Near = false;
                for (int DY = -1; DY <= 1 && !Near; ++DY)
                    for (int DX = -1; DX <= 1 && !Near; ++DX) {
                        const long NY = long(Y) + DY, NX = long(X) + DX;
                        Near = NY >= 0 && NY < long(In.size()) && NX >= 0 && NX < long(In[NY].size()) &&
                               In[NY][NX] == '#';
                    }
                if (!Near) return false;
            }
        return true;
    };
    return A.size() == B.size() && Covered(A, B) && Covered(B, A);
}

// Every pixel of one image has a pixel of nearly the same colour within one pixel in the other
// (antialiased text edges may differ slightly in shade).
inline bool SameColoursWithinOnePixel(TQtBitmap& A, TQtBitmap& B) {
    A.ReleaseCanvas();
    B.ReleaseCanvas();
    if (A.Width() != B.Width() || A.Height() != B.Height()) return false;
    auto Close = [](TColor P, TColor Q) {
        return std::abs(int(GetRValue(P)) - int(GetRValue(Q))) <= 40 &&
               std::abs(int(GetGValue(P)) - int(GetGValue(Q))) <= 40 &&
               std::abs(int(GetBValue(P)) - int(GetBValue(Q))) <= 40;
    };
    auto Covered = [&](TQtBitmap& From, TQtBitmap& In) {
        for (int32_t Y = 0; Y < From.Height(); ++Y)
            for (int32_t X = 0; X < From.Width(); ++X) {
                const TColor P = From.Pixel(X, Y);
                bool Near = false;
                for (int DY = -1; DY <= 1 && !Near; ++DY)
                    for (int DX = -1; DX <= 1 && !Near; ++DX) {
                        const int32_t NX = X + DX, NY = Y + DY;
                        Near = NX >= 0 && NY >= 0 && NX < In.Width() && NY < In.Height() && Close(P, In.Pixel(NX, NY));
                    }
                if (!Near) return false;
            }
        return true;
    };
    return Covered(A, B) && Covered(B, A);
}

// Compares Bitmap with the golden image Name; TARVIK_WRITE_GOLDEN=1 writes it anew (then look
// at it before committing).
inline void ExpectGolden(TQtBitmap& Bitmap, const std::string& Name) {
    const std::string Path = Fixture(Name);
    Bitmap.ReleaseCanvas();
    if (std::getenv("TARVIK_WRITE_GOLDEN")) {
        ASSERT_TRUE(Bitmap.SaveToFile(Path));
    }
    TQtBitmap Expected(1, 1);
    ASSERT_TRUE(Expected.LoadFromFile(Path)) << Path;
    EXPECT_TRUE(SameColoursWithinOnePixel(Bitmap, Expected)) << Name;
}

// Pixels of exactly Color inside R.
inline int CountColor(TQtBitmap& Bitmap, TColor Color, TRect R) {
    Bitmap.ReleaseCanvas();
    int N = 0;
    for (int32_t Y = R.Top; Y < R.Bottom; ++Y)
        for (int32_t X = R.Left; X < R.Right; ++X) N += Bitmap.Pixel(X, Y) == Color;
    return N;
}

}  // namespace tarvik::symbology_test
