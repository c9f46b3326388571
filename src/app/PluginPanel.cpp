/*
 * Hosts a foreign X11 window inside a Qt widget and passes size and keyboard focus on to it. The
 * other program embeds itself under the panel's native window, and the panel asks the X server for
 * that child again at each resize or focus change. Without an X connection these steps do nothing.
 */
#include "app/PluginPanel.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QResizeEvent>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>

namespace tarvik {

namespace {

// The X connection of the application; null on any other window system.
xcb_connection_t* PluginPanelConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

TPluginPanel::TPluginPanel(QWidget* Parent) : QWidget(Parent) {
    setObjectName("PluginPanel");
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    setFocusPolicy(Qt::StrongFocus);
}

uintptr_t TPluginPanel::Handle() { return PluginPanelConnection() ? static_cast<uintptr_t>(winId()) : 0; }

// Waits for the server's reply and takes the first child listed, which is the lowest in stacking
// order; 0 when there is none.
uintptr_t TPluginPanel::FindPluginWin() {
    FPluginWin = 0;
    xcb_connection_t* c = PluginPanelConnection();
    if (!c) return 0;
    const auto own = static_cast<xcb_window_t>(winId());
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, own), nullptr);
    if (!tree) return 0;
    if (xcb_query_tree_children_length(tree) > 0) FPluginWin = xcb_query_tree_children(tree)[0];
    // xcb allocates the reply with malloc and leaves it to the caller, so the child's id is copied
    // out first.
    std::free(tree);
    return FPluginWin;
}

void TPluginPanel::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    xcb_connection_t* c = PluginPanelConnection();
    if (!c || !FindPluginWin()) return;
    const double ratio = devicePixelRatioF();
    // Qt sizes are logical and X wants device pixels: a width of 300 at ratio 1.5 gives 450. X
    // refuses a zero size, hence the minimum of 1. The values must follow the order of the mask
    // bits.
    const uint32_t values[] = {0, 0, static_cast<uint32_t>(std::max(1L, std::lround(width() * ratio))),
                               static_cast<uint32_t>(std::max(1L, std::lround(height() * ratio)))};
    xcb_configure_window(c, static_cast<xcb_window_t>(FPluginWin),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(c);
}

void TPluginPanel::focusInEvent(QFocusEvent* Event) {
    QWidget::focusInEvent(Event);
    xcb_connection_t* c = PluginPanelConnection();
    if (!c) return;
    const auto target = static_cast<xcb_window_t>(FindPluginWin());
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, target ? target : static_cast<xcb_window_t>(XCB_NONE),
                        XCB_CURRENT_TIME);
    xcb_flush(c);
}

void TPluginPanel::closeEvent(QCloseEvent* Event) {
    // The plug-in's window went; the panel itself stays.
    FPluginWin = 0;
    Event->ignore();
}

bool TPluginPanel::focusNextPrevChild(bool) { return false; }

bool TPluginPanel::event(QEvent* Event) {
    // Tab, arrows, Enter and Escape belong to the hosted window, never to the dialog around it.
    if (Event->type() == QEvent::ShortcutOverride) {
        // Accepting makes Qt deliver the key as an ordinary press instead of triggering a
        // shortcut.
        Event->accept();
        return true;
    }
    return QWidget::event(Event);
}

}  // namespace tarvik
