// A panel whose only content is a window a plug-in makes inside it: the plug-in receives the
// panel's native window and creates its own child window there. The panel sizes that child to
// itself, hands it the keyboard focus and lets every key through, so arrows, Tab, Enter and
// Escape reach the plug-in.
//
// Hosting a foreign window needs a window system that lets one program parent windows into
// another's: X11 does. Under Wayland (or offscreen) no child is ever found and the panel
// stays empty.
#pragma once

#include <QSize>
#include <QWidget>

#include <cstdint>
#include <string>

namespace tarvik {

class TPluginPanel : public QWidget {
public:
    explicit TPluginPanel(QWidget* Parent = nullptr);

    // The native window handed to a plug-in; 0 where the window system has none to give.
    uintptr_t Handle();
    // The hosted window, found afresh: the first descendant window of the panel; 0 for none.
    // Never creates the panel's own native window: a panel without one hosts nothing.
    uintptr_t FindPluginWin();
    uintptr_t PluginWin() const { return FPluginWin; }
    // The hosted window's title (WM_NAME), at most MaxLength bytes; empty without a window.
    std::string PluginCaption(size_t MaxLength);
    // The hosted window's own size; empty without a window.
    QSize PluginSize();
    // Asks the hosted window to close, as a window manager would (WM_DELETE_WINDOW).
    void ClosePluginWin();
    bool FInWndProc = false;

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    bool focusNextPrevChild(bool Next) override;
    bool event(QEvent* Event) override;

private:
    uintptr_t FPluginWin = 0;
};

}  // namespace tarvik
