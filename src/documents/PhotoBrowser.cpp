/*
 * Plans the thumbnail grid, fills its entries from a query on the selected features, and runs the
 * photograph commands. LoadResultSet makes one ThumbLayout entry per result row, and the plan and
 * the thumbnail reader use that shared index. A click sets ClickedThumb, on which viewing,
 * rotating and deleting a single photograph depend. Stepping instead moves the result set's
 * current row, which ReadClickedPhoto sets first. Commands that change which photographs are
 * linked end with Update, while a rotation only patches the entries in place.
 */
#include "documents/PhotoBrowser.h"

#include "data/SQLTables.h"
#include "documents/PhotoStore.h"
#include "documents/StoreSupport.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace tarvik::browser {

// ---------------------------------------------------------------------------------------------
// painting plan

TThumbPagePlan PlanThumbnailPage(const std::vector<TThumbLayout>& Entries, bool HasResult, int32_t Width,
                                 int32_t Height, int32_t ScrollPosition, const TTextMeasure& Measure,
                                 const TThumbSize& ThumbSize) {
    // Places entries row by row with a running index. An entry that needs a heading but is not in
    // the first column ends the row without advancing the index, so it opens the next row and the
    // rest of the current one stays blank.
    TThumbPagePlan plan;
    const int64_t count = HasResult ? static_cast<int64_t>(Entries.size()) : 0;
    plan.Layout = LayoutThumbnailGrid(Width, Height, HasResult, count, false);
    const TThumbnailGridLayout& g = plan.Layout;
    // Scroll positions count rows from 1: with 4 columns, position 3 starts at entry (3 - 1) * 4 =
    // 8. Values below 1 act as 1.
    int64_t entry = int64_t(std::max(ScrollPosition, 1) - 1) * g.Columns;
    int32_t rowTop = g.ThumbSpace;
    int32_t lastBottom = 0;
    std::string lastFC, lastFeatureId, lastCC, lastComponentId;
    // These start false on each page, so the first named picture gets its heading even when its
    // group began above the page.
    bool anyHeading = false, anyComponent = false;
    for (int32_t row = 0; row < g.VisibleRows && entry < count; ++row) {
        int32_t left = g.ThumbSpace;
        for (int32_t column = 0; column < g.Columns && entry < count; ++column) {
            const TThumbLayout& e = Entries[size_t(entry)];
            int32_t pw = 0, ph = 0;
            // An entry without a usable picture size still takes a cell, but neither shows a
            // heading nor changes which heading counts as the last one.
            const bool picture = ThumbSize && ThumbSize(size_t(entry), pw, ph) && pw > 0 && ph > 0;
            TThumbCellPlan cell;
            cell.Entry = size_t(entry);
            int32_t headingHeight = 0;
            if (picture) {
                const bool featureHeading =
                    !e.FCName.empty() && (!anyHeading || e.FCName != lastFC || e.FeatureId != lastFeatureId);
                // A component class named like the feature class gets no heading of its own, which
                // would only repeat the feature's.
                const bool componentHeading = !e.CCName.empty() && e.CCName != e.FCName &&
                                              (!anyComponent || e.CCName != lastCC || e.ComponentId != lastComponentId);
                // A heading only ever starts a row: the row ends before this entry.
                if ((featureHeading || componentHeading) && column > 0) break;
                int32_t featureRight = left, featureHeight = 0;
                if (featureHeading) {
                    cell.FeatureHeading = e.FCName + " " + e.FeatureId;
                    int32_t tw = 0, th = 0;
                    Measure(cell.FeatureHeading, true, tw, th);
                    cell.FeatureX = left;
                    cell.FeatureY = rowTop;
                    featureRight = left + tw;
                    featureHeight = th + 2;
                    headingHeight = featureHeight;
                    lastFC = e.FCName;
                    lastFeatureId = e.FeatureId;
                    anyHeading = true;
                }
                if (componentHeading) {
                    cell.ComponentHeading = e.CCName + " " + e.ComponentId;
                    int32_t tw = 0, th = 0;
                    Measure(cell.ComponentHeading, false, tw, th);
                    // The component heading is right-aligned to the first cell, and set 2 pixels
                    // lower when it stands alone.
                    const int32_t top = rowTop + (featureHeading ? 0 : 2);
                    const int32_t right = left + g.ThumbWidth;
                    cell.ComponentRect = {right - tw, top, right, top + th};
                    // The two headings share a line only with 8 pixels between them. With left 10,
                    // cell width 100 and a feature text 60 wide, a component text 40 wide would
                    // start at 70, short of 78, and moves to a second line at the left; one 30
                    // wide starts at 80 and stays.
                    if (featureHeading && cell.ComponentRect.Left < featureRight + 8) {
                        cell.ComponentRect = {left, rowTop + featureHeight, left + tw, rowTop + featureHeight + th};
                        headingHeight = featureHeight + th + 2;
                    } else {
                        headingHeight = std::max(th + 2, featureHeight);
                    }
                    lastCC = e.CCName;
                    lastComponentId = e.ComponentId;
                    anyComponent = true;
                }
                // Headings occur only in the first column, so this shift moves the whole row and
                // all rows after it by the same amount.
                rowTop += headingHeight;
            }
            cell.Cell = {left, rowTop, left + g.ThumbWidth, rowTop + g.ThumbHeight};
            if (picture) {
                cell.HasPicture = true;
                cell.Picture = FitPictureInCell(cell.Cell, pw, ph);
            }
            plan.Cells.push_back(cell);
            lastBottom = cell.Cell.Bottom;
            left += g.ThumbWidth + g.ThumbSpace;
            ++entry;
        }
        rowTop += g.ThumbHeight + g.ThumbSpace;
    }
    // Judged from the last planned cell, since headings push cells down by varying amounts. With
    // no cells lastBottom is 0, which counts as the bottom for any positive height.
    plan.AtBottom = lastBottom < Height;
    return plan;
}

// The weights add up to 1, so white gives 255; pure red gives 0.2126 * 255 = 54.2, rounded to 54.
int32_t PixelLuminance(uint8_t R, uint8_t G, uint8_t B) {
    return static_cast<int32_t>(std::nearbyint(0.2126 * R + 0.7152 * G + 0.0722 * B));
}

// Samples from 150 to 190 count as neither dark nor light but still enter the average. Nine
// samples of 100 and nine of 200 make a busy background; eight of 100 and thirty of 200 do not,
// and their average of about 179 gives black text.
TDateLabelStyle DateLabelStyle(const std::vector<int32_t>& Luminances) {
    TDateLabelStyle style;
    int dark = 0, light = 0;
    double sum = 0;
    for (int32_t l : Luminances) {
        if (l < 150) ++dark;
        if (l > 190) ++light;
        sum += l;
    }
    if (dark > 8 && light > 8) {
        style.OpaqueWhite = true;
        return style;
    }
    const double average = Luminances.empty() ? 0 : sum / double(Luminances.size());
    // An average of exactly 170 still gets white text, as does an empty sample list, whose average
    // is taken as 0.
    style.WhiteText = !(average > 170);
    return style;
}

std::vector<std::string> DroppedPhotoFiles(const std::vector<std::string>& Names) {
    std::vector<std::string> files;
    for (const std::string& name : Names) {
        if (name.empty() || name.size() > 511) continue;
        const std::string ext = LowerCase(std::filesystem::path(name).extension().string());
        if (ext == ".jpg" || ext == ".jpeg") files.push_back(name);
    }
    // Sorting makes the import order independent of the order in which the names were dropped.
    std::sort(files.begin(), files.end());
    return files;
}

TPhotoViewerKind PhotoViewerFor(int32_t Width, int32_t Height) {
    // Tested first, so that the panorama check never gets a height of 0 or less.
    if (Height <= 0) return pvkNone;
    return IsPanoramaPicture(Width, Height) ? pvkPanorama : pvkAttributes;
}

// ---------------------------------------------------------------------------------------------
// the browser

TPhotoBrowser::TPhotoBrowser() : TSelectionBrowser(false) {}
TPhotoBrowser::~TPhotoBrowser() = default;

bool TPhotoBrowser::HasStore(TTarvikSQLite& Connection) const { return Connection.HasJpg(); }

// The join yields a row per link, and DISTINCT over the three photograph columns folds these into
// one row per photograph. The inner join on thumbnails leaves out photographs without one. PhotoId
// must stay the first column, because ReadClickedPhoto and StepPhoto address it as column 0.
std::string TPhotoBrowser::ItemsStatement() {
    TLayerNode* layer = CurLayerNode ? CurLayerNode : (CurNode ? CurNode->LayerNode() : nullptr);
    std::string sql =
        "SELECT DISTINCT photographs.PhotoId, photographs.Timestamp, Thumbnail FROM photographs INNER JOIN "
        "photographs_link ON photographs.PhotoId=photographs_link.PhotoId INNER JOIN thumbnails ON "
        "photographs.PhotoId=thumbnails.PhotoId WHERE photographs.PhotoId IN (" +
        CheckedIdList(CurNode->Items.GetPhotoIds()) + ") " + "AND photographs_link.FeatureId IN (" +
        (layer ? layer->KeyText() : std::string()) + ") ";
    // A component node narrows the links to its own keys; otherwise the component class button
    // keeps just links that name a component.
    if (CurComponentNode)
        sql += " AND photographs_link.ComponentId IN (" + CurComponentNode->KeyText() + ") ";
    else if (ButtonDown[fbComponentClasses])
        sql += " AND photographs_link.ComponentId>0 ";
    // Rows of one feature, then of one component, must be neighbours, because the page plan starts
    // a heading wherever these change from one entry to the next.
    sql += "ORDER BY photographs_link.FeatureId, photographs_link.ComponentId, photographs_link.ActionId, "
           "strftime('%Y', photographs.Timestamp) DESC, photographs.PhotoId";
    return sql;
}

namespace {

// Answers an empty name for id 0, an unknown id or the root class itself; the page plan shows no
// heading for an empty name.
std::string PhotoClassName(TTarvikClass* Root, int32_t ClassId) {
    if (!Root || ClassId == 0) return std::string();
    TSQLClass* cls = Root->FindSubClass(ClassId);
    return cls && cls != Root ? cls->Name : std::string();
}

}  // namespace

void TPhotoBrowser::LoadResultSet() {
    // The old click and scroll position refer to the previous rows, so they are reset even when
    // there is nothing to load.
    ThumbLayout.clear();
    ScrollPosition = 1;
    ClickedThumb = 0;
    ThumbCol = -1;
    if (!Resultset || !CurLayerNode || !CurNode) return;
    TConnectionNode* c = CurNode->ConnectionNode();
    TTarvikSQLite* db = c ? c->Connection : nullptr;
    const int timeCol = Resultset->GetColumnIndex("Timestamp");
    const int idCol = Resultset->GetColumnIndex("PhotoId");
    ThumbCol = Resultset->GetColumnIndex("Thumbnail");
    // Entry r describes row r; ThumbnailBytes relies on this, so entries must not be sorted or
    // removed apart from the result set.
    ThumbLayout.resize(size_t(Resultset->RowCount));
    for (int64_t r = 0; r < Resultset->RowCount; ++r) {
        TThumbLayout& e = ThumbLayout[size_t(r)];
        e.PhotoId = idCol >= 0 ? Resultset->GetInt64(r, idCol) : 0;
        // A photograph that is not among the node's items keeps empty ids and class ids of 0, and
        // so gets no headings.
        if (const TLinkedItem* item = CurNode->Items.Find(e.PhotoId)) {
            e.FeatureId = item->FeatureId;
            e.ComponentId = item->ComponentId;
            e.ActionId = item->ActionId;
            e.FeatureClassId = item->FeatureClassId;
            e.ComponentClassId = item->ComponentClassId;
            e.ActionClassId = item->ActionClassId;
        }
        if (timeCol >= 0 && !Resultset->IsNull(r, timeCol)) {
            // Dropping the fraction removes the time of day: 45000.75 becomes 45000. A day of 0 or
            // a value that is not finite leaves the label empty.
            const double day = std::trunc(Resultset->GetDateTime(r, timeCol));
            if (std::isfinite(day) && day != 0) e.Timestamp = FormatDateTime("c", day);
        }
        if (db) {
            e.FCName = PhotoClassName(db->RootFeatureClass, e.FeatureClassId);
            e.CCName = PhotoClassName(db->RootComponentClass, e.ComponentClassId);
        }
    }
}

std::string TPhotoBrowser::ThumbnailBytes(size_t Entry) {
    if (Entry >= ThumbLayout.size()) return std::string();
    // A thumbnail made by a rotation wins, since the result set still holds the bytes from before
    // the turn.
    if (!ThumbLayout[Entry].NewThumbnail.empty()) return ThumbLayout[Entry].NewThumbnail;
    if (!Resultset || ThumbCol < 0 || int64_t(Entry) >= Resultset->RowCount || Resultset->IsNull(int64_t(Entry), ThumbCol))
        return std::string();
    return Resultset->GetBytesString(int64_t(Entry), ThumbCol);
}

// Clears the previous click first, so a click beside the pictures also hides the photo commands.
// Right and bottom edges lie outside a picture, and an entry with an empty rectangle is never hit.
int64_t TPhotoBrowser::ClickAt(int32_t X, int32_t Y) {
    ClickedThumb = 0;
    for (const TThumbLayout& e : ThumbLayout)
        if (e.ThumbRect.Right > e.ThumbRect.Left && X >= e.ThumbRect.Left && X < e.ThumbRect.Right &&
            Y >= e.ThumbRect.Top && Y < e.ThumbRect.Bottom) {
            ClickedThumb = e.PhotoId;
            break;
        }
    return ClickedThumb;
}

bool TPhotoBrowser::ReadClickedPhoto(std::string& Photo) {
    if (ClickedThumb <= 0 || !ResultConnection) return false;
    if (Resultset) {
        const int64_t row = Resultset->Locate(0, ClickedThumb);
        // The row moves only when the photograph is found; otherwise stepping would start from an
        // invalid row.
        if (row >= 0) Resultset->CurRow = row;
    }
    return ReadPhotograph(*ResultConnection, ClickedThumb, Photo);
}

bool TPhotoBrowser::StepPhoto(bool Forward, int64_t& PhotoId, std::string& Photo) {
    if (!Resultset || !ResultConnection || Resultset->RowCount == 0) return false;
    // Both ends are tested before moving, so a refused step leaves the current row and PhotoId as
    // they were.
    if (Forward ? Resultset->AtBottom() : Resultset->AtTop()) return false;
    if (Forward)
        Resultset->Next();
    else
        Resultset->Prev();
    PhotoId = Resultset->GetInt64(Resultset->CurRow, 0);
    return ReadPhotograph(*ResultConnection, PhotoId, Photo);
}

bool TPhotoBrowser::RotateClicked(int Turn) {
    if (ClickedThumb <= 0 || !ResultConnection) return false;
    std::string thumb;
    if (!RotatePhotograph(*ResultConnection, ClickedThumb, Turn, &thumb)) return false;
    for (TThumbLayout& e : ThumbLayout)
        if (e.PhotoId == ClickedThumb) {
            // The result set stays as read (it has nothing to post); the cell shows the new one.
            e.NewThumbnail = thumb;
            // Dropping the decoded picture makes the next paint decode the new bytes; otherwise
            // the cell would keep showing the unturned one.
            e.CachedThumb.reset();
        }
    if (OnResultChanged) OnResultChanged();
    return true;
}

void TPhotoBrowser::DeleteClicked() {
    if (ClickedThumb <= 0 || !ResultConnection || !CurNode) return;
    bool linkOnly = false;
    if (!AskDeletePhotograph(*ResultConnection, ClickedThumb, linkOnly)) return;
    // Only links to the node's features go, so the photograph and its links to other features
    // stay. The feature ids are joined into the text because a single parameter cannot hold a
    // list.
    if (linkOnly)
        ResultConnection->ExecuteLogged("DELETE FROM photographs_link WHERE FeatureId IN (" +
                                            CurNode->Items.GetFeatureIds(true) + ") AND PhotoId=?",
                                        {ClickedThumb}, "photographs_link", 0);
    else
        DeletePhotograph(*ResultConnection, ClickedThumb);
    Update();
}

// Takes its photographs from the node's items, not from the rows shown. With a component node, the
// question and the unlinking are limited to that node's components; full deletion uses the same
// photograph list in both cases.
void TPhotoBrowser::DeleteAll() {
    if (!CurNode || !CurConnection || !CurConnection->Connection) return;
    TTarvikSQLite& db = *CurConnection->Connection;
    const std::string photos = CheckedIdList(CurNode->Items.GetPhotoIds());
    const std::string features = CurNode->Items.GetFeatureIds(true);
    bool linkOnly = false;
    if (CurComponentNode) {
        const std::string components = CurNode->Items.GetComponentIds();
        if (!AskDeleteComponentPhotographs(db, features, components, photos, linkOnly)) return;
        if (linkOnly)
            UnlinkComponentPhotographs(db, features, components, photos);
        else
            DeletePhotographs(db, photos);
    } else {
        if (!AskDeletePhotographs(db, features, photos, linkOnly)) return;
        if (linkOnly)
            UnlinkPhotographs(db, features, photos);
        else
            DeletePhotographs(db, photos);
    }
    Update();
}

namespace {

// Keys are texts; those that are not whole numbers are skipped, so the result can be shorter than
// Keys.
std::vector<int64_t> PhotoKeyIds(const TClassNode& Node) {
    std::vector<int64_t> ids;
    for (const std::string& key : Node.Keys) {
        int64_t id = 0;
        if (TryStrToInt64(key, id)) ids.push_back(id);
    }
    return ids;
}

}  // namespace

void TPhotoBrowser::AddPhotos() {
    // The component node wins over the layer node, so new photographs are linked at the most
    // specific level selected.
    TClassNode* target = CurComponentNode ? CurComponentNode : CurLayerNode;
    if (!target || target->Keys.empty() || !CurConnection || !CurConnection->Connection || !Services) return;
    const bool components = target == CurComponentNode;
    // Every picked file will be linked to all keys of the node, so more than one key needs a
    // confirmation before the files are picked.
    if (target->Keys.size() > 1 &&
        !Services->Confirm(std::string("Link photograph(s) to multiple ") + (components ? "components" : "features") + "?"))
        return;
    std::vector<std::string> files = Services->PickPhotographs();
    if (files.empty()) return;
    std::sort(files.begin(), files.end());
    std::vector<int64_t> added;
    if (components)
        ImportPhotographsForComponents(*CurConnection->Connection, PhotoKeyIds(*target), files, added);
    else
        ImportPhotographsForFeatures(*CurConnection->Connection, PhotoKeyIds(*target), files, added);
    Update();
}

// Links to features even when a component node is current. Without Services a drop on a single
// feature still works, but one on several is refused because nobody can confirm it.
void TPhotoBrowser::DropFiles(const std::vector<std::string>& Names) {
    if (!Resultset || !ResultConnection || !CurLayerNode || CurLayerNode->Keys.empty()) return;
    if (CurLayerNode->Keys.size() >= 2 && (!Services || !Services->Confirm("Link photograph(s) to multiple features?")))
        return;
    const std::vector<std::string> files = DroppedPhotoFiles(Names);
    if (files.empty()) return;
    std::vector<int64_t> added;
    ImportPhotographsForFeatures(*ResultConnection, PhotoKeyIds(*CurLayerNode), files, added);
    Update();
}

}  // namespace tarvik::browser
