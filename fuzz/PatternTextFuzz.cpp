// Hatch pattern files (".pat") and shape text files: the input is the pattern text, a NUL, and
// the shape text (TextPieces). The patterns are read into a hatch collection (both layouts:
// imported, and with the built-in library's ";unit" comments), every family written back as
// its text form and read again; the shape text is imported from a file into a shape
// collection. The pattern reader's answer to a bad line is EConvertError naming the origin and
// line; the shape import reports a bad line in a message ("Invalid line encountered") and keeps
// what it read, and every shape kept is drawn.
#include "FuzzInput.h"
#include "ReadingCanvas.h"
#include "ScratchFolder.h"
#include "ScriptedUI.h"

#include "platform/rtl/SysUtils.h"
#include "symbology/HatchLibrary.h"
#include "symbology/ShapeLibrary.h"
#include "symbology/VectorShape.h"

#include <cstdint>
#include <string>

namespace {

using namespace tarvik;

void ReadPatterns(std::string_view Text, bool BuiltIn) {
    THatches* Hatches = THatches::CreateMain(nullptr);
    try {
        Hatches->ReadPatterns(Text, "fuzz.pat", BuiltIn);
    } catch (const EConvertError&) {
        // the hatches and families before the bad line stay
    }
    for (int I = 0; I < Hatches->Count(); ++I) {
        const THatchLines& Lines = *Hatches->GetItem(I)->Lines();
        for (int J = 0; J < Lines.Count(); ++J) {
            THatchLine Again;
            Again.ReadLine(Lines.GetItem(J)->WriteLine());
        }
    }
    Hatches->Free();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::UseScriptedUI();
    const auto Pieces = fuzz::TextPieces(data, size, 2);
    ReadPatterns(Pieces[0], false);
    ReadPatterns(Pieces[0], true);
    const std::string Name = fuzz::ScratchFile("input.shp", Pieces[1]);
    TShapes* Shapes = TShapes::CreateMain(nullptr);
    Shapes->ImportText(Name);
    // Each shape as the map draws it for a symbol (turned) and as the shapes' window shows it.
    TReadingCanvas Canvas(32, 32);
    for (int I = 0; I < Shapes->Count(); ++I) {
        TShape& Shape = *Shapes->GetItem(I);
        Shape.SetPixelSize(24, 24);
        Shape.Draw(Canvas, TPoint{16, 16}, 30.0f);
        Shape.Draw(Canvas, TRect{0, 0, 31, 31});
    }
    Shapes->Free();
    return 0;
}
