/*
 * Shows the selected map feature as a form of entry fields and lets the user edit it, move between
 * record levels and look at photographs. FScreen holds the pages and their values, and LayoutPage
 * turns the current page into child widgets that are thrown away and rebuilt at the next layout.
 * Clicks on those widgets arrive in eventFilter, which reads a dynamic property to find the target
 * and passes the work to a handler. Handlers that change FScreen do so through RunScreenAction,
 * which reports errors and then lays the page out again. Two timers carry postponed work: one
 * delayed procedure at a time, and the drawing of the thumbnail grid.
 */
#include "info/forms/InputScreen.h"

#include "data/LookupLists.h"
#include "data/SQLiteCursor.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "info/EntryFields.h"
#include "info/EntryPhotos.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "projectdb/DataEntry.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLResult.h"
#include "projectdb/TarvikSQLite.h"
#include "raster/JPEGCodec.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizePolicy>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace tarvik {

namespace {

// A style bit that is clear switches that style off even if the base font has it, and the big bit
// sets 11 points outright, whatever size the base has. LayoutPage uses this both to measure and to
// draw an item, so the two must agree.
QFont EntryItemFont(const QFont& base, uint32_t appearance) {
    QFont f = base;
    f.setBold(appearance & eloBold);
    f.setItalic(appearance & eloItalic);
    f.setUnderline(appearance & eloUnderline);
    if (appearance & eloBig) f.setPointSize(11);
    return f;
}

// Headers and links can come without a column, so these three answer false for a null Column
// instead of reading through it.
bool EntryIsBoolean(const TEntryField& f) { return f.Column && f.Column->ColumnType == ctBoolean; }
bool EntryIsBlob(const TEntryField& f) { return f.Column && f.Column->ColumnType == ctBLOB; }
bool EntryIsIntegerColumn(const TEntryField& f) { return f.Column && f.Column->ColumnAffinity == caInteger; }

// Null means that the field has no list; callers use that to choose between a drop-down list and a
// plain line editor.
TLookupList* EntryFieldLookup(const TEntryField& f) {
    return f.Column && f.Column->LookupListId > 0 ? f.Column->GetLookupList() : nullptr;
}

// A collection shows its record count: the heading "Samples" with three records becomes
// "Samples(3)". LayoutPage calls this once to measure the link and once to create it.
std::string EntryLinkCaption(const TEntryField& f) {
    std::string caption = f.Attribute->Heading();
    if (f.IsCollection()) caption += "(" + std::to_string(f.RecordCount) + ")";
    return caption;
}

// A label that reads as a link: blue, underlined, the hand cursor.
void EntryMakeLink(QLabel* label, bool Bold) {
    // Starting from the label's own font keeps its family and size. A caller that wants no
    // underline, as for the record commands, takes it off afterwards.
    QFont f = label->font();
    f.setUnderline(true);
    f.setBold(Bold);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(pal);
    label->setCursor(Qt::PointingHandCursor);
}

// These texts are captions and identifiers at once: the clicked label hands its text to
// RecordCommand, which compares it with the same strings. A caption changed here has to be changed
// there too.
const char* const EntryRecordCommands[] = {"[Add]", "[Delete]", "[Previous]", "[Next]"};

// A decoded thumbnail; null when the bytes are not a picture.
QImage EntryThumbImage(const std::vector<uint8_t>& Jpeg) {
    if (Jpeg.empty()) return {};
    try {
        const TJPEGPixels pixels = DecodeJPEG(Jpeg);
        if (pixels.Width <= 0 || pixels.Height <= 0) return {};
        const QImage::Format format = pixels.Channels == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888;
        // The row length is passed because QImage would otherwise expect rows padded to 32 bits:
        // an RGB row of 50 pixels takes 150 bytes here, not 152. The image built this way only
        // borrows the decoder's buffer, which ends with this function, so copy() gives the result
        // its own pixels.
        return QImage(pixels.Data.data(), pixels.Width, pixels.Height, pixels.Width * pixels.Channels, format).copy();
    } catch (const Exception&) {
        return {};
    }
}

// Paints the icon in code, so no image resource is needed: a small box on top, a rounded body and
// a white lens.
QPixmap EntryCameraPicture() {
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(60, 60, 60));
    p.setBrush(QColor(120, 120, 120));
    p.drawRect(5, 2, 5, 3);
    p.drawRoundedRect(1, 4, 14, 10, 2, 2);
    p.setBrush(Qt::white);
    p.drawEllipse(QPoint(8, 9), 3, 3);
    return picture;
}

}  // namespace

// Builds the parts that outlive a page: the white top panel, the scroll area and the button row.
// The fields themselves come later, from LayoutPage. The closing calls to UpdateButtons and
// UpdateNavigation need FNextBtn and FNavPanel, so they stay at the end.
TInputScreenForm::TInputScreenForm(QWidget* Parent) : QWidget(Parent) {
    setObjectName("InputScreenForm");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FTopPanel = new QWidget(this);
    FTopPanel->setObjectName("TopPanel");
    FTopPanel->setAutoFillBackground(true);
    QPalette white = FTopPanel->palette();
    white.setColor(QPalette::Window, Qt::white);
    FTopPanel->setPalette(white);
    auto* topColumn = new QVBoxLayout(FTopPanel);
    topColumn->setContentsMargins(4, 2, 4, 2);
    topColumn->setSpacing(2);
    auto* topRow = new QHBoxLayout;
    FFeatureLabel = new QLabel("Feature class", FTopPanel);
    FFeatureLabel->setObjectName("FeatureLabel");
    QFont bold = FFeatureLabel->font();
    bold.setBold(true);
    FFeatureLabel->setFont(bold);
    FFeatureLabel->setContextMenuPolicy(Qt::CustomContextMenu);
    FPhotoCountLabel = new QLabel(FTopPanel);
    FPhotoCountLabel->setObjectName("PhotoCountLabel");
    FPhotoCountLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FCameraImage = new QLabel(FTopPanel);
    FCameraImage->setObjectName("CameraImage");
    FCameraImage->setFixedSize(16, 16);
    FCameraImage->setPixmap(EntryCameraPicture());
    FCameraImage->setCursor(Qt::PointingHandCursor);
    // The mere presence of this property tells eventFilter what was clicked; its value is not
    // read. The thumbnail label is marked in the same way.
    FCameraImage->setProperty("entryCamera", true);
    FCameraImage->installEventFilter(this);
    topRow->addWidget(FFeatureLabel, 1);
    topRow->addWidget(FPhotoCountLabel);
    topRow->addWidget(FCameraImage);
    topColumn->addLayout(topRow);
    FNavPanel = new QWidget(FTopPanel);
    FNavPanel->setObjectName("NavPanel");
    topColumn->addWidget(FNavPanel);
    layout->addWidget(FTopPanel);

    FProfilePopup = new QMenu(this);
    FProfilePopup->setObjectName("ProfilePopup");
    // The menu is filled again at each request, so its entries and check mark follow the database
    // and profile in use at that moment.
    QObject::connect(FFeatureLabel, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        FillProfilePopup();
        FProfilePopup->popup(FFeatureLabel->mapToGlobal(at));
    });

    FScrollBox = new QScrollArea(this);
    FScrollBox->setObjectName("ScrollBox");
    FScrollBox->setFrameShape(QFrame::NoFrame);
    FScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The panel is created without a parent because setWidget hands it to the scroll area. The
    // scroll area is not told to resize its widget, so the panel keeps whatever size the layout
    // code gives it.
    FClientPanel = new QWidget;
    FClientPanel->setObjectName("ClientPanel");
    FScrollBox->setWidget(FClientPanel);
    layout->addWidget(FScrollBox, 1);
    FThumbsImage = new QLabel(FClientPanel);
    FThumbsImage->setObjectName("ThumbsImage");
    FThumbsImage->setScaledContents(true);
    FThumbsImage->setProperty("entryThumbs", true);
    FThumbsImage->installEventFilter(this);
    FThumbsImage->hide();
    // The grid is drawn a cell per turn of the event loop: a resize or a second camera click
    // meanwhile starts it over instead of running inside it.
    FGridTimer = new QTimer(this);
    FGridTimer->setInterval(0);
    QObject::connect(FGridTimer, &QTimer::timeout, this, [this] {
        // A false result means that there is nothing left to draw or that the grid is no longer
        // shown; without the stop the zero interval would keep firing.
        if (!DrawNextThumb()) FGridTimer->stop();
    });

    auto* menu = new QWidget(this);
    menu->setObjectName("MenuPanel");
    menu->setAutoFillBackground(true);
    menu->setPalette(white);
    auto* menuRow = new QHBoxLayout(menu);
    menuRow->setContentsMargins(2, 2, 2, 2);
    FBackBtn = new QPushButton("Cancel", menu);
    FBackBtn->setObjectName("BackBtn");
    FNextBtn = new QPushButton("Save", menu);
    FNextBtn->setObjectName("NextBtn");
    FBackBtn->setFont(bold);
    FNextBtn->setFont(bold);
    // The side column may be dragged narrower than two buttons' natural widths.
    for (QPushButton* button : {FBackBtn, FNextBtn}) button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Ignored sizes take their share from the stretch factors, so the buttons stay visible.
    menuRow->addWidget(FBackBtn, 2);
    menuRow->addStretch(1);
    menuRow->addWidget(FNextBtn, 2);
    layout->addWidget(menu);
    QObject::connect(FNextBtn, &QPushButton::clicked, this, [this] { SavePage(); });
    QObject::connect(FBackBtn, &QPushButton::clicked, this, [this] { CancelPage(); });

    FIdleTimer = new QTimer(this);
    FIdleTimer->setObjectName("IdleTimer");
    FIdleTimer->setSingleShot(true);
    FIdleTimer->setInterval(250);
    QObject::connect(FIdleTimer, &QTimer::timeout, this, [this] {
        // The procedure is moved out of the member before it runs, so it can call DelayProc itself
        // without overwriting the function being executed.
        auto proc = std::move(FDelayedProc);
        FDelayedProc = nullptr;
        if (proc) proc();
    });
    UpdateButtons();
    UpdateNavigation();
}

TInputScreenForm::~TInputScreenForm() = default;

// There is a single slot: a new request replaces the waiting one and starts the wait afresh. While
// a window edge is dragged, each resize pushes the relayout back by another 100 ms, so it runs
// once, after the last of them.
void TInputScreenForm::DelayProc(int Delay, std::function<void()> Proc) {
    FIdleTimer->stop();
    FDelayedProc = std::move(Proc);
    FIdleTimer->setInterval(Delay);
    FIdleTimer->start();
}

void TInputScreenForm::CancelDelayedProc() {
    FDelayedProc = nullptr;
    FIdleTimer->stop();
}

// CameraClick asks this in order to ignore clicks while a relayout or the opening of a drop-down
// list is still waiting.
bool TInputScreenForm::DelayedProcPending() const { return FIdleTimer->isActive() && FDelayedProc != nullptr; }

// While the host or the widget around it is hidden, the selection is not followed; the page stays
// as it was until a later call finds both visible.
void TInputScreenForm::Update() {
    QWidget* host = parentWidget();
    if ((host && !host->isVisible()) || (host && host->parentWidget() && !host->parentWidget()->isVisible())) return;
    ShowFeature(false);
}

// False means that closing the levels failed and FScreen keeps its pages. Delayed work is dropped
// first, since it was meant for the page that is going away.
bool TInputScreenForm::CloseQuery() {
    if (FScreen.Empty()) return true;
    CancelDelayedProc();
    SetFocusedField(-1);
    if (!RunScreenAction([this] { FScreen.Close(); })) return false;
    FScreen.Clear();
    return true;
}

// Looks at the first selected item only. A selection without a usable class, database or positive
// id counts as nothing to show and empties the form. Reload skips the shortcut that leaves the
// same feature and profile untouched on the page the user has reached.
void TInputScreenForm::ShowFeature(bool Reload) {
    // A pending relayout or drop-down belongs to the page about to be left: it is done with.
    CancelDelayedProc();
    SetFocusedField(-1);
    TGeoFeature* feature = nullptr;
    int64_t id = 0;
    if (FMap && FMap->Selections().Count() > 0) {
        TSelection* first = FMap->Selections().GetItem(0);
        feature = first->GeoFeature();
        if (TEntity* e = first->Entity()) id = e->GetId();
    }
    auto* cls = feature ? dynamic_cast<TTarvikClass*>(feature->TarvikClass()) : nullptr;
    TTarvikSQLite* db = feature ? feature->ProjectDatabase() : nullptr;
    const bool valid = cls && cls->ClassId > 0 && db && id > 0;
    TProject* project = FMap ? FMap->Project() : nullptr;
    // The project's profile takes precedence over the database's own, and 1 is used when there is
    // neither. FillProfilePopup reads and writes the profile by the same precedence.
    const int32_t profile = project ? project->ActiveProfile() : (db ? db->ActiveProfile : 1);
    // The same feature with the same profile stays as it is, on the page the user is on.
    if (!Reload && valid && !FScreen.Empty() && FScreen.FeatureId() == id && FScreen.Profile() == profile &&
        FScreen.Page(0).Connection() == db)
        return;
    // The shown levels are saved and left before another feature is shown; a failure keeps them.
    if (!FScreen.Empty() && FScreen.FeatureId() > 0) {
        try {
            FScreen.Close();
        } catch (const Exception& e) {
            MessageDlg(e.Message(), mtError, mbOK);
            LayoutPage();
            UpdateNavigation();
            return;
        }
    }
    if (!valid) {
        FScreen.Clear();
        FFeatureLabel->setText("Feature class");
        FPhotoCountLabel->clear();
        ClearControls();
        UpdateNavigation();
        // This branch clears the controls without LayoutPage, which would have updated the buttons
        // on its own, so the call is made here.
        UpdateButtons();
        return;
    }
    FScreen.Show(*db, cls, profile, id, project);
    FFeatureLabel->setText(QStr(cls->Name + " " + std::to_string(id)));
    LayoutPage();
    UpdateNavigation();
}

void TInputScreenForm::FillProfilePopup() {
    FProfilePopup->clear();
    QMenu* active = FProfilePopup->addMenu("Active profile");
    active->setObjectName("Activeprofile1");
    TTarvikSQLite* db = FScreen.Empty() ? nullptr : FScreen.Page(0).Connection();
    TProject* project = FMap ? FMap->Project() : nullptr;
    if (!db) {
        active->setEnabled(false);
        return;
    }
    const int32_t current = project ? project->ActiveProfile() : db->ActiveProfile;
    for (int i = 0; i < db->Profiles.Count(); ++i) {
        // The list's object slot carries the profile number itself, not an address: it is cast
        // back to an integer and must not be dereferenced.
        const auto profileId = static_cast<int32_t>(reinterpret_cast<intptr_t>(db->Profiles.Objects(i)));
        QAction* action = active->addAction(QStr(db->Profiles[i]));
        action->setCheckable(true);
        action->setChecked(profileId == current);
        // The choice is written to the place the current profile was read from, the project if
        // there is one and the database otherwise. ShowFeature then saves and closes the open
        // levels before it shows the feature under the new profile.
        OnCommand(action, this, [this, profileId, project, db] {
            if (project)
                project->SetActiveProfile(profileId);
            else
                db->ActiveProfile = profileId;
            ShowFeature(true);
        });
    }
}

// Takes down everything on the client panel except FThumbsImage, which is created once and reused.
// The focus goes first, because the editors are children of this panel and their pointers must be
// reset before they are deleted.
void TInputScreenForm::ClearControls() {
    SetFocusedField(-1);
    for (QObject* child : FClientPanel->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && w != FThumbsImage) {
            // Hiding takes effect at once, while the deletion waits for the event loop. Deleting
            // here would change the child list during the iteration and could destroy a widget
            // whose signal is still being handled.
            w->hide();
            w->deleteLater();
        }
    FThumbsImage->hide();
    FValueLabels.clear();
    FCheckBoxes.clear();
}

// A field with a lookup list shows the text that belongs to its stored value; other fields show
// the value itself. LayoutPage measures with this same text, so the label fits what it will
// display.
std::string TInputScreenForm::DisplayText(const TEntryField& Field) const {
    if (TLookupList* list = EntryFieldLookup(Field))
        return EntryLookupDisplay(*list, EntryIsIntegerColumn(Field), Field.NewValue.empty() ? Field.OldValue : Field.NewValue);
    return Field.NewValue;
}

// Works in three steps: measure each field into a TEntryLayoutItem, let LayoutEntryPage assign the
// places, then create the widgets there. The thumbnail grid and the full photograph return before
// that. Pointers to field widgets taken before a call are no longer valid after it.
void TInputScreenForm::LayoutPage() {
    ClearControls();
    // Horizontal scrolling is switched off, so the panel has to follow the viewport's width, with
    // 40 pixels as the least. The height is settled at the end, when the content is known.
    FClientPanel->resize(std::max(40, FScrollBox->viewport()->width()), FClientPanel->height());
    if (FScreen.Empty()) {
        FClientPanel->resize(FClientPanel->width(), 0);
        UpdateButtons();
        return;
    }
    TEntryPage& page = FScreen.Current();
    // The other modes belong to the photograph page, so any other page falls back to scrolling.
    // SetPhotoMode therefore has to open the photograph page before a layout, or its mode would be
    // lost here.
    if (!page.IsPhotoPage()) FPhotoMode = pmScroll;
    if (page.IsPhotoPage() && FPhotoMode == pmThumbs) {
        StartGrid();
        UpdateButtons();
        return;
    }
    if (page.IsPhotoPage() && FPhotoMode == pmFull) {
        // The photograph alone, as large as the page.
        const QImage picture = EntryThumbImage(page.Connection() ? EntryThumbnailBytes(*page.Connection(), page.CurrentPhotoId())
                                                                 : std::vector<uint8_t>());
        const QSize area = FScrollBox->viewport()->size();
        FClientPanel->resize(area);
        // StartGrid turns scaling off on this same label, so each place that shows a single
        // picture turns it on again.
        FThumbsImage->setScaledContents(true);
        FThumbsImage->setPixmap(QPixmap::fromImage(picture));
        FThumbsImage->setGeometry(0, 0, area.width(), area.height());
        FThumbsImage->setVisible(!picture.isNull());
        UpdateButtons();
        return;
    }
    const QFont base = font();
    QFont boldFont = base;
    boldFont.setBold(true);
    const QFontMetrics fm(base);
    const QFontMetrics bfm(boldFont);
    auto& fields = page.Fields();
    std::vector<TEntryLayoutItem> items(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        const TEntryField& f = fields[i];
        const TAttribute* a = f.Attribute;
        TEntryLayoutItem& item = items[i];
        item.Appearance = static_cast<uint32_t>(a->Appearance().Mask());
        item.LeadingSpace = a->LeadingSpace();
        const QFontMetrics ifm(EntryItemFont(base, item.Appearance));
        const QString heading = QStr(a->Heading());
        // The order of these tests matters: headers and links are settled before the column is
        // looked at, and a field that still has no column gets no widget. The branches after that
        // can rely on a column.
        if (a->EntryType() == TAttributeType::atHeader) {
            item.Kind = TEntryLayoutItem::ekHeader;
            item.HeadingWidth = ifm.horizontalAdvance(heading);
        } else if (f.IsLink()) {
            item.Kind = TEntryLayoutItem::ekLink;
            item.LinkWidth = bfm.horizontalAdvance(QStr(EntryLinkCaption(f)));
        } else if (!f.Column) {
            item.Kind = TEntryLayoutItem::ekNothing;
        } else if (EntryIsBlob(f)) {
            item.Kind = TEntryLayoutItem::ekBlob;
            item.HeadingWidth = fm.horizontalAdvance(heading);
        } else if (EntryIsBoolean(f)) {
            item.Kind = TEntryLayoutItem::ekCheckBox;
            item.HeadingWidth = fm.horizontalAdvance(heading);
            // A caption 100 pixels wide gives a box of 124 pixels, or of 100 * 120 / 100 + 24 =
            // 144 when it is bold.
            item.BoxWidth = ifm.horizontalAdvance(heading) * ((item.Appearance & eloBold) ? 120 : 100) / 100 + 24;
        } else {
            item.Kind = TEntryLayoutItem::ekValue;
            item.HeadingWidth = ifm.horizontalAdvance(heading + ":");
            // Values are drawn in bold whatever the heading looks like, so they are measured with
            // the bold metrics.
            item.ValueWidth = bfm.horizontalAdvance(QStr(DisplayText(f))) + 8;
            if (TLookupList* list = EntryFieldLookup(f)) {
                item.HasLookup = true;
                // The label is made wide enough for the longest entry, because a later choice
                // changes its text without a new layout. With a current text of 40 pixels and a
                // longest entry of 90, the width is max(48, 98) = 98.
                for (int v = 0; v < list->Values().Count(); ++v)
                    item.ValueWidth = std::max(item.ValueWidth, bfm.horizontalAdvance(QStr(list->Values()[v]->DisplayText())) + 8);
            }
        }
    }
    // ShowThumbnail and StartGrid subtract the same 20 pixels, which keeps fields and pictures
    // within one width.
    const TEntryLayout layout = LayoutEntryPage(items, FClientPanel->width() - 20, fm.height());
    const int h = fm.height() * 4 / 3;
    // Both vectors are indexed like the page's fields and stay null where a field has no such
    // widget. SetFocusedField relies on that null to refuse headers, links and check boxes.
    FValueLabels.assign(fields.size(), nullptr);
    FCheckBoxes.assign(fields.size(), nullptr);
    // While this is set, a check box that toggles is not taken for an edit by the user.
    FValuesLoading = true;
    for (size_t i = 0; i < fields.size(); ++i) {
        const TEntryField& f = fields[i];
        const TEntryLayoutPlace& p = layout.Places[i];
        const QFont itemFont = EntryItemFont(base, items[i].Appearance);
        switch (items[i].Kind) {
        case TEntryLayoutItem::ekHeader: {
            auto* l = new QLabel(QStr(f.Attribute->Heading()), FClientPanel);
            l->setFont(itemFont);
            l->move(p.Left, p.Top);
            l->show();
            break;
        }
        case TEntryLayoutItem::ekBlob: {
            auto* l = new QLabel(QStr(f.Attribute->Heading()), FClientPanel);
            EntryMakeLink(l, true);
            l->move(p.Left, p.Top);
            l->show();
            break;
        }
        case TEntryLayoutItem::ekLink: {
            auto* l = new QLabel(QStr(EntryLinkCaption(f)), FClientPanel);
            l->setObjectName("EntryLink");
            // A link without records is bold. Its width was measured in bold, so the lighter
            // variant fits as well.
            EntryMakeLink(l, f.RecordCount == 0);
            l->move(p.Left, p.Top);
            // The field's index travels with the label; eventFilter reads it back and passes it to
            // OpenChild.
            l->setProperty("entryLink", static_cast<int>(i));
            l->installEventFilter(this);
            l->show();
            break;
        }
        case TEntryLayoutItem::ekCheckBox: {
            auto* box = new QCheckBox(QStr(f.Attribute->Heading()), FClientPanel);
            box->setFont(itemFont);
            // Checked is exactly the text "1", the same text the toggled handler writes back; it
            // writes "0" for unchecked.
            box->setChecked(DisplayText(f) == "1");
            box->setEnabled(!f.Attribute->Readonly());
            // A big caption makes its box taller by the same ratio as its font.
            const int boxHeight = (items[i].Appearance & eloBig) ? 20 * QFontMetrics(itemFont).height() / std::max(1, fm.height()) : 20;
            // With a base line height of 15 and a big one of 18 the box becomes 20 * 18 / 15 = 24
            // pixels high; captions that are not big keep 20.
            box->setGeometry(p.Left, p.Top, p.Width, boxHeight);
            box->show();
            QObject::connect(box, &QCheckBox::toggled, this, [this, i](bool on) {
                if (!FValuesLoading) FieldValueChanged(static_cast<int>(i), on ? "1" : "0", on ? "1" : "0");
            });
            FCheckBoxes[i] = box;
            break;
        }
        case TEntryLayoutItem::ekValue: {
            auto* l = new QLabel(QStr(f.Attribute->Heading() + ":"), FClientPanel);
            l->setFont(itemFont);
            l->move(p.Left, p.Top);
            l->show();
            auto* v = new QLabel(QStr(DisplayText(f)), FClientPanel);
            v->setFont(boldFont);
            // Without this QLabel guesses the format, and a value that happens to look like markup
            // would be rendered instead of shown as typed.
            v->setTextFormat(Qt::PlainText);
            v->setAutoFillBackground(true);
            QPalette pal = v->palette();
            // A carried-over value shows light yellow until it is saved.
            const bool carried = f.Attribute->RememberLast() && f.Changed();
            // The carried-over colour wins over the others. Without it an editable value is white,
            // and a read-only one keeps the label's ordinary background.
            if (carried) pal.setColor(QPalette::Window, QColor(255, 255, 128));
            else if (!f.Attribute->Readonly()) pal.setColor(QPalette::Window, Qt::white);
            v->setPalette(pal);
            v->setGeometry(p.ValueLeft, p.ValueTop, p.ValueWidth, h);
            v->setCursor(Qt::IBeamCursor);
            v->installEventFilter(this);
            v->setProperty("entryField", static_cast<int>(i));
            v->show();
            FValueLabels[i] = v;
            break;
        }
        case TEntryLayoutItem::ekNothing:
            break;
        }
    }
    FValuesLoading = false;
    int32_t bottom = layout.Bottom;
    if (page.IsCollectionPage()) {
        if (layout.CheckBoxPending) bottom += 24;
        int x = 4;
        for (const char* command : EntryRecordCommands) {
            auto* l = new QLabel(command, FClientPanel);
            l->setObjectName("EntryCommand");
            EntryMakeLink(l, true);
            QFont lf = l->font();
            lf.setUnderline(false);
            l->setFont(lf);
            l->move(x, bottom);
            l->setProperty("entryCommand", QString(command));
            l->installEventFilter(this);
            l->show();
            x += bfm.horizontalAdvance(command) + 8;
        }
        bottom += 20;
    }
    // The picture goes below fields and commands, so their bottom must be final here. The return
    // value is the height that the picture adds to the page.
    bottom += ShowThumbnail(bottom);
    FClientPanel->resize(FClientPanel->width(), bottom + 4);
    // A negative ComponentId shows 0 without asking the database.
    if (TTarvikSQLite* db = page.Connection())
        FPhotoCountLabel->setText(QString::number(page.ComponentId() < 0 ? 0 : EntryPhotoCount(*db, page.FeatureId(), page.ComponentId())));
    UpdateButtons();
}

// Rebuilds the row of page captions, joined by arrows, from FScreen.Navigation(). The arrows are
// not in FNavLabels, so a second pass over the panel's children removes them.
void TInputScreenForm::UpdateNavigation() {
    for (QLabel* l : FNavLabels) {
        l->hide();
        l->deleteLater();
    }
    FNavLabels.clear();
    for (QObject* child : FNavPanel->children())
        if (auto* w = qobject_cast<QWidget*>(child)) {
            w->hide();
            w->deleteLater();
        }
    const std::vector<std::string> captions = FScreen.Navigation();
    const int width = std::max(40, FNavPanel->width());
    int x = 4, y = 0, bottom = 0;
    for (size_t level = 0; level < captions.size(); ++level) {
        auto* l = new QLabel(QStr(captions[level]), FNavPanel);
        l->setObjectName("NavLabel");
        l->adjustSize();
        if (level > 0) {
            auto* sep = new QLabel(QString::fromUtf8("\u2192"), FNavPanel);
            sep->setObjectName("SepLabel");
            sep->adjustSize();
            // A caption that does not fit moves to the next line, 16 pixels lower, with its arrow
            // in front. In a panel 200 wide, with x at 150 and a caption of 60, left is 160 and
            // 160 + 60 exceeds 196, so the caption goes to 16 and its arrow to 4.
            int left = x + 10;
            if (left + l->width() > width - 4) {
                left = 4 + 12;
                y += 16;
            }
            sep->move(left - 12, y);
            sep->show();
            x = left;
        }
        // The pages above the shown one are links back up.
        if (level + 1 < captions.size()) {
            EntryMakeLink(l, false);
            l->setProperty("entryNav", static_cast<int>(level));
            l->installEventFilter(this);
        }
        l->move(x, y);
        l->show();
        x += l->width();
        bottom = std::max(bottom, y + l->height());
        FNavLabels.push_back(l);
    }
    // The labels are placed by hand and not by a layout, so the panel has to be told its height.
    FNavPanel->setFixedHeight(bottom + 2);
}

// Serves the clickable labels and the line editor. A left click is matched by the property its
// widget carries, and returning true ends the event there; anything not handled goes on to
// QWidget.
bool TInputScreenForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
        if (const QVariant index = Watched->property("entryField"); index.isValid()) {
            // This runs directly, unlike the actions below, because placing an editor leaves the
            // clicked label in existence.
            SetFocusedField(index.toInt());
            return true;
        }
        if (const QVariant link = Watched->property("entryLink"); link.isValid()) {
            const int i = link.toInt();
            // The action rebuilds the page and may show a message box, so it waits until the label
            // has finished handling its click. With the form as context, the call is dropped if
            // the form is destroyed first.
            QTimer::singleShot(0, this, [this, i] { OpenChild(i); });
            return true;
        }
        if (const QVariant command = Watched->property("entryCommand"); command.isValid()) {
            // The text is copied, since the label it came from may be gone when the command runs.
            const std::string c = command.toString().toStdString();
            QTimer::singleShot(0, this, [this, c] { RecordCommand(c); });
            return true;
        }
        if (Watched->property("entryCamera").isValid()) {
            QTimer::singleShot(0, this, [this] { CameraClick(); });
            return true;
        }
        if (Watched->property("entryThumbs").isValid()) {
            // The position is relative to the picture label and is taken now, because the event no
            // longer exists when the handler runs. In the grid the pixmap is unscaled, so it is
            // also a position in the bitmap.
            const QPoint at = static_cast<QMouseEvent*>(Event)->position().toPoint();
            QTimer::singleShot(0, this, [this, at] { ThumbsClicked(at.x(), at.y()); });
            return true;
        }
        if (const QVariant nav = Watched->property("entryNav"); nav.isValid()) {
            const int level = nav.toInt();
            QTimer::singleShot(0, this, [this, level] { ClimbTo(level); });
            return true;
        }
    }
    if (Watched == FEditor && Event->type() == QEvent::KeyPress && FFocusedField >= 0) {
        auto* key = static_cast<QKeyEvent*>(Event);
        const QString text = key->text();
        const TEntryField& f = Page().Fields()[FFocusedField];
        // Keys without text, such as the arrows, and control characters such as Backspace pass
        // through. A printable character is tested against the column's affinity, the text so far
        // and the cursor position, and a refused one is swallowed.
        if (!text.isEmpty() && f.Column && text.at(0).isPrint()) {
            const std::string current = FEditor->text().toStdString();
            if (!EntryKeyAccepted(f.Column->ColumnAffinity, current, static_cast<size_t>(FEditor->cursorPosition()),
                                  text.at(0).unicode(), FormatSettings().DecimalSeparator))
                return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

// Moves the editor to the value label with this index; -1 takes it down. Asking again for the
// field being edited changes nothing, so the cursor stays where it is. Removing an editor loses no
// input, because each edit has already been stored by FieldValueChanged.
void TInputScreenForm::SetFocusedField(int Index) {
    if (Index == FFocusedField && (Index < 0 || FEditor || FListEditor)) return;
    if (FEditor) {
        FEditor->removeEventFilter(this);
        FEditor->hide();
        FEditor->deleteLater();
        FEditor = nullptr;
    }
    if (FListEditor) {
        FListEditor->hide();
        FListEditor->deleteLater();
        FListEditor = nullptr;
    }
    // Set before the checks below, so an index out of range, a field without a value label and a
    // read-only field all end with no field focused.
    FFocusedField = -1;
    if (Index < 0 || Index >= static_cast<int>(FValueLabels.size()) || !FValueLabels[Index]) return;
    const TEntryField& f = Page().Fields()[Index];
    if (f.Attribute->Readonly()) {
        // No editor: the page goes back to its top.
        FScrollBox->verticalScrollBar()->setValue(0);
        return;
    }
    FFocusedField = Index;
    QLabel* label = FValueLabels[Index];
    if (TLookupList* list = EntryFieldLookup(f)) {
        FListEditor = new QComboBox(FClientPanel);
        FListEditor->setObjectName("ValueList");
        FListEditor->setMaxVisibleItems(20);
        // k is the distance between rows of the list and entries of the lookup: an optional field
        // has a blank row in front. Entry 2 is then row 3, and row 2 in a required field.
        // ListValueChosen works k out the same way, and the two must stay alike.
        const int k = f.Attribute->Required() ? 0 : 1;
        if (k) FListEditor->addItem(QString());
        // A list fed by a statement follows the other fields of the record.
        list->Reload();
        for (int v = 0; v < list->Values().Count(); ++v) FListEditor->addItem(QStr(list->Values()[v]->DisplayText()));
        if (list->AllowAdd) FListEditor->addItem(EntryLookupAddEntry);
        const int found = EntryLookupIndex(*list, EntryIsIntegerColumn(f), f.NewValue);
        // A value that is not in the list selects the blank row, or no row at all when the field
        // is required.
        FListEditor->setCurrentIndex(found >= 0 ? found + k : (k ? 0 : -1));
        int left = label->x(), width = label->width();
        const int maxW = FClientPanel->width() - 22;
        // Keeps the list inside the panel. At a panel width of 300 the limit is 278: a label at
        // 200 with width 120 moves to 158. One of width 260 at 100 would land on 18, so it starts
        // at 50 instead and is cut to 228.
        if (left + width > maxW) left = maxW - width;
        if (left < 50) {
            left = 50;
            width = maxW - 50;
        }
        FListEditor->setGeometry(left - 2, label->y() - 2, width + 4, 22);
        // The activated signal comes from a choice by the user and not from setCurrentIndex, so
        // preselecting a row does not count as an edit.
        QObject::connect(FListEditor, &QComboBox::activated, this, [this, Index](int choice) { ListValueChosen(Index, choice); });
        FListEditor->show();
        FListEditor->setFocus();
        // The list opens a moment after it is shown. By then the focus may have moved on, hence
        // the test inside.
        DelayProc(100, [this] {
            if (FListEditor) FListEditor->showPopup();
        });
        return;
    }
    FEditor = new QLineEdit(QStr(f.NewValue), FClientPanel);
    FEditor->setObjectName("ValueEdit");
    FEditor->setGeometry(label->x() - 2, label->y() - 2, label->width() + 4, 22);
    FEditor->installEventFilter(this);
    // Each change the user types goes straight into the field, so there is no separate step that
    // commits the editor.
    QObject::connect(FEditor, &QLineEdit::textEdited, this, [this, Index](const QString& text) {
        FieldValueChanged(Index, text.toStdString(), text.toStdString());
    });
    FEditor->show();
    FEditor->setFocus();
}

// Rows are an optional blank, the entries, then an optional row for adding. An optional field with
// five entries has the blank at 0, entries at 1 to 5 and the adding row at k + count = 6.
void TInputScreenForm::ListValueChosen(int Index, int Choice) {
    TEntryField& f = Page().Fields()[Index];
    TLookupList* list = EntryFieldLookup(f);
    if (!list || !FListEditor) return;
    const bool integer = EntryIsIntegerColumn(f);
    const int k = f.Attribute->Required() ? 0 : 1;
    const int count = list->Values().Count();
    if (list->AllowAdd && Choice == k + count) {
        std::string answer;
        TLookupValue* added = nullptr;
        if (UIServices().InputQuery("Add item to " + list->ListName, "New item:", answer) && !Trim(answer).empty() &&
            list->Collection())
            RunReportingErrors([&] { added = list->Collection()->NewValue(list, answer, ""); });
        // Reached when the question was cancelled, the answer was blank or no value was created.
        // The list returns to the row of the field's unchanged value, so the adding row does not
        // stay selected.
        if (!added) {
            const int found = EntryLookupIndex(*list, integer, f.NewValue);
            FListEditor->setCurrentIndex(found >= 0 ? found + k : (k ? 0 : -1));
            return;
        }
        // count dates from before the addition, so the new entry takes the row of the adding entry
        // and pushes that one down: row 6 becomes the new value and 7 the adding row.
        FListEditor->insertItem(k + count, QStr(added->DisplayText()));
        FListEditor->setCurrentIndex(k + count);
        // The new entry stands for what any other entry would: its code, id or display value.
        FieldValueChanged(Index, EntryLookupValue(*added, integer), added->DisplayText());
        return;
    }
    if (Choice >= k && Choice < k + count) {
        const TLookupValue& v = *list->Values()[Choice - k];
        FieldValueChanged(Index, EntryLookupValue(v, integer), v.DisplayText());
    } else {
        FieldValueChanged(Index, "", "");
    }
}

// Stores an edit in the field and, under the column's name, in the current field values, then
// refreshes the label and the Save button. Nothing is written to the database here. A check box
// has no value label, so that step is skipped for it.
void TInputScreenForm::FieldValueChanged(int Index, const std::string& Value, const std::string& Display) {
    TEntryField& f = Page().Fields()[Index];
    f.NewValue = Value;
    if (f.Column) CurrentFieldValues()[f.Column->Name] = Value;
    if (Index < static_cast<int>(FValueLabels.size()) && FValueLabels[Index])
        FValueLabels[Index]->setText(QStr(Display.empty() ? Value : Display));
    UpdateButtons();
}

void TInputScreenForm::UpdateButtons() { FNextBtn->setEnabled(Page().PageChanged()); }

// The editor goes first, since the label beneath it is about to be replaced. The page is laid out
// again after a failure too, because the action may have changed FScreen before it threw. The
// result tells the caller whether the action ran to its end.
bool TInputScreenForm::RunScreenAction(const std::function<void()>& Action) {
    SetFocusedField(-1);
    bool done = true;
    try {
        // EAbort ends the action without a message, while any other Exception is shown to the
        // user; its handler comes first so that the general one does not take it.
        Action();
    } catch (const EAbort&) {
        done = false;
    } catch (const Exception& e) {
        MessageDlg(e.Message(), mtError, mbOK);
        done = false;
    }
    LayoutPage();
    UpdateNavigation();
    return done;
}

bool TInputScreenForm::SavePage() {
    if (FScreen.Empty()) return false;
    return RunScreenAction([this] { FScreen.SaveButton(); });
}

void TInputScreenForm::CancelPage() {
    if (FScreen.Empty()) return;
    RunScreenAction([this] { FScreen.CancelButton(); });
}

void TInputScreenForm::OpenChild(int Index) {
    if (FScreen.Empty()) return;
    RunScreenAction([this, Index] { FScreen.OpenChild(Index); });
}

// Level is the caption's position as set by UpdateNavigation, with 0 for the topmost page.
void TInputScreenForm::ClimbTo(int Level) {
    if (FScreen.Empty()) return;
    RunScreenAction([this, Level] { FScreen.ClimbTo(Level); });
}

// The click was postponed, so the page is checked again here before anything is done to its
// records.
void TInputScreenForm::RecordCommand(const std::string& Command) {
    if (FScreen.Empty() || !FScreen.Current().IsCollectionPage()) return;
    SetFocusedField(-1);
    if (Command == "[Add]") {
        RunScreenAction([this] { FScreen.AddRecord(); });
    } else if (Command == "[Delete]") {
        if (MessageDlg(FScreen.DeleteQuestion(), mtConfirmation, mbYesNo) == mrYes)
            RunScreenAction([this] { FScreen.DeleteRecord(); });
    } else if (Command == "[Next]" || Command == "[Previous]") {
        // An unchanged page is not asked about and counts as keep. Answering no still moves to the
        // other record, but with keep set to false.
        const bool keep = !FScreen.Current().PageChanged() || MessageDlg("Save changes?", mtConfirmation, mbYesNo) == mrYes;
        const bool next = Command == "[Next]";
        RunScreenAction([this, keep, next] {
            if (next) FScreen.NextRecord(keep);
            else FScreen.PreviousRecord(keep);
        });
    }
}

// Puts the current photograph, or the first one of the record, below the fields and returns how
// much taller the page becomes. It returns 0 when there is nothing to show.
int TInputScreenForm::ShowThumbnail(int FieldsBottom) {
    // ThumbsClicked opens this id on ordinary pages; 0 leaves a click without effect, so the id of
    // an earlier page must not survive here.
    FFirstThumbId = 0;
    FThumbsImage->clear();
    FThumbsImage->hide();
    if (FScreen.Empty()) return 0;
    TEntryPage& page = FScreen.Current();
    TTarvikSQLite* db = page.Connection();
    QImage picture;
    if (db && page.FeatureId() > 0 && page.ComponentId() >= 0) {
        std::vector<uint8_t> jpeg;
        if (page.IsPhotoPage()) {
            jpeg = EntryThumbnailBytes(*db, page.CurrentPhotoId());
        } else {
            TEntryThumbnail first = EntryFirstThumbnail(*db, page.FeatureId(), page.ComponentId());
            FFirstThumbId = first.PhotoId;
            jpeg = std::move(first.Jpeg);
        }
        picture = EntryThumbImage(jpeg);
    }
    // Only the photograph page shows one photograph under its fields.
    const TPhotoMode mode = page.IsPhotoPage() && FPhotoMode == pmSingle ? pmSingle : pmScroll;
    const TEntryThumbPlace place =
        EntryThumbPlace(mode, FClientPanel->width() - 20, FieldsBottom, !picture.isNull(), !page.Fields().empty());
    if (!place.Visible) return 0;
    FThumbsImage->setScaledContents(true);
    FThumbsImage->setPixmap(QPixmap::fromImage(picture));
    FThumbsImage->setGeometry(0, place.Top, place.Width, place.Height);
    FThumbsImage->setVisible(place.Height > 0);
    return place.Grow;
}

// Shows an empty white grid at once and leaves the pictures to DrawNextThumb. FGrid.Layout has to
// come first, because the bitmap's height is read from it.
void TInputScreenForm::StartGrid() {
    TEntryPage& page = FScreen.Current();
    const int count = page.Records() ? static_cast<int>(page.Records()->RowCount) : 0;
    const int width = FClientPanel->width() - 20;
    FGrid.Layout(width, count);
    // The width is kept at 1 or more, since a QImage without width is null and could not be
    // filled.
    QImage grid(std::max(1, width - 1), FGrid.BitmapHeight(), QImage::Format_RGB32);
    grid.fill(Qt::white);
    // Unscaled, a point on the label equals a point in the bitmap, which ThumbsClicked needs to
    // find the cell.
    FThumbsImage->setScaledContents(false);
    FThumbsImage->setPixmap(QPixmap::fromImage(grid));
    FThumbsImage->setGeometry(0, 0, grid.width(), grid.height());
    FThumbsImage->show();
    FClientPanel->resize(FClientPanel->width(), grid.height());
    FDrawing.Request(count);
    if (count > 0) FGridTimer->start();
}

// Draws one cell per timer tick. The page and mode are checked each time, because the user can
// leave the grid between two ticks.
bool TInputScreenForm::DrawNextThumb() {
    if (FScreen.Empty() || !FScreen.Current().IsPhotoPage() || FPhotoMode != pmThumbs) return false;
    TEntryPage& page = FScreen.Current();
    TTarvikSQLResult* records = page.Records();
    TTarvikSQLite* db = page.Connection();
    if (!records || !db) return false;
    return FDrawing.Step([&](int32_t index) {
        if (index >= records->RowCount) return;
        const int col = records->FindColumnIndex("PhotoId");
        if (col < 0 || records->IsNull(index, col)) return;
        const QImage thumb = EntryThumbImage(EntryThumbnailBytes(*db, records->GetInt64(index, col)));
        // A photograph without a thumbnail leaves its cell white.
        if (thumb.isNull()) return;
        // The pixmap is taken out, painted and put back. The painter ends before setPixmap, so the
        // label does not receive a pixmap that is still being painted on.
        QPixmap grid = FThumbsImage->pixmap();
        QPainter p(&grid);
        const TEntryThumbGrid::TCell cell = FGrid.CellRect(index);
        p.drawImage(QRect(cell.Left, cell.Top, cell.Width, cell.Height), thumb);
        p.end();
        FThumbsImage->setPixmap(grid);
    });
}

// What a click opens depends on the view: the record behind the cell in the grid, the current
// photograph elsewhere on the photograph page, and the first thumbnail on other pages. Cell
// numbers equal record rows, so cell 4 is row 4. An id of 0 opens nothing.
void TInputScreenForm::ThumbsClicked(int X, int Y) {
    if (FScreen.Empty()) return;
    TEntryPage& page = FScreen.Current();
    TTarvikSQLite* db = page.Connection();
    if (!db) return;
    int64_t photo = 0;
    if (page.IsPhotoPage() && FPhotoMode == pmThumbs) {
        const int cell = FGrid.CellAt(X, Y);
        TTarvikSQLResult* records = page.Records();
        const int col = records ? records->FindColumnIndex("PhotoId") : -1;
        if (cell >= 0 && col >= 0 && cell < records->RowCount && !records->IsNull(cell, col))
            photo = records->GetInt64(cell, col);
    } else if (page.IsPhotoPage()) {
        photo = page.CurrentPhotoId();
    } else {
        photo = FFirstThumbId;
    }
    if (photo > 0) RunReportingErrors([&] { OpenEntryPhoto(*db, photo, page.FeatureId(), page.ComponentId()); });
}

void TInputScreenForm::SetPhotoMode(TPhotoMode Value) {
    if (Value == FPhotoMode) return;
    // Set before the page is opened, because the layout inside RunScreenAction already reads it.
    // If opening fails, the mode goes back to pmScroll.
    FPhotoMode = Value;
    // Keeps a grid that is still being drawn from going on after the mode has changed.
    FGridTimer->stop();
    if (Value != pmScroll && !FScreen.Empty() && !FScreen.Current().IsPhotoPage()) {
        if (!RunScreenAction([this] { FScreen.OpenPhotographs(); })) {
            FPhotoMode = pmScroll;
            return;
        }
    }
    if (Value == pmThumbs) {
        SetFocusedField(-1);
        ClearControls();
        StartGrid();
    } else {
        DelayProc(100, [this] {
            LayoutPage();
            UpdateNavigation();
        });
    }
}

// On the photograph page a click saves the current record; elsewhere it saves the page and may
// then open the grid.
void TInputScreenForm::CameraClick() {
    if (DelayedProcPending() || FScreen.Empty()) return;
    if (FScreen.Current().IsPhotoPage()) {
        RunScreenAction([this] { FScreen.Current().Save(esmNext); });
        return;
    }
    // A new record gets its id, so that photographs can be linked to it.
    if (!RunScreenAction([this] { FScreen.Current().Save(esmCreate); })) return;
    TEntryPage& page = FScreen.Current();
    TTarvikSQLite* db = page.Connection();
    if (!db) return;
    const int64_t count = EntryPhotoCount(*db, page.FeatureId(), page.ComponentId());
    // In scroll mode a single photograph is already visible under the fields, so the grid opens
    // from two upwards. In the other modes one is enough.
    if (count > 0 && (FPhotoMode != pmScroll || count >= 2)) {
        // SetPhotoMode returns at once when the mode is unchanged, so the mode is reset to make
        // sure that the grid is started.
        FPhotoMode = pmScroll;
        SetPhotoMode(pmThumbs);
        UpdateNavigation();
    }
}

// On the photograph page the records are refreshed before RowCount is read, so that the move goes
// to the last row: 4 when there are five. Other pages are laid out again, which renews the count
// and the thumbnail.
void TInputScreenForm::PhotoAdded() {
    if (FScreen.Empty()) return;
    TEntryPage& page = FScreen.Current();
    if (page.IsPhotoPage() && page.Records()) {
        RunScreenAction([&] {
            page.ReloadValues();
            page.Records()->Refresh();
            page.MoveToRecord(page.Records()->RowCount - 1);
        });
        return;
    }
    LayoutPage();
}

// Waits for a pause of 100 ms in the resizing, then lays out fields and captions for the new
// width. An empty form has nothing to lay out.
void TInputScreenForm::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    if (!FScreen.Empty()) DelayProc(100, [this] {
            LayoutPage();
            UpdateNavigation();
        });
}

}  // namespace tarvik
