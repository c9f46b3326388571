/*
 * Hosts a plug-in's X11 window inside a Qt widget: the plug-in makes its window as a child of the
 * panel's own, and the panel finds it by asking the X server. The id found is kept in a field that
 * resizing and focusing refresh, while the caption, size and close requests use it as it stands,
 * so a search has to come before them. Hiding or closing the panel clears it.
 */
#include "platform/gui/PluginPanel.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QResizeEvent>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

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
    // Gives the panel an X window of its own for the plug-in to use as a parent, instead of
    // sharing that of its top-level window.
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    setFocusPolicy(Qt::StrongFocus);
}

// winId() creates the native window when there is none yet, so it is reached only on X11.
uintptr_t TPluginPanel::Handle() { return PluginPanelConnection() ? static_cast<uintptr_t>(winId()) : 0; }

uintptr_t TPluginPanel::FindPluginWin() {
    FPluginWin = 0;
    xcb_connection_t* c = PluginPanelConnection();
    // Only a native window the panel already has can hold a plug-in's window. Asking for one
    // here would create it, and while the widget tree is being taken down that recurses
    // through parents that are going away.
    const WId own = internalWinId();
    if (!c || !own || !testAttribute(Qt::WA_WState_Created)) return 0;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(c, xcb_query_tree(c, static_cast<xcb_window_t>(own)), nullptr);
    if (!tree) return 0;
    // Only direct children are looked at; the server lists them from bottom to top, so with
    // several the lowest in the stacking order is taken.
    if (xcb_query_tree_children_length(tree) > 0) FPluginWin = xcb_query_tree_children(tree)[0];
    std::free(tree);
    return FPluginWin;
}

std::string TPluginPanel::PluginCaption(size_t MaxLength) {
    xcb_connection_t* c = PluginPanelConnection();
    if (!c || !FPluginWin) return {};
    // The length is asked for in 4-byte units, rounded up: a MaxLength of 10 asks for 3 units, up
    // to 12 bytes, and the final substr cuts the text to 10.
    const uint32_t words = static_cast<uint32_t>((MaxLength + 3) / 4);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, static_cast<xcb_window_t>(FPluginWin), XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, words),
        nullptr);
    if (!reply) return {};
    std::string caption(static_cast<const char*>(xcb_get_property_value(reply)),
                        static_cast<size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return caption.substr(0, MaxLength);
}

QSize TPluginPanel::PluginSize() {
    xcb_connection_t* c = PluginPanelConnection();
    if (!c || !FPluginWin) return {};
    xcb_get_geometry_reply_t* g =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, static_cast<xcb_window_t>(FPluginWin)), nullptr);
    if (!g) return {};
    const double ratio = devicePixelRatioF();
    // The server answers in device pixels, Qt works in logical ones: 300 pixels at a ratio of 1.5
    // become 200.
    const QSize size(static_cast<int>(std::lround(g->width / ratio)), static_cast<int>(std::lround(g->height / ratio)));
    std::free(g);
    return size;
}

namespace {

xcb_atom_t PluginPanelAtom(xcb_connection_t* c, const char* Name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(Name)), Name), nullptr);
    const xcb_atom_t atom = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

}  // namespace

void TPluginPanel::ClosePluginWin() {
    xcb_connection_t* c = PluginPanelConnection();
    if (!c || !FPluginWin) return;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(FPluginWin);
    message.type = PluginPanelAtom(c, "WM_PROTOCOLS");
    message.data.data32[0] = PluginPanelAtom(c, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // An empty event mask sends the message to the client that created the window. It is only a
    // request, so FPluginWin stays set.
    xcb_send_event(c, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(c);
}

void TPluginPanel::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    xcb_connection_t* c = PluginPanelConnection();
    if (!c || !FindPluginWin()) return;
    const double ratio = devicePixelRatioF();
    // Back to device pixels, 200 at a ratio of 1.5 giving 300; at least 1, because X refuses a
    // window of zero width or height.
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
    // Qt's focus does not extend to a foreign window, so the X focus is moved explicitly; should
    // that window vanish, the focus reverts to its parent.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, target ? target : static_cast<xcb_window_t>(XCB_NONE),
                        XCB_CURRENT_TIME);
    xcb_flush(c);
}

void TPluginPanel::hideEvent(QHideEvent* Event) {
    // A hidden panel hosts nothing it must keep track of; the window is found afresh when the
    // panel is shown again.
    FPluginWin = 0;
    QWidget::hideEvent(Event);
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
        // An accepted override makes Qt deliver the key as an ordinary key press instead of firing
        // a shortcut.
        Event->accept();
        return true;
    }
    return QWidget::event(Event);
}

}  // namespace tarvik
