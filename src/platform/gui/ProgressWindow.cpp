/*
 * Shows one shared progress window for long, possibly nested work, with an estimate of the time
 * left and a way to cancel. Handlers form a chain from the root to the innermost stage, each
 * standing for a share of its parent. Setting a position leads, at most about once a second, to a
 * breath, which passes the timed stage's start and progress to the window, then shows it or pumps
 * events. Ending the root hides the window and restores the focus. The chain and window are
 * unlocked globals, so all this belongs on the GUI thread.
 */
#include "platform/gui/ProgressWindow.h"

#include "platform/gui/Application.h"
#include "platform/os/Clock.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace tarvik {

namespace progressform_detail {

TProgressForm* GProgressForm = nullptr;
TProcessHandler* GRootHandler = nullptr;
TProcessHandler* GCurrentHandler = nullptr;
// What was active when the window was shown, to give back afterwards.
QPointer<QWidget> GSavedWindow;
// Guarded pointers turn null if the widget is deleted during the work, so the root's destructor
// can test them.
QPointer<QWidget> GSavedFocus;
std::vector<QWidget*> GDisabledWindows;

// One day in the units of TDateTime.
constexpr double KTwoSeconds = 2.0 / 86400.0;

// Lets pending events run, so a click on Cancel can be handled in the middle of the caller's work.
void PumpMessages() {
    if (TApplication* app = Application()) app->ProcessMessages();
    else QCoreApplication::processEvents();
}

}  // namespace progressform_detail

using namespace progressform_detail;

// ---------------------------------------------------------------------------------------------
// TProgressForm

TProgressForm::TProgressForm()
    : QDialog(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setFixedSize(298, 72);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 100);
    ProgressBar->setTextVisible(false);
    layout->addWidget(ProgressBar);
    auto* row = new QHBoxLayout();
    TimeLabel = new QLabel(this);
    row->addWidget(TimeLabel, 1);
    Button1 = new QPushButton(QStringLiteral("Cancel"), this);
    row->addWidget(Button1);
    layout->addLayout(row);
    QObject::connect(Button1, &QPushButton::clicked, [this] {
        try {
            CancelWork();
        } catch (...) {
            HandleEventException();
        }
    });

    SetRemaining(0);
    FComplete = 0;
    Stop = false;
    FStarted = Clock().Now();
    GProgressForm = this;
}

TProgressForm::~TProgressForm() {
    if (GProgressForm == this) GProgressForm = nullptr;
}

TProgressForm* TProgressForm::Instance() { return GProgressForm; }

TProgressForm* TProgressForm::GetOrCreate() {
    return GProgressForm ? GProgressForm : new TProgressForm();
}

void TProgressForm::RestartEstimate() {
    FComplete = 0;
    t0 = 0;
    Fit.Clear();
}

void TProgressForm::SetStarted(TDateTime value) {
    // 1e-6 of a day is about 0.09 seconds. Breathe passes the same start time again and again;
    // only a real change, as when another stage is timed, drops the samples gathered.
    if (std::fabs(value - FStarted) <= 1e-6) return;
    FStarted = value;
    RestartEstimate();
}

void TProgressForm::Reset() {
    SetStarted(Clock().Now());
    SetProgress(0);
}

void TProgressForm::SetProgress(double percent) {
    const double p = std::clamp(percent, 0.0, 100.0);
    FProgress = p;
    ProgressBar->setValue(static_cast<int>(std::lround(p)));
    if (p < 1) {
        SetRemaining(-1);
        return;
    }
    const double now = Clock().Now();
    // The first value from 1 percent on becomes the base point that later samples are measured
    // from.
    if (t0 == 0) {
        t0 = now;
        w0 = p;
        return;
    }
    const double x = p - w0;
    const double y = now - t0;
    if (!(x > 0 && y > 0)) return;
    Fit.Add(x, y);
    // The straight-line guess: 20 points in 2 minutes put the end at t0 plus 10 minutes.
    const double linear = t0 + y * 100.0 / x;
    double complete = linear;
    // From 51 samples on the fit replaces the straight line, which still serves when the
    // prediction is not finite.
    if (Fit.Count() >= 51) {
        double taken;
        if (!Fit.Predict(100.0, taken)) {
            complete = FComplete;  // the previous estimate stays
        } else {
            complete = t0 + taken;
            if (!std::isfinite(complete)) complete = linear;
        }
    }
    SetComplete(complete);
}

void TProgressForm::SetComplete(TDateTime value) {
    if (FProgress < 5) {
        SetRemaining(-1);
        return;
    }
    FComplete = value;
    SetRemaining(FComplete - Clock().Now());
}

void TProgressForm::SetRemaining(double days) {
    FRemaining = days;
    QString text;
    if (days < 0) {
        text = QStringLiteral("Please wait...");
    } else {
        // Rounded to whole minutes: 0.002 days is 2.88 minutes and shows as 3.
        const double m = std::nearbyint(days * 1440.0);
        if (m >= 2) text = QString::number(static_cast<long long>(m)) + QStringLiteral(" Minutes remaining...");
        else if (m == 1) text = QStringLiteral("1 Minute remaining...");
        else text = QStringLiteral("<1 Minute remaining...");
    }
    TimeLabel->setText(text);
}

// The window's flag alone would go unnoticed by work that polls its handler: the handlers
// hear of the cancel too.
void TProgressForm::CancelWork() {
    Stop = true;
    TProcessHandler* h = GCurrentHandler ? GCurrentHandler : ProcessHandler;
    if (!h) return;
    // SetStop marks this handler and its ancestors up to the root, where Stop() looks; then the
    // cancel handlers are called from the innermost stage outward.
    h->SetStop(true);
    for (TProcessHandler* p = h; p; p = p->Parent())
        if (p->CancelHandler) p->CancelHandler(p);
}

// Escape reaches a dialog as reject(); the base class is not called, so the window stays until the
// root handler ends.
void TProgressForm::reject() { CancelWork(); }

// ---------------------------------------------------------------------------------------------
// TProcessHandler

TProcessHandler::TProcessHandler(TProcessHandler* parentProcess, const std::string& caption,
                                 double min, double max, double percOfParent) {
    TProgressForm* form = TProgressForm::GetOrCreate();
    // Without an explicit parent the new stage nests in the innermost running one; only with no
    // handler at all does it become the root.
    TProcessHandler* parent = parentProcess ? parentProcess
                              : GCurrentHandler ? GCurrentHandler
                                                : GRootHandler;
    if (parent) {
        FParent = parent;
        parent->FChild = this;
    } else {
        GRootHandler = this;
        form->ProcessHandler = this;
        form->Stop = false;
        form->Reset();
    }
    FMin = min;
    FMax = max;
    FPos = min;
    FPercentageOfParent = percOfParent;
    if (TApplication* app = Application()) FHintBefore = app->Hint();
    SetCaption(caption);
    FStarted = Clock().Now();
    GCurrentHandler = this;
    PumpMessages();
    // The first breath comes at least two seconds from now.
    FLastBreath = Clock().TickCount() + 1000;
    if (form->isVisible()) Breathe();
}

TProcessHandler::~TProcessHandler() {
    TProgressForm* form = GProgressForm;
    if (TApplication* app = Application(); app && app->Hint() == FCaption) app->SetHint(FHintBefore);
    if (FParent) {
        // A finished stage's share becomes fixed progress of the parent; the links then close
        // around this handler.
        if (FPercentageOfParent < 1) FParent->FPercCompleted += FPercentageOfParent;
        FParent->FChild = FChild;
        if (FChild) FChild->FParent = FParent;
        GCurrentHandler = FParent;
    } else if (GRootHandler == this) {
        // The end of the work: give the application back.
        TApplication* app = Application();
        // Enabled before activating, since a disabled window cannot take the focus.
        if (app) app->EnableTaskWindows(GDisabledWindows);
        GDisabledWindows.clear();
        if (GSavedWindow) GSavedWindow->activateWindow();
        if (GSavedFocus) GSavedFocus->setFocus();
        GSavedWindow = nullptr;
        GSavedFocus = nullptr;
        if (form) {
            form->hide();
            form->ProcessHandler = nullptr;
        }
        GRootHandler = nullptr;
        if (FChild) FChild->FParent = nullptr;
        if (GCurrentHandler == this) GCurrentHandler = nullptr;
        // Pumped after the globals are cleared, so work started by one of these events becomes a
        // new root.
        PumpMessages();
    }
    if (GCurrentHandler == this) GCurrentHandler = FParent;
}

TProcessHandler* TProcessHandler::Root() { return GRootHandler; }
TProcessHandler* TProcessHandler::Current() { return GCurrentHandler; }

void TProcessHandler::SetCaption(const std::string& caption) {
    FCaption = caption.empty() && FParent ? FParent->FCaption : caption;
    if (TApplication* app = Application()) app->SetHint(FCaption);
}

void TProcessHandler::SetPos(double value) {
    // The inner max keeps the bounds in order, as std::clamp requires, even when FMax is below
    // FMin.
    FPos = std::clamp(value, FMin, std::max(FMin, FMax));
    // Signed: the first breath is scheduled ahead of the tick count.
    if (static_cast<int32_t>(Clock().TickCount() - FLastBreath) > 1000) Breathe();
}

double TProcessHandler::Progress() const {
    // A child's progress counts by its share on top of the shares already finished: 0.4 done and a
    // child of 0.3 at half give 0.55. This handler's own position is ignored meanwhile.
    if (FChild) return FChild->Progress() * FChild->FPercentageOfParent + FPercCompleted;
    if (FMin >= FMax) return 0;
    return (FPos - FMin) / (FMax - FMin);
}

bool TProcessHandler::Stop() const {
    const TProcessHandler* h = this;
    while (h->FParent) h = h->FParent;
    return h->FStop;
}

void TProcessHandler::SetStop(bool value) {
    for (TProcessHandler* h = this; h; h = h->FParent) h->FStop = value;
}

void TProcessHandler::Show() {
    TProgressForm* form = TProgressForm::GetOrCreate();
    if (form->isVisible()) return;
    GSavedWindow = QApplication::activeWindow();
    GSavedFocus = QApplication::focusWidget();
    if (TApplication* app = Application()) GDisabledWindows = app->DisableTaskWindows(form);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->availableGeometry();
        form->move(s.left() + (s.width() - form->width()) / 2, s.top() + (s.height() - form->height()) / 2);
    }
    form->show();
    form->raise();
    PumpMessages();
}

void TProcessHandler::Breathe() {
    TProgressForm* form = TProgressForm::GetOrCreate();
    form->setWindowTitle(QString::fromStdString(FCaption));
    // Time is measured on the stage that spans its whole parent (or the root).
    TProcessHandler* timing = this;
    while (timing->FParent && timing->FPercentageOfParent < 1) timing = timing->FParent;
    // Must come before SetProgress: a changed start time clears the base point that SetProgress
    // uses.
    form->SetStarted(timing->FStarted);
    form->SetProgress(timing->Progress() * 100.0);
    if (form->isVisible()) {
        form->raise();
        PumpMessages();
    } else if (form->Remaining() < 0 || form->Remaining() > KTwoSeconds) {
        // A known remaining time of two seconds or less does not open the window, so work about to
        // end passes without it.
        Show();
    }
    // Set after the pumping, so the time that takes does not count towards the next breath.
    FLastBreath = Clock().TickCount();
}

}  // namespace tarvik
