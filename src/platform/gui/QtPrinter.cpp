#include "platform/gui/QtPrinter.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinterInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <exception>

// The current smart-pointer interface of libqpdf, without its transition warnings.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace tarvik {

void CorrectPdfPageBoxes(const std::string& FileName, double WidthPt, double HeightPt) {
    const std::string temp = FileName + ".boxes";
    try {
        QPDF pdf;
        pdf.processFile(FileName.c_str());
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
            QPDFObjectHandle dict = page.getObjectHandle();
            for (const char* key : {"/MediaBox", "/CropBox", "/TrimBox", "/BleedBox", "/ArtBox"}) {
                if (!dict.hasKey(key)) continue;
                QPDFObjectHandle::Rectangle box = dict.getKey(key).getArrayAsRectangle();
                // The top edge stays: the drawing is placed from the top of the sheet down.
                const double top = std::max(box.ury, box.lly);
                dict.replaceKey(key, QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                                         box.llx, top - HeightPt, box.llx + WidthPt, top)));
            }
        }
        QPDFWriter writer(pdf, temp.c_str());
        writer.write();
    } catch (const std::exception& e) {
        QFile::remove(QString::fromStdString(temp));
        throw EPrinter(Format("Could not finish the PDF file %s: %s", FileName.c_str(), e.what()));
    }
    if (std::rename(temp.c_str(), FileName.c_str()) != 0) {
        QFile::remove(QString::fromStdString(temp));
        throw EPrinter(Format("Could not finish the PDF file %s", FileName.c_str()));
    }
}

TQtPrinter::TQtPrinter() : FPrinter(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
    const QPageSize size = FPrinter->pageLayout().pageSize();
    FPaperCode = size.id() == QPageSize::Letter ? DMPAPER_LETTER : DMPAPER_A4;
    ApplyPaper();
}

TQtPrinter::TQtPrinter(const std::string& pdfFileName, int32_t dpi)
    : FPrinter(std::make_unique<QPrinter>(QPrinter::HighResolution)), FPdfFile(pdfFileName) {
    FPrinter->setOutputFormat(QPrinter::PdfFormat);
    FPrinter->setOutputFileName(QString::fromStdString(pdfFileName));
    FPrinter->setResolution(dpi);
    FPrinter->setFullPage(true);
    FPrinter->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    ApplyPaper();
}

TQtPrinter::~TQtPrinter() {
    if (Printing()) EndDoc();
}

std::string TQtPrinter::PrinterName() const {
    if (!FPdfFile.empty()) return FPdfFile;
    return FPrinter->printerName().toStdString();
}

void TQtPrinter::ApplyPaper() {
    const TPaperInfo* paper = FindPaper(FPaperCode);
    if (paper) {
        FPrinter->setPageSize(QPageSize(QSizeF(paper->Width / 10.0, paper->Height / 10.0),
                                        QPageSize::Millimeter, QString::fromLatin1(paper->Name),
                                        QPageSize::FuzzyMatch));
    }
    FPrinter->setPageOrientation(FOrientation == poLandscape ? QPageLayout::Landscape
                                                             : QPageLayout::Portrait);
}

void TQtPrinter::SetPaperCode(int32_t code) {
    if (!FindPaper(code)) throw EPrinter(Format("Paper %d is not supported", code));
    FPaperCode = code;
    if (!Printing()) ApplyPaper();
}

void TQtPrinter::SetOrientation(TPrinterOrientation orientation) {
    FOrientation = orientation;
    if (!Printing()) ApplyPaper();
}

void TQtPrinter::BeginDoc() {
    if (Printing()) throw EPrinter("Printing in progress");
    ApplyPaper();
    FPrinter->setDocName(QString::fromStdString(Title));
    FAborted = false;
    try {
        FCanvas = std::make_unique<TQtCanvas>(static_cast<QPaintDevice*>(FPrinter.get()));
    } catch (const EInvalidOperation&) {
        throw EPrinter("Printer selected is not valid");
    }
    FPageNumber = 1;
}

void TQtPrinter::EndDoc() {
    if (!Printing()) throw EPrinter("Printer is not currently printing");
    FCanvas.reset();
    // The PDF engine writes the page boxes in whole points (A4 as 595 x 842): set them to the
    // paper's exact size, so that the sheet measures what it should in millimetres.
    const TPaperInfo* paper = FindPaper(FPaperCode);
    if (!FPdfFile.empty() && paper) {
        constexpr double PtPerTenthMm = 72.0 / 254.0;
        double w = paper->Width * PtPerTenthMm, h = paper->Height * PtPerTenthMm;
        if (FOrientation == poLandscape) std::swap(w, h);
        CorrectPdfPageBoxes(FPdfFile, w, h);
    }
}

void TQtPrinter::NewPage() {
    if (!Printing()) throw EPrinter("Printer is not currently printing");
    FPrinter->newPage();
    ++FPageNumber;
}

void TQtPrinter::Abort() {
    if (!Printing()) return;
    FPrinter->abort();
    FCanvas.reset();
    FAborted = true;
    // A file of an aborted job is incomplete: it must not pass for a print-out.
    if (!FPdfFile.empty()) QFile::remove(QString::fromStdString(FPdfFile));
}

TCanvas* TQtPrinter::Canvas() {
    if (!Printing()) throw EPrinter("Printer is not currently printing");
    return FCanvas.get();
}

int32_t TQtPrinter::PageWidth() const { return FPrinter->pageRect(QPrinter::DevicePixel).toRect().width(); }
int32_t TQtPrinter::PageHeight() const { return FPrinter->pageRect(QPrinter::DevicePixel).toRect().height(); }
int32_t TQtPrinter::PhysicalWidth() const { return FPrinter->paperRect(QPrinter::DevicePixel).toRect().width(); }
int32_t TQtPrinter::PhysicalHeight() const { return FPrinter->paperRect(QPrinter::DevicePixel).toRect().height(); }

int32_t TQtPrinter::PhysicalOffsetX() const {
    return static_cast<int32_t>(FPrinter->pageRect(QPrinter::DevicePixel).left() -
                                FPrinter->paperRect(QPrinter::DevicePixel).left());
}

int32_t TQtPrinter::PhysicalOffsetY() const {
    return static_cast<int32_t>(FPrinter->pageRect(QPrinter::DevicePixel).top() -
                                FPrinter->paperRect(QPrinter::DevicePixel).top());
}

}  // namespace tarvik

namespace tarvik {
void UseDefaultPrinter() {
    static TQtPrinter* printer = nullptr;
    if (!printer) {
        // The print system's default queue; without one, a PDF file in the user's documents.
        if (!QPrinterInfo::defaultPrinter().isNull()) {
            printer = new TQtPrinter();
        } else {
            QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
            printer = new TQtPrinter((folder + "/Tarvik GIS print.pdf").toStdString(), 600);
        }
    }
    SetPrinter(printer);
}
}  // namespace tarvik
