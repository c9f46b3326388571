/*
 * Moves photographs between JPEG files or bitmaps, the project database and the user's clipboard,
 * files and printer. File imports end in StorePhotograph, which hashes the bytes, looks the digest
 * up, and then writes the rows, picture, thumbnail and link in one transaction. The small details
 * live in photographs, thumbnails and photographs_link, while full pictures live in
 * jpg.photographs. A statement naming that table needs the jpg schema attached, so routines that
 * use it call AttachJPG first, directly or through ReadPhotograph. The Ask functions only count
 * links and put the question; the caller then picks a delete or an unlink routine.
 */
#include "documents/PhotoStore.h"

#include "core/Busy.h"
#include "core/DataCore.h"
#include "core/SHA1.h"
#include "documents/Exif.h"
#include "documents/LinkedDelete.h"
#include "documents/ShellFiles.h"
#include "documents/StoreSupport.h"
#include "platform/os/Graphics.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"
#include "projectdb/ProjectDbServices.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "raster/JPEGCodec.h"

#include <turbojpeg.h>

#include <cmath>
#include <filesystem>

namespace tarvik {

namespace photostore_detail {

// OR IGNORE makes a link that would break a uniqueness rule of the table a quiet no-op, so
// importing the same file for the same owner again does not abort the surrounding transaction.
constexpr const char* kLinkPhoto =
    "INSERT OR IGNORE INTO photographs_link (FeatureId, ComponentId, ActionId, PhotoId) VALUES (?, ?, ?, ?)";

void LinkPhoto(TTarvikSQLite& Connection, int64_t FeatureId, int64_t ComponentId, int64_t ActionId, int64_t PhotoId) {
    Connection.ExecuteLogged(kLinkPhoto, {FeatureId, ComponentId, ActionId, PhotoId}, "photographs_link", PhotoId);
}

// Rounds to the nearest multiple of Accuracy: 7.3 with 0.5 gives round(14.6) = 15 steps, so 7.5. A
// zero or negative Accuracy means no rounding, which also keeps the division away from zero.
double RoundTo(double Value, double Accuracy) {
    return Accuracy > 0 ? std::round(Value / Accuracy) * Accuracy : Value;
}

// The decode scale that brings a large photograph's longer side below 2560 pixels (at most a
// quarter).
TJPEGScale StoreScale(int32_t Longer) {
    // A longer side of 2559 stays whole, 4000 is halved to 2000 and 6000 is quartered to 1500. A
    // quarter is the smallest step, so a side of 12000 is still 3000 afterwards.
    if (Longer <= 2559) return jsFullSize;
    return Longer < 5120 ? jsHalf : jsQuarter;
}

// The thumbnail of a JPEG: a quarter of its size when its longer side is at most MaxQuarter
// pixels, else an eighth.
TJPEGPixels ThumbnailPixels(const std::vector<uint8_t>& Jpeg, int32_t MaxQuarter) {
    // Only the longer side decides, and the limit itself still gets a quarter. With a limit of
    // 1280, a side of 1200 gives a thumbnail of 300 and a side of 2000 gives 250; with 1024, the
    // side of 1200 gives 150.
    int32_t w = 0, h = 0;
    ReadJPEGSize(Jpeg.data(), Jpeg.size(), w, h);
    return DecodeJPEGScaled(Jpeg, std::max(w, h) <= MaxQuarter ? jsQuarter : jsEighth, jpBestSpeed);
}

// Shared by the component and action imports; Actions tells the owner lookup which kind of id it
// is given. StorePhotograph opens its own RunInTransaction inside the one started here, so such
// calls have to nest. An exception from one file ends the whole import, unlike in
// ImportPhotographsForFeatures.
void ImportPhotographsForOwners(TTarvikSQLite& Connection, const std::vector<int64_t>& Ids,
                                const std::vector<std::string>& Files, std::vector<int64_t>& PhotoIds, bool Actions) {
    if (Ids.empty() || Files.empty()) return;
    // Zero doubles as the mark for "not stored yet" in the loop below. When either input list is
    // empty the function returns before this line and leaves the caller's PhotoIds as it was.
    PhotoIds.assign(Files.size(), 0);
    Connection.AttachJPG();
    RunInTransaction(Connection, [&] {
        TLinkOwnerLookup owners(Connection, Actions);
        BusyHandler().Start("Importing images...", mtInfo, true);
        try {
            for (size_t f = 0; f < Files.size(); ++f) {
                for (const int64_t id : Ids) {
                    int64_t featureId = 0, componentId = 0, actionId = 0;
                    if (!owners.Resolve(id, featureId, componentId, actionId)) continue;
                    // The first owner that resolves stores the file and gets its link in the same
                    // call; later owners only add links. With ids A, B and C where A does not
                    // resolve, B stores the file and C is linked to it. If none resolves, the file
                    // is not stored at all.
                    if (PhotoIds[f] == 0)
                        PhotoIds[f] = AddPhotograph(Connection, Files[f], featureId, componentId, actionId);
                    else
                        LinkPhoto(Connection, featureId, componentId, actionId, PhotoIds[f]);
                }
                BusyHandler().Chat(Format("Imported %s", Files[f]));
            }
        } catch (...) {
            // Stop has to match the Start above on the failing path too, so it is called before
            // the exception travels on out of the transaction.
            BusyHandler().Stop();
            throw;
        }
        BusyHandler().Stop();
    });
}

// The stored photograph and its file name (PrintPhotograph's statement); false without a row.
bool ReadStoredPhoto(TTarvikSQLite& Connection, int64_t PhotoId, std::string& Photo, std::string& FileName) {
    // The join starts from the picture, so a picture without a photographs row is still returned,
    // with an empty file name. A row whose picture is NULL gives true with an empty Photo, which
    // is why callers test for empty as well. Without a row the output strings are not touched.
    auto cursor = Connection.GetCursor(
        "SELECT J.Photograph, P.FileName FROM jpg.photographs J LEFT JOIN photographs P ON J.PhotoId=P.PhotoId "
        "WHERE J.PhotoId=?",
        {PhotoId});
    if (!cursor->Fetch()) return false;
    Photo = cursor->IsNull(0) ? std::string() : cursor->GetBytesString(0);
    FileName = cursor->IsNull(1) ? std::string() : cursor->GetText(1);
    return true;
}

}  // namespace photostore_detail

// There are three outcomes. An unknown digest gets a new id, row, picture and thumbnail. A known
// digest whose picture is gone from jpg.photographs keeps its id and has picture and thumbnail
// written again. A known digest with its picture in place gets no new picture. In each case a
// nonzero FeatureId adds the link.
int64_t StorePhotograph(TTarvikSQLite& Connection, const std::string& FileName, std::unique_ptr<TBitmap>* Thumbnail,
                        int64_t FeatureId, int64_t ComponentId, int64_t ActionId) {
    using namespace photostore_detail;
    Connection.AttachJPG();
    THourglass hourglass;
    // Cleared up front, so a caller never sees an old bitmap when the photograph turns out to be
    // stored already.
    if (Thumbnail) Thumbnail->reset();
    const std::vector<uint8_t> bytes = ReadWholeFile(FileName);
    TSHA1Context context;
    TSHA1Digest digest;
    SHA1Digest(context, bytes.data(), bytes.size(), digest);
    // The blob points at the local digest, which stays in scope for both the lookup and the later
    // insert.
    datacursors::TBytesStream digestBlob;
    digestBlob.SetPointer(digest, sizeof digest);

    // The lookup statement is prepared once and kept on the connection for later calls. It may
    // still hold the state of the previous call, so it is reset before a new digest is bound.
    if (!Connection.PreparedFindPhoto)
        Connection.PreparedFindPhoto = Connection.GetCursor("SELECT PhotoId, FileName FROM photographs WHERE SHA1=?");
    TSQLCursor& find = *Connection.PreparedFindPhoto;
    find.Reset();
    find.SetBytesStream(0, &digestBlob, false);
    int64_t photoId = 0;
    bool found = false, restore = false;
    if (find.Fetch()) {
        found = true;
        // Both columns are read before the Reset, because a reset statement no longer has a
        // current row. Resetting here also ends the read before the UPDATE runs.
        photoId = find.GetInt64(0);
        const std::string storedName = find.IsNull(1) ? std::string() : find.GetText(1);
        find.Reset();
        // The same bytes imported from another path keep their PhotoId and take the newest name.
        // This update runs before the transaction below is opened.
        if (storedName != FileName)
            Connection.ExecuteLogged("UPDATE photographs SET FileName=? WHERE PhotoId=?",
                                     {TTextParam(FileName), photoId}, "photographs", photoId);
        int64_t present = 0;
        // Only whether a row comes back matters; the selected value is not used.
        restore = !Connection.SelectInt64("SELECT PhotoId FROM jpg.photographs WHERE PhotoId=?", present, {photoId});
    }
    find.Reset();

    TDateTime modified = 0;
    FileModifiedTime(FileName, modified);
    std::unique_ptr<TExifData> exif;
    TJPEGPixels pixels;
    bool reduced = false;
    // Decoding happens before the transaction, so a file that cannot be decoded raises its
    // exception before any insert has begun. The file's modification time is handed to the Exif
    // reader and is also the timestamp of a photograph without Exif data.
    if (!found || restore) {
        exif = ReadExifDataFromBytes(bytes.data(), bytes.size(), modified);
        int32_t w = 0, h = 0;
        ReadJPEGSize(bytes.data(), bytes.size(), w, h);
        const TJPEGScale scale = StoreScale(std::max(w, h));
        // Remembers that the pixels no longer match the file, which forces a new encoding further
        // down.
        reduced = scale != jsFullSize;
        pixels = DecodeJPEGScaled(bytes, scale, jpBestQuality);
    }

    RunInTransaction(Connection, [&] {
        if (!found) {
            photoId = Connection.GetUniqueId();
            const TTextParam name(FileName);
            if (exif) {
                // A photograph without a position has none: NULL, not the point 0, 0.
                const TConstArg lat = exif->HasGPSFix ? TConstArg(RoundTo(exif->Latitude, Connection.TwoDAcc))
                                                      : TConstArg(nullptr);
                const TConstArg lon = exif->HasGPSFix ? TConstArg(RoundTo(exif->Longitude, Connection.TwoDAcc))
                                                      : TConstArg(nullptr);
                const TConstArg alt = exif->HasGPSFix ? TConstArg(RoundTo(exif->Altitude, Connection.AltAcc))
                                                      : TConstArg(nullptr);
                Connection.ExecuteLogged(
                    "INSERT INTO photographs (PhotoId, FileName, Timestamp, UserId, GPSLatitude, GPSLongitude, "
                    "GPSAltitude, SHA1) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                    {photoId, name, DateTimeToJulianDate(exif->DateTime), Connection.UserId, lat, lon, alt, &digestBlob},
                    "photographs", photoId);
            } else {
                // Without Exif data the position columns are left out of the insert and the file
                // time serves as the timestamp.
                Connection.ExecuteLogged(
                    "INSERT INTO photographs (PhotoId, FileName, Timestamp, UserId, SHA1) VALUES (?, ?, ?, ?, ?)",
                    {photoId, name, DateTimeToJulianDate(modified), Connection.UserId, &digestBlob}, "photographs",
                    photoId);
            }
        }
        if (!found || restore) {
            std::vector<uint8_t> encoded;
            // Orientation 1 means the pixels are already upright. Any other value turns them, and
            // the turned picture must be encoded again whatever its size. An upright 1600 by 1200
            // file leaves encoded empty and is stored byte for byte, while an upright 4000 by 3000
            // file is stored as a new JPEG of 2000 by 1500.
            if (exif && exif->Orientation != 1) {
                ApplyExifOrientation(pixels, exif->Orientation);
                encoded = EncodeJPEGAt(pixels, 85, jpBestQuality);
            } else if (reduced) {
                encoded = EncodeJPEGAt(pixels, 85, jpBestQuality);
            }
            // Releases the decoded picture, which is no longer needed, before the thumbnail is
            // decoded.
            pixels = TJPEGPixels();
            // The thumbnail is made from this choice, not from the file, so it shows the same turn
            // as the stored picture.
            const std::vector<uint8_t>& photo = encoded.empty() ? bytes : encoded;
            const TJPEGPixels thumb = ThumbnailPixels(photo, 1280);
            if (Thumbnail) {
                *Thumbnail = NewBitmap(thumb.Width, thumb.Height, pf24bit);
                SetBitmapPixels(**Thumbnail, thumb);
            }
            std::vector<uint8_t> thumbJpeg = EncodeJPEGAt(thumb, 60, jpBestSpeed);
            // The blobs point into thumbJpeg, photo and the Exif data, so those buffers must stay
            // alive and unchanged until the statements below have run.
            datacursors::TBytesStream thumbBlob, photoBlob, exifBlob;
            thumbBlob.SetPointer(thumbJpeg.data(), int64_t(thumbJpeg.size()));
            photoBlob.SetPointer(const_cast<uint8_t*>(photo.data()), int64_t(photo.size()));
            // The Exif block is written only for a newly added photograph; when a missing picture
            // is restored the column is set to NULL.
            const bool keepExif = !found && exif && !exif->AllData.empty();
            if (keepExif) exifBlob.SetPointer(exif->AllData.data(), int64_t(exif->AllData.size()));
            // REPLACE is needed for the restore case, where the thumbnail row may still exist
            // although the picture is gone.
            Connection.ExecuteLogged("INSERT OR REPLACE INTO thumbnails (PhotoId, Thumbnail) VALUES (?, ?)",
                                     {photoId, &thumbBlob}, "thumbnails", photoId);
            Connection.ExecuteLogged(
                "INSERT OR REPLACE INTO jpg.photographs (PhotoId, Photograph, Exif) VALUES (?, ?, ?)",
                {photoId, &photoBlob, keepExif ? TConstArg(&exifBlob) : TConstArg(nullptr)}, "photographs",
                photoId);
        }
        // Runs for recognised photographs too, so importing a known file for another feature just
        // adds a link. It shares the transaction with the inserts, so a new photograph and its
        // link belong to one unit.
        if (FeatureId != 0) LinkPhoto(Connection, FeatureId, ComponentId, ActionId, photoId);
    });
    return photoId;
}

int64_t AddPhotograph(TTarvikSQLite& Connection, const std::string& FileName, int64_t FeatureId, int64_t ComponentId,
                      int64_t ActionId) {
    // With a null Thumbnail the thumbnail row is still written; only the bitmap for the caller is
    // not built.
    return StorePhotograph(Connection, FileName, nullptr, FeatureId, ComponentId, ActionId);
}

// A capture has no file, so neither a name nor a digest is written, and storing the same bitmap
// twice makes two photographs. The picture keeps its full size, as StoreScale is not applied, and
// the link row is inserted without a test for a zero FeatureId.
void StoreCapturedPhotograph(TTarvikSQLite& Connection, const TBitmap& Bitmap, int64_t FeatureId,
                             int64_t ComponentId) {
    using namespace photostore_detail;
    Connection.AttachJPG();
    THourglass hourglass;
    RunInTransaction(Connection, [&] {
        TJPEGPixels pixels = BitmapPixels(Bitmap);
        if (pixels.Channels == 4) {
            // Drop the fourth byte: the encoder takes blue, green, red.
            for (size_t i = 0, o = 0; i < pixels.Data.size(); i += 4, o += 3) {
                pixels.Data[o] = pixels.Data[i];
                pixels.Data[o + 1] = pixels.Data[i + 1];
                pixels.Data[o + 2] = pixels.Data[i + 2];
            }
            pixels.Data.resize(pixels.Data.size() / 4 * 3);
            pixels.Channels = 3;
        }
        std::vector<uint8_t> photo = EncodeJPEGAt(pixels, 85, jpBestQuality);
        std::vector<uint8_t> thumb = EncodeJPEGAt(ThumbnailPixels(photo, 1024), 60, jpBestSpeed);
        const int64_t photoId = Connection.GetUniqueId();
        datacursors::TBytesStream photoBlob, thumbBlob;
        photoBlob.SetPointer(photo.data(), int64_t(photo.size()));
        thumbBlob.SetPointer(thumb.data(), int64_t(thumb.size()));
        Connection.ExecuteLogged("INSERT INTO photographs (PhotoId, Timestamp, UserId) VALUES (?, ?, ?)",
                                 {photoId, DateTimeToJulianDate(DbNow()), Connection.UserId}, "photographs", photoId);
        Connection.ExecuteLogged(
            "INSERT INTO photographs_link (PhotoId, FeatureId, ComponentId, ActionId) VALUES (?, ?, ?, ?)",
            {photoId, FeatureId, ComponentId, int64_t(0)}, "photographs_link", photoId);
        Connection.ExecuteLogged("INSERT INTO thumbnails (PhotoId, Thumbnail) VALUES (?, ?)", {photoId, &thumbBlob},
                                 "thumbnails", photoId);
        Connection.ExecuteLogged("INSERT INTO jpg.photographs (PhotoId, Photograph) VALUES (?, ?)",
                                 {photoId, &photoBlob}, "photographs", photoId);
    });
}

// The file is stored through the first feature and then linked to the others. PhotoIds grows only
// on success, so its positions need not match those in Files: three files with a bad second one
// give two ids. With an empty input list PhotoIds keeps its old content.
void ImportPhotographsForFeatures(TTarvikSQLite& Connection, const std::vector<int64_t>& FeatureIds,
                                  const std::vector<std::string>& Files, std::vector<int64_t>& PhotoIds) {
    using namespace photostore_detail;
    if (FeatureIds.empty() || Files.empty()) return;
    PhotoIds.clear();
    PhotoIds.reserve(Files.size());
    Connection.AttachJPG();
    RunInTransaction(Connection, [&] {
        BusyHandler().Start("Importing images...", mtInfo, true);
        try {
            for (const std::string& file : Files) {
                int64_t photoId = 0;
                try {
                    photoId = AddPhotograph(Connection, file, FeatureIds[0], 0, 0);
                } catch (const EInvalidGraphic& e) {
                    BusyHandler().Error(Format("Error importing %s: %s", file, e.Message()));
                    continue;
                }
                PhotoIds.push_back(photoId);
                BusyHandler().Chat(Format("Imported %s", file));
                // Starts at 1 because AddPhotograph has already linked FeatureIds[0].
                for (size_t i = 1; i < FeatureIds.size(); ++i) LinkPhoto(Connection, FeatureIds[i], 0, 0, photoId);
            }
        } catch (...) {
            BusyHandler().Stop();
            throw;
        }
        BusyHandler().Stop();
    });
}

void ImportPhotographsForComponents(TTarvikSQLite& Connection, const std::vector<int64_t>& ComponentIds,
                                    const std::vector<std::string>& Files, std::vector<int64_t>& PhotoIds) {
    photostore_detail::ImportPhotographsForOwners(Connection, ComponentIds, Files, PhotoIds, false);
}

void ImportPhotographsForActions(TTarvikSQLite& Connection, const std::vector<int64_t>& ActionIds,
                                 const std::vector<std::string>& Files, std::vector<int64_t>& PhotoIds) {
    photostore_detail::ImportPhotographsForOwners(Connection, ActionIds, Files, PhotoIds, true);
}

// Counts the links of the photograph over all owners. Without links there is nothing to merely
// unlink, so the answer is a full delete and no question is put.
bool AskDeletePhotograph(TTarvikSQLite& Connection, int64_t PhotoId, bool& LinkOnly) {
    int64_t links = 0;
    Connection.SelectInt64("SELECT Count(*) FROM photographs_link WHERE PhotoId=?", links, {PhotoId});
    if (links == 0) {
        LinkOnly = false;
        return true;
    }
    return AskLinkedDelete("Delete photograph", Format("photograph %d", PhotoId), 1, int(links), LinkOnly);
}

namespace photostore_detail {

// Where becomes part of the SQL text, so callers build it from lists that went through
// CheckedIdList. PhotoCount is the number of listed ids and links the number of matching rows: two
// photographs linked to three chosen features each give 2 and 6. With no matching link the result
// is false and no question is put.
bool AskDeleteLinkedPhotographs(TTarvikSQLite& Connection, const std::string& Where, int PhotoCount, bool& LinkOnly) {
    int64_t links = 0;
    Connection.SelectInt64("SELECT Count(*) FROM photographs_link WHERE " + Where, links);
    if (links == 0) {
        LinkOnly = false;
        return false;
    }
    return AskLinkedDelete("Delete photographs", Format("%d photographs", PhotoCount), PhotoCount, int(links),
                           LinkOnly);
}

}  // namespace photostore_detail

bool AskDeletePhotographs(TTarvikSQLite& Connection, const std::string& FeatureIds, const std::string& PhotoIds,
                          bool& LinkOnly) {
    // The checked list is kept because it serves twice, in the condition and for the count. Only
    // links to the listed features are counted, not links the photographs have elsewhere.
    const std::string photos = CheckedIdList(PhotoIds);
    return photostore_detail::AskDeleteLinkedPhotographs(
        Connection, "FeatureId IN (" + CheckedIdList(FeatureIds) + ") AND PhotoId IN (" + photos + ")",
        IdListCount(photos), LinkOnly);
}

bool AskDeleteComponentPhotographs(TTarvikSQLite& Connection, const std::string& FeatureIds,
                                   const std::string& ComponentIds, const std::string& PhotoIds, bool& LinkOnly) {
    // Narrower than AskDeletePhotographs: a link counts only when its feature, component and
    // photograph are all listed.
    const std::string photos = CheckedIdList(PhotoIds);
    return photostore_detail::AskDeleteLinkedPhotographs(
        Connection,
        "FeatureId IN (" + CheckedIdList(FeatureIds) + ") AND ComponentId IN (" + CheckedIdList(ComponentIds) +
            ") AND PhotoId IN (" + photos + ")",
        IdListCount(photos), LinkOnly);
}

bool DeletePhotograph(TTarvikSQLite& Connection, int64_t PhotoId) {
    Connection.AttachJPG();
    // Adds up the rows removed from all four tables, so the result is true even when just a
    // leftover thumbnail or link was found for the id.
    int affected = 0;
    RunInTransaction(Connection, [&] {
        affected += Connection.ExecuteLogged("DELETE FROM photographs_link WHERE PhotoId=?", {PhotoId},
                                             "photographs_link", PhotoId);
        affected += Connection.ExecuteLogged("DELETE FROM thumbnails WHERE PhotoId=?", {PhotoId}, "thumbnails", PhotoId);
        affected += Connection.ExecuteLogged("DELETE FROM photographs WHERE PhotoId=?", {PhotoId}, "photographs",
                                             PhotoId);
        affected += Connection.ExecuteLogged("DELETE FROM jpg.photographs WHERE PhotoId=?", {PhotoId}, "photographs",
                                             PhotoId);
    });
    return affected > 0;
}

bool DeletePhotographs(TTarvikSQLite& Connection, const std::string& PhotoIds) {
    // The list is joined into the SQL text instead of being bound, so it is checked first. An
    // empty list returns before the database is touched.
    const std::string ids = CheckedIdList(PhotoIds);
    if (ids.empty()) return false;
    Connection.AttachJPG();
    int affected = 0;
    RunInTransaction(Connection, [&] {
        // Each statement is logged under its table's own name.
        const std::pair<const char*, const char*> tables[] = {{"photographs_link", "photographs_link"},
                                                              {"thumbnails", "thumbnails"},
                                                              {"photographs", "photographs"},
                                                              {"jpg.photographs", "photographs"}};
        // One statement covers many photographs, so the log entry carries 0 in place of a single
        // PhotoId.
        for (const auto& [table, logName] : tables)
            affected += Connection.ExecuteLogged(std::string("DELETE FROM ") + table + " WHERE PhotoId IN (" + ids + ")",
                                                 logName, 0);
    });
    return affected > 0;
}

// Removes every listed pairing: features 1,2 with photographs 7,8 covers up to four feature and
// photograph pairs. The photograph, its thumbnail and its picture stay, even when its last link
// goes.
void UnlinkPhotographs(TTarvikSQLite& Connection, const std::string& FeatureIds, const std::string& PhotoIds) {
    Connection.ExecuteLogged("DELETE FROM photographs_link WHERE FeatureId IN (" + CheckedIdList(FeatureIds) +
                                 ") AND PhotoId IN (" + CheckedIdList(PhotoIds) + ")",
                             "photographs_link", 0);
}

void UnlinkComponentPhotographs(TTarvikSQLite& Connection, const std::string& FeatureIds,
                                const std::string& ComponentIds, const std::string& PhotoIds) {
    // All three conditions must hold, so links of the same photographs to other components of
    // these features are kept.
    Connection.ExecuteLogged("DELETE FROM photographs_link WHERE FeatureId IN (" + CheckedIdList(FeatureIds) +
                                 ") AND ComponentId IN (" + CheckedIdList(ComponentIds) + ") AND PhotoId IN (" +
                                 CheckedIdList(PhotoIds) + ")",
                             "photographs_link", 0);
}

// A row with a NULL picture gives true and an empty Photo, so callers that need the bytes must
// test for empty too. Photo is not changed when the result is false.
bool ReadPhotograph(TTarvikSQLite& Connection, int64_t PhotoId, std::string& Photo) {
    Connection.AttachJPG();
    auto cursor = Connection.GetCursor("SELECT Photograph FROM jpg.photographs WHERE PhotoId=?", {PhotoId});
    if (!cursor->Fetch()) return false;
    Photo = cursor->IsNull(0) ? std::string() : cursor->GetBytesString(0);
    return true;
}

namespace photostore_detail {

// The quarter turn done on the JPEG's coefficients, so the picture loses nothing; empty when
// the picture's size is not a whole number of blocks along the edge the turn moves.
std::vector<uint8_t> TurnJPEGLosslessly(const std::string& Photo, int Turn) {
    // An empty result covers each failure here, including a missing handle, and tells
    // RotatePhotograph to turn decoded pixels instead.
    tjhandle handle = tjInitTransform();
    if (!handle) return {};
    tjtransform transform{};
    transform.op = Turn > 0 ? TJXOP_ROT90 : TJXOP_ROT270;
    // With this option the transform fails instead of leaving odd edge blocks unturned. With
    // blocks of 16 pixels, a height of 1200 is exactly 75 blocks and can turn clockwise, while
    // 1206 leaves 6 rows over and cannot.
    transform.options = TJXOPT_PERFECT;
    // Starting from a null pointer and size 0 lets TurboJPEG allocate the output itself. That
    // buffer must go back through tjFree, so the bytes are copied into result first, and it is
    // freed after a failed transform too.
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    std::vector<uint8_t> result;
    if (tjTransform(handle, reinterpret_cast<const unsigned char*>(Photo.data()), static_cast<unsigned long>(Photo.size()),
                    1, &out, &outSize, &transform, 0) == 0 &&
        out)
        result.assign(out, out + outSize);
    if (out) tjFree(out);
    tjDestroy(handle);
    return result;
}

}  // namespace photostore_detail

// The photographs row, with its digest, is not touched. The original file is therefore still
// recognised by StorePhotograph, which leaves the turned picture alone as long as its row exists.
bool RotatePhotograph(TTarvikSQLite& Connection, int64_t PhotoId, int Turn, std::string* NewThumbnail) {
    using namespace photostore_detail;
    std::string photo;
    if (!ReadPhotograph(Connection, PhotoId, photo) || photo.empty()) return false;
    THourglass hourglass;
    std::vector<uint8_t> turned = TurnJPEGLosslessly(photo, Turn);
    if (turned.empty()) {
        // Decodes at full size so the turn does not shrink the picture. As in the lossless path,
        // any Turn that is not positive goes counter-clockwise.
        TJPEGPixels pixels =
            DecodeJPEGScaled(reinterpret_cast<const uint8_t*>(photo.data()), photo.size(), jsFullSize, jpBestQuality);
        RotatePixels(pixels, Turn > 0 ? 1 : -1);
        turned = EncodeJPEGAt(pixels, 85, jpBestQuality);
    }
    photo.clear();
    std::vector<uint8_t> thumb = EncodeJPEGAt(ThumbnailPixels(turned, 1024), 60, jpBestSpeed);
    // The slow decoding and encoding are finished by now. Updating picture and thumbnail together
    // keeps the two from showing different turns. These are plain updates, so a missing thumbnail
    // row is not created.
    RunInTransaction(Connection, [&] {
        datacursors::TBytesStream photoBlob, thumbBlob;
        photoBlob.SetPointer(turned.data(), int64_t(turned.size()));
        thumbBlob.SetPointer(thumb.data(), int64_t(thumb.size()));
        Connection.ExecuteLogged("UPDATE jpg.photographs SET Photograph=? WHERE PhotoId=?", {&photoBlob, PhotoId},
                                 "photographs", PhotoId);
        Connection.ExecuteLogged("UPDATE thumbnails SET Thumbnail=? WHERE PhotoId=?", {&thumbBlob, PhotoId},
                                 "thumbnails", PhotoId);
    });
    if (NewThumbnail) NewThumbnail->assign(thumb.begin(), thumb.end());
    return true;
}

void CopyPhotographToClipboard(TTarvikSQLite& Connection, int64_t PhotoId) {
    Connection.AttachJPG();
    THourglass hourglass;
    auto cursor = Connection.GetCursor("SELECT Photograph FROM jpg.photographs WHERE PhotoId=?", {PhotoId});
    // A missing row, a NULL picture and an empty one all end quietly and leave the clipboard as it
    // was.
    if (!cursor->Fetch() || cursor->IsNull(0)) return;
    const std::string photo = cursor->GetBytesString(0);
    if (photo.empty()) return;
    const TJPEGPixels pixels =
        DecodeJPEGScaled(reinterpret_cast<const uint8_t*>(photo.data()), photo.size(), jsFullSize, jpBestQuality);
    auto bitmap = NewBitmap(pixels.Width, pixels.Height, pf24bit);
    SetBitmapPixels(*bitmap, pixels);
    UIServices().SetClipboardBitmap(*bitmap);
}

void SavePhotographAs(TTarvikSQLite& Connection, int64_t PhotoId) {
    Connection.AttachJPG();
    std::string photo, fileName;
    {
        THourglass hourglass;
        if (!photostore_detail::ReadStoredPhoto(Connection, PhotoId, photo, fileName) || photo.empty()) return;
    }
    TFileDialogParams params;
    params.Title = "Save photo as";
    params.Filter = "JPEG image (*.jpg)|*.jpg";
    params.DefaultExt = "jpg";
    params.FileName = fileName;
    params.Options = ofOverwritePrompt;
    if (!UIServices().SaveDialog(params)) return;
    // Writes the bytes as stored, which may be a reduced or turned version of the imported file.
    // The dialog has put the chosen path into params.FileName.
    WriteWholeFile(params.FileName, reinterpret_cast<const uint8_t*>(photo.data()), photo.size());
}

// Printing works on a file, so the stored picture is first written to the documents folder, and
// the copy is not removed here. A row without a picture prints the file its stored name leads to.
// A photograph without a file name is not printed.
void PrintPhotograph(TTarvikSQLite& Connection, int64_t PhotoId) {
    Connection.AttachJPG();
    std::string path;
    {
        THourglass hourglass;
        std::string photo, fileName;
        if (!photostore_detail::ReadStoredPhoto(Connection, PhotoId, photo, fileName)) return;
        const std::string name = StoredNamePart(fileName);
        if (name.empty()) return;
        if (!photo.empty()) {
            const std::string folder = TarvikDocsFolder();
            std::string candidate = name;
            std::error_code ec;
            // Looks for an unused name, adding each number to the previous candidate: a.jpg, then
            // a_1.jpg, then a_1_2.jpg. Without a dot the number goes at the end. Passing ec makes
            // a failed check count as "does not exist", which ends the loop without an exception.
            for (int i = 1; std::filesystem::exists(folder + "/" + candidate, ec); ++i) {
                const size_t dot = candidate.rfind('.');
                const size_t at = dot == std::string::npos ? candidate.size() : dot;
                candidate.insert(at, "_" + std::to_string(i));
            }
            path = folder + "/" + candidate;
            WriteWholeFile(path, reinterpret_cast<const uint8_t*>(photo.data()), photo.size());
        } else {
            path = StoredPath(Connection, fileName);
        }
    }
    ShellPrintFile(path);
}

}  // namespace tarvik
