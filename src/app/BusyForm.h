// The log window of the busy handler: the running lines of long work, the elapsed time in the
// caption, a progress bar, "Close when finished" and the Abort button, which becomes OK for
// the final report of warnings and errors. The handler's logic is TBusyGUI (core); this is
// only its window.
#pragma once

#include "core/BusyGUI.h"

#include <QDialog>
#include <QPointer>

#include <vector>

class QCheckBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace tarvik {

class TBusyForm : public QDialog, public IBusyWindow {
public:
    TBusyForm();
    ~TBusyForm() override;

    QPlainTextEdit* ChatterBox;
    QWidget* Panel1;
    QCheckBox* CloseDoneCheck;
    QPushButton* AbortBtn;
    QProgressBar* ProgressBar;

    void AbortBtnClick();

    // IBusyWindow
    void ClearLines() override;
    void AppendLine(const std::string& text) override;
    void ReplaceLastLine(const std::string& text) override;
    void SetCaption(const std::string& caption) override;
    void SetButtonCaption(const std::string& caption) override;
    void SetCloseDoneVisible(bool visible) override;
    bool CloseDoneChecked() const override;
    void SetCloseDoneChecked(bool checked) override;
    void SetProgressVisible(bool visible) override;
    void SetProgressPosition(int position) override;
    void SetHourglass(bool on) override;
    bool IsShown() const override;
    void ShowWindow() override;
    void HideWindow() override;
    void ShowModalReport() override;
    void BeginBusy() override;
    void EndBusy() override;

protected:
    void showEvent(QShowEvent* event) override;
    // Escape is the Abort button.
    void reject() override;

private:
    void CentreOnMainWindow();

    bool FHourglass = false;
    // FWindowList, FActiveWindow and FActiveForm of the busy state.
    std::vector<QWidget*> FWindowList;
    QPointer<QWidget> FActiveWindow;
    QPointer<QWidget> FActiveForm;
};

// Installs the windowed busy handler in place of the plain one (at program start).
void InstallBusyGUI();

}  // namespace tarvik
