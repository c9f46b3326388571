/*
 * Shows one row of a result set as a thumbnail, field editors and navigation buttons, and lets the
 * user edit it and open, print or save its document. The result set belongs to the caller, so the
 * form holds a reference that must stay valid for its whole life. Stepping, posting, cancelling
 * and adding a column end in Rebuild, which copies the current row from Navigation to the panel
 * and the result set before the editors are refilled. The buttons look up the document id when
 * they are clicked, so they follow the row being shown.
 */
#include "documents/forms/DocAttributesView.h"

#include "data/SQLTables.h"
#include "documents/DocumentStore.h"
#include "documents/forms/AttributeEditors.h"
#include "platform/gui/MenuCommands.h"
#include "platform/os/UIServices.h"
#include "projectdb/TarvikSQLite.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

TDocAttributeForm* DocAttributeForm = nullptr;

namespace {

// The thumbnail, unscaled and centred when the box is wide enough for its longer side.
class TDocThumbBox : public QWidget {
public:
    TDocThumbBox(TDocAttributeForm* Form, QWidget* Parent) : QWidget(Parent), FForm(Form) {
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(120);
    }
    std::function<void()> OnClick;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The picture is fetched again on each paint, so Rebuild only has to call update() on the
        // box after a row change.
        const QImage image = FForm->Thumbnail();
        if (image.isNull() || width() < std::max(image.width(), image.height())) return;
        // A 100 x 60 picture in a box of 300 x 120 is drawn at (100, 30).
        painter.drawImage((width() - image.width()) / 2, (height() - image.height()) / 2, image);
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        if (OnClick) OnClick();
    }

private:
    TDocAttributeForm* FForm;
};

}  // namespace

TDocAttributeForm::TDocAttributeForm(QWidget* Owner, TSQLResult& Resultset, int64_t CurRow, TTarvikSQLite* Connection)
    : QWidget(Owner, Qt::Window), FResultset(Resultset), FConnection(Connection) {
    // Closing frees the form, so it must be created with new, and a holder needs a pointer that
    // notices its deletion.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Document");
    Navigation.CurRow = CurRow;
    Navigation.RowCount = Resultset.RowCount;
    Panel.Res = &Resultset;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(this);
    const auto button = [bar](const char* hint, const char* text) {
        auto* b = new QToolButton(bar);
        b->setText(text);
        b->setToolTip(hint);
        bar->addWidget(b);
        return b;
    };
    FPost = button("Post changes", "Post");
    FCancel = button("Cancel changes", "Cancel");
    QToolButton* print = button("Print document", "Print");
    QToolButton* open = button("Open document", "Open");
    QToolButton* save = button("Save document to file system", "Save");
    layout->addWidget(bar);
    auto* thumb = new TDocThumbBox(this, this);
    FThumbBox = thumb;
    layout->addWidget(thumb);
    FEditors = new TAttributeEditors(this);
    layout->addWidget(FEditors, 1);
    auto* bottom = new QHBoxLayout;
    const char* const captions[] = {"First row", "Previous row", "Next row", "Last row"};
    const char* const texts[] = {"|<", "<", ">", ">|"};
    for (int i = 0; i < 4; ++i) {
        FNav[i] = new QToolButton(this);
        FNav[i]->setText(texts[i]);
        FNav[i]->setToolTip(captions[i]);
        bottom->addWidget(FNav[i]);
    }
    FRowLabel = new QLabel(this);
    bottom->addWidget(FRowLabel, 1);
    auto* close = new QPushButton("Close", this);
    bottom->addWidget(close);
    layout->addLayout(bottom);
    OnClick(FNav[0], this, [this] { Step(&TRowNavigation::First); });
    OnClick(FNav[1], this, [this] { Step(&TRowNavigation::Previous); });
    OnClick(FNav[2], this, [this] { Step(&TRowNavigation::Next); });
    OnClick(FNav[3], this, [this] { Step(&TRowNavigation::Last); });
    connect(close, &QPushButton::clicked, this, [this] { this->close(); });
    OnClick(FPost, this, [this] { PostChanges(); });
    OnClick(FCancel, this, [this] { CancelChanges(); });
    // Captured by value in the handlers below, because this local is gone when they run.
    // DocumentId gives 0 when there is no usable row, and then nothing is opened.
    const auto openWith = [this](const char* verb) {
        try {
            if (FConnection && DocumentId() > 0) OpenDocument(*FConnection, verb, DocumentId());
        } catch (const Exception& e) {
            UIServices().ShowException(e.Message());
        }
    };
    thumb->OnClick = [openWith] { openWith("open"); };
    OnClick(open, this, [openWith] { openWith("open"); });
    OnClick(print, this, [openWith] { openWith("print"); });
    OnClick(save, this, [this] {
        try {
            if (FConnection && DocumentId() > 0) SaveDocumentAs(*FConnection, DocumentId());
        } catch (const Exception& e) {
            UIServices().ShowException(e.Message());
        }
    });
    // The first edit enables Post and Cancel; the next Rebuild disables them again.
    FEditors->OnChanged = [this] {
        FPost->setEnabled(true);
        FCancel->setEnabled(true);
    };
    // The result set is refreshed before the panel is built, so that the new column is there to be
    // found. ClassFields is emptied so that nothing from the earlier set of columns is carried
    // over.
    FEditors->OnColumnAdded = [this] {
        FResultset.Refresh();
        Panel.ClassFields.clear();
        Rebuild();
    };
    DocAttributeForm = this;
    Rebuild();
}

TDocAttributeForm::~TDocAttributeForm() {
    // If a second form was created before this one is destroyed, the global already points to the
    // second and must keep doing so.
    if (DocAttributeForm == this) DocAttributeForm = nullptr;
}

// Gives 0 when the column is missing or the current row is outside the result set, which is why
// callers test for a value above 0.
int64_t TDocAttributeForm::DocumentId() const {
    const int col = FResultset.GetColumnIndex("DocumentId");
    if (col < 0 || Navigation.CurRow < 0 || Navigation.CurRow >= FResultset.RowCount) return 0;
    return FResultset.GetInt64(Navigation.CurRow, col);
}

QImage TDocAttributeForm::Thumbnail() const {
    const int col = FResultset.GetColumnIndex("Thumbnail");
    if (col < 0 || Navigation.CurRow < 0 || Navigation.CurRow >= FResultset.RowCount ||
        FResultset.IsNull(Navigation.CurRow, col))
        return {};
    const std::string bytes = FResultset.GetBytesString(Navigation.CurRow, col);
    // The cast to uint8_t matters where char is signed: the byte 0xFF would then read as -1 and
    // not equal 255. The size tests come first, so short content is never indexed past its end.
    const bool jpeg = bytes.size() > 3 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xD8;
    const bool png = bytes.size() > 8 && bytes.compare(0, 4, "\x89PNG") == 0;
    QImage image;
    if (jpeg || png) image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), jpeg ? "JPG" : "PNG");
    return image;
}

// Brings the window in line with Navigation.CurRow. The row count is read again because a refresh
// may have changed it, and Panel.Row must be set before Build, whose outcome the editors then take
// over. Post and Cancel are disabled after the editors are refilled, so a change reported during
// refilling does not leave them enabled.
void TDocAttributeForm::Rebuild() {
    Navigation.RowCount = FResultset.RowCount;
    Panel.Row = Navigation.CurRow;
    FResultset.CurRow = Navigation.CurRow;
    Panel.Build();
    FEditors->Rebuild(Panel, FConnection, "documents");
    FPost->setEnabled(false);
    FCancel->setEnabled(false);
    FNav[0]->setEnabled(Navigation.CanGoBack());
    FNav[1]->setEnabled(Navigation.CanGoBack());
    FNav[2]->setEnabled(Navigation.CanGoOn());
    FNav[3]->setEnabled(Navigation.CanGoOn());
    FRowLabel->setText(QString::fromStdString(Navigation.Label()));
    FThumbBox->update();
}

void TDocAttributeForm::Update(bool MoveWindow) {
    if (MoveWindow) {
        const QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 1280, 900);
        QPoint at = QCursor::pos();
        // Keeps the window on the screen: with an area from 0 to 1919 and a width of 320, a mouse
        // at 1900 gives 1599. The inner max holds the upper bound at or above the lower one, as
        // std::clamp requires, so a window wider than the area starts at its left edge.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height())));
        move(at);
    }
    Rebuild();
}

void TDocAttributeForm::Step(void (TRowNavigation::*Move)()) {
    (Navigation.*Move)();
    Rebuild();
}

// An error from the panel is shown and not passed on. Rebuild stands outside the try, so the
// editors are refilled from the panel after success and error alike.
void TDocAttributeForm::PostChanges() {
    try {
        Panel.Post();
        Panel.ClassFields.clear();
    } catch (const Exception& e) {
        UIServices().ShowException(e.Message());
    }
    Rebuild();
}

void TDocAttributeForm::CancelChanges() {
    FResultset.CancelChanges();
    Rebuild();
}

void TDocAttributeForm::keyPressEvent(QKeyEvent* Event) {
    // Return and the keypad's Enter are separate keys in Qt. In a multi-line editor they belong to
    // the text, so they do not post there; with no focused widget the cast gives null and they do.
    if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) &&
        !dynamic_cast<QPlainTextEdit*>(focusWidget())) {
        PostChanges();
        return;
    }
    // Escape drops the edits and is consumed here, so it does not close the window.
    if (Event->key() == Qt::Key_Escape) {
        CancelChanges();
        return;
    }
    QWidget::keyPressEvent(Event);
}

void TDocAttributeForm::showEvent(QShowEvent*) {
    // The size is settled first because Update uses width() and height() to keep the window on the
    // screen.
    resize(std::max(width(), 320), std::max(height(), 480));
    Update(true);
}

}  // namespace tarvik
