// Documents in the project database: any file, copied into the document sidecar (Store) or
// kept by its location, with a PNG picture of it, its row in documents and its links in
// documents_link; folders are kept by location. A stored file is recognised again by the SHA-1
// digest of its bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

class TTarvikSQLite;

// The DocumentId; negated when the document was already in the database; 0 for an empty file.
int64_t AddDocument(TTarvikSQLite& Connection, const std::string& FileName, bool Store, int64_t FeatureId,
                    int64_t ComponentId, int64_t ActionId, const std::string& Tags);
void ImportDocumentsForFeatures(TTarvikSQLite& Connection, const std::vector<int64_t>& FeatureIds,
                                const std::vector<std::string>& Files, std::vector<int64_t>& DocumentIds, bool Store);
void ImportDocumentsForComponents(TTarvikSQLite& Connection, const std::vector<int64_t>& ComponentIds,
                                  const std::vector<std::string>& Files, std::vector<int64_t>& DocumentIds,
                                  bool Store);
void ImportDocumentsForActions(TTarvikSQLite& Connection, const std::vector<int64_t>& ActionIds,
                               const std::vector<std::string>& Files, std::vector<int64_t>& DocumentIds, bool Store);
void LinkDocumentsToFeatures(TTarvikSQLite& Connection, const std::vector<int64_t>& FeatureIds,
                             const std::vector<int64_t>& DocumentIds);
void LinkDocumentsToComponents(TTarvikSQLite& Connection, const std::vector<int64_t>& ComponentIds,
                               const std::vector<int64_t>& DocumentIds);
void LinkDocumentsToActions(TTarvikSQLite& Connection, const std::vector<int64_t>& ActionIds,
                            const std::vector<int64_t>& DocumentIds);

// Whether to go ahead with a delete (each id list may be empty); LinkOnly: only the links.
bool AskDeleteDocument(TTarvikSQLite& Connection, int64_t DocumentId, const std::string& FeatureIds,
                       const std::string& ComponentIds, const std::string& ActionIds, bool& LinkOnly);
bool DeleteDocument(TTarvikSQLite& Connection, int64_t DocumentId);
void UnlinkDocument(TTarvikSQLite& Connection, const std::string& FeatureIds, int64_t DocumentId);

// Opens ("open") or prints ("print") the document with the desktop's programs. A document that
// could run code when opened (a program, a script, a desktop entry) is never handed to the
// opener; the user is offered to save it instead.
void OpenDocument(TTarvikSQLite& Connection, const std::string& Verb, int64_t DocumentId);
void SaveDocumentAs(TTarvikSQLite& Connection, int64_t DocumentId);

// Whether opening the file could run code: an executable file, a script or desktop entry by
// its extension, or content that starts like a program or a script.
bool MayRunWhenOpened(const std::string& FileName, const std::string& Head);

}  // namespace tarvik
