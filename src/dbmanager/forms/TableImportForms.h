// The windows that load flat files into tables: "CSV import options", "DBF import options" and
// "Batch CSV import", each over its logic class; the windows only show and collect.
#pragma once

#include "dbmanager/TableFileImport.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace tarvik {

class TSQLConnection;
class TSQLTable;

class TCSVImportOptionsForm : public QDialog {
public:
    explicit TCSVImportOptionsForm(QWidget* Parent = nullptr);
    TCSVImportLogic Logic;
    bool Loading = false;

    // Fills the window from the remembered settings and the table (the caller sets
    // Logic.SQLTable and Logic.SQLConnection first).
    void Prepare();
    void ShowLogic();
    void ReadControls();
    void FormatChanged();
    void Browse();
    void BatchImport();
    // "Import": true when the file was imported (the dialog then closes).
    bool Import();

    QLineEdit *FileEdit, *NameEdit;
    QListWidget* FieldList;
    QComboBox *FieldDelimCombo, *TextDelimCombo, *DecimalCombo, *EncodingCombo;
    QRadioButton *CreateRadio, *EmptyRadio, *AddRadio;
    QPushButton *ImportButton, *CancelButton, *BatchButton;
};

class TDBFImportOptionsForm : public QDialog {
public:
    explicit TDBFImportOptionsForm(QWidget* Parent = nullptr);
    TDbfImportLogic Logic;
    void Prepare();
    void ShowLogic();
    void ReadControls();
    void Browse();
    bool Import();

    QLineEdit *FileEdit, *NameEdit;
    QListWidget* FieldList;
    QRadioButton *CreateRadio, *EmptyRadio, *AddRadio;
    QPushButton *ImportButton, *CancelButton;
};

class TBatchCSVImportForm : public QDialog {
public:
    explicit TBatchCSVImportForm(QWidget* Parent = nullptr);
    TBatchCSVImport Batch;
    // Shows the remembered settings (the caller then sets the connection and the format).
    void Prepare();
    void ReadControls();
    bool Import();

    QLineEdit *RootEdit, *PatternEdit, *PrefixEdit;
    QCheckBox *SubdirsCheck, *UnderscoreCheck, *LowerCheck;
    QRadioButton *DropRadio, *AddRadio;
    QPushButton *ImportButton, *CancelButton;
};

// Open the dialogs modally; true after an import.
bool CSVImportOptionsDlg(TSQLTable* Table, TSQLConnection* Connection);
bool DBFImportOptionsDlg(TSQLTable* Table, TSQLConnection* Connection);

}  // namespace tarvik
