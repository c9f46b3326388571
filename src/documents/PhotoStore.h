// Photographs in the project database: a JPEG's full picture (reduced when very large, turned
// upright), its thumbnail and its Exif block are kept in the photograph sidecar, its row in
// photographs, and its links to features, components and actions in photographs_link. A file is
// recognised again by the SHA-1 digest of its bytes. Every routine takes the open project
// database first; id lists are decimal ids joined by ",".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TBitmap;
class TTarvikSQLite;

// The PhotoId of the new or recognised photograph, linked when FeatureId is not 0. Thumbnail,
// when given, receives the new thumbnail picture, or stays empty when the photograph was
// already stored whole. EInvalidGraphic for a file that is not a JPEG.
int64_t StorePhotograph(TTarvikSQLite& Connection, const std::string& FileName, std::unique_ptr<TBitmap>* Thumbnail,
                        int64_t FeatureId, int64_t ComponentId, int64_t ActionId);
int64_t AddPhotograph(TTarvikSQLite& Connection, const std::string& FileName, int64_t FeatureId, int64_t ComponentId,
                      int64_t ActionId);
// A screen capture as a new photograph linked to the feature and component.
void StoreCapturedPhotograph(TTarvikSQLite& Connection, const TBitmap& Bitmap, int64_t FeatureId,
                             int64_t ComponentId);

// Each file stored and linked to every feature; a file that is no image is reported and
// skipped. PhotoIds: one per stored file, in file order.
void ImportPhotographsForFeatures(TTarvikSQLite& Connection, const std::vector<int64_t>& FeatureIds,
                                  const std::vector<std::string>& Files, std::vector<int64_t>& PhotoIds);
// PhotoIds: one entry per file, 0 where no id resolved to a feature.
void ImportPhotographsForComponents(TTarvikSQLite& Connection, const std::vector<int64_t>& ComponentIds,
                                    const std::vector<std::string>& Files, std::vector<int64_t>& PhotoIds);
void ImportPhotographsForActions(TTarvikSQLite& Connection, const std::vector<int64_t>& ActionIds,
                                 const std::vector<std::string>& Files, std::vector<int64_t>& PhotoIds);

// Whether to go ahead with a delete; LinkOnly: remove only the links.
bool AskDeletePhotograph(TTarvikSQLite& Connection, int64_t PhotoId, bool& LinkOnly);
bool AskDeletePhotographs(TTarvikSQLite& Connection, const std::string& FeatureIds, const std::string& PhotoIds,
                          bool& LinkOnly);
bool AskDeleteComponentPhotographs(TTarvikSQLite& Connection, const std::string& FeatureIds,
                                   const std::string& ComponentIds, const std::string& PhotoIds, bool& LinkOnly);
// True when any row went.
bool DeletePhotograph(TTarvikSQLite& Connection, int64_t PhotoId);
bool DeletePhotographs(TTarvikSQLite& Connection, const std::string& PhotoIds);
void UnlinkPhotographs(TTarvikSQLite& Connection, const std::string& FeatureIds, const std::string& PhotoIds);
void UnlinkComponentPhotographs(TTarvikSQLite& Connection, const std::string& FeatureIds,
                                const std::string& ComponentIds, const std::string& PhotoIds);

// The stored picture of the photograph; false when the id has none (it may be a document's).
bool ReadPhotograph(TTarvikSQLite& Connection, int64_t PhotoId, std::string& Photo);
// Turns the stored picture a quarter turn (Turn 1 clockwise, -1 counter-clockwise) and makes
// its thumbnail again, both in one logged transaction. The turn is lossless where the JPEG's
// blocks allow it, else the picture is encoded again at quality 85. NewThumbnail receives the
// new thumbnail's JPEG. False when the id has no picture.
bool RotatePhotograph(TTarvikSQLite& Connection, int64_t PhotoId, int Turn, std::string* NewThumbnail);

void CopyPhotographToClipboard(TTarvikSQLite& Connection, int64_t PhotoId);
void SavePhotographAs(TTarvikSQLite& Connection, int64_t PhotoId);
void PrintPhotograph(TTarvikSQLite& Connection, int64_t PhotoId);

}  // namespace tarvik
