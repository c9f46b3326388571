// "Import rows": the SQL builder and the preview of the query over any database of the
// project, and the "Actions" page over TImportRowsLogic.
#pragma once

#include "dbmanager/ImportRows.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace tarvik {

class TSQL;
class TSQLBuilderForm;
class TSQLPreviewForm;

class TImportRowsForm : public QDialog {
public:
    explicit TImportRowsForm(QWidget* Parent = nullptr);
    ~TImportRowsForm() override;
    TImportRowsLogic Logic;
    std::unique_ptr<TSQL> SQL;
    TSQLConnection* Connection = nullptr;

    // Sets the target table (nil: only a new table can be made) and a fresh query.
    void SetSQLTable(TSQLTable* Value);
    // Leaving the "Source" page: runs the query into the preview; false (staying) on an error.
    bool LeaveSource();
    void ShowActions();
    void ReadActions();
    // "Import": true when the rows were imported (the dialog then closes).
    bool Import();

    QTabWidget* Pages;
    TSQLBuilderForm* SQLForm;
    TSQLPreviewForm* PreviewForm;
    QCheckBox *EmptyCheck, *MatchCheck, *InsertCheck, *CreateCheck;
    QComboBox *MatchExistingCombo, *MatchSourceCombo;
    QLineEdit* NameEdit;
    QLabel* AddedLabel;
    QListWidget* AddedList;
    QPushButton *ImportButton, *CancelButton;

private:
    bool FShowing = false;
    int FLastPage = 0;
};

}  // namespace tarvik
