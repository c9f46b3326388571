// The "Lookup lists" page of the database manager: the tree of lists, the list's options and
// display format, its values with their item editor, or its SQL with a test grid. The rules live
// in TManageLookupsLogic.
#pragma once

#include "dbmanager/LookupManager.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarvik {

class TLookupLists;
class TResultGridModel;
class TSQLConnection;

class TManageLookupsForm : public QWidget {
public:
    explicit TManageLookupsForm(QWidget* Parent = nullptr);
    ~TManageLookupsForm() override;

    TManageLookupsLogic Logic;
    void SetConnection(TSQLConnection* AConnection);
    void LoadLists();

private:
    void AddNodes(QTreeWidgetItem* Parent, TLookupLists& Lists);
    TLookupList* NodeList(QTreeWidgetItem* Item) const;
    void Show();

    QTreeWidget* Tree;
    QGroupBox* ListGroup;
    QLineEdit* NameEdit;
    QLabel* IdLabel;
    QComboBox* TypeBox;
    QCheckBox* HideBox;
    QCheckBox* AllowBox;
    QCheckBox* FormatBox;
    QLineEdit* FormatEdit;
    QGroupBox* ValuesGroup;
    QListWidget* ValuesList;
    QLabel* UniqueIdLabel;
    QLineEdit* DisplayEdit;
    QLineEdit* CodeEdit;
    QCheckBox* ItemHiddenBox;
    QPushButton *UpdateButton, *AddButton, *DeleteButton, *UpButton, *DownButton;
    QGroupBox* SQLGroup;
    QPlainTextEdit* SQLEdit;
    QPushButton* TestButton;
    QTableView* SQLGrid;
    TResultGridModel* SQLModel;
    QTimer* NameTimer;
    QTimer* FormatTimer;
    bool FShowing = false;
};

}  // namespace tarvik
