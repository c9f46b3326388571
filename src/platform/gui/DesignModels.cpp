/*
 * Feeds two Qt item models, one for a tree and one for a flat list, straight from toolkit-free
 * views, and draws the small icons that go with them. Each model registers itself as its view's
 * listener, so row insertions and removals arrive as Begin and End calls and are passed to Qt,
 * while expand, select and edit requests go out through callbacks. Qt is shown only the rows
 * counted by KnownCount, so the view has to keep that count in step with the Begin and End calls.
 * Edits travel the other way, queued until the editor has closed. Both models share one record of
 * the current drag, so objects dragged from one can be dropped on the other.
 */
#include "platform/gui/DesignModels.h"

#include "platform/gui/QtServices.h"

#include <QMimeData>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPixmap>

#include <algorithm>
#include <map>

namespace tarvik {

namespace {

// Both models offer and accept this one format, which is what lets a drag cross between tree and
// list.
const char* const DesignMimeType = "application/x-tarvik-design-drag";

// Drags carry only a serial number: the objects stay with the model that started the drag, so
// a drop from another program can never hand over addresses.
struct TDesignDrag {
    // Zero until the first drag, which raises it before use, so the first payload carries 1.
    quint64 Serial = 0;
    // Borrowed pointers, never deleted here; the list stays until the next drag replaces it.
    std::vector<TObject*> Objects;
};

// One record for the whole process, created on first use and reached by both models.
TDesignDrag& CurrentDesignDrag() {
    static TDesignDrag drag;
    return drag;
}

// Raising the serial on each start makes earlier payloads stale: after drag 4, the next one
// carries "5", and data still holding "4" decodes to nothing. The caller takes over the returned
// mime data.
QMimeData* DesignDragStart(std::vector<TObject*> Objects) {
    TDesignDrag& drag = CurrentDesignDrag();
    drag.Objects = std::move(Objects);
    ++drag.Serial;
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(DesignMimeType), QByteArray::number(drag.Serial));
    return mime;
}

// The objects of the drag in progress; nothing for a drop of another drag or program.
std::vector<TObject*> DesignDragObjectsOf(const QMimeData* Data) {
    if (!Data || !Data->hasFormat(QString::fromLatin1(DesignMimeType))) return {};
    // A failed parse yields 0, which would equal the serial before any drag, so the flag is tested
    // as well as the number.
    bool ok = false;
    const quint64 serial = Data->data(QString::fromLatin1(DesignMimeType)).toULongLong(&ok);
    const TDesignDrag& drag = CurrentDesignDrag();
    if (!ok || serial != drag.Serial) return {};
    return drag.Objects;
}

}  // namespace

// ---- TQtTreeModel ----

TQtTreeModel::TQtTreeModel(TTreeView& View, QObject* Parent) : QAbstractItemModel(Parent), FView(View) {
    FView.SetListener(this);
}

TQtTreeModel::~TQtTreeModel() {
    // Another model may have registered on the same view since; its registration must survive this
    // destructor.
    if (FView.Listener() == this) FView.SetListener(nullptr);
}

// The pointer is the one createIndex stored in index or IndexOf. An invalid index gives null, not
// the root, so callers that mean the top level substitute FView.Root() themselves.
TTreeNode* TQtTreeModel::NodeOf(const QModelIndex& Index) const {
    return Index.isValid() ? static_cast<TTreeNode*>(Index.internalPointer()) : nullptr;
}

// Climbs from the node to the root and checks each level on the way. With a KnownCount of 3, a
// node at position 3 is still unannounced and gets an invalid index, as does everything below it.
// A null node also ends in an invalid index.
QModelIndex TQtTreeModel::IndexOf(TTreeNode* Node) const {
    // Qt keeps indexes past the call (the current node, expanded nodes, editors) and follows
    // them through removals by their parents: it gets one only of a node whose whole chain of
    // rows it was told of and still holds, or an index below a row it does not know (or of a
    // node on its way out) would outlive its node.
    for (const TTreeNode* n = Node; n != FView.Root(); n = n->Parent())
        if (!n || !n->Parent() || n->Index() >= n->Parent()->KnownCount() || n->Parent()->Item(n->Index()) != n)
            return {};
    return createIndex(Node->Index(), 0, Node);
}

// Qt writes the top level as an invalid index, so the root has to be caught here: the loop in
// IndexOf stops at once for the root and would give it an index of its own.
QModelIndex TQtTreeModel::ParentIndex(TTreeNode* Parent) const {
    return !Parent || Parent == FView.Root() ? QModelIndex() : IndexOf(Parent);
}

QModelIndex TQtTreeModel::index(int Row, int Column, const QModelIndex& Parent) const {
    TTreeNode* parent = Parent.isValid() ? NodeOf(Parent) : FView.Root();
    // The same KnownCount that rowCount reports is the limit here, so Qt can't obtain an index for
    // a row it hasn't been told of.
    if (!parent || Column != 0 || Row < 0 || Row >= parent->KnownCount()) return {};
    return createIndex(Row, 0, parent->Item(Row));
}

QModelIndex TQtTreeModel::parent(const QModelIndex& Child) const {
    TTreeNode* node = NodeOf(Child);
    if (!node || !node->Parent()) return {};
    return ParentIndex(node->Parent());
}

int TQtTreeModel::rowCount(const QModelIndex& Parent) const {
    // By Qt's convention only column 0 has children. The invalid top-level index has column -1 and
    // passes this test.
    if (Parent.column() > 0) return 0;
    TTreeNode* parent = Parent.isValid() ? NodeOf(Parent) : FView.Root();
    return parent ? parent->KnownCount() : 0;
}

// Derived from rowCount, so an expand arrow appears only where there are rows Qt knows about.
bool TQtTreeModel::hasChildren(const QModelIndex& Parent) const { return rowCount(Parent) > 0; }

QVariant TQtTreeModel::data(const QModelIndex& Index, int Role) const {
    TTreeNode* node = NodeOf(Index);
    if (!node) return {};
    switch (Role) {
        case Qt::DisplayRole:
        case Qt::EditRole: return QStr(node->Text());
        case Qt::DecorationRole:
            // A negative image index means no picture, and the source is never asked for one.
            if (FIcons && node->ImageIndex() >= 0) return FIcons(node->ImageIndex());
            return {};
        default: return {};
    }
}

bool TQtTreeModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
    TTreeNode* node = NodeOf(Index);
    if (!node || Role != Qt::EditRole) return false;
    // The edit is applied once the editor has closed: what it sets off (a rename that reloads
    // nodes, a properties dialog) must not run inside the toolkit's commit of the editor, which
    // would leave the editor behind after its row went. A node gone by then takes no edit.
    const QPersistentModelIndex at(Index);
    // The text is converted now, while the persistent index follows its row if others are inserted
    // or removed before the call runs. Passing the model as context makes Qt drop the call if the
    // model is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, at, text = StdStr(Value.toString())] {
            if (TTreeNode* edited = at.isValid() ? NodeOf(at) : nullptr) FView.EndEdit(edited, text);
        },
        Qt::QueuedConnection);
    // Says only that the edit was queued; the view may still end up with a different text.
    return true;
}

Qt::ItemFlags TQtTreeModel::flags(const QModelIndex& Index) const {
    // Keeps empty space open to drops. Such a drop reaches canDropMimeData without a parent, so
    // OnDragAccept and OnDragDrop must be ready for a null target.
    if (!Index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
           Qt::ItemIsDropEnabled;
}

QStringList TQtTreeModel::mimeTypes() const { return {QString::fromLatin1(DesignMimeType)}; }

QMimeData* TQtTreeModel::mimeData(const QModelIndexList& Indexes) const {
    // The callback's list wins; the dragged indexes are used only when it is unset or returns
    // nothing, and nodes without a data object are skipped. If nothing is left the drag still
    // starts, but canDropMimeData refuses it.
    std::vector<TObject*> objects = DragObjects ? DragObjects() : std::vector<TObject*>();
    if (objects.empty())
        for (const QModelIndex& index : Indexes)
            if (TTreeNode* node = NodeOf(index); node && node->Data()) objects.push_back(node->Data());
    return DesignDragStart(std::move(objects));
}

std::vector<TObject*> TQtTreeModel::Decode(const QMimeData* Data) const { return DesignDragObjectsOf(Data); }

bool TQtTreeModel::canDropMimeData(const QMimeData* Data, Qt::DropAction Action, int Row, int Column,
                                   const QModelIndex& Parent) const {
    const std::vector<TObject*> sources = Decode(Data);
    if (sources.empty() || !OnDragAccept) return false;
    // On a node: as its child; between nodes: beside the node the pointer is at.
    if (Row < 0) return OnDragAccept(NodeOf(Parent), sources, true);
    TTreeNode* parent = Parent.isValid() ? NodeOf(Parent) : FView.Root();
    // Without a child there is no node to drop beside, and the clamp below would give -1.
    if (!parent || parent->Count() == 0) return false;
    // Between nodes, Qt passes the row the drop would go in front of, which may be one past the
    // end. With three children, row 1 gives child 1 and row 3 is clamped to child 2.
    return OnDragAccept(parent->Item(std::min(Row, parent->Count() - 1)), sources, false);
}

bool TQtTreeModel::dropMimeData(const QMimeData* Data, Qt::DropAction Action, int Row, int Column,
                                const QModelIndex& Parent) {
    if (!canDropMimeData(Data, Action, Row, Column, Parent) || !OnDragDrop) return false;
    const std::vector<TObject*> sources = Decode(Data);
    if (Row < 0) {
        OnDragDrop(NodeOf(Parent), sources, true);
    } else {
        // canDropMimeData has just refused a missing or childless parent for this case, so the
        // item can be taken without asking again.
        TTreeNode* parent = Parent.isValid() ? NodeOf(Parent) : FView.Root();
        OnDragDrop(parent->Item(std::min(Row, parent->Count() - 1)), sources, false);
    }
    // The objects moved themselves: the view must not remove the dragged rows.
    return false;
}

// First and Last are inclusive: two nodes added at position 3 come as 3 and 4. Qt requires this
// call before the row count grows and EndInsertNodes after it. Parent must be the root or a node
// Qt already knows, because an unknown one gives an invalid index, which Qt would take for the top
// level.
void TQtTreeModel::BeginInsertNodes(TTreeNode* Parent, int First, int Last) {
    beginInsertRows(ParentIndex(Parent), First, Last);
}

void TQtTreeModel::EndInsertNodes() { endInsertRows(); }

// Must come while the nodes are still in place, since Qt looks up the parents of the indexes it
// keeps to find those affected.
void TQtTreeModel::BeginRemoveNodes(TTreeNode* Parent, int First, int Last) {
    beginRemoveRows(ParentIndex(Parent), First, Last);
}

void TQtTreeModel::EndRemoveNodes() { endRemoveRows(); }

void TQtTreeModel::NodeChanged(TTreeNode* Node) {
    const QModelIndex index = IndexOf(Node);
    // A change to a node Qt doesn't know yet is dropped; its current text is read when Qt first
    // asks for the row.
    if (index.isValid()) emit dataChanged(index, index);
}

// Expansion, selection and opening an editor are states of a Qt view, not of its model, so these
// three calls are passed to callbacks and do nothing while those are unset.
void TQtTreeModel::NodeExpanded(TTreeNode* Node, bool Expanded) {
    if (OnExpandRequest) OnExpandRequest(Node, Expanded);
}

void TQtTreeModel::NodeSelected(TTreeNode* Node) {
    if (OnSelectRequest) OnSelectRequest(Node);
}

void TQtTreeModel::EditNode(TTreeNode* Node) {
    if (OnEditRequest) OnEditRequest(Node);
}

// ---- TQtListModel ----

TQtListModel::TQtListModel(TListView& View, QObject* Parent) : QAbstractListModel(Parent), FView(View) {
    FView.SetListener(this);
}

TQtListModel::~TQtListModel() {
    if (FView.Listener() == this) FView.SetListener(nullptr);
}

// List indexes carry no pointer; the item is looked up by row on every call, so a row at or past
// KnownCount gives null.
TListItem* TQtListModel::ItemOf(const QModelIndex& Index) const {
    if (!Index.isValid() || Index.row() >= FView.KnownCount()) return nullptr;
    return FView.Item(Index.row());
}

// The list is flat: a valid parent is an item, and items have no rows beneath them.
int TQtListModel::rowCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : FView.KnownCount(); }

QVariant TQtListModel::data(const QModelIndex& Index, int Role) const {
    TListItem* item = ItemOf(Index);
    if (!item) return {};
    switch (Role) {
        case Qt::DisplayRole:
        case Qt::EditRole: return QStr(item->Caption());
        case Qt::DecorationRole:
            if (FIcons && item->ImageIndex() >= 0) return FIcons(item->ImageIndex());
            return {};
        default: return {};
    }
}

bool TQtListModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
    TListItem* item = ItemOf(Index);
    if (!item || Role != Qt::EditRole) return false;
    // Applied once the editor has closed, as in the tree.
    const QPersistentModelIndex at(Index);
    // Since items are found by row, the persistent index is what keeps the edit on its item: if a
    // row is inserted above row 2 before the call runs, the index has moved to row 3.
    QMetaObject::invokeMethod(
        this,
        [this, at, text = StdStr(Value.toString())] {
            if (TListItem* edited = at.isValid() ? ItemOf(at) : nullptr) FView.EndEdit(edited, text);
        },
        Qt::QueuedConnection);
    return true;
}

Qt::ItemFlags TQtListModel::flags(const QModelIndex& Index) const {
    // Unlike the tree, the list takes no drop on empty space, which matches DropTarget finding no
    // item there.
    if (!Index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
           Qt::ItemIsDropEnabled;
}

QStringList TQtListModel::mimeTypes() const { return {QString::fromLatin1(DesignMimeType)}; }

QMimeData* TQtListModel::mimeData(const QModelIndexList& Indexes) const {
    std::vector<TObject*> objects = DragObjects ? DragObjects() : std::vector<TObject*>();
    if (objects.empty())
        for (const QModelIndex& index : Indexes)
            if (TListItem* item = ItemOf(index); item && item->Data()) objects.push_back(item->Data());
    return DesignDragStart(std::move(objects));
}

// A negative row means the drop is on the item itself, or on nothing when Parent is invalid.
// Otherwise the row is clamped as in the tree, so a drop after the last of four items targets item
// 3.
TListItem* TQtListModel::DropTarget(int Row, const QModelIndex& Parent) const {
    if (Row < 0) return ItemOf(Parent);
    if (FView.Count() == 0) return nullptr;
    return FView.Item(std::min(Row, FView.Count() - 1));
}

bool TQtListModel::canDropMimeData(const QMimeData* Data, Qt::DropAction Action, int Row, int Column,
                                   const QModelIndex& Parent) const {
    const std::vector<TObject*> sources = DesignDragObjectsOf(Data);
    TListItem* target = DropTarget(Row, Parent);
    if (sources.empty() || !target || !OnDragAccept) return false;
    return OnDragAccept(target, sources, Row < 0);
}

bool TQtListModel::dropMimeData(const QMimeData* Data, Qt::DropAction Action, int Row, int Column,
                                const QModelIndex& Parent) {
    if (!canDropMimeData(Data, Action, Row, Column, Parent) || !OnDragDrop) return false;
    // Looks up the target again with the same arguments canDropMimeData used, so the item that was
    // accepted is the one that receives the drop.
    OnDragDrop(DropTarget(Row, Parent), DesignDragObjectsOf(Data), Row < 0);
    // The objects moved themselves: the view must not remove the dragged rows.
    return false;
}

// The parent is always the top level here. As in the tree, Begin has to come before KnownCount
// changes and End after it.
void TQtListModel::BeginInsertItems(int First, int Last) { beginInsertRows({}, First, Last); }
void TQtListModel::EndInsertItems() { endInsertRows(); }
void TQtListModel::BeginRemoveItems(int First, int Last) { beginRemoveRows({}, First, Last); }
void TQtListModel::EndRemoveItems() { endRemoveRows(); }

void TQtListModel::ItemChanged(TListItem* Item) {
    const QModelIndex at = index(Item->Index());
    emit dataChanged(at, at);
}

void TQtListModel::ItemSelected(TListItem* Item, bool Selected) {
    if (OnSelectRequest) OnSelectRequest(Item, Selected);
}

void TQtListModel::EditItem(TListItem* Item) {
    if (OnEditRequest) OnEditRequest(Item);
}

// ---- pictures ----

static std::function<QIcon(int32_t, int)>& DesignImageIconSourceRef() {
    // Being local to the function, it is built on first use, so a source can be installed even
    // during static start-up.
    static std::function<QIcon(int32_t, int)> source;
    return source;
}

// Replaces any earlier source; an empty function brings back empty icons.
void SetDesignImageIconSource(std::function<QIcon(int32_t Image, int Size)> Source) {
    DesignImageIconSourceRef() = std::move(Source);
}

QIcon DesignImageIcon(int32_t Image, int Size) {
    const auto& source = DesignImageIconSourceRef();
    return source ? source(Image, Size) : QIcon();
}

// Each pair of key and size is painted once and then served from the cache, unknown keys included.
// The cache has no lock and QPixmap belongs to the GUI, so call it from the GUI thread.
QIcon DesignIcon(const std::string& Key, int Size) {
    static std::map<std::pair<std::string, int>, QIcon> cache;
    auto found = cache.find({Key, Size});
    if (found != cache.end()) return found->second;
    // Our own simple pictures: a coloured tile with the kind's letter; folders get a tab.
    struct TLook {
        QColor Color;
        // A space means that no letter is drawn.
        char Letter;
        bool Folder;
    };
    // Letters are not unique: "project" and "pie-chart" both show P, and "report" and
    // "print-frames" both R, so colour and the folder shape help tell them apart.
    static const std::map<std::string, TLook> looks{
        {"project", {QColor(40, 90, 160), 'P', false}},      {"views", {QColor(60, 140, 60), 'V', true}},
        {"view", {QColor(60, 140, 60), 'V', false}},         {"feature-classes", {QColor(170, 110, 30), 'F', true}},
        {"feature-class", {QColor(170, 110, 30), 'F', false}}, {"feature-group", {QColor(170, 110, 30), 'G', false}},
        {"component-classes", {QColor(120, 80, 160), 'C', true}}, {"action-classes", {QColor(160, 60, 110), 'A', true}},
        {"tables", {QColor(80, 80, 80), 'T', true}},         {"tables-list", {QColor(80, 80, 80), 'T', true}},
        {"table", {QColor(80, 80, 80), 'T', false}},         {"queries", {QColor(30, 130, 150), 'Q', true}},
        {"queries-list", {QColor(30, 130, 150), 'Q', true}}, {"query", {QColor(30, 130, 150), 'Q', false}},
        {"styles", {QColor(190, 60, 60), 'S', true}},        {"style", {QColor(190, 60, 60), 'S', false}},
        {"style-element", {QColor(190, 90, 90), 'E', false}}, {"display", {QColor(90, 150, 90), 'D', false}},
        {"locations", {QColor(40, 120, 200), 'L', true}},    {"location", {QColor(40, 120, 200), 'L', false}},
        {"print-frames", {QColor(110, 110, 160), 'R', true}}, {"floating", {QColor(140, 140, 60), 'O', true}},
        {"callouts", {QColor(200, 140, 40), 'K', true}},     {"shape", {QColor(100, 100, 100), 'H', false}},
        {"hatch", {QColor(100, 100, 100), '#', false}},      {"folder", {QColor(200, 170, 60), ' ', true}},
        {"shape-group", {QColor(110, 110, 110), 'H', true}}, {"hatches", {QColor(110, 110, 110), '#', true}},
        {"pie-chart", {QColor(170, 90, 150), 'P', false}},   {"bar-chart", {QColor(90, 110, 170), 'B', false}},
        {"report", {QColor(120, 100, 70), 'R', false}},      {"picture", {QColor(60, 130, 120), 'I', false}},      {"report-link", {QColor(150, 130, 90), '>', false}},
    };
    const auto it = looks.find(Key);
    // An unknown key gets a plain grey tile rather than an empty icon.
    const TLook look = it == looks.end() ? TLook{QColor(130, 130, 130), ' ', false} : it->second;
    QPixmap pixmap(Size, Size);
    // A new pixmap has undefined content; clearing it keeps the area around the rounded corners
    // transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(look.Color.darker(140));
    painter.setBrush(look.Folder ? look.Color.lighter(130) : look.Color);
    // The shapes are laid out on a grid of 16 units. At size 32, m is 2 and the folder body is 28
    // by 20 pixels at (2, 8); dividing by 16.0 keeps fractions, so size 24 gives 1.5.
    const qreal m = Size / 16.0;
    if (look.Folder) {
        painter.drawRect(QRectF(1 * m, 2 * m, 6 * m, 2 * m));
        painter.drawRoundedRect(QRectF(1 * m, 4 * m, 14 * m, 10 * m), 1.5 * m, 1.5 * m);
    } else {
        painter.drawRoundedRect(QRectF(1.5 * m, 1.5 * m, 13 * m, 13 * m), 2.5 * m, 2.5 * m);
    }
    if (look.Letter != ' ') {
        QFont font = painter.font();
        font.setBold(true);
        // Set in pixels so that the letter grows with the icon and not with the screen's
        // resolution: 10 pixels at size 16, 15 at size 24.
        font.setPixelSize(static_cast<int>(10 * m));
        painter.setFont(font);
        painter.setPen(look.Folder ? look.Color.darker(200) : Qt::white);
        // On folders the text area starts 3 units down, which puts the letter near the middle of
        // the body instead of the whole picture.
        painter.drawText(QRectF(0, look.Folder ? 3 * m : 0, Size, Size - (look.Folder ? 3 * m : 0)), Qt::AlignCenter,
                         QString(QChar(look.Letter)));
    }
    // Painting has to finish before the pixmap is handed to the icon, so that no painter is still
    // active on it.
    painter.end();
    QIcon icon(pixmap);
    cache.emplace(std::make_pair(Key, Size), icon);
    return icon;
}

}  // namespace tarvik
