// The prompt strip of the map panel: what the map expects next, shown over the panel's top edge
// and in the status bar, with a callback every 100 ms while it shows (the host polls for what it
// waits for and clears the prompt when it is met) and one when the user cancels it.
#include "app/MapPanel.h"

#include "app/PromptForm.h"
#include "platform/gui/QtServices.h"
#include "platform/os/MessagePump.h"

#include <QPoint>

namespace tarvik {

void TMapPanel::SetPrompt(const std::string& Prompt, TNotifyEvent TimedCallback, TNotifyEvent CancelCallback) {
    if (!Prompt.empty()) {
        const QString caption = QStr(Prompt);
        if (!FPromptForm || FPromptForm->windowTitle() != caption) {
            if (!FPromptForm) {
                FPromptForm = new TPromptForm(this);
                TPromptForm* form = FPromptForm;
                form->OnClosed = [this, form]() {
                    if (FPromptForm == form) PromptFormDestroy();
                };
            }
            const int width = FPromptForm->ClientWidthFor(caption);
            FPromptForm->setFixedSize(width, 0);
            const QPoint topLeft = mapToGlobal(QPoint(0, 0));
            const TPromptPlace place = PromptPlace(topLeft.x(), topLeft.y(), this->width(), width);
            FPromptForm->move(place.Left, place.Top);
            FPromptForm->setWindowTitle(caption);
            FPromptForm->show();
            FPromptTimedCallback = TimedCallback;
            FPromptCancelCallback = CancelCallback;
            FPromptFlashCount = 0;
            if (!FPromptTimer) {
                FPromptTimer = MessagePump().CreateTimer();
                FPromptTimer->SetInterval(100);
                FPromptTimer->OnTimer = MakeMethod(this, &TMapPanel::PromptTimerTick);
            }
            FPromptTimer->SetEnabled(false);
            FPromptTimer->SetEnabled(true);
        }
    } else {
        if (FPromptTimer) FPromptTimer->SetEnabled(false);
        TPromptForm* form = FPromptForm;
        FPromptForm = nullptr;
        if (form && !form->Destroying()) delete form;
        FPromptTimedCallback = FPromptCancelCallback = TNotifyEvent();
    }
    FPrompt = Prompt;
    UpdateModifiedClickMode();
}

void TMapPanel::PromptTimerTick(TObject*) {
    if (FPromptFlashCount < 4 && FPromptForm) {
        ++FPromptFlashCount;
        FPromptForm->FlashCaption();
    }
    FPromptTimer->SetEnabled(false);
    if (FPromptTimedCallback) FPromptTimedCallback(this);
    // The callback may have cleared the prompt: the timer runs on only while one shows.
    if (FPromptForm && FPromptTimer) FPromptTimer->SetEnabled(true);
}

void TMapPanel::PromptFormDestroy() {
    FPromptForm = nullptr;
    if (FDestroying) return;
    const TNotifyEvent cancel = FPromptCancelCallback;
    FPromptCancelCallback = TNotifyEvent();
    if (cancel) cancel(this);
    SetPrompt(std::string());
}

void TMapPanel::SelectEntities() {
    FIndicateSelection = true;
    UpdateSelectPrompt(this);
}

void TMapPanel::UpdateSelectPrompt(TObject*) {
    if (FIndicateSelection) {
        const std::string text =
            IndicateIntersect ? "Drag to select intersecting features" : "Drag to select inside features";
        if (text != FPrompt)
            SetPrompt(text, MakeMethod(this, &TMapPanel::UpdateSelectPrompt),
                      MakeMethod(this, &TMapPanel::CancelSelectPrompt));
    } else {
        SetPrompt(std::string());
    }
}

void TMapPanel::CancelSelectPrompt(TObject*) { FIndicateSelection = false; }

}  // namespace tarvik
