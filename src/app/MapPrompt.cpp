// The prompt strip of the map panel: what the map expects next, shown over the panel's top edge
// (a child of the panel, raised over the map) and in the status bar, with a callback every 100 ms while it shows (the host polls for what it
// waits for and clears the prompt when it is met) and one when the user cancels it.
#include "app/MapPanel.h"

#include "app/PromptForm.h"
#include "platform/gui/QtServices.h"
#include "platform/os/MessagePump.h"

#include <QApplication>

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
            FPromptForm->setWindowTitle(caption);
            FPromptForm->setFixedSize(FPromptForm->ClientWidthFor(caption), FPromptForm->StripHeight());
            PlacePromptStrip();
            // The strip takes the keys (Esc cancels it) as the prompt comes, when the map had them.
            const QWidget* focused = QApplication::focusWidget();
            const bool takeFocus = focused && (focused == this || isAncestorOf(focused));
            FPromptForm->show();
            FPromptForm->raise();
            if (takeFocus) FPromptForm->setFocus(Qt::OtherFocusReason);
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

void TMapPanel::PlacePromptStrip() {
    if (!FPromptForm) return;
    const TPromptPlace place = PromptPlace(0, 0, width(), FPromptForm->width());
    FPromptForm->move(place.Left, place.Top);
    FPromptForm->raise();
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
