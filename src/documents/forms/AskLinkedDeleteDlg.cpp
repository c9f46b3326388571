/*
 * Asks the user whether to delete only a link or the item with its links, and hands the answer
 * back through an installed handler. Each question builds a new modal dialog on the stack, fills
 * it with the question's texts and reads the choice before the dialog is destroyed.
 */
#include "documents/forms/AskLinkedDeleteDlg.h"

#include "platform/rtl/InstalledHooks.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tarvik {

// The texts set here are placeholders that Present replaces. Yes is the default button, so Enter
// accepts.
TAskLinkedDeleteDlg::TAskLinkedDeleteDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Confirm");
    Label1 = new QLabel("Delete %s?", this);
    RadioButton1 = new QRadioButton("Delete link only", this);
    RadioButton2 = new QRadioButton("Delete %s and %d links to it", this);
    OKBtn = new QPushButton("&Yes", this);
    CancelBtn = new QPushButton("&No", this);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(RadioButton1);
    layout->addWidget(RadioButton2);
    layout->addLayout(buttons);
}

// The two radio buttons share a parent and so exclude each other; checking one is enough to set
// the choice.
void TAskLinkedDeleteDlg::Present(const TLinkedDeleteQuestion& Question) {
    setWindowTitle(QString::fromStdString(Question.Caption));
    Label1->setText(QString::fromStdString(Question.Label));
    RadioButton1->setText(QString::fromStdString(Question.LinksOnly));
    RadioButton2->setText(QString::fromStdString(Question.WithLinks));
    (Question.LinksOnlyChecked ? RadioButton1 : RadioButton2)->setChecked(true);
}

void InstallLinkedDeleteDialog() {
    NoteInstalled(__func__);
    // Returns false when the user answers No or closes the dialog, and LinkOnly is then left as it
    // was.
    SetLinkedDeleteHandler([](const TLinkedDeleteQuestion& Question, bool& LinkOnly) {
        // The main window: the active one, else the first main window on screen.
        QWidget* owner = QApplication::activeWindow();
        // Changes nothing when a window is active, since owner is already set.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (!owner && w->isVisible() && qobject_cast<QMainWindow*>(w)) owner = w;
        TAskLinkedDeleteDlg dialog(owner);
        dialog.Present(Question);
        // The size must be settled before the move, because centring uses the dialog's rectangle.
        dialog.adjustSize();
        if (owner) dialog.move(owner->geometry().center() - dialog.rect().center());
        if (dialog.exec() != QDialog::Accepted) return false;
        LinkOnly = dialog.RadioButton1->isChecked();
        return true;
    });
}

}  // namespace tarvik
