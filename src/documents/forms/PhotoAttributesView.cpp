/*
 * Joins a zoomable picture and the editable fields of one photograph in a single window split by a
 * movable bar. The row's data lives in FAttributes, and the editors are rebuilt from its panel
 * after loading, posting, cancelling, moving the splitter or switching photographs. An edit
 * enables Post and Cancel, and the next rebuild disables them again. Browsing keys don't change
 * the photograph here: they go out through OnScroll, and the receiver answers by calling
 * ShowPhoto. Uncompress fits the window to the picture on first show and after each ShowPhoto.
 */
#include "documents/forms/PhotoAttributesView.h"

#include "documents/PhotoStore.h"
#include "documents/forms/AttributeEditors.h"
#include "platform/gui/MenuCommands.h"
#include "platform/os/UIServices.h"
#include "projectdb/TarvikSQLite.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QCursor>
#include <QList>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

TPhotoAttributeForm* PhotoAttributeForm = nullptr;

// Loading and the first RebuildPanel come last, because RebuildPanel uses FEditors, FPost and
// FCancel without checking them.
TPhotoAttributeForm::TPhotoAttributeForm(QWidget* Owner, TTarvikSQLite& Connection, int64_t APhotoId,
                                         const QImage& Picture)
    : QWidget(Owner, Qt::Window), FAttributes(Connection, APhotoId) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Photograph");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(this);
    FSplitter = splitter;
    splitter->setObjectName("Splitter1");
    FPicture = new TPictureForm(nullptr);
    // TPictureForm makes itself a top-level window that is deleted on close. Here it has to be a
    // plain child that lives as long as this form, or FPicture would be left dangling.
    FPicture->setWindowFlags(Qt::Widget);
    FPicture->setAttribute(Qt::WA_DeleteOnClose, false);
    FPicture->Picture().Assign(Picture);
    FPicture->OnScroll = TScrollEvent(this, &TPhotoAttributeForm::PictureScroll);
    splitter->addWidget(FPicture);
    auto* info = new QWidget(splitter);
    info->setObjectName("InfoPanel");
    auto* infoLayout = new QVBoxLayout(info);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(info);
    const auto button = [bar](const char* hint, const char* text) {
        auto* b = new QToolButton(bar);
        b->setText(text);
        b->setToolTip(hint);
        bar->addWidget(b);
        return b;
    };
    FPost = button("Post changes", "Post");
    FCancel = button("Cancel changes", "Cancel");
    QToolButton* print = button("Print photo", "Print");
    QToolButton* copy = button("Copy photo to clipboard", "Copy");
    QToolButton* save = button("Save photo to file", "Save");
    // The doubled ampersand shows as a single one; alone it would mark a shortcut letter.
    QToolButton* brightness = button("Brightness & contrast", "B&&C");
    infoLayout->addWidget(bar);
    FEditors = new TAttributeEditors(info);
    infoLayout->addWidget(FEditors, 1);
    splitter->addWidget(info);
    splitter->setStretchFactor(0, 1);
    layout->addWidget(splitter);
    OnClick(FPost, this, [this] { PostButtonClick(); });
    OnClick(FCancel, this, [this] { CancelButtonClick(); });
    OnClick(print, this, [this] { PrintPhotograph(FAttributes.Connection(), PhotoId()); });
    OnClick(copy, this,
            [this] { CopyPhotographToClipboard(FAttributes.Connection(), PhotoId()); });
    OnClick(save, this, [this] { SavePhotographAs(FAttributes.Connection(), PhotoId()); });
    OnClick(brightness, this, [this] { FPicture->DoAdjustBnC(); });
    FEditors->OnChanged = [this] {
        FPost->setEnabled(true);
        FCancel->setEnabled(true);
    };
    // A new column makes the known class fields out of date, so they are dropped before the row is
    // loaded and the editors are built again.
    FEditors->OnColumnAdded = [this] {
        FAttributes.Panel.ClassFields.clear();
        FAttributes.Load();
        RebuildPanel();
    };
    connect(splitter, &QSplitter::splitterMoved, this, [this](int, int) { RebuildPanel(); });
    PhotoAttributeForm = this;
    FAttributes.Load();
    RebuildPanel();
}

TPhotoAttributeForm::~TPhotoAttributeForm() {
    // A viewer opened later may have taken the global over, and its pointer must survive this
    // one's end.
    if (PhotoAttributeForm == this) PhotoAttributeForm = nullptr;
}

void TPhotoAttributeForm::RebuildPanel() {
    FEditors->Rebuild(FAttributes.Panel, &FAttributes.Connection(), "photographs");
    FPost->setEnabled(false);
    FCancel->setEnabled(false);
}

// The attributes switch first. Print, Copy and Save ask PhotoId() at the moment of the click, so
// they follow to the new photograph without being wired again.
void TPhotoAttributeForm::ShowPhoto(int64_t APhotoId, const QImage& Picture) {
    FAttributes.ShowPhoto(APhotoId);
    RebuildPanel();
    FPicture->Picture().Assign(Picture);
    // Laid out again for the new picture without moving the window.
    Uncompress(false);
}

// A failed post is reported to the user rather than passed on into the event loop, and the editors
// are rebuilt either way.
void TPhotoAttributeForm::PostButtonClick() {
    try {
        FAttributes.Post();
    } catch (const Exception& e) {
        UIServices().ShowException(e.Message());
    }
    RebuildPanel();
}

void TPhotoAttributeForm::CancelButtonClick() {
    FAttributes.Panel.Cancel();
    RebuildPanel();
}

// The listener receives this form as the sender, not the embedded picture, so that it can call
// ShowPhoto on it.
void TPhotoAttributeForm::PictureScroll(QWidget*, bool Forward) {
    if (OnScroll) OnScroll(this, Forward);
}

// Keys arrive here only when the focused child leaves them unhandled. With the focus in the
// picture, its own handler takes the browsing keys, Left and Right included, and they come back
// through PictureScroll.
void TPhotoAttributeForm::keyPressEvent(QKeyEvent* Event) {
    switch (Event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A memo takes its own line breaks.
        if (!dynamic_cast<QPlainTextEdit*>(focusWidget())) {
            PostButtonClick();
            return;
        }
        break;
    case Qt::Key_Escape: CancelButtonClick(); return;
    case Qt::Key_PageUp:
    case Qt::Key_Up:
        if (OnScroll) OnScroll(this, false);
        return;
    case Qt::Key_PageDown:
    case Qt::Key_Down:
        if (OnScroll) OnScroll(this, true);
        return;
    default: break;
    }
    QWidget::keyPressEvent(Event);
}

void TPhotoAttributeForm::showEvent(QShowEvent*) {
    // Later shows keep the size and place the user has given the window.
    if (FShownOnce) return;
    FShownOnce = true;
    Uncompress(true);
}

void TPhotoAttributeForm::Uncompress(bool MoveWindow) {
    const QSize picture = FPicture->Picture().Graphic().size();
    if (picture.width() <= 0 || picture.height() <= 0) {
        FPicture->Uncompress(false);
        return;
    }
    // The move comes before the placement because x() and y() choose the monitor and are the
    // starting point for the new position.
    if (MoveWindow) move(QCursor::pos());
    // The panel keeps its width; the picture area takes the picture's proportions.
    const QList<int> sizes = FSplitter->sizes();
    // Before the splitter has been laid out its sizes may be missing or zero, and 280 pixels stand
    // in for the panel.
    const int panel = sizes.size() > 1 && sizes[1] > 0 ? sizes[1] : 280;
    const int beside = panel + FSplitter->handleWidth();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QSize frameExtra = isVisible() ? frameGeometry().size() - geometry().size() : QSize(0, 0);
    const std::vector<TMonitorArea> areas = PictureScreenAreas();
    if (!areas.empty()) {
        const TMonitorArea& monitor = areas[size_t(ChooseMonitor(areas, x()))];
        const TPictureWindowPlacement p = PlacePictureWindow(monitor, x(), y(), picture.width(), picture.height(), bar,
                                                             bar, frameExtra.width(), frameExtra.height(), beside);
        move(p.Left, p.Top);
        resize(p.ClientWidth, p.ClientHeight);
        // With a client width of 1000, a panel of 280 and a handle of 5, beside is 285 and the
        // picture gets 715. The lower bound of 0 covers a window narrower than the panel.
        FSplitter->setSizes({std::max(0, p.ClientWidth - beside), panel});
    }
    FPicture->Uncompress(false);
    // The picture form's Uncompress moves and resizes it as if it were a window of its own. Laying
    // the splitter out again puts it back into its pane.
    FSplitter->refresh();
}

}  // namespace tarvik
