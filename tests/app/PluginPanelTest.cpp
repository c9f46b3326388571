#include "platform/gui/PluginPanel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace tarvik {
namespace {

// What a plug-in does with the handle it is given: it opens its own connection to the display
// and makes a child window there that listens for keys.
class TTestPlugin {
public:
    explicit TTestPlugin(uintptr_t Parent) : FConnection(xcb_connect(nullptr, nullptr)) {
        FWindow = xcb_generate_id(FConnection);
        const uint32_t events[] = {XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, FWindow, static_cast<xcb_window_t>(Parent), 0, 0, 10, 10,
                          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, events);
        xcb_map_window(FConnection, FWindow);
        xcb_flush(FConnection);
        std::free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
    }
    ~TTestPlugin() { xcb_disconnect(FConnection); }
    xcb_window_t Window() const { return FWindow; }
    // The window's size as the X server has it.
    QSize Size() const {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(FConnection, xcb_get_geometry(FConnection, FWindow), nullptr);
        const QSize s = g ? QSize(g->width, g->height) : QSize();
        std::free(g);
        return s;
    }
    // The key codes of the presses that reached the window so far.
    std::vector<int> Keys() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(FConnection)) {
            if ((e->response_type & 0x7f) == XCB_KEY_PRESS)
                FKeys.push_back(reinterpret_cast<xcb_key_press_event_t*>(e)->detail);
            std::free(e);
        }
        return FKeys;
    }

private:
    xcb_connection_t* FConnection;
    xcb_window_t FWindow = 0;
    std::vector<int> FKeys;
};

void PluginPanelSettle() {
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

TEST(PluginPanelTest, HostedWindowFollowsResizesAndGetsArrowKeys) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "hosting a plug-in's window needs an X11 display (run with QT_QPA_PLATFORM=xcb)";
    TPluginPanel panel;
    panel.resize(200, 100);
    panel.show();
    PluginPanelSettle();
    // Without a hosted window a resize is ignored and the focus goes nowhere.
    EXPECT_EQ(panel.FindPluginWin(), 0u);
    ASSERT_NE(panel.Handle(), 0u);

    TTestPlugin plugin(panel.Handle());
    EXPECT_EQ(panel.FindPluginWin(), plugin.Window());
    const qreal ratio = panel.devicePixelRatioF();
    for (const QSize& size : {QSize(300, 150), QSize(120, 80)}) {
        panel.resize(size);
        PluginPanelSettle();
        EXPECT_EQ(plugin.Size(), size * ratio);
    }

    panel.activateWindow();
    panel.setFocus();
    PluginPanelSettle();
    // The X server's own input path, as a keyboard would: Right, then Tab.
    ASSERT_EQ(std::system("xdotool key Right Tab"), 0);
    std::vector<int> keys;
    for (int i = 0; i < 100 && keys.size() < 2; ++i) {
        PluginPanelSettle();
        keys = plugin.Keys();
    }
    EXPECT_EQ(keys.size(), 2u) << "arrow and Tab reach the plug-in's window";

    // A close forgets the hosted window; the panel stays.
    panel.close();
    EXPECT_EQ(panel.PluginWin(), 0u);
    EXPECT_TRUE(panel.isVisible());
}

}  // namespace
}  // namespace tarvik
