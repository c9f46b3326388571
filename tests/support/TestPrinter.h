// A printer without a device: a sheet of chosen size and resolution with chosen unprintable
// strips, so that page metrics can be checked without a print system. Installed as the current
// printer for the life of a TUseTestPrinter.
#pragma once

#include "platform/os/Printers.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace tarvik {

class TTestPrinter : public TPrinter {
public:
    // A sheet of WidthMm x HeightMm at Dpi, with unprintable strips of the given millimetres.
    TTestPrinter(double WidthMm, double HeightMm, int32_t Dpi, double LeftMm = 0, double TopMm = 0,
                 double RightMm = 0, double BottomMm = 0, int32_t PaperCode = DMPAPER_A4)
        : FDpi(Dpi), FPaperCode(PaperCode) {
        FPhysW = Px(WidthMm);
        FPhysH = Px(HeightMm);
        FOffX = Px(LeftMm);
        FOffY = Px(TopMm);
        FPageW = FPhysW - FOffX - Px(RightMm);
        FPageH = FPhysH - FOffY - Px(BottomMm);
    }

    std::string PrinterName() const override { return "test printer"; }
    void BeginDoc() override {}
    void EndDoc() override {}
    void NewPage() override {}
    void Abort() override {}
    bool Printing() const override { return false; }
    bool Aborted() const override { return false; }
    int32_t PageNumber() const override { return 0; }
    TCanvas* Canvas() override { throw EPrinter("Printer is not currently printing"); }
    int32_t PaperCode() const override { return FPaperCode; }
    void SetPaperCode(int32_t Code) override { FPaperCode = Code; }
    TPrinterOrientation Orientation() const override { return poPortrait; }
    void SetOrientation(TPrinterOrientation) override {}
    int32_t PageWidth() const override { return FPageW; }
    int32_t PageHeight() const override { return FPageH; }
    int32_t PhysicalWidth() const override { return FPhysW; }
    int32_t PhysicalHeight() const override { return FPhysH; }
    int32_t PhysicalOffsetX() const override { return FOffX; }
    int32_t PhysicalOffsetY() const override { return FOffY; }
    int32_t PixelsPerInchX() const override { return FDpi; }
    int32_t PixelsPerInchY() const override { return FDpi; }

private:
    int32_t Px(double Mm) const { return static_cast<int32_t>(std::lround(Mm * FDpi / 25.4)); }
    int32_t FDpi, FPaperCode;
    int32_t FPhysW = 0, FPhysH = 0, FOffX = 0, FOffY = 0, FPageW = 0, FPageH = 0;
};

// Installs a printer as the current one and puts the previous one back.
class TUseTestPrinter {
public:
    explicit TUseTestPrinter(TPrinter& Printer) : FPrevious(HasPrinter() ? &tarvik::Printer() : nullptr) {
        SetPrinter(&Printer);
    }
    ~TUseTestPrinter() { SetPrinter(FPrevious); }
    TUseTestPrinter(const TUseTestPrinter&) = delete;
    TUseTestPrinter& operator=(const TUseTestPrinter&) = delete;

private:
    TPrinter* FPrevious;
};

}  // namespace tarvik
