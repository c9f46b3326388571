// TIFF and BigTIFF files through the TIFF reader: the content test, the directory walk and
// preparation, then a window and the whole image decoded, and a tiled image drawn as the map
// draws it (windows of one request, left to right and row by row, into a 32-bit buffer, tiles
// that a later window still meets kept for it). The answer to a bad file is one of our own
// exceptions; the pixels of every window that loads are all read back.
#include "ReadBytes.h"

#include "platform/rtl/Classes.h"
#include "raster/TIFFGraphic.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using namespace tarvik;

// The map cuts a request into pieces of about 1024 pixels a side; small pieces around the
// middle of the image meet several small tiles, and decode no more than a window does.
constexpr int32_t kPieceSide = 48;

// A reader of its own, as each drawing of the map opens one.
void DrawTiled(const uint8_t* Data, size_t Size) {
    TBytesStream Stream(std::vector<uint8_t>(Data, Data + Size));
    TTIFFGraphic Graphic;
    if (!Graphic.InitFromStream(Stream) || !(Graphic.Options & ioTiled)) return;
    const int32_t W = int32_t(Graphic.ImageWidth()), H = int32_t(Graphic.ImageHeight());
    const TRect Request{W / 3 - kPieceSide + 7, H / 3 - kPieceSide + 5, W / 3 + kPieceSide + 7,
                        H / 3 + kPieceSide + 5};
    std::vector<uint8_t> Pixels(size_t(kPieceSide) * kPieceSide * 4);
    const ptrdiff_t Pitch = ptrdiff_t(kPieceSide) * 4;
    for (int32_t Top = Request.Top; Top < Request.Bottom; Top += kPieceSide)
        for (int32_t Left = Request.Left; Left < Request.Right; Left += kPieceSide) {
            const TRect Piece{Left, Top, std::min(Left + kPieceSide, Request.Right),
                              std::min(Top + kPieceSide, Request.Bottom)};
            Graphic.LoadRectBGRX(Piece, Pixels.data(), Pitch, Request);
            // What the map draws of the piece: the part inside the image.
            const int32_t Across = std::min(Piece.Right, W) - std::max(Piece.Left, 0);
            const int32_t Down = std::min(Piece.Bottom, H) - std::max(Piece.Top, 0);
            for (int32_t Y = 0; Y < Down; ++Y)
                fuzz::ReadBytes(Pixels.data() + Y * Pitch, size_t(std::max(Across, 0)) * 4);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TBytesStream Stream(std::vector<uint8_t>(data, data + size));
    if (!TTIFFGraphic::CanLoad(Stream)) return 0;
    try {
        DrawTiled(data, size);
    } catch (const Exception&) {
    }
    TTIFFGraphic Graphic;
    try {
        if (!Graphic.InitFromStream(Stream)) return 0;
        const int32_t W = int32_t(Graphic.ImageWidth()), H = int32_t(Graphic.ImageHeight());
        Graphic.LoadRect(TRect{W / 3, H / 3, W / 3 + 17, H / 3 + 9});
        fuzz::ReadPixels(Graphic);
        Graphic.LoadRect(TRect{-10, -10, W + 10, H + 10});
    } catch (const Exception&) {
        return 0;
    }
    fuzz::ReadPixels(Graphic);
    return 0;
}
