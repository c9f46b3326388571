// Golden images of drawing tests, compared colour by colour with a tolerance of one pixel: every
// pixel that is not white must find a pixel of the same colour within one pixel in the other
// image, both ways. TARVIK_WRITE_GOLDEN=1 writes the images anew (inspect them by eye before
// committing).
#pragma once

#include "SymbologyTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tarvik::symbology_test {

inline bool SameColoursWithinOnePixel(const TBitmap& A, const TBitmap& B, std::string& Where) {
    if (A.Width() != B.Width() || A.Height() != B.Height()) {
        Where = "sizes differ";
        return false;
    }
    auto Covered = [&Where](const TBitmap& From, const TBitmap& In) {
        for (int32_t Y = 0; Y < From.Height(); ++Y)
            for (int32_t X = 0; X < From.Width(); ++X) {
                const TColor C = From.Pixel(X, Y);
                if (C == clWhite) continue;
                bool Near = false;
                for (int32_t DY = -1; DY <= 1 && !Near; ++DY)
                    for (int32_t DX = -1; DX <= 1 && !Near; ++DX) {
                        const int32_t NX = X + DX, NY = Y + DY;
                        Near = NX >= 0 && NY >= 0 && NX < In.Width() && NY < In.Height() && In.Pixel(NX, NY) == C;
                    }
                if (!Near) {
                    Where = "pixel " + std::to_string(X) + "," + std::to_string(Y);
                    return false;
                }
            }
        return true;
    };
    return Covered(A, B) && Covered(B, A);
}

// Compares Bitmap with the fixture Name (written first under TARVIK_WRITE_GOLDEN).
inline ::testing::AssertionResult MatchesGolden(TQtBitmap& Bitmap, const std::string& Name) {
    Bitmap.ReleaseCanvas();
    const std::string Path = Fixture(Name);
    if (std::getenv("TARVIK_WRITE_GOLDEN") && !Bitmap.SaveToFile(Path))
        return ::testing::AssertionFailure() << "cannot write " << Path;
    TQtBitmap Expected(1, 1);
    if (!Expected.LoadFromFile(Path)) return ::testing::AssertionFailure() << "cannot read " << Path;
    std::string Where;
    if (!SameColoursWithinOnePixel(Bitmap, Expected, Where))
        return ::testing::AssertionFailure() << Name << ": " << Where;
    return ::testing::AssertionSuccess();
}

}  // namespace tarvik::symbology_test
