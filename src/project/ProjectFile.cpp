/*
 * Opens, creates and saves whole projects, as single project files and in the ".wjp" form with
 * indexed stores beside it. Opening reads the file into memory, unpacks it if needed, reads the
 * root component, attaches the stores or the project database, settles the user and then
 * regenerates queries or indexes; scope guards undo a half-finished opening. Saving goes the other
 * way, stores first and project file last, and saving under a new name writes to the new place and
 * reopens from there. Work of other layers is reached through hooks kept in static variables,
 * which may be unset.
 */
#include "project/ProjectFile.h"

#include "core/Busy.h"
#include "core/Files.h"
#include "core/IndexedFile.h"
#include "crs/Projections.h"
#include "features/GeoFeatures.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/ComponentStream.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapDatabases.h"
#include "project/MapInterface.h"
#include "project/OlderStores.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "project/RecentProjects.h"
#include "project/ScheduledEvents.h"
#include "project/Users.h"
#include "projectdb/TarvikSQLite.h"
#include "storage/PageFile.h"
#include "storage/Storage.h"
#include "symbology/SymbolPicture.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace tarvik {

namespace fs = std::filesystem;

namespace {

constexpr const char* KDefaultUser = "Default user";
// Inflated project streams beyond this are taken as damaged rather than exhausting memory.
constexpr size_t KMaxInflatedSize = size_t(1) << 30;

std::string NotValidProject(const std::string& Path) {
    return "The file \"" + Path + "\" is not a valid Tarvik GIS project. ";
}

// Inflates a zlib stream in steps of 64 KB until its end mark and throws EMapError on damage, on a
// cut-off stream or on too much output. The throws inside the loop call inflateEnd first, since
// zlib's state is not freed by itself.
std::vector<uint8_t> Inflate(const uint8_t* Data, size_t Size) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw EMapError("zlib: cannot start inflating");
    std::vector<uint8_t> out;
    std::vector<uint8_t> chunk(1 << 16);
    z.next_in = const_cast<Bytef*>(Data);
    z.avail_in = static_cast<uInt>(std::min<size_t>(Size, UINT_MAX));
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(chunk.size());
        // With the input used up and no end reached, inflate returns Z_BUF_ERROR, so a truncated
        // file leaves the loop by the throw below instead of running on forever.
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            const std::string msg = z.msg ? z.msg : (rc == Z_BUF_ERROR ? "unexpected end of data" : "data error");
            inflateEnd(&z);
            throw EMapError("zlib: " + msg);
        }
        // avail_out is the room left over: with 60000 of the 65536 bytes unused, 5536 bytes are
        // appended.
        out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
        // Tested after each piece, so the buffer can pass the limit by at most one chunk. Exactly
        // 1 GiB is still accepted.
        if (out.size() > KMaxInflatedSize) {
            inflateEnd(&z);
            throw EMapError("zlib: inflated data too large");
        }
    }
    inflateEnd(&z);
    return out;
}

std::vector<uint8_t> ReadWholeFile(files::TFile& File) {
    const int64_t size = File.GetSize();
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(size, 0)));
    if (!bytes.empty()) File.ReadBlock(bytes.data(), 0, size);
    return bytes;
}

// The numbered copies "name;N" of a backup folder (N above 0).
std::vector<int32_t> BackupNumbers(const fs::path& Folder, const std::string& Name) {
    std::vector<int32_t> numbers;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(Folder, ec)) {
        const std::string file = entry.path().filename().string();
        // Keeps only names that go on with a semicolon right after the project's file name: for
        // "roads.map" that takes "roads.map;12" and passes over "roads.map.0".
        if (file.size() <= Name.size() || file.compare(0, Name.size(), Name) != 0 || file[Name.size()] != ';')
            continue;
        const std::string digits = file.substr(Name.size() + 1, 6);
        char* end = nullptr;
        const long n = std::strtol(digits.c_str(), &end, 10);
        // Refuses a suffix that is not wholly a number, such as "12a" or an empty one, and numbers
        // below 1.
        if (end == digits.c_str() || *end != '\0' || n <= 0) continue;
        numbers.push_back(static_cast<int32_t>(n));
    }
    return numbers;
}

// The hourglass while the object lives.
struct TWaitCursor {
    TCursor Saved = UIServices().ScreenCursor();
    TWaitCursor() { UIServices().SetScreenCursor(crHourGlass); }
    ~TWaitCursor() { UIServices().SetScreenCursor(Saved); }
};

// Reads the root component into Project, with Loading and Reading set while it reads. A
// property the reader cannot take is skipped; one naming a file that cannot be opened is also
// shown.
void ReadProjectComponent(TProject& Project, TStream& Stream) {
    struct TReadingFlags {
        TProject& P;
        explicit TReadingFlags(TProject& p) : P(p) {
            P.SetLoading(true);
            P.SetReading(true);
        }
        // Runs when ReadComponent throws as well, so a failed read does not leave the project
        // marked as loading.
        ~TReadingFlags() {
            P.SetReading(false);
            P.SetLoading(false);
        }
    } flags(Project);
    ReadComponent(Stream, Project, [](const std::string& message) {
        if (message.find("Cannot open file") != std::string::npos) UIServices().ShowException(message);
        return true;
    });
}

void CopyOverwriting(const std::string& Source, const std::string& Dest) {
    files::TUserAction action = files::uaYes;
    files::CopyFileAsk(Source, Dest, action);
}

}  // namespace

// Returns the plain component stream of a project file. A file that starts with "TPF0" is that
// stream already and is returned whole; for a packed one the 4-byte header is dropped, the rest
// inflated and Compressed set. Anything else throws.
std::vector<uint8_t> ProjectStreamFromFileBytes(const std::string& Path, const std::vector<uint8_t>& Bytes,
                                                bool& Compressed) {
    Compressed = false;
    uint8_t head[4] = {0, 0, 0, 0};
    std::copy_n(Bytes.begin(), std::min<size_t>(4, Bytes.size()), head);
    if (Bytes.size() >= 4 && std::equal(head, head + 4, reinterpret_cast<const uint8_t*>("TPF0"))) return Bytes;
    // Two header forms pass: "M" with "A" as third byte, whatever the second and fourth are, and
    // "MAP2". "MAP3" fails both tests.
    if (Bytes.size() >= 4 && head[0] == 'M' && (head[2] == 'A' || (head[1] == 'A' && head[2] == 'P' && head[3] == '2'))) {
        Compressed = true;
        try {
            return Inflate(Bytes.data() + 4, Bytes.size() - 4);
        } catch (const Exception& e) {
            throw EMapError(NotValidProject(Path) + e.Message());
        }
    }
    std::string hex;
    for (uint8_t b : head) hex += IntToHex(b, 2);
    throw EMapError(NotValidProject(Path) + "Header bytes: " + hex + "00");
}

// The first backup of "roads.map" goes to ".backup/roads.map.0" and is not pruned; later ones
// become "roads.map;1", "roads.map;2" and so on. The first copy returns 1, not 0, because
// WriteProjectFile takes a BackupNumber of 0 to mean that a backup is still to be made.
int32_t MakeProjectBackup(const std::string& Location) {
    const fs::path file(Location);
    const fs::path folder = file.parent_path() / ".backup";
    const std::string name = file.filename().string();
    const fs::path zeroCopy = folder / fs::path(name).replace_extension(".map.0");
    std::error_code ec;
    if (fs::is_directory(folder, ec) && fs::exists(zeroCopy, ec)) {
        const std::vector<int32_t> numbers = BackupNumbers(folder, name);
        int32_t high = 0, low = 0;
        if (!numbers.empty()) {
            high = *std::max_element(numbers.begin(), numbers.end());
            low = *std::min_element(numbers.begin(), numbers.end());
        }
        // With copies 3 to 13 the span is 10, so those up to 4 are deleted; 5 to 13 remain, and
        // the new copy 14 makes ten.
        if (high - low > 9)
            for (int32_t n : numbers)
                if (n <= high - 9) files::DeleteFileRetry((folder / (name + ";" + std::to_string(n))).string(), true);
        int32_t number = high + 1;
        while (fs::exists(folder / (name + ";" + std::to_string(number)), ec)) ++number;
        CopyOverwriting(Location, (folder / (name + ";" + std::to_string(number))).string());
        return number;
    }
    fs::create_directories(folder, ec);
    CopyOverwriting(Location, zeroCopy.string());
    return 1;
}

std::string OperatingSystemUserName() {
    if (const passwd* pw = ::getpwuid(::getuid())) return pw->pw_name;
    if (const char* user = std::getenv("USER")) return user;
    return {};
}

namespace {

TProjectFileHooks& Hooks() {
    static TProjectFileHooks hooks;
    return hooks;
}

std::string WithExtension(const std::string& Path, const char* Extension) {
    return fs::path(Path).replace_extension(Extension).string();
}

// The indexed stores beside a ".wjp" file: opened when present, made new when missing.
void OpenWJPStores(TWJPFiles& Files, const std::string& Path) {
    using blockfiles::TIndexedFile;
    const auto open = [&Path](const char* extension, int32_t blockSize) {
        const std::string name = WithExtension(Path, extension);
        std::error_code ec;
        // An empty file counts as missing, so it is created anew rather than read as an indexed
        // file.
        const bool present = fs::exists(name, ec) && fs::file_size(name, ec) > 0;
        return std::make_unique<TIndexedFile>(name, blockSize, present ? blockfiles::fmRead : blockfiles::fmCreateNew);
    };
    Files.Index = open(".wji", WJPIndexBlockSize);
    Files.Entities = open(".wje", WJPEntityBlockSize);
    Files.Attributes = open(".wja", WJPAttributeBlockSize);
}

TProjectSplashOpener& SplashOpener() {
    static TProjectSplashOpener opener;
    return opener;
}

}  // namespace

void SetProjectSplashOpener(TProjectSplashOpener Opener) {
    NoteInstalled(__func__);
    SplashOpener() = std::move(Opener);
}

// Runs right after the root component is read, because picture, delay and startup plugin are taken
// from the project. The opener's result is kept in FSplashLoaded and called once the opening ends;
// without a picture of positive width, or for a secondary project, nothing is shown.
void TProject::OpenSplash() {
    FSplashLoaded = {};
    if (IsSecondary() || !SplashOpener()) return;
    int32_t width = 0, height = 0;
    SplashImage()->PictureSize(width, height);
    if (width <= 0) return;
    FSplashLoaded = SplashOpener()(*SplashImage(), SplashDelay(), !StartupPlugin().empty());
}

void TProject::SplashLoaded() {
    std::function<void()> loaded = std::move(FSplashLoaded);
    // A moved-from std::function has no defined content, so it is cleared by hand. This happens
    // before the call, so a second or nested SplashLoaded does nothing.
    FSplashLoaded = {};
    if (loaded) loaded();
}

void SetProjectFileHooks(TProjectFileHooks NewHooks) {
    NoteInstalled(__func__);
    Hooks() = std::move(NewHooks);
}

TWJPFiles::TWJPFiles() = default;

TWJPFiles::~TWJPFiles() {
    if (!TempFile.empty()) {
        std::error_code ec;
        fs::remove(TempFile, ec);
    }
}

// ---- TProject: the project file ----

bool TProject::IsWJP() const { return SameText(fs::path(Location()).extension().string(), ".wjp"); }

void TProject::RemoveReferences(const std::vector<std::string>& FileList) {
    if (!FileList.empty() && Hooks().RemoveReferences) Hooks().RemoveReferences(*this, FileList);
}

// Picks one of three ways by the kind of storage: the project database's query index, the indexed
// files of a ".wjp" project, or the grid store. A project with none of them has nothing to
// regenerate.
void TProject::RegenerateAfterOpen() {
    const TProjectFileHooks& hooks = Hooks();
    TMapDatabase* db = ProjectDB();
    if (auto* connection = db ? dynamic_cast<TTarvikSQLite*>(db->SQLConnection()) : nullptr) {
        TPageFile* queryIndex = connection->TTreeFile();
        // A query index emptied on opening (damaged or unfinished) is filled by regenerating
        // every query.
        const bool keepIndex = !connection->QueriesNeedRegen() &&
                               (queryIndex->ModifyCount != queryIndex->LastModifyCount || !queryIndex->IsEmpty());
        if (hooks.RegenQueries) hooks.RegenQueries(*this, keepIndex);
        // Told to the connection only after the hook returns: if regenerating throws, the request
        // stands and the commit below is not reached.
        if (!keepIndex) connection->QueriesRegenerated();
        queryIndex->Commit();
        return;
    }
    // The older stores: a ".wjp" project whose index file holds stream 0 keeps its indexes; a
    // grid store with a directory keeps them and regenerates only the automatic queries.
    if (FWJPFiles && FWJPFiles->Index) {
        if (FWJPFiles->Index->HasIndex(0)) return;
    } else if (TStorage* grid = GridStore()) {
        if (grid->HasHandle(0) && TStorageStream(*grid, 0).GetSize() > 0) {
            if (hooks.RegenQueries) hooks.RegenQueries(*this, true);
            return;
        }
    } else {
        return;
    }
    if (hooks.RegenIndexes)
        hooks.RegenIndexes(*this);
    else
        GeoFeatures()->RegenIndexes();
}

// Opens a ".wjp" project: root component, user, indexed stores, then for versions below 3.999 the
// older stores filled from them. The missing-file test comes before Close, so a wrong path leaves
// the current project as it was.
bool TProject::OpenWJP(const std::string& Path) {
    std::error_code ec;
    if (!fs::is_regular_file(Path, ec)) throw EMapError("The project file \"" + Path + "\" does not exist");
    const std::string path = fs::absolute(fs::path(Path), ec).lexically_normal().string();
    Close();
    FSplashLoaded = {};
    TScopeGuard splashEnd([this] { SplashLoaded(); });
    SetModified(false);
    SetIsOpening(true);
    TScopeGuard openingEnd([this] { SetIsOpening(false); });
    {
        TWaitCursor wait;
        SetLocation(path);
        // Covers each step until Dismiss. It is declared after the other two guards and in the
        // inner block, so it runs before them, and Close still finds the project marked as
        // opening.
        TScopeGuard undoOpen([this] {
            SetReading(false);
            SetLoading(false);
            Close();
            MapChanged();
        });
        std::vector<uint8_t> bytes;
        {
            files::TFile file(path, files::fmRead);
            SetReadOnly(true);
            bytes = ReadWholeFile(file);
        }
        TBytesStream stream(std::move(bytes));
        try {
            ReadProjectComponent(*this, stream);
        } catch (const Exception&) {
            throw EMapError("The file \"" + path + "\" is not a valid Tarvik GIS project");
        }
        OpenSplash();
        // The default user with an empty password opens a project without a question; if that
        // account is refused, the logon dialog follows.
        try {
            SetUser(KDefaultUser, "");
        } catch (const Exception&) {
            UserLogonDlg();
        }
        FWJPFiles = std::make_unique<TWJPFiles>();
        OpenWJPStores(*FWJPFiles, path);
        try {
            FWJPFiles->TempFile = files::TFile::GetTempName("MAP", "");
        } catch (const Exception&) {
            FWJPFiles->TempFile.clear();  // the project works without it
        }
        // The classes of the older store work on stores filled from the indexed files;
        // each save writes them back.
        if (MapVersion() < 3.999) {
            auto stores = std::make_unique<TOlderStores>();
            stores->OpenIndexed(*FWJPFiles->Entities, *FWJPFiles->Attributes, *FWJPFiles->Index, MapVersion(),
                                IndexBlockSize());
            FOlderStores = std::move(stores);
            GeoFeatures()->LoadAttributeHandles();
            GeoFeatures()->LoadEntityHandles();
            GeoFeatures()->LoadGridHandles();
        }
        SetIsOpen(true);
        undoOpen.Dismiss();
    }
    MapChanged();
    // From here the opening counts as done: an exception still reaches the caller, but the project
    // stays open.
    RegenerateAfterOpen();
    return true;
}

// Answers true for a project already in the list and open, without reading the file again; that
// project need not be this object. A secondary one is first turned into a normal one, and its
// modules are loaded.
bool TProject::Open(const std::string& Path, const std::string& /*LocalPath*/) {
    if (TProject* open = Projects().GetByLocation(Path); open && open->IsOpen()) {
        if (open->IsSecondary()) {
            open->SetIsSecondary(false);
            open->LoadModules();
        }
        return true;
    }
    // An address with "://" is passed on whatever its extension; a local path other than ".map"
    // gives false without an error.
    if (Path.find("://") != std::string::npos) return OpenMAP(Path);
    if (!SameText(fs::path(Path).extension().string(), ".map")) return false;
    return OpenMAP(Path);
}

// Opens a project in two stages. Up to undoOpen.Dismiss a failure closes the project again; after
// it, errors in regenerating or in startup events no longer cancel the opening.
bool TProject::OpenMAP(const std::string& Path) {
    std::string path = Path;
    if (LowerCase(Path).find("://") == std::string::npos) {
        std::error_code ec;
        if (!fs::is_regular_file(Path, ec))
            throw EMapError("The project file \"" + Path + "\" does not exist");
        path = fs::absolute(fs::path(Path), ec).lexically_normal().string();
    }
    if (IsOpen()) Close();
    FSplashLoaded = {};
    // A splash window opened below closes itself however the opening ends.
    TScopeGuard splashEnd([this] { SplashLoaded(); });
    // Cleared at the start, so that at the end Modified() tells whether the opening itself changed
    // something that has to be saved.
    SetModified(false);
    SetIsOpening(true);
    TBusyHandler& busy = BusyHandler();
    busy.Start("Opening %s...", {path});
    TScopeGuard openingEnd([this, &busy] {
        SetIsOpening(false);
        busy.Stop();
    });
    // Guards run in reverse order of declaration: Close comes first, while the project is still
    // marked as opening, then the busy state ends, then the splash window.
    TScopeGuard undoOpen([this] {
        SetReading(false);
        SetLoading(false);
        Close();
    });
    {
        files::TFile file(path, files::fmRead);
        // Has to be set before BindProjectDB runs, which derives the database name from it.
        SetLocation(path);
        SetReadOnly(true);
        bool compressed = false;
        TBytesStream stream(ProjectStreamFromFileBytes(path, ReadWholeFile(file), compressed));
        if (compressed) SetCompress(true);
        DesignAddList().clear();
        try {
            ReadProjectComponent(*this, stream);
        } catch (const EMapError&) {
            throw;
        } catch (const Exception& e) {
            throw EMapError("Unable to read \"" + path + "\".\r\n" + e.Message());
        }
        OpenSplash();
        if (static_cast<int>(CoordDisplayFormat()) == 255) SetCoordDisplayFormat(TCoordDisplayFormat::csDD);
        DesignAddDeferred();
        // These versions keep their data in paged stores beside the file. Above 3.999
        // BindProjectDB attaches a database instead; at or below that it returns null.
        if (MapVersion() > 1.199 && MapVersion() < 3.999 && LowerCase(path).find("://") == std::string::npos) {
            auto stores = std::make_unique<TOlderStores>();
            stores->Open(path, MapVersion(), IndexBlockSize());
            FOlderStores = std::move(stores);
        }
        if (TMapDatabase* db = BindProjectDB(); db && Hooks().CheckFeatureClasses) {
            try {
                Hooks().CheckFeatureClasses(*this);
            } catch (const Exception&) {
                // Feature classes that cannot tell whether they are empty point at a damaged
                // features index: it is built again from the table.
                if (auto* connection = dynamic_cast<TTarvikSQLite*>(db->SQLConnection())) {
                    connection->MarkIndexDamaged(false, 0);
                    connection->RepairSpatialIndexes();
                }
            }
        }
        // Binding the database may have set a user already, by the privileges of the connection;
        // only without one is the default account tried.
        if (!CurrentUser()) {
            Users()->CheckAdmin(true);
            try {
                SetUser(KDefaultUser, "");
            } catch (const Exception&) {
                // A cancelled logon is no error: the project is closed here, the guard dismissed
                // so that it is not closed twice, and false returned.
                if (!UserLogonDlg()) {
                    Close();
                    undoOpen.Dismiss();
                    return false;
                }
            }
        }
        if (MapVersion() < 3.999 && FOlderStores) {
            GeoFeatures()->LoadAttributeHandles();
            GeoFeatures()->LoadEntityHandles();
            GeoFeatures()->LoadGridHandles();
        }
        SetIsOpen(true);
        RemoveReferences(Projects().RemoveRefs);
    }
    undoOpen.Dismiss();
    // Called here so that the splash callback runs before modules load and queries regenerate. The
    // guard's later call finds FSplashLoaded empty.
    SplashLoaded();
    MapChanged();
    LoadModules();
    try {
        RegenerateAfterOpen();
    } catch (const Exception&) {
        // The project is open; stale indexes are rebuilt when they are next used.
    }
    busy.Start("Running startup events...");
    try {
        RunOwnerEvents(this, KEventOpen);
    } catch (const Exception& e) {
        busy.Error(e.Message());
    }
    busy.Stop();
    // Once the queries are regenerated every index found damaged is whole again: the user is
    // told which were rebuilt, after the work of opening so that its log keeps the notice.
    if (TMapDatabase* db = ProjectDB())
        if (auto* connection = dynamic_cast<TTarvikSQLite*>(db->SQLConnection())) connection->ReportIndexRepairs();
    // BindProjectDB, for example, sets the modified flag when it changes the stored database path;
    // such changes are written now.
    if (Modified()) Save();
    return true;
}

// Serialises the project into memory with the writing flag set. The earlier value is put back, not
// false, so a call made during another write leaves that one's flag alone.
std::vector<uint8_t> TProject::ProjectStream() {
    TBytesStream stream;
    const bool wasWriting = Writing();
    SetWriting(true);
    TScopeGuard restoreWriting([this, wasWriting] { SetWriting(wasWriting); });
    WriteComponent(stream, *this);
    restoreWriting.Run();
    std::vector<uint8_t> bytes = stream.ToBytes();
    return bytes;
}

void TProject::WriteProjectFile(bool NoBackup) {
    if (MapVersion() > 5.101) {
        const std::string version = FloatToStr(MapVersion());
        if (UIServices().MessageDlg("This map was created by Tarvik GIS " + version +
                                        ". To avoid loss of map components and settings you should use Tarvik GIS " +
                                        version + " or later to open this map.\r\nContinue saving?",
                                    mtConfirmation, mbYes | mbNo) != mrYes)
            return;
    }
    std::error_code ec;
    // A backup is taken while BackupNumber is 0; the call returns at least 1, so later saves of
    // the same project skip it as long as the number stands.
    if (BackupNumber() == 0 && !NoBackup && fs::exists(Location(), ec))
        SetBackupNumber(MakeProjectBackup(Location()));
    SetModifyDate(Now());
    TUser* user = CurrentUser();
    SetModifiedBy(!user || user->GetName() == KDefaultUser ? OperatingSystemUserName() : user->GetName());
    if (Hooks().DropTemporaryFeatures) Hooks().DropTemporaryFeatures(*this);
    // The stores' directories first, so that the project file written next never names data
    // its stores lack; the stores reach the disk before the project file does.
    if (FOlderStores) {
        TGeoFeatures& features = *GeoFeatures();
        if (TStorage* store = EntityStore()) features.SaveEntityHandles(*store);
        if (TStorage* store = AttributeStore()) features.SaveAttributeHandles(*store);
        if (TStorage* store = GridStore()) {
            features.FlushGrid(false);
            features.SaveGridHandles(*store);
        }
        FOlderStores->Flush();
        if (IsWJP()) {
            FOlderStores->WriteIndexed(Location());
            // The open indexed files are the ones just replaced.
            if (FWJPFiles) OpenWJPStores(*FWJPFiles, Location());
        }
    }
    // The whole stream exists in memory before the file is touched, so an exception while
    // serialising leaves the old project file as it is.
    const std::vector<uint8_t> bytes = ProjectStream();
    if (const int error = files::SafeWriteFile(Location(), bytes.data(), bytes.size()))
        throw EMapError("Cannot write file \"" + Location() + "\": " + SysErrorMessage(error));
    // The passwords the file leaves out go to the user's secret store.
    if (TMapDatabases* databases = Databases())
        for (int i = 0; i < databases->Count(); ++i) databases->GetItem(i)->KeepPassword();
    SetCompress(false);
    if (FOlderStores && !IsWJP()) GeoFeatures()->ReleaseGridStreams();
}

// Without the right to save it returns false and shows nothing, so a message is up to the caller;
// CanClose, for example, checks the right itself. A failed write throws, and then the modified
// flag stays set.
bool TProject::Save() {
    if (!CapabilitySupported(TCapability::capSave)) return false;
    TWaitCursor wait;
    files::RemoveLeftoverFiles(fs::path(Location()).parent_path().string());
    WriteProjectFile(false);
    if (IsWJP() && FWJPFiles)
        for (auto* store : {FWJPFiles->Index.get(), FWJPFiles->Entities.get(), FWJPFiles->Attributes.get()})
            if (store) store->Flush();
    SetModified(false);
    return true;
}

// Writes the project to a new place, takes its companion files along, then closes and reopens from
// there, so what is open afterwards is what was written. A false result can mean a missing right,
// a refusal by the user or a failed reopening.
bool TProject::SaveAs(const std::string& Path, bool ConfirmOverwrite) {
    if (!CapabilitySupported(TCapability::capSave) && !CapabilitySupported(TCapability::capSaveAs)) return false;
    if (SameText(Path, Location())) return Save();
    std::error_code ec;
    if (ConfirmOverwrite && fs::exists(Path, ec) &&
        UIServices().MessageDlg("Overwrite \"" + Path + "\" ?", mtConfirmation, mbYes | mbNo) != mrYes)
        return false;
    // The companions that go with the project file: its own database and every sidecar of it
    // (thumbnails and blobs too: a copy without them loses what they hold), and the
    // spatial-index files of any project database.
    std::vector<std::string> companions, sidecars;
    if (TMapDatabase* db = ProjectDB()) {
        if (db->FullPath() == fs::path(Location()).replace_extension(".db").string()) {
            // Disconnected first, so that the files copied below are not in use by this
            // connection.
            db->Disconnect();
            companions = {".db"};
            for (const auto& kind : TTarvikSQLite::SidecarKinds()) sidecars.push_back(kind.second);
            companions.insert(companions.end(), sidecars.begin(), sidecars.end());
        }
        companions.push_back(".f2d");
        companions.push_back(".q2d");
    }
    int64_t needed = 0;
    for (const std::string& ext : companions)
        needed += std::max<int64_t>(files::GetFileSize64(fs::path(Location()).replace_extension(ext).string()), 0);
    if (IsWJP())
        for (const char* ext : {".wjp", ".wje", ".wja", ".wji"})
            needed += std::max<int64_t>(files::GetFileSize64(WithExtension(Location(), ext)), 0);
    else if (FOlderStores)
        for (const char* ext : {".ent", ".att", ".idx"})
            needed += std::max<int64_t>(files::GetFileSize64(WithExtension(Location(), ext)), 0);
    try {
        const std::string folder = fs::path(Path).parent_path().string();
        if (files::TFile::GetDiskSpace(Path) < needed &&
            UIServices().MessageDlg("Not enough space on " + folder + " to save as " + Path +
                                        ".\r\nAttempt to save anyway?",
                                    mtConfirmation, mbYes | mbNo) != mrYes)
            return false;
    } catch (const Exception&) {
        // Not knowing the free space is no reason to refuse.
    }
    // What a save into the folder killed earlier left there goes first.
    files::RemoveLeftoverFiles(fs::path(Path).parent_path().string());
    if (SameText(fs::path(Path).extension().string(), ".wjp")) return SaveAsWJP(Path);
    {
        TWaitCursor wait;
        for (const std::string& ext : companions) {
            const std::string source = fs::path(Location()).replace_extension(ext).string();
            const std::string target = fs::path(Path).replace_extension(ext).string();
            if (fs::exists(source, ec)) {
                CopyOverwriting(source, target);
            } else if (std::find(sidecars.begin(), sidecars.end(), ext) != sidecars.end() &&
                       fs::exists(target, ec) && !fs::remove(target, ec)) {
                // A sidecar of the project once saved there would be attached to this one's
                // database: its photographs shown with features they never belonged to.
                throw EMapError("Could not delete file \"" + target + "\"");
            }
        }
        // The location changes first, because WriteProjectFile writes to Location(). Passing true
        // skips the backup of a file being overwritten at the new place.
        SetLocation(Path);
        WriteProjectFile(true);
        // The paged stores go with the project; stale ones left at the new location would be
        // taken for this project's when it is opened there.
        if (FOlderStores) {
            FOlderStores->SaveAs(Path, Temporary());
        } else {
            for (const char* ext : {".ent", ".att", ".idx"}) {
                const std::string stale = WithExtension(Path, ext);
                if (fs::exists(stale, ec) && !fs::remove(stale, ec))
                    throw EMapError("Could not delete file \"" + stale + "\"");
            }
        }
    }
    SetTemporary(false);
    Close();
    if (!OpenMAP(Path)) return false;
    Activate();
    return true;
}

bool TProject::SaveAsWJP(const std::string& Path) {
    {
        TWaitCursor wait;
        // This and hadStores have to be taken before SetLocation: IsWJP looks at the current
        // location, so afterwards it would judge the new path.
        const std::string oldLocation = Location();
        const bool hadStores = FWJPFiles && IsWJP();
        // Pending data goes to the files first, since the copying below works on the files and not
        // on the open stores.
        if (hadStores)
            for (auto* store : {FWJPFiles->Index.get(), FWJPFiles->Entities.get(), FWJPFiles->Attributes.get()})
                if (store) store->Flush();
        SetLocation(Path);
        WriteProjectFile(false);
        std::error_code ec;
        // Older-store classes were written into new indexed files at Path by the writer.
        if (!FOlderStores) {
            for (const char* ext : {".wji", ".wje", ".wja"}) {
                const std::string source = WithExtension(oldLocation, ext);
                const std::string dest = WithExtension(Path, ext);
                // Without a source, a store left at the new path by another project has to go:
                // OpenWJPStores reads any file there that is not empty.
                if (hadStores && fs::exists(source, ec)) {
                    CopyOverwriting(source, dest);
                } else if (fs::exists(dest, ec) && !fs::remove(dest, ec)) {
                    throw EMapError("Could not delete file \"" + dest + "\"");
                }
            }
        }
    }
    SetTemporary(false);
    Close();
    if (!OpenWJP(Path)) return false;
    Activate();
    return true;
}

namespace {

// The chosen file of a dialog; empty when cancelled.
std::string AskFile(bool Save, const std::string& Title, const std::string& Filter, const std::string& DefaultExt) {
    TFileDialogParams params;
    params.Title = Title;
    params.Filter = Filter;
    params.DefaultExt = DefaultExt;
    if (!Save) params.Options = ofFileMustExist;
    const bool ok = Save ? UIServices().SaveDialog(params) : UIServices().OpenDialog(params);
    return ok ? params.FileName : std::string();
}

void RecordRecent(const std::string& Location) {
    if (TRecentProjects* recent = RecentProjects()) recent->Add(Location);
}

}  // namespace

// Makes an empty project in memory and writes it with SaveAs, which also reopens it from the new
// file. Version 5.1 is above 3.999, so that reopening makes BindProjectDB attach or create the
// project database.
bool TProject::New(const std::string& Path) {
    std::error_code ec;
    if (fs::exists(Path, ec)) throw EMapError(Format("Project %s already exists.", Path));
    Close();
    SetLocation("");
    SetMapVersion(5.1);
    User();  // "Default user" with an empty password
    Changed();
    if (!SaveAs(Path, true)) return false;
    RecordRecent(Location());
    return true;
}

namespace {

TCoordSystemChooser& CoordSystemChooser() {
    static TCoordSystemChooser chooser;
    return chooser;
}

}  // namespace

void SetCoordSystemChooser(TCoordSystemChooser Chooser) { CoordSystemChooser() = std::move(Chooser); }

// Creates the project first and asks for the coordinate system afterwards. The question repeats
// until a system is chosen or the user settles for "Non-earth".
bool TProject::NewDlg() {
    TFileDialogParams params;
    params.Title = "New";
    params.DefaultExt = "map";
    params.Filter = "Tarvik GIS Projects (*.map)|*.map";
    if (!UIServices().SaveDialog(params) || !New(params.FileName)) return false;
    for (;;) {
        TCustomProjection* chosen = nullptr;
        std::string method;
        if (CoordSystemChooser() && CoordSystemChooser()(chosen, method) && chosen) {
            auto made = CreateProjectionByName(this, method);
            if (!made) throw Exception("Projection method \"" + method + "\" not found");
            // The project gets a projection of its own, made by method name, with the chosen one's
            // settings assigned to it; the chosen object itself is not handed over.
            made->Assign(chosen);
            SetProjection(made.get());
            made.reset();
            Save();
            return true;
        }
        if (UIServices().MessageDlg("You have not selected a coordinate system. Your project will use the "
                                    "\"non-earth\" coordinate system (cartesian, flat). Do you want to select "
                                    "another coordinate system?",
                                    mtConfirmation, mbYes | mbNo) != mrYes) {
            SetProjectionName("Non-earth");
            return true;
        }
    }
}

bool TProject::OpenDlg() {
    const std::string file = AskFile(false, "Open a TarvikGIS project", "Tarvik GIS projects (*.map)|*.map", "map");
    if (file.empty() || !OpenMAP(file)) return false;
    RecordRecent(Location());
    return true;
}

bool TProject::SaveAsDlg() {
    if (!IsOpen()) throw EMapError("Project is closed");
    const std::string file = AskFile(true, "Save as", "Tarvik GIS Projects (*.map)|*.map", "map");
    if (file.empty()) return false;
    const bool saved = SaveAs(file, true);
    RecordRecent(file);
    return saved;
}

void TProject::SaveTemplateDlg() {
    if (!IsOpen()) throw EMapError("Project is closed");
    const std::string file = AskFile(true, "Save template", "Tarvik GIS template (*.wjt)|*.wjt", "wjt");
    if (!file.empty()) SaveTemplate(file);
}

// Writes the same component stream as a project file, but in text form and without stores or
// database.
void TProject::SaveTemplate(const std::string& Path) {
    const std::string text = ObjectBinaryToText(ProjectStream());
    // "x": a template never replaces an existing file.
    std::FILE* file = std::fopen(Path.c_str(), "wbx");
    if (!file) throw EMapError("Cannot create file \"" + Path + "\": " + SysErrorMessage(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose comes first in the test so that it runs even after a short write; it can also report
    // buffered data that failed to reach the file.
    if (std::fclose(file) != 0 || !written) {
        // Saved before remove, which may set errno itself.
        const int error = errno;
        // A partial file would make the next attempt fail on the "x" mode.
        std::remove(Path.c_str());
        throw EMapError("Cannot write file \"" + Path + "\": " + SysErrorMessage(error));
    }
}

}  // namespace tarvik
