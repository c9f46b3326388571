/*
 * Builds the wording of a delete question from the item and link counts and passes it to the one
 * installed handler, whose refusal or absence both answer false.
 */
#include "documents/LinkedDelete.h"

#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"

namespace tarvik {

namespace linkeddelete_detail {
TLinkedDeleteHandler& Handler() {
    static TLinkedDeleteHandler handler;
    return handler;
}
}  // namespace linkeddelete_detail

TLinkedDeleteQuestion LinkedDeleteQuestion(const std::string& Caption, const std::string& Name, int Items,
                                           int Links) {
    TLinkedDeleteQuestion q;
    q.Caption = Caption;
    q.Label = Format("Delete %s?", Name);
    q.LinksOnly = "Delete link only";
    // With 1 item and 3 links the other branch runs: "Delete links only" stands against deleting
    // the item "and 3 links to it", and the first choice comes preselected.
    if (Items == 1 && Links == 1) {
        q.LinksOnly += " (" + Name + " will be orphaned)";
        q.WithLinks = Format("Delete %s and 1 link to it", Name);
    } else {
        if (Links > 1) q.LinksOnly = "Delete links only";
        q.WithLinks = Format("Delete %s and %d links to it", Name, Links);
    }
    q.LinksOnlyChecked = Links > 1;
    return q;
}

void SetLinkedDeleteHandler(TLinkedDeleteHandler Handler) {
    NoteInstalled(__func__);
    linkeddelete_detail::Handler() = std::move(Handler);
}

bool AskLinkedDelete(const std::string& Caption, const std::string& Name, int Items, int Links, bool& LinkOnly) {
    const TLinkedDeleteHandler& handler = linkeddelete_detail::Handler();
    if (!handler) return false;
    // The handler works on a copy, so a cancelled question leaves the caller's LinkOnly unchanged.
    bool choice = LinkOnly;
    if (!handler(LinkedDeleteQuestion(Caption, Name, Items, Links), choice)) return false;
    LinkOnly = choice;
    return true;
}

}  // namespace tarvik
