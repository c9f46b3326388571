// The "Content" viewer of a data cursor (the preview of CSV files), the table content viewer of
// a dBase file (the preview of shapefile attributes), and the "Shapefile search" dialog.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTableView;

namespace tarvik {

class TDataCursor;
class TDataSet;
class TDbfCursor;
class TResultGridModel;

class TViewCursorForm : public QDialog {
public:
    explicit TViewCursorForm(QWidget* Parent = nullptr);
    ~TViewCursorForm() override;
    // At most Limit rows of Cursor (reset first with Restart); none empties the grid.
    void LoadContent(TDataCursor* Cursor, int Limit, bool Restart);
    void SelectRow(int Row);

    TDataCursor* Cursor = nullptr;
    QTableView* Grid = nullptr;
    QLabel* RowLabel = nullptr;
    TResultGridModel* Model = nullptr;

private:
    void ShowSelection();
    std::unique_ptr<TDataSet> FRows;
    int FLimit = 0;
};

class TTableContentForm : public QDialog {
public:
    explicit TTableContentForm(QWidget* Parent = nullptr);
    ~TTableContentForm() override;
    void LoadTableContent(TDbfCursor* Dbf);
    void SelectRow(int Row);

    TDbfCursor* Dbf = nullptr;
    QTableView* Grid = nullptr;
    QLabel* RowLabel = nullptr;
    TResultGridModel* Model = nullptr;

private:
    void ShowSelection();
};

// The first 1000 rows of a CSV cursor in a modal "Content" window, titled Caption when given.
void ViewCSVContent(TDataCursor* Cursor, const std::string& Caption = std::string());
// The whole .dbf in a modal table content window.
void ViewDbfContent(TDbfCursor* Dbf);

class TShapefileSearchForm : public QDialog {
public:
    explicit TShapefileSearchForm(QWidget* Parent = nullptr);
    void Search();

    QLineEdit* RootEdit = nullptr;
    QLineEdit* PatternEdit = nullptr;
    QCheckBox* AlwaysCheck = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;
};

}  // namespace tarvik
