/*
 * Shows a scrollable column of sketch thumbnails and carries out the menu commands on them. FList
 * holds the records, the scroll position and the clicked sketch, and the widgets mirror it.
 * Commands that change the list finish with UpdateScrollBar and a repaint of FContent. Adding and
 * editing work on a separate TSketch passed through RunSketchEditor, while copying and saving
 * render the clicked sketch with SketchPicture.
 */
#include "info/forms/SketchesForm.h"

#include "info/forms/SketchPad.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"
#include "raster/JPEGPyramid.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace tarvik {

// The thumbnails: each sketch scaled into a square as wide as the box, 4 pixels apart.
class TSketchContentBox : public QWidget {
public:
    TSketchContentBox(TSketchesForm* Form, QWidget* Parent) : QWidget(Parent), FForm(Form) {
        setObjectName("ContentPaintBox");
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        TQtCanvas canvas(&painter);
        TSketchList& list = FForm->FList;
        const int w = width();
        int y = 0;
        TSketch scratch;
        // Drawing starts at the scroll position and stops at the first square that would begin
        // below the box. With a width of 100 and a height of 250 the tops are 0, 104 and 208; the
        // third is cut off and 312 ends the loop.
        for (size_t i = static_cast<size_t>(std::max(list.TopIndex, 0)); i < list.Resultset.size() && y < height(); ++i) {
            scratch.Decode(list.Resultset[i].Bytes);
            scratch.Draw(canvas, TRect{0, y, w, y + w}, true);
            y += w + 4;
        }
    }
    // Each button's release is passed on, so a right click also updates the clicked sketch; only
    // the left button goes on to open the viewer.
    void mouseReleaseEvent(QMouseEvent* e) override {
        FForm->ListClicked(e->position().toPoint().y(), e->button() == Qt::LeftButton);
    }
    void contextMenuEvent(QContextMenuEvent* e) override {
        FForm->PreparePopup();
        FForm->FPopupMenu->popup(e->globalPos());
    }
    // One sketch per wheel event, whatever the size of the delta: -120 moves one down the list.
    // The bar clamps the value to its range, and its valueChanged handler does the scrolling.
    void wheelEvent(QWheelEvent* e) override {
        FForm->FScrollBar->setValue(FForm->FScrollBar->value() + (e->angleDelta().y() < 0 ? 1 : -1));
    }
    void resizeEvent(QResizeEvent*) override { FForm->UpdateScrollBar(); }

private:
    TSketchesForm* FForm;
};

namespace {

// The editor works on its own copy, which is assigned back only after "Save"; on Cancel the
// caller's sketch is untouched and the result is false.
bool RunSketchEditorModally(QWidget* Parent, TSketch& Sketch) {
    TSketchForm form(Parent);
    form.Sketch().Assign(Sketch);
    if (form.exec() != QDialog::Accepted) return false;
    Sketch.Assign(form.Sketch());
    return true;
}

}  // namespace

// AddSketch and EditSketch open the editor through this pointer, so assigning another function
// replaces the dialog for all instances. A replacement must return true only when Sketch holds the
// result to keep.
bool (*TSketchesForm::RunSketchEditor)(QWidget* Parent, TSketch& Sketch) = RunSketchEditorModally;

QImage SketchPicture(TSketch& Sketch) {
    QImage image(Sketch.Width(), Sketch.Height(), QImage::Format_RGB32);
    TQtCanvas canvas(&image);
    Sketch.Draw(canvas, TRect{0, 0, image.width(), image.height()}, false);
    // The canvas outlives the return statement's copy or move of the image, so it is detached from
    // the image first.
    canvas.Rebind(nullptr);
    return image;
}

// The extension alone picks the format, ignoring case: "plan.JPG" is written as JPEG, and a name
// without ".jpg" at its end as BMP. Either branch raises an exception when writing fails.
void SaveSketchPicture(TSketch& Sketch, const std::string& FileName) {
    const QImage image = SketchPicture(Sketch);
    if (LowerCase(std::filesystem::path(FileName).extension().string()) == ".jpg") {
        TJPEGPixels pixels;
        pixels.Width = image.width();
        pixels.Height = image.height();
        pixels.Channels = 3;
        pixels.Data.resize(static_cast<size_t>(pixels.Width) * pixels.Height * 3);
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            // Rows are packed without padding, three bytes a pixel in the order blue, green, red.
            // At a width of 100, row 2 starts at byte 600.
            uint8_t* out = pixels.Data.data() + static_cast<size_t>(y) * pixels.Width * 3;
            for (int x = 0; x < image.width(); ++x) {
                *out++ = static_cast<uint8_t>(qBlue(line[x]));
                *out++ = static_cast<uint8_t>(qGreen(line[x]));
                *out++ = static_cast<uint8_t>(qRed(line[x]));
            }
        }
        // The picture toolkit's default quality.
        const std::vector<uint8_t> jpeg = EncodeJPEG(pixels, 75);
        std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
        // A failed open or write leaves the stream in a failed state, so this one test after the
        // flush covers those steps as well.
        if (!out.flush()) throw Exception("Cannot write " + FileName);
        return;
    }
    if (!image.save(QStr(FileName), "BMP")) throw Exception("Cannot write " + FileName);
}

TSketchesForm::TSketchesForm(QWidget* Parent) : QWidget(Parent) {
    setObjectName("SketchesForm");
    setWindowTitle("Sketches");
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FContent = new TSketchContentBox(this, this);
    layout->addWidget(FContent, 1);
    FScrollBar = new QScrollBar(Qt::Vertical, this);
    FScrollBar->setObjectName("ScrollBar");
    layout->addWidget(FScrollBar);
    // The bar drives the list: a user's scroll sets TopIndex and repaints. UpdateScrollBar goes
    // the other way and blocks this signal.
    QObject::connect(FScrollBar, &QScrollBar::valueChanged, this, [this](int v) {
        FList.SetTopIndex(v);
        FContent->update();
    });

    FPopupMenu = new QMenu(this);
    FPopupMenu->setObjectName("PopupMenu1");
    FAddItem = AddCommand(FPopupMenu, "Add...", this, [this] { AddSketch(); });
    FViewItem = AddCommand(FPopupMenu, "View...", this, [this] { FList.ViewSketch(); });
    FEditItem = AddCommand(FPopupMenu, "Edit...", this, [this] { EditSketch(); });
    // Deleting takes a second choice in a submenu instead of a message box. FDeleteItem is the
    // action that opens the submenu, so hiding or disabling it puts "Confirm" out of reach too.
    QMenu* deleteMenu = FPopupMenu->addMenu("Delete");
    AddCommand(deleteMenu, "Confirm", this, [this] { DeleteSketch(); });
    FDeleteItem = deleteMenu->menuAction();
    FCopyItem = AddCommand(FPopupMenu, "Copy", this, [this] { CopySketch(); });
    FSaveItem = AddCommand(FPopupMenu, "Save as...", this, [this] { SaveSketchAs(); });
    UpdateScrollBar();
}

TSketchesForm::~TSketchesForm() { FDestroying = true; }

QWidget* TSketchesForm::ContentPaintBox() const { return FContent; }

// HostVisible is set before FList.Update runs, and the scroll bar is read from the list after it.
// A missing parent or grandparent counts as visible; only those two levels are looked at. Once the
// destructor has set FDestroying, the result is false.
void TSketchesForm::Update() {
    QWidget* host = parentWidget();
    FList.HostVisible = !FDestroying && (!host || host->isVisible()) &&
                        (!host || !host->parentWidget() || host->parentWidget()->isVisible());
    FList.Update();
    UpdateScrollBar();
    FContent->update();
}

void TSketchesForm::UpdateScrollBar() {
    // Without the blocker, shrinking the range could clamp the bar and emit valueChanged, which
    // would overwrite TopIndex before the next line reads it. For the same reason no repaint
    // follows from here; callers that need one ask for it.
    const QSignalBlocker block(FScrollBar);
    FScrollBar->setRange(0, FList.MaxTopIndex());
    FScrollBar->setValue(FList.TopIndex);
    FScrollBar->setEnabled(FList.MaxTopIndex() > 0);
}

// Has to run before each popup, since the items keep their state from the last time. Without a
// chosen sketch only "Add..." remains visible.
void TSketchesForm::PreparePopup() {
    FAddItem->setEnabled(FList.CanAdd() && FList.CanChange());
    const bool chosen = FList.HasChosen();
    for (QAction* a : {FViewItem, FEditItem, FDeleteItem, FCopyItem, FSaveItem}) a->setVisible(chosen);
    FEditItem->setEnabled(FList.CanChange());
    FDeleteItem->setEnabled(FList.CanChange());
}

// The width is passed along because it is also the height of a thumbnail, which is needed to turn
// Y into a sketch.
void TSketchesForm::ListClicked(int Y, bool LeftButton) {
    FList.Click(Y, FContent->width());
    if (LeftButton && FList.HasChosen()) FList.ViewSketch();
}

void TSketchesForm::AddSketch() {
    if (!FList.CanAdd()) return;
    TSketch drawn;
    if (!RunSketchEditor(this, drawn)) return;
    FList.AddSketch(drawn);
    UpdateScrollBar();
    FContent->update();
}

// LoadSketch brings the clicked record into FList.Sketch, and the editor gets a copy of it.
// Cancelling therefore changes neither the record nor FList.Sketch.
void TSketchesForm::EditSketch() {
    if (!FList.HasChosen()) return;
    FList.LoadSketch(FList.ClickedSketch);
    TSketch drawn;
    drawn.Assign(FList.Sketch);
    if (!RunSketchEditor(this, drawn)) return;
    FList.EditSketch(drawn);
    UpdateScrollBar();
    FContent->update();
}

// The view is refreshed only when the list reports a deletion.
void TSketchesForm::DeleteSketch() {
    if (FList.DeleteSketch()) {
        UpdateScrollBar();
        FContent->update();
    }
}

// Renders the sketch at its own size, not as the scaled thumbnail on screen.
void TSketchesForm::CopySketch() {
    if (!FList.HasChosen()) return;
    FList.LoadSketch(FList.ClickedSketch);
    TQtBitmap bitmap(SketchPicture(FList.Sketch));
    UIServices().SetClipboardBitmap(bitmap);
}

void TSketchesForm::SaveSketchAs() {
    if (!FList.HasChosen()) return;
    FList.LoadSketch(FList.ClickedSketch);
    TFileDialogParams params;
    params.Title = "Save sketch as";
    params.Filter = "Bitmap image (*.bmp)|*.bmp|JPEG image (*.jpg)|*.jpg";
    params.DefaultExt = "bmp";
    // Cancelling the dialog ends the command before a file is touched.
    if (!UIServices().SaveDialog(params)) return;
    SaveSketchPicture(FList.Sketch, params.FileName);
}

}  // namespace tarvik
