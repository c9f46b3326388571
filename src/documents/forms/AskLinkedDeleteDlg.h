// The dialog that asks before a linked photograph or document is deleted.
#pragma once

#include "documents/LinkedDelete.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QRadioButton;

namespace tarvik {

class TAskLinkedDeleteDlg : public QDialog {
public:
    explicit TAskLinkedDeleteDlg(QWidget* parent = nullptr);

    // Shows the question's texts and choice.
    void Present(const TLinkedDeleteQuestion& Question);

    QLabel* Label1;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};

// Installs the dialog as the question of AskLinkedDelete, centred on the active window.
void InstallLinkedDeleteDialog();

}  // namespace tarvik
