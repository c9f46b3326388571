/*
 * Reads a record's photographs, thumbnails and file names through the project connection, opens a
 * photograph in the viewer that fits its proportions, and computes where thumbnails stand and in
 * what order they are drawn. OpenEntryPhoto picks the viewer with EntryPhotoViewerFor, calls the
 * installed hooks and hands over a browse function built on EntryAdjacentPhoto and
 * EntryPhotoBytes. In the record queries a ComponentId of 0 means the feature itself, and a
 * negative one gives an empty result. TEntryThumbGrid needs Layout before its cell methods give
 * usable results.
 */
#include "info/EntryPhotos.h"

#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "projectdb/TarvikSQLite.h"
#include "raster/JPEGCodec.h"

#include <algorithm>
#include <memory>

namespace tarvik {

namespace {

// Created on first use and shared by the setter and OpenEntryPhoto, so newly installed hooks apply
// from the next photograph opened.
TEntryPhotoViewerHooks& EntryViewerHooks() {
    static TEntryPhotoViewerHooks hooks;
    return hooks;
}

}  // namespace

// For the feature, links whose ComponentId is NULL or 0 are counted, so photographs of its
// components stay out, although EntryFirstThumbnail takes those in.
int64_t EntryPhotoCount(TTarvikSQLite& Connection, int64_t FeatureId, int64_t ComponentId) {
    std::unique_ptr<TSQLCursor> cursor;
    if (ComponentId > 0)
        cursor = Connection.GetCursor("SELECT Count(*) FROM photographs_link WHERE ComponentId=?", {ComponentId});
    else if (ComponentId == 0)
        cursor = Connection.GetCursor(
            "SELECT Count(*) FROM photographs_link WHERE FeatureId=? AND ((ComponentId IS NULL) OR (ComponentId=0))",
            {FeatureId});
    else
        return 0;
    return cursor->Fetch() ? cursor->GetInt64(0) : 0;
}

// The inner join passes over photographs without a thumbnail row. For a feature the links of its
// components take part too; as SQLite sorts NULL first, then 0, the feature's own photographs come
// before theirs.
TEntryThumbnail EntryFirstThumbnail(TTarvikSQLite& Connection, int64_t FeatureId, int64_t ComponentId) {
    TEntryThumbnail thumb;
    if (FeatureId <= 0 || ComponentId < 0) return thumb;
    // The thumbnails live beside the photographs.
    Connection.AttachJPG();
    std::unique_ptr<TSQLCursor> cursor;
    if (ComponentId > 0)
        cursor = Connection.GetCursor(
            "SELECT thumbnails.Thumbnail, thumbnails.PhotoId FROM photographs_link INNER JOIN thumbnails ON "
            "photographs_link.PhotoId=thumbnails.PhotoId WHERE photographs_link.ComponentId=? LIMIT 1",
            {ComponentId});
    else
        cursor = Connection.GetCursor(
            "SELECT thumbnails.Thumbnail, thumbnails.PhotoId FROM photographs_link INNER JOIN thumbnails ON "
            "photographs_link.PhotoId=thumbnails.PhotoId WHERE photographs_link.FeatureId=? ORDER BY "
            "photographs_link.ComponentId, photographs_link.PhotoId LIMIT 1",
            {FeatureId});
    if (!cursor->Fetch() || cursor->IsNull(0)) return thumb;
    const std::string bytes = cursor->GetBytesString(0);
    if (bytes.empty()) return thumb;
    thumb.PhotoId = cursor->GetInt64(1);
    thumb.Jpeg.assign(bytes.begin(), bytes.end());
    return thumb;
}

// 4000 by 3000 gives 1.33 and the picture viewer, 4000 by 2000 gives 2.0 and the panorama viewer.
// Dividing as integers would turn 3999 by 2000 into 1 instead of 1.9995.
TEntryPhotoViewer EntryPhotoViewerFor(int32_t Width, int32_t Height) {
    if (Height <= 0 || Width <= 0) return TEntryPhotoViewer::None;
    return static_cast<double>(Width) / Height <= 1.99 ? TEntryPhotoViewer::Picture : TEntryPhotoViewer::Panorama;
}

void SetEntryPhotoViewerHooks(TEntryPhotoViewerHooks Hooks) {
    NoteInstalled(__func__);
    EntryViewerHooks() = std::move(Hooks);
}

TEntryAdjacentPhoto EntryAdjacentPhoto(TTarvikSQLite& Connection, int64_t FeatureId, int64_t ComponentId,
                                       int64_t CurPhotoId, bool Forward) {
    TEntryAdjacentPhoto found;
    if (FeatureId <= 0 || ComponentId < 0) return found;
    // The file names are kept with the photographs; the links say which record has which.
    const std::string select =
        "SELECT l.PhotoId, p.FileName FROM photographs_link l LEFT JOIN photographs p ON p.PhotoId=l.PhotoId ";
    std::unique_ptr<TSQLCursor> cursor;
    // The comparison and the sort direction switch together, so LIMIT 1 takes the nearest
    // neighbour: with photographs 3, 7 and 9 and 7 showing, forward finds 9 and backward finds 3.
    if (ComponentId > 0)
        cursor = Connection.GetCursor(select + "WHERE l.FeatureId=? AND l.ComponentId=? AND l.PhotoId" +
                                          (Forward ? ">" : "<") + "? ORDER BY l.PhotoId " + (Forward ? "" : "DESC ") +
                                          "LIMIT 1",
                                      {FeatureId, ComponentId, CurPhotoId});
    else
        cursor = Connection.GetCursor(select + "WHERE l.FeatureId=? AND l.PhotoId" + (Forward ? ">" : "<") +
                                          "? ORDER BY l.ComponentId" +
                                          (Forward ? ", l.rowid LIMIT 1" : " DESC, l.rowid DESC LIMIT 1"),
                                      {FeatureId, CurPhotoId});
    if (cursor->Fetch()) {
        found.PhotoId = cursor->GetInt64(0);
        if (!cursor->IsNull(1)) found.FileName = cursor->GetText(1);
    }
    return found;
}

std::vector<uint8_t> EntryPhotoBytes(TTarvikSQLite& Connection, int64_t PhotoId) {
    // The query names the jpg schema, so that database has to be attached before the statement is
    // prepared.
    Connection.AttachJPG();
    auto cursor = Connection.GetCursor("SELECT Photograph FROM jpg.photographs WHERE PhotoId=?", {PhotoId});
    if (!cursor->Fetch() || cursor->IsNull(0)) return {};
    const std::string bytes = cursor->GetBytesString(0);
    return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> EntryThumbnailBytes(TTarvikSQLite& Connection, int64_t PhotoId) {
    Connection.AttachJPG();
    auto cursor = Connection.GetCursor("SELECT Thumbnail FROM thumbnails WHERE PhotoId=?", {PhotoId});
    if (!cursor->Fetch() || cursor->IsNull(0)) return {};
    const std::string bytes = cursor->GetBytesString(0);
    return {bytes.begin(), bytes.end()};
}

bool OpenEntryPhoto(TTarvikSQLite& Connection, int64_t PhotoId, int64_t FeatureId, int64_t ComponentId) {
    std::vector<uint8_t> jpeg;
    std::string fileName;
    int32_t width = 0, height = 0;
    {
        // The hourglass while the photograph is read, back to what it was on every way out.
        const TCursor previous = UIServices().ScreenCursor();
        UIServices().SetScreenCursor(crHourGlass);
        // The enclosing block ends before a viewer hook is called, so the previous cursor is back
        // when the viewer opens.
        struct TRestoreCursor {
            TCursor Cursor;
            ~TRestoreCursor() { UIServices().SetScreenCursor(Cursor); }
        } restore{previous};
        Connection.AttachJPG();
        auto cursor = Connection.GetCursor("SELECT Photograph FROM jpg.photographs WHERE PhotoId=?", {PhotoId});
        if (!cursor->Fetch() || cursor->IsNull(0)) return false;
        const std::string bytes = cursor->GetBytesString(0);
        jpeg.assign(bytes.begin(), bytes.end());
        cursor.reset();
        if (jpeg.empty()) return false;
        // Both sizes start at 0, so if none is read from the bytes the choice below is None and
        // the function returns false without a message.
        ReadJPEGSize(jpeg.data(), jpeg.size(), width, height);
        // The file name is kept with the photograph's description.
        auto name = Connection.GetCursor("SELECT FileName FROM photographs WHERE PhotoId=?", {PhotoId});
        if (name->Fetch() && !name->IsNull(0)) fileName = name->GetText(0);
    }
    const TEntryPhotoViewerHooks& hooks = EntryViewerHooks();
    switch (EntryPhotoViewerFor(width, height)) {
    case TEntryPhotoViewer::None:
        return false;
    case TEntryPhotoViewer::Picture:
        if (!hooks.ShowPicture) break;
        hooks.ShowPicture(std::move(jpeg), "Image: " + fileName);
        if (hooks.SetPictureBrowse && FeatureId > 0 && ComponentId >= 0) {
            // Copying a std::function copies its captures, so the position is held through a
            // shared pointer and copies of the browse function move together. The connection is
            // captured as a plain pointer and has to outlive the use of that function.
            auto current = std::make_shared<int64_t>(PhotoId);
            TTarvikSQLite* db = &Connection;
            hooks.SetPictureBrowse([db, FeatureId, ComponentId, current](bool Forward, std::vector<uint8_t>& Jpeg,
                                                                          std::string& Caption) {
                const TEntryAdjacentPhoto next = EntryAdjacentPhoto(*db, FeatureId, ComponentId, *current, Forward);
                // At either end the position stays where it was, so browsing the other way starts
                // from the photograph on show.
                if (next.PhotoId == 0) return false;
                *current = next.PhotoId;
                Jpeg = EntryPhotoBytes(*db, next.PhotoId);
                Caption = "Image: " + next.FileName;
                return true;
            });
        }
        return true;
    case TEntryPhotoViewer::Panorama:
        if (!hooks.ShowPanorama) break;
        hooks.ShowPanorama(std::move(jpeg));
        return true;
    }
    ShowMessage("The photograph viewer is not available.");
    return false;
}

// A panel 400 wide gives cells (400 - 4) / 2 = 198 wide and 198 * 960 / 1280 = 148 high. The row
// count rounds up for two columns: 5 photographs give 6 / 2 = 3 rows.
void TEntryThumbGrid::Layout(int32_t PanelWidth, int32_t PhotoCount) {
    Count = PhotoCount;
    PhotoWidth = std::max(0, (PanelWidth - 4) / PhotoCols);
    PhotoHeight = PhotoWidth * 960 / 1280;
    PhotoRows = (PhotoCount + 1) / PhotoCols;
}

// The step is the cell plus its 1-pixel line. With cells of 198 by 148, index 3 is column 1, row 1
// and starts at 199 + 1 = 200, 149 + 1 = 150.
TEntryThumbGrid::TCell TEntryThumbGrid::CellRect(int32_t Index) const {
    const int32_t c = Index % PhotoCols;
    const int32_t r = Index / PhotoCols;
    return {(PhotoWidth + 1) * c + 1, (PhotoHeight + 1) * r + 1, PhotoWidth, PhotoHeight};
}

// Reverses CellRect, counting the line to the right of or below a cell as part of it: with cells
// 198 wide, X 199 is still column 0 and X 200 is column 1. The empty last cell of an odd count
// gives -1.
int32_t TEntryThumbGrid::CellAt(int32_t X, int32_t Y) const {
    if (X < 1 || Y < 1 || PhotoWidth <= 0 || PhotoHeight <= 0) return -1;
    const int32_t c = (X - 1) / (PhotoWidth + 1);
    const int32_t r = (Y - 1) / (PhotoHeight + 1);
    if (c >= PhotoCols || r >= PhotoRows) return -1;
    const int32_t index = c + r * PhotoCols;
    return index < Count ? index : -1;
}

void TEntryThumbDrawing::Request(int32_t Cells) {
    FCells = Cells;
    FNext = 0;
    FRunning = Cells > 0;
}

bool TEntryThumbDrawing::Step(const TDrawCell& DrawCell) {
    if (!FRunning) return false;
    // The index advances before the callback, so a Request made inside DrawCell resets it to 0 and
    // the next Step draws the first cell.
    const int32_t index = FNext++;
    if (DrawCell) DrawCell(index);
    if (FNext >= FCells) FRunning = false;
    return FRunning;
}

// With a panel 400 wide and fields ending at 500, the picture is 300 high. pmScroll sets Grow to
// 300 and the top to 504; pmSingle keeps Grow at 0 and puts the top at 204, over the fields.
TEntryThumbPlace EntryThumbPlace(TPhotoMode Mode, int32_t PanelWidth, int32_t FieldsBottom, bool HasPicture,
                                 bool PageHasItems) {
    TEntryThumbPlace place;
    place.Width = std::max<int32_t>(0, PanelWidth);
    const int32_t high = place.Width * 3 / 4;
    if (Mode == pmScroll) {
        if (!HasPicture) return place;
        place.Height = high;
        place.Grow = high;
    } else if (Mode == pmSingle) {
        place.Height = HasPicture || !PageHasItems ? high : 0;
    } else {
        return place;
    }
    place.Visible = true;
    // The panel ends 4 pixels below the fields' bottom; the picture is aligned to that end.
    place.Top = FieldsBottom + place.Grow + 4 - place.Height;
    return place;
}

}  // namespace tarvik
