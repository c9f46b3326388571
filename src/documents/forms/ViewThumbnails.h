// The thumbnail grid that result windows dock beside their grids: the photographs and
// documents of the host's rows as a scrolling grid, opened by a click, with rotate, delete,
// copy, save and the linking of new photographs on its pop-up menu.
#pragma once

#include "documents/ThumbnailGrid.h"
#include "platform/rtl/Delegate.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QScrollBar;
class QTimer;

namespace tarvik {

class TBytesStream;
class TSketch;
class TSQLResult;
class TTarvikSQLite;

using TReloadCallback = TMethod<void()>;

class TViewThumbnailsForm : public QWidget {
public:
    explicit TViewThumbnailsForm(QWidget* Owner = nullptr);
    ~TViewThumbnailsForm() override;

    // The rows to show (the host's; null shows nothing), laid out for the current size, with
    // the sketch of SketchBLOB (when given) in the first cell. The host calls it again before
    // it frees or refills a result set shown here.
    void LoadResultSet(TSQLResult* Res, const TBytesStream* SketchBLOB);

    TSQLResult* Resultset = nullptr;
    TThumbnailGridLayout Grid;
    int32_t ThumbCol = -1;
    int64_t ClickedThumb = 0;
    std::string Selection;  // the host's selected keys joined by ","
    std::string KeyCol;     // "FeatureId", "ComponentId" or "ActionId"
    TReloadCallback ReloadCallback;
    // Drawn in the first cell while not empty.
    std::unique_ptr<TSketch> Sketch;

    void ViewPhoto();
    void ScrollPhoto(QWidget* Viewer, bool Forward);
    void ScrollPanorama(QWidget* Viewer, bool Forward);
    void RotatePhoto(int Turn);
    void DeletePhoto();
    void CopyPhoto();
    void SavePhotoAs();
    void AddPhotographs();

    // A release of a mouse button over the paint box at (X, Y) (what a click does).
    void ThumbnailClicked(Qt::MouseButton Button, int32_t X, int32_t Y);
    // Enables the menu's entries for the last click.
    void UpdatePopupMenu();

    QWidget* ContentPaintBox;
    QScrollBar* ScrollBar;
    QTimer* Timer1;
    QMenu* PopupMenu1;
    QAction *ViewItem, *RotateItem, *Clockwise1, *Counterclockwise1, *DeleteItem, *DeleteConfirmItem, *CopyItem,
        *SaveasItem, *AddItem, *Photograph1, *Document1;

    // The decoded thumbnail of a result row (decoded once; null for none).
    const QImage& RowThumbnail(int64_t Row);
    // The rows' pictures drawn on the paint box's device (its paint uses it).
    void PaintThumbnails(QPaintDevice& Device);

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;

private:
    // The decoded thumbnails by result row; Decoded marks rows already tried.
    std::vector<QImage> FThumbs;
    std::vector<bool> FDecoded;
    // The row of the picture being viewed, where stepping goes on from.
    int64_t FViewedRow = -1;
    int64_t FClickedRow = -1;

    TTarvikSQLite* Connection() const;
    bool SketchShown() const;
    int64_t RowCount() const;
    // The photograph of the row after stepping; false when none is left that way.
    bool StepToPhoto(bool Forward, QImage& Image);
};

}  // namespace tarvik
