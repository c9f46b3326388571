// Nothing is lost when the program is killed (SIGKILL, as a crash, a power cut or the
// out-of-memory killer ends it) in the middle of a large write. A child process, the program
// as its start-up routine wires it, opens a copy of the demo project and runs one write; it is
// killed at a moment of a fixed list spread over the write's run (from a fixed seed), half of
// them over the whole run and half over the part where the database and project files are
// written, the commit among it. The project is then opened by the program's own open routine:
// it must open without a prompt, with its journal and those of its sidecars rolled back (the
// photographs' too, which the opening does not otherwise read), its spatial index agreeing
// with its features, and hold the state before the write or the state after it, whole.
//
// The writes: a KML import of many folders, a (scheduled) shapefile import of many points,
// deleting the class of those points, the database manager's purge of deleted features with
// its vacuum, a stored SQL script of many inserts, the save of a project after a KML import,
// and an import of photographs. A Save As of the project with those photographs, killed the
// same way, must leave nothing of its copies in the folder it saves into. The states before and after each write are those of a child that stops at the
// start of the write, and of one killed after it ended. Each write reports its rounds and
// their outcomes.
#include "ProgramFixture.h"

#include "data/SQLCursor.h"
#include "dbmanager/MapTablesCommands.h"
#include "dbmanager/ScriptRunner.h"
#include "documents/PhotoStore.h"
#include "features/ExchangeFiles.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/FeatureImport.h"
#include "platform/rtl/Classes.h"
#include "project/MapDatabases.h"
#include "project/ScheduledImports.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "storage/RTree.h"
#include "support/FileContents.h"
#include "support/KilledCommit.h"
#include "support/RunTool.h"
#include "symbology/Display.h"

#include <QDialog>
#include <QMessageBox>
#include <QPlainTextEdit>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarvik::program_test {
namespace {

namespace fs = std::filesystem;
using TSteadyClock = std::chrono::steady_clock;

// The sizes of the writes and the rounds of each. Under the sanitizers (the suite CI runs on
// two cores) a tenth of the folders and points, a fifth of the script's inserts and five rounds
// per write keep the test to a minute or two of processor time; the optimised build runs the
// full sizes with thirty rounds per write. The script runs its statements one by one, about a
// millisecond each: 5,000 of them make a run of some seconds.
struct TSizes {
    int KmlFolders, ShapefilePoints, ScriptInserts, Photographs, RoundsOverTheRun, RoundsOverTheFiles;
};
#if defined(__SANITIZE_ADDRESS__)
constexpr TSizes Sizes{100, 5000, 1000, 8, 2, 3};
#else
constexpr TSizes Sizes{1000, 50000, 5000, 40, 15, 15};
#endif
constexpr int PlacemarksPerFolder = 6;
constexpr int32_t ScriptId = 9001;
constexpr unsigned Seed = 20261225;

// ---- the child: one write --------------------------------------------------------------

TTarvikSQLite& ProjectDatabase(TProject& Project) {
    auto* db = dynamic_cast<TTarvikSQLite*>(Project.ProjectDB()->SQLConnection());
    if (!db) throw Exception("no project database");
    return *db;
}

void ImportKml(TProject& Project, const std::string& File) {
    const TFileImporter* importer = FindFileImporter(".kml");
    if (!importer) throw Exception("no KML importer");
    importer->Import({File}, *Project.GeoFeatures(), nullptr);
}

TGeoFeature& Wells(TProject& Project) {
    TGeoFeature* wells = Project.GeoFeatures()->GetByName("Wells", true);
    if (!wells) throw Exception("no class Wells");
    return *wells;
}

// The photographs of the folder Input, in the order of their names.
std::vector<std::string> PhotographsIn(const std::string& Input) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(Input)) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// The write named by Kind, on Project; Input is the file it reads (for a Save As, the project
// file it writes).
std::function<void()> WriteOf(const std::string& Kind, TProject& Project, const std::string& Input) {
    if (Kind == "kml") return [&Project, Input] { ImportKml(Project, Input); };
    if (Kind == "shapefile") return [&Project] { ImportFeatureShapefiles(Wells(Project)); };
    if (Kind == "delete") return [&Project] { Wells(Project).Delete(); };
    if (Kind == "purge")
        return [&Project] {
            TPurgeDbChoices choices;
            choices.DeleteFeatures = true;
            choices.Vacuum = true;
            PurgeDatabase(ProjectDatabase(Project), choices, [](const TStrings&) { return true; });
        };
    if (Kind == "script") return [&Project] { RunScriptById(ProjectDatabase(Project), ScriptId); };
    if (Kind == "photos")
        return [&Project, Input] {
            TTarvikSQLite& db = ProjectDatabase(Project);
            const std::vector<int64_t> owner = db.SelectInt64Array(
                "SELECT FeatureId FROM features WHERE Deleted IS NULL ORDER BY FeatureId LIMIT 1");
            std::vector<int64_t> added;
            ImportPhotographsForFeatures(db, owner, PhotographsIn(Input), added);
        };
    if (Kind == "saveas")
        return [&Project, Input] {
            if (!Project.SaveAs(Input, false)) throw Exception("not saved as " + Input);
        };
    if (Kind == "save") {
        // The import comes before the write: what is measured is the save.
        ImportKml(Project, Input);
        return [&Project] {
            if (!Project.Save()) throw Exception("not saved");
        };
    }
    throw Exception("unknown write " + Kind);
}

// ---- what a folder holds -----------------------------------------------------------------

uint64_t Fnv(const std::string& Text, uint64_t Hash = 1469598103934665603ull) {
    for (unsigned char c : Text) Hash = (Hash ^ c) * 1099511628211ull;
    return Hash;
}

std::string Hex(uint64_t Value) {
    std::ostringstream out;
    out << std::hex << Value;
    return out.str();
}

// The rows of Sql: their count and a hash of their text.
std::string RowsOf(TTarvikSQLite& Db, const std::string& Sql) {
    auto cursor = Db.GetCursor(Sql);
    uint64_t hash = Fnv(std::string());
    int64_t rows = 0;
    while (cursor->Fetch()) {
        ++rows;
        for (int i = 0; i < cursor->ColumnCount(); ++i)
            hash = Fnv((cursor->IsNull(i) ? std::string("~") : cursor->GetText(i)) + "|", hash);
    }
    return std::to_string(rows) + "/" + Hex(hash);
}

std::set<int64_t> IndexedIds(TLayer& Layer) {
    std::set<int64_t> ids;
    const int64_t huge = int64_t(1) << 60;
    Layer.RTree().Search(TI64Rect(-huge, -huge, huge, huge),
                         TRSearchProc(
                             [](void* Ctx, TRNode* N, bool&, void*) {
                                 for (TREntity* e = N->FirstEntity(); e; e = N->NextEntity())
                                     static_cast<std::set<int64_t>*>(Ctx)->insert(e->Id);
                             },
                             &ids),
                         nullptr);
    return ids;
}

std::set<int64_t> LiveIds(TTarvikSQLite& Db, int32_t ClassId) {
    std::set<int64_t> ids;
    for (int64_t id : Db.SelectInt64Array(
             "SELECT FeatureId FROM features WHERE Deleted IS NULL AND Geometry IS NOT NULL AND FeatureClassId=?",
             {ClassId}))
        ids.insert(id);
    return ids;
}

// The state of an open project: whether its project file was the one the round started from
// or one written since (a save writes what it finds in memory, times among it, so that two
// saves of the same project differ in their bytes), the displays of its first view, its
// classes and feature rows with their attributes, the rows the script writes, and the class
// tree the program made of the file and the database.
std::string StateOf(TProject& Project, bool MapAsItWas) {
    TTarvikSQLite& db = ProjectDatabase(Project);
    std::string state = MapAsItWas ? "map as it was" : "map written";
    if (TMapViews* views = Project.Views(); views && views->Count() > 0)
        state += "; displays " + std::to_string(views->GetItem(0)->Displays()->Count());
    state +=
        "; classes " + RowsOf(db, "SELECT ClassId, ClassName, ParentClassId, ClassTypeId FROM m_classes ORDER BY 1");
    state += "; features " + RowsOf(db,
                                    "SELECT FeatureId, FeatureClassId, Deleted, Label, Easting, Northing, "
                                    "quote(Geometry) FROM features ORDER BY 1");
    std::vector<std::string> tables;
    {
        auto cursor = db.GetCursor(
            "SELECT AttributeTable FROM m_classes WHERE ClassTypeId=1 AND AttributeTable<>'features' ORDER BY 1");
        while (cursor->Fetch()) tables.push_back(cursor->GetText(0));
    }
    for (const std::string& table : tables)
        if (db.TableExists(table))
            state += "; " + table + " " + RowsOf(db, "SELECT * FROM \"" + table + "\" ORDER BY 1");
    if (db.TableExists("visits")) state += "; visits " + RowsOf(db, "SELECT * FROM visits ORDER BY 1");
    state += "; photographs " + RowsOf(db, "SELECT PhotoId, FileName, quote(SHA1) FROM photographs ORDER BY 1") +
             " linked " + RowsOf(db, "SELECT * FROM photographs_link ORDER BY PhotoId");
    // The pictures themselves, as the Photos page reads them.
    if (db.HasJpg())
        state += " stored " + RowsOf(db, "SELECT PhotoId, length(Photograph) FROM jpg.photographs ORDER BY 1") +
                 " thumbnails " + RowsOf(db, "SELECT PhotoId, length(Thumbnail) FROM thumbnails ORDER BY 1");
    std::vector<std::string> tree;
    for (TGeoFeature* f : Project.GeoFeatures()->AllGeoFeaturesOfProject())
        tree.push_back(f->GetPath() + "|" + std::to_string(f->FeatureClassId()));
    std::sort(tree.begin(), tree.end());
    std::string all;
    for (const std::string& line : tree) all += line + "\n";
    return state + "; tree " + std::to_string(tree.size()) + "/" + Hex(Fnv(all));
}

// The files a write changes that are the data: everything in the folder (the backups of the
// project file too) but the journals and the index files, by name, length and time written.
std::string DataFilesSignature(const fs::path& Folder) {
    std::string signature;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(Folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string ext = it->path().extension().string();
        if (ext == ".f2d" || ext == ".q2d" || name.find("-journal") != std::string::npos ||
            name.find("-wal") != std::string::npos || name.find("-shm") != std::string::npos)
            continue;
        struct stat st {};
        if (::stat(it->path().c_str(), &st) != 0) continue;
        signature += name + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                     std::to_string(st.st_mtim.tv_nsec) + "\n";
    }
    return signature;
}

// ---- rounds --------------------------------------------------------------------------------

struct TWrite {
    std::string Kind;
    std::string Description;
};

// What one round found.
struct TRound {
    std::string State;
    uintmax_t Journal = 0;     // bytes of the journal to play back the kill left (0: none)
    bool ShortHeader = false;  // the database was shorter than its header says
    double OpenSeconds = 0;    // how long the opening took
};

// How a round's child is killed, once it said it starts the write: Child's pipe is read by
// WaitEnd (true once the write ended).
using TKillMoment = std::function<void(const std::function<bool()>& Ended, const fs::path& Folder)>;

class KilledWrites : public TProgramTest {
protected:
    void SetUp() override {
        TProgramTest::SetUp();
        FInputs = FScratch.Folder() / "inputs";
        fs::create_directories(FInputs);
        FChildTemp = FScratch.Folder() / "tmp";
        fs::create_directories(FChildTemp);
    }

    // A child running the write Kind on the project in Folder; Hold makes it stop at the start
    // of the write. Returns once it said so (false when it failed first).
    bool StartChild(const std::string& Kind, const fs::path& Folder, const std::string& Input, bool Hold) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        const std::string exe = fs::read_symlink("/proc/self/exe").string();
        std::vector<std::string> args = {exe, "--gtest_filter=KilledWrites.DISABLED_Child",
                                         "--gtest_also_run_disabled_tests"};
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("GTEST_", 0) != 0 && std::string(*e).rfind("TMPDIR=", 0) != 0)
                env.emplace_back(*e);
        env.push_back("TARVIK_TEST_CHILD=killed-write");
        // What a killed child leaves in the temporary folder (its settings folder, the page file
        // of its open projects) goes with this test's folder.
        env.push_back("TMPDIR=" + FChildTemp.string());
        env.push_back("TARVIK_KILLED_WRITE=" + Kind);
        env.push_back("TARVIK_KILLED_WRITE_MAP=" + (Folder / "demo.map").string());
        env.push_back("TARVIK_KILLED_WRITE_INPUT=" + Input);
        env.push_back(std::string("TARVIK_KILLED_WRITE_HOLD=") + (Hold ? "1" : "0"));
        env.push_back("TARVIK_KILLED_WRITE_FD=" + std::to_string(ChildFd));
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::dup2(fds[1], ChildFd);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        FPid = pid;
        FFd = fds[0];
        return pid > 0 && Marker(TSteadyClock::now() + std::chrono::minutes(10)) == 'B';
    }

    // The next marker the child writes ('B' the write starts, 'E' it ended); 0 when none came
    // by Deadline or the child is gone.
    char Marker(TSteadyClock::time_point Deadline) {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TSteadyClock::now()).count();
            pollfd p{FFd, POLLIN, 0};
            if (::poll(&p, 1, int(std::max<int64_t>(left, 0))) <= 0) return 0;
            char c = 0;
            if (::read(FFd, &c, 1) != 1) return 0;
            if (c == 'B' || c == 'E') return c;
        }
    }

    // Whether the write ended, without waiting.
    bool Ended() { return Marker(TSteadyClock::now()) == 'E'; }

    void KillChild() {
        if (FPid <= 0) return;
        ::kill(FPid, SIGKILL);
        int status = 0;
        ::waitpid(FPid, &status, 0);
        ::close(FFd);
        FPid = -1;
        FFd = -1;
    }

    // Opens the project in Folder as File > Open does and judges it.
    TRound Examine(const fs::path& Folder) {
        TRound round;
        const std::string map = (Folder / "demo.map").string(), db = (Folder / "demo.db").string();
        round.Journal = JournalToPlayBack(db);
        for (const auto& [alias, extension] : TTarvikSQLite::SidecarKinds())
            round.Journal += JournalToPlayBack((Folder / ("demo" + extension)).string());
        round.ShortHeader = HeaderCountsMorePages(db);
        const bool mapAsItWas = FileText(map) == FBaseMap;
        std::vector<std::string> prompts;
        TUserAtTheScreen user([&](QWidget* Window) {
            // The log of the work the opening does (an index rebuilt) asks nothing; a notice of
            // what it found (an index damaged) is told to the user.
            if (Window->objectName() == QLatin1String("BusyForm")) {
                if (!Window->windowTitle().startsWith(QLatin1String("Messages"))) return false;
                const auto* lines = Window->findChild<QPlainTextEdit*>();
                prompts.push_back("told " + (lines ? lines->toPlainText().toStdString() : std::string()));
                QMetaObject::invokeMethod(qobject_cast<QDialog*>(Window), "accept", Qt::QueuedConnection);
                return true;
            }
            std::string text = Window->windowTitle().toStdString();
            if (auto* box = qobject_cast<QMessageBox*>(Window)) text += ": " + box->text().toStdString();
            prompts.push_back(text);
            if (auto* dialog = qobject_cast<QDialog*>(Window))
                QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
            return true;
        });
        const TSteadyClock::time_point start = TSteadyClock::now();
        TProject* project = nullptr;
        try {
            project = Open(map);
        } catch (const Exception& e) {
            round.State = "refused: " + e.Message();
        }
        round.OpenSeconds = std::chrono::duration<double>(TSteadyClock::now() - start).count();
        if (!project) {
            if (round.State.empty()) round.State = "not opened";
            Projects().CloseAll();
            return round;
        }
        std::string faults;
        for (const std::string& prompt : prompts) faults += "; prompted: " + prompt;
        if (JournalToPlayBack(db) > 0) faults += "; the journal was not played back";
        // Nor any journal of a sidecar, whether or not the project uses it yet.
        for (const auto& [alias, extension] : TTarvikSQLite::SidecarKinds())
            if (JournalToPlayBack((Folder / ("demo" + extension)).string()) > 0)
                faults += "; the journal of the sidecar " + alias + " was not played back";
        TTarvikSQLite& database = ProjectDatabase(*project);
        for (TGeoFeature* f : project->GeoFeatures()->AllGeoFeaturesOfProject())
            if (TFeatureClass* c = f->TarvikClass(); c && IndexedIds(c->Layer()) != LiveIds(database, c->ClassId))
                faults += "; the index of " + f->GetPath() + " disagrees with its features";
        round.State = StateOf(*project, mapAsItWas) + faults;
        Projects().CloseAll();
        return round;
    }

    // One round: a copy of Base, the child started on it, killed as Kill says, the copy judged.
    TRound Round(const TWrite& Write, const fs::path& Base, const std::string& Input, const std::string& Name,
                 bool Hold, const TKillMoment& Kill) {
        const fs::path folder = FScratch.Folder() / (Write.Kind + "-" + Name);
        fs::remove_all(folder);
        fs::copy(Base, folder, fs::copy_options::recursive);
        if (!StartChild(Write.Kind, folder, Input, Hold)) {
            KillChild();
            ADD_FAILURE() << Write.Description << ": the child did not start its write in round " << Name;
            return TRound{"no start"};
        }
        Kill([this] { return Ended(); }, folder);
        KillChild();
        TRound round = Examine(folder);
        // The project the finished write left is kept (later writes start from it); the copies
        // of the other rounds go, or the rounds of a large write would fill the disk.
        if (Name == "after")
            LastFolder = folder;
        else
            fs::remove_all(folder);
        return round;
    }

    // Runs every round of Write on a copy of Base each and reports them.
    void Rounds(const TWrite& Write, const fs::path& Base, const std::string& Input) {
        SCOPED_TRACE(Write.Description);
        FBaseMap = FileText((Base / "demo.map").string());
        // Before: a child that stops where the write would start.
        const TRound before = Round(Write, Base, Input, "before", true, [](const auto&, const fs::path&) {});
        // After: a child killed once the write ended; it shows how long the write runs and when
        // it starts writing the data files.
        double runSeconds = 0, firstChange = -1;
        const TRound after = Round(Write, Base, Input, "after", false, [&](const auto& Ended, const fs::path& Folder) {
            const std::string start = DataFilesSignature(Folder);
            const TSteadyClock::time_point begin = TSteadyClock::now();
            while (!Ended()) {
                if (firstChange < 0 && DataFilesSignature(Folder) != start)
                    firstChange = std::chrono::duration<double>(TSteadyClock::now() - begin).count();
                if (TSteadyClock::now() - begin > std::chrono::minutes(10)) break;
                ::usleep(200);
            }
            runSeconds = std::chrono::duration<double>(TSteadyClock::now() - begin).count();
        });
        const fs::path afterFolder = LastFolder;
        ASSERT_NE(before.State, after.State) << "the write changed nothing";
        ASSERT_EQ(before.State.find("refused"), std::string::npos) << before.State;
        ASSERT_EQ(after.State.find("refused"), std::string::npos) << after.State;
        if (firstChange < 0) firstChange = 0;
        const double filesSeconds = std::max(runSeconds - firstChange, 0.001);

        std::mt19937 rng(Seed + unsigned(Fnv(Write.Kind)));
        std::uniform_real_distribution<double> within(0, 1);
        int beforeCount = 0, afterCount = 0;
        std::vector<std::string> others;
        int hot = 0, shortHeaders = 0;
        uintmax_t largest = 0;
        double largestOpen = 0;
        auto judge = [&](const TRound& R, const std::string& Name) {
            if (R.State == before.State)
                ++beforeCount;
            else if (R.State == after.State)
                ++afterCount;
            else
                others.push_back(Name + ": " + R.State);
            if (R.Journal > 0) ++hot;
            if (R.ShortHeader) ++shortHeaders;
            if (R.Journal > largest) {
                largest = R.Journal;
                largestOpen = R.OpenSeconds;
            }
        };
        // Over the whole run, each at its own share of it.
        for (int i = 0; i < Sizes.RoundsOverTheRun; ++i) {
            const double at = runSeconds * (i + within(rng)) / Sizes.RoundsOverTheRun;
            judge(Round(Write, Base, Input, "run" + std::to_string(i), false,
                        [&](const auto& Ended, const fs::path&) {
                            const auto until = TSteadyClock::now() + std::chrono::duration<double>(at);
                            while (TSteadyClock::now() < until && !Ended()) ::usleep(100);
                        }),
                  "run " + std::to_string(i));
        }
        // Over the part that writes the data files: from the first change seen on them.
        for (int i = 0; i < Sizes.RoundsOverTheFiles; ++i) {
            const double at = filesSeconds * (i + within(rng)) / Sizes.RoundsOverTheFiles;
            judge(Round(Write, Base, Input, "files" + std::to_string(i), false,
                        [&](const auto& Ended, const fs::path& Folder) {
                            const std::string start = DataFilesSignature(Folder);
                            const auto giveUp = TSteadyClock::now() + std::chrono::minutes(10);
                            while (DataFilesSignature(Folder) == start && TSteadyClock::now() < giveUp) {
                                if (Ended()) return;
                                ::usleep(100);
                            }
                            const auto until = TSteadyClock::now() + std::chrono::duration<double>(at);
                            while (TSteadyClock::now() < until && !Ended()) ::usleep(100);
                        }),
                  "files " + std::to_string(i));
        }
        std::cout << Write.Description << ": " << Sizes.RoundsOverTheRun + Sizes.RoundsOverTheFiles << " rounds ("
                  << Sizes.RoundsOverTheRun << " over the run of " << runSeconds << " s, " << Sizes.RoundsOverTheFiles
                  << " over its last " << filesSeconds << " s that write the data files): " << beforeCount
                  << " before, " << afterCount << " after, " << others.size() << " other; " << hot
                  << " left a journal to play back, " << shortHeaders
                  << " a database shorter than its header; the largest journal (" << largest
                  << " bytes) was rolled back and the project opened in " << largestOpen << " s" << std::endl;
        for (const std::string& other : others)
            ADD_FAILURE() << "round " << other << "\n  before: " << before.State << "\n  after:  " << after.State;
        LastFolder = afterFolder;
    }

    // ---- the projects and files the writes start from ----

    fs::path Demo(const std::string& Name) {
        const std::string map = CopyDemo(Name);
        return fs::path(map).parent_path();
    }

    // A KML document of Folders folders, each with five points and a line.
    std::string SurveyKml() {
        const std::string file = (FInputs / "survey.kml").string();
        std::ofstream out(file);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
               "<name>Survey</name>\n";
        for (int f = 0; f < Sizes.KmlFolders; ++f) {
            const double lon = -170 + (f % 50) * 6.8, lat = -60 + (f / 50) * (120.0 / (Sizes.KmlFolders / 50 + 1));
            out << "<Folder><name>Block " << f << "</name>\n";
            for (int p = 0; p + 1 < PlacemarksPerFolder; ++p)
                out << "<Placemark><name>Post " << f << "." << p << "</name><Point><coordinates>" << lon + p * 0.01
                    << "," << lat + p * 0.01 << ",0</coordinates></Point></Placemark>\n";
            out << "<Placemark><name>Fence " << f << "</name><LineString><coordinates>";
            for (int v = 0; v < 8; ++v) out << lon + v * 0.02 << "," << lat + (v % 2) * 0.02 << ",0 ";
            out << "</coordinates></LineString></Placemark>\n</Folder>\n";
        }
        out << "</Document></kml>\n";
        return file;
    }

    // A shapefile of Points points with a name, written by ogr2ogr from a CSV file.
    std::string WellsShapefile() {
        const fs::path csv = FInputs / "wells.csv";
        {
            std::ofstream out(csv);
            out << "x,y,name\n";
            for (int i = 0; i < Sizes.ShapefilePoints; ++i)
                out << -170 + (i % 500) * 0.68 << "," << -70 + (i / 500) * (140.0 / (Sizes.ShapefilePoints / 500 + 1))
                    << ",Well " << i << "\n";
        }
        const fs::path shp = FInputs / "wells.shp";
        const std::string out = RunTool(
            "ogr2ogr -f 'ESRI Shapefile' -a_srs EPSG:4326 -oo X_POSSIBLE_NAMES=x "
            "-oo Y_POSSIBLE_NAMES=y '" +
            shp.string() + "' '" + csv.string() + "' 2>&1 && echo made");
        EXPECT_NE(out.find("made"), std::string::npos) << out;
        return shp.string();
    }

    // The demo with an empty point class "Wells" whose stored shapefile import reads Shapefile
    // with its names, saved.
    fs::path DemoWithWellsToImport(const std::string& Shapefile) {
        const fs::path folder = Demo("base-wells");
        TProject* project = Open((folder / "demo.map").string());
        EXPECT_NE(project, nullptr);
        if (!project) return folder;
        TGeoFeature* wells = project->GeoFeatures()->New("Wells", TFeatureTypes5{TFeatureType5::ft5Points}, nullptr);
        TScheduledShpImport& s = *wells->ScheduledShpImport();
        TStringList files, fields;
        files.Add(Shapefile);
        fields.Add("name");
        s.SetShapeFiles(&files);
        s.SetSelectedFields(&fields);
        s.SetCoordType(TImportCoordType::ictDecDeg);
        SaveAndClose(project);
        return folder;
    }

    // Half the wells of the project in Folder deleted as the program deletes a feature (the
    // row flagged, a revision recorded), in one transaction.
    void DeleteEveryOtherWell(const fs::path& Folder) {
        TProject* project = Open((Folder / "demo.map").string());
        ASSERT_NE(project, nullptr);
        TTarvikSQLite& db = ProjectDatabase(*project);
        TFeatureClass* wells = Wells(*project).TarvikClass();
        ASSERT_NE(wells, nullptr);
        const std::vector<int64_t> ids = db.SelectInt64Array(
            "SELECT FeatureId FROM features WHERE FeatureClassId=? ORDER BY FeatureId", {wells->ClassId});
        ASSERT_FALSE(ids.empty());
        db.Start(true);
        for (size_t i = 0; i < ids.size(); i += 2) wells->DeleteFeature(ids[i], true, true);
        db.Commit();
        Projects().CloseAll();
    }

    // The demo with a table "visits" and a stored script that inserts Inserts rows into it, one
    // statement a row, put there by the sqlite3 shell.
    fs::path DemoWithScript() {
        const fs::path folder = Demo("base-script");
        const fs::path script = FInputs / "visits.sql";
        {
            std::ofstream out(script);
            for (int i = 0; i < Sizes.ScriptInserts; ++i)
                out << "INSERT INTO visits (Place, Seen) VALUES ('Place " << i << "', " << i * 0.5 << ");\n";
        }
        const std::string out = RunTool(
            "sqlite3 '" + (folder / "demo.db").string() +
            "' \"CREATE TABLE visits (VisitId INTEGER PRIMARY KEY, Place TEXT, Seen REAL); INSERT INTO sqlscripts "
            "(ScriptId, Title, SQL, Public, Action) VALUES (" +
            std::to_string(ScriptId) + ", 'Load visits', CAST(readfile('" + script.string() +
            "') AS TEXT), 1, 3);\" 2>&1 && echo made");
        EXPECT_EQ(out, "made\n");
        return folder;
    }

    // A folder of Sizes.Photographs photographs of 1600 by 1200 pixels (about 1.3 MB each),
    // made by ImageMagick from noise of a seed each.
    std::string Photographs() {
        const fs::path folder = FInputs / "photographs";
        fs::create_directories(folder);
        for (int i = 0; i < Sizes.Photographs; ++i) {
            const std::string file = (folder / ("photo" + std::to_string(100 + i) + ".jpg")).string();
            const std::string out = RunTool("convert -seed " + std::to_string(i + 1) +
                                            " -size 1600x1200 xc:gray +noise Random -quality 90 '" + file +
                                            "' 2>&1 && echo made");
            EXPECT_EQ(out, "made\n");
        }
        return folder.string();
    }

    // Rounds of a Save As of the project in Base into a folder of its own, the child killed at
    // moments spread over the Save As: nothing of its copies may be left in that folder, neither
    // after the kill nor after the user's next Save As into it, which makes a project that opens.
    void SaveAsRounds(const fs::path& Base) {
        SCOPED_TRACE("a Save As");
        const fs::path source = FScratch.Folder() / "saveas-source", target = FScratch.Folder() / "saveas-target";
        const std::string copy = (target / "demo.map").string();
        auto leftovers = [&] {
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(target))
                if (entry.path().filename().string().rfind(".tarvik-", 0) == 0)
                    names.push_back(entry.path().filename().string());
            return names;
        };
        std::mt19937 rng(Seed + unsigned(Fnv("saveas")));
        std::uniform_real_distribution<double> within(0, 1);
        double runSeconds = 0;
        int leftAfterKill = 0;
        // Round -1 runs the Save As to its end and measures it.
        for (int i = -1; i < Sizes.RoundsOverTheRun; ++i) {
            fs::remove_all(source);
            fs::copy(Base, source, fs::copy_options::recursive);
            fs::remove_all(target);
            fs::create_directories(target);
            ASSERT_TRUE(StartChild("saveas", source, copy, false)) << "round " << i;
            const TSteadyClock::time_point begin = TSteadyClock::now();
            const auto until = i < 0 ? begin + std::chrono::minutes(10)
                                     : begin + std::chrono::duration_cast<TSteadyClock::duration>(
                                                   std::chrono::duration<double>(runSeconds * (i + within(rng)) /
                                                                                 Sizes.RoundsOverTheRun));
            bool ended = false;
            while (TSteadyClock::now() < until && !(ended = Ended())) ::usleep(100);
            if (i < 0) runSeconds = std::chrono::duration<double>(TSteadyClock::now() - begin).count();
            KillChild();
            const std::vector<std::string> left = leftovers();
            leftAfterKill += int(left.size());
            for (const std::string& name : left) ADD_FAILURE() << "round " << i << ": the kill left " << name;
            // The user saves into that folder again.
            TProject* project = Open((source / "demo.map").string());
            ASSERT_NE(project, nullptr);
            EXPECT_TRUE(project->SaveAs(copy, false));
            Projects().CloseAll();
            for (const std::string& name : leftovers())
                ADD_FAILURE() << "round " << i << ": the next Save As left " << name;
            const TRound saved = Examine(target);
            EXPECT_EQ(saved.State.find("refused"), std::string::npos) << saved.State;
            EXPECT_EQ(saved.State.find("prompted"), std::string::npos) << saved.State;
        }
        std::cout << "a Save As of " << runSeconds << " s killed in " << Sizes.RoundsOverTheRun
                  << " rounds over its run: " << leftAfterKill << " files of its copies left" << std::endl;
    }

    fs::path FInputs, FChildTemp;
    fs::path LastFolder;
    // The project file the rounds of a write start from.
    std::string FBaseMap;

private:
    static constexpr int ChildFd = 117;
    pid_t FPid = -1;
    int FFd = -1;
};

// Runs only as a child process of the test below: opens the project and runs one write,
// saying 'B' when the write starts and 'E' when it ended, then waits to be killed.
TEST_F(KilledWrites, DISABLED_Child) {
    const char* kind = std::getenv("TARVIK_KILLED_WRITE");
    const char* map = std::getenv("TARVIK_KILLED_WRITE_MAP");
    const char* input = std::getenv("TARVIK_KILLED_WRITE_INPUT");
    const char* hold = std::getenv("TARVIK_KILLED_WRITE_HOLD");
    const char* fd = std::getenv("TARVIK_KILLED_WRITE_FD");
    ASSERT_TRUE(kind && map && input && hold && fd);
    const int out = std::atoi(fd);
    TProject* project = Open(map);
    ASSERT_NE(project, nullptr);
    const std::function<void()> write = WriteOf(kind, *project, input);
    const char begin = 'B', end = 'E';
    ASSERT_EQ(::write(out, &begin, 1), 1);
    if (std::string(hold) != "1") {
        write();
        ASSERT_EQ(::write(out, &end, 1), 1);
    }
    for (;;) ::pause();
}

TEST_F(KilledWrites, EveryLargeWriteLeavesTheStateBeforeOrAfterIt) {
    if (!HaveTool("ogr2ogr") || !HaveTool("sqlite3") || !HaveTool("convert"))
        GTEST_SKIP() << "ogr2ogr, sqlite3 and ImageMagick make the fixtures";
    const std::string kml = SurveyKml(), shapefile = WellsShapefile();
    const fs::path plain = Demo("base-plain");

    const std::string folders = std::to_string(Sizes.KmlFolders), points = std::to_string(Sizes.ShapefilePoints);
    Rounds({"kml", "a KML import of " + folders + " folders"}, plain, kml);
    Rounds({"shapefile", "a shapefile import of " + points + " points"}, DemoWithWellsToImport(shapefile), shapefile);
    // The project the shapefile import left (its index rebuilt and committed by the opening
    // that judged it) holds the class of many points to delete, and to purge.
    const fs::path imported = FScratch.Folder() / "base-imported";
    fs::copy(LastFolder, imported, fs::copy_options::recursive);
    Rounds({"delete", "deleting the class of those " + points + " points"}, imported, "");
    const fs::path halfDeleted = FScratch.Folder() / "base-half-deleted";
    fs::copy(imported, halfDeleted, fs::copy_options::recursive);
    DeleteEveryOtherWell(halfDeleted);
    Rounds({"purge", "purging the deleted half of them, with the vacuum"}, halfDeleted, "");
    Rounds({"script", "a stored SQL script of " + std::to_string(Sizes.ScriptInserts) + " inserts"}, DemoWithScript(),
           "");
    Rounds({"save", "saving the project after a KML import of " + folders + " folders"}, plain, kml);
    Rounds({"photos", "an import of " + std::to_string(Sizes.Photographs) + " photographs"}, plain, Photographs());
    // The project with those photographs (about 50 MB of them) is saved elsewhere.
    SaveAsRounds(LastFolder);
}

}  // namespace
}  // namespace tarvik::program_test
