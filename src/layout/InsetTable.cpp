// The table content: rows of a linked table of the project in a box. A master table shows all
// its rows; a table of a feature class follows the selection of the map it is drawn for. One
// row of a class's table reads as a record card (label and value per line), anything else as a
// grid whose columns share the box's width and whose font shrinks until the columns' widest
// words fit side by side.
//
// The rows are fetched only when the kept picture is out of date (another selection, another
// size, other settings), so moving a box over the map runs no query.
#include "core/DataCore.h"
#include "data/SQLTables.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "layout/ContentText.h"
#include "layout/FloatingObjects.h"
#include "layout/MapContent.h"
#include "layout/Page.h"
#include "platform/os/Graphics.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace tarvik {

namespace {

constexpr uint32_t KCellFlags = dtWordBreak | dtExpandTabs | dtNoPrefix | dtLeft;
constexpr uint32_t KCardFlags = dtWordBreak | dtNoPrefix;

// The width Text takes on one line as the text drawing lays it out (a column this wide holds it
// without a break; the advance of the characters alone can be a pixel or two short).
int32_t LaidOutWidth(TCanvas& Canvas, std::string_view Text) {
    if (Text.empty()) return 0;
    TRect r{0, 0, 0, 0};
    Canvas.DrawText(Text, r, dtCalcRect | dtNoPrefix | dtExpandTabs);
    return r.Right - r.Left;
}

// The width of the widest blank-separated word of Text.
int32_t WidestWord(TCanvas& Canvas, const std::string& Text) {
    int32_t widest = 0;
    size_t start = 0;
    while (start <= Text.size()) {
        size_t end = Text.find(' ', start);
        if (end == std::string::npos) end = Text.size();
        if (end > start) widest = std::max(widest, LaidOutWidth(Canvas, std::string_view(Text).substr(start, end - start)));
        start = end + 1;
    }
    return widest;
}

// The bottom Text needs when its top lies at Rect's top, with Rect's width.
int32_t MeasuredBottom(TCanvas& Canvas, const std::string& Text, const TRect& Rect, uint32_t Flags) {
    TRect r = Rect;
    Canvas.DrawText(Text, r, Flags | dtCalcRect);
    return r.Bottom;
}

void SetTableFontStyle(TCanvas& Canvas, bool Bold, bool Italic, bool Underline) {
    Canvas.Font.Weight = Bold ? 700 : 400;
    Canvas.Font.Italic = Italic;
    Canvas.Font.Underline = Underline;
}

// The cell as shown: a lookup column's display text, not its stored code.
std::string CellText(TSQLResult& Rows, int64_t Row, int Column) { return Rows.GetDisplayText(Row, Column); }

}  // namespace

TInsetTable::~TInsetTable() = default;

void TInsetTable::InitDefaults() {
    TMapContent::InitDefaults();
    FFields = std::make_unique<TStringList>();
    FKeyList = std::make_unique<TStringList>();
    FInvalid = true;
}

void TInsetTable::Changed(const TClassInfo* ItemClass) {
    FInvalid = true;
    TMapContent::Changed(ItemClass);
}

TMapTable* TInsetTable::Table() const { return FindProjectTable(Project(), FTableId); }

void TInsetTable::SetTable(TMapTable* Value) {
    SetTableId(Value ? Value->GetId() : -1);
    FInvalid = true;
}

std::string TInsetTable::KeyList() const { return FKeyList ? FKeyList->CommaText() : std::string(); }

void TInsetTable::InitFO(TFloatingObject* FloatingObject) {
    TMapContent::InitFO(FloatingObject);
    FloatingObject->SetDrawWidth(70);
    FloatingObject->SetDrawHeight(15);
    FloatingObject->SetDrawXOffset(0);
    FloatingObject->SetDrawXOffsetType(22);
    FloatingObject->SetDrawYOffset(0);
    FloatingObject->SetDrawYOffsetType(22);
    FloatingObject->SetFrame(1);
    FloatingObject->SetFrameBkColor(KColorWhite);
}

std::vector<int> TInsetTable::ShownColumns(TSQLResult& Rows) const {
    std::vector<int> shown;
    for (int i = 0; i < Rows.ColumnCount(); ++i)
        if (FFields->Count() == 0 || FFields->IndexOf(Rows.Columns().GetItem(i)->Name) >= 0) shown.push_back(i);
    return shown;
}

void TInsetTable::DrawContent(TPage* Page, TDrawTarget* PrimaryMap, TCanvas* Canvas, const TRect& DrawRect) {
    if (!Canvas) return;
    TMapTable* table = Table();
    if (!table) return;
    const TRect& R = DrawRect;
    const int32_t W = R.Right - R.Left, H = R.Bottom - R.Top;
    if (W <= 0 || H <= 0) return;
    if (!FBitmap || FBitmap->Width() != W || FBitmap->Height() != H) FInvalid = true;

    std::unique_ptr<TSQLResult> rows;
    try {
        if (TGeoFeature* feature = table->ParentFeature()) {
            const std::string keys =
                PrimaryMap ? PrimaryMap->Selections().GetKeyList(feature, table->MasterFields, false) : std::string();
            if (keys != FKeyList->CommaText()) {
                FInvalid = true;
                FKeyList->SetCommaText(keys);
            }
            if (FInvalid && FKeyList->Count() > 0) {
                std::vector<std::string> list;
                for (int i = 0; i < FKeyList->Count(); ++i) list.push_back(FKeyList->Strings(i));
                rows = table->GetResultset(list);
            }
        } else if (FInvalid) {
            rows = table->GetResultset(std::vector<std::string>());
        }
        if (rows) table->AddLookups(*rows);
        FFetchError.clear();
    } catch (const Exception& e) {
        // A lost connection or a locked database may pass: the table stays linked, the box says
        // what went wrong and the next drawing asks again.
        FFetchError = e.Message();
        FInvalid = true;
        TCanvas& c = *Canvas;
        SetContentFont(c, FTypeface, false, false, false);
        c.Font.Height = PaperFontHeight(Page, FTextSize);
        c.Font.Color = FTextColor;
        c.BkMode = bkTransparent;
        TRect r = R;
        c.DrawText("Cannot read \"" + table->GetName() + "\": " + FFetchError, r, KCardFlags);
        return;
    }

    if (!FInvalid) {
        Canvas->Draw(R.Left, R.Top, *FBitmap);
        return;
    }
    // A class's table with nothing selected: an empty box until features are selected.
    if (!rows) return;

    const bool printing = Page && Page->Printing;
    TCanvas* target = Canvas;
    TRect area = R;
    if (!printing) {
        if (!FBitmap) FBitmap = NewBitmap(W, H, pf24bit);
        else FBitmap->SetSize(W, H);
        TCanvas& kept = *FBitmap->Canvas();
        // The picture keeps what lies under the box (its frame's fill), as the rows are
        // drawn without a background of their own.
        try {
            kept.CopyRect(TRect{0, 0, W, H}, *Canvas, R);
        } catch (const EInvalidOperation&) {
            kept.Brush = TCanvasBrush{};
            kept.Brush.Color = clWhite;
            kept.FillRect(TRect{0, 0, W, H});
        }
        target = &kept;
        area = TRect{0, 0, W, H};
    }
    TCanvas& c = *target;
    SetContentFont(c, FTypeface, FBold, FItalic, FUnderline);
    c.Font.Color = FTextColor;
    c.BkMode = bkTransparent;
    c.TextAlign = taLeft | taTop;
    if (rows->RowCount <= 1 && table->ParentFeature())
        RenderCard(Page, *table, *rows, c, area);
    else
        RenderGrid(Page, *rows, c, area);
    rows.reset();
    // A print-out leaves the screen's picture behind the keys it took: the screen renders anew.
    FInvalid = printing;
    if (!printing) Canvas->Draw(R.Left, R.Top, *FBitmap);
}

void TInsetTable::RenderCard(TPage* Page, TMapTable& Table, TSQLResult& Rows, TCanvas& c, const TRect& R) {
    c.Font.Height = PaperFontHeight(Page, FTextSize);
    struct TCardLine {
        int Column;
        std::string Label;
        bool LabelOnly;
    };
    std::vector<TCardLine> lines;
    for (int col : ShownColumns(Rows)) {
        const std::string& name = Rows.Columns().GetItem(col)->Name;
        TMapTableField* field = Table.Fields() ? Table.Fields()->GetByName(name) : nullptr;
        if (field && field->Hidden()) continue;
        lines.push_back({col, field && !field->DisplayLabel().empty() ? field->DisplayLabel() : name,
                         field && field->DisplayLabelOnly()});
    }
    if (lines.empty()) return;
    SetTableFontStyle(c, true, FItalic, FUnderline);
    int64_t sum = 0;
    int32_t wide = 0, word = 0;
    for (const TCardLine& line : lines) {
        const int32_t w = LaidOutWidth(c, line.Label);
        sum += w;
        wide = std::max(wide, w);
        word = std::max(word, WidestWord(c, line.Label));
    }
    const int32_t avg = static_cast<int32_t>(sum / static_cast<int64_t>(lines.size()));
    const int32_t lw = std::max(word, avg + (wide - avg) / 3);
    const int32_t sp = c.TextWidth("  ");
    int32_t y = R.Top;
    for (const TCardLine& line : lines) {
        if (line.LabelOnly) continue;
        SetTableFontStyle(c, true, FItalic, FUnderline);
        TRect label{R.Left, y, R.Left + lw, y};
        label.Bottom = MeasuredBottom(c, line.Label, label, KCardFlags);
        c.DrawText(line.Label, label, KCardFlags);
        SetTableFontStyle(c, false, false, false);
        const std::string value = Rows.RowCount > 0 ? CellText(Rows, 0, line.Column) : std::string();
        TRect text{R.Left + lw + sp, y, R.Right, y};
        text.Bottom = MeasuredBottom(c, value, text, KCardFlags);
        if (!value.empty()) c.DrawText(value, text, KCardFlags);
        y = std::max(label.Bottom, text.Bottom) + sp / 2;
    }
}

void TInsetTable::RenderGrid(TPage* Page, TSQLResult& Rows, TCanvas& c, const TRect& R) {
    const std::vector<int> shown = ShownColumns(Rows);
    const int n = FFields->Count() > 0 ? FFields->Count() : Rows.ColumnCount();
    const size_t count = shown.size();
    std::vector<std::string> names(count);
    for (size_t i = 0; i < count; ++i) names[i] = Rows.Columns().GetItem(shown[i])->Name;
    // The display texts once: every measuring pass and the drawing read the same cells.
    std::vector<std::string> cells(static_cast<size_t>(Rows.RowCount) * count);
    for (int64_t row = 0; row < Rows.RowCount; ++row)
        for (size_t i = 0; i < count; ++i)
            cells[static_cast<size_t>(row) * count + i] = CellText(Rows, row, shown[i]);

    int32_t A = R.Right - R.Left;
    int32_t c0 = std::abs(PaperFontHeight(Page, FTextSize));
    std::vector<int32_t> widths(count, 0), words(count), maxima(count);
    for (;;) {
        c.Font.Height = -c0;
        SetTableFontStyle(c, FBold, FItalic, FUnderline);
        const int32_t g = c.TextWidth("   ");
        SetTableFontStyle(c, true, false, true);
        std::vector<int64_t> sums(count, 0);
        for (size_t i = 0; i < count; ++i) {
            words[i] = WidestWord(c, names[i]);
            maxima[i] = LaidOutWidth(c, names[i]);
        }
        SetTableFontStyle(c, FBold, FItalic, FUnderline);
        for (int64_t row = 0; row < Rows.RowCount; ++row)
            for (size_t i = 0; i < count; ++i) {
                const std::string& text = cells[static_cast<size_t>(row) * count + i];
                const int32_t w = LaidOutWidth(c, text);
                words[i] = std::max(words[i], WidestWord(c, text));
                maxima[i] = std::max(maxima[i], w);
                sums[i] += w;
            }
        int64_t S = 0, M = 0;
        for (size_t i = 0; i < count; ++i) {
            const int32_t avg =
                Rows.RowCount > 0 ? static_cast<int32_t>(std::lround(static_cast<double>(sums[i]) / Rows.RowCount)) : 0;
            if (Rows.Columns().GetItem(shown[i])->ColumnType == TColumnType::ctText)
                words[i] = std::max(words[i], avg + (maxima[i] - avg) / 3);
            S += words[i];
            M += maxima[i];
        }
        const int64_t gaps = static_cast<int64_t>(g) * (n - 1);
        if (A >= S + gaps) {
            for (size_t i = 0; i < count; ++i)
                widths[i] = A >= M + gaps ? maxima[i] : static_cast<int32_t>(words[i] * A / (S + gaps));
            break;
        }
        const int32_t smaller = static_cast<int32_t>(c0 * static_cast<int64_t>(A) / (S + gaps));
        if (smaller > 1) {
            c0 = smaller;
            continue;
        }
        // A height of 0 would ask for the typeface's default size.
        c0 = std::max(1, smaller);
        for (size_t i = 0; i < count; ++i) widths[i] = static_cast<int32_t>(words[i] * A / (S + gaps));
        break;
    }
    c.Font.Height = -c0;
    FGridCharHeight = c0;
    FGridWidths = widths;
    int32_t total = 0;
    for (int32_t w : widths) total += w;
    const int32_t gap = n > 1 ? (A - total) / (n - 1) : 0;
    const int32_t r = c.TextHeight("A") / 3;

    // The header, bold and underlined.
    SetTableFontStyle(c, true, false, true);
    int32_t bottom = R.Top;
    int32_t x = R.Left;
    for (size_t i = 0; i < count; ++i) {
        bottom = std::max(bottom, MeasuredBottom(c, names[i], TRect{x, R.Top, x + widths[i] + 1, R.Top}, KCellFlags));
        x += widths[i] + gap;
    }
    x = R.Left;
    for (size_t i = 0; i < count; ++i) {
        TRect cell{x, R.Top, x + widths[i] + 1, bottom};
        c.DrawText(names[i], cell, KCellFlags);
        x += widths[i] + gap;
    }
    // The rows.
    SetTableFontStyle(c, FBold, FItalic, FUnderline);
    for (int64_t row = 0; row < Rows.RowCount; ++row) {
        const int32_t y = bottom + r;
        // Rows below the box cannot show.
        if (y >= R.Bottom) break;
        bottom = y;
        x = R.Left;
        for (size_t i = 0; i < count; ++i) {
            const std::string& text = cells[static_cast<size_t>(row) * count + i];
            bottom = std::max(bottom, MeasuredBottom(c, text, TRect{x, y, x + widths[i] + 1, y}, KCellFlags));
            x += widths[i] + gap;
        }
        x = R.Left;
        for (size_t i = 0; i < count; ++i) {
            TRect cell{x, y, x + widths[i] + 1, bottom};
            const std::string& text = cells[static_cast<size_t>(row) * count + i];
            if (!text.empty()) c.DrawText(text, cell, KCellFlags);
            x += widths[i] + gap;
        }
    }
}

}  // namespace tarvik
