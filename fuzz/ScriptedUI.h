// The message boxes and questions of the code a target drives: answered by a script with no
// answers queued (every question takes its default), the prompts of the last input forgotten
// so that a long run does not collect them.
#pragma once

#include "platform/os/UIServices.h"

namespace tarvik::fuzz {

inline void UseScriptedUI() {
    static TScriptedUIServices UI;
    SetUIServices(&UI);
    UI.ClearPrompts();
}

}  // namespace tarvik::fuzz
