// The commands of menus (and of the tool buttons sharing their actions). A command's error is
// caught where the command runs, here, and reported as an error of the event that chose it
// (status bar and log window in the program): it never unwinds through the toolkit's action
// and menu code, which has no cleanups for it. Every command of the program is connected
// through OnCommand or AddCommand.
#pragma once

#include "platform/gui/Application.h"

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QString>

#include <functional>
#include <type_traits>
#include <utility>

namespace tarvik {

// Runs Work as Command: what it raises is reported (naming the command as the user chose it)
// and goes no further.
void RunMenuCommand(const QAction* Command, const std::function<void()>& Work);

// Work runs through RunMenuCommand whenever Command is triggered, while Context lives; Work takes
// nothing or the checked state.
template <class TWork>
QMetaObject::Connection OnCommand(QAction* Command, const QObject* Context, TWork Work) {
    return QObject::connect(Command, &QAction::triggered, Context,
                            [Command, Work = std::move(Work)](bool Checked) mutable {
                                RunMenuCommand(Command, [&] {
                                    if constexpr (std::is_invocable_v<TWork&, bool>)
                                        Work(Checked);
                                    else
                                        Work();
                                });
                            });
}

template <class TWork>
QMetaObject::Connection OnCommand(QAction* Command, TWork Work) {
    return OnCommand(Command, Command, std::move(Work));
}

// A new item of Menu captioned Text that runs Work.
template <class TWork>
QAction* AddCommand(QMenu* Menu, const QString& Text, TWork Work) {
    QAction* item = Menu->addAction(Text);
    OnCommand(item, item, std::move(Work));
    return item;
}

}  // namespace tarvik
