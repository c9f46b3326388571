// What a document inset shows without the document's own program: the presentation picture and
// the type name its server stored beside the embedded document, or the picture of a linked file.
//
// An embedded document is a compound file. Its server wrote the type name into the "\1CompObj"
// stream and one or more presentations into "\2OlePres000", "\2OlePres001" ...: a device-
// independent bitmap, a metafile or an enhanced metafile, with the picture's size in hundredths
// of a millimetre. Bitmaps (and any picture a reader of the registry takes) are drawn;
// metafiles have no reader here, so such a document shows its type name only.
#pragma once

#include "platform/os/Graphics.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tarvik {

struct TDocumentPresentation {
    std::string TypeName;              // "Microsoft Word Document" ...; "" when the document names none
    std::string ProgId;                // the program's short name ("Word.Document.8" ...); "" when none
    std::unique_ptr<TBitmap> Picture;  // null when no presentation could be drawn
    uint32_t Format =
        0;  // clipboard format of the picture shown, else of the first presentation (3: metafile, 8: bitmap)
    int32_t WidthHimetric = 0, HeightHimetric = 0;  // the presentation's size; 0 when not given
};

// The presentation of an embedded document's compound file. Never raises: damaged or foreign
// bytes give what could be read (an empty presentation at worst).
TDocumentPresentation ReadDocumentPresentation(const uint8_t* Data, size_t Size);

// Draws a linked document file at Width x Height pixels, or at its natural size (96 pixels to
// the inch) when both are 0. Null when it cannot be drawn.
using TDocumentRendererHook = std::unique_ptr<TBitmap> (*)(const std::string& FileName, int32_t Width, int32_t Height);
// The windows draw vector documents (SVG, PDF) through the GUI toolkit's modules.
void SetDocumentRendererHook(TDocumentRendererHook Hook);

// The picture of a linked file: what the renderer draws, else a picture the registry reads (at
// its own size, whatever the size asked); null when neither can.
std::unique_ptr<TBitmap> RenderDocumentFile(const std::string& FileName, int32_t Width, int32_t Height);

}  // namespace tarvik
