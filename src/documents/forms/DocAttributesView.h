// The metadata window of one document of the document browser: its picture, its row of
// "documents" as editable fields, and stepping through the browser's rows. It works on the
// browser's own result set, so posted edits show in the browser at once; the browser closes it
// before that result set goes.
#pragma once

#include "documents/AttributePanel.h"

#include <QWidget>

class QLabel;
class QToolButton;

namespace tarvik {

class TAttributeEditors;
class TSQLResult;
class TTarvikSQLite;

class TDocAttributeForm : public QWidget {
public:
    TDocAttributeForm(QWidget* Owner, TSQLResult& Resultset, int64_t CurRow, TTarvikSQLite* Connection);
    ~TDocAttributeForm() override;

    TRowNavigation Navigation;
    TAttributePanel Panel;
    // Places the window (at the mouse with MoveWindow), rebuilds the fields and repaints.
    void Update(bool MoveWindow);
    void Step(void (TRowNavigation::*Move)());
    void PostChanges();
    void CancelChanges();

    QToolButton* NavButton(int Index) const { return FNav[Index]; }
    QLabel* RowLabel() const { return FRowLabel; }
    TAttributeEditors* Editors() const { return FEditors; }
    QWidget* ThumbnailBox() const { return FThumbBox; }
    // The document's picture as the row holds it (JPEG or PNG), null for other content.
    QImage Thumbnail() const;

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    void Rebuild();
    int64_t DocumentId() const;

    TSQLResult& FResultset;
    TTarvikSQLite* FConnection;
    QWidget* FThumbBox;
    TAttributeEditors* FEditors;
    QToolButton *FPost, *FCancel;
    QToolButton* FNav[4];
    QLabel* FRowLabel;
};

// The metadata window opened last (cleared when it goes).
extern TDocAttributeForm* DocAttributeForm;

}  // namespace tarvik
