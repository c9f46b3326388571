// "Customize columns": the tables and columns a content grid shows, ticked in a tree, with
// further attribute tables of the project database added on request; and placing a small
// dialog beside the control that opened it (sliding the owner aside when needed) and putting
// the owner back afterwards.
#pragma once

#include "platform/rtl/Types.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarvik {

class TSQLConnection;

class TCustomColumnsForm : public QDialog {
public:
    struct TField {
        std::string Name;
        bool Selected = false;
    };
    struct TTable {
        std::string Name;
        // Ticked or partly ticked.
        bool Selected = false;
        std::vector<TField> Fields;
        QTreeWidgetItem* Node = nullptr;
        bool UserAdded = false;
    };

    explicit TCustomColumnsForm(QWidget* Parent = nullptr);

    std::vector<TTable> Tables;
    TSQLConnection* Connection = nullptr;

    QTreeWidget* TreeView;
    QPushButton *AddTablesBtn, *CloseBtn;

    // Appends a table entry with its node (tri-state) and one checkable child per field, ticked
    // as the entry's flags say.
    TTable& AddTable(TTable Table);
    // "Add more attribute tables...": the attribute tables chosen from the project's classes,
    // each with its columns, unticked.
    void AddMoreTables();

private:
    void ItemChanged(QTreeWidgetItem* Item);
    bool FFilling = false;
};

// Work area of the monitor nearest to a window; tests replace it.
using TWorkAreaFn = std::function<TRect(QWidget* Window)>;
void SetWorkAreaFn(TWorkAreaFn Fn);

// Saves Owner's bounds in Saved (Right = Left + width, Bottom = Top + height) and, with a
// Control, places Popup beside it, sliding Owner up when Popup would leave the work area.
void PlaceBesideControl(QWidget* Owner, QWidget* Control, QWidget* Popup, TRect& Saved);
void RestoreFormBounds(QWidget* Form, const TRect& Saved);

}  // namespace tarvik
