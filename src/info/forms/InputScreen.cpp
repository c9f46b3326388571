#include "info/forms/InputScreen.h"

#include "data/SQLiteCursor.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "info/EntryFields.h"
#include "info/EntryPhotos.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/DateUtils.h"
#include "project/Project.h"
#include "projectdb/DataEntry.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSizePolicy>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarvik {

namespace {

QFont EntryItemFont(const QFont& base, uint32_t appearance) {
    QFont f = base;
    f.setBold(appearance & eloBold);
    f.setItalic(appearance & eloItalic);
    f.setUnderline(appearance & eloUnderline);
    if (appearance & eloBig) f.setPointSize(11);
    return f;
}

bool EntryIsBoolean(const TEntryField& f) { return f.Column && f.Column->ColumnType == ctBoolean; }
bool EntryIsBlob(const TEntryField& f) { return f.Column && f.Column->ColumnType == ctBLOB; }

}  // namespace

TInputScreenForm::TInputScreenForm(QWidget* Parent) : QWidget(Parent) {
    setObjectName("InputScreenForm");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* top = new QWidget(this);
    top->setObjectName("TopPanel");
    top->setAutoFillBackground(true);
    QPalette white = top->palette();
    white.setColor(QPalette::Window, Qt::white);
    top->setPalette(white);
    auto* topRow = new QHBoxLayout(top);
    FFeatureLabel = new QLabel("Feature class", top);
    FFeatureLabel->setObjectName("FeatureLabel");
    QFont bold = FFeatureLabel->font();
    bold.setBold(true);
    FFeatureLabel->setFont(bold);
    FPhotoCountLabel = new QLabel(top);
    FPhotoCountLabel->setObjectName("PhotoCountLabel");
    FPhotoCountLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    topRow->addWidget(FFeatureLabel, 1);
    topRow->addWidget(FPhotoCountLabel);
    layout->addWidget(top);

    FScrollBox = new QScrollArea(this);
    FScrollBox->setObjectName("ScrollBox");
    FScrollBox->setFrameShape(QFrame::NoFrame);
    FScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FClientPanel = new QWidget;
    FClientPanel->setObjectName("ClientPanel");
    FScrollBox->setWidget(FClientPanel);
    layout->addWidget(FScrollBox, 1);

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
    menuRow->addWidget(FBackBtn);
    menuRow->addStretch(1);
    menuRow->addWidget(FNextBtn);
    layout->addWidget(menu);
    QObject::connect(FNextBtn, &QPushButton::clicked, this, [this] { SavePage(); });
    QObject::connect(FBackBtn, &QPushButton::clicked, this, [this] { CancelPage(); });
    UpdateButtons();
}

TInputScreenForm::~TInputScreenForm() = default;

void TInputScreenForm::Update() {
    QWidget* host = parentWidget();
    if ((host && !host->isVisible()) || (host && host->parentWidget() && !host->parentWidget()->isVisible())) return;
    // The shown feature's changes are saved before another is shown; a failure keeps it.
    if (FPage.FeatureId() > 0 && FPage.PageChanged() && !SavePage()) return;
    TGeoFeature* feature = nullptr;
    int64_t id = 0;
    if (FMap && FMap->Selections().Count() > 0) {
        TSelection* first = FMap->Selections().GetItem(0);
        feature = first->GeoFeature();
        if (TEntity* e = first->Entity()) id = e->GetId();
    }
    auto* cls = feature ? dynamic_cast<TTarvikClass*>(feature->TarvikClass()) : nullptr;
    TTarvikSQLite* db = feature ? feature->ProjectDatabase() : nullptr;
    if (!cls || cls->ClassId <= 0 || !db || id <= 0) {
        FPage.Clear();
        FFeatureLabel->setText("Feature class");
        FPhotoCountLabel->clear();
        ClearControls();
        UpdateButtons();
        return;
    }
    TProject* project = FMap->Project();
    FPage.Load(*db, cls, project ? project->ActiveProfile() : db->ActiveProfile, id, project);
    FFeatureLabel->setText(QStr(cls->Name + " " + std::to_string(id)));
    FPhotoCountLabel->setText(QString::number(EntryPhotoCount(*db, id, 0)));
    LayoutPage();
}

void TInputScreenForm::ClearControls() {
    SetFocusedField(-1);
    for (QObject* child : FClientPanel->children())
        if (auto* w = qobject_cast<QWidget*>(child)) w->deleteLater();
    FValueLabels.clear();
    FCheckBoxes.clear();
}

void TInputScreenForm::LayoutPage() {
    ClearControls();
    FClientPanel->resize(std::max(40, FScrollBox->viewport()->width()), FClientPanel->height());
    const QFont base = font();
    const QFontMetrics fm(base);
    auto& fields = FPage.Fields();
    std::vector<TEntryLayoutItem> items(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        const TEntryField& f = fields[i];
        const TAttribute* a = f.Attribute;
        TEntryLayoutItem& item = items[i];
        item.Appearance = static_cast<uint32_t>(a->Appearance().Mask());
        item.LeadingSpace = a->LeadingSpace();
        const QFontMetrics ifm(EntryItemFont(base, item.Appearance));
        const QString heading = QStr(a->Heading());
        if (a->EntryType() == TAttributeType::atHeader) {
            item.Kind = TEntryLayoutItem::ekHeader;
            item.HeadingWidth = ifm.horizontalAdvance(heading);
        } else if (!f.Column) {
            item.Kind = TEntryLayoutItem::ekNothing;
        } else if (EntryIsBlob(f)) {
            item.Kind = TEntryLayoutItem::ekBlob;
            item.HeadingWidth = fm.horizontalAdvance(heading);
        } else if (EntryIsBoolean(f)) {
            item.Kind = TEntryLayoutItem::ekCheckBox;
            item.HeadingWidth = fm.horizontalAdvance(heading);
            item.BoxWidth = ifm.horizontalAdvance(heading) * ((item.Appearance & eloBold) ? 120 : 100) / 100 + 24;
        } else {
            item.Kind = TEntryLayoutItem::ekValue;
            item.HeadingWidth = ifm.horizontalAdvance(heading + ":");
            item.ValueWidth = fm.horizontalAdvance(QStr(f.NewValue)) + 8;
        }
    }
    const TEntryLayout layout = LayoutEntryPage(items, FClientPanel->width() - 20, fm.height());
    const int h = fm.height() * 4 / 3;
    FValueLabels.assign(fields.size(), nullptr);
    FCheckBoxes.assign(fields.size(), nullptr);
    FValuesLoading = true;
    for (size_t i = 0; i < fields.size(); ++i) {
        const TEntryField& f = fields[i];
        const TEntryLayoutPlace& p = layout.Places[i];
        const QFont itemFont = EntryItemFont(base, items[i].Appearance);
        switch (items[i].Kind) {
        case TEntryLayoutItem::ekHeader:
        case TEntryLayoutItem::ekBlob: {
            auto* l = new QLabel(QStr(f.Attribute->Heading()), FClientPanel);
            l->setFont(itemFont);
            l->move(p.Left, p.Top);
            l->show();
            break;
        }
        case TEntryLayoutItem::ekCheckBox: {
            auto* box = new QCheckBox(QStr(f.Attribute->Heading()), FClientPanel);
            box->setFont(itemFont);
            box->setChecked(f.NewValue == "1");
            box->setEnabled(!f.Attribute->Readonly());
            box->setGeometry(p.Left, p.Top, p.Width, 20);
            box->show();
            QObject::connect(box, &QCheckBox::toggled, this, [this, i](bool on) {
                if (!FValuesLoading) FieldValueChanged(static_cast<int>(i), on ? "1" : "0");
            });
            FCheckBoxes[i] = box;
            break;
        }
        case TEntryLayoutItem::ekValue: {
            auto* l = new QLabel(QStr(f.Attribute->Heading() + ":"), FClientPanel);
            l->setFont(itemFont);
            l->move(p.Left, p.Top);
            l->show();
            auto* v = new QLabel(QStr(f.NewValue), FClientPanel);
            QFont vf = base;
            vf.setBold(true);
            v->setFont(vf);
            v->setAutoFillBackground(true);
            QPalette pal = v->palette();
            // A carried-over value shows light yellow until it is saved.
            const bool carried = f.Attribute->RememberLast() && f.Changed();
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
        case TEntryLayoutItem::ekLink:
        case TEntryLayoutItem::ekNothing:
            break;
        }
    }
    FValuesLoading = false;
    FClientPanel->resize(FClientPanel->width(), layout.Bottom + 4);
    UpdateButtons();
}

bool TInputScreenForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::MouseButtonRelease) {
        const QVariant index = Watched->property("entryField");
        if (index.isValid()) {
            SetFocusedField(index.toInt());
            return true;
        }
    }
    if (Watched == FEditor && Event->type() == QEvent::KeyPress && FFocusedField >= 0) {
        auto* key = static_cast<QKeyEvent*>(Event);
        const QString text = key->text();
        const TEntryField& f = FPage.Fields()[FFocusedField];
        if (!text.isEmpty() && f.Column && text.at(0).isPrint()) {
            const std::string current = FEditor->text().toStdString();
            if (!EntryKeyAccepted(f.Column->ColumnAffinity, current, static_cast<size_t>(FEditor->cursorPosition()),
                                  text.at(0).unicode(), FormatSettings().DecimalSeparator))
                return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

void TInputScreenForm::SetFocusedField(int Index) {
    if (Index == FFocusedField && (Index < 0 || FEditor)) return;
    if (FEditor) {
        FEditor->removeEventFilter(this);
        FEditor->deleteLater();
        FEditor = nullptr;
    }
    FFocusedField = -1;
    if (Index < 0 || Index >= static_cast<int>(FValueLabels.size()) || !FValueLabels[Index]) return;
    const TEntryField& f = FPage.Fields()[Index];
    if (f.Attribute->Readonly()) return;
    FFocusedField = Index;
    QLabel* label = FValueLabels[Index];
    FEditor = new QLineEdit(QStr(f.NewValue), FClientPanel);
    FEditor->setObjectName("ValueEdit");
    FEditor->setGeometry(label->x() - 2, label->y() - 2, label->width() + 4, 22);
    FEditor->installEventFilter(this);
    QObject::connect(FEditor, &QLineEdit::textEdited, this,
                     [this, Index](const QString& text) { FieldValueChanged(Index, text.toStdString()); });
    FEditor->show();
    FEditor->setFocus();
}

void TInputScreenForm::FieldValueChanged(int Index, const std::string& Value) {
    TEntryField& f = FPage.Fields()[Index];
    f.NewValue = Value;
    if (f.Column) CurrentFieldValues()[f.Column->Name] = Value;
    if (Index < static_cast<int>(FValueLabels.size()) && FValueLabels[Index]) FValueLabels[Index]->setText(QStr(Value));
    UpdateButtons();
}

void TInputScreenForm::UpdateButtons() { FNextBtn->setEnabled(FPage.PageChanged()); }

bool TInputScreenForm::SavePage() {
    SetFocusedField(-1);
    try {
        FPage.Save();
    } catch (const Exception& e) {
        MessageDlg(e.Message(), mtError, mbOK);
        UpdateButtons();
        return false;
    }
    LayoutPage();
    return true;
}

void TInputScreenForm::CancelPage() {
    SetFocusedField(-1);
    FPage.Cancel();
    LayoutPage();
}

void TInputScreenForm::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    if (FPage.FeatureId() > 0) LayoutPage();
}

}  // namespace tarvik
