// The photograph browser on a map window's "Photos" page: four filter buttons, the filter tree,
// and the grid of the selected features' photographs with their feature and component headings
// and date labels. Photographs open in the photograph or the panorama viewer; files dropped from
// the desktop (text/uri-list) are linked to the selected features. The logic is
// browser::TPhotoBrowser; this frame shows it.
#pragma once

#include "documents/PhotoBrowser.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <memory>

class QAction;
class QMimeData;
class QMenu;
class QScrollBar;
class QSplitter;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarvik {

class TPanoramaMap;

class TThumbnailsFrame : public QWidget, private browser::IPhotoBrowserServices {
public:
    explicit TThumbnailsFrame(QWidget* Parent = nullptr);
    ~TThumbnailsFrame() override;

    browser::TPhotoBrowser& Browser() { return FBrowser; }
    void SetMap(TDrawTarget* Map) { FBrowser.Map = Map; }
    // Reloads for the map's selection while the page is shown.
    void Update();

    QToolButton* FilterButton(int Index) const { return FButtons[size_t(Index)]; }
    QTreeWidget* SelectionTree() const { return FTree; }
    QWidget* PaintBox() const { return FPaintBox; }
    QScrollBar* ScrollBar() const { return FScrollBar; }
    QMenu* PopupMenu() const { return FPopup; }

    // The grid drawn on a device of the paint box's size.
    void PaintThumbnails(QPaintDevice& Device);
    // A released click on the grid.
    void ThumbnailClicked(Qt::MouseButton Button, int X, int Y);
    void ViewPhoto();
    void ScrollPhoto(QWidget* Viewer, bool Forward);
    void ScrollPanorama(QWidget* Viewer, bool Forward);
    void UpdatePopupMenu();

    // Files dropped from the desktop (text/uri-list).
    void FilesDropped(const QMimeData& Data);

protected:
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;

private:
    bool Confirm(const std::string& Text) override;
    std::vector<std::string> PickPhotographs() override;
    void FillTree();
    void ShowButtons();
    const QImage* EntryThumb(size_t Entry);
    void Guard(const std::function<void()>& Work);

    browser::TPhotoBrowser FBrowser;
    std::array<QToolButton*, 4> FButtons{};
    QTreeWidget* FTree;
    QSplitter* FSplitter;
    QWidget* FPaintBox;
    QScrollBar* FScrollBar;
    QTimer* FTimer1;
    QMenu* FPopup;
    QAction *FAddItem, *FViewItem, *FRotateItem, *FDeleteItem, *FDeleteAllItem, *FCopyItem, *FSaveItem, *FPrintItem;
    // The map whose selection a panorama viewer links its captures to.
    std::unique_ptr<TPanoramaMap> FPanoramaMap;
    QImage FBuffer;
    bool FBufferStale = true;

    void RenderBuffer();
};

}  // namespace tarvik
