// The modal "Select fields" dialog of the data-entry editor: a table of the class and its
// ancestors, and check boxes for its registered columns (TSelectEntryFieldsLogic decides both).
#pragma once

#include "info/DataEntryEditor.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace tarvik {

class TTarvikSQLite;

class TSelectEntryFieldsForm : public QDialog {
public:
    TSelectEntryFieldsForm(TTarvikSQLite& Connection, TAttributeCollection* Attributes, const std::string& TableName,
                           bool SingleSelect, QWidget* Parent = nullptr);

    TSelectEntryFieldsLogic& Logic() { return FLogic; }
    // After OK: the checked columns in list order, and their table.
    std::vector<std::string> Chosen() const { return FLogic.Chosen(); }
    std::string TableName() const { return FLogic.TableName(); }

    QComboBox* TablesCombo() const { return FTablesCombo; }
    QListWidget* FieldsCheckList() const { return FFieldsCheckList; }
    QPushButton* AddFieldBtn() const { return FAddFieldBtn; }

    // Adds a column to the table beside the button; true when one was added. Installed by the
    // program where the column dialog lives; without it "Add a field" is disabled.
    static std::function<bool(QWidget* Beside, TTarvikSQLite& Connection, const std::string& Table)> AddColumnHook;

private:
    void FillFields();
    void TakeChecks();

    TSelectEntryFieldsLogic FLogic;
    QComboBox* FTablesCombo = nullptr;
    QListWidget* FFieldsCheckList = nullptr;
    QLabel* FAllLabel = nullptr;
    QLabel* FNoneLabel = nullptr;
    QPushButton* FAddFieldBtn = nullptr;
    bool FFilling = false;
};

}  // namespace tarvik
