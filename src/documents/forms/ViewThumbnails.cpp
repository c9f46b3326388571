/*
 * Draws the thumbnails of a borrowed result set as a scrolling grid and carries out what a click
 * or the pop-up menu asks for the chosen row. LoadResultSet resets the per-row caches and computes
 * Grid, which painting and hit testing both use, so that a click finds the cell that was drawn.
 * Thumbnails are decoded when their cell is first painted. ThumbnailClicked records the id and row
 * that the menu's commands then work on, reaching the database through the result set's own
 * connection. Deleting or adding photographs ends in ReloadCallback, through which the host can
 * refresh the rows.
 */
#include "documents/forms/ViewThumbnails.h"

#include "data/FieldValues.h"
#include "data/SQLTables.h"
#include "documents/DocumentStore.h"
#include "documents/PhotoStore.h"
#include "documents/StoreSupport.h"
#include "documents/forms/PhotoViewers.h"
#include "documents/forms/ViewSketch.h"
#include "info/Sketch.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtCanvas.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "projectdb/TarvikSQLite.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <exception>

namespace tarvik {

namespace {

// The grid's paint box: opaque, painted and clicked through its form.
class TThumbnailPaintBox : public QWidget {
public:
    // With WA_OpaquePaintEvent Qt does not clear the widget before a paint, so PaintThumbnails has
    // to fill the whole area itself.
    explicit TThumbnailPaintBox(TViewThumbnailsForm* Form) : QWidget(Form), FForm(Form) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override { FForm->PaintThumbnails(*this); }
    // The click is handled before the menu is updated, because UpdatePopupMenu enables the entries
    // by the ClickedThumb that the click has just set.
    void mouseReleaseEvent(QMouseEvent* Event) override {
        FForm->ThumbnailClicked(Event->button(), int32_t(Event->position().x()), int32_t(Event->position().y()));
        if (Event->button() == Qt::RightButton) {
            FForm->UpdatePopupMenu();
            FForm->PopupMenu1->popup(Event->globalPosition().toPoint());
        }
    }

private:
    TViewThumbnailsForm* FForm;
};

// Cuts the text at commas, trims each piece and drops empty ones: "12, 15,,20" gives "12", "15"
// and "20". Where no comma is left, the minimum turns npos into the text's length, so the last
// piece is still taken and start then passes the end.
std::vector<std::string> SplitSelection(const std::string& Selection) {
    std::vector<std::string> values;
    size_t start = 0;
    while (start <= Selection.size()) {
        const size_t comma = std::min(Selection.find(',', start), Selection.size());
        const std::string value = Trim(Selection.substr(start, comma - start));
        if (!value.empty()) values.push_back(value);
        start = comma + 1;
    }
    return values;
}

}  // namespace

TViewThumbnailsForm::TViewThumbnailsForm(QWidget* Owner) : QWidget(Owner), Sketch(std::make_unique<TSketch>()) {
    setWindowTitle("View Thumbnails");
    ContentPaintBox = new TThumbnailPaintBox(this);
    ScrollBar = new QScrollBar(Qt::Vertical, this);
    ScrollBar->hide();
    // The window never gets narrower than the scroll bar, which resizeEvent places at its right
    // edge.
    setMinimumWidth(ScrollBar->sizeHint().width());
    // The empty qOverload picks the update() without arguments; the new scroll value is dropped
    // here and read again while painting.
    connect(ScrollBar, &QScrollBar::valueChanged, ContentPaintBox, qOverload<>(&QWidget::update));
    // Each resize restarts this single-shot timer, so dragging the window's edge lays the grid out
    // once, 250 ms after the last change, instead of at every step.
    Timer1 = new QTimer(this);
    Timer1->setInterval(250);
    Timer1->setSingleShot(true);
    // Passing no BLOB leaves the present sketch as it is; the rows are the same, but their caches
    // start afresh.
    connect(Timer1, &QTimer::timeout, this, [this] {
        LoadResultSet(Resultset, nullptr);
        ContentPaintBox->update();
    });
    PopupMenu1 = new QMenu(this);
    ViewItem = AddCommand(PopupMenu1, "View", this, [this] { ViewPhoto(); });
    QMenu* rotate = PopupMenu1->addMenu("Rotate");
    RotateItem = rotate->menuAction();
    Clockwise1 = AddCommand(rotate, "Clockwise", this, [this] { RotatePhoto(1); });
    Counterclockwise1 = AddCommand(rotate, "Counterclockwise", this, [this] { RotatePhoto(-1); });
    QMenu* deleteMenu = PopupMenu1->addMenu("Delete");
    DeleteItem = deleteMenu->menuAction();
    DeleteConfirmItem = AddCommand(deleteMenu, "Confirm", this, [this] { DeletePhoto(); });
    CopyItem = AddCommand(PopupMenu1, "Copy", this, [this] { CopyPhoto(); });
    SaveasItem = AddCommand(PopupMenu1, "Save as...", this, [this] { SavePhotoAs(); });
    QMenu* add = PopupMenu1->addMenu("Add");
    AddItem = add->menuAction();
    Photograph1 = AddCommand(add, "Photograph...", this, [this] { AddPhotographs(); });
    // Documents are linked from the host's own commands.
    Document1 = add->addAction("Document...");
    // ClickedThumb is still 0 here, so every entry starts disabled until a thumbnail is clicked.
    UpdatePopupMenu();
}

// Defined here, where TSketch is a complete type, as the unique_ptr in the header needs for
// deleting it.
TViewThumbnailsForm::~TViewThumbnailsForm() = default;

// Null without a result set, and also when its connection is of another class; the commands test
// for this before doing anything.
TTarvikSQLite* TViewThumbnailsForm::Connection() const {
    return Resultset ? dynamic_cast<TTarvikSQLite*>(Resultset->Connection) : nullptr;
}

bool TViewThumbnailsForm::SketchShown() const { return Sketch && !Sketch->IsEmpty(); }

int64_t TViewThumbnailsForm::RowCount() const { return Resultset ? Resultset->RowCount : 0; }

// Keeps only the pointer to the result set, which stays the host's. The caches are sized to its
// rows, so they must be rebuilt together with it. ClickedThumb is left alone, which is why later
// code finds a row by id and not by FClickedRow.
void TViewThumbnailsForm::LoadResultSet(TSQLResult* Res, const TBytesStream* SketchBLOB) {
    {
        // The bar's signal is held back because the update at the end repaints once for all the
        // changes.
        const QSignalBlocker block(ScrollBar);
        ScrollBar->setValue(0);
    }
    Resultset = Res;
    FThumbs.assign(size_t(RowCount()), QImage());
    FDecoded.assign(size_t(RowCount()), false);
    // Row numbers of the former result set mean nothing in the new one.
    FViewedRow = FClickedRow = -1;
    // Decoding comes before the layout, which needs to know whether the sketch takes a cell.
    if (SketchBLOB) Sketch->Decode(SketchBLOB);
    // The sketch keeps its cell also when a resize lays the grid out again without the BLOB.
    Grid = LayoutThumbnailGrid(ContentPaintBox->width(), ContentPaintBox->height(), Resultset != nullptr, RowCount(),
                               SketchShown());
    // While this is negative, painting counts no rows and RowThumbnail answers a null image.
    ThumbCol = Resultset ? Resultset->FindColumnIndex("Thumbnail") : -1;
    if (Grid.ScrollVisible) {
        const QSignalBlocker block(ScrollBar);
        ScrollBar->setRange(0, Grid.LastScrollPosition());
        ScrollBar->setPageStep(Grid.ScrollPage);
        ScrollBar->show();
    } else {
        ScrollBar->hide();
    }
    ContentPaintBox->update();
}

void TViewThumbnailsForm::resizeEvent(QResizeEvent*) {
    const int sw = ScrollBar->sizeHint().width();
    ScrollBar->setGeometry(width() - sw, 0, sw, height());
    // The bar's width is kept free even while the bar is hidden, so showing it neither covers
    // thumbnails nor changes the width the grid was laid out for.
    ContentPaintBox->setGeometry(0, 0, std::max(width() - sw, 0), height());
    Timer1->start();
}

// Moves one grid row per event, however large the delta is. The event is accepted even at either
// end, so that it does not go on to scroll the parent.
void TViewThumbnailsForm::wheelEvent(QWheelEvent* Event) {
    Event->accept();
    const int delta = Event->angleDelta().y();
    if (delta < 0 && ScrollBar->value() < ScrollBar->maximum()) ScrollBar->setValue(ScrollBar->value() + 1);
    else if (delta > 0 && ScrollBar->value() > 0) ScrollBar->setValue(ScrollBar->value() - 1);
}

// The reference points into FThumbs, so it holds only until the next LoadResultSet. A row out of
// range gets a shared null image.
const QImage& TViewThumbnailsForm::RowThumbnail(int64_t Row) {
    static const QImage none;
    if (!Resultset || ThumbCol < 0 || Row < 0 || Row >= int64_t(FThumbs.size())) return none;
    if (!FDecoded[size_t(Row)]) {
        // Marked before the attempt, so a thumbnail that fails to decode is not tried again at
        // every paint.
        FDecoded[size_t(Row)] = true;
        try {
            auto stream = Resultset->GetBytesStream(Row, ThumbCol);
            if (stream && stream->GetSize() > 0) {
                const auto* data = static_cast<const uint8_t*>(stream->Memory());
                const size_t size = size_t(stream->GetSize());
                // The stream's content type picks the decoder; data of any other type leaves the
                // image null and the cell empty.
                switch (stream->ContentType()) {
                    case datacursors::TContentType::ctJPEG: FThumbs[size_t(Row)] = DecodeJpegImage(data, size); break;
                    case datacursors::TContentType::ctPNG:
                        FThumbs[size_t(Row)] = QImage::fromData(data, int(size), "PNG");
                        break;
                    default: break;
                }
            }
        } catch (const std::exception&) {
            // A damaged thumbnail leaves its cell undrawn; the photograph itself may be fine.
        }
    }
    return FThumbs[size_t(Row)];
}

void TViewThumbnailsForm::PaintThumbnails(QPaintDevice& Device) {
    QPainter painter(&Device);
    const QColor background = palette().color(QPalette::Window);
    painter.fillRect(0, 0, Device.width(), Device.height(), background);
    // The scroll value counts grid rows, not pixels: at value 3 with 4 columns, painting starts
    // with cell 12. The index then goes up by one per cell, across and down.
    int64_t index = int64_t(ScrollBar->isVisible() ? ScrollBar->value() : 0) * Grid.Columns;
    for (int32_t r = 0; r < Grid.VisibleRows; ++r) {
        for (int32_t c = 0; c < Grid.Columns; ++c, ++index) {
            const TRect cell = ThumbnailCellRect(Grid, r, c);
            const QRect qcell(cell.Left, cell.Top, cell.Width(), cell.Height());
            const TThumbnailCell content =
                ThumbnailCellContent(index, SketchShown(), ThumbCol >= 0 ? RowCount() : 0);
            if (content.Kind == tcSketch) {
                TQtCanvas canvas(&painter);
                Sketch->Draw(canvas, cell, true);
                painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            } else if (content.Kind == tcRow) {
                const QImage& thumb = RowThumbnail(content.Row);
                // The cell already shows the background from the fill above, so nothing is left to
                // draw. The loop header still advances the index.
                if (thumb.isNull()) continue;
                painter.setPen(Qt::black);
                painter.setBrush(Qt::white);
                // A one-pixel pen makes drawRect cover one pixel more than the rectangle's width
                // and height. For a cell 100 wide at x = 10 the frame runs from 9 to 110, just
                // outside the cell's pixels 10 to 109, so the picture does not paint over it.
                painter.drawRect(qcell.adjusted(-1, -1, 0, 0));
                const TRect fit = FitPictureInCell(cell, thumb.width(), thumb.height());
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(QRect(fit.Left, fit.Top, fit.Width(), fit.Height()), thumb);
            } else if (content.Kind == tcEmpty) {
                painter.fillRect(qcell, background);
            }
        }
    }
}

// The former choice is cleared first, so a click beside the thumbnails or on the sketch leaves
// nothing for the menu to act on. A left click opens the row's photograph at once; another button
// only chooses it.
void TViewThumbnailsForm::ThumbnailClicked(Qt::MouseButton Button, int32_t X, int32_t Y) {
    ClickedThumb = 0;
    FClickedRow = -1;
    const int64_t index = ThumbnailCellAt(Grid, ScrollBar->isVisible() ? ScrollBar->value() : 0, X, Y);
    const TThumbnailCell content = ThumbnailCellContent(index, SketchShown(), RowCount());
    if (content.Kind == tcSketch) {
        ShowSketch(Sketch.get());
        return;
    }
    if (content.Kind != tcRow || !Resultset) return;
    // Column 0 of the result set holds the id of the photograph or document.
    ClickedThumb = Resultset->GetInt64(content.Row, 0);
    FClickedRow = content.Row;
    if (Button == Qt::LeftButton) ViewPhoto();
}

void TViewThumbnailsForm::UpdatePopupMenu() {
    const bool hit = ClickedThumb > 0;
    for (QAction* item : {ViewItem, RotateItem, Clockwise1, Counterclockwise1, DeleteItem, DeleteConfirmItem, CopyItem,
                          SaveasItem, AddItem, Photograph1, Document1})
        item->setEnabled(hit);
}

// A result set whose first column is DocumentId goes straight to opening the document. Otherwise
// the id is tried as a photograph first, and only the answer pvNoPhotograph leads on to the
// document.
void TViewThumbnailsForm::ViewPhoto() {
    TTarvikSQLite* db = Connection();
    if (!db || ClickedThumb <= 0) return;
    const bool documents = Resultset->ColumnCount() > 0 && SameText(Resultset->Columns().GetItem(0)->Name, "DocumentId");
    if (!documents) {
        // Set before the viewer opens, since its scroll events step from this row.
        FViewedRow = FClickedRow;
        const TPhotoViewResult shown =
            ViewStoredPhotograph(*db, ClickedThumb, this, TScrollEvent(this, &TViewThumbnailsForm::ScrollPhoto),
                                 TPanoScrollEvent(this, &TViewThumbnailsForm::ScrollPanorama));
        if (shown != pvNoPhotograph) return;
    }
    // Photograph and document ids come from one sequence: an id without a photograph is a
    // document's.
    THourglass hourglass;
    OpenDocument(*db, "open", ClickedThumb);
}

// Moves FViewedRow by one and reads that row's full photograph. At either end it answers false and
// stays where it is.
bool TViewThumbnailsForm::StepToPhoto(bool Forward, QImage& Image) {
    TTarvikSQLite* db = Connection();
    if (!db) return false;
    const int64_t next = FViewedRow + (Forward ? 1 : -1);
    if (next < 0 || next >= RowCount()) return false;
    // The step counts even if the read fails: when row 5 cannot be read on the way from 4, the
    // next step forward tries row 6 and does not stick at 5.
    FViewedRow = next;
    std::string photo;
    THourglass hourglass;
    if (!ReadPhotograph(*db, Resultset->GetInt64(next, 0), photo) || photo.empty()) return false;
    Image = DecodeJpegImage(reinterpret_cast<const uint8_t*>(photo.data()), photo.size());
    return !Image.isNull();
}

void TViewThumbnailsForm::ScrollPhoto(QWidget* Viewer, bool Forward) {
    auto* form = dynamic_cast<TPictureForm*>(Viewer);
    QImage image;
    // The viewer's type is tested before stepping, so a viewer of another kind does not move
    // FViewedRow.
    if (!form || !StepToPhoto(Forward, image)) return;
    form->Picture().Assign(image);
    // Keeps the window where the user put it.
    form->Uncompress(false);
}

void TViewThumbnailsForm::ScrollPanorama(QWidget* Viewer, bool Forward) {
    auto* form = dynamic_cast<TPanoViewForm*>(Viewer);
    QImage image;
    if (!form || !StepToPhoto(Forward, image)) return;
    // The bitmap made for the former panorama is released before the new picture goes in; InitPano
    // and Draw then work from the new one.
    form->FreePanoBmp();
    form->Pano = image;
    form->InitPano();
    form->Draw();
}

void TViewThumbnailsForm::RotatePhoto(int Turn) {
    TTarvikSQLite* db = Connection();
    if (!db || ClickedThumb <= 0) return;
    std::string thumb;
    if (!RotatePhotograph(*db, ClickedThumb, Turn, &thumb)) return;
    // Found by id, because a layout after a resize resets FClickedRow but keeps ClickedThumb.
    const int64_t row = Resultset->Locate(0, ClickedThumb);
    if (row >= 0 && ThumbCol >= 0) {
        // The turned thumbnail goes into the result set as well as the cache: the next
        // LoadResultSet empties the cache, and decoding then starts from these bytes.
        Resultset->SetBytesString(row, ThumbCol, thumb);
        if (row < int64_t(FThumbs.size())) {
            FThumbs[size_t(row)] = DecodeJpegImage(reinterpret_cast<const uint8_t*>(thumb.data()), thumb.size());
            FDecoded[size_t(row)] = true;
        }
    }
    ContentPaintBox->update();
}

// Removes either the photograph itself or just its links to the selected rows, as the user's
// answer sets linkOnly. Every early return leaves the clicked photograph chosen and skips the
// reload.
void TViewThumbnailsForm::DeletePhoto() {
    TTarvikSQLite* db = Connection();
    if (!db || ClickedThumb <= 0) return;
    bool linkOnly = false;
    if (!AskDeletePhotograph(*db, ClickedThumb, linkOnly)) return;
    if (linkOnly) {
        // Only the links to the host's selected rows go; the key column is one of three
        // known names and the values are checked as numbers.
        if (KeyCol != "FeatureId" && KeyCol != "ComponentId" && KeyCol != "ActionId") return;
        const std::string ids = CheckedIdList(Selection);
        if (ids.empty()) return;
        db->ExecuteLogged("DELETE FROM photographs_link WHERE " + KeyCol + " IN (" + ids + ") AND PhotoId=?",
                          {ClickedThumb}, "photographs_link", ClickedThumb);
    } else {
        DeletePhotograph(*db, ClickedThumb);
    }
    // Cleared before the reload, since LoadResultSet does not do it and the menu would keep acting
    // on the removed id.
    ClickedThumb = 0;
    if (ReloadCallback) ReloadCallback();
}

void TViewThumbnailsForm::CopyPhoto() {
    if (TTarvikSQLite* db = Connection(); db && ClickedThumb > 0) CopyPhotographToClipboard(*db, ClickedThumb);
}

void TViewThumbnailsForm::SavePhotoAs() {
    if (TTarvikSQLite* db = Connection(); db && ClickedThumb > 0) SavePhotographAs(*db, ClickedThumb);
}

// Works on the host's Selection, not on the clicked thumbnail. The user is asked to confirm only
// when two or more rows would be linked.
void TViewThumbnailsForm::AddPhotographs() {
    TTarvikSQLite* db = Connection();
    if (!db || Selection.empty()) return;
    const std::vector<std::string> values = SplitSelection(Selection);
    if (values.empty()) return;
    if (values.size() >= 2 &&
        UIServices().MessageDlg("Link photograph(s) to multiple rows?", mtConfirmation, mbYes | mbCancel) != mrYes)
        return;
    TFileDialogParams params;
    params.DefaultExt = "*.jpg";
    params.Filter = "JPEG images (*.jpg)|*.jpg";
    params.Options = ofAllowMultiSelect | ofFileMustExist;
    if (!UIServices().OpenDialog(params)) return;
    std::vector<std::string> files = params.Files;
    // Falls back to the single file name when the dialog fills in no list.
    if (files.empty() && !params.FileName.empty()) files.push_back(params.FileName);
    // The files are imported in the order of their names, compared by character: "img10.jpg" comes
    // before "img2.jpg".
    std::sort(files.begin(), files.end());
    std::vector<int64_t> ids;
    for (const std::string& v : values) ids.push_back(StrToInt64(v));
    std::vector<int64_t> photoIds;
    // The key column decides which kind of row the photographs are linked to; with any other name
    // nothing is imported.
    if (KeyCol == "FeatureId") ImportPhotographsForFeatures(*db, ids, files, photoIds);
    else if (KeyCol == "ComponentId") ImportPhotographsForComponents(*db, ids, files, photoIds);
    else if (KeyCol == "ActionId") ImportPhotographsForActions(*db, ids, files, photoIds);
    if (ReloadCallback) ReloadCallback();
}

}  // namespace tarvik
