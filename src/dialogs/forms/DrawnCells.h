// Grid cells the dialog draws itself on our canvas: style samples, range colours and the like
// in the style and query dialogs.
#pragma once

#include "platform/gui/QtCanvas.h"

#include <QPainter>
#include <QStyledItemDelegate>

#include <functional>
#include <utility>

namespace tarvik {

// Draw paints cell (Row, Column) on a white bitmap of the cell's size.
class TDrawnCells : public QStyledItemDelegate {
public:
    using TDraw = std::function<void(TCanvas&, const TRect&, int Row, int Column)>;
    TDrawnCells(QObject* Parent, TDraw Draw) : QStyledItemDelegate(Parent), FDraw(std::move(Draw)) {}
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        const QRect R = Option.rect;
        if (R.width() <= 0 || R.height() <= 0) return;
        TQtBitmap Bitmap(R.width(), R.height());
        TCanvas& Canvas = *Bitmap.Canvas();
        Canvas.Brush = TCanvasBrush{};
        Canvas.FillRect(Rect(0, 0, R.width(), R.height()));
        FDraw(Canvas, Rect(0, 0, R.width(), R.height()), Index.row(), Index.column());
        Bitmap.ReleaseCanvas();
        Painter->drawImage(R.topLeft(), Bitmap.Image());
    }

private:
    TDraw FDraw;
};

}  // namespace tarvik
