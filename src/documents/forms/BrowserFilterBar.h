// The filter buttons the document and photograph browsers show above their trees, and the
// small pictures of those trees.
#pragma once

#include <QIcon>

#include <array>
#include <cstdint>
#include <functional>

class QToolBar;
class QToolButton;

namespace tarvik {

// The design tree's small picture at Index; none for an index outside the list.
QIcon BrowserTreeIcon(int32_t Index);

// Adds the four checkable filter buttons (feature classes, component classes, tags, filter) to
// Bar. A button's click and the opening of its arrow's menu, which has no entries, both call
// Click with the button's index.
std::array<QToolButton*, 4> AddBrowserFilterButtons(QToolBar* Bar, const std::function<void(int)>& Click);

}  // namespace tarvik
