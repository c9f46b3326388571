// The tab controls of the map window's side column: the open pages (TXPPageControl) and the
// collapsed strip (TXPTabControl), both with their tabs on the right drawn by the toolkit's
// style. When the column is too short for the captions, the tabs show their pictures alone
// and the caption of the tab under the mouse comes up as its hint.
#pragma once

#include <QTabBar>
#include <QTabWidget>

#include <string>
#include <vector>

namespace tarvik {

class TXPTabControl : public QTabBar {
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
