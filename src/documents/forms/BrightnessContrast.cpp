/*
 * Lays out two sliders, each with a text box that shows its value, above Apply and Cancel. The
 * dialog holds no picture and changes none: its owner reads the public sliders, calls UpdateEdits
 * to refresh the numbers and takes the result from accept or reject.
 */
#include "documents/forms/BrightnessContrast.h"

#include "documents/PictureGeometry.h"
#include "platform/gui/QtServices.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

namespace tarvik {

namespace {

// The range is symmetric, so 0 in the middle means no change and matches the "0" the edits start
// with.
QSlider* NewAdjustmentBar(QWidget* Parent) {
    auto* bar = new QSlider(Qt::Horizontal, Parent);
    bar->setRange(-64, 64);
    bar->setPageStep(4);
    bar->setTickPosition(QSlider::TicksBelow);
    bar->setTickInterval(16);
    return bar;
}

// Read-only, because the number follows the slider and typing could not move it back.
QLineEdit* NewAdjustmentEdit(QWidget* Parent) {
    auto* edit = new QLineEdit("0", Parent);
    edit->setReadOnly(true);
    edit->setFixedWidth(48);
    return edit;
}

}  // namespace

TBrightnessContrastForm::TBrightnessContrastForm(QWidget* Owner) : QDialog(Owner, Qt::Tool) {
    setWindowTitle("Adjust brightness & contrast");
    BrightnessBar = NewAdjustmentBar(this);
    ContrastBar = NewAdjustmentBar(this);
    BrightnessEdit = NewAdjustmentEdit(this);
    ContrastEdit = NewAdjustmentEdit(this);
    ApplyButton = new QPushButton("Apply", this);
    ApplyButton->setDefault(true);
    CancelButton = new QPushButton("Cancel", this);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Brightness", this), 0, 0);
    grid->addWidget(BrightnessBar, 0, 1);
    grid->addWidget(BrightnessEdit, 0, 2);
    grid->addWidget(new QLabel("Contrast", this), 1, 0);
    grid->addWidget(ContrastBar, 1, 1);
    grid->addWidget(ContrastEdit, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ApplyButton);
    buttons->addWidget(CancelButton);
    grid->addLayout(buttons, 2, 0, 1, 3);
    connect(ApplyButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    if (Owner) {
        // Before the first show, width and height are not yet those of the layout, so the size is
        // set first. A dialog 300 wide over an owner centred at x = 500 starts at 350.
        adjustSize();
        const QRect o = Owner->frameGeometry();
        move(o.center() - QPoint(width() / 2, height() / 2));
    }
}

// No slider signal is connected to this in the constructor, so the code that opens the dialog must
// call it after a bar moves.
void TBrightnessContrastForm::UpdateEdits() {
    BrightnessEdit->setText(QStr(AdjustmentText(BrightnessBar->value())));
    ContrastEdit->setText(QStr(AdjustmentText(ContrastBar->value())));
}

}  // namespace tarvik
