#include "app/DesignProjects.h"

#include "platform/gui/QtServices.h"
#include "project/Project.h"
#include "project/ProjectList.h"

#include <QMenu>

#include <map>

namespace tarvik {

void FillDesignMenu(QMenu& Menu, const std::vector<std::string>& Items,
                    const std::function<void(const std::string& Item)>& Run) {
    std::map<std::string, QMenu*> subMenus;
    for (const std::string& item : Items) {
        if (item == "-") {
            Menu.addSeparator();
            continue;
        }
        QMenu* into = &Menu;
        std::string caption = item;
        if (const size_t slash = item.find('/'); slash != std::string::npos) {
            const std::string sub = item.substr(0, slash);
            QMenu*& made = subMenus[sub];
            if (!made) made = Menu.addMenu(QStr(sub));
            into = made;
            caption = item.substr(slash + 1);
        }
        QObject::connect(into->addAction(QStr(caption)), &QAction::triggered, &Menu, [Run, item]() { Run(item); });
    }
}

TDesignProjectsView::TDesignProjectsView(QWidget* Parent) : QTreeWidget(Parent) {
    setHeaderHidden(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) { ShowMenu(At); });
    QObject::connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* Item, int) {
        if (TProject* project = ProjectAt(Item)) project->Activate();
    });
}

void TDesignProjectsView::Refresh() {
    clear();
    for (int i = 0; i < Projects().Count(); ++i) {
        TProject* project = Projects().GetProject(i);
        auto* item = new QTreeWidgetItem(this);
        item->setText(0, QStr(project->Location()));
        item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(project)));
    }
}

TProject* TDesignProjectsView::ProjectAt(QTreeWidgetItem* Item) const {
    if (!Item) return nullptr;
    auto* project = reinterpret_cast<TProject*>(Item->data(0, Qt::UserRole).value<quintptr>());
    // The row may outlive its project: answer only projects still open.
    for (int i = 0; i < Projects().Count(); ++i)
        if (Projects().GetProject(i) == project) return project;
    return nullptr;
}

void TDesignProjectsView::showEvent(QShowEvent* Event) {
    QTreeWidget::showEvent(Event);
    Refresh();
}

void TDesignProjectsView::ShowMenu(const QPoint& At) {
    TProject* project = ProjectAt(itemAt(At));
    if (!project) return;
    setCurrentItem(itemAt(At));
    QMenu menu(this);
    bool ran = false;
    FillDesignMenu(menu, project->DesignPopupItems(), [project, &ran](const std::string& Item) {
        ran = true;
        project->DesignPopupCommand(Item);
    });
    menu.exec(viewport()->mapToGlobal(At));
    if (ran) Refresh();
}

}  // namespace tarvik
