/*
 * Connects the engine's hooks to functions that run the layout dialogs modally. Each adapter
 * builds a fresh form, hands it the object before exec() and returns true only for an accepted
 * dialog. Installing also sets up the print-frame dialogs, so one call covers them all.
 */
#include "layout/forms/LayoutForms.h"

#include "layout/Callouts.h"
#include "layout/FloatingObjects.h"
#include "layout/forms/ContentPropertiesForms.h"
#include "layout/forms/FloatPropertiesForm.h"
#include "layout/forms/PrintFrameForms.h"
#include "platform/rtl/InstalledHooks.h"

namespace tarvik {

namespace {

bool LayoutFormsFloatingObject(TFloatingObject* Object) {
    TFloatPropertiesForm form;
    form.SetFloatingObject(Object);
    return form.exec() == QDialog::Accepted;
}

bool LayoutFormsCallout(TCallout* Callout) {
    TCalloutPropertiesForm form;
    form.SetCallout(Callout);
    return form.exec() == QDialog::Accepted;
}

}  // namespace

void InstallLayoutDialogs() {
    NoteInstalled(__func__);
    SetFloatingObjectPropertiesHook(&LayoutFormsFloatingObject);
    SetCalloutPropertiesHook(&LayoutFormsCallout);
    SetContentPropertiesHook(&ContentPropertiesDialog);
    InstallPrintFrameDialogs();
}

}  // namespace tarvik
