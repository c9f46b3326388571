// Qt item models over the toolkit-free tree and list views of the design window: the models
// hold nothing of their own; rows, texts and pictures are read from the nodes and items, and
// every change reaches the Qt views through the listeners.
#pragma once

#include "platform/rtl/DesignViews.h"

#include <QAbstractItemModel>
#include <QIcon>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarvik {

// The picture of an image position (an empty icon: none).
using TDesignIconSource = std::function<QIcon(int Image)>;

class TQtTreeModel : public QAbstractItemModel, public TTreeViewListener {
public:
    explicit TQtTreeModel(TTreeView& View, QObject* Parent = nullptr);
    ~TQtTreeModel() override;

    void SetIconSource(TDesignIconSource Source) { FIcons = std::move(Source); }
    TTreeNode* NodeOf(const QModelIndex& Index) const;
    QModelIndex IndexOf(TTreeNode* Node) const;
    // Called by the Qt view: expanding and editing go through the toolkit-free view.
    std::function<void(TTreeNode*, bool)> OnExpandRequest;
    std::function<void(TTreeNode*)> OnSelectRequest;
    std::function<void(TTreeNode*)> OnEditRequest;

    QModelIndex index(int Row, int Column, const QModelIndex& Parent = {}) const override;
    QModelIndex parent(const QModelIndex& Child) const override;
    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override { return 1; }
    bool hasChildren(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& Indexes) const override;
    bool canDropMimeData(const QMimeData* Data, Qt::DropAction Action, int Row, int Column,
                         const QModelIndex& Parent) const override;
    bool dropMimeData(const QMimeData* Data, Qt::DropAction Action, int Row, int Column,
                      const QModelIndex& Parent) override;
    // The drop rules (set by the window): may Sources go onto Target, as its child or not?
    std::function<bool(TTreeNode* Target, const std::vector<TObject*>& Sources, bool AsChild)> OnDragAccept;
    std::function<void(TTreeNode* Target, const std::vector<TObject*>& Sources, bool AsChild)> OnDragDrop;
    // The objects a drag carries (the window fills it from the selection).
    std::function<std::vector<TObject*>()> DragObjects;

    // TTreeViewListener
    void BeginInsertNodes(TTreeNode* Parent, int First, int Last) override;
    void EndInsertNodes() override;
    void BeginRemoveNodes(TTreeNode* Parent, int First, int Last) override;
    void EndRemoveNodes() override;
    void NodeChanged(TTreeNode* Node) override;
    void NodeExpanded(TTreeNode* Node, bool Expanded) override;
    void NodeSelected(TTreeNode* Node) override;
    void EditNode(TTreeNode* Node) override;

private:
    QModelIndex ParentIndex(TTreeNode* Parent) const;
    std::vector<TObject*> Decode(const QMimeData* Data) const;
    TTreeView& FView;
    TDesignIconSource FIcons;
};

class TQtListModel : public QAbstractListModel, public TListViewListener {
public:
    explicit TQtListModel(TListView& View, QObject* Parent = nullptr);
    ~TQtListModel() override;

    void SetIconSource(TDesignIconSource Source) { FIcons = std::move(Source); }
    TListItem* ItemOf(const QModelIndex& Index) const;
    std::function<void(TListItem*, bool)> OnSelectRequest;
    std::function<void(TListItem*)> OnEditRequest;

    int rowCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction | Qt::CopyAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& Indexes) const override;
    bool canDropMimeData(const QMimeData* Data, Qt::DropAction Action, int Row, int Column,
                         const QModelIndex& Parent) const override;
    bool dropMimeData(const QMimeData* Data, Qt::DropAction Action, int Row, int Column,
                      const QModelIndex& Parent) override;
    // The drop rules (set by the window), as the tree model's: AsChild when the drop is on the
    // item itself rather than between items.
    std::function<bool(TListItem* Target, const std::vector<TObject*>& Sources, bool AsChild)> OnDragAccept;
    std::function<void(TListItem* Target, const std::vector<TObject*>& Sources, bool AsChild)> OnDragDrop;
    std::function<std::vector<TObject*>()> DragObjects;

    // TListViewListener
    void BeginInsertItems(int First, int Last) override;
    void EndInsertItems() override;
    void BeginRemoveItems(int First, int Last) override;
    void EndRemoveItems() override;
    void ItemChanged(TListItem* Item) override;
    void ItemSelected(TListItem* Item, bool Selected) override;
    void EditItem(TListItem* Item) override;

private:
    TListItem* DropTarget(int Row, const QModelIndex& Parent) const;
    TListView& FView;
    TDesignIconSource FIcons;
};

// The built-in pictures of the design window, drawn by key (see the design image lists).
QIcon DesignIcon(const std::string& Key, int Size);

// The picture at a position of the design image lists, the pictures projects added (feature
// class samples) included. The program installs the source; without it the icon is empty.
QIcon DesignImageIcon(int32_t Image, int Size);
void SetDesignImageIconSource(std::function<QIcon(int32_t Image, int Size)> Source);

}  // namespace tarvik
