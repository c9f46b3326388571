// Merged documents and sketches of the project database: a merged document is stored once per
// content, recognised by the SHA-1 digest of its bytes, so that merging the same data twice
// adds no second copy; a sketch is stored under its own id, new or given.
//
// What must stay true: a content row, its documents row and its thumbnail are written in one
// transaction or not at all; storing a known content again never loses the tags it has.
#include "core/RelativePaths.h"
#include "core/SHA1.h"
#include "projectdb/DocumentTags.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "projectdb/ProjectDbServices.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace mergeddocuments_detail {

std::vector<std::string> SplitTags(const std::string& tags) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= tags.size()) {
        const size_t end = std::min(tags.find(';', start), tags.size());
        if (end > start) parts.push_back(tags.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The file name without folder (either separator) and without extension.
std::string DocumentTitle(const std::string& fileName) {
    const size_t slash = fileName.find_last_of("/\\");
    std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

// Days since noon of 1 January 4713 BC, rounded to whole seconds.
double JulianDateOf(TDateTime time) { return std::round(time * 86400.0) / 86400.0 + 2415018.5; }

// The tags of both lists sorted without regard to case; of entries differing only in case the
// first stays.
std::string MergeTagLists(const std::string& stored, const std::string& given) {
    std::vector<std::string> all = SplitTags(stored);
    for (std::string& t : SplitTags(given)) all.push_back(std::move(t));
    std::stable_sort(all.begin(), all.end(),
                     [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
    std::string joined;
    for (size_t i = 0; i < all.size(); ++i) {
        if (i > 0 && CompareText(all[i], all[i - 1]) == 0) continue;
        if (!joined.empty()) joined += ';';
        joined += all[i];
    }
    return joined;
}

}  // namespace mergeddocuments_detail

std::string MergeDocumentTags(const std::string& Stored, const std::string& Given) {
    return mergeddocuments_detail::MergeTagLists(Stored, Given);
}

int64_t TTarvikSQLite::SaveMergedDocument(int64_t TemplateId, const std::string& FileName,
                                          const std::vector<uint8_t>& Content, const std::string& Tags) {
    using namespace mergeddocuments_detail;
    AttachDoc();
    if (!Attached("doc")) throw Exception("The document store of the project database is not attached");
    TSHA1Context context;
    TSHA1Digest digest;
    SHA1Digest(context, Content.data(), Content.size(), digest);
    const std::string relativeName = MakeRelativeFileName(this->FileName, FileName);
    datacursors::TBytesStream digestBlob, contentBlob;
    digestBlob.SetPointer(digest, sizeof digest);
    contentBlob.SetPointer(const_cast<uint8_t*>(Content.data()), int64_t(Content.size()));
    int64_t result = 0;
    RunInTransaction(*this, [&] {
        if (!PreparedFindDoc) PreparedFindDoc = GetCursor("SELECT DocumentId, FileName, Tags FROM documents WHERE SHA1=?");
        TSQLCursor& find = *PreparedFindDoc;
        find.Reset();
        find.SetBytesStream(0, &digestBlob, false);
        if (find.Fetch()) {
            result = find.GetInt64(0);
            const std::string storedName = find.GetText(1), storedTags = find.GetText(2);
            find.Reset();
            if (result == TemplateId) {
                result = 0;
                return;
            }
            // Given no tags, the document keeps its own.
            const std::string tags = Tags.empty() ? storedTags : MergeTagLists(storedTags, Tags);
            if (tags == storedTags && relativeName == storedName) return;
            ExecuteLogged("UPDATE documents SET FileName=?, Tags=? WHERE DocumentId=?",
                          {TTextParam(relativeName), TTextParam(tags), result}, "documents", result);
            return;
        }
        find.Reset();
        result = GetUniqueId();
        ExecuteLogged("INSERT INTO doc.content (DocumentId, Document) VALUES (?, ?)", {result, &contentBlob},
                      "content", result);
        ExecuteLogged("INSERT INTO doc.thumbs (DocumentId, Thumbnail) SELECT ?, Thumbnail FROM doc.thumbs WHERE "
                      "DocumentId=?",
                      {result, TemplateId}, "thumbs", result);
        const TTextParam tagsText(Tags);
        const TConstArg tagsArg = Tags.empty() ? TConstArg(nullptr) : TConstArg(tagsText);
        ExecuteLogged("INSERT INTO documents (DocumentId, FileName, Title, Date, Tags, SHA1) VALUES (?, ?, ?, ?, ?, ?)",
                      {result, TTextParam(relativeName), TTextParam(DocumentTitle(FileName)), JulianDateOf(DbNow()),
                       tagsArg, &digestBlob},
                      "documents", result);
    });
    return result;
}

int64_t TTarvikSQLite::SaveSketch(int64_t SketchId, const std::vector<uint8_t>& ASketch, int64_t AFeatureId,
                                  int64_t AComponentId, double Lat, double Lon, double Alt) {
    datacursors::TBytesStream sketchBlob;
    sketchBlob.SetPointer(const_cast<uint8_t*>(ASketch.data()), int64_t(ASketch.size()));
    datacursors::TBytesStream* encoding = ASketch.empty() ? nullptr : &sketchBlob;
    int64_t id = SketchId;
    RunInTransaction(*this, [&] {
        if (id != 0 &&
            ExecuteLogged("UPDATE sketches SET Sketch=?, GPSLatitude=?, GPSLongitude=?, GPSAltitude=? WHERE SketchId=?",
                          {encoding, Lat, Lon, Alt, id}, "sketches", id) > 0)
            return;
        if (id == 0) id = GetUniqueId();
        ExecuteLogged("INSERT INTO sketches (SketchId, FeatureId, ComponentId, Sketch, GPSLatitude, GPSLongitude, "
                      "GPSAltitude) VALUES (?, ?, ?, ?, ?, ?, ?)",
                      {id, AFeatureId, AComponentId, encoding, Lat, Lon, Alt}, "sketches", id);
    });
    return id;
}

}  // namespace tarvik
