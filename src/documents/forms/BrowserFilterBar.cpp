/*
 * Creates the row of filter buttons and looks up the small tree pictures they use. Each button
 * reports through one callback with its index, whether its face is clicked or its arrow opened.
 * The buttons belong to the tool bar, and the returned array only points to them.
 */
#include "documents/forms/BrowserFilterBar.h"

#include "core/DesignTree.h"
#include "documents/BrowserTrees.h"
#include "platform/gui/DesignModels.h"
#include "platform/gui/MenuCommands.h"

#include <QMenu>
#include <QString>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace tarvik {

// An index outside the list gives a null icon, which the button code tests to keep its text
// visible.
QIcon BrowserTreeIcon(int32_t Index) {
    const TDesignImageList& images = DesignSmallImages();
    if (Index < 0 || Index >= images.Count()) return {};
    return DesignIcon(images.Key(Index), 16);
}

std::array<QToolButton*, 4> AddBrowserFilterButtons(QToolBar* Bar, const std::function<void(int)>& Click) {
    std::array<QToolButton*, 4> buttons{};
    const char* const hints[] = {"Feature classes", "Component classes", "Tags", "Filter"};
    // The tree's pictures of each kind; the text stands in where the pictures are not loaded.
    const int32_t images[] = {browser::treeimages::SelectedFeatures, browser::treeimages::ComponentClass, browser::treeimages::Tag,
                              browser::treeimages::Date};
    for (int i = 0; i < 4; ++i) {
        auto* b = new QToolButton(Bar);
        const QIcon icon = BrowserTreeIcon(images[i]);
        b->setText(hints[i]);
        if (!icon.isNull()) {
            b->setIcon(icon);
            b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        }
        b->setToolTip(hints[i]);
        b->setCheckable(true);
        b->setObjectName(QString("FilterButton%1").arg(i));
        Bar->addWidget(b);
        buttons[size_t(i)] = b;
        // Click is copied into the lambda, so the caller's function object need not outlive this
        // call.
        OnClick(b, b, [Click, i] { Click(i); });
        // The arrow opens a menu without entries: its opening acts as the button's click.
        auto* menu = new QMenu(b);
        menu->setObjectName(QString("FilterMenu%1").arg(i));
        b->setMenu(menu);
        b->setPopupMode(QToolButton::MenuButtonPopup);
        OnMenuShow(menu, menu, [Click, i, menu] {
            // The menu is still opening at this point, so the close is queued for the event loop;
            // Click runs before it.
            QTimer::singleShot(0, menu, [menu] { menu->close(); });
            Click(i);
        });
    }
    return buttons;
}

}  // namespace tarvik
