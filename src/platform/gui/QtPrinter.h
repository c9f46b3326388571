// The printer over QPrinter: the system's default printer through the print system, or a PDF
// file (tests and "print to file").
#pragma once

#include "platform/gui/QtCanvas.h"
#include "platform/os/Printers.h"

#include <QPrinter>

#include <memory>

namespace tarvik {

class TQtPrinter : public TPrinter {
public:
    // The default printer of the print system.
    TQtPrinter();
    // A PDF file at `dpi` whose printable area is the whole sheet.
    TQtPrinter(const std::string& pdfFileName, int32_t dpi);
    ~TQtPrinter() override;

    std::string PrinterName() const override;
    void BeginDoc() override;
    void EndDoc() override;
    void NewPage() override;
    void Abort() override;
    bool Printing() const override { return FCanvas != nullptr; }
    bool Aborted() const override { return FAborted; }
    int32_t PageNumber() const override { return FPageNumber; }
    TCanvas* Canvas() override;

    int32_t PaperCode() const override { return FPaperCode; }
    void SetPaperCode(int32_t code) override;
    TPrinterOrientation Orientation() const override { return FOrientation; }
    void SetOrientation(TPrinterOrientation orientation) override;

    int32_t PageWidth() const override;
    int32_t PageHeight() const override;
    int32_t PhysicalWidth() const override;
    int32_t PhysicalHeight() const override;
    int32_t PhysicalOffsetX() const override;
    int32_t PhysicalOffsetY() const override;
    int32_t PixelsPerInchX() const override { return FPrinter->resolution(); }
    int32_t PixelsPerInchY() const override { return FPrinter->resolution(); }

    QPrinter* QtPrinter() { return FPrinter.get(); }
    // Takes over what a dialog left in QtPrinter(): the paper (the known paper of that size,
    // either way round), the orientation, and whether the job goes to a PDF file.
    void TakeSettings();
    // The PDF file the job writes, empty for a print queue.
    const std::string& PdfFileName() const { return FPdfFile; }
    // Sends the next jobs to a PDF file whose printable area is the whole sheet.
    void SetPdfFile(const std::string& FileName);
    // The pages' contents are compressed at zlib's fastest level (the default) instead of its
    // default level: a map page of tens of thousands of path points is written several times
    // faster, in a file about a tenth larger. Either way the contents are the same.
    bool FastCompression() const { return FFastCompression; }
    void SetFastCompression(bool Value) { FFastCompression = Value; }

private:
    void ApplyPaper();

    std::unique_ptr<QPrinter> FPrinter;
    std::unique_ptr<TQtCanvas> FCanvas;
    std::string FPdfFile;
    int32_t FPaperCode = DMPAPER_A4;
    TPrinterOrientation FOrientation = poPortrait;
    int32_t FPageNumber = 0;
    bool FAborted = false;
    bool FFastCompression = true;
};

}  // namespace tarvik

namespace tarvik {
// Sets the page boxes of every page of a PDF file to WidthPt x HeightPt, keeping their top edge.
// Raises EPrinter when the file cannot be read or written.
void CorrectPdfPageBoxes(const std::string& FileName, double WidthPt, double HeightPt);
// Installs the current printer as Printer() (idempotent): the print system's default queue, or
// without one a PDF printer writing DefaultPrintFile(Folder).
void UseDefaultPrinter(const std::string& Folder = std::string());
// "Tarvik GIS print.pdf" in a folder that exists and takes files: the user's documents folder
// when there is one, else Folder (a project's folder) when given, else the home folder.
std::string DefaultPrintFile(const std::string& Folder);
// A printer writing a PDF file into a folder that does not exist or takes no files (the
// documents folder of a user without one) writes DefaultPrintFile(Folder) instead, so that the
// print dialog offers a file it can write.
void OfferWritablePrintFile(TQtPrinter& Printer, const std::string& Folder);
}  // namespace tarvik
