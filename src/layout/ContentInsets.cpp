// Drawing of the page contents that are not maps: texts with placeholders, pictures, embedded
// documents, plug-in drawings and page references. Each draws into the device rectangle it is
// given; texts take their size in millimetres on paper, so preview shows them at the sheet's
// proportions.
#include "crs/CustomProjection.h"
#include "crs/Units.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "layout/ContentText.h"
#include "layout/DocumentPresentation.h"
#include "layout/FloatingObjects.h"
#include "layout/MapContent.h"
#include "layout/Page.h"
#include "layout/PluginCanvasBuffer.h"
#include "platform/os/Clock.h"
#include "platform/os/Graphics.h"
#include "platform/os/Shell.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/ComponentStream.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "raster/PictureLoader.h"
#include "symbology/SymbolPicture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace tarvik {

namespace {

// One point is 1/72 inch, and 25.4 mm / 72 gives this value.
constexpr double KMmPerPoint = 0.35277777778;

// A null page counts as no preview, and a page being printed counts as printing even if its
// preview is still on, so the preview factor never reaches the printer.
bool PagePreviewing(const TPage* Page) { return Page && Page->Previewing() && !Page->Printing; }

// Removes up to Count trailing carriage returns or line feeds.
void TrimLineBreaks(std::string& Text, int Count) {
    // Count is in characters, not lines: a line ending "\r\n" uses up two. With Count 2,
    // "a\r\n\r\n" becomes "a\r\n", so one empty last line goes and an earlier one stays.
    for (int i = 0; i < Count && !Text.empty() && (Text.back() == '\r' || Text.back() == '\n'); ++i) Text.pop_back();
}

}  // namespace

// Turns points into millimetres and then into device pixels. The result is negative, which asks
// for a character height, whereas the fitting loop of the text drawing sets positive cell heights.
// With YPaperFactor 10, 12 points are 4.233 mm and give -42; a preview factor of 0.5 makes that
// -21. Without a page the screen's pixel size is used.
int32_t PaperFontHeight(const TPage* Page, double Points) {
    const double factor =
        Page ? Page->YPaperFactor * (PagePreviewing(Page) ? Page->YPreviewFactor : 1.0) : 1.0 / ScreenPixelSize;
    return -RoundPixels(Points * KMmPerPoint * factor);
}

// Sets each of these font fields, also those the contents do not offer, so no strike-out or slant
// left on the canvas by an earlier drawing shows up here. Height and colour are left to the
// caller.
void SetContentFont(TCanvas& Canvas, const std::string& Typeface, bool Bold, bool Italic, bool Underline) {
    Canvas.Font.Name = Typeface;
    Canvas.Font.Weight = Bold ? 700 : 400;
    Canvas.Font.Italic = Italic;
    Canvas.Font.Underline = Underline;
    Canvas.Font.StrikeOut = false;
    Canvas.Font.Escapement = 0;
}

// ---- text -----------------------------------------------------------------------------------

void TInsetText::InitFO(TFloatingObject* FloatingObject) {
    TMapContent::InitFO(FloatingObject);
    FloatingObject->SetDrawWidth(70);
    FloatingObject->SetDrawHeight(15);
    FloatingObject->SetDrawXOffset(0);
    FloatingObject->SetDrawXOffsetType(22);
    FloatingObject->SetDrawYOffset(2);
    FloatingObject->SetDrawYOffsetType(0);
    FloatingObject->SetFrame(1);
    FloatingObject->SetFrameBkColor(KColorWhite);
}

// Joins the lines, then replaces the placeholders one kind after another in the order below. The
// replacements work on the growing text, so a placeholder that comes in with an earlier value,
// such as a view name holding "$scale", is expanded as well if its own turn is still to come. With
// no project, map or view the values that need them become empty, and the scale "1:0".
std::string TInsetText::ExpandedText(TDrawTarget* PrimaryMap) const {
    std::string text;
    for (int i = 0; i < FText->Count(); ++i) {
        if (i > 0) text += "\r\n";
        text += FText->Strings(i);
    }
    // Read once, so that date and time in one text belong to the same moment even around midnight.
    const TDateTime now = Clock().Now();
    TProject* project = Project();
    TCustomProjection* projection = project ? project->Projection() : nullptr;
    TMapView* view = PrimaryMap ? PrimaryMap->ActiveView() : nullptr;
    // Each value is made only when its placeholder is there.
    const auto replace = [&text](const char* Key, const auto& Value) {
        // Removing the key and comparing tells whether it occurs at all; if nothing changed, Value
        // is not called.
        if (StringReplaceAll(text, Key, "", true) == text) return;
        text = StringReplaceAll(text, Key, Value(), true);
    };
    replace("$shortdate", [&] { return FormatDateTime(FormatSettings().ShortDateFormat, now); });
    replace("$longdate", [&] { return FormatDateTime(FormatSettings().LongDateFormat, now); });
    replace("$time", [&] { return FormatDateTime(FormatSettings().ShortTimeFormat, now); });
    replace("$viewname", [&] { return view ? view->GetName() : std::string(); });
    replace("$coordsys", [&] { return projection ? projection->CoordSysName() : std::string(); });
    replace("$projection", [&] { return projection ? projection->GetName() : std::string(); });
    replace("$filename",
            [&] { return project ? std::filesystem::path(project->Location()).filename().string() : std::string(); });
    replace("$fullpath", [&] { return project ? project->Location() : std::string(); });
    replace("$scale", [&] {
        return "1:" + std::to_string(static_cast<long long>(std::llround(PrimaryMap ? PrimaryMap->Scale() : 0.0)));
    });
    replace("$coordinate", [&] {
        if (!projection || !PrimaryMap) return std::string();
        const TDRect& r = PrimaryMap->VisibleRect();
        std::string c;
        // The point shown is the centre of the map's visible rectangle, written in the
        // projection's own display format.
        projection->GetDisplayCoordinate((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2, c,
                                         projection->CoordDisplayFormat(), 0);
        return c;
    });
    TrimLineBreaks(text, 2);
    return text;
}

// A positive FTextSize is a size in points on paper; otherwise the largest font that fits the box
// is searched for. In both cases the font's face and style must be set first, because they decide
// the measured widths.
void TInsetText::DrawContent(TPage* Page, TDrawTarget* PrimaryMap, TCanvas* Canvas, const TRect& DrawRect) {
    if (!Canvas) return;
    std::string text = ExpandedText(PrimaryMap);
    if (text.empty()) return;
    TCanvas& c = *Canvas;
    const TRect& R = DrawRect;
    SetContentFont(c, FTypeface, FBold, FItalic, FUnderline);
    // Set here and not assumed: the page reference's drawing sets another alignment on its canvas
    // and does not put it back.
    c.TextAlign = taLeft | taTop;
    uint32_t flags = dtNoPrefix | (FWrapText ? dtWordBreak : 0u);
    if (FAlign == TAlignment::taRightJustify)
        flags |= dtRight;
    else if (FAlign == TAlignment::taCenter)
        flags |= dtCenter;
    if (FTextSize > 0) {
        c.Font.Height = PaperFontHeight(Page, FTextSize);
    } else {
        // A last empty line takes no room.
        TrimLineBreaks(text, 2);
        if (text.empty()) return;
        const int32_t lines = std::max(1, FText->Count());
        int32_t cell = (R.Bottom - R.Top) / lines;
        // A bisection over the cell height. The first try divides the box evenly among the lines;
        // anything taller could not fit, so hi starts just above it. From then on lo is the
        // largest height that fitted and hi the smallest that did not. For a box 100 high with two
        // lines it tries 50; if that is too large 25, and if 25 fits 37, until lo and hi are
        // neighbours.
        int32_t hi = cell + 1, lo = 0;
        for (;;) {
            c.Font.Height = cell;
            // DrawText with dtCalcRect writes the measured size into its rectangle and draws
            // nothing, so every try needs a fresh copy of the box.
            TRect m = R;
            c.DrawText(text, m, flags | dtCalcRect);
            if (m.Bottom > R.Bottom || m.Right > R.Right)
                hi = std::min(hi, cell);
            else
                lo = std::max(lo, cell);
            if (lo >= hi - 1) break;
            cell = (hi + lo) / 2;
        }
        c.Font.Height = lo > 0 ? lo : hi - 1;
    }
    c.Font.Color = FTextColor;
    c.BkMode = bkTransparent;
    TRect r = R;
    c.DrawText(text, r, flags);
}

// ---- image ----------------------------------------------------------------------------------

void TInsetImage::InitFO(TFloatingObject* FloatingObject) {
    TMapContent::InitFO(FloatingObject);
    FloatingObject->SetDrawWidth(50);
    FloatingObject->SetDrawHeight(50);
    FloatingObject->SetDrawXOffset(0);
    FloatingObject->SetDrawXOffsetType(22);
    FloatingObject->SetDrawYOffset(0);
    FloatingObject->SetDrawYOffsetType(22);
    FloatingObject->SetMarginWidth(0);
}

// Takes a readable BMP as the file's own bytes and turns any other format into a decoded bitmap.
// SetPicture comes last, so when the file cannot be opened or read the exception leaves the
// present picture as it was.
void TInsetImage::LoadFromFile(const std::string& FileName) {
    std::ifstream in(FileName, std::ios::binary);
    if (!in) throw EFOpenError("Cannot open file \"" + FileName + "\"");
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TSymbolPicture picture;
    if (IsReadableBmp(bytes.data(), bytes.size())) {
        picture.SetGraphic("TBitmap", std::move(bytes));
    } else {
        std::unique_ptr<TBitmap> bitmap = NewBitmap(1, 1);
        if (!bitmap->LoadFromFile(FileName) || bitmap->Width() <= 0 || bitmap->Height() <= 0) {
            // Neither the program's readers nor the toolkit read it: a reader that knows the
            // file says why (a picture too large, a damaged one).
            ReadPictureFile(FileName);
            throw EInvalidImage("Unknown picture file extension (" + FileName + ")");
        }
        picture.SetBitmap(*bitmap);
    }
    SetPicture(&picture);
}

// False means the user cancelled and nothing changed. Errors in reading the chosen file are not
// caught here but go on to the caller.
bool TInsetImage::GetContent() {
    TFileDialogParams params;
    params.Filter = PictureFileFilter();
    if (!UIServices().OpenDialog(params)) return false;
    LoadFromFile(params.FileName);
    return true;
}

// Without a picture both sizes are 0 and there is no aspect to keep, whatever the flag says.
bool TInsetImage::HasAspect() const { return FMaintainAspect && GetOrigWidth() > 0 && GetOrigHeight() > 0; }

int32_t TInsetImage::GetOrigWidth() const {
    int32_t width = 0, height = 0;
    if (FPicture) FPicture->PictureSize(width, height);
    return width;
}

int32_t TInsetImage::GetOrigHeight() const {
    int32_t width = 0, height = 0;
    if (FPicture) FPicture->PictureSize(width, height);
    return height;
}

// Stretches the picture over the box or, with the aspect kept, shrinks one side and centres the
// result. A picture of 400 x 200 in a box of 100 x 100 has a = 2; as 100 < 200 the height becomes
// 50 and the top moves down by 25. A picture of 200 x 400 takes the other branch and becomes 50
// wide, moved right by 25.
void TInsetImage::DrawContent(TPage*, TDrawTarget*, TCanvas* Canvas, const TRect& DrawRect) {
    int32_t width = 0, height = 0;
    if (FPicture) FPicture->PictureSize(width, height);
    if (!Canvas || width <= 0 || height <= 0) return;
    int32_t L = DrawRect.Left, T = DrawRect.Top, R = DrawRect.Right, B = DrawRect.Bottom;
    const int32_t W = R - L, H = B - T;
    const double a = static_cast<double>(width) / height;
    if (FMaintainAspect && W < H * a) {
        const int32_t h = RoundPixels(W / a);
        T += (H - h) / 2;
        B = T + h;
    } else if (FMaintainAspect && H < W / a) {
        const int32_t w = RoundPixels(H * a);
        L += (W - w) / 2;
        R = L + w;
    }
    // At the output's scale: a huge picture drawn small is decoded reduced, not whole.
    const TBitmap* bitmap = FPicture->BitmapFor(R - L, B - T);
    if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) return;
    // The source rectangle comes from the bitmap and not from the picture's size, since the bitmap
    // may be a reduced one.
    Canvas->StretchDraw(TRect{L, T, R, B}, *bitmap, TRect{0, 0, bitmap->Width(), bitmap->Height()}, smSmooth);
}

// ---- embedded document ----------------------------------------------------------------------

TInsetOLE::~TInsetOLE() = default;

// Drops all that was derived from the old document. A natural size of -1 means not asked yet,
// while 0 means that the file gave no picture. The setters call this before Changed, so whoever
// redraws in answer does not meet the old document's picture.
void TInsetOLE::DocumentChanged() {
    FPresentation.reset();
    FLinkedPicture.reset();
    FLinkedWidth = FLinkedHeight = -1;
    FNaturalWidth = FNaturalHeight = -1;
}

// Storing empty data leaves a link in place; only real data replaces it.
void TInsetOLE::SetData(std::vector<uint8_t> Value) {
    FData = std::move(Value);
    // A content holds one document: an embedded one drops the link.
    if (!FData.empty() && !FLinkedFile.empty()) {
        FLinkedFile.clear();
        BaseName = "Document";
    }
    DocumentChanged();
    Changed(ClassInfo());
}

// The counterpart of SetData: the embedded data goes, even when FileName is empty, which leaves
// the content with no document at all.
void TInsetOLE::SetLinkedFile(const std::string& FileName) {
    FLinkedFile = FileName;
    FData.clear();
    BaseName = FileName.empty() ? std::string("Document") : std::filesystem::path(FileName).filename().string();
    DocumentChanged();
    Changed(ClassInfo());
}

// Reads the embedded data at the first call and keeps the result until DocumentChanged. Data
// without the "BDOC" header is handed over whole.
const TDocumentPresentation& TInsetOLE::Presentation() const {
    if (!FPresentation) {
        // "BDOC", the draw aspect, the storage's length, then the compound file.
        const bool stored = FData.size() >= 12 && std::memcmp(FData.data(), "BDOC", 4) == 0;
        // The length is stored with its lowest byte first, so the bytes 00 02 00 00 mean 512. The
        // last byte is cast before the shift because a value of 128 or more would overflow a
        // signed int.
        const uint32_t length = stored ? static_cast<uint32_t>(FData[8] | (FData[9] << 8) | (FData[10] << 16) |
                                                               (static_cast<uint32_t>(FData[11]) << 24))
                                       : 0;
        FPresentation = std::make_unique<TDocumentPresentation>(
            stored ? ReadDocumentPresentation(FData.data() + 12, std::min<size_t>(length, FData.size() - 12))
                   : ReadDocumentPresentation(FData.data(), FData.size()));
    }
    return *FPresentation;
}

// May return an empty string when the document names neither its type nor its program identifier;
// the caption in DrawContent allows for that.
std::string TInsetOLE::DocumentClass() const {
    const TDocumentPresentation& p = Presentation();
    return p.TypeName.empty() ? p.ProgId : p.TypeName;
}

bool TInsetOLE::GetContent() {
    TFileDialogParams params;
    std::string pictures = PictureFileFilter();
    // The registry's filter starts with the pattern of every picture it reads.
    const size_t bar = pictures.find('|'), end = pictures.find('|', bar + 1);
    const std::string patterns = bar != std::string::npos && end != std::string::npos
                                     ? ";" + pictures.substr(bar + 1, end - bar - 1)
                                     : std::string();
    params.Filter = "Documents and pictures|*.pdf;*.svg;*.svgz" + patterns +
                    "|PDF documents|*.pdf|SVG drawings|*.svg;*.svgz|" + pictures;
    if (!UIServices().OpenDialog(params)) return false;
    SetLinkedFile(params.FileName);
    return true;
}

// An embedded document has no file to open and gives false, whereas a linked file that has gone
// missing throws, so the caller can tell the user which file it was.
bool TInsetOLE::OpenDocument() {
    const std::string file = LinkedFile();
    if (file.empty()) return false;
    if (!std::filesystem::exists(file)) throw EFOpenError("Cannot open file \"" + file + "\"");
    return ShellOpen(file);
}

namespace {
// Value x Numerator / Denominator, rounded to the nearest integer.
int32_t ScaleRounded(int64_t Value, int64_t Numerator, int64_t Denominator) {
    // Half the denominator is added before the division, which rounds values of zero or more. 300
    // pixels at 96 per inch on a 300 per inch device are 937.5 and become 938. The products are
    // 64-bit because a size times a resolution can exceed 32 bits.
    return static_cast<int32_t>((Value * Numerator + Denominator / 2) / Denominator);
}
}  // namespace

// Works in three steps: find the natural size in device pixels, place the target rectangle by the
// size mode, then draw the picture, or the framed box when there is none. A linked file takes
// precedence over embedded data.
void TInsetOLE::DrawContent(TPage*, TDrawTarget*, TCanvas* Canvas, const TRect& DrawRect) {
    if (!Canvas || (FData.empty() && FLinkedFile.empty())) return;
    TCanvas& c = *Canvas;
    const TRect& r = DrawRect;
    const int32_t W = r.Right - r.Left, H = r.Bottom - r.Top;
    const int32_t ppiX = std::max(1, c.PixelsPerInchX()), ppiY = std::max(1, c.PixelsPerInchY());
    // The picture and its natural size in device pixels.
    const TBitmap* picture = nullptr;
    int32_t w = 0, h = 0;
    if (!FLinkedFile.empty()) {
        // The file is rendered at its natural size only once. A failure is remembered as 0, so it
        // is not tried again at each repaint, and w and h of 0 lead to the framed box below.
        if (FNaturalWidth < 0) {
            std::unique_ptr<TBitmap> natural = RenderDocumentFile(LinkedFile(), 0, 0);
            FNaturalWidth = natural ? natural->Width() : 0;
            FNaturalHeight = natural ? natural->Height() : 0;
        }
        w = ScaleRounded(FNaturalWidth, ppiX, 96);
        h = ScaleRounded(FNaturalHeight, ppiY, 96);
    } else {
        const TDocumentPresentation& p = Presentation();
        picture = p.Picture.get();
        if (picture && p.WidthHimetric > 0 && p.HeightHimetric > 0) {
            // The stored size is in hundredths of a millimetre, 2540 to the inch: 21000 at 96
            // pixels per inch gives 794. Without such a size the picture's pixels count as 96 to
            // the inch.
            w = ScaleRounded(p.WidthHimetric, ppiX, 2540);
            h = ScaleRounded(p.HeightHimetric, ppiY, 2540);
        } else if (picture) {
            w = ScaleRounded(picture->Width(), ppiX, 96);
            h = ScaleRounded(picture->Height(), ppiY, 96);
        }
    }
    TRect dest = r;
    const bool clip = FSizeMode == TSizeMode::smClip;
    if (w > 0 && h > 0) {
        // Both modes draw at natural size from the top left corner. Only smClip cuts at the box's
        // edge; smAutoSize may reach beyond it. The stretch mode matches no branch and keeps the
        // whole box.
        if (clip || FSizeMode == TSizeMode::smAutoSize) {
            dest = TRect{r.Left, r.Top, r.Left + w, r.Top + h};
        } else if (FSizeMode == TSizeMode::smScale) {
            // The largest rectangle of the picture's aspect inside the box, centred.
            if (int64_t(w) * H < int64_t(W) * h) {
                const int32_t fw = static_cast<int32_t>(int64_t(w) * H / h);
                dest = TRect{r.Left + (W - fw) / 2, r.Top, r.Left + (W - fw) / 2 + fw, r.Bottom};
            } else {
                const int32_t fh = static_cast<int32_t>(int64_t(h) * W / w);
                dest = TRect{r.Left, r.Top + (H - fh) / 2, r.Right, r.Top + (H - fh) / 2 + fh};
            }
        }
        if (!FLinkedFile.empty()) {
            // Vector documents are drawn at the size they take, so print stays sharp.
            const int32_t dw = dest.Right - dest.Left, dh = dest.Bottom - dest.Top;
            // Repaints at an unchanged size reuse the last rendering; a new zoom or the printer's
            // resolution changes dw or dh and renders anew.
            if (!FLinkedPicture || dw != FLinkedWidth || dh != FLinkedHeight) {
                FLinkedPicture = dw > 0 && dh > 0 ? RenderDocumentFile(LinkedFile(), dw, dh) : nullptr;
                FLinkedWidth = dw;
                FLinkedHeight = dh;
            }
            picture = FLinkedPicture.get();
        }
    }
    if (picture && picture->Width() > 0 && picture->Height() > 0) {
        // The clip must not outlast this drawing, or it would cut whatever is drawn on the canvas
        // next.
        c.Save();
        if (clip) c.IntersectClipRect(r);
        c.StretchDraw(dest, *picture, TRect{0, 0, picture->Width(), picture->Height()}, smSmooth);
        c.Restore();
        return;
    }
    // Nothing to draw the document with: a framed box naming it.
    c.Pen = TCanvasPen{clGray, 1, psSolid, pmCopy};
    c.Brush = TCanvasBrush{};
    c.Brush.Style = bsClear;
    c.Rectangle(TRect{r.Left, r.Top, r.Right + 1, r.Bottom + 1});
    c.MoveTo(r.Left, r.Top);
    c.LineTo(r.Right, r.Bottom);
    c.MoveTo(r.Left, r.Bottom);
    c.LineTo(r.Right, r.Top);
    std::string caption;
    if (!FLinkedFile.empty()) {
        caption = "Linked document: " + std::filesystem::path(FLinkedFile).filename().string();
    } else {
        const std::string cls = DocumentClass();
        caption = cls.empty() ? std::string("Embedded document") : "Embedded document: " + cls;
    }
    c.Font = TCanvasFont{};
    // A twelfth of the box's shorter side, but at least 8: a box of 240 x 120 gives 10, one of 60
    // x 60 gives 8.
    c.Font.Height = -std::max(8, std::min(H, W) / 12);
    // The white ground keeps the caption readable where it crosses the two diagonals.
    c.BkMode = bkOpaque;
    c.BkColor = clWhite;
    TRect t = r;
    c.DrawText(caption, t, dtCenter | dtVCenter | dtSingleLine | dtNoPrefix);
}

// ---- plug-in canvas -------------------------------------------------------------------------

namespace {
// Both hooks start out null. Without the entry finder a plug-in canvas draws nothing; without the
// map factory the module is still called, but with a null map handle unless a map object was made
// before.
TPluginMapFactory GPluginMapFactory = nullptr;
TPluginCanvasEntryFinder GPluginCanvasEntryFinder = nullptr;
}  // namespace

void SetPluginMapFactory(TPluginMapFactory Factory) {
    NoteInstalled(__func__);
    GPluginMapFactory = Factory;
}

void SetPluginCanvasEntryFinder(TPluginCanvasEntryFinder Finder) { GPluginCanvasEntryFinder = Finder; }

TPluginCanvas::~TPluginCanvas() = default;

// Lets the module paint into a private pixel buffer and then copies that to the canvas, so the
// module never touches the canvas itself. Without a plug-in name, project or entry the box is left
// as it is.
void TPluginCanvas::DrawContent(TPage*, TDrawTarget* PrimaryMap, TCanvas* Canvas, const TRect& DrawRect) {
    if (!Canvas || FPluginName.empty() || !Project() || !GPluginCanvasEntryFinder) return;
    const TPluginCanvasEntry entry = GPluginCanvasEntryFinder(Project(), FPluginName);
    if (!entry) return;
    const int32_t W = DrawRect.Right - DrawRect.Left, H = DrawRect.Bottom - DrawRect.Top;
    if (W <= 0 || H <= 0) return;
    // One map object per content, not one per drawing.
    if ((!FMapObject || FMapObjectTarget != PrimaryMap) && GPluginMapFactory) {
        FMapObject = GPluginMapFactory(PrimaryMap);
        FMapObjectTarget = PrimaryMap;
    }
    // Four bytes a pixel, in the order red, green, blue, alpha. Starting at zero makes each pixel
    // the module does not write transparent.
    std::vector<uint8_t> pixels(static_cast<size_t>(W) * static_cast<size_t>(H) * 4, 0);
    TPluginCanvasBuffer buffer{W, H, W * 4, pixels.data(), Canvas->PixelsPerInchX()};
    // The buffer covers just the box, with its first pixel at the box's top left, while the
    // rectangle passed along is in device coordinates.
    entry(&buffer, FMapObject ? FMapObject->Handle() : nullptr, DrawRect.Left, DrawRect.Top, DrawRect.Right,
          DrawRect.Bottom);
    // Pixels the module left transparent keep the box: they take a key colour no opaque pixel
    // has (the nearest opaque colours are nudged off it).
    constexpr TColor key = 0xFE01FF;
    std::unique_ptr<TBitmap> bitmap = NewBitmap(W, H, pf24bit);
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* row = bitmap->ScanLine(y);
        const uint8_t* src = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(W) * 4;
        for (int32_t x = 0; x < W; ++x, src += 4, row += 3) {
            uint8_t red = src[0], green = src[1], blue = src[2];
            // Alpha is a plain yes or no here: 127 lets the page show through, 128 is drawn fully
            // opaque. The key's bytes read blue, green, red from the top, hence red 0xFF, green
            // 0x01 and blue 0xFE.
            if (src[3] < 128) {
                red = 0xFF;
                green = 0x01;
                blue = 0xFE;
            } else if (red == 0xFF && green == 0x01 && blue == 0xFE) {
                green = 0x02;
            }
            // A 24-bit scan line holds blue first, the reverse of the module's buffer.
            row[0] = blue;
            row[1] = green;
            row[2] = red;
        }
    }
    // Smoothing would mix the key colour with its neighbours, and the mixed pixels would no longer
    // match the key and would show as a coloured fringe.
    Canvas->DrawTransparent(TRect{DrawRect.Left, DrawRect.Top, DrawRect.Left + W, DrawRect.Top + H}, *bitmap,
                            TRect{0, 0, W, H}, key, smNearest);
}

// ---- page reference -------------------------------------------------------------------------

void TPageRef::InitFO(TFloatingObject* FloatingObject) {
    TMapContent::InitFO(FloatingObject);
    FloatingObject->SetDrawWidth(8);
    FloatingObject->SetDrawHeight(8);
    FloatingObject->SetDrawXOffset(0);
    FloatingObject->SetDrawXOffsetType(11);
    FloatingObject->SetDrawYOffset(0);
    FloatingObject->SetDrawYOffsetType(11);
    FloatingObject->SetMarginWidth(0);
}

// Changes the kind of reference and, while the box still has the position given by InitFO, moves
// and reshapes it to suit. Each arrow kind sets at least one offset type to 22, so after one such
// move the box counts as placed, and later changes of type leave it alone. Without a floating
// object as parent only the type changes.
void TPageRef::SetPageRefType(TPageRefType Value) {
    if (Value == FPageRefType) return;
    FPageRefType = Value;
    Changed(ClassInfo());
    auto* fo = dynamic_cast<TFloatingObject*>(ExplicitParent());
    // A box the user placed elsewhere keeps its place and size.
    if (!fo || fo->DrawXOffset() != 0 || fo->DrawYOffset() != 0 || fo->DrawXOffsetType() != 11 ||
        fo->DrawYOffsetType() != 11)
        return;
    switch (Value) {
        case TPageRefType::prCurrent: break;
        case TPageRefType::prLeft:
            fo->SetDrawXOffsetType(0);
            fo->SetDrawYOffsetType(22);
            // The side along the arrow is derived from the other one: a box 8 high becomes 4.616
            // wide.
            fo->SetDrawWidth(fo->DrawHeight() * 0.577);
            break;
        case TPageRefType::prTop:
            fo->SetDrawXOffsetType(22);
            fo->SetDrawYOffsetType(0);
            fo->SetDrawHeight(fo->DrawWidth() * 0.577);
            break;
        case TPageRefType::prRight:
            fo->SetDrawXOffsetType(11);
            fo->SetDrawYOffsetType(22);
            fo->SetDrawWidth(fo->DrawHeight() * 0.577);
            break;
        case TPageRefType::prBottom:
            fo->SetDrawXOffsetType(22);
            fo->SetDrawYOffsetType(11);
            fo->SetDrawHeight(fo->DrawWidth() * 0.577);
            break;
    }
}

namespace {

// The triangle of an arrow: its tip and the two corners on the box's edge.
void PageRefTriangle(TPageRefType Type, const TRect& Box, TPoint& Tip, TPoint& Base1, TPoint& Base2) {
    // The default branch serves prBottom. prCurrent has no triangle, and both callers deal with it
    // before they come here.
    const int32_t L = Box.Left, T = Box.Top, R = Box.Right, B = Box.Bottom;
    switch (Type) {
        case TPageRefType::prLeft: Tip = {L, (T + B) / 2}, Base1 = {R + 1, B + 1}, Base2 = {R + 1, T}; break;
        case TPageRefType::prTop: Tip = {(L + R) / 2, T}, Base1 = {L, B + 1}, Base2 = {R + 1, B + 1}; break;
        case TPageRefType::prRight: Tip = {R, (T + B) / 2}, Base1 = {L, T}, Base2 = {L, B}; break;
        default: Tip = {(L + R) / 2, B}, Base1 = {R, T}, Base2 = {L, T}; break;
    }
}

}  // namespace

// Gives the circle the number is fitted into: for the current page one spanning nine tenths of the
// box's shorter side, for an arrow the largest circle inside its triangle.
void TPageRef::NumberCircle(TPageRefType Type, const TRect& Box, double& CentreX, double& CentreY, double& Radius) {
    const int32_t L = Box.Left, T = Box.Top, R = Box.Right, B = Box.Bottom;
    if (Type == TPageRefType::prCurrent) {
        CentreX = (L + R) / 2;
        CentreY = (T + B) / 2;
        Radius = std::min(B - T, R - L) * 0.45;
        return;
    }
    const bool sideways = Type == TPageRefType::prLeft || Type == TPageRefType::prRight;
    const double b = sideways ? B - T : R - L, h = sideways ? R - L : B - T;
    // The triangle has base b, height h and two legs s. Its area comes from Heron's formula with
    // half the perimeter q, and twice the area over the perimeter is the radius. With b = 60 and h
    // = 40, s is 50, p 160, the area 1200 and the radius 15.
    const double s = std::sqrt(b / 2 * b / 2 + h * h), p = b + 2 * s, q = p / 2;
    const double area = std::sqrt(q * (q - b) * (q - s) * (q - s));
    Radius = 2 * area / p;
    TPoint tip, base1, base2;
    PageRefTriangle(Type, Box, tip, base1, base2);
    // The inscribed circle's centre is the mean of the corners, each weighted by the length of the
    // side opposite: b for the tip, s for either base corner. For prTop in a box 60 wide and 40
    // high at the origin, the centre's Y is 4100 / 160, rounded to 26.
    CentreX = std::round((b * tip.X + s * base1.X + s * base2.X) / p);
    CentreY = std::round((b * tip.Y + s * base1.Y + s * base2.Y) / p);
}

// Draws the filled square or arrow and the page number inside its circle. A number of 0 or less,
// or no page at all, counts as a missing neighbour.
void TPageRef::DrawContent(TPage* Page, TDrawTarget*, TCanvas* Canvas, const TRect& DrawRect) {
    if (!Canvas) return;
    int32_t number = 0;
    if (Page) {
        switch (FPageRefType) {
            case TPageRefType::prCurrent: number = Page->PageNumber; break;
            case TPageRefType::prLeft: number = Page->LeftPage; break;
            case TPageRefType::prTop: number = Page->TopPage; break;
            case TPageRefType::prRight: number = Page->RightPage; break;
            case TPageRefType::prBottom: number = Page->BottomPage; break;
        }
    }
    std::string text = number > 0 ? std::to_string(number) : std::string();
    const bool printing = Page && Page->Printing;
    if (text.empty()) {
        // Missing neighbours show on the screen, so the user sees the references, and are left
        // out of print.
        if (printing) return;
        text = "?";
    }
    TCanvas& c = *Canvas;
    const TRect& box = DrawRect;
    c.Brush = TCanvasBrush{};
    c.Brush.Color = FBkColor;
    c.Pen = TCanvasPen{};
    c.Pen.Style = psClear;
    if (FPageRefType == TPageRefType::prCurrent) {
        c.FillRect(TRect{box.Left, box.Top, box.Right + 2, box.Bottom + 2});
    } else {
        TPoint pts[3];
        PageRefTriangle(FPageRefType, box, pts[0], pts[1], pts[2]);
        c.Polygon(pts, 3);
    }
    c.Brush.Style = bsClear;
    double cx = 0, cy = 0, rho = 0;
    NumberCircle(FPageRefType, box, cx, cy, rho);
    // The first guess at the cell height, from the circle's diameter: with a radius of 15 a single
    // digit gets 33, a longer number 25.5.
    double f = 2 * rho * (text.size() == 1 ? 1.1 : 0.85);
    SetContentFont(c, FTypeface, FBold, FItalic, FUnderline);
    c.Font.Color = FTextColor;
    c.Font.Height = RoundPixels(f);
    c.TextAlign = taBottom | taCenter;
    c.BkMode = bkTransparent;
    const TSize size = c.TextExtent(text);
    // A number wider than high is shrunk by that ratio so it stays within the circle: 25.5 with an
    // extent of 40 x 26 becomes 16.6. This needs the font set above, as the extent is measured
    // with it.
    if (size.cx > size.cy && size.cx > 0) f = f * size.cy / size.cx;
    c.Font.Height = RoundPixels(f);
    // The text hangs from its bottom edge, so its baseline point lies a little more than half the
    // height below the centre.
    c.TextOut(RoundPixels(cx), RoundPixels(cy + 0.55 * f), text);
}

// Creates one reference of each kind and returns them in that order. Without a project or its
// object list the result is empty; without a view the objects are created but put into no view.
std::vector<TFloatingObject*> AddPageReferences(TProject* Project, TMapView* View) {
    std::vector<TFloatingObject*> added;
    if (!Project || !Project->FloatingObjects()) return added;
    for (TPageRefType type : {TPageRefType::prCurrent, TPageRefType::prLeft, TPageRefType::prTop, TPageRefType::prRight,
                              TPageRefType::prBottom}) {
        TFloatingObject* fo = Project->FloatingObjects()->New(TPageRef::StaticClassInfo().ClassName());
        // Done before anything else places the box, since the type moves it only from its initial
        // position.
        if (auto* ref = dynamic_cast<TPageRef*>(fo->Content())) ref->SetPageRefType(type);
        fo->SetVisible(true);
        fo->SetPreviewVisible(true);
        if (View) View->FloatingObjects().Add(fo);
        added.push_back(fo);
    }
    return added;
}

}  // namespace tarvik
