// The photograph viewer of the photograph browser: the zoomable picture on the left and the
// photograph's row of "photographs" as editable fields on the right. Enter posts, Escape
// cancels; Page Up / Up and Page Down / Down ask the browser for the previous or next
// photograph, and the fields then belong to the photograph shown.
#pragma once

#include "documents/AttributePanel.h"
#include "documents/forms/PicView.h"

#include <QWidget>

#include <cstdint>
#include <memory>

class QSplitter;
class QToolButton;

namespace tarvik {

class TAttributeEditors;
class TTarvikSQLite;

class TPhotoAttributeForm : public QWidget {
public:
    TPhotoAttributeForm(QWidget* Owner, TTarvikSQLite& Connection, int64_t PhotoId, const QImage& Picture);
    ~TPhotoAttributeForm() override;

    TScrollEvent OnScroll;
    // The browser moved the viewer on: the new picture and the photograph it belongs to.
    void ShowPhoto(int64_t PhotoId, const QImage& Picture);

    int64_t PhotoId() const { return FAttributes.PhotoId(); }
    TPhotoAttributes& Attributes() { return FAttributes; }
    TPictureForm* PictureArea() const { return FPicture; }
    TAttributeEditors* Editors() const { return FEditors; }
    QToolButton* PostButton() const { return FPost; }
    QToolButton* CancelButton() const { return FCancel; }

    void PostButtonClick();
    void CancelButtonClick();
    // Sizes the window for its picture with the panel beside it (at most the work area less 30
    // by 50 pixels, the picture area at the picture's proportions) and keeps it on its monitor;
    // MoveWindow first puts its top-left corner at the mouse cursor.
    void Uncompress(bool MoveWindow);

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    void RebuildPanel();
    void PictureScroll(QWidget* Sender, bool Forward);

    TPhotoAttributes FAttributes;
    QSplitter* FSplitter;
    TPictureForm* FPicture;
    TAttributeEditors* FEditors;
    QToolButton *FPost, *FCancel;
    bool FShownOnce = false;
};

// The photograph viewer opened last (cleared when it goes).
extern TPhotoAttributeForm* PhotoAttributeForm;

}  // namespace tarvik
