/*
 * Builds the controls that several layout dialogs share and copies values between them and the
 * plain model structs. Filling a list and reading it back match entries by position, so neither
 * side may be reordered in between. The font page decides at construction which colour control and
 * size radios exist, and its Load and Store test those pointers to follow the same choice. Menus
 * are built afresh for each use and report a choice by its index.
 */
#include "layout/forms/LayoutFormWidgets.h"

#include "dialogs/forms/ColourPicker.h"
#include "dialogs/forms/FontCombo.h"
#include "layout/ContentDialogs.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtCanvas.h"
#include "platform/os/UIServices.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tarvik {

void FillCombo(QComboBox* Combo, const std::vector<std::string>& Items) {
    Combo->clear();
    for (const std::string& item : Items) Combo->addItem(Q(item));
}

// ---- frame codes ----

namespace {

// A short piece of a frame side drawn with the code's lines.
QPixmap LayoutFrameCodePicture(int Code) {
    QPixmap picture(48, 14);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    auto line = [&painter](int Y, int Width) {
        painter.fillRect(QRect(2, Y, 44, Width), Qt::black);
    };
    // Codes 3 and 4 mirror each other: 3 draws a thin line at row 3 and a thick one over rows 7 to
    // 9, 4 a thick one over rows 3 to 5 and a thin one at row 9. Code 0 and unknown codes leave
    // the picture blank.
    switch (Code) {
        case 1: line(6, 1); break;
        case 2: line(4, 1); line(9, 1); break;
        case 3: line(3, 1); line(7, 3); break;
        case 4: line(3, 3); line(9, 1); break;
        default: break;
    }
    return picture;
}

}  // namespace

TFrameCodeCombo::TFrameCodeCombo(QWidget* Parent) : QComboBox(Parent) {
    setIconSize(QSize(48, 14));
    // Items are added in code order, so the item index is the frame code; the forms pass
    // currentIndex() on as the code and would break if an item were inserted or sorted.
    for (int code = 0; code <= 4; ++code) addItem(QIcon(LayoutFrameCodePicture(code)), QString());
}

// ---- colour button ----

TColourMenuButton::TColourMenuButton(QWidget* Parent) : QPushButton(Parent) {
    auto* menu = new QMenu(this);
    OnCommand(menu->addAction("No colour"), this, [this] { SetColour(KNoColor); });
    OnCommand(menu->addAction("More..."), this, [this] { SetColour(PickColour(FColour)); });
    setMenu(menu);
    // FColour already holds KNoColor, but without this call the button would have neither text nor
    // sample until the first colour is set.
    SetColour(KNoColor);
}

void TColourMenuButton::SetColour(TColor Value) {
    FColour = Value;
    QPixmap sample(24, 12);
    if (Value == KNoColor) {
        sample.fill(Qt::white);
        setText("No colour");
    } else {
        sample.fill(ToQColor(Value));
        setText(QString());
    }
    setIcon(QIcon(sample));
}

// ---- font page ----

TContentFontPage::TContentFontPage(bool WithSizeRadios, QWidget* Parent, bool WithColourMenu) : QWidget(Parent) {
    auto* form = new QFormLayout(this);
    TypefaceCombo = new TFontComboBox;
    form->addRow("Typeface:", TypefaceCombo);
    if (WithColourMenu) {
        ColourButton = new TColourMenuButton;
        form->addRow("Text colour:", ColourButton);
    } else {
        ColourSwatch = new TColourSwatch;
        form->addRow("Text colour:", ColourSwatch);
    }
    auto* styles = new QHBoxLayout;
    BoldCheck = new QCheckBox("Bold");
    ItalicCheck = new QCheckBox("Italic");
    UnderlineCheck = new QCheckBox("Underline");
    styles->addWidget(BoldCheck);
    styles->addWidget(ItalicCheck);
    styles->addWidget(UnderlineCheck);
    form->addRow(styles);
    SizeEdit = new QLineEdit;
    auto* size = new QHBoxLayout;
    if (WithSizeRadios) {
        AutoRadio = new QRadioButton("Auto");
        FixedRadio = new QRadioButton("Fixed:");
        size->addWidget(AutoRadio);
        size->addWidget(FixedRadio);
        // A size typed in selects "Fixed:".
        connect(SizeEdit, &QLineEdit::textEdited, this, [this](const QString& Text) {
            // textEdited comes from typing and not from setText(), so Load can fill in a size
            // without switching "Auto" off. Blank text leaves the radios alone.
            if (!Text.trimmed().isEmpty()) FixedRadio->setChecked(true);
        });
    }
    size->addWidget(SizeEdit);
    size->addWidget(new QLabel("pt"));
    form->addRow("Text size:", size);
}

void TContentFontPage::Load(const TContentFontControls& Font) {
    TypefaceCombo->SetTypeface(Font.Typeface);
    // The constructor creates exactly one of the two colour controls, so one of these lines takes
    // effect.
    if (ColourSwatch) ColourSwatch->SetColour(Font.Colour);
    if (ColourButton) ColourButton->SetColour(Font.Colour);
    BoldCheck->setChecked(Font.Bold);
    ItalicCheck->setChecked(Font.Italic);
    UnderlineCheck->setChecked(Font.Underline);
    if (AutoRadio) {
        AutoRadio->setChecked(Font.AutoSize);
        // Needed as well as the line above: Qt refuses to uncheck the checked radio of an
        // exclusive group, so "Auto" is cleared only by checking "Fixed:".
        FixedRadio->setChecked(!Font.AutoSize);
    }
    SizeEdit->setText(Q(Font.Size));
}

void TContentFontPage::Store(TContentFontControls& Font) const {
    // An empty typeface in the list keeps the one Font already has.
    if (!TypefaceCombo->Typeface().empty()) Font.Typeface = TypefaceCombo->Typeface();
    Font.Colour = ColourSwatch ? ColourSwatch->Colour() : ColourButton->Colour();
    Font.Bold = BoldCheck->isChecked();
    Font.Italic = ItalicCheck->isChecked();
    Font.Underline = UnderlineCheck->isChecked();
    // Without the radios the size counts as fixed, whatever Font held before.
    Font.AutoSize = AutoRadio ? AutoRadio->isChecked() : false;
    Font.Size = S(SizeEdit->text());
}

// ---- views list ----

void FillViewsList(QListWidget* List, const std::vector<TLayoutViewItem>& Views) {
    List->clear();
    for (const TLayoutViewItem& view : Views) {
        auto* item = new QListWidgetItem(Q(view.Caption), List);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(view.Checked ? Qt::Checked : Qt::Unchecked);
    }
}

void ReadViewsList(QListWidget* List, std::vector<TLayoutViewItem>& Views) {
    // Stops at the shorter of the two, and writes nothing but Checked, so captions and surplus
    // views stay as they were.
    for (int i = 0; i < List->count() && i < static_cast<int>(Views.size()); ++i)
        Views[static_cast<size_t>(i)].Checked = List->item(i)->checkState() == Qt::Checked;
}

// ---- content menu ----

void ShowContentMenu(QWidget* Button, const std::vector<TContentMenuEntry>& Entries,
                     const std::function<void(size_t)>& Chosen) {
    QMenu menu(Button);
    for (size_t i = 0; i < Entries.size(); ++i) {
        QAction* action = menu.addAction(Q(Entries[i].Caption));
        // Chosen and i are captured by value, so each item keeps its own index after the loop has
        // moved on.
        OnCommand(action, Button, [Chosen, i] { Chosen(i); });
    }
    // The point is the button's lower left corner: for a button 24 pixels high, (0, 24) in its own
    // coordinates. exec() returns once the menu has closed, so the local menu outlives its use.
    menu.exec(Button->mapToGlobal(QPoint(0, Button->height())));
}

void ShowLayoutError(QWidget*, const std::string& Message) { MessageDlg(Message, mtWarning, mbOK); }

}  // namespace tarvik
