/*
 * Builds the bitmap and JPEG settings dialogs and ties their widgets to a settings object,
 * FSettings, that does the calculating. A user action goes to a method or flag of FSettings, and
 * where other values may follow, ShowValues then writes the whole state back into the widgets.
 * That writing back blocks the widgets' signals, so it does not count as a new action. The
 * showEvent methods call FormShow, and until then typed text is only stored and moves no other
 * size or resolution. The free functions at the top build the parts that the dialogs share.
 */
#include "app/ImageSettingsForms.h"

#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"
#include "platform/os/Translation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <string>

namespace tarvik {

namespace {

QString ImageTr(const char* Text) { return QString::fromStdString(Translate(Text)); }

// Text is only what the box holds until the first ShowValues; it is not translated.
QLineEdit* ImageBox(QWidget* Parent, const char* Name, const char* Text) {
    auto* e = new QLineEdit(QString::fromLatin1(Text), Parent);
    e->setObjectName(QString::fromLatin1(Name));
    e->setMaximumWidth(90);
    return e;
}

// An equal text is left alone because setText moves the cursor to the end, which would disturb the
// box being typed in at every key. The blocker keeps textChanged from going out.
void ImageSetText(QLineEdit* Edit, const std::string& Text) {
    if (Edit->text().toStdString() == Text) return;
    const QSignalBlocker block(Edit);
    Edit->setText(QString::fromStdString(Text));
}

// The blocker holds back toggled; clicked, which the dialogs listen to, comes from the user's
// click and not from setChecked.
void ImageSetCheck(QAbstractButton* Button, bool Value) {
    const QSignalBlocker block(Button);
    Button->setChecked(Value);
}

// Width and height boxes in a group, with a unit label after them; Extra goes below.
QGroupBox* ImageSizeGroup(QWidget* Parent, const char* Caption, QWidget* W, QWidget* H, QWidget* Unit,
                          QWidget* Extra = nullptr) {
    auto* g = new QGroupBox(ImageTr(Caption), Parent);
    auto* l = new QGridLayout(g);
    // The labels' shortcuts go to their boxes (and show underlined, not as "&").
    auto label = [g](const char* Caption, QWidget* Box) {
        auto* c = new QLabel(ImageTr(Caption), g);
        auto* edit = qobject_cast<QLineEdit*>(Box);
        // Box is either the line edit itself, as in the JPEG dialog, or the ImageUpDown wrapper
        // around it, as in the bitmap dialog. In the second case the edit is looked up among the
        // wrapper's children, so it must have been laid into the wrapper before.
        c->setBuddy(edit ? edit : Box->findChild<QLineEdit*>());
        return c;
    };
    l->addWidget(label("&Width:", W), 0, 0);
    l->addWidget(W, 0, 1);
    l->addWidget(label("&Height:", H), 1, 0);
    l->addWidget(H, 1, 1);
    if (Unit) l->addWidget(Unit, 0, 2, 2, 1);
    if (Extra) l->addWidget(Extra, 2, 0, 1, 3);
    return g;
}

// The box with a pair of arrow buttons ("<Name>Up", "<Name>Down") beside it; a press (held, it
// repeats) steps by one.
QWidget* ImageUpDown(QWidget* Parent, QLineEdit* Edit, const char* Name, const std::function<void(int)>& Step) {
    auto* w = new QWidget(Parent);
    w->setObjectName(QString::fromLatin1(Name));
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Adding the edit to this layout makes it a child of w, which is how ImageSizeGroup finds it
    // for the label.
    row->addWidget(Edit);
    auto* arrows = new QVBoxLayout();
    arrows->setSpacing(0);
    const std::string name = Name;
    for (const int delta : {1, -1}) {
        auto* b = new QToolButton(w);
        b->setObjectName(QString::fromStdString(name + (delta > 0 ? "Up" : "Down")));
        b->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
        b->setAutoRepeat(true);
        // Pressing an arrow leaves the keyboard focus where it was, and Tab goes from box to box
        // without stopping at the arrows.
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(16, 11);
        // Step is captured by copy, since the reference parameter is gone by the time a button is
        // pressed.
        OnClick(b, w, [Step, delta] { Step(delta); });
        arrows->addWidget(b);
    }
    row->addLayout(arrows);
    row->addStretch();
    return w;
}

// Both buttons only end the dialog with a result. Nothing here puts the settings back on Cancel,
// so the caller has to go by the result before using them.
QDialogButtonBox* ImageButtons(QDialog* Form) {
    auto* b = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Form);
    b->button(QDialogButtonBox::Ok)->setObjectName("Button1");
    b->button(QDialogButtonBox::Ok)->setDefault(true);
    b->button(QDialogButtonBox::Cancel)->setObjectName("Button2");
    QObject::connect(b, &QDialogButtonBox::accepted, Form, &QDialog::accept);
    QObject::connect(b, &QDialogButtonBox::rejected, Form, &QDialog::reject);
    return b;
}

}  // namespace

// ---------------- bitmap ----------------

TBitmapSettingsForm::TBitmapSettingsForm(QWidget* Parent) : QDialog(Parent) {
    // The texts and ticks given here agree with the starting values of TBitmapSettings: "1" for
    // sizes, "0" for resolution, millimetres, and both check boxes on. Change them together.
    setObjectName("BitmapSettingsForm");
    setWindowTitle(ImageTr("Bitmap settings"));
    PWidthEdit = ImageBox(this, "PWidthEdit", "1");
    PHeightEdit = ImageBox(this, "PHeightEdit", "1");
    AWidthEdit = ImageBox(this, "AWidthEdit", "1");
    AHeightEdit = ImageBox(this, "AHeightEdit", "1");
    HDPIEdit = ImageBox(this, "HDPIEdit", "0");
    VDPIEdit = ImageBox(this, "VDPIEdit", "0");
    MmRadio = new QRadioButton(ImageTr("millimeters"), this);
    MmRadio->setObjectName("MmRadio");
    MmRadio->setChecked(true);
    InRadio = new QRadioButton(ImageTr("inches"), this);
    InRadio->setObjectName("InRadio");
    AspectCheck = new QCheckBox(ImageTr("Maintain aspect ratio"), this);
    AspectCheck->setObjectName("AspectCheck");
    AspectCheck->setChecked(true);
    SameValuesCheck = new QCheckBox(ImageTr("Same values"), this);
    SameValuesCheck->setObjectName("SameValuesCheck");
    SameValuesCheck->setChecked(true);

    auto* units = new QWidget(this);
    auto* ul = new QVBoxLayout(units);
    // Laying both radio buttons into one widget makes them siblings, and Qt lets only one of a set
    // of sibling radio buttons be checked.
    ul->addWidget(MmRadio);
    ul->addWidget(InRadio);
    using TUpDown = TBitmapSettings::TUpDown;
    // Wraps one box with its arrows. The inner lambda holds Which by value because it outlives
    // this constructor; a press may move other quantities too, hence the full ShowValues.
    auto upDown = [this](QLineEdit* Edit, const char* Name, TUpDown Which) {
        return ImageUpDown(this, Edit, Name, [this, Which](int Delta) {
            FSettings.UpDownClick(Which, Delta);
            ShowValues();
        });
    };
    QWidget* pw = upDown(PWidthEdit, "PWidth", TUpDown::PWidth);
    QWidget* ph = upDown(PHeightEdit, "PHeight", TUpDown::PHeight);
    QWidget* aw = upDown(AWidthEdit, "AWidth", TUpDown::AWidth);
    QWidget* ah = upDown(AHeightEdit, "AHeight", TUpDown::AHeight);
    QWidget* hd = upDown(HDPIEdit, "HDPI", TUpDown::HDPI);
    QWidget* vd = upDown(VDPIEdit, "VDPI", TUpDown::VDPI);
    auto* layout = new QVBoxLayout(this);
    // The label is created without a parent; the group's layout gives it one and with it an owner.
    // The same goes for the "dpi" label below.
    layout->addWidget(ImageSizeGroup(this, "Physical size", pw, ph, new QLabel(ImageTr("pixels"))));
    layout->addWidget(ImageSizeGroup(this, "Actual size", aw, ah, units, AspectCheck));
    layout->addWidget(ImageSizeGroup(this, "Resolution", hd, vd, new QLabel(ImageTr("dpi")), SameValuesCheck));
    layout->addWidget(ImageButtons(this));

    auto edit = [this](QLineEdit* E, void (TBitmapSettings::*Handler)(const std::string&)) {
        // textEdited is sent for the user's own editing and not for setText, so the texts that
        // ShowValues writes do not come back here as input.
        QObject::connect(E, &QLineEdit::textEdited, this, [this, Handler](const QString& T) {
            (FSettings.*Handler)(T.toStdString());
            ShowValues();
        });
    };
    edit(PWidthEdit, &TBitmapSettings::PWidthEditChange);
    edit(PHeightEdit, &TBitmapSettings::PHeightEditChange);
    edit(AWidthEdit, &TBitmapSettings::AWidthEditChange);
    edit(AHeightEdit, &TBitmapSettings::AHeightEditChange);
    edit(HDPIEdit, &TBitmapSettings::HDPIEditChange);
    edit(VDPIEdit, &TBitmapSettings::VDPIEditChange);
    QObject::connect(MmRadio, &QRadioButton::clicked, this, [this] {
        FSettings.MmRadioClick();
        ShowValues();
    });
    QObject::connect(InRadio, &QRadioButton::clicked, this, [this] {
        FSettings.InRadioClick();
        ShowValues();
    });
    // Both ticks are copied before AspectCheckClick, because the setters it runs read both flags.
    // If the aspect box is off it returns at once, and the new flags count from the next change
    // on.
    auto checks = [this] {
        FSettings.AspectCheck = AspectCheck->isChecked();
        FSettings.SameValues = SameValuesCheck->isChecked();
        FSettings.AspectCheckClick();
        ShowValues();
    };
    QObject::connect(AspectCheck, &QCheckBox::clicked, this, checks);
    QObject::connect(SameValuesCheck, &QCheckBox::clicked, this, checks);
}

// Writes everything, since one typed number can move several others. With 254 mm of width, typing
// 1000 pixels sets the resolution to 100, and "Same values" carries that on to the vertical box
// and the pixel height. The typed box already holds its own text and is skipped by ImageSetText.
void TBitmapSettingsForm::ShowValues() {
    ImageSetText(PWidthEdit, FSettings.PWidthText);
    ImageSetText(PHeightEdit, FSettings.PHeightText);
    ImageSetText(AWidthEdit, FSettings.AWidthText);
    ImageSetText(AHeightEdit, FSettings.AHeightText);
    ImageSetText(HDPIEdit, FSettings.HDPIText);
    ImageSetText(VDPIEdit, FSettings.VDPIText);
    ImageSetCheck(MmRadio, FSettings.Millimeters);
    ImageSetCheck(InRadio, !FSettings.Millimeters);
    ImageSetCheck(AspectCheck, FSettings.AspectCheck);
    ImageSetCheck(SameValuesCheck, FSettings.SameValues);
}

// FormShow takes the aspect ratio from the sizes held at this moment, so they must be set before
// the dialog is shown. ShowValues comes last to replace the constructor's texts with the real
// ones.
void TBitmapSettingsForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    PlaceFormAtCursor(this);
    FSettings.FormShow();
    ShowValues();
}

// ---------------- JPEG ----------------

TJpegSettingsForm::TJpegSettingsForm(QWidget* Parent) : QDialog(Parent) {
    // The size and resolution boxes start empty, as their texts in TJpegSettings do; ShowValues
    // fills them when the dialog is shown.
    setObjectName("JpegSettingsForm");
    setWindowTitle(ImageTr("JPEG settings"));
    PWidthEdit = ImageBox(this, "PWidthEdit", "");
    PHeightEdit = ImageBox(this, "PHeightEdit", "");
    AWidthEdit = ImageBox(this, "AWidthEdit", "");
    AHeightEdit = ImageBox(this, "AHeightEdit", "");
    HDPIEdit = ImageBox(this, "HDPIEdit", "");
    VDPIEdit = ImageBox(this, "VDPIEdit", "");
    // Of the three "Fixed" boxes the one for pixels starts off and the other two on, as in
    // TJpegSettings, so at first the pixels follow a new printed size or resolution.
    PSizeFixCheck = new QCheckBox(ImageTr("Fixed"), this);
    PSizeFixCheck->setObjectName("PSizeFixCheck");
    ASizeFixCheck = new QCheckBox(ImageTr("Fixed"), this);
    ASizeFixCheck->setObjectName("ASizeFixCheck");
    ASizeFixCheck->setChecked(true);
    DPIFixCheck = new QCheckBox(ImageTr("Fixed"), this);
    DPIFixCheck->setObjectName("DPIFixCheck");
    DPIFixCheck->setChecked(true);
    MmRadio = new QRadioButton(ImageTr("millimeters"), this);
    MmRadio->setObjectName("MmRadio");
    MmRadio->setChecked(true);
    InRadio = new QRadioButton(ImageTr("inches"), this);
    InRadio->setObjectName("InRadio");
    AspectCheck = new QCheckBox(ImageTr("&Maintain aspect ratio"), this);
    AspectCheck->setObjectName("AspectCheck");
    AspectCheck->setChecked(true);
    QualityTrack = new QSlider(Qt::Horizontal, this);
    QualityTrack->setObjectName("QualityTrack");
    QualityTrack->setRange(0, 100);
    QualityTrack->setTickInterval(10);
    QualityTrack->setTickPosition(QSlider::TicksBelow);
    // Set before valueChanged is connected below, so no handler runs; 85 is also the starting
    // QualityPos.
    QualityTrack->setValue(85);
    QualityEdit = ImageBox(this, "QualityEdit", "85");
    ProgressiveCheck = new QCheckBox(ImageTr("Progressive"), this);
    ProgressiveCheck->setObjectName("ProgressiveCheck");
    SubSamplingCombo = new QComboBox(this);
    SubSamplingCombo->setObjectName("SubSamplingCombo");
    // The order of the items is the meaning of SubSamplingIndex: 0 is "None", 1 is "4:1:1" and 2
    // is "4:2:2". An item put in between would shift the stored values.
    SubSamplingCombo->addItems({ImageTr("None"), QStringLiteral("4:1:1"), QStringLiteral("4:2:2")});
    SubSamplingCombo->setCurrentIndex(0);
    WorldFileCheck = new QCheckBox(ImageTr("Create world file (.JGW)"), this);
    WorldFileCheck->setObjectName("WorldFileCheck");

    auto* pixels = new QWidget(this);
    auto* pl = new QVBoxLayout(pixels);
    pl->addWidget(new QLabel(ImageTr("pixels"), pixels));
    auto* units = new QWidget(this);
    auto* ul = new QVBoxLayout(units);
    ul->addWidget(MmRadio);
    ul->addWidget(InRadio);
    auto* compression = new QGroupBox(ImageTr("Compression"), this);
    auto* cl = new QGridLayout(compression);
    cl->addWidget(new QLabel(QStringLiteral("0"), compression), 0, 0);
    cl->addWidget(QualityTrack, 0, 1);
    cl->addWidget(new QLabel(QStringLiteral("100"), compression), 0, 2);
    cl->addWidget(QualityEdit, 0, 3);
    cl->addWidget(ProgressiveCheck, 1, 0, 1, 2);
    cl->addWidget(new QLabel(ImageTr("Subsampling:"), compression), 2, 0);
    cl->addWidget(SubSamplingCombo, 2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ImageSizeGroup(this, "Physical size", PWidthEdit, PHeightEdit, pixels, PSizeFixCheck));
    layout->addWidget(ImageSizeGroup(this, "Actual size", AWidthEdit, AHeightEdit, units, ASizeFixCheck));
    layout->addWidget(ImageSizeGroup(this, "Resolution", HDPIEdit, VDPIEdit, new QLabel(ImageTr("dpi")), DPIFixCheck));
    layout->addWidget(AspectCheck);
    layout->addWidget(compression);
    layout->addWidget(WorldFileCheck);
    layout->addWidget(ImageButtons(this));

    auto edit = [this](QLineEdit* E, void (TJpegSettings::*Handler)(const std::string&)) {
        QObject::connect(E, &QLineEdit::textEdited, this, [this, Handler](const QString& T) {
            (FSettings.*Handler)(T.toStdString());
            ShowValues();
        });
    };
    edit(PWidthEdit, &TJpegSettings::PWidthEditChange);
    edit(PHeightEdit, &TJpegSettings::PHeightEditChange);
    edit(AWidthEdit, &TJpegSettings::AWidthEditChange);
    edit(AHeightEdit, &TJpegSettings::AHeightEditChange);
    edit(HDPIEdit, &TJpegSettings::HDPIEditChange);
    edit(VDPIEdit, &TJpegSettings::VDPIEditChange);
    // The quality box takes the same path as the sizes. Typing "150" makes QualityText "100", and
    // ShowValues then corrects the box and moves the slider.
    edit(QualityEdit, &TJpegSettings::QualityEditChange);
    // Unlike textEdited, valueChanged is also sent when code moves the slider, which is why
    // ShowValues blocks it there.
    QObject::connect(QualityTrack, &QSlider::valueChanged, this, [this](int V) {
        FSettings.QualityTrackChange(V);
        ShowValues();
    });
    QObject::connect(MmRadio, &QRadioButton::clicked, this, [this] {
        FSettings.MmRadioClick();
        ShowValues();
    });
    QObject::connect(InRadio, &QRadioButton::clicked, this, [this] {
        FSettings.InRadioClick();
        ShowValues();
    });
    // Copies all six ticks whichever box was clicked, and recalculates nothing by itself. A new
    // "Fixed" tick therefore takes effect with the next calculation, when UpdateWidthValues and
    // UpdateHeightValues read the flags.
    auto fixes = [this] {
        FSettings.PSizeFix = PSizeFixCheck->isChecked();
        FSettings.ASizeFix = ASizeFixCheck->isChecked();
        FSettings.DPIFix = DPIFixCheck->isChecked();
        FSettings.ProgressiveCheck = ProgressiveCheck->isChecked();
        FSettings.WorldFileCheck = WorldFileCheck->isChecked();
        FSettings.AspectCheck = AspectCheck->isChecked();
    };
    for (QCheckBox* c : {PSizeFixCheck, ASizeFixCheck, DPIFixCheck, ProgressiveCheck})
        QObject::connect(c, &QCheckBox::clicked, this, fixes);
    for (QCheckBox* c : {AspectCheck, WorldFileCheck})
        QObject::connect(c, &QCheckBox::clicked, this, [this, fixes] {
            // The flags have to be copied first, because AspectCheckClick looks at AspectCheck and
            // its setters look at the fix flags.
            fixes();
            FSettings.AspectCheckClick();
            ShowValues();
        });
    // No other value depends on the subsampling, so the index is stored without a ShowValues.
    QObject::connect(SubSamplingCombo, &QComboBox::currentIndexChanged, this,
                     [this](int I) { FSettings.SubSamplingIndex = I; });
}

void TJpegSettingsForm::ShowValues() {
    ImageSetText(PWidthEdit, FSettings.PWidthText);
    ImageSetText(PHeightEdit, FSettings.PHeightText);
    ImageSetText(AWidthEdit, FSettings.AWidthText);
    ImageSetText(AHeightEdit, FSettings.AHeightText);
    ImageSetText(HDPIEdit, FSettings.HDPIText);
    ImageSetText(VDPIEdit, FSettings.VDPIText);
    ImageSetText(QualityEdit, FSettings.QualityText);
    {
        // Without the blocker, clearing the quality box would move the slider to 0, valueChanged
        // would set the text to "0", and the box the user had just emptied would be filled again.
        const QSignalBlocker block(QualityTrack);
        QualityTrack->setValue(FSettings.QualityPos);
    }
    ImageSetCheck(MmRadio, FSettings.Millimeters);
    ImageSetCheck(InRadio, !FSettings.Millimeters);
    ImageSetCheck(PSizeFixCheck, FSettings.PSizeFix);
    ImageSetCheck(ASizeFixCheck, FSettings.ASizeFix);
    ImageSetCheck(DPIFixCheck, FSettings.DPIFix);
    ImageSetCheck(AspectCheck, FSettings.AspectCheck);
    ImageSetCheck(ProgressiveCheck, FSettings.ProgressiveCheck);
    ImageSetCheck(WorldFileCheck, FSettings.WorldFileCheck);
    // This blocker lasts to the end of the method; setCurrentIndex would otherwise send
    // currentIndexChanged.
    const QSignalBlocker block(SubSamplingCombo);
    SubSamplingCombo->setCurrentIndex(FSettings.SubSamplingIndex);
}

// FormShow takes two ratios here, one of the pixel size and one of the resolution, so both pairs
// must be set before the dialog is shown.
void TJpegSettingsForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    PlaceFormAtCursor(this);
    FSettings.FormShow();
    ShowValues();
}

}  // namespace tarvik
