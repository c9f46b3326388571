// "Import tables" / "Export tables": the window over TTableCopier; the other connection is one
// of the databases the open projects know.
#pragma once

#include "dbmanager/TableCopy.h"

#include <QDialog>

#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace tarvik {

class TImportTablesForm : public QDialog {
public:
    explicit TImportTablesForm(QWidget* Parent = nullptr);
    std::string SourceConnection;  // export mode
    std::string SourceTable;       // export mode: ticked at first
    std::string DestConnection;    // import mode
    // After Copy, the name of the last table written.
    std::string TableName;

    // Fills the connection list and, in export mode, the tables; selects the last connection.
    void Prepare();
    void ConnectionChosen();
    // The controls as copy options.
    TTableCopyOptions Options() const;
    // "Import"/"Export": true when the ticked tables were copied (the dialog then closes).
    bool Copy();

    QLabel* ConnectionLabel;
    QComboBox* ConnectionCombo;
    QListWidget* TableList;
    QRadioButton *CreateRadio, *CreateMissingRadio, *RecreateRadio, *ExistingRadio;
    QLineEdit* PrefixEdit;
    QComboBox *TableCaseCombo, *ColumnCaseCombo, *TableSpacesCombo, *ColumnSpacesCombo;
    QCheckBox *EmptyCheck, *CommitCheck;
    QRadioButton *ByNameRadio, *ByPositionRadio;
    QRadioButton *InsertRadio, *ReplaceRadio, *IgnoreRadio, *UpdateRadio;
    QPushButton *ImportButton, *CancelButton;
};

}  // namespace tarvik
