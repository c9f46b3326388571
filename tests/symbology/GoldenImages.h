// Golden images of drawing tests as assertions, for tests that report instead of expect
// (comparison and TARVIK_WRITE_GOLDEN as in SymbologyTestSupport.h).
#pragma once

#include "SymbologyTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tarvik::symbology_test {

// Compares Bitmap with the fixture Name (written first under TARVIK_WRITE_GOLDEN).
inline ::testing::AssertionResult MatchesGolden(TQtBitmap& Bitmap, const std::string& Name) {
    Bitmap.ReleaseCanvas();
    const std::string Path = Fixture(Name);
    if (std::getenv("TARVIK_WRITE_GOLDEN") && !Bitmap.SaveToFile(Path))
        return ::testing::AssertionFailure() << "cannot write " << Path;
    TQtBitmap Expected(1, 1);
    if (!Expected.LoadFromFile(Path)) return ::testing::AssertionFailure() << "cannot read " << Path;
    if (!SameColoursWithinOnePixel(Bitmap, Expected))
        return ::testing::AssertionFailure() << Name << " differs from its golden image by more than one pixel";
    return ::testing::AssertionSuccess();
}

}  // namespace tarvik::symbology_test
