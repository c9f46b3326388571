// "Export tables as SQL": the window over TSQLExporter; it shows the settings, the presets and
// the table ticks, and writes the ticked tables.
#pragma once

#include "dbmanager/SQLDump.h"

#include <QDialog>

#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tarvik {

class TSQLConnection;

class TSQLExportForm : public QDialog {
public:
    explicit TSQLExportForm(TSQLConnection* Connection, QWidget* Parent = nullptr);
    TSQLConnection* Connection;
    TStringList TableNames;

    // Fills the table list and ticks TableNames.
    void Prepare();
    void DialectChanged();
    // The controls into the exporter's settings, and back.
    void ReadSettings(TSQLDumpSettings& Settings) const;
    void ShowSettings(const TSQLDumpSettings& Settings);
    void ChooseFile();
    // "Export": true when the file was written (the dialog then closes).
    bool Export();

    QComboBox *DialectCombo, *IdentQuotingCombo, *IdentCaseCombo, *TextQuotingCombo, *TextEscapingCombo,
        *BinaryCombo, *IntegerCombo, *NumericCombo, *TextCombo, *DateCombo, *DateTimeCombo, *BooleanCombo,
        *TrueCombo, *FalseCombo, *BlobCombo, *CreationCombo, *RowStatementCombo;
    QCheckBox *CreateCheck, *EmptyCheck, *RowsCheck, *MultiRowCheck;
    QLineEdit *MaxLengthEdit, *DestinationEdit;
    QListWidget* TableList;
    QPushButton *ExportButton, *CancelButton;
};

// Opens the dialog on a connection with TableName ticked (when not empty).
void SQLExportDlg(TSQLConnection* Connection, const std::string& TableName);

}  // namespace tarvik
