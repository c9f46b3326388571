/*
 * Runs menu commands, button clicks and menu fillings, each inside its own catch-all, so that an
 * exception of whatever type ends here as a report under a name read before the work began.
 */
#include "platform/gui/MenuCommands.h"

#include <string>

namespace tarvik {

void RunMenuCommand(const QAction* Command, const std::function<void()>& Work) {
    // Named before it runs: a command may take its own menu away.
    const std::string what = CommandWhat(Command);
    try {
        Work();
    } catch (...) {
        ReportEscapedException(what);
    }
}

void RunButtonCommand(const QAbstractButton* Button, const std::function<void()>& Work) {
    // Read first, because Work may delete Button.
    const std::string what = ButtonCommandWhat(Button);
    try {
        Work();
    } catch (...) {
        ReportEscapedException(what);
    }
}

void RunMenuFill(const QMenu* Menu, const std::function<void()>& Work) {
    const std::string what = MenuOpeningWhat(Menu);
    try {
        Work();
    } catch (...) {
        ReportEscapedException(what);
    }
}

}  // namespace tarvik
