// The progress window with its remaining-time estimate, and the chain of nested process
// handlers that drives it. Work creates a handler per stage; each covers a range of values and
// a share of its parent's progress. The window appears only when the work looks like taking
// more than two seconds.
#pragma once

#include "platform/os/PowerFit.h"
#include "platform/rtl/Delegate.h"
#include "platform/rtl/System.h"

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tarvik {

class TProcessHandler;

class TProgressForm : public QDialog {
public:
    TProgressForm();
    ~TProgressForm() override;

    // The one window, made on first use by the handlers.
    static TProgressForm* Instance();
    static TProgressForm* GetOrCreate();

    QProgressBar* ProgressBar;
    QLabel* TimeLabel;
    QPushButton* Button1;

    TProcessHandler* ProcessHandler = nullptr;
    // Set by the Cancel button (and Escape).
    bool Stop = false;

    double Progress() const { return FProgress; }
    void SetProgress(double percent);
    TDateTime Started() const { return FStarted; }
    void SetStarted(TDateTime value);
    TDateTime Complete() const { return FComplete; }
    void SetComplete(TDateTime value);
    // Days; negative when not estimated.
    double Remaining() const { return FRemaining; }
    void SetRemaining(double days);
    void Reset();
    // What the Cancel button does.
    void CancelWork();

protected:
    void reject() override;

private:
    void RestartEstimate();

    double t0 = 0;
    double w0 = 0;
    TPowerFit Fit;
    double FProgress = 0;
    TDateTime FStarted = 0;
    TDateTime FComplete = 0;
    double FRemaining = 0;
};

class TProcessHandler : public TObject {
public:
    // parentProcess null: below the current handler, else below the root; with no root this
    // handler becomes the root and the window starts over.
    // The caption shows in the status bar while the handler lives; its end gives the status bar
    // back the text it had before, unless something else has written there meanwhile.
    TProcessHandler(TProcessHandler* parentProcess, const std::string& caption, double min,
                    double max, double percOfParent);
    ~TProcessHandler() override;

    std::string ClassName() const override { return "TProcessHandler"; }

    static TProcessHandler* Root();
    static TProcessHandler* Current();

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& caption);
    double Pos() const { return FPos; }
    void SetPos(double value);
    double Min() const { return FMin; }
    double Max() const { return FMax; }
    double PercentageOfParent() const { return FPercentageOfParent; }
    // Fraction done, 0 to 1, children's shares included.
    double Progress() const;
    // The root's flag: stopping any handler stops the whole chain.
    bool Stop() const;
    void SetStop(bool value);
    TDateTime Started() const { return FStarted; }
    TProcessHandler* Parent() const { return FParent; }
    TProcessHandler* Child() const { return FChild; }

    // Fired when the user cancels the work in the progress window.
    TNotifyEvent CancelHandler;

    void Show();
    void Breathe();

private:
    TProcessHandler* FParent = nullptr;
    TProcessHandler* FChild = nullptr;
    std::string FCaption;
    std::string FHintBefore;
    double FMin = 0, FMax = 0, FPos = 0;
    double FPercentageOfParent = 1;
    double FPercCompleted = 0;
    uint32_t FLastBreath = 0;
    bool FStop = false;
    TDateTime FStarted = 0;
};

}  // namespace tarvik
