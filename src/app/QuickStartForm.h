// The dialog the program offers when it starts without a project: open a recent project,
// browse for one, or make a new one.
#pragma once

#include "app/AboutFormsLogic.h"

#include <QDialog>

class QListWidget;
class QPushButton;
class QRadioButton;

namespace tarvik {

class TMainForm;

class TQuickStartForm : public QDialog {
public:
    // Main activates the map of the project that results; Parent centres the dialog.
    TQuickStartForm(TMainForm* Main, QWidget* Parent);

    void FormShow();
    void ListBox1Click();
    void ListBox1DblClick();
    // OK: runs the chosen action; on an error the dialog comes back and the error is reported.
    void Button1Click();
    void ClearListBtnClick();

    TQuickStartLogic& Logic() { return FLogic; }
    // The last OK failed: the dialog is to be shown again.
    bool ShowAgain() const { return FShowAgain; }
    QRadioButton* NewTarvik4Radio = nullptr;
    QRadioButton* OpenProjectRadio = nullptr;
    QListWidget* ListBox1 = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* ClearListBtn = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    TMainForm* FMain;
    TQuickStartLogic FLogic;
    bool FShown = false;
    bool FShowAgain = false;
};

// Shows the dialog modally over Main.
void ShowQuickStart(TMainForm* Main);

}  // namespace tarvik
