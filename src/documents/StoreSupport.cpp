/*
 * Groups small helpers for stores that keep links, files and names beside a SQLite project
 * database. Owner lookups keep one prepared statement for the life of the object, while id lists
 * are parsed and rebuilt as plain numbers before they go into SQL text. File reads wait out a
 * temporary refusal to open, and the folder for opened documents is checked for type and owner
 * each time it is asked for. Failures leave as exceptions, except a lookup that finds nothing,
 * which returns false.
 */
#include "documents/StoreSupport.h"

#include "core/RelativePaths.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "projectdb/TarvikSQLite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace tarvik {

// The flag picks the statement here and also tells Resolve how to read it: two columns for
// actions, one for components. Query and flag must change together.
TLinkOwnerLookup::TLinkOwnerLookup(TTarvikSQLite& Connection, bool Actions)
    : FActions(Actions),
      FCursor(Connection.GetCursor(Actions ? "SELECT FeatureId, ComponentId FROM actions_link WHERE ActionId=?"
                                           : "SELECT FeatureId FROM components WHERE ComponentId=?")) {}

// Defined here because the header only forward-declares TSQLCursor, and unique_ptr needs the
// complete type to delete it.
TLinkOwnerLookup::~TLinkOwnerLookup() = default;

// The three outputs are written only when a row is found, so a caller that ignores false keeps its
// old values. For a component the ids are the row's feature, Id itself and action 0.
bool TLinkOwnerLookup::Resolve(int64_t Id, int64_t& FeatureId, int64_t& ComponentId, int64_t& ActionId) {
    FCursor->Reset();
    FCursor->SetInt64(0, Id);
    const bool found = FCursor->Fetch();
    if (found) {
        FeatureId = FCursor->GetInt64(0);
        ComponentId = FActions ? FCursor->GetInt64(1) : Id;
        ActionId = FActions ? Id : 0;
    }
    // The second reset leaves the cursor off the row between lookups instead of holding the query
    // open until the next call.
    FCursor->Reset();
    return found;
}

// Rebuilding the list from parsed numbers drops blanks and leading zeros: " 007, -5" becomes
// "7,-5". An empty entry, as in "1,,2" or "1,", raises.
std::string CheckedIdList(const std::string& Ids) {
    std::string out;
    if (Trim(Ids).empty()) return out;
    size_t start = 0;
    while (true) {
        const size_t comma = Ids.find(',', start);
        const std::string part = Trim(std::string_view(Ids).substr(start, comma - start));
        // 20 characters is the length of the smallest 64-bit value, -9223372036854775808; longer
        // entries are refused before parsing.
        bool ok = !part.empty() && part.size() <= 20;
        for (size_t i = 0; ok && i < part.size(); ++i)
            ok = std::isdigit(static_cast<unsigned char>(part[i])) || (i == 0 && part[i] == '-' && part.size() > 1);
        // strtoll reports overflow only through errno and never clears it, so it must be zeroed
        // before each call.
        errno = 0;
        const long long value = ok ? std::strtoll(part.c_str(), nullptr, 10) : 0;
        if (!ok || errno == ERANGE) throw EConvertError(Format("'%s' is not a valid id list", Ids));
        if (!out.empty()) out += ',';
        out += std::to_string(value);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// Counts commas, so "5,7,9" gives 3. It does no parsing and relies on the form CheckedIdList
// returns.
int IdListCount(const std::string& Ids) {
    if (Ids.empty()) return 0;
    return int(std::count(Ids.begin(), Ids.end(), ',')) + 1;
}

std::vector<uint8_t> ReadWholeFile(const std::string& FileName) {
    for (int attempt = 1;; ++attempt) {
        std::error_code ec;
        // Checked outside the try, so a folder raises at once and isn't retried.
        if (std::filesystem::is_directory(FileName, ec))
            throw EFOpenError(Format("Cannot open file \"%s\". It is a folder", FileName));
        try {
            TFileStream stream(FileName, fmOpenRead);
            std::vector<uint8_t> bytes(size_t(std::max<int64_t>(stream.GetSize(), 0)));
            if (!bytes.empty()) stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
            return bytes;
        } catch (const EFOpenError&) {
            // Only a file that exists can become readable by waiting.
            if (attempt >= 11 || !std::filesystem::exists(FileName, ec)) throw;
            // The eleventh failure is rethrown, so there are ten waits and a blocked caller is
            // held for about one second.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

// With Size 0 the file is still created and Data is not touched, so it may be null.
void WriteWholeFile(const std::string& FileName, const uint8_t* Data, size_t Size) {
    TFileStream stream(FileName, fmCreate);
    if (Size > 0) stream.WriteBuffer(Data, int64_t(Size));
}

std::string TarvikDocsFolder() {
    std::string base;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    // A relative or missing runtime folder is passed over for the cache folder, which is created
    // if needed.
    if (runtime && *runtime == '/' && std::filesystem::is_directory(runtime, ec)) {
        base = runtime;
    } else {
        const char* cache = std::getenv("XDG_CACHE_HOME");
        const char* home = std::getenv("HOME");
        if (cache && *cache == '/') base = cache;
        else if (home && *home) base = std::string(home) + "/.cache";
        else throw Exception("No folder of the user's own for opened documents");
        std::filesystem::create_directories(base, ec);
    }
    const std::string folder = base + "/TarvikDocs";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw Exception(Format("Cannot create the folder %s", folder));
    // lstat looks at the entry itself, so a symbolic link fails the directory test even when its
    // target is a folder of the user's.
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw Exception(Format("The folder %s is not the user's own", folder));
    // An existing folder keeps its mode through mkdir, so one at 0755, for example, is set to 0700
    // here.
    if ((st.st_mode & 0777) != 0700) ::chmod(folder.c_str(), 0700);
    return folder;
}

std::string StoredNamePart(const std::string& FileName) {
    const size_t slash = FileName.find_last_of("/\\");
    return Trim(slash == std::string::npos ? FileName : FileName.substr(slash + 1));
}

std::string StoredPath(const TTarvikSQLite& Connection, const std::string& FileName) {
    return ExpandRelativeFileName(Connection.FileName, FileName);
}

// "photo.jpg" becomes "photo_1.jpg" and "photo_9.jpg" becomes "photo_10.jpg". A number of 0 or of
// more than nine digits is not raised but gets its own "_1", as in "photo_0_1.jpg"; the nine-digit
// limit keeps n + 1 within a long.
std::string NextCandidateName(const std::string& Name) {
    const size_t dot = Name.rfind('.');
    // An ending of more than 100 characters after the last dot counts as part of the name, not as
    // an extension.
    const size_t end = dot == std::string::npos || Name.size() - dot > 101 ? Name.size() : dot;
    const size_t underscore = Name.rfind('_', end == 0 ? 0 : end - 1);
    if (underscore != std::string::npos && underscore + 1 < end) {
        const std::string digits = Name.substr(underscore + 1, end - underscore - 1);
        if (digits.size() <= 9 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            const long n = std::strtol(digits.c_str(), nullptr, 10);
            if (n >= 1) return Name.substr(0, underscore + 1) + std::to_string(n + 1) + Name.substr(end);
        }
    }
    return Name.substr(0, end) + "_1" + Name.substr(end);
}

// Saving the previous cursor lets hourglasses nest: an inner one puts back the hourglass, the
// outer one the original cursor.
THourglass::THourglass() : FSaved(UIServices().ScreenCursor()) { UIServices().SetScreenCursor(crHourGlass); }
THourglass::~THourglass() { UIServices().SetScreenCursor(FSaved); }

}  // namespace tarvik
