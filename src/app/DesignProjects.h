// The open projects in the design window, each with its commands on a right click.
#pragma once

#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

class QMenu;

namespace tarvik {

class TProject;

// Fills Menu from design entries ("-" a separator, "Sub/Entry" an entry of the submenu "Sub");
// choosing an entry calls Run with its full text.
void FillDesignMenu(QMenu& Menu, const std::vector<std::string>& Items,
                    const std::function<void(const std::string& Item)>& Run);

class TDesignProjectsView : public QTreeWidget {
public:
    explicit TDesignProjectsView(QWidget* Parent = nullptr);
    // One row per open project, captioned with its location.
    void Refresh();
    TProject* ProjectAt(QTreeWidgetItem* Item) const;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void ShowMenu(const QPoint& At);
};

}  // namespace tarvik
