/*
 * Connects the widgets of the document list to FBrowser, which holds the rows, the selection and
 * the filter state. Input goes to FBrowser, and it answers through its callbacks, which refill the
 * tree, set the filter buttons or repaint the cards. Painting also writes back: PaintCards stores
 * each drawn card's rectangle and how many cards fit, so these values describe the last paint. The
 * metadata window works on the same result set as the cards and is therefore deleted when that set
 * is replaced or the form goes.
 */
#include "documents/forms/Documents.h"

#include "core/DesignTree.h"
#include "data/SQLTables.h"
#include "documents/DocumentStore.h"
#include "documents/StoreSupport.h"
#include "documents/forms/BrowserFilterBar.h"
#include "documents/forms/DocAttributesView.h"
#include "documents/forms/LinkEmbedDocs.h"
#include "features/GeoFeature.h"
#include "platform/gui/DesignModels.h"
#include "platform/gui/MenuCommands.h"
#include "platform/os/UIServices.h"
#include "projectdb/TarvikSQLite.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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

// The length is passed along, so text containing a zero byte is not cut short there.
QString DocsQStr(const std::string& Text) { return QString::fromUtf8(Text.data(), qsizetype(Text.size())); }

// Holds no browser state: it paints through the form's PaintCards and passes mouse presses on in
// its own pixel coordinates, the same ones PaintCards uses for the card rectangles.
class TCardsPaintBox : public QWidget {
public:
    TCardsPaintBox(TDocThumbsForm* Form, QWidget* Parent) : QWidget(Parent), FForm(Form) {
        // Qt then skips clearing the background, which is fine because PaintCards first fills the
        // whole buffer with white.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setContextMenuPolicy(Qt::CustomContextMenu);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // At least one pixel each way, since a painter cannot work on an empty image.
        QImage buffer(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        FForm->PaintCards(buffer);
        QPainter(this).drawImage(0, 0, buffer);
    }
    void mousePressEvent(QMouseEvent* Event) override {
        FForm->CardPressed(Event->button(), Event->modifiers(), int(Event->position().x()), int(Event->position().y()));
    }
    // No position is needed: the press that came before has already told the browser which card
    // was hit.
    void mouseDoubleClickEvent(QMouseEvent*) override { FForm->CardDoubleClicked(); }

private:
    TDocThumbsForm* FForm;
};

// The card's picture: JPEG or PNG by the leading bytes, else a blank 32 x 32 stand-in.
QImage DocsCardPicture(TSQLResult* Res, int64_t Row, int Column) {
    // A missing column, a null field, an unknown format and a failed decode all end at the blank
    // picture below. The result is therefore never empty, and PaintCards can divide by its width.
    if (Res && Column >= 0 && Row < Res->RowCount && !Res->IsNull(Row, Column)) {
        const std::string bytes = Res->GetBytesString(Row, Column);
        const bool jpeg = bytes.size() > 3 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xD8;
        const bool png = bytes.size() > 8 && bytes.compare(0, 4, "\x89PNG") == 0;
        QImage image;
        if ((jpeg || png) && image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), jpeg ? "JPG" : "PNG"))
            return image;
    }
    QImage blank(32, 32, QImage::Format_RGB32);
    blank.fill(Qt::white);
    return blank;
}

}  // namespace

TDocThumbsForm::TDocThumbsForm(QWidget* Parent) : QWidget(Parent) {
    setObjectName("DocThumbsForm");
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QToolBar(this);
    FButtons = AddBrowserFilterButtons(bar, [this](int i) { Guard([this, i] { FBrowser.ButtonClick(i); }); });
    layout->addWidget(bar);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    FTree = new QTreeWidget(splitter);
    FTree->setObjectName("SelectionTree");
    FTree->setHeaderHidden(true);
    FTree->setRootIsDecorated(false);
    splitter->addWidget(FTree);
    auto* lower = new QWidget(splitter);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->setSpacing(0);
    auto* searchPanel = new QHBoxLayout;
    searchPanel->addWidget(new QLabel("Search:", lower));
    FSearch = new QLineEdit(lower);
    FSearch->setObjectName("SearchEdit");
    searchPanel->addWidget(FSearch, 1);
    lowerLayout->addLayout(searchPanel);
    auto* cards = new QHBoxLayout;
    FPaintBox = new TCardsPaintBox(this, lower);
    FPaintBox->setObjectName("PaintBox1");
    FScrollBar = new QScrollBar(Qt::Vertical, lower);
    cards->addWidget(FPaintBox, 1);
    cards->addWidget(FScrollBar);
    lowerLayout->addLayout(cards, 1);
    splitter->addWidget(lower);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);
    // The tree stays hidden until ShowButtons finds a filter button down.
    FTree->hide();

    FTimer1 = new QTimer(this);
    FTimer1->setSingleShot(true);
    FTimer1->setTimerType(Qt::PreciseTimer);
    FTimer1->setInterval(250);
    // Each keystroke restarts the single-shot timer, so the search waits for a pause in typing.
    // Keys at 0, 100 and 200 ms lead to one Tick at about 450 ms.
    connect(FSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        FBrowser.SearchChanged(text.toStdString());
        FTimer1->start();
    });
    connect(FTimer1, &QTimer::timeout, this, [this] {
        Guard([this] { FBrowser.Tick(); });
        // A timer may fire a little early; the rest of the wait follows.
        if (FBrowser.SearchPending()) FTimer1->start(10);
    });
    // Opening the metadata window waits 200 ms after a plain left press, which gives a double
    // click time to stop the timer and open the document instead.
    FClickTimer = new QTimer(this);
    FClickTimer->setSingleShot(true);
    FClickTimer->setInterval(200);
    connect(FClickTimer, &QTimer::timeout, this, [this] {
        if (FBrowser.IsSearchAll || FBrowser.ClickedDoc <= 0) return;
        // The keys are read again now, because Shift or Ctrl may have gone down since the press.
        // The row is also looked up only now, and a negative one means there is nothing to show.
        if (QGuiApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) return;
        const int64_t row = FBrowser.ClickedRow();
        if (row >= 0) ShowMetadata(row);
    });
    // Qt emits this after moving sliderPosition but before value follows, so tracking reads
    // sliderPosition. A jump to the maximum also takes the default branch, with the position
    // already at the end.
    connect(FScrollBar, &QScrollBar::actionTriggered, this, [this](int action) {
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub: FBrowser.Scroll(TDocumentBrowser::scLineUp); break;
        case QAbstractSlider::SliderSingleStepAdd: FBrowser.Scroll(TDocumentBrowser::scLineDown); break;
        case QAbstractSlider::SliderPageStepSub: FBrowser.Scroll(TDocumentBrowser::scPageUp); break;
        case QAbstractSlider::SliderPageStepAdd: FBrowser.Scroll(TDocumentBrowser::scPageDown); break;
        case QAbstractSlider::SliderToMinimum: FBrowser.Scroll(TDocumentBrowser::scTop); break;
        default: FBrowser.Scroll(TDocumentBrowser::scTrack, FScrollBar->sliderPosition()); break;
        }
        // The bar shows the first card drawn, whatever Qt made of the step.
        QTimer::singleShot(0, this, [this] {
            const QSignalBlocker block(FScrollBar);
            FScrollBar->setValue(FBrowser.TopIndex);
        });
        FPaintBox->update();
    });
    // A right click chooses the node it is on, as a left click does.
    connect(FTree, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* item, int) {
        if (item && (QGuiApplication::mouseButtons() & Qt::RightButton)) FTree->setCurrentItem(item);
    });
    connect(FTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
        // FillTree clears the tree and sets its current item, and both can raise this signal.
        // TreeUpdating keeps those changes from being taken for a choice by the user.
        if (FBrowser.TreeUpdating || !item) return;
        // The node is a plain pointer into FBrowser.Tree, stored by FillTree and not owned by the
        // widget, so the widget tree must be refilled whenever the browser's nodes are replaced.
        auto* node = reinterpret_cast<TTreeItem*>(item->data(0, Qt::UserRole).value<quintptr>());
        Guard([this, node] { FBrowser.TreeSelect(node); });
    });

    FPopup = new QMenu(this);
    FMetadataItem = FPopup->addAction("Metadata...");
    FPopup->setDefaultAction(FMetadataItem);
    FOpenItem = FPopup->addAction("Open");
    FPrintItem = FPopup->addAction("Print");
    FAddItem = FPopup->addAction("Add...");
    FSaveItem = FPopup->addAction("Save as...");
    FDeleteItem = FPopup->addAction("Delete");
    OnCommand(FMetadataItem, this, [this] {
        if (FBrowser.ClickedRow() >= 0) ShowMetadata(FBrowser.ClickedRow());
    });
    // Open, Print and Save use ClickedDoc as it stands; UpdatePopupMenu hides them while it is not
    // above 0.
    OnCommand(FOpenItem, this,
              [this] { Guard([this] { OpenDocument(*FBrowser.ResultConnection, "open", FBrowser.ClickedDoc); }); });
    OnCommand(FPrintItem, this,
              [this] { Guard([this] { OpenDocument(*FBrowser.ResultConnection, "print", FBrowser.ClickedDoc); }); });
    OnCommand(FSaveItem, this,
              [this] { Guard([this] { SaveDocumentAs(*FBrowser.ResultConnection, FBrowser.ClickedDoc); }); });
    OnCommand(FDeleteItem, this, [this] { Guard([this] { FBrowser.DeleteClicked(); }); });
    OnCommand(FAddItem, this, [this] { Guard([this] { FBrowser.AddDocuments(); }); });
    // A right press reaches CardPressed before the menu is requested, so the items are chosen by
    // the ClickedDoc that press left behind.
    connect(FPaintBox, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        UpdatePopupMenu();
        FPopup->popup(FPaintBox->mapToGlobal(at));
    });

    // The callbacks are set last, because they touch the tree, buttons, paint box and scroll bar
    // created above.
    FBrowser.Services = this;
    FBrowser.OnTreeChanged = [this] { FillTree(); };
    FBrowser.OnButtonsChanged = [this] { ShowButtons(); };
    FBrowser.OnResultChanged = [this] { ResultChanged(); };
    // Runs the call from the event loop, once the current handler has returned. With this form as
    // context, Qt drops the call if the form is destroyed first.
    FBrowser.CallDelayed = [this](std::function<void()> Call) { QTimer::singleShot(0, this, std::move(Call)); };
    UpdatePopupMenu();
}

// FBrowser is destroyed after this body, so its callbacks are cleared first to keep it from
// calling into a half-destroyed form. The metadata window is a child widget, and QWidget would
// delete it only after FBrowser and its result set are gone, so it is deleted here by hand.
TDocThumbsForm::~TDocThumbsForm() {
    FBrowser.OnTreeChanged = nullptr;
    FBrowser.OnButtonsChanged = nullptr;
    FBrowser.OnResultChanged = nullptr;
    // The metadata window works on this browser's rows.
    delete FMetadata.data();
}

// Runs work started from signals and events. Qt does not support exceptions passing through its
// event loop, so an Exception is shown as a message here.
void TDocThumbsForm::Guard(const std::function<void()>& Work) {
    try {
        Work();
    } catch (const Exception& e) {
        UIServices().ShowException(e.Message());
    }
}

void TDocThumbsForm::Update() {
    // The picker always counts as visible. As a page, the form counts only when it has a parent
    // and is really on screen, which a page behind another tab is not.
    FBrowser.HostVisible = FBrowser.IsSearchAll || (parentWidget() && isVisible());
    FBrowser.Update();
}

// Compares the result set the metadata window was opened on with the present one. FMetadataResult
// serves only for this comparison of addresses and is never dereferenced; a change within the same
// set leaves the window open.
void TDocThumbsForm::ResultChanged() {
    // A metadata window must not outlive the rows it edits.
    if (FMetadata && FMetadataResult != FBrowser.Resultset.get()) delete FMetadata.data();
    {
        const QSignalBlocker block(FScrollBar);
        FScrollBar->setValue(FBrowser.TopIndex);
    }
    FPaintBox->update();
}

// Copies the browser's nodes into the widget, children after their parent, and restores the
// selected node. Each item keeps the address of its node for the selection handler. The recursion
// goes through a std::function because a lambda cannot call itself by name.
void TDocThumbsForm::FillTree() {
    FBrowser.TreeUpdating = true;
    FTree->clear();
    std::function<void(const std::vector<std::unique_ptr<TTreeItem>>&, QTreeWidgetItem*)> add =
        [&](const std::vector<std::unique_ptr<TTreeItem>>& items, QTreeWidgetItem* parent) {
            for (const auto& item : items) {
                auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(FTree);
                node->setText(0, DocsQStr(item->Label));
                node->setIcon(0, item->Feature ? DesignImageIcon(item->Feature->SmallDesignPictureIndex(), 16)
                                                  : BrowserTreeIcon(item->ImageIndex));
                node->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(item.get())));
                if (item.get() == FBrowser.Tree.Selected) FTree->setCurrentItem(node);
                add(item->Children, node);
            }
        };
    add(FBrowser.Tree.Roots, nullptr);
    FTree->expandAll();
    FBrowser.TreeUpdating = false;
}

void TDocThumbsForm::ShowButtons() {
    bool any = false;
    for (size_t i = 0; i < FButtons.size(); ++i) {
        FButtons[i]->setChecked(FBrowser.ButtonDown[i]);
        any = any || FBrowser.ButtonDown[i];
    }
    // One filter that is down is enough to show the tree; with none down the cards get the space.
    FTree->setVisible(any);
}

// Measures first and draws second. PlanDocumentCards places the cards from TopIndex on by asking
// the callbacks below for heights, and these callbacks also store the headings and pictures that
// the drawing loop uses. At the end the selection frames are drawn and the scroll bar is matched
// to the list.
void TDocThumbsForm::PaintCards(QPaintDevice& Device) {
    QPainter painter(&Device);
    const int width = Device.width(), height = Device.height();
    painter.fillRect(0, 0, width, height, Qt::white);
    TSQLResult* res = FBrowser.Resultset.get();
    std::vector<TDocLayout>& entries = FBrowser.ThumbLayout;
    // Cards that are not drawn this time keep an empty rectangle, so no position from an earlier
    // paint remains, not even when there is no result set.
    for (TDocLayout& e : entries) e.ThumbRect = {0, 0, 0, 0};
    if (!res) return;
    const int thumbCol = res->GetColumnIndex("Thumbnail");
    QFont normal = font(), bold = font();
    bold.setBold(true);
    const QFontMetrics metrics(normal), boldMetrics(bold);
    // Headings are worked out in drawing order, as each card is placed.
    std::vector<std::string> featureHeadings(entries.size()), componentHeadings(entries.size());
    std::string lastFC, lastFeature, lastCC, lastComponent;
    // A heading appears only where it differs from the last one: the ids 7, 7 and 8 under one
    // FCName give headings on the first and third card. Because the callback remembers what it
    // last gave, it must be asked once per card and in drawing order; a second call for the same
    // card would return 0.
    const TCardHeight headingHeight = [&](size_t i, int32_t) {
        const TDocLayout& e = entries[i];
        int32_t h = 0;
        if (!e.FCName.empty() && (e.FCName != lastFC || e.FeatureId != lastFeature)) {
            featureHeadings[i] = e.FCName + " " + e.FeatureId;
            lastFC = e.FCName;
            lastFeature = e.FeatureId;
            h = boldMetrics.height() + 2;
        }
        if (!e.CCName.empty() && e.CCName != e.FCName && (e.CCName != lastCC || e.ComponentId != lastComponent)) {
            componentHeadings[i] = e.CCName + " " + e.ComponentId;
            lastCC = e.CCName;
            lastComponent = e.ComponentId;
            // Both headings share one line, the bold one at the left and the other at the right,
            // so the taller one counts and not their sum.
            h = std::max(h, metrics.height() + 2);
        }
        return h;
    };
    const auto textWidth = [&](const std::string& Text) { return int32_t(metrics.horizontalAdvance(DocsQStr(Text))); };
    const int lineHeight = metrics.height();
    // The text of a card Width wide whose text starts Inset pixels from its left and ends
    // RightInset pixels inside its right side.
    const auto cardText = [&](size_t i, int Left, int Width, int Inset, int RightInset) {
        // For a card at 10 that is 200 wide with a 32-pixel picture, Inset is 36 and RightInset 2,
        // so the text runs from 46 to 208 and the card ends at 210.
        return PlanCardText(entries[i].DocInfo, Left + Inset, Left + Width - RightInset, Left + Width, textWidth);
    };
    const auto isLarge = [](const QImage& p) { return std::max(p.width(), p.height()) > 64; };
    // Shrinks a picture to the card's width but never enlarges it, and caps the height at twice
    // the card's width. In a card 100 wide, a 128 x 96 picture becomes 75 high, while one of 100 x
    // 400 is cut back from 400 to 200.
    const auto largeHeight = [](const QImage& p, int w) {
        return std::min(int(std::lround(double(p.height()) * std::min(w, p.width()) / p.width())), 2 * w);
    };
    std::vector<QImage> pictures(entries.size());
    const TCardHeight cardHeight = [&](size_t i, int32_t w) {
        // Entry i of ThumbLayout stands for row i of the result set, so both must keep the same
        // order. The decoded picture is kept, so drawing does not decode it again.
        pictures[i] = DocsCardPicture(res, int64_t(i), thumbCol);
        const QImage& p = pictures[i];
        // Measuring uses a left edge of 0, as only the number of rows matters here. The insets
        // must equal those in the drawing loop, or the text could wrap into more rows than the
        // card has room for.
        if (isLarge(p)) return largeHeight(p, w) + cardText(i, 0, w, 4, 4).Rows * lineHeight + 2;
        return PlaceSmallCardText(p.height(), cardText(i, 0, w, p.width() + 4, 2).Rows * lineHeight).CardHeight;
    };
    const TCardPagePlan plan = PlanDocumentCards(entries, width, height, FBrowser.TopIndex, cardHeight, headingHeight);
    for (const TCardPlan& card : plan.Cards) {
        TDocLayout& e = entries[card.Entry];
        const QImage& p = pictures[card.Entry];
        const QRect r(card.Card.Left, card.Card.Top, card.Card.Width(), card.Card.Height());
        if (!featureHeadings[card.Entry].empty()) {
            painter.setFont(bold);
            painter.setPen(Qt::black);
            // Drawing at a point takes the baseline, hence the added ascent; the component heading
            // below is drawn into a rectangle and starts from its top.
            painter.drawText(r.left(), card.HeadingTop + boldMetrics.ascent(), DocsQStr(featureHeadings[card.Entry]));
        }
        if (!componentHeadings[card.Entry].empty()) {
            painter.setFont(normal);
            painter.drawText(QRect(r.left(), card.HeadingTop, r.width(), metrics.height()), Qt::AlignRight,
                             DocsQStr(componentHeadings[card.Entry]));
        }
        painter.setFont(normal);
        painter.setPen(Qt::black);
        TCardTextPlan text;
        int textTop = r.top();
        if (isLarge(p)) {
            const int w = std::min(r.width(), p.width());
            const int h = largeHeight(p, r.width());
            int drawnWidth = w;
            // When the height was capped, the width shrinks in proportion: the 100 x 400 picture,
            // now 200 high, is drawn 50 wide.
            if (double(p.height()) * w / p.width() > h) drawnWidth = int(std::lround(double(p.width()) * h / p.height()));
            painter.drawImage(QRect(r.left(), r.top(), drawnWidth, h), p);
            text = cardText(card.Entry, r.left(), r.width(), 4, 4);
            textTop += h;
        } else {
            painter.drawImage(r.left(), r.top(), p);
            text = cardText(card.Entry, r.left(), r.width(), p.width() + 4, 2);
            // Called with the same heights as in measuring, so the text position fits the card
            // height that was planned.
            textTop += PlaceSmallCardText(p.height(), text.Rows * lineHeight).Top;
        }
        for (const TCardTextPiece& piece : text.Pieces)
            painter.drawText(piece.Left, textTop + piece.Row * lineHeight + metrics.ascent(), DocsQStr(piece.Text));
        painter.setBrush(Qt::NoBrush);
        // With a one-pixel pen this frame lies just outside the card: content in columns 10 to 109
        // gets lines at 9 and 110.
        painter.drawRect(r.adjusted(-1, -1, 0, 0));
        e.ThumbRect = card.Card;
    }
    FBrowser.FullyVisible = plan.FullyVisible;
    FBrowser.AtBottom = plan.AtBottom;
    painter.setPen(Qt::blue);
    // The blue frames come after the cards, so a neighbour drawn later cannot cover them. Only the
    // cards counted as fully visible from TopIndex on are looked at.
    for (int32_t i = FBrowser.TopIndex; i < FBrowser.TopIndex + plan.FullyVisible && i < int32_t(entries.size()); ++i)
        if (entries[size_t(i)].Selected) {
            const TRect& t = entries[size_t(i)].ThumbRect;
            painter.drawRect(QRect(t.Left - 1, t.Top - 1, t.Width(), t.Height()));
            painter.drawRect(QRect(t.Left - 2, t.Top - 2, t.Width() + 2, t.Height() + 2));
        }
    const QSignalBlocker block(FScrollBar);
    // The bar counts cards, not pixels: 50 entries give 0 to 49, so even the last card can be
    // scrolled to the top. The max keeps an empty list at 0 instead of -1.
    FScrollBar->setRange(0, std::max(0, int(entries.size()) - 1));
    FScrollBar->setPageStep(std::max(FBrowser.FullyVisible, 1));
    FScrollBar->setValue(FBrowser.TopIndex);
}

// The browser handles the press first, so ClickedDoc is current when the timer fires. Presses with
// Shift, Ctrl or another button do not start the timer.
void TDocThumbsForm::CardPressed(Qt::MouseButton Button, Qt::KeyboardModifiers Modifiers, int X, int Y) {
    FBrowser.MouseDown(X, Y, Button == Qt::RightButton, Modifiers & Qt::ControlModifier);
    FPaintBox->update();
    if (Button == Qt::LeftButton && !(Modifiers & (Qt::ShiftModifier | Qt::ControlModifier))) FClickTimer->start();
}

void TDocThumbsForm::CardDoubleClicked() {
    // Cancels the metadata window that the first click had scheduled. Qt reports the second press
    // as a double click, not as a press, so the timer is not started again.
    FClickTimer->stop();
    if (FBrowser.ClickedDoc <= 0) return;
    if (FBrowser.IsSearchAll) {
        if (OnPick) OnPick();
        return;
    }
    Guard([this] { OpenDocument(*FBrowser.ResultConnection, "open", FBrowser.ClickedDoc); });
}

void TDocThumbsForm::UpdatePopupMenu() {
    const bool hit = FBrowser.ClickedDoc > 0;
    // Add stays visible without a clicked card, because it needs no existing document.
    for (QAction* item : {FMetadataItem, FOpenItem, FPrintItem, FSaveItem, FDeleteItem}) item->setVisible(hit);
}

// Shows at most one metadata window per browser; the earlier one is deleted first. The window
// frees itself on closing, and the QPointer then turns null. The set it works on is noted for
// ResultChanged.
void TDocThumbsForm::ShowMetadata(int64_t Row) {
    if (!FBrowser.Resultset || FBrowser.IsSearchAll) return;
    delete FMetadata.data();
    FMetadata = new TDocAttributeForm(this, *FBrowser.Resultset, Row, FBrowser.ResultConnection);
    FMetadataResult = FBrowser.Resultset.get();
    FMetadata->show();
}

// Closing the box with Escape counts as Cancel, so only a click on Yes gives true.
bool TDocThumbsForm::Confirm(const std::string& Text) {
    return QMessageBox::question(this, "Confirm", DocsQStr(Text), QMessageBox::Yes | QMessageBox::Cancel) ==
           QMessageBox::Yes;
}

// Result is filled only after the dialog was accepted; otherwise it keeps what the caller put in.
bool TDocThumbsForm::LinkEmbedDocuments(TTarvikSQLite& Connection, TLinkResult& Result) {
    TLinkEmbedDocsLogic logic;
    if (!RunLinkEmbedDocsDialog(this, Connection, logic)) return false;
    Result.StoreOpt = logic.StoreOpt;
    Result.Files = logic.FilesList;
    Result.DbSelection = logic.DbSelection;
    return true;
}

void TDocThumbsForm::dragEnterEvent(QDragEnterEvent* Event) {
    // Qt delivers the drop only if the drag was accepted on entering. Any kind of URL passes here,
    // and FilesDropped picks out the local files.
    if (Event->mimeData()->hasUrls()) Event->acceptProposedAction();
}

void TDocThumbsForm::dropEvent(QDropEvent* Event) {
    Event->acceptProposedAction();
    FilesDropped(*Event->mimeData());
}

void TDocThumbsForm::FilesDropped(const QMimeData& Data) {
    std::vector<std::string> names;
    for (const QUrl& url : Data.urls())
        if (url.isLocalFile()) names.push_back(url.toLocalFile().toStdString());
    Guard([this, &names] { FBrowser.DropFiles(names); });
}

void TDocThumbsForm::wheelEvent(QWheelEvent* Event) {
    // Each wheel event moves the list by one card, however large its delta. A step past either end
    // is ignored, which keeps TopIndex on an existing card; the scroll bar follows at the next
    // paint.
    const int value = FScrollBar->value() + (Event->angleDelta().y() < 0 ? 1 : -1);
    if (value >= FScrollBar->minimum() && value <= FScrollBar->maximum()) {
        FBrowser.TopIndex = value;
        FPaintBox->update();
    }
    Event->accept();
}

}  // namespace tarvik
