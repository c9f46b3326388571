#include "platform/gui/QtPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinterInfo>
#include <QStandardPaths>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

// The current smart-pointer interface of libqpdf, without its transition warnings.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace tarvik {
namespace {

// Set while the PDF engine writes out a page of a job that asked for fast compression.
thread_local bool GFastPageCompression = false;

// The page is written when the next one starts and when the job ends.
class TFastPageCompression {
public:
    explicit TFastPageCompression(bool On) : FWas(GFastPageCompression) { GFastPageCompression = On; }
    ~TFastPageCompression() { GFastPageCompression = FWas; }
    TFastPageCompression(const TFastPageCompression&) = delete;
    TFastPageCompression& operator=(const TFastPageCompression&) = delete;

private:
    bool FWas;
};

}  // namespace
}  // namespace tarvik

// The PDF engine compresses a page's contents at zlib's default level and offers no way to
// choose another; on a map page that is about a fifth of the print. This definition stands in
// for zlib's own (a program's symbols come before those of the libraries it loads) and does
// exactly what zlib's does, except that while a page of a fast-compression job is written a
// request for the default level gets the fastest one. Without the stand-in (a library linked
// in another way) pages are merely compressed at the default level.
extern "C" int deflateInit_(z_streamp Stream, int Level, const char* Version, int StreamSize) {
    if (tarvik::GFastPageCompression && Level == Z_DEFAULT_COMPRESSION) Level = Z_BEST_SPEED;
    // zlib's deflateInit_: the default window and memory level.
    return deflateInit2_(Stream, Level, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY, Version, StreamSize);
}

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
    : FPrinter(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
    SetPdfFile(pdfFileName);
    FPrinter->setResolution(dpi);
    ApplyPaper();
}

void TQtPrinter::SetPdfFile(const std::string& FileName) {
    if (Printing()) throw EPrinter("Printing in progress");
    FPdfFile = FileName;
    FPrinter->setOutputFormat(QPrinter::PdfFormat);
    FPrinter->setOutputFileName(QString::fromStdString(FileName));
    FPrinter->setFullPage(true);
    FPrinter->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

void TQtPrinter::TakeSettings() {
    if (Printing()) return;
    const QPageLayout layout = FPrinter->pageLayout();
    FOrientation = layout.orientation() == QPageLayout::Landscape ? poLandscape : poPortrait;
    // The sheet as it is fed (portrait), in tenths of a millimetre.
    const QSizeF mm = layout.pageSize().size(QPageSize::Millimeter);
    const double w = std::min(mm.width(), mm.height()) * 10, h = std::max(mm.width(), mm.height()) * 10;
    const auto fits = [w, h](const TPaperInfo& Paper) {
        const double pw = std::min(Paper.Width, Paper.Height), ph = std::max(Paper.Width, Paper.Height);
        return std::fabs(pw - w) <= 10 && std::fabs(ph - h) <= 10;
    };
    // Papers of one size under two codes: the one chosen before stays.
    const TPaperInfo* current = FindPaper(FPaperCode);
    if (!current || !fits(*current)) {
        for (const TPaperInfo& paper : Papers())
            if (FindPaper(paper.Code) && fits(paper)) {
                FPaperCode = paper.Code;
                break;
            }
    }
    // "Print to file" of the print dialog.
    const QString file = FPrinter->outputFileName();
    if (FPrinter->outputFormat() == QPrinter::PdfFormat && !file.isEmpty()) {
        if (file.toStdString() != FPdfFile) {
            SetPdfFile(file.toStdString());
            // A sheet at the print engine's own 1200 dpi would make every picture on it huge.
            FPrinter->setResolution(600);
        }
    } else {
        FPdfFile.clear();
    }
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
        // The print system's own paper of that size where there is one: the print dialogs
        // recognise only those and would show (and give back) their default paper instead.
        const QSizeF size(paper->Width / 10.0, paper->Height / 10.0);
        const QPageSize::PageSizeId id = QPageSize::id(size, QPageSize::Millimeter, QPageSize::FuzzyMatch);
        FPrinter->setPageSize(id != QPageSize::Custom ? QPageSize(id)
                                                      : QPageSize(size, QPageSize::Millimeter,
                                                                  QString::fromLatin1(paper->Name)));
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
    {
        const TFastPageCompression Compression(FFastCompression);
        FCanvas.reset();
    }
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
    const TFastPageCompression Compression(FFastCompression);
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
void UseDefaultPrinter(const std::string& Folder) {
    static TQtPrinter* printer = nullptr;
    if (!printer) {
        // The print system's default queue; without one, a PDF file in the user's documents.
        if (!QPrinterInfo::defaultPrinter().isNull()) {
            printer = new TQtPrinter();
        } else {
            printer = new TQtPrinter(DefaultPrintFile(Folder), 600);
        }
    }
    SetPrinter(printer);
}

namespace {

bool TakesFiles(const QString& Folder) {
    const QFileInfo info(Folder);
    return !Folder.isEmpty() && info.isDir() && info.isWritable();
}

}  // namespace

std::string DefaultPrintFile(const std::string& Folder) {
    // The documents folder is named even where it was never made.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!TakesFiles(folder)) folder = QString::fromStdString(Folder);
    if (!TakesFiles(folder)) folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    return QDir(folder).filePath(QStringLiteral("Tarvik GIS print.pdf")).toStdString();
}

void OfferWritablePrintFile(TQtPrinter& Printer, const std::string& Folder) {
    const std::string& file = Printer.PdfFileName();
    if (file.empty() || Printer.Printing()) return;
    if (TakesFiles(QFileInfo(QString::fromStdString(file)).absolutePath())) return;
    Printer.SetPdfFile(DefaultPrintFile(Folder));
}
}  // namespace tarvik
