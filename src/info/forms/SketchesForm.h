// The "Sketches" page of a map window: the sketches of the selected features as thumbnails one
// under the other, with a context menu to add, view, edit, delete, copy and save them.
#pragma once

#include "info/SketchList.h"

#include <QImage>
#include <QWidget>

#include <string>

class QMenu;
class QScrollBar;
class QAction;

namespace tarvik {

class TSketchContentBox;

// The sketch drawn unscaled on a picture of its sheet size.
QImage SketchPicture(TSketch& Sketch);
// Writes the sketch's picture: a JPEG when the name ends in ".jpg" (any case), else a bitmap.
// Raises an error naming the file when it cannot be written.
void SaveSketchPicture(TSketch& Sketch, const std::string& FileName);

class TSketchesForm : public QWidget {
public:
    explicit TSketchesForm(QWidget* Parent = nullptr);
    ~TSketchesForm() override;

    TSketchList& List() { return FList; }
    void SetMap(TDrawTarget* Map) { FList.SetMap(Map); }
    // Reloads the list while the page is shown; SQL errors pass to the caller.
    void Update();

    // The context menu and its commands, for the map window and for checks.
    QMenu* PopupMenu() const { return FPopupMenu; }
    void PreparePopup();
    void AddSketch();
    void EditSketch();
    void DeleteSketch();
    void CopySketch();
    void SaveSketchAs();
    // A released click at height Y of the list, with the left button or not.
    void ListClicked(int Y, bool LeftButton);
    QWidget* ContentPaintBox() const;
    QScrollBar* ScrollBar() const { return FScrollBar; }

    // The editor on a sketch; true with the drawing in Sketch after "Save". Replaceable so
    // that checks can stand in for the user.
    static bool (*RunSketchEditor)(QWidget* Parent, TSketch& Sketch);

private:
    void UpdateScrollBar();

    TSketchList FList;
    TSketchContentBox* FContent = nullptr;
    QScrollBar* FScrollBar = nullptr;
    QMenu* FPopupMenu = nullptr;
    QAction* FAddItem = nullptr;
    QAction* FViewItem = nullptr;
    QAction* FEditItem = nullptr;
    QAction* FDeleteItem = nullptr;
    QAction* FCopyItem = nullptr;
    QAction* FSaveItem = nullptr;
    bool FDestroying = false;

    friend class TSketchContentBox;
};

}  // namespace tarvik
