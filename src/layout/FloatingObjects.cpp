#include "layout/FloatingObjects.h"

namespace tarvik {

TARVIK_REGISTER_CLASS(TFloatingObject, TProjectObject) { c.Property("Name", &TFloatingObject::GetName, &TFloatingObject::SetName); }
TARVIK_REGISTER_CLASS(TCallout, TProjectObject) { c.Property("Name", &TCallout::GetName, &TCallout::SetName); }
TARVIK_REGISTER_CLASS(TPrintFrame, TProjectObject) { c.Property("Name", &TPrintFrame::GetName, &TPrintFrame::SetName); }
TARVIK_REGISTER_CLASS(TFloatingObjects, TProjectObjects) {}
TARVIK_REGISTER_CLASS(TCallouts, TProjectObjects) {}
TARVIK_REGISTER_CLASS(TPrintFrames, TProjectObjects) {}

TFloatingObjects* TFloatingObjects::CreateMain(TProject* Project) {
    return Construct<TFloatingObjects>(Project, ItemClassOf<TFloatingObject>());
}

TCallouts* TCallouts::CreateMain(TProject* Project) { return Construct<TCallouts>(Project, ItemClassOf<TCallout>()); }

TPrintFrames* TPrintFrames::CreateMain(TProject* Project) {
    return Construct<TPrintFrames>(Project, ItemClassOf<TPrintFrame>());
}

}  // namespace tarvik
