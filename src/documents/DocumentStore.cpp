/*
 * Keeps documents in a project database: rows in documents, links in documents_link, and
 * thumbnails and file contents in the attached doc database. A file is recognised by the SHA-1 of
 * its content, so importing it again reuses its row and only adds links, tags or parts that are
 * lacking. The import functions lead to AddDocument for the first owner of a file and to
 * LinkDocument for further ones, inside one transaction. Opening and saving read a document back,
 * either from its stored content or from the file its name refers to.
 */
#include "documents/DocumentStore.h"

#include "core/Busy.h"
#include "core/DataCore.h"
#include "core/Files.h"
#include "core/RelativePaths.h"
#include "core/SHA1.h"
#include "documents/LinkedDelete.h"
#include "documents/ShellFiles.h"
#include "documents/ShellThumbnails.h"
#include "documents/StoreSupport.h"
#include "platform/os/Graphics.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"
#include "projectdb/DocumentTags.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tarvik {

namespace documentstore_detail {

// A link that would violate a uniqueness constraint is skipped without an error, so linking again
// does no harm.
constexpr const char* kLinkDocument =
    "INSERT OR IGNORE INTO documents_link (FeatureId, ComponentId, ActionId, DocumentId) VALUES (?, ?, ?, ?)";

void LinkDocument(TTarvikSQLite& Connection, int64_t FeatureId, int64_t ComponentId, int64_t ActionId,
                  int64_t DocumentId) {
    Connection.ExecuteLogged(kLinkDocument, {FeatureId, ComponentId, ActionId, DocumentId}, "documents_link",
                             DocumentId);
}

// An existing thumbnail of the document is replaced. The doc database must be attached before the
// call.
void StoreThumbnail(TTarvikSQLite& Connection, const std::string& Path, int64_t DocumentId, int32_t Size) {
    const std::unique_ptr<TBitmap> picture = GetShellThumbnail(Path, Size, Size, 64, 64);
    std::vector<uint8_t> png = BitmapToPng(*picture);
    datacursors::TBytesStream blob;
    blob.SetPointer(png.data(), int64_t(png.size()));
    Connection.ExecuteLogged("INSERT OR REPLACE INTO doc.thumbs (DocumentId, Thumbnail) VALUES (?, ?)",
                             {DocumentId, &blob}, "thumbs", DocumentId);
}

// Only whether a row came back counts; the value read is dropped.
bool RowExists(TTarvikSQLite& Connection, const std::string& Sql, int64_t Id) {
    int64_t value = 0;
    return Connection.SelectInt64(Sql, value, {Id});
}

// A negative result is AddDocument's sign for content that was already in the database.
void ReportImported(const std::string& File, int64_t Result) {
    if (Result < 0) BusyHandler().Warn(Format("%s already in database", File));
    else BusyHandler().Chat(Format("Imported %s", File));
}

// Ids are component ids, or action ids when Actions is set, and owners turns each into the three
// ids of a link. The first owner that resolves imports the file, the later ones only add links,
// and owners that do not resolve are skipped. If AddDocument gives 0, the next owner tries the
// file again.
void ImportDocumentsForOwners(TTarvikSQLite& Connection, const std::vector<int64_t>& Ids,
                              const std::vector<std::string>& Files, std::vector<int64_t>& DocumentIds, bool Store,
                              bool Actions) {
    if (Ids.empty() || Files.empty()) return;
    // The result runs parallel to Files: the entry of a file that was not imported stays 0.
    DocumentIds.assign(Files.size(), 0);
    Connection.AttachDoc();
    // AddDocument opens its own transaction inside this one, so RunInTransaction has to allow
    // nesting.
    RunInTransaction(Connection, [&] {
        TLinkOwnerLookup owners(Connection, Actions);
        BusyHandler().Start("Importing documents...", mtInfo, true);
        try {
            for (size_t f = 0; f < Files.size(); ++f) {
                for (const int64_t id : Ids) {
                    int64_t featureId = 0, componentId = 0, actionId = 0;
                    if (!owners.Resolve(id, featureId, componentId, actionId)) continue;
                    if (DocumentIds[f] == 0)
                        DocumentIds[f] = AddDocument(Connection, Files[f], Store, featureId, componentId, actionId, "");
                    else
                        LinkDocument(Connection, featureId, componentId, actionId, std::abs(DocumentIds[f]));
                }
                ReportImported(Files[f], DocumentIds[f]);
            }
        } catch (...) {
            // The busy display is ended before the exception travels on to RunInTransaction, which
            // must see it to know that the import failed.
            BusyHandler().Stop();
            throw;
        }
        BusyHandler().Stop();
    });
}

// OwnerKind 0 takes Ids as feature ids directly, 1 looks them up as components and 2 as actions.
// Two documents and three owners give up to six links. Document ids must be positive, as the sign
// of an import result is not removed here.
void LinkDocumentsToOwners(TTarvikSQLite& Connection, const std::vector<int64_t>& Ids,
                           const std::vector<int64_t>& DocumentIds, int OwnerKind) {
    if (Ids.empty() || DocumentIds.empty()) return;
    RunInTransaction(Connection, [&] {
        std::unique_ptr<TLinkOwnerLookup> owners;
        if (OwnerKind != 0) owners = std::make_unique<TLinkOwnerLookup>(Connection, OwnerKind == 2);
        for (const int64_t documentId : DocumentIds)
            for (const int64_t id : Ids) {
                int64_t featureId = id, componentId = 0, actionId = 0;
                if (owners && !owners->Resolve(id, featureId, componentId, actionId)) continue;
                LinkDocument(Connection, featureId, componentId, actionId, documentId);
            }
    });
}

struct TStoredDocument {
    bool HasContent = false;
    std::string Content, FileName, Digest;
};

// The left join also returns documents without stored content; HasContent tells them apart, so an
// empty content is not mistaken for a missing one. False means that there is no such document.
bool ReadStoredDocument(TTarvikSQLite& Connection, int64_t DocumentId, bool WithDigest, TStoredDocument& Doc) {
    Connection.AttachDoc();
    auto cursor = Connection.GetCursor(
        WithDigest ? "SELECT Document, FileName, SHA1 FROM documents NATURAL LEFT JOIN doc.content WHERE DocumentId=?"
                   : "SELECT Document, FileName FROM documents NATURAL LEFT JOIN doc.content WHERE DocumentId=?",
        {DocumentId});
    if (!cursor->Fetch()) return false;
    Doc.HasContent = !cursor->IsNull(0);
    if (Doc.HasContent) Doc.Content = cursor->GetBytesString(0);
    Doc.FileName = cursor->IsNull(1) ? std::string() : cursor->GetText(1);
    if (WithDigest && !cursor->IsNull(2)) Doc.Digest = cursor->GetBytesString(2);
    return true;
}

// The existing file holds exactly the content whose digest is Digest.
bool SameContent(const std::string& Path, const std::string& Digest) {
    // A document without a stored digest never counts as the same. The length check also keeps
    // memcmp within the string.
    if (Digest.size() != sizeof(TSHA1Digest)) return false;
    std::ifstream in(Path, std::ios::binary);
    if (!in) return false;
    TSHA1Context context;
    SHA1Init(context);
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), std::streamsize(buffer.size()));
        // The last read usually fails for want of bytes but still delivers the rest of the file,
        // so the count is used before the loop tests the stream. A file of 2.5 MiB is hashed in
        // pieces of 1, 1 and 0.5 MiB.
        if (in.gcount() > 0) SHA1Update(context, buffer.data(), size_t(in.gcount()));
    }
    TSHA1Digest digest;
    SHA1Final(context, digest);
    return std::memcmp(digest, Digest.data(), sizeof digest) == 0;
}

// The folder's own name ("survey" of "/data/survey/").
std::string FolderTitle(const std::string& Path) {
    std::filesystem::path p = std::filesystem::path(Path).lexically_normal();
    // A path with a trailing slash has an empty file name, and its parent is the same folder
    // without the slash. For "/" even that has no name, and the path itself is returned.
    if (p.filename().empty()) p = p.parent_path();
    return p.filename().empty() ? Path : p.filename().string();
}

std::string FileHead(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    std::string head(4, '\0');
    in.read(head.data(), 4);
    // A file shorter than four bytes gives a shorter head, one that cannot be opened an empty
    // head.
    head.resize(size_t(std::max<std::streamsize>(in.gcount(), 0)));
    return head;
}

}  // namespace documentstore_detail

// Any one of three signs is enough: a listed extension in upper or lower case, a telling first few
// bytes, or an execute permission on an existing regular file. Head needs at most four bytes, the
// length of the longest mark.
bool MayRunWhenOpened(const std::string& FileName, const std::string& Head) {
    static const char* const risky[] = {".desktop", ".sh",  ".bash", ".csh", ".zsh", ".ksh", ".py",  ".pl",
                                        ".rb",      ".php", ".jar",  ".run", ".bin", ".exe", ".com", ".bat",
                                        ".cmd",     ".msi", ".vbs",  ".js",  ".ps1", ".appimage", ".elf", ".so"};
    const std::string extension = LowerCase(std::filesystem::path(FileName).extension().string());
    for (const char* r : risky)
        if (extension == r) return true;
    // The ELF mark is written as two literals because the "E" would otherwise be read as a further
    // digit of the hexadecimal escape. A result of 0 from rfind with position 0 means "begins
    // with".
    if (Head.rfind("#!", 0) == 0 || Head.rfind("\x7f" "ELF", 0) == 0 || Head.rfind("MZ", 0) == 0) return true;
    struct stat st{};
    // Permission for owner, group or others suffices: mode 0754 leaves 0110 and counts, 0644
    // leaves 0. A file that does not exist does not count.
    return ::stat(FileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// Returns the new id, the negated id when the same content was already there, or 0 for a file
// without bytes. Callers that go on linking must take the absolute value.
int64_t AddDocument(TTarvikSQLite& Connection, const std::string& FileName, bool Store, int64_t FeatureId,
                    int64_t ComponentId, int64_t ActionId, const std::string& Tags) {
    using namespace documentstore_detail;
    Connection.AttachDoc();
    const TTextParam tagsText(Tags);
    const TConstArg tagsArg = Tags.empty() ? TConstArg(nullptr) : TConstArg(tagsText);
    TDateTime folderDate = 0;
    // A folder can only be linked, not stored. It has no digest, so adding the same folder twice
    // makes two documents.
    if (!Store && GetFolderDate(FileName, folderDate)) {
        const int64_t id = Connection.GetUniqueId();
        Connection.ExecuteLogged("INSERT INTO documents (DocumentId, FileName, Title, Date, Tags) VALUES (?, ?, ?, ?, ?)",
                                 {id, TTextParam(FileName), TTextParam(FolderTitle(FileName)),
                                  DateTimeToJulianDate(folderDate), tagsArg},
                                 "documents", id);
        StoreThumbnail(Connection, FileName, id, 128);
        if (FeatureId != 0) LinkDocument(Connection, FeatureId, ComponentId, ActionId, id);
        return id;
    }
    const std::vector<uint8_t> bytes = ReadWholeFile(FileName);
    if (bytes.empty()) return 0;
    TSHA1Context context;
    TSHA1Digest digest;
    SHA1Digest(context, bytes.data(), bytes.size(), digest);
    datacursors::TBytesStream digestBlob, contentBlob;
    digestBlob.SetPointer(digest, sizeof digest);
    contentBlob.SetPointer(const_cast<uint8_t*>(bytes.data()), int64_t(bytes.size()));
    // A linked file is named relative to the project database, whereas one whose content is stored
    // keeps the name it was given.
    const std::string storedName = Store ? FileName : MakeRelativeFileName(Connection.FileName, FileName);
    int64_t result = 0;
    RunInTransaction(Connection, [&] {
        // The query is prepared once and kept on the connection, so importing many files does not
        // prepare it again for each.
        if (!Connection.PreparedFindDoc)
            Connection.PreparedFindDoc =
                Connection.GetCursor("SELECT DocumentId, FileName, Tags FROM documents WHERE SHA1=?");
        TSQLCursor& find = *Connection.PreparedFindDoc;
        // SQLite refuses to bind a value to a statement that is still in the middle of a read, so
        // the shared cursor is reset before it is used and again once its row has been read.
        find.Reset();
        find.SetBytesStream(0, &digestBlob, false);
        bool found = false, restoreContent = false, restoreThumb = false;
        int64_t id = 0;
        if (find.Fetch()) {
            found = true;
            id = find.GetInt64(0);
            const std::string oldName = find.IsNull(1) ? std::string() : find.GetText(1);
            const std::string oldTags = find.IsNull(2) ? std::string() : find.GetText(2);
            find.Reset();
            std::string tags = oldTags;
            if (!Tags.empty()) tags = oldTags.empty() ? Tags : MergeDocumentTags(oldTags, Tags);
            // The row is written only when something changes. Known content found under a new name
            // takes over that name, and new tags are merged with the old ones.
            if (tags != oldTags || oldName != storedName)
                Connection.ExecuteLogged("UPDATE documents SET FileName=?, Tags=? WHERE DocumentId=?",
                                         {TTextParam(storedName),
                                          tags.empty() ? TConstArg(nullptr) : TConstArg(TTextParam(tags)), id},
                                         "documents", id);
            if (Store) {
                // A document that was only linked before has no content yet; importing it with
                // Store adds it now. Importing without Store leaves content stored earlier in
                // place.
                restoreContent = !RowExists(Connection, "SELECT DocumentId FROM doc.content WHERE DocumentId=?", id);
                restoreThumb = !RowExists(Connection, "SELECT DocumentId FROM doc.thumbs WHERE DocumentId=?", id);
            }
        } else {
            find.Reset();
            id = Connection.GetUniqueId();
            TDateTime modified = 0;
            FileModifiedTime(FileName, modified);
            Connection.ExecuteLogged(
                "INSERT INTO documents (DocumentId, FileName, Title, Date, Tags, SHA1) VALUES (?, ?, ?, ?, ?, ?)",
                {id, TTextParam(storedName), TTextParam(std::filesystem::path(FileName).stem().string()),
                 DateTimeToJulianDate(modified), tagsArg, &digestBlob},
                "documents", id);
        }
        // A lost thumbnail alone is made again without rewriting the content, while restored
        // content brings a fresh thumbnail with it.
        if (!found || restoreContent || restoreThumb) StoreThumbnail(Connection, FileName, id, 256);
        if (Store && (!found || restoreContent))
            Connection.ExecuteLogged("INSERT OR REPLACE INTO doc.content (DocumentId, Document) VALUES (?, ?)",
                                     {id, &contentBlob}, "content", id);
        if (FeatureId != 0) LinkDocument(Connection, FeatureId, ComponentId, ActionId, id);
        result = found ? -id : id;
    });
    return result;
}

// Feature ids need no lookup, so the first one goes straight to AddDocument and the others are
// linked to its result, with 0 for component and action. DocumentIds has one entry per file.
void ImportDocumentsForFeatures(TTarvikSQLite& Connection, const std::vector<int64_t>& FeatureIds,
                                const std::vector<std::string>& Files, std::vector<int64_t>& DocumentIds, bool Store) {
    using namespace documentstore_detail;
    if (FeatureIds.empty() || Files.empty()) return;
    DocumentIds.assign(Files.size(), 0);
    Connection.AttachDoc();
    RunInTransaction(Connection, [&] {
        BusyHandler().Start("Importing documents...", mtInfo, true);
        try {
            for (size_t f = 0; f < Files.size(); ++f) {
                const int64_t result = AddDocument(Connection, Files[f], Store, FeatureIds[0], 0, 0, "");
                DocumentIds[f] = result;
                // Without a document there is nothing to link the other features to.
                if (result != 0)
                    for (size_t i = 1; i < FeatureIds.size(); ++i)
                        LinkDocument(Connection, FeatureIds[i], 0, 0, std::abs(result));
                ReportImported(Files[f], result);
            }
        } catch (...) {
            BusyHandler().Stop();
            throw;
        }
        BusyHandler().Stop();
    });
}

void ImportDocumentsForComponents(TTarvikSQLite& Connection, const std::vector<int64_t>& ComponentIds,
                                  const std::vector<std::string>& Files, std::vector<int64_t>& DocumentIds,
                                  bool Store) {
    // The last argument picks the kind of owner: false for components, true for actions.
    documentstore_detail::ImportDocumentsForOwners(Connection, ComponentIds, Files, DocumentIds, Store, false);
}

void ImportDocumentsForActions(TTarvikSQLite& Connection, const std::vector<int64_t>& ActionIds,
                               const std::vector<std::string>& Files, std::vector<int64_t>& DocumentIds, bool Store) {
    documentstore_detail::ImportDocumentsForOwners(Connection, ActionIds, Files, DocumentIds, Store, true);
}

void LinkDocumentsToFeatures(TTarvikSQLite& Connection, const std::vector<int64_t>& FeatureIds,
                             const std::vector<int64_t>& DocumentIds) {
    documentstore_detail::LinkDocumentsToOwners(Connection, FeatureIds, DocumentIds, 0);
}

void LinkDocumentsToComponents(TTarvikSQLite& Connection, const std::vector<int64_t>& ComponentIds,
                               const std::vector<int64_t>& DocumentIds) {
    documentstore_detail::LinkDocumentsToOwners(Connection, ComponentIds, DocumentIds, 1);
}

void LinkDocumentsToActions(TTarvikSQLite& Connection, const std::vector<int64_t>& ActionIds,
                            const std::vector<int64_t>& DocumentIds) {
    documentstore_detail::LinkDocumentsToOwners(Connection, ActionIds, DocumentIds, 2);
}

// Returns whether to go on; LinkOnly then tells whether just the links are to go. Only lists that
// are not empty narrow the count: document 12 with features "4,7" is counted with "DocumentId=12
// AND FeatureId IN (4,7)".
bool AskDeleteDocument(TTarvikSQLite& Connection, int64_t DocumentId, const std::string& FeatureIds,
                       const std::string& ComponentIds, const std::string& ActionIds, bool& LinkOnly) {
    std::string sql = "SELECT Count(*) FROM documents_link WHERE DocumentId=" + std::to_string(DocumentId);
    const std::pair<const char*, const std::string*> lists[] = {
        {" AND FeatureId IN (", &FeatureIds}, {" AND ComponentId IN (", &ComponentIds}, {" AND ActionId IN (", &ActionIds}};
    for (const auto& [clause, ids] : lists) {
        // The ids become part of the statement's text, so they may enter it only through
        // CheckedIdList.
        const std::string checked = CheckedIdList(*ids);
        if (!checked.empty()) sql += clause + checked + ")";
    }
    int64_t links = 0;
    Connection.SelectInt64(sql, links);
    // With no link counted there is nothing to choose between, so the whole document is deleted
    // without a question.
    if (links == 0) {
        LinkOnly = false;
        return true;
    }
    return AskLinkedDelete("Delete document", Format("document %d", DocumentId), 1, int(links), LinkOnly);
}

// The four deletions share one transaction, so a document does not go while its links or content
// remain. The result tells whether a link or the document itself was removed; thumbnails and
// content do not count.
bool DeleteDocument(TTarvikSQLite& Connection, int64_t DocumentId) {
    Connection.AttachDoc();
    bool any = false;
    RunInTransaction(Connection, [&] {
        any = Connection.ExecuteLogged("DELETE FROM documents_link WHERE DocumentId=?", {DocumentId},
                                       "documents_link", DocumentId) > 0;
        // The deletion stands before "|| any" on purpose: the other way round, a removed link
        // would stop the evaluation and the document's row would stay.
        any = Connection.ExecuteLogged("DELETE FROM documents WHERE DocumentId=?", {DocumentId}, "documents",
                                       DocumentId) > 0 ||
              any;
        Connection.ExecuteLogged("DELETE FROM doc.thumbs WHERE DocumentId=?", {DocumentId}, "thumbs", DocumentId);
        Connection.ExecuteLogged("DELETE FROM doc.content WHERE DocumentId=?", {DocumentId}, "content", DocumentId);
    });
    return any;
}

// The document itself stays. Links to components or actions of these features go too, since only
// FeatureId is compared. If the list is empty, "IN ()" matches nothing and no link is removed.
void UnlinkDocument(TTarvikSQLite& Connection, const std::string& FeatureIds, int64_t DocumentId) {
    Connection.ExecuteLogged("DELETE FROM documents_link WHERE FeatureId IN (" + CheckedIdList(FeatureIds) +
                                 ") AND DocumentId=?",
                             {DocumentId}, "documents_link", DocumentId);
}

// Stored content is first written to a file in the documents folder; a linked document is opened
// where it lies. Nothing happens when the document or its name is missing.
void OpenDocument(TTarvikSQLite& Connection, const std::string& Verb, int64_t DocumentId) {
    using namespace documentstore_detail;
    TStoredDocument doc;
    if (!ReadStoredDocument(Connection, DocumentId, true, doc)) return;
    const std::string name = StoredNamePart(doc.FileName);
    if (name.empty()) return;
    std::string path;
    // Printing hands the file to the print spooler, which runs nothing.
    const bool opening = Verb != "print";
    if (doc.HasContent) {
        if (opening && MayRunWhenOpened(name, doc.Content.substr(0, 4))) {
            // Stored content that could run is never opened from here: the user can only save it
            // as a file, and either answer ends the call.
            if (MessageDlg(Format("%s could run a program when opened. Save it as a file instead?", name), mtWarning,
                           mbYesNo) == mrYes)
                SaveDocumentAs(Connection, DocumentId);
            return;
        }
        const std::string folder = TarvikDocsFolder();
        // An existing file with the same content is used again, so opening a document twice leaves
        // one copy. A file that differs, perhaps edited since, is never overwritten; the next
        // candidate name is tried instead.
        for (std::string candidate = name;; candidate = NextCandidateName(candidate)) {
            path = folder + "/" + candidate;
            std::error_code ec;
            if (!std::filesystem::exists(path, ec)) {
                WriteWholeFile(path, reinterpret_cast<const uint8_t*>(doc.Content.data()), doc.Content.size());
                break;
            }
            if (SameContent(path, doc.Digest)) break;
        }
    } else {
        path = StoredPath(Connection, doc.FileName);
        // A linked file may have changed since it was added, so its present first bytes and
        // permissions are examined, not anything kept in the database.
        if (opening && MayRunWhenOpened(path, FileHead(path))) {
            MessageDlg(Format("%s could run a program when opened and is not opened.", name), mtWarning, mbOK);
            return;
        }
    }
    ShellExecuteVerb(path, Verb);
}

void SaveDocumentAs(TTarvikSQLite& Connection, int64_t DocumentId) {
    using namespace documentstore_detail;
    TStoredDocument doc;
    if (!ReadStoredDocument(Connection, DocumentId, false, doc)) return;
    const std::string name = StoredNamePart(doc.FileName);
    if (name.empty()) return;
    const std::string extension = std::filesystem::path(name).extension().string();
    TFileDialogParams params;
    params.Title = "Save document as";
    params.FileName = name;
    // The dialog gets the extension without its dot and the filter with it: "plan.pdf" gives "pdf"
    // and "*.pdf|*.pdf". A name without an extension gives the filter "*|*".
    params.DefaultExt = extension.empty() ? std::string() : extension.substr(1);
    params.Filter = "*" + extension + "|*" + extension;
    params.Options = ofOverwritePrompt;
    if (!UIServices().SaveDialog(params)) return;
    if (doc.HasContent) {
        WriteWholeFile(params.FileName, reinterpret_cast<const uint8_t*>(doc.Content.data()), doc.Content.size());
        return;
    }
    const std::string source = StoredPath(Connection, doc.FileName);
    std::error_code ec;
    // When the user picks the linked file itself as the target, copying is skipped, as it would
    // write the file onto itself. If the target does not exist yet, equivalent returns false and
    // the copy goes ahead; the error code only keeps it from throwing.
    if (!std::filesystem::equivalent(source, params.FileName, ec)) files::CopyOrMoveFile(source, params.FileName, false, true);
}

}  // namespace tarvik
