// The tab controls of the map window's side column: the open pages (TXPPageControl) and the
// collapsed strip (TXPTabControl), both with their tabs on the right. The tabs are painted by
// TXPTabBar: the style's tab in its normal, hot or selected look, the caption turned with the
// tab and the picture kept upright. When the column is too short for the captions, the tabs
// show their pictures alone and the caption of the tab under the mouse comes up as its hint.
#pragma once

#include <QTabBar>
#include <QTabWidget>

class QPainter;

#include <string>
#include <vector>

namespace tarvik {

class TXPTabBar : public QTabBar {
public:
    explicit TXPTabBar(QWidget* Parent = nullptr) : QTabBar(Parent) {}
    // Draws tab Index into Rect: the tab drawn upright as if at the top, its caption written in,
    // all turned a quarter clockwise for tabs on the right or left; then the tab's picture
    // upright at (6, 6) of Rect, (9, 6) for the selected tab. An empty Rect draws nothing.
    void DrawThemedTab(QPainter& Canvas, int Index, const QRect& Rect, bool Hot, bool Selected) const;

protected:
    // The other tabs in order (the one under the mouse hot), the selected one last, 2 pixels
    // larger on every side.
    void paintEvent(QPaintEvent* Event) override;
};

class TXPTabControl : public TXPTabBar {
public:
    explicit TXPTabControl(QWidget* Parent = nullptr);
    // Empties the captions, keeping each as the tab's hint; Show puts them back.
    void ShowCaptions(bool Show, const std::vector<std::string>& Captions);
    bool CaptionsShown() const { return FCaptionsShown; }
    // The column may be shorter than its tabs: they then show pictures only.
    QSize minimumSizeHint() const override;

private:
    bool FCaptionsShown = true;
};

class TXPPageControl : public QTabWidget {
public:
    explicit TXPPageControl(QWidget* Parent = nullptr);
    void ShowCaptions(bool Show, const std::vector<std::string>& Captions);
    bool CaptionsShown() const { return FCaptionsShown; }
    QTabBar* Tabs() const { return tabBar(); }
    QSize minimumSizeHint() const override;

private:
    bool FCaptionsShown = true;
};

// The side pages' pictures by name: "key", "eye", "cursor", "info", "document", "camera",
// "sketch", "juno"; an unknown name draws nothing.
QIcon SidePageIcon(const std::string& Name);

}  // namespace tarvik
