// What the photograph and document stores share: id lists checked before they reach SQL, whole
// files read with retries, the private folder of opened documents and the hourglass.
#pragma once

#include "platform/rtl/System.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TSQLCursor;
class TTarvikSQLite;

// Resolves a component (or, with Actions, an action) to the feature it belongs to and to the
// component and action ids a link to it carries.
class TLinkOwnerLookup {
public:
    TLinkOwnerLookup(TTarvikSQLite& Connection, bool Actions);
    ~TLinkOwnerLookup();
    // False for an id that resolves to nothing.
    bool Resolve(int64_t Id, int64_t& FeatureId, int64_t& ComponentId, int64_t& ActionId);

private:
    bool FActions;
    std::unique_ptr<TSQLCursor> FCursor;
};

// The decimal ids of a list joined by "," (blanks around each allowed), written back as
// 64-bit integers joined by ","; EConvertError for anything else, so that a list can only ever
// be a list of numbers in the statement it is put into. An empty list stays empty.
std::string CheckedIdList(const std::string& Ids);
// The number of ids in a checked list.
int IdListCount(const std::string& Ids);

// The bytes of the file; an open that fails for a file held by another program is tried again
// after 100 ms, 11 times in all, before the error passes on.
std::vector<uint8_t> ReadWholeFile(const std::string& FileName);
void WriteWholeFile(const std::string& FileName, const uint8_t* Data, size_t Size);

// The folder documents and photographs are written to for opening and printing: "TarvikDocs"
// in the user's runtime folder ($XDG_RUNTIME_DIR, else the user's cache folder), created
// readable by the user only; raises when it exists but belongs to someone else or is a
// link.
std::string TarvikDocsFolder();

// The file name part of a path stored with either separator.
std::string StoredNamePart(const std::string& FileName);
// A stored file name combined with the project database's folder (absolute names stay).
std::string StoredPath(const TTarvikSQLite& Connection, const std::string& FileName);
// Name with "_1" inserted before its extension, or its trailing "_n" raised by one.
std::string NextCandidateName(const std::string& Name);

// Shows the hourglass while alive.
class THourglass {
public:
    THourglass();
    ~THourglass();
    THourglass(const THourglass&) = delete;
    THourglass& operator=(const THourglass&) = delete;

private:
    int32_t FSaved;
};

}  // namespace tarvik
