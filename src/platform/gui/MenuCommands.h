// The commands of menus, popup menus and tool bars, and the handlers that fill a menu as it
// opens. A command's or a filling's error is caught where it runs, here, and reported as an
// error of what the user did (status bar and log window in the program), in the user's words:
// it never unwinds through the toolkit's action and menu code, which has no cleanups for it.
// Every command of the program is connected through OnCommand or AddCommand, every tool button
// through OnClick, and every menu-filling handler through OnMenuShow.
#pragma once

#include "platform/gui/Application.h"

#include <QAbstractButton>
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

// Runs Work as the filling of Menu while it opens: what it raises is reported (naming the menu)
// and goes no further; the menu opens with what was filled.
void RunMenuFill(const QMenu* Menu, const std::function<void()>& Work);

// Runs Work as the click of Button (a tool button's command): what it raises is reported
// (naming the button) and goes no further.
void RunButtonCommand(const QAbstractButton* Button, const std::function<void()>& Work);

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

// Work runs through RunButtonCommand whenever Button is clicked, while Context lives; Work takes
// nothing or the checked state.
template <class TButton, class TWork>
QMetaObject::Connection OnClick(TButton* Button, const QObject* Context, TWork Work) {
    static_assert(std::is_base_of_v<QAbstractButton, TButton>);
    return QObject::connect(Button, &QAbstractButton::clicked, Context,
                            [Button, Work = std::move(Work)](bool Checked) mutable {
                                RunButtonCommand(Button, [&] {
                                    if constexpr (std::is_invocable_v<TWork&, bool>)
                                        Work(Checked);
                                    else
                                        Work();
                                });
                            });
}

template <class TButton, class TWork>
QMetaObject::Connection OnClick(TButton* Button, TWork Work) {
    return OnClick(Button, Button, std::move(Work));
}

// A new item of Menu captioned Text that runs Work.
template <class TWork>
QAction* AddCommand(QMenu* Menu, const QString& Text, TWork Work) {
    QAction* item = Menu->addAction(Text);
    OnCommand(item, item, std::move(Work));
    return item;
}

// A new item of a menu or tool bar (Holder) captioned Text that runs Work while Context lives.
template <class THolder, class TWork>
QAction* AddCommand(THolder* Holder, const QString& Text, const QObject* Context, TWork Work) {
    QAction* item = Holder->addAction(Text);
    OnCommand(item, Context, std::move(Work));
    return item;
}

// Work fills Menu through RunMenuFill each time it is about to show, while Context lives.
template <class TWork>
QMetaObject::Connection OnMenuShow(QMenu* Menu, const QObject* Context, TWork Work) {
    return QObject::connect(Menu, &QMenu::aboutToShow, Context,
                            [Menu, Work = std::move(Work)]() mutable { RunMenuFill(Menu, [&] { Work(); }); });
}

template <class TWork>
QMetaObject::Connection OnMenuShow(QMenu* Menu, TWork Work) {
    return OnMenuShow(Menu, Menu, std::move(Work));
}

}  // namespace tarvik
