// The question asked before a photograph or document that is linked to features is deleted:
// remove only the links, or the item together with its links.
#pragma once

#include <functional>
#include <string>

namespace tarvik {

// The texts and the preselected choice of the question.
struct TLinkedDeleteQuestion {
    std::string Caption;
    std::string Label;       // "Delete %s?"
    std::string LinksOnly;   // the first choice: only the links go
    std::string WithLinks;   // the second choice: the item and its links go
    bool LinksOnlyChecked = false;
};
TLinkedDeleteQuestion LinkedDeleteQuestion(const std::string& Caption, const std::string& Name, int Items,
                                           int Links);

// Shows the question; true when the user confirmed, with LinkOnly set to the first choice.
// The window layer installs the dialog; without it nothing is deleted (the answer is false).
using TLinkedDeleteHandler = std::function<bool(const TLinkedDeleteQuestion& Question, bool& LinkOnly)>;
void SetLinkedDeleteHandler(TLinkedDeleteHandler Handler);
bool AskLinkedDelete(const std::string& Caption, const std::string& Name, int Items, int Links, bool& LinkOnly);

}  // namespace tarvik
