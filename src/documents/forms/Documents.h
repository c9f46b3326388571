// The document browser on a map window's "Documents" page, and, with IsSearchAll, the list of
// every stored document that the document picker shows: filter buttons and tree, a search box
// over title, author and description, and the documents as cards (picture or icon, title,
// author, date) in columns. The logic is browser::TDocumentBrowser; this form shows it.
#pragma once

#include "documents/DocumentBrowser.h"
#include "documents/forms/DocAttributesView.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class QAction;
class QMimeData;
class QLineEdit;
class QMenu;
class QScrollBar;
class QTimer;
class QToolButton;
class QTreeWidget;

namespace tarvik {


class TDocThumbsForm : public QWidget, private browser::IDocumentBrowserServices {
public:
    explicit TDocThumbsForm(QWidget* Parent = nullptr);
    ~TDocThumbsForm() override;

    browser::TDocumentBrowser& Browser() { return FBrowser; }
    void SetMap(TDrawTarget* Map) { FBrowser.Map = Map; }
    void Update();

    QToolButton* FilterButton(int Index) const { return FButtons[size_t(Index)]; }
    QTreeWidget* SelectionTree() const { return FTree; }
    QLineEdit* SearchEdit() const { return FSearch; }
    QWidget* PaintBox() const { return FPaintBox; }
    QScrollBar* ScrollBar() const { return FScrollBar; }
    QMenu* PopupMenu() const { return FPopup; }
    TDocAttributeForm* MetadataWindow() const { return FMetadata; }

    void PaintCards(QPaintDevice& Device);
    void CardPressed(Qt::MouseButton Button, Qt::KeyboardModifiers Modifiers, int X, int Y);
    void CardDoubleClicked();
    void UpdatePopupMenu();
    void ShowMetadata(int64_t Row) override;

    // A double click in the picker (instead of opening the document).
    std::function<void()> OnPick;

    // Files dropped from the desktop (text/uri-list).
    void FilesDropped(const QMimeData& Data);

protected:
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;

private:
    bool Confirm(const std::string& Text) override;
    bool LinkEmbedDocuments(TTarvikSQLite& Connection, TLinkResult& Result) override;
    void FillTree();
    void ShowButtons();
    void ResultChanged();
    void Guard(const std::function<void()>& Work);

    browser::TDocumentBrowser FBrowser;
    std::array<QToolButton*, 4> FButtons{};
    QTreeWidget* FTree;
    QLineEdit* FSearch;
    QWidget* FPaintBox;
    QScrollBar* FScrollBar;
    QTimer *FTimer1, *FClickTimer;
    QMenu* FPopup;
    QAction *FMetadataItem, *FOpenItem, *FPrintItem, *FAddItem, *FSaveItem, *FDeleteItem;
    QPointer<TDocAttributeForm> FMetadata;
    const void* FMetadataResult = nullptr;
};

}  // namespace tarvik
