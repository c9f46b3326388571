// The editors of an attribute panel (a photograph's or document's row): one bold, borderless
// editor per field below its label, a line where a joined table's fields begin, and the
// "Add attribute" link. The field logic lives in TAttributePanel; these widgets only show it
// and report edits.
#pragma once

#include "documents/AttributePanel.h"

#include <QPoint>
#include <QScrollArea>

#include <functional>
#include <string>

class QLabel;

namespace tarvik {

class TSQLConnection;

// Opens the add-column dialog for a table at a screen point; true when a column was added.
// The database windows install it; without it the link says the dialog is not available.
using TAddAttributeHook =
    std::function<bool(QWidget* Parent, TSQLConnection& Connection, const std::string& Table, QPoint At)>;
void SetAddAttributeHook(TAddAttributeHook Hook);

class TAttributeEditors : public QScrollArea {
public:
    explicit TAttributeEditors(QWidget* Parent = nullptr);

    // Shows the panel's fields; Table and Connection serve the "Add attribute" link.
    void Rebuild(TAttributePanel& Panel, TSQLConnection* Connection, const std::string& Table);
    // An editor changed (the post and cancel buttons enable); a column was added.
    std::function<void()> OnChanged, OnColumnAdded;
    QWidget* Editor(size_t Index) const { return Index < FEditors.size() ? FEditors[Index] : nullptr; }
    QLabel* AddLink() const { return FAddLink; }

private:
    TAttributePanel* FPanel = nullptr;
    std::vector<QWidget*> FEditors;
    QLabel* FAddLink = nullptr;
};

}  // namespace tarvik
