// The printer seen by engine code: a document with a title, pages drawn on a canvas, and the
// page metrics the layout needs. The GUI layer installs the real printer (and a PDF printer
// for "print to file"); without it Printer() raises.
#pragma once

#include "platform/os/Graphics.h"
#include "platform/rtl/SysUtils.h"

#include <string>
#include <vector>

namespace tarvik {

TARVIK_EXCEPTION_CLASS(EPrinter, Exception)

enum TPrinterOrientation { poPortrait, poLandscape };

// A paper of the printer's list: its code (as stored in page setups, 1 to 68), name and size in
// tenths of a millimetre (width first, as the paper is fed).
struct TPaperInfo {
    int32_t Code;
    const char* Name;
    int32_t Width;
    int32_t Height;
};

// The papers known by code; nullptr for an unknown code and for the reserved codes 48 and 49.
const TPaperInfo* FindPaper(int32_t code);
const std::vector<TPaperInfo>& Papers();
constexpr int32_t DMPAPER_LETTER = 1;
constexpr int32_t DMPAPER_A4 = 9;

class TPrinter {
public:
    virtual ~TPrinter() = default;

    std::string Title;

    virtual std::string PrinterName() const = 0;
    // Raises EPrinter "Printing in progress" when a document is open.
    virtual void BeginDoc() = 0;
    // Raises EPrinter "Printer is not currently printing" without an open document.
    virtual void EndDoc() = 0;
    virtual void NewPage() = 0;
    // Ends the document, dropping what was printed.
    virtual void Abort() = 0;
    virtual bool Printing() const = 0;
    virtual bool Aborted() const = 0;
    virtual int32_t PageNumber() const = 0;
    // The page's canvas while printing (origin at the printable area's top-left corner).
    virtual TCanvas* Canvas() = 0;

    // Paper and orientation; changes take effect with the next BeginDoc.
    virtual int32_t PaperCode() const = 0;
    virtual void SetPaperCode(int32_t code) = 0;
    virtual TPrinterOrientation Orientation() const = 0;
    virtual void SetOrientation(TPrinterOrientation orientation) = 0;

    // Device pixels: the printable area, the whole sheet and the sheet's offset before the
    // printable area.
    virtual int32_t PageWidth() const = 0;
    virtual int32_t PageHeight() const = 0;
    virtual int32_t PhysicalWidth() const = 0;
    virtual int32_t PhysicalHeight() const = 0;
    virtual int32_t PhysicalOffsetX() const = 0;
    virtual int32_t PhysicalOffsetY() const = 0;
    virtual int32_t PixelsPerInchX() const = 0;
    virtual int32_t PixelsPerInchY() const = 0;
    std::string PaperName() const;
};

// The current printer; raises EPrinter "Could not find a default printer." when none is set.
TPrinter& Printer();
bool HasPrinter();
// Installs printer (not owned); nullptr removes it.
void SetPrinter(TPrinter* printer);

}  // namespace tarvik
