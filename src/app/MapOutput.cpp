// The map panel's outputs: the printer, a given canvas, bitmaps, the vector picture, JPEG images
// with their world file, the movie and the legend picture.
//
// What must stay true: the temporary draw target and its page are gone and the window redraws
// again when an output returns, on every path; a stopped rendering gives nothing, and nothing
// is written from it.
#include "app/MapPanel.h"

#include "app/ImageSettings.h"
#include "app/ImageSettingsForms.h"
#include "app/Metafile.h"
#include "crs/WorldFile.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/SWFStream.h"
#include "layout/MapContent.h"
#include "layout/Page.h"
#include "layout/PrintFrames.h"
#include "platform/gui/QtCanvas.h"
#include "platform/os/Graphics.h"
#include "platform/os/Translation.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "raster/JPEGImage.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QSvgGenerator>
#include <QSvgRenderer>

#include <png.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace tarvik {

namespace {

// One asker for the whole program, shared by all panels and built on first use. It starts out
// empty, and as long as it is empty AskBitmapSettings shows the form.
TMapPanel::TAskBitmapSettings& OutputBitmapAsker() {
    static TMapPanel::TAskBitmapSettings ask;
    return ask;
}

TMapPanel::TAskJpegSettings& OutputJpegAsker() {
    static TMapPanel::TAskJpegSettings ask;
    return ask;
}

// Copies the settings the caller proposed into the form's and back after OK.
template <typename TForm, typename TSettings>
bool OutputAskInForm(TSettings& Settings) {
    // The form works on its own copy of the settings, so Cancel, which returns before the copy
    // back, leaves the caller's values as they were proposed. The active window becomes the parent
    // of the modal form.
    TForm form(QApplication::activeWindow());
    form.Settings() = Settings;
    if (form.exec() != QDialog::Accepted) return false;
    Settings = form.Settings();
    return true;
}

}  // namespace

// Replaces the bitmap dialog by a function, for every panel at once. An empty function brings the
// form back.
void TMapPanel::SetAskBitmapSettings(TAskBitmapSettings Ask) { OutputBitmapAsker() = std::move(Ask); }
void TMapPanel::SetAskJpegSettings(TAskJpegSettings Ask) { OutputJpegAsker() = std::move(Ask); }

// An installed asker takes the place of the form and its answer is passed on as it is; false means
// the caller must produce no picture. As no form is shown on that path, the settings get their
// FormShow call here, before the asker sees them.
bool TMapPanel::AskBitmapSettings(TBitmapSettings& Settings) {
    if (OutputBitmapAsker()) {
        Settings.FormShow();
        return OutputBitmapAsker()(Settings);
    }
    return OutputAskInForm<TBitmapSettingsForm>(Settings);
}

bool TMapPanel::AskJpegSettings(TJpegSettings& Settings) {
    if (OutputJpegAsker()) {
        Settings.FormShow();
        return OutputJpegAsker()(Settings);
    }
    return OutputAskInForm<TJpegSettingsForm>(Settings);
}

void TMapPanel::ProcessCancel(TObject*) {}

void TMapPanel::Print(const std::string& DocTitle) {
    if (!FProject || !FStdDrawTarget->ActiveView()) return;
    // The job draws through the window's own target onto the sheet. Meanwhile the window
    // neither draws nor paints with it: a paint of the preview's frames would take the target
    // to its own picture in the middle of the job and leave both incomplete.
    SetRedrawEnabled(false);
    FPrinting = true;
    TScopeGuard after([this] {
        // FPrinting is cleared first because PaintBoxPaint returns at once while it is set: a
        // paint caused by the two calls below would otherwise be dropped. The guard also runs when
        // Print throws, so the window can't stay frozen after a failed job.
        FPrinting = false;
        SetRedrawEnabled(true);
        // The job left the target on the sheet's sizes: the window's picture is drawn anew.
        InvalidateMap(false);
    });
    FStdDrawTarget->Print(DocTitle);
}

// Draws with the window's own target, not with a temporary one, so neither BeginOutput nor a
// redraw lock is involved.
void TMapPanel::PrintTo(TCanvas& Canvas, const TRect& Rect, bool Fit) {
    if (!FStdDrawTarget->ActiveView()) return;
    FStdDrawTarget->PrintTo(Canvas, Rect, Fit);
}

// Opens a run and hands the caller the temporary target. FSpDrawTarget only points at it and also
// serves as the busy mark: a second output asked for while one is running gets null. StopDrawing
// reaches the running output through the same pointer and sets FSpStopped. Each successful call
// needs one EndOutput, which the callers leave to a scope guard.
std::unique_ptr<TDrawTarget> TMapPanel::BeginOutput() {
    if (FSpDrawTarget || !FProject) return nullptr;
    auto own = std::make_unique<TDrawTarget>(FProject);
    FSpDrawTarget = own.get();
    FSpStopped = false;
    // A project closed while the picture is drawn stays in memory until the run lets it go.
    FOutputProject = FProject;
    FOutputProject->Reference();
    return own;
}

// Must run while the target from BeginOutput still exists, so that StopDrawing never follows a
// pointer to a deleted one. The callers get this order by declaring the guard after the target,
// since locals go in reverse order. The project member is emptied before the release, which may
// drop the last reference.
void TMapPanel::EndOutput() {
    FSpDrawTarget = nullptr;
    TProject* project = FOutputProject;
    FOutputProject = nullptr;
    TProject::Release(project);
}

// Draws the map into a new 24-bit bitmap, at a size in pixels and a printed size in millimetres.
// Returns null without a project or view, without a usable size, while another output is running,
// or when the drawing was stopped. GetJpeg gets its picture here too.
std::unique_ptr<TBitmap> TMapPanel::GetBitmap(int32_t PiWidth, int32_t PiHeight, double MmWidth, double MmHeight) {
    TMapView* view = FStdDrawTarget->ActiveView();
    if (!FProject || !view) return nullptr;
    // One missing pixel size replaces all four values by the window's, so that pixels and
    // millimetres stay a matching pair.
    if (PiWidth <= 0 || PiHeight <= 0) {
        PiWidth = FStdDrawTarget->PiWidth();
        PiHeight = FStdDrawTarget->PiHeight();
        MmWidth = FStdDrawTarget->MmWidth();
        MmHeight = FStdDrawTarget->MmHeight();
    }
    // A missing printed size follows from the screen's pixel size: 800 pixels of 0.25 mm give 200
    // mm.
    if (MmWidth <= 0 || MmHeight <= 0) {
        MmWidth = PiWidth * FPage->XPixelSize();
        MmHeight = PiHeight * FPage->YPixelSize();
    }
    // The window itself may have no size yet, so the values taken from it are checked again before
    // they are used for the bitmap and as divisors.
    if (PiWidth <= 0 || PiHeight <= 0) return nullptr;
    std::unique_ptr<TBitmap> bitmap = NewBitmap(PiWidth, PiHeight, pf24bit);
    TCanvas& canvas = *bitmap->Canvas();
    TPage page;
    // Page rectangles include their last pixel: a width of 800 runs from 0 to 799.
    page.ScreenRect = TRect{0, 0, PiWidth - 1, PiHeight - 1};
    page.Update();
    // The page's pixel size ties the picture to its printed size: 200 mm over 800 pixels is 0.25
    // mm per pixel, while 100 mm over the same pixels is 0.125 mm.
    page.SetXPixelSize(MmWidth / PiWidth);
    page.SetYPixelSize(MmHeight / PiHeight);
    // The run is opened before the window's redraw is switched off, so a refused run can return
    // without anything to undo.
    const std::unique_ptr<TDrawTarget> own = BeginOutput();
    if (!own) return nullptr;
    SetRedrawEnabled(false);
    TScopeGuard after([this] {
        EndOutput();
        SetRedrawEnabled(true);
        Repaint(false);
    });
    TDrawTarget& target = *own;
    target.SetPage(&page);
    target.SetPiWidth(PiWidth);
    target.SetPiHeight(PiHeight);
    target.SetCanvas(&canvas);
    target.SetLimitVisibleRect(FStdDrawTarget->LimitVisibleRect());
    target.ZoomToTarget(FStdDrawTarget.get(), false);
    // Tags and selections are copied into the temporary target, which starts without those of the
    // window.
    target.Tags().Assign(&FStdDrawTarget->Tags());
    target.Selections().Assign(FStdDrawTarget->Selections());
    {
        const std::unique_ptr<TProgressStage> stage = BeginProgressStage("Creating bitmap...");
        target.SetShowProgress(true);
        TPrintFrame* frames = view->PrintFrame();
        // In print preview a view with a frame set gives the whole sheet, its maps drawn by the
        // frames. Otherwise the view is drawn alone and the rest is laid over it in this order,
        // tags on top.
        if (PrintPreview() && frames) {
            frames->DrawFrame(&page, &target, &canvas, page.ScreenRect, false);
        } else {
            target.DrawView(view);
            target.DrawSelection(canvas, target.Selections());
            target.DrawFloatingObjects(&page, canvas);
            target.DrawCallouts(&page, canvas);
            target.DrawTags(canvas);
        }
    }
    // A stop can show in the panel's flag, set by StopDrawing, or in the target's own state, so
    // all of them are asked. FLastOutputRect is set only after this test and therefore holds the
    // ground of the last complete bitmap; SaveJpegDlg builds the world file from it.
    if (FSpStopped || target.DrawStopped() || target.Aborted()) return nullptr;
    FLastOutputRect = target.VisibleRect();
    return bitmap;
}

std::unique_ptr<TBitmap> TMapPanel::GetBitmapDlg() {
    // A Cancel below is no stopped output.
    FSpStopped = false;
    if (!FProject || !FStdDrawTarget->ActiveView()) return nullptr;
    TBitmapSettings s;
    int pw = 0, ph = 0;
    if (PrintPreview()) {
        // The preview shows the sheet scaled by the factor, and dividing by it gives the full size
        // back: a sheet from 0 to 399 on screen at a factor of 0.5 is 400 / 0.5 = 800 pixels wide.
        pw = RoundEven((FPage->PageRect.Right - FPage->PageRect.Left + 1) / FPage->XPreviewFactor);
        ph = RoundEven((FPage->PageRect.Bottom - FPage->PageRect.Top + 1) / FPage->YPreviewFactor);
    } else {
        pw = FStdDrawTarget->PiWidth();
        ph = FStdDrawTarget->PiHeight();
    }
    s.SetPhysicalWidth(pw);
    s.SetPhysicalHeight(ph);
    s.SetActualWidth(pw * FPage->XPixelSize());
    s.SetActualHeight(ph * FPage->YPixelSize());
    if (!AskBitmapSettings(s)) return nullptr;
    // The printed size keeps its fractions, as the JPEG's does: whole millimetres would change
    // the ground of a small picture by up to half a millimetre's worth.
    return GetBitmap(RoundEven(s.PhysicalWidth()), RoundEven(s.PhysicalHeight()), s.ActualWidth(), s.ActualHeight());
}

std::unique_ptr<TMetafile> TMapPanel::GetMetafile(int32_t Width, int32_t Height, int32_t RefDevice) {
    (void)RefDevice;  // one kind of device here: the screen
    TMapView* view = FStdDrawTarget->ActiveView();
    if (!FProject || !view) return nullptr;
    // Here each missing side is replaced on its own, unlike in GetBitmap: a given width of 500
    // stays when only the height is missing.
    if (Width <= 0) Width = FStdDrawTarget->PiWidth();
    if (Height <= 0) Height = FStdDrawTarget->PiHeight();
    if (Width <= 0 || Height <= 0) return nullptr;
    auto metafile = std::make_unique<TMetafile>(Width, Height);
    // The generator writes through the buffer straight into the metafile's data, so the metafile
    // has to outlive both.
    QBuffer buffer(&metafile->Data());
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(QSize(Width, Height));
    // The view box equals the size, so one drawing unit is one pixel of the requested picture.
    generator.setViewBox(QRect(0, 0, Width, Height));
    const double mmPerPixel = FPage->XPixelSize() > 0 ? FPage->XPixelSize() : 0.25;
    // Dots per inch from the pixel size: 25.4 / 0.25 = 101.6, rounded to 102. The lower bound of 1
    // keeps the resolution positive for very large pixels.
    generator.setResolution(std::max(1, RoundEven(25.4 / mmPerPixel)));
    generator.setTitle(QString::fromStdString(view->GetName()));
    bool stopped = false;
    {
        // The canvas lives in this block so that it is gone before the metafile is returned:
        // QSvgGenerator completes its document only when the painting on it ends.
        TQtCanvas canvas(&generator);
        TPage page;
        page.ScreenRect = TRect{0, 0, Width - 1, Height - 1};
        page.Update();
        const std::unique_ptr<TDrawTarget> own = BeginOutput();
        if (!own) return nullptr;
        TScopeGuard after([this] { EndOutput(); });
        TDrawTarget& target = *own;
        target.SetPage(&page);
        target.SetPiWidth(Width);
        target.SetPiHeight(Height);
        target.SetCanvas(&canvas);
        target.SetLimitVisibleRect(FStdDrawTarget->LimitVisibleRect());
        target.ZoomToTarget(FStdDrawTarget.get(), true);
        target.Tags().Assign(&FStdDrawTarget->Tags());
        target.Selections().Assign(FStdDrawTarget->Selections());
        const std::unique_ptr<TProgressStage> stage = BeginProgressStage("Creating metafile...");
        TPrintFrame* frames = view->PrintFrame();
        if (PrintPreview() && frames) {
            frames->SetLeftOffset(0);
            frames->SetRightOffset(0);
            frames->SetTopOffset(0);
            frames->SetBottomOffset(0);
            frames->DrawFrame(&page, &target, &canvas, page.ScreenRect, false);
        } else {
            target.DrawView(view);
            target.DrawFloatingObjects(&page, canvas);
            target.DrawCallouts(&page, canvas);
            target.DrawTags(canvas);
        }
        // Read while the target still exists and carried out of the block in a local, because the
        // answer is needed after the canvas is closed.
        stopped = FSpStopped || target.DrawStopped() || target.Aborted();
    }
    if (stopped) return nullptr;
    return metafile;
}

std::unique_ptr<TJPEGImage> TMapPanel::GetJpeg(int32_t PiWidth, int32_t PiHeight, double MmWidth, double MmHeight,
                                               int32_t Quality, bool Progressive) {
    if (!FProject || !FStdDrawTarget->ActiveView()) return nullptr;
    // Only the width is tested here. A missing height or printed size is filled in by GetBitmap,
    // which applies its own rules to whatever it is given.
    if (PiWidth <= 0) {
        PiWidth = FStdDrawTarget->PiWidth();
        PiHeight = FStdDrawTarget->PiHeight();
        MmWidth = FStdDrawTarget->MmWidth();
        MmHeight = FStdDrawTarget->MmHeight();
    }
    std::unique_ptr<TBitmap> bitmap = GetBitmap(PiWidth, PiHeight, MmWidth, MmHeight);
    if (!bitmap) return nullptr;
    auto image = std::make_unique<TJPEGImage>();
    image->SetCompressionQuality(Quality);
    image->SetProgressiveEncoding(Progressive);
    image->SetSmoothing(true);
    image->Assign(*bitmap);
    return image;
}

namespace {

// The JPEG dialog filled from the panel's sizes; false on Cancel.
bool OutputAskJpeg(TMapPanel& Panel, TJpegSettings& S) {
    TPage& page = *Panel.Page();
    TDrawTarget& std = *Panel.StdDrawTarget();
    int pw = 0, ph = 0;
    if (Panel.PrintPreview()) {
        // Proposes the area inside the margins, where GetBitmapDlg proposes the whole sheet.
        pw = RoundEven((page.MarginRect.Right - page.MarginRect.Left + 1) / page.XPreviewFactor);
        ph = RoundEven((page.MarginRect.Bottom - page.MarginRect.Top + 1) / page.YPreviewFactor);
    } else {
        pw = std.PiWidth();
        ph = std.PiHeight();
    }
    const double aw = pw * page.XPixelSize(), ah = ph * page.YPixelSize();
    S.SetPhysicalWidth(pw);
    S.SetPhysicalHeight(ph);
    S.SetActualWidth(aw);
    S.SetActualHeight(ah);
    // Pixels per inch of the proposed size: 800 pixels on 200 mm give 800 * 25.4 / 200 = 101.6,
    // shown as 102. A printed size of zero gives 0 instead of a division by zero.
    S.SetHorizontalDPI(aw > 0 ? RoundEven(pw * 25.4 / aw) : 0);
    S.SetVerticalDPI(ah > 0 ? RoundEven(ph * 25.4 / ah) : 0);
    return TMapPanel::AskJpegSettings(S);
}

}  // namespace

std::unique_ptr<TJPEGImage> TMapPanel::GetJpegDlg() {
    if (!FProject || !FStdDrawTarget->ActiveView()) return nullptr;
    TJpegSettings s;
    if (!OutputAskJpeg(*this, s)) return nullptr;
    return GetJpeg(s.PhysicalWidth(), s.PhysicalHeight(), s.ActualWidth(), s.ActualHeight(), s.Quality(),
                   s.Progressive());
}

// False stands for a Cancel as well as for a missing picture; only the second shows a message. The
// world file is written after the image and only when the settings ask for it.
bool TMapPanel::SaveJpegDlg(const std::string& FileName) {
    if (!FProject || !FStdDrawTarget->ActiveView()) return false;
    TJpegSettings s;
    if (!OutputAskJpeg(*this, s)) return false;
    std::unique_ptr<TJPEGImage> image =
        GetJpeg(s.PhysicalWidth(), s.PhysicalHeight(), s.ActualWidth(), s.ActualHeight(), s.Quality(), s.Progressive());
    // No picture (a stopped drawing): nothing is written, and the user is told why.
    if (!image) {
        ShowMessage(Translate("The drawing of the map was stopped: no picture was written."));
        return false;
    }
    image->SaveToFile(FileName);
    if (s.WorldFile()) {
        // The ground the picture shows, which in print preview is the page's map area and
        // differs from the window's view whenever the printed size does.
        const TDRect& r = FLastOutputRect;
        // The extension is cut off only when the last dot comes after the last slash.
        // "/maps/city.jpg" gives "/maps/city.jgw", while "/maps.v2/city" has its dot in the folder
        // name and gives "/maps.v2/city.jgw".
        const std::string::size_type dot = FileName.find_last_of('.');
        const std::string::size_type slash = FileName.find_last_of('/');
        const std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                     ? FileName.substr(0, dot)
                                     : FileName;
        WriteWorldFile(base + ".jgw", image->Width(), image->Height(), r.Left, r.Top, r.Right, r.Bottom);
    }
    return true;
}

std::unique_ptr<TSWFStream> TMapPanel::GetSWF(int32_t Width, int32_t Height, int32_t Detail) {
    (void)Detail;
    if (!FProject || !FStdDrawTarget->ActiveView()) return nullptr;
    const std::unique_ptr<TDrawTarget> own = BeginOutput();
    if (!own) return nullptr;
    TScopeGuard after([this] { EndOutput(); });
    TDrawTarget& target = *own;
    // The movie's target borrows the window's page and canvas instead of getting its own; only its
    // size, position and tags are set apart from the window's.
    target.SetPage(FStdDrawTarget->Page());
    target.SetCanvas(FStdDrawTarget->Canvas());
    target.SetPiWidth(Width);
    target.SetPiHeight(Height);
    target.ZoomToTarget(FStdDrawTarget.get(), true);
    target.Tags().Assign(&FStdDrawTarget->Tags());
    return target.GetSWF();
}

std::unique_ptr<TBitmap> TMapPanel::GetLegendBmp(int32_t PtSize, int32_t MaxWidth, int32_t MaxHeight) {
    TMapView* view = FStdDrawTarget->ActiveView();
    if (!view) return nullptr;
    std::unique_ptr<TMapContent> content = CreateContent("TLegend", nullptr);
    // The cast is unchecked and relies on the class name passed to CreateContent above; the two
    // must change together.
    auto* legend = static_cast<TLegend*>(content.get());
    legend->SetTypeface("Arial");
    legend->SetFontSize(PtSize);
    legend->SetLegendTitle("");
    // The size of the legend is known only after measuring, and measuring needs a canvas: a bitmap
    // of one pixel lends its own until CalcSize has filled w and h.
    std::unique_ptr<TBitmap> bitmap = NewBitmap(1, 1, pf24bit);
    int32_t w = 0, h = 0;
    legend->CalcSize(FStdDrawTarget.get(), bitmap->Canvas(), view, MaxWidth, MaxHeight, w, h);
    // An empty legend still gives a bitmap of one pixel. The canvas is fetched again after the
    // resize, and the whole area is painted white before the legend is drawn on it.
    bitmap->SetSize(std::max(w, 1), std::max(h, 1));
    TCanvas& canvas = *bitmap->Canvas();
    canvas.Brush.Color = clWhite;
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(TRect{0, 0, bitmap->Width(), bitmap->Height()});
    legend->DrawContent(nullptr, FStdDrawTarget.get(), &canvas, TRect{0, 0, w, h});
    return bitmap;
}

// ---------------- the vector picture and PNG files ----------------

void TMetafile::SaveToFile(const std::string& FileName) const {
    QFile file(QString::fromStdString(FileName));
    // The write is tried only when the file could be opened, and a short write counts as a failure
    // too. Both end in the same exception with the system's reason.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(FData) != FData.size())
        throw EFCreateError(
            Format("Cannot create file \"%s\". %s", FileName.c_str(), file.errorString().toStdString().c_str()));
}

QImage TMetafile::Render() const {
    QImage image(FSize, QImage::Format_RGB32);
    // A new QImage has undefined pixels and this format has no transparency, so whatever the
    // drawing leaves uncovered must be filled first.
    image.fill(Qt::white);
    QSvgRenderer renderer(FData);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

void TMetafile::CopyToClipboard() const {
    // Offers the picture in two forms, as SVG and as pixels, so that a program that can't read SVG
    // can still paste it. The clipboard takes ownership of the data object, which is why it isn't
    // deleted here.
    auto* data = new QMimeData();
    data->setData(QStringLiteral("image/svg+xml"), FData);
    data->setImageData(Render());
    QApplication::clipboard()->setMimeData(data);
}

void SaveInterlacedPng(const QImage& Image, const std::string& FileName) {
    // The rows handed to libpng must match the header set below: three bytes per pixel, 8 bits per
    // channel and no alpha.
    const QImage rgb = Image.convertToFormat(QImage::Format_RGB888);
    // Removes the incomplete file and throws. The callers close the file first, as an open file
    // can't be removed on every system.
    auto fail = [&](const char* Why) {
        std::remove(FileName.c_str());
        throw EFCreateError(Format("Cannot create file \"%s\". %s", FileName.c_str(), Why));
    };
    FILE* file = std::fopen(FileName.c_str(), "wb");
    // Throws directly instead of through fail: nothing was opened, so a file that already has this
    // name must not be removed.
    if (!file) throw EFCreateError(Format("Cannot create file \"%s\".", FileName.c_str()));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(file);
        fail("Out of memory");
    }
    // libpng reports its errors by a long jump back here; nothing with a destructor lives
    // between the set-up and the end.
    if (setjmp(png_jmpbuf(png))) {
        // By the time of the jump libpng's own calls have been left, so the exception thrown by
        // fail doesn't pass through C code. The variables png, info and file are not changed after
        // setjmp and so still hold their values here.
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        fail("The PNG encoder failed");
    }
    png_init_io(png, file);
    png_set_compression_level(png, 9);
    // The header must be set before png_write_info writes it. An image without width or height is
    // refused by libpng and ends in the error branch above.
    png_set_IHDR(png, info, static_cast<png_uint_32>(rgb.width()), static_cast<png_uint_32>(rgb.height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Adam7 takes seven passes, and libpng expects every row in each of them and picks the pixels
    // of that pass itself: 100 rows mean 700 calls.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < rgb.height(); ++y) png_write_row(png, rgb.constScanLine(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Closing writes out the bytes still buffered, so a full disk may show only here. The libpng
    // structures are already freed, which leaves just the file to remove.
    if (std::fclose(file) != 0) fail("The file could not be completed");
}

}  // namespace tarvik
