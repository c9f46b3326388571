/*
 * Shows the photo grid and filter tree for FBrowser, which holds the state, and turns Qt events
 * into calls on it. The browser answers through callbacks: tree and button changes are shown at
 * once, while a changed result starts a short timer that redraws the grid. RenderBuffer draws the
 * grid into FBuffer through PaintThumbnails, and the paint box copies that image to the screen.
 * PaintThumbnails also records where each picture landed and sets the scroll bar's range. A click
 * goes to ClickAt first, because the menu commands and viewers then work on FBrowser.ClickedThumb.
 */
#include "documents/forms/Thumbnails.h"

#include "core/DesignTree.h"
#include "documents/PhotoStore.h"
#include "documents/StoreSupport.h"
#include "documents/forms/BrowserFilterBar.h"
#include "documents/forms/PanoView.h"
#include "documents/forms/PhotoAttributesView.h"
#include "documents/forms/PhotoViewers.h"
#include "documents/forms/PicView.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/GeoFeature.h"
#include "platform/gui/DesignModels.h"
#include "platform/gui/MenuCommands.h"
#include "platform/os/UIServices.h"
#include "projectdb/TarvikSQLite.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace tarvik {

using namespace browser;

namespace {

QString ThumbsQStr(const std::string& Text) { return QString::fromUtf8(Text.data(), qsizetype(Text.size())); }

// The grid's paint box: paints the frame's off-screen picture and reports released clicks.
class TThumbsPaintBox : public QWidget {
public:
    TThumbsPaintBox(TThumbnailsFrame* Frame, QWidget* Parent) : QWidget(Parent), FFrame(Frame) {
        // Qt does not clear the background of this widget, so Paint has to cover every pixel. The
        // frame's buffer does, being rendered at the box's size and filled with white first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setContextMenuPolicy(Qt::CustomContextMenu);
    }
    std::function<void(QPainter&)> Paint;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (Paint) Paint(painter);
    }
    void mouseReleaseEvent(QMouseEvent* Event) override {
        FFrame->ThumbnailClicked(Event->button(), int(Event->position().x()), int(Event->position().y()));
    }

private:
    TThumbnailsFrame* FFrame;
};

// Answers from the browser's current map at each call. It refers to the browser and not to the map
// itself, so a later SetMap takes effect without a new object; the browser has to outlive it.
class TThumbsPanoramaMap : public TPanoramaMap {
public:
    explicit TThumbsPanoramaMap(TPhotoBrowser& Browser) : FBrowser(Browser) {}
    int SelectionCount() override { return FBrowser.Map ? FBrowser.Map->Selections().Count() : 0; }
    // Looks at the first selected item only. With no map or an empty selection both outputs stay
    // untouched; otherwise they are written even when the result is false, so callers must test
    // the result before using them.
    bool SelectedFeature(TTarvikSQLite*& Connection, int64_t& FeatureId) override {
        if (!FBrowser.Map || FBrowser.Map->Selections().Count() == 0) return false;
        TSelection* first = FBrowser.Map->Selections().GetItem(0);
        TGeoFeature* feature = first->GeoFeature();
        Connection = feature ? feature->ProjectDatabase() : nullptr;
        FeatureId = first->FeatureId();
        return Connection != nullptr && FeatureId > 0;
    }

private:
    TPhotoBrowser& FBrowser;
};

}  // namespace

TThumbnailsFrame::TThumbnailsFrame(QWidget* Parent) : QWidget(Parent) {
    setObjectName("ThumbnailsFrame");
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QToolBar(this);
    FButtons = AddBrowserFilterButtons(bar, [this](int i) { Guard([this, i] { FBrowser.ButtonClick(i); }); });
    layout->addWidget(bar);
    FSplitter = new QSplitter(Qt::Vertical, this);
    FTree = new QTreeWidget(FSplitter);
    FTree->setObjectName("SelectionTree");
    FTree->setHeaderHidden(true);
    FTree->setRootIsDecorated(false);
    FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FSplitter->addWidget(FTree);
    auto* grid = new QWidget(FSplitter);
    auto* gridLayout = new QHBoxLayout(grid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(0);
    auto* box = new TThumbsPaintBox(this, grid);
    // A resize needs no handler of its own: the next paint finds the buffer's size different from
    // the box's and renders again. Changes that keep the size must call RenderBuffer themselves,
    // or the old picture is copied.
    box->Paint = [this](QPainter& painter) {
        if (FBuffer.size() != FPaintBox->size()) RenderBuffer();
        painter.drawImage(0, 0, FBuffer);
    };
    FPaintBox = box;
    FPaintBox->setObjectName("PaintBox1");
    FScrollBar = new QScrollBar(Qt::Vertical, grid);
    // Scroll positions count from 1, as in the range that PaintThumbnails sets.
    FScrollBar->setMinimum(1);
    gridLayout->addWidget(FPaintBox, 1);
    gridLayout->addWidget(FScrollBar);
    FSplitter->addWidget(grid);
    FSplitter->setStretchFactor(1, 1);
    layout->addWidget(FSplitter, 1);
    // The tree stays hidden until ShowButtons finds a filter button down.
    FTree->hide();

    // Starting a running timer begins its 100 ms again, so a burst of result changes 30 ms apart
    // costs one redraw, after the last of them.
    FTimer1 = new QTimer(this);
    FTimer1->setSingleShot(true);
    FTimer1->setInterval(100);
    connect(FTimer1, &QTimer::timeout, this, [this] {
        RenderBuffer();
        FPaintBox->update();
    });
    // ScrollPosition has to be stored before RenderBuffer, which plans the page from it.
    connect(FScrollBar, &QScrollBar::valueChanged, this, [this](int value) {
        FBrowser.ScrollPosition = value;
        RenderBuffer();
        FPaintBox->update();
    });
    // FillTree clears the tree and sets its current item, which also raises this signal.
    // TreeUpdating keeps those changes from being taken for the user's choice.
    connect(FTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
        if (FBrowser.TreeUpdating || !item) return;
        auto* node = reinterpret_cast<TTreeItem*>(item->data(0, Qt::UserRole).value<quintptr>());
        Guard([this, node] { FBrowser.TreeSelect(node); });
    });

    FPopup = new QMenu(this);
    FAddItem = FPopup->addAction("Add...");
    FViewItem = FPopup->addAction("View");
    QMenu* rotate = FPopup->addMenu("Rotate");
    FRotateItem = rotate->menuAction();
    QAction* clockwise = rotate->addAction("Clockwise");
    QAction* counter = rotate->addAction("Counterclockwise");
    FDeleteItem = FPopup->addAction("Delete...");
    FDeleteAllItem = FPopup->addAction("Delete all...");
    FCopyItem = FPopup->addAction("Copy");
    FSaveItem = FPopup->addAction("Save as...");
    FPrintItem = FPopup->addAction("Print...");
    OnCommand(FAddItem, this, [this] { Guard([this] { FBrowser.AddPhotos(); }); });
    OnCommand(FViewItem, this, [this] { Guard([this] { ViewPhoto(); }); });
    OnCommand(clockwise, this, [this] { Guard([this] { FBrowser.RotateClicked(1); }); });
    OnCommand(counter, this, [this] { Guard([this] { FBrowser.RotateClicked(-1); }); });
    OnCommand(FDeleteItem, this, [this] { Guard([this] { FBrowser.DeleteClicked(); }); });
    OnCommand(FDeleteAllItem, this, [this] { Guard([this] { FBrowser.DeleteAll(); }); });
    // The photograph functions take the database by reference, so Copy, Save and Print first check
    // that there is a connection.
    OnCommand(FCopyItem, this, [this] {
        Guard([this] {
            if (FBrowser.Connection()) CopyPhotographToClipboard(*FBrowser.Connection(), FBrowser.ClickedThumb);
        });
    });
    OnCommand(FSaveItem, this, [this] {
        Guard([this] {
            if (FBrowser.Connection()) SavePhotographAs(*FBrowser.Connection(), FBrowser.ClickedThumb);
        });
    });
    OnCommand(FPrintItem, this, [this] {
        Guard([this] {
            if (FBrowser.Connection()) PrintPhotograph(*FBrowser.Connection(), FBrowser.ClickedThumb);
        });
    });
    // The items are brought up to date just before the menu opens. The position arrives in paint
    // box coordinates and the menu needs screen coordinates.
    connect(FPaintBox, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        UpdatePopupMenu();
        FPopup->popup(FPaintBox->mapToGlobal(at));
    });

    FPanoramaMap = std::make_unique<TThumbsPanoramaMap>(FBrowser);
    FBrowser.Services = this;
    FBrowser.OnTreeChanged = [this] { FillTree(); };
    FBrowser.OnButtonsChanged = [this] { ShowButtons(); };
    FBrowser.OnResultChanged = [this] {
        FBufferStale = true;
        FTimer1->start();
    };
    // Runs the call from the event loop once the current handler has returned. With the frame as
    // the timer's context, a call still waiting when the frame is destroyed is dropped.
    FBrowser.CallDelayed = [this](std::function<void()> Call) { QTimer::singleShot(0, this, std::move(Call)); };
    UpdatePopupMenu();
}

// FBrowser is a member and so is destroyed after this body. With these callbacks cleared, a change
// it reports on the way cannot reach a frame that is already being taken apart.
TThumbnailsFrame::~TThumbnailsFrame() {
    FBrowser.OnTreeChanged = nullptr;
    FBrowser.OnButtonsChanged = nullptr;
    FBrowser.OnResultChanged = nullptr;
}

// Runs work started by an event and shows an Exception to the user instead of letting it escape
// into Qt's event loop, which does not support that. Other exception types pass through.
void TThumbnailsFrame::Guard(const std::function<void()>& Work) {
    try {
        Work();
    } catch (const Exception& e) {
        UIServices().ShowException(e.Message());
    }
}

// HostVisible is set first, so the browser's update starts from the frame's present visibility.
void TThumbnailsFrame::Update() {
    FBrowser.HostVisible = isVisible();
    FBrowser.Update();
}

// Rebuilds the whole widget tree from FBrowser.Tree, parents before children, by a lambda that
// calls itself for each item's Children. TreeUpdating stays true throughout so that the selection
// handler ignores the signals raised here.
void TThumbnailsFrame::FillTree() {
    FBrowser.TreeUpdating = true;
    FTree->clear();
    std::function<void(const std::vector<std::unique_ptr<TTreeItem>>&, QTreeWidgetItem*)> add =
        [&](const std::vector<std::unique_ptr<TTreeItem>>& items, QTreeWidgetItem* parent) {
            for (const auto& item : items) {
                auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(FTree);
                node->setText(0, ThumbsQStr(item->Label));
                node->setIcon(0, item->Feature ? DesignImageIcon(item->Feature->SmallDesignPictureIndex(), 16)
                                                  : BrowserTreeIcon(item->ImageIndex));
                // The node keeps the bare address of the browser's item, which the selection
                // handler casts back. It is valid only as long as that item lives, so a rebuilt
                // browser tree must be followed by FillTree.
                node->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(item.get())));
                if (item.get() == FBrowser.Tree.Selected) FTree->setCurrentItem(node);
                add(item->Children, node);
            }
        };
    add(FBrowser.Tree.Roots, nullptr);
    FTree->expandAll();
    if (FTree->currentItem()) FTree->scrollToItem(FTree->currentItem());
    FBrowser.TreeUpdating = false;
}

// Copies the browser's button states to the tool buttons. One button down is enough to show the
// tree; with all of them up it is hidden and the grid has the full height.
void TThumbnailsFrame::ShowButtons() {
    bool any = false;
    for (size_t i = 0; i < FButtons.size(); ++i) {
        FButtons[i]->setChecked(FBrowser.ButtonDown[i]);
        any = any || FBrowser.ButtonDown[i];
    }
    FTree->setVisible(any);
}

// Decodes an entry's thumbnail on first use and keeps it in the entry. Missing or damaged bytes
// are kept as a null image, so they are not read and decoded again at each redraw; the caller gets
// nullptr for them, as for an index out of range.
const QImage* TThumbnailsFrame::EntryThumb(size_t Entry) {
    if (Entry >= FBrowser.ThumbLayout.size()) return nullptr;
    TThumbLayout& e = FBrowser.ThumbLayout[Entry];
    if (!e.CachedThumb) {
        const std::string bytes = FBrowser.ThumbnailBytes(Entry);
        QImage image;
        if (!bytes.empty()) {
            try {
                image = DecodeJpegImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            } catch (const Exception&) {
                // A damaged thumbnail leaves its cell white.
            }
        }
        e.CachedThumb = std::make_shared<QImage>(image);
    }
    const auto* image = static_cast<const QImage*>(e.CachedThumb.get());
    return image->isNull() ? nullptr : image;
}

// The image is at least 1 by 1, since a null QImage cannot be painted on: a box of 0 by 300 gives
// an image of 1 by 300.
void TThumbnailsFrame::RenderBuffer() {
    FBufferStale = false;
    FBuffer = QImage(FPaintBox->size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    PaintThumbnails(FBuffer);
}

// Plans the visible page, sets the scroll bar to match, then draws the cells. Besides painting, it
// updates each entry's ThumbRect and FBrowser.AtBottom, so drawing on another device changes the
// browser's state too.
void TThumbnailsFrame::PaintThumbnails(QPaintDevice& Device) {
    // Entries that are not drawn this time must not keep a rectangle from an earlier page.
    for (TThumbLayout& e : FBrowser.ThumbLayout) e.ThumbRect = {0, 0, 0, 0};
    QFont normal = font(), bold = font();
    bold.setBold(true);
    const QFontMetrics normalMetrics(normal), boldMetrics(bold);
    // Measures with the same two fonts the painter uses below, so the planned headings fit the
    // drawn text.
    const TTextMeasure measure = [&](const std::string& Text, bool Bold, int32_t& W, int32_t& H) {
        const QFontMetrics& m = Bold ? boldMetrics : normalMetrics;
        W = m.horizontalAdvance(ThumbsQStr(Text));
        H = m.height();
    };
    // Returns false for an entry without a usable thumbnail. Thumbnails are decoded here as the
    // planner asks for their sizes.
    const TThumbSize size = [this](size_t Entry, int32_t& W, int32_t& H) {
        const QImage* image = EntryThumb(Entry);
        if (!image) return false;
        W = image->width();
        H = image->height();
        return true;
    };
    const int width = Device.width(), height = Device.height();
    const TThumbPagePlan plan = PlanThumbnailPage(FBrowser.ThumbLayout, FBrowser.Resultset != nullptr, width, height,
                                                  FBrowser.ScrollPosition, measure, size);
    // The bar's last position shows the last row at the top, as the grid always did.
    const int rows = plan.Layout.Rows, page = std::max(std::min(rows, plan.Layout.VisibleRows), 1);
    // For 10 rows with 4 visible the page step is 4, this is 11 and the range runs from 1 to 8.
    // Without rows the range is 1 to 1.
    const int maximum = std::max(rows + 1, 1);
    {
        // A shorter range can move the bar's value, and the resulting signal would start
        // RenderBuffer again in the middle of this one.
        const QSignalBlocker block(FScrollBar);
        FScrollBar->setPageStep(page);
        FScrollBar->setRange(1, std::max(1, maximum - page + 1));
    }
    QPainter painter(&Device);
    painter.fillRect(0, 0, width, height, Qt::white);
    painter.setPen(Qt::black);
    for (const TThumbCellPlan& cell : plan.Cells) {
        TThumbLayout& e = FBrowser.ThumbLayout[cell.Entry];
        if (!cell.FeatureHeading.empty()) {
            painter.setFont(bold);
            // drawText takes the baseline, not the top: a heading at 20 with an ascent of 11 is
            // drawn at 31.
            painter.drawText(cell.FeatureX, cell.FeatureY + boldMetrics.ascent(), ThumbsQStr(cell.FeatureHeading));
        }
        if (!cell.ComponentHeading.empty()) {
            painter.setFont(normal);
            painter.drawText(cell.ComponentRect.Left, cell.ComponentRect.Top + normalMetrics.ascent(),
                             ThumbsQStr(cell.ComponentHeading));
        }
        const QRect c(cell.Cell.Left, cell.Cell.Top, cell.Cell.Width(), cell.Cell.Height());
        // Headings are drawn before this test, so they appear even above a cell without a picture.
        // Such a cell keeps its empty ThumbRect.
        if (!cell.HasPicture) {
            painter.fillRect(c, Qt::white);
            continue;
        }
        painter.setPen(Qt::black);
        painter.setBrush(Qt::NoBrush);
        // The frame lies one pixel outside the cell on each side, because a one-pixel pen draws a
        // rectangle one pixel wider than its width. A cell covering 10 to 109 gets lines at 9 and
        // 110.
        painter.drawRect(c.adjusted(-1, -1, 0, 0));
        const QRect p(cell.Picture.Left, cell.Picture.Top, cell.Picture.Width(), cell.Picture.Height());
        // Relies on the plan setting HasPicture only where the size callback returned true;
        // EntryThumb would otherwise give nullptr here.
        painter.drawImage(p, *EntryThumb(cell.Entry));
        e.ThumbRect = cell.Picture;
        if (e.Timestamp.empty()) continue;
        painter.setFont(normal);
        const QString label = ThumbsQStr(e.Timestamp);
        const int tw = normalMetrics.horizontalAdvance(label), th = normalMetrics.height();
        // The label ends one pixel inside the picture's lower right corner. With the corner at 99,
        // 79 and text of 40 by 12, it covers 57 to 98 across and 66 to 78 down.
        const QRect r(p.right() - tw - 2, p.bottom() - th - 1, tw + 2, th + 1);
        // The label's background decides how it stays readable.
        std::vector<int32_t> samples;
        // Reads three rows of the label's area, clipped to the image, after the picture is drawn
        // and before the text is. Only a QImage can be read back; for other devices the samples
        // stay empty.
        if (auto* image = dynamic_cast<QImage*>(&Device))
            for (int x = std::max(r.left(), 0); x <= std::min(r.right(), image->width() - 1); ++x)
                for (int y : {r.top() + 2, r.center().y(), r.bottom() - 2})
                    if (y >= 0 && y < image->height()) {
                        const QRgb rgb = image->pixel(x, y);
                        samples.push_back(PixelLuminance(uint8_t(qRed(rgb)), uint8_t(qGreen(rgb)), uint8_t(qBlue(rgb))));
                    }
        const TDateLabelStyle style = DateLabelStyle(samples);
        if (style.OpaqueWhite) painter.fillRect(r, Qt::white);
        painter.setPen(style.WhiteText ? Qt::white : Qt::black);
        painter.drawText(r, Qt::AlignRight | Qt::AlignBottom, label);
        // The next cell's headings use the current pen and would turn white after a white label.
        painter.setPen(Qt::black);
    }
    FBrowser.AtBottom = plan.AtBottom;
}

// ClickAt comes first so that ClickedThumb belongs to this click when the menu is updated and the
// viewer opens. It runs for every button, but only the left one opens a photograph.
void TThumbnailsFrame::ThumbnailClicked(Qt::MouseButton Button, int X, int Y) {
    FBrowser.ClickAt(X, Y);
    UpdatePopupMenu();
    if (Button == Qt::LeftButton && FBrowser.ClickedThumb > 0) Guard([this] { ViewPhoto(); });
}

// Add stays in the menu and is greyed when no photo commands apply, while the five listed commands
// disappear.
void TThumbnailsFrame::UpdatePopupMenu() {
    const bool hit = FBrowser.PhotoCommandsShown();
    FAddItem->setEnabled(hit);
    for (QAction* item : {FViewItem, FRotateItem, FDeleteItem, FCopyItem, FSaveItem}) item->setVisible(hit);
}

// Opens the clicked photograph in the viewer chosen by its pixel size. Decoding errors pass to the
// caller, so calls belong inside Guard, as the click and the menu command do.
void TThumbnailsFrame::ViewPhoto() {
    TTarvikSQLite* db = FBrowser.Connection();
    if (!db) return;
    QImage image;
    {
        // The block ends the hourglass before a viewer opens.
        THourglass hourglass;
        std::string photo;
        if (!FBrowser.ReadClickedPhoto(photo) || photo.empty()) return;
        image = DecodeJpegImage(reinterpret_cast<const uint8_t*>(photo.data()), photo.size());
    }
    switch (PhotoViewerFor(image.width(), image.height())) {
    case pvkAttributes: {
        // Viewers belong to the frame: they go with it.
        auto* form = new TPhotoAttributeForm(this, *db, FBrowser.ClickedThumb, image);
        form->OnScroll = TScrollEvent(this, &TThumbnailsFrame::ScrollPhoto);
        form->show();
        break;
    }
    case pvkPanorama:
        // The viewer only borrows the map object; the frame keeps ownership.
        OpenPanoramaViewer(image, this, TPanoScrollEvent(this, &TThumbnailsFrame::ScrollPanorama))->Map =
            FPanoramaMap.get();
        break;
    case pvkNone: break;
    }
}

// Called by an open viewer to move to the next or previous photograph. When StepPhoto fails or
// gives no bytes, the viewer keeps what it shows.
void TThumbnailsFrame::ScrollPhoto(QWidget* Viewer, bool Forward) {
    auto* form = dynamic_cast<TPhotoAttributeForm*>(Viewer);
    if (!form) return;
    Guard([this, form, Forward] {
        int64_t id = 0;
        std::string photo;
        THourglass hourglass;
        if (!FBrowser.StepPhoto(Forward, id, photo) || photo.empty()) return;
        // Decoding finishes before ShowPhoto is entered, so a damaged photograph leaves the viewer
        // as it was.
        form->ShowPhoto(id, DecodeJpegImage(reinterpret_cast<const uint8_t*>(photo.data()), photo.size()));
    });
}

void TThumbnailsFrame::ScrollPanorama(QWidget* Viewer, bool Forward) {
    auto* form = dynamic_cast<TPanoViewForm*>(Viewer);
    if (!form) return;
    Guard([this, form, Forward] {
        int64_t id = 0;
        std::string photo;
        THourglass hourglass;
        if (!FBrowser.StepPhoto(Forward, id, photo) || photo.empty()) return;
        // The order matters: Pano must hold the new image before InitPano runs, and Draw comes
        // last.
        form->FreePanoBmp();
        form->Pano = DecodeJpegImage(reinterpret_cast<const uint8_t*>(photo.data()), photo.size());
        form->InitPano();
        form->Draw();
    });
}

// Qt delivers a drop only to a widget that accepted the drag, so data without URLs is turned away
// here.
void TThumbnailsFrame::dragEnterEvent(QDragEnterEvent* Event) {
    if (Event->mimeData()->hasUrls()) Event->acceptProposedAction();
}

void TThumbnailsFrame::dropEvent(QDropEvent* Event) {
    Event->acceptProposedAction();
    FilesDropped(*Event->mimeData());
}

// Web addresses are skipped and only local files are passed on, as UTF-8 paths.
void TThumbnailsFrame::FilesDropped(const QMimeData& Data) {
    std::vector<std::string> names;
    for (const QUrl& url : Data.urls())
        if (url.isLocalFile()) names.push_back(url.toLocalFile().toStdString());
    Guard([this, &names] { FBrowser.DropFiles(names); });
}

// Moves one row per event whatever the distance, so a delta of -240 scrolls as far as -120. The
// redraw follows from the bar's valueChanged signal. Accepting the event even at the ends keeps it
// from scrolling a parent.
void TThumbnailsFrame::wheelEvent(QWheelEvent* Event) {
    const int step = Event->angleDelta().y();
    if (step < 0 && FScrollBar->value() < FScrollBar->maximum())
        FScrollBar->setValue(FScrollBar->value() + 1);
    else if (step > 0 && FScrollBar->value() > FScrollBar->minimum())
        FScrollBar->setValue(FScrollBar->value() - 1);
    Event->accept();
}

// Cancelling or closing the box counts as a refusal.
bool TThumbnailsFrame::Confirm(const std::string& Text) {
    return QMessageBox::question(this, "Confirm", ThumbsQStr(Text), QMessageBox::Yes | QMessageBox::Cancel) ==
           QMessageBox::Yes;
}

// A cancelled dialog gives an empty list.
std::vector<std::string> TThumbnailsFrame::PickPhotographs() {
    std::vector<std::string> files;
    for (const QString& f : QFileDialog::getOpenFileNames(this, QString(), QString(), "JPEG images (*.jpg)"))
        files.push_back(f.toStdString());
    return files;
}

}  // namespace tarvik
