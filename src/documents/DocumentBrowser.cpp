/*
 * Builds the SQL that reads the documents of the current tree node, turns the rows into cards, and
 * handles search, clicks, scrolling, adding, dropping and deleting on them. The base class calls
 * ItemsStatement, ItemsParams and LoadResultSet while it reloads, so the commands change the
 * database first and then call Update, which leads back to a rebuilt ThumbLayout. TopIndex,
 * ClickedDoc and the Selected flags are the state shared by mouse, scrolling and commands;
 * FullyVisible and AtBottom are only read here and must be set from outside before clicks and
 * scrolling make sense. The planning functions at either end are pure geometry: they take sizes
 * and measuring callbacks and draw nothing.
 */
#include "documents/DocumentBrowser.h"

#include "data/SQLTables.h"
#include "documents/DocumentStore.h"
#include "documents/StoreSupport.h"
#include "platform/os/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <algorithm>
#include <cmath>

namespace tarvik::browser {

// Each special character gets a backslash in front and the whole is put between two "%": the text
// 50%_a becomes %50\%\_a%. The backslash works only together with the ESCAPE clause that
// ItemsStatement writes.
std::string LikeContainsPattern(const std::string& Text) {
    std::string pattern = "%";
    for (char ch : Text) {
        if (ch == '%' || ch == '_' || ch == '\\') pattern += '\\';
        pattern += ch;
    }
    return pattern + "%";
}

TCardPagePlan PlanDocumentCards(const std::vector<TDocLayout>& Entries, int32_t Width, int32_t Height,
                                int32_t TopIndex, const TCardHeight& CardHeight, const TCardHeight& HeadingHeight) {
    TCardPagePlan plan;
    // Cards are at most 256 wide. A width of 600 gives w = 256 and 600 / 258 = 2 columns; a width
    // of 100 gives w = 98 and one column. The test on w + 2 keeps a width of 0 from dividing by
    // zero.
    const int32_t w = std::min(256, Width - 2);
    plan.CardWidth = w;
    plan.Columns = std::max(1, w + 2 > 0 ? Width / (w + 2) : 1);
    std::vector<int32_t> bottoms(size_t(plan.Columns), 0);
    int32_t lastBottom = 0;
    int32_t previousColumn = 0, previousBottom = 0;
    std::string lastHeading;
    bool anyHeading = false;
    for (size_t i = size_t(std::max(TopIndex, 0)); i < Entries.size(); ++i) {
        const TDocLayout& e = Entries[i];
        TCardPlan card;
        card.Entry = i;
        int32_t top = 1;
        if (i == size_t(TopIndex)) {
            // The entry scrolled to starts the page at the top left, whatever heading it has.
            card.Column = 0;
        } else if (plan.Columns == 1 || (anyHeading && e.FCName != lastHeading)) {
            card.Column = 0;
            top = previousBottom + 1;
            (void)previousColumn;
        } else {
            // The card goes to the column that ends highest, and a tie goes to the leftmost. With
            // column bottoms 120 and 80 the card goes to column 1 and begins at 81.
            card.Column = 0;
            for (int32_t c = 1; c < plan.Columns; ++c)
                if (bottoms[size_t(c)] < bottoms[size_t(card.Column)]) card.Column = c;
            top = bottoms[size_t(card.Column)] + 1;
        }
        // A card that merely begins inside the box is still planned, so the last ones may be cut
        // off at the bottom.
        if (top >= Height) break;
        const int32_t heading = HeadingHeight ? HeadingHeight(i, w) : 0;
        if (heading > 0) {
            card.FeatureHeading = true;
            card.HeadingTop = top;
            top += heading;
            // A heading spans all columns, so none may continue above its lower edge. A heading at
            // 101 that is 20 high puts its card at 121 and lifts each column's bottom to at least
            // 120.
            for (int32_t& b : bottoms) b = std::max(b, top - 1);
        }
        // Entries without a class name leave lastHeading alone, and until a first name has been
        // seen no entry is forced back to column 0 by a change of name.
        if (!e.FCName.empty()) {
            lastHeading = e.FCName;
            anyHeading = true;
        }
        const int32_t left = (w + 1) * card.Column + 1;
        card.Card = {left, top, left + w, top + CardHeight(i, w)};
        bottoms[size_t(card.Column)] = card.Card.Bottom;
        previousColumn = card.Column;
        previousBottom = card.Card.Bottom;
        lastBottom = card.Card.Bottom;
        if (card.Card.Bottom <= Height) ++plan.FullyVisible;
        plan.Cards.push_back(card);
    }
    // The end is reached when the last entry was placed and ends inside the box, or when there was
    // nothing to place.
    plan.AtBottom = plan.Cards.empty() || (plan.Cards.back().Entry + 1 == Entries.size() && lastBottom <= Height);
    return plan;
}

TDocumentBrowser::TDocumentBrowser() : TSelectionBrowser(true) {}
TDocumentBrowser::~TDocumentBrowser() = default;

bool TDocumentBrowser::HasStore(TTarvikSQLite& Db) const { return Db.HasDoc(); }

// The selection query gives one row per link, but a document keeps one item. The first row decides
// its feature; later rows for the same id only fill in a component id other than "0" or empty, so
// the last such component wins.
void TDocumentBrowser::AddSelectionRow(TConnectionNode& Node, int64_t ItemId, const std::string& FeatureId,
                                       const std::string& ComponentId, int32_t FeatureClassId,
                                       int32_t ComponentClassId) {
    if (TLinkedItem* known = Node.AllFeatures->Items.Find(ItemId)) {
        if (ComponentId != "0" && !ComponentId.empty()) known->ComponentId = ComponentId;
        return;
    }
    Node.AllFeatures->Items.Add(ItemId, FeatureId, ComponentId, std::string(), FeatureClassId, ComponentClassId, 0);
}

// CurNode must be set. The number and order of the "?" marks must match what ItemsParams returns.
std::string TDocumentBrowser::ItemsStatement() {
    std::string condition = CheckedIdList(CurNode->Items.GetDocumentIds());
    // With a map an empty id list still becomes "IN ()", which SQLite accepts and which matches
    // nothing, so a selection without documents shows none. Without a map an empty list means no
    // restriction at all.
    if (!condition.empty() || Map) condition = "documents.DocumentId IN (" + condition + ")";
    if (!SearchStr.empty()) {
        if (!condition.empty()) condition += " AND ";
        condition += "(\"Title\" LIKE ? ESCAPE '\\' OR \"Author\" LIKE ? ESCAPE '\\' OR \"Description\" LIKE ? ESCAPE '\\')";
    }
    // The left join keeps documents that have no thumbnail. DISTINCT looks at the selected columns
    // only, so a document linked to three selected features comes back as one row although the
    // join below finds three links.
    std::string sql = "SELECT DISTINCT documents.*, Thumbnail FROM documents NATURAL LEFT JOIN doc.thumbs";
    // Searching all documents skips documents_link, so documents without any link are found too.
    if (IsSearchAll) {
        sql += " ";
        if (!condition.empty()) sql += " WHERE " + condition;
        return sql + " ORDER BY Author, Title, Date";
    }
    // Layer and component nodes also restrict the link rows themselves to their own keys; other
    // node kinds rely on the id list alone.
    if (CurNode->Kind() == nkLayer || CurNode->Kind() == nkComponent) {
        const auto* node = static_cast<const TClassNode*>(CurNode);
        if (!condition.empty()) condition += " AND ";
        condition += std::string(CurNode->Kind() == nkLayer ? "documents_link.FeatureId" : "documents_link.ComponentId") +
                     " IN (" + node->KeyText() + ")";
    }
    sql += " INNER JOIN documents_link ON documents.DocumentId=documents_link.DocumentId";
    if (!condition.empty()) sql += " WHERE " + condition;
    return sql + " ORDER BY documents_link.FeatureId, documents_link.ComponentId, documents_link.ActionId, Date DESC, "
                 "documents.DocumentId DESC";
}

std::vector<std::string> TDocumentBrowser::ItemsParams() {
    if (SearchStr.empty()) return {};
    const std::string pattern = LikeContainsPattern(SearchStr);
    return {pattern, pattern, pattern};
}

namespace {

// An unknown class, class 0 and the root class itself give an empty name, which PlanDocumentCards
// treats as having no heading.
std::string DocClassName(TTarvikClass* Root, int32_t ClassId) {
    if (!Root || ClassId == 0) return std::string();
    TSQLClass* cls = Root->FindSubClass(ClassId);
    return cls && cls != Root ? cls->Name : std::string();
}

}  // namespace

void TDocumentBrowser::LoadResultSet() {
    TopIndex = 0;
    // The flags follow the documents, not the places their cards had.
    std::set<int64_t> selected;
    // The flags are collected before the layout is cleared, since they are stored nowhere else.
    // When the method then returns early, the layout stays empty and the flags are gone for the
    // next load as well.
    for (const TDocLayout& e : ThumbLayout)
        if (e.Selected) selected.insert(e.DocumentId);
    ThumbLayout.clear();
    if (!Resultset || (!CurLayerNode && !IsSearchAll) || !CurNode) return;
    TConnectionNode* c = CurNode->ConnectionNode();
    TTarvikSQLite* db = c ? c->Connection : nullptr;
    const int dateCol = Resultset->GetColumnIndex("Date");
    const int idCol = Resultset->GetColumnIndex("DocumentId");
    const int titleCol = Resultset->GetColumnIndex("Title");
    const int authorCol = Resultset->GetColumnIndex("Author");
    const int fileCol = Resultset->GetColumnIndex("FileName");
    ThumbLayout.resize(size_t(Resultset->RowCount));
    const auto text = [this](int64_t r, int col) {
        return col >= 0 && !Resultset->IsNull(r, col) ? Resultset->GetText(r, col) : std::string();
    };
    for (int64_t r = 0; r < Resultset->RowCount; ++r) {
        TDocLayout& e = ThumbLayout[size_t(r)];
        e.DocumentId = idCol >= 0 ? Resultset->GetInt64(r, idCol) : 0;
        e.Selected = selected.count(e.DocumentId) > 0;
        if (!IsSearchAll) {
            // The link data comes from the node's item, not from the row, because the statement
            // returns no link columns. In a search over all documents these fields stay empty, so
            // the cards carry no class names.
            if (const TLinkedItem* item = CurNode->Items.Find(e.DocumentId)) {
                e.FeatureId = item->FeatureId;
                e.ComponentId = item->ComponentId;
                e.ActionId = item->ActionId;
                e.FeatureClassId = item->FeatureClassId;
                e.ComponentClassId = item->ComponentClassId;
                e.ActionClassId = item->ActionClassId;
            }
            if (db) {
                e.FCName = DocClassName(db->RootFeatureClass, e.FeatureClassId);
                e.CCName = DocClassName(db->RootComponentClass, e.ComponentClassId);
            }
        }
        const std::string title = text(r, titleCol), author = text(r, authorCol);
        // The file name stands in for a missing title, and the author is shown only beneath a
        // title. The date goes last because PlanCardText sets the last line apart at the right.
        e.DocInfo = title.empty() ? text(r, fileCol) : author.empty() ? title : title + "\r\n" + author;
        if (dateCol >= 0 && !Resultset->IsNull(r, dateCol)) {
            const double day = std::round(Resultset->GetDateTime(r, dateCol));
            if (std::isfinite(day) && day != 0) e.DocInfo += "\r\n" + FormatDateTime("c", day);
        }
    }
}

void TDocumentBrowser::SearchChanged(const std::string& Text) {
    FSearchText = Text;
    FSearchPending = true;
    FSearchChangedAt = Clock().TickCount();
}

// Text is trimmed first, and a search needs at least three bytes. Shorter text drops a running
// search and reloads: after "map", typing back to "ma" shows the unsearched list again. Without a
// running search, short text causes no reload.
void TDocumentBrowser::Tick() {
    if (!FSearchPending || Clock().TickCount() - FSearchChangedAt < 250) return;
    FSearchPending = false;
    const std::string text = Trim(FSearchText);
    if (text.size() > 2) {
        SearchStr = text;
        LoadDocuments();
    } else if (!SearchStr.empty()) {
        SearchStr.clear();
        LoadDocuments();
    }
}

// A plain left press selects the card hit and clears the others, Ctrl with the left button toggles
// it, and a right press selects it without touching the rest. A plain left press beside the cards
// therefore clears the whole selection and leaves ClickedDoc at 0.
void TDocumentBrowser::MouseDown(int32_t X, int32_t Y, bool Right, bool Ctrl) {
    ClickedDoc = 0;
    const size_t last = std::min(ThumbLayout.size(), size_t(std::max(TopIndex, 0)) + size_t(std::max(FullyVisible, 0)));
    for (size_t i = size_t(std::max(TopIndex, 0)); i < last; ++i) {
        TDocLayout& e = ThumbLayout[i];
        const TRect& r = e.ThumbRect;
        if (X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom) {
            ClickedDoc = e.DocumentId;
            e.Selected = !Right && Ctrl ? !e.Selected : true;
        } else if (!Right && !Ctrl) {
            e.Selected = false;
        }
    }
    // Cards scrolled out of view lose their flag too, otherwise a plain click would leave an
    // unseen selection behind.
    if (!Right && !Ctrl)
        for (size_t i = 0; i < ThumbLayout.size(); ++i)
            if (i < size_t(std::max(TopIndex, 0)) || i >= last) ThumbLayout[i].Selected = false;
}

// The row is looked up by document id each time, so it stays right after a reload has moved the
// document.
int64_t TDocumentBrowser::ClickedRow() const {
    if (!Resultset || ClickedDoc <= 0) return -1;
    return Resultset->Locate("DocumentId", ClickedDoc);
}

void TDocumentBrowser::Scroll(TScrollCode Code, int32_t TrackPosition) {
    // For an empty list last is 0, not -1, because std::clamp needs an upper bound no lower than
    // its lower one. With 6 cards visible, a page down from 10 goes to 16 and a page up goes to 4.
    const int32_t last = std::max(0, int32_t(ThumbLayout.size()) - 1);
    switch (Code) {
    case scLineUp: TopIndex = std::max(0, TopIndex - 1); break;
    case scLineDown:
        if (!AtBottom) TopIndex = std::min(last, TopIndex + 1);
        break;
    case scPageUp: TopIndex = std::max(0, TopIndex - std::max(FullyVisible, 2)); break;
    case scPageDown:
        if (!AtBottom) TopIndex = std::min(last, TopIndex + FullyVisible);
        break;
    case scTop: TopIndex = 0; break;
    case scTrack: TopIndex = std::clamp(TrackPosition, 0, last); break;
    }
}

namespace {

// Keys that are not numbers are left out.
std::vector<int64_t> DocKeyIds(const TClassNode& Node) {
    std::vector<int64_t> ids;
    for (const std::string& key : Node.Keys) {
        int64_t id = 0;
        if (TryStrToInt64(key, id)) ids.push_back(id);
    }
    return ids;
}

}  // namespace

// Takes ids as the import returns them: negative for a document that was already stored, 0 for a
// file that gave none. The layout must already hold the new documents, so callers run Update
// first.
void TDocumentBrowser::SelectAdded(const std::vector<int64_t>& Ids) {
    std::set<int64_t> added;
    for (int64_t id : Ids)
        if (id != 0) added.insert(id < 0 ? -id : id);
    if (added.empty()) return;
    ClickedDoc = Ids.front() < 0 ? -Ids.front() : Ids.front();
    int first = -1;
    for (size_t i = 0; i < ThumbLayout.size(); ++i) {
        ThumbLayout[i].Selected = added.count(ThumbLayout[i].DocumentId) > 0;
        if (ThumbLayout[i].Selected && first < 0) first = int(i);
    }
    // One card before the first match stays in view; when nothing matched, first is -1 and the
    // list goes to its top.
    TopIndex = std::max(0, first - 1);
    if (OnResultChanged) OnResultChanged();
    if (Services && ClickedRow() >= 0) Services->ShowMetadata(ClickedRow());
}

bool TDocumentBrowser::AddDocuments() {
    // A chosen component takes precedence over the layer it may belong to.
    TClassNode* target = CurComponentNode ? CurComponentNode : CurLayerNode;
    if (!target || target->Keys.empty() || !Services) return false;
    TConnectionNode* c = target->ConnectionNode();
    if (!c || !c->Connection) return false;
    const bool components = target == CurComponentNode;
    if (target->Keys.size() > 1 &&
        !Services->Confirm(std::string("Link document(s) to multiple ") + (components ? "components" : "features") + "?"))
        return false;
    IDocumentBrowserServices::TLinkResult result;
    if (!Services->LinkEmbedDocuments(*c->Connection, result)) return false;
    const std::vector<int64_t> keys = DocKeyIds(*target);
    std::vector<int64_t> ids;
    // Documents picked from the database are only linked; files from disk are imported, with their
    // content when StoreOpt is 0.
    if (result.DbSelection.empty()) {
        if (components)
            ImportDocumentsForComponents(*c->Connection, keys, result.Files, ids, result.StoreOpt == 0);
        else
            ImportDocumentsForFeatures(*c->Connection, keys, result.Files, ids, result.StoreOpt == 0);
    } else {
        ids = result.DbSelection;
        if (components)
            LinkDocumentsToComponents(*c->Connection, keys, ids);
        else
            LinkDocumentsToFeatures(*c->Connection, keys, ids);
    }
    Update();
    SelectAdded(ids);
    return !ids.empty();
}

// The question counts links to the node's features only, as the component and action lists are
// passed empty. The answer decides between removing those links and deleting the document with all
// its links.
void TDocumentBrowser::DeleteClicked() {
    if (ClickedDoc <= 0 || !CurNode || !ResultConnection) return;
    const std::string features = CurNode->Items.GetFeatureIds(false);
    bool linkOnly = false;
    if (!AskDeleteDocument(*ResultConnection, ClickedDoc, features, std::string(), std::string(), linkOnly)) return;
    if (linkOnly)
        UnlinkDocument(*ResultConnection, features, ClickedDoc);
    else
        DeleteDocument(*ResultConnection, ClickedDoc);
    Update();
}

void TDocumentBrowser::DropFiles(const std::vector<std::string>& Names) {
    if (!Resultset || !ResultConnection || !CurLayerNode || CurLayerNode->Keys.empty()) return;
    // Linking to several features needs a confirmation, so without Services such a drop does
    // nothing.
    if (CurLayerNode->Keys.size() >= 2 && (!Services || !Services->Confirm("Link documents(s) to multiple features?")))
        return;
    std::vector<std::string> files;
    for (const std::string& name : Names)
        if (!name.empty() && name.size() <= 511) files.push_back(name);
    if (files.empty()) return;
    // Sorting makes the import order independent of the order in which the files were dropped.
    std::sort(files.begin(), files.end());
    std::vector<int64_t> ids;
    ImportDocumentsForFeatures(*ResultConnection, DocKeyIds(*CurLayerNode), files, ids, true);
    Update();
}

// Greedy wrapping at blanks; a word wider than the room keeps a row of its own.
static std::vector<std::string> DocCardWrapLine(const std::string& Line, int32_t Room,
                                                const std::function<int32_t(const std::string&)>& TextWidth) {
    std::vector<std::string> rows;
    std::string row;
    size_t at = 0;
    // The test includes the end of the line, so an empty line still yields one empty row. With one
    // unit per character and a room of 10, "aaaa bbbb cccc" gives "aaaa bbbb" and "cccc".
    while (at <= Line.size()) {
        size_t blank = Line.find(' ', at);
        if (blank == std::string::npos) blank = Line.size();
        const std::string word = Line.substr(at, blank - at);
        const std::string joined = row.empty() ? word : row + " " + word;
        if (!row.empty() && TextWidth(joined) > Room) {
            rows.push_back(row);
            row = word;
        } else {
            row = joined;
        }
        at = blank + 1;
    }
    rows.push_back(row);
    return rows;
}

TCardTextPlan PlanCardText(const std::string& DocInfo, int32_t TextLeft, int32_t TextRight, int32_t CardRight,
                           const std::function<int32_t(const std::string& Text)>& TextWidth) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < DocInfo.size()) {
        size_t end = DocInfo.find('\n', at);
        if (end == std::string::npos) end = DocInfo.size();
        std::string line = DocInfo.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    TCardTextPlan plan;
    if (lines.empty()) return plan;
    const int32_t room = std::max<int32_t>(1, TextRight - TextLeft);
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        for (std::string& row : DocCardWrapLine(lines[i], room, TextWidth))
            plan.Pieces.push_back({std::move(row), TextLeft, plan.Rows++});
    const std::string& last = lines.back();
    const int32_t lastLeft = CardRight - 4 - TextWidth(last);
    // With CardRight 256 and a date 60 wide, the date starts at 192. Text from 70 that is 100 wide
    // needs 70 + 100 + 20 = 190 and shares its row; at 103 wide it needs 193 and the date gets a
    // new row. A text of one line has no piece before it and takes row 0.
    const bool beside = !plan.Pieces.empty() && TextLeft + TextWidth(plan.Pieces.back().Text) + 20 <= lastLeft;
    const int32_t row = beside ? plan.Pieces.back().Row : plan.Rows++;
    plan.Pieces.push_back({last, lastLeft, row});
    return plan;
}

// For an icon 64 high, a block of 30 begins at 32 and the card stays 64 high. A block of 70 would
// begin at -8, so it begins at 2 and the card grows to 74.
TSmallCardText PlaceSmallCardText(int32_t IconHeight, int32_t BlockHeight) {
    TSmallCardText place;
    place.Top = IconHeight - 2 - BlockHeight;
    place.CardHeight = 64;
    if (place.Top < 2) {
        place.Top = 2;
        place.CardHeight = std::max(64, 2 + BlockHeight + 2);
    }
    return place;
}

}  // namespace tarvik::browser
