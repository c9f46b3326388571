// Pixels in memory with a canvas that draws nothing but reads what it is handed, for targets
// that read or draw pictures in the fuzzing build, which has no GUI toolkit: the readers fill
// rows, fitting and tiles run their course, and the pixels can be read back.
#pragma once

#include "ReadingCanvas.h"

#include "platform/os/Graphics.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TMemoryBitmap : public TBitmap {
public:
    TMemoryBitmap(int32_t W, int32_t H, TPixelFormat F) : FFormat(F), FCanvas(0, 0) { SetSize(W, H); }
    int32_t Width() const override { return FWidth; }
    int32_t Height() const override { return FHeight; }
    TPixelFormat PixelFormat() const override { return FFormat; }
    void SetSize(int32_t W, int32_t H) override {
        FWidth = W < 0 ? 0 : W;
        FHeight = H < 0 ? 0 : H;
        FPixels.assign(size_t(FWidth) * size_t(FHeight) * Bytes(), 0xFF);
    }
    uint8_t* ScanLine(int32_t Row) override { return FPixels.data() + size_t(Row) * size_t(FWidth) * Bytes(); }
    const uint8_t* ScanLine(int32_t Row) const override {
        return FPixels.data() + size_t(Row) * size_t(FWidth) * Bytes();
    }
    TCanvas* Canvas() override { return &FCanvas; }
    std::unique_ptr<TBitmap> Clone() const override {
        auto copy = std::make_unique<TMemoryBitmap>(FWidth, FHeight, FFormat);
        copy->FPixels = FPixels;
        return copy;
    }
    // No toolkit loader: what the program's readers do not take stays unread.
    bool LoadFromFile(const std::string&) override { return false; }
    bool SaveToFile(const std::string&) const override { return false; }

private:
    size_t Bytes() const { return FFormat == pf32bit ? 4 : 3; }
    int32_t FWidth = 0, FHeight = 0;
    TPixelFormat FFormat;
    TReadingCanvas FCanvas;
    std::vector<uint8_t> FPixels;
};

class TMemoryGraphics : public TGraphicsFactory {
public:
    std::unique_ptr<TBitmap> NewBitmap(int32_t W, int32_t H, TPixelFormat F) override {
        return std::make_unique<TMemoryBitmap>(W, H, F);
    }
};

}  // namespace tarvik
