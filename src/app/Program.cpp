#include "app/Program.h"

#include "app/AboutForms.h"
#include "app/AutomationServer.h"
#include "app/FeatureCommandForms.h"
#include "app/FeatureDbForms.h"
#include "automation/MapWrapper.h"
#include "app/BusyForm.h"
#include "app/CommonDialogs.h"
#include "app/DesignPictures.h"
#include "drawing/PictureDrawing.h"
#include "features/ClassCopies.h"
#include "features/KeyRecords.h"
#include "app/InfoServices.h"
#include "app/Main.h"
#include "app/UpdateCheck.h"
#include "app/WindowHooks.h"
#include "app/MapPanel.h"
#include "project/MapInterface.h"
#include "app/ProjectSplash.h"
#include "app/PromptUser2Dialog.h"
#include "app/QuickStartForm.h"
#include "app/SavedLocationForms.h"
#include "crs/CustomProjection.h"
#include "dbmanager/forms/DbManagerForms.h"
#include "dbmanager/forms/ImportContentViewers.h"
#include "crs/forms/CoordSysForms.h"
#include "crs/forms/DatumForms.h"
#include "crs/forms/ProjectCoordSysDialog.h"
#include "dialogs/forms/ColourPicker.h"
#include "dialogs/forms/FeatureClassForms.h"
#include "dialogs/forms/ProjectForms.h"
#include "dialogs/forms/ShapeHatchForms.h"
#include "dialogs/forms/StyleForms.h"
#include "dialogs/forms/TableForms.h"
#include "dialogs/forms/ThematicQueryForms.h"
#include "dialogs/forms/ViewDisplayForms.h"
#include "documents/forms/AskLinkedDeleteDlg.h"
#include "documents/forms/FieldViewers.h"
#include "documents/forms/FileIcons.h"
#include "documents/forms/PhotoViewers.h"
#include "formats/forms/KMLExportForm.h"
#include "layout/forms/DocumentRenderer.h"
#include "layout/forms/LayoutForms.h"
#include "drawing/DrawTarget.h"
#include "drawing/DrawView.h"
#include "formats/ExchangeFileRoutines.h"
#include "formats/FeatureImport.h"
#include "formats/forms/CadFormatForms.h"
#include "formats/forms/OldFormatForms.h"
#include "formats/ImportTableDialog.h"
#include "dbmanager/forms/ConnectionForms.h"
#include "formats/forms/ExportOptionsForms.h"
#include "platform/gui/Application.h"
#include "platform/gui/KeychainSecretStore.h"
#include "platform/gui/ProgressWindow.h"
#include "platform/gui/SingleInstance.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/Shell.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "projectdb/ProjectDbServices.h"
#include "raster/PictureLoader.h"
#include "projectdb/forms/TarvikLogin.h"
#include "project/EngineHooks.h"
#include "project/EngineRoutines.h"
#include "project/ProjectFile.h"
#include "project/MapDatabases.h"
#include "project/ProjectList.h"
#include "symbology/Style.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <system_error>
#include <iostream>

namespace tarvik {

TProgramOptions ParseProgramOptions(const std::vector<std::string>& Arguments) {
    TProgramOptions o;
    bool options = true;
    for (size_t i = 0; i < Arguments.size(); ++i) {
        const std::string& a = Arguments[i];
        if (!options || a.size() < 2 || a[0] != '-') {
            o.Parameters.push_back(a);
            continue;
        }
        if (a == "--") {
            options = false;
            continue;
        }
        const size_t eq = a.find('=');
        const std::string name = a.substr(0, eq);
        if (name == "--help" || name == "-h") {
            o.Help = true;
        } else if (name == "--version") {
            o.Version = true;
        } else if (name == "--quit-when-shown") {
            o.QuitWhenShown = true;
        } else if (name == "--screenshot") {
            if (eq != std::string::npos)
                o.Screenshot = a.substr(eq + 1);
            else if (i + 1 < Arguments.size())
                o.Screenshot = Arguments[++i];
            if (o.Screenshot.empty()) o.Error = "option --screenshot needs a file name";
        } else {
            o.Error = "unknown option " + name;
        }
        if (!o.Error.empty()) break;
    }
    return o;
}

std::string ProgramUsage() {
    return "Usage: tarvik-gis [options] [project.map [view=NAME] [display=NAME] [key=KEY] [scale=N]]\n"
           "Options:\n"
           "  --screenshot FILE   save the main window to FILE once its maps are drawn, then end\n"
           "  --quit-when-shown   end as soon as the main window is shown\n"
           "  --version           print the program's name and version\n"
           "  --help              print this text\n";
}

namespace program_detail {

bool HasDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) return true;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = std::getenv(name); v && *v) return true;
    return false;
}

// A run without anybody at the screen: questions get their safe answer, and what would have
// been shown goes to the error output.
class TUnattended {
public:
    TUnattended() { SetUIServices(&FServices); }
    ~TUnattended() { SetUIServices(nullptr); }
    // Nobody is there to log in: a database that asks for a login stays unopened, and the run
    // says why, instead of its window waiting for ever.
    static void CancelLogins() {
        SetProjectLoginHandler([](TTarvikSQLite&) -> bool {
            throw EMapError("The project database needs a log-on, which cannot be asked for without a window");
        });
        SetDbLoginHandler([](TDbLoginRequest&) { return false; });
    }
    // Prints what was shown; true when an error was among it.
    bool Report() {
        bool failed = false;
        for (const auto& p : FServices.Prompts()) {
            std::cerr << "tarvik-gis: " << p.Text << "\n";
            failed = failed || p.Kind == "exception" || p.Type == mtError;
        }
        return failed;
    }

private:
    TScriptedUIServices FServices;
};

}  // namespace program_detail

using namespace program_detail;

// How long a screenshot run waits for its maps; a picture of a map still drawing is saved then,
// and the run fails.
constexpr int ScreenshotDrawLimit = 120000;

void MainFinalization(TSingleInstance& Instance) {
    FreeIntroSplash();
    CommandList().Clear();
    Instance.OnRequest = {};
    Instance.Stop();
    automation::SetApplicationHost(nullptr);
}

void InstallProgram() {
    NoteInstalled(__func__);
    // What the project model does for the lower parts of the engine: the project file's work
    // around opening and saving, the temporary store, scheduled scripts, copies between systems.
    InstallEngineHooks();
    // The system's own services: the desktop's opener and detached programs (never through a
    // shell), the desktop's secret store for the server passwords the user keeps, the library
    // loader, the wait between retries on a busy database, the wavelet readers (".ecw", ".sid").
    InstallDesktopShell();
    InstallKeychainSecretStore();
    InstallLibraryLoader();
    InstallDbSleep();
    InstallWaveletReaders();
    // Long work reports to the log window from here on.
    InstallBusyGUI();
    // Pictures loaded by file name (image insets, callouts, symbols) are read by the program's
    // own readers first, the GUI toolkit's after them.
    InstallPictureReaders();
    // An error escaping an event is reported in the status bar and the log window.
    InstallEventErrorReport();
    // A project with a splash picture shows it while it opens.
    InstallProjectSplash();
    InstallUserLogonDialog();
    // A project database with users asks for a login; one held by another program shows the
    // waiting window.
    InstallProjectDbWindows();
    // Outside databases whose password is not saved ask for a log-on.
    InstallDbLoginDialog();
    InstallPickListDialog();
    InstallPromptUserDialog();
    InstallPromptUser2Dialog();
    InstallDatumDialogs();
    InstallShapeAndHatchDialogs();
    InstallStyleDialogs();
    InstallLinkedDeleteDialog();
    InstallFileIconProvider();
    InstallPhotographViewerHooks();
    // Picture, media and embedded-object fields open their windows.
    InstallFieldViewers();
    automation::InstallPluginMapFactory();
    InstallKMLExportDialog();
    InstallViewAndDisplayDialogs(&InvalidateMapsOf);
    // Feature classes and linked tables open their property dialogs (and the filter builder).
    InstallFeatureClassDialogs();
    // Queries open the thematic dialog (or the dialog of their type in older projects) and the
    // regeneration schedule.
    InstallQueryDialogs();
    InstallTableDialogs();
    InstallProjectDialogs();
    // Floating objects, callouts, contents and print frames open their dialogs and their menus.
    InstallLayoutDialogs();
    // Document insets draw a linked SVG drawing or PDF document.
    InstallDocumentRenderer();
    InstallLayoutMenu();
    RegisterDropperCursor();
    // Choosing a system of the other kind than the project's coordinates is refused.
    InstallProjectBoundsCheck();
    // The project's coordinate-system window, whose "Convert..." reprojects every class.
    InstallProjectCoordSysDialog();
    // The information panel runs a class's stored scripts.
    InstallInfoPanelServices();
    // Map windows paint their views through the view drawer.
    InstallViewDrawer();
    // The design window's pictures, and the saved locations' dialog.
    InstallDesignPictures();
    InstallZoomStateDialog();
    // Bitmap output shows a level of the progress window while it renders.
    SetProgressStageMaker([](const std::string& Caption) -> std::unique_ptr<TProgressStage> {
        struct TProcessStage : TProgressStage {
            explicit TProcessStage(const std::string& Caption) : Handler(nullptr, Caption, 0, 100, 1) {}
            TProcessHandler Handler;
        };
        return std::make_unique<TProcessStage>(Caption);
    });
    // Scheduled imports and exports of feature classes run the file-format routines.
    InstallFeatureFileRoutines();
    // Connections are chosen and edited, statements built and previewed, and linked tables'
    // parameters asked for in the database windows.
    InstallDbManagerForms();
    // Windows of one library open dialogs of another: add-column, link documents.
    InstallWindowHooks();
    // Feature classes tie themselves to database tables through their dialogs.
    InstallFeatureDbDialogs();
    // The key commands of the feature classes ask for their parameters in their dialogs.
    InstallKeyMaintenanceDialogs();
    // The DXF reader and writer ask for their options through their windows.
    InstallCadFormatForms();
    // The older exchange-format imports ask through their windows; their table windows
    // connect through the connections window.
    InstallOldFormatForms();
    TImportTableLogic::SetConnectHook(DatabaseConnectionsDlg);
    // The shapefile and CSV imports and exports ask through their windows, whose previews and
    // search are the database windows' content viewers and shapefile search.
    InstallImportExportForms();
    InstallImportContentViewers();
    // "Export to exchange file" and the feature classes' "Import" reach the format writers.
    InstallExchangeFileRoutines();
    // Accepting an automatic update offer ends the program as a normal end does, the projects
    // asked to save.
    SetUpdateAcceptedHandler([] {
        if (TMainForm* main = MainForm()) main->close();
    });
    // The open-projects list asks what to do about moved files and folders in its own window.
    SetYesNoAllAsker([](const std::string& Caption, const std::string& Message) {
        return AskUserYesNoAll(Caption, Message, true);
    });
    // Copying styles (and other named objects) between projects asks the user about a clash.
    SetDuplicateObjectAsker(AskDuplicateObject);
    // Copying entities into a class that has their keys asks what to do with each duplicate.
    SetDuplicateFeatureAsker(AskDuplicateFeatureForm);
    // Merging two keys' rows of a linked table asks which of two differing values each column
    // keeps.
    SetRecordConflictsAsker(AskRecordConflictsForm);
    // The new-project dialog picks its system from the catalogue; the chosen system stays alive
    // here until the next choice, as the project copies it.
    SetCoordSystemChooser([](TCustomProjection*& Chosen, std::string& Method) {
        static TProjectionPtr<TCustomProjection> kept;
        kept = ChooseCoordSystem(nullptr);
        if (!kept) return false;
        Chosen = kept.get();
        Method = kept->GetName();
        return true;
    });
    TWheelInterceptor::Instance();
}

void CallWhenMapsDrawn(TMainForm& Form, int LimitMs, std::function<void(bool Drawn)> Then) {
    // Draws run from the event loop and answer no signal of their own when the last one ends, so
    // the maps are looked at a few times a frame.
    auto* timer = new QTimer(&Form);
    timer->setInterval(20);
    QElapsedTimer waited;
    waited.start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &Form, LimitMs, waited, Then = std::move(Then)] {
        const bool drawn = Form.MapsDrawn();
        if (!drawn && !waited.hasExpired(LimitMs)) return;
        timer->stop();
        timer->deleteLater();
        Then(drawn);
    });
    timer->start();
}

int RunProgram(int argc, char** argv) {
    TProgramOptions options = ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc));
    // A running instance has a working folder of its own: the project goes over as a full path.
    if (!options.Parameters.empty()) {
        std::string& location = options.Parameters[0];
        if (location.find("://") == std::string::npos && !location.empty() && location[0] != '/') {
            std::error_code ec;
            const std::filesystem::path full = std::filesystem::absolute(location, ec);
            if (!ec) location = full.lexically_normal().string();
        }
    }
    if (!options.Error.empty()) {
        std::cerr << "tarvik-gis: " << options.Error << "\n" << ProgramUsage();
        return 2;
    }
    if (options.Help) {
        std::cout << ProgramUsage();
        return 0;
    }
    if (options.Version) {
        std::cout << SoftwareCaption() << "\n";
        return 0;
    }
    const bool unattended = !options.Screenshot.empty() || options.QuitWhenShown;
    if (!HasDisplay()) {
        if (!unattended) {
            std::cerr << "tarvik-gis: no display (set DISPLAY, or QT_QPA_PLATFORM=offscreen)\n";
            return 1;
        }
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    TApplication* app = TApplication::Initialize(argc, argv);
    // A run that ends by itself neither hands over nor takes requests.
    TSingleInstance instance;
    // A start with a project while another one runs hands its whole command line to the running
    // program's application object, as other programs do; the single-instance request is the
    // fallback when that program takes no automation calls.
    if (!unattended && !options.Parameters.empty() && instance.Running() &&
        HandOverCommandLine(JoinCommandLine(argv[0], options.Parameters)))
        return 0;
    if (!unattended && instance.Start(options.Parameters.empty() ? std::string() : OpenRequest(options.Parameters)) ==
                           TSingleInstance::srForwarded)
        return 0;
    // The program that took the single-instance socket also takes automation calls.
    TProgramAutomation automation;
    if (instance.Listening()) automation.Start();
    std::unique_ptr<TUnattended> quiet;
    if (unattended) quiet = std::make_unique<TUnattended>();
    // A start without a project shows the splash while it loads; one that ends by itself does not.
    const bool quickStart = options.Parameters.empty() && !unattended;
    if (quickStart) ShowIntroSplash();

    CommandList().SetParameters(options.Parameters);
    app->SetTitle("Tarvik GIS");
    InstallProgram();
    if (quiet) quiet->CancelLogins();
    // The recent-projects list and the shared state live for the run.
    StartMapEngine();
    // The splash stays up for at least this long, painting and answering clicks meanwhile.
    if (IntroSplash()) WaitWithMessages(1500);
    int exitCode = 0;
    {
        TMainForm form;
        instance.OnRequest = TMethod<void(const std::string&)>(&form, &TMainForm::HandleRequest);
        if (quickStart)
            form.OnQuickStart = TNotifyEvent([](void*, TObject*) { ShowQuickStart(MainForm()); }, nullptr);
        if (!options.Screenshot.empty()) {
            form.OnStartupDone = TNotifyEvent(
                [](void* context, TObject*) {
                    TMainForm* main = MainForm();
                    const std::string file = *static_cast<const std::string*>(context);
                    // A map still drawing shows the last picture scaled to the new position, blocky
                    // and without its tags: the picture waits for the finished map.
                    CallWhenMapsDrawn(*main, ScreenshotDrawLimit, [main, file](bool Drawn) {
                        if (!Drawn)
                            std::cerr << "tarvik-gis: the map had not finished drawing after "
                                      << ScreenshotDrawLimit / 1000 << " s\n";
                        const bool saved = main->grab().save(QString::fromStdString(file));
                        if (saved)
                            std::cout << file << std::endl;
                        else
                            std::cerr << "tarvik-gis: cannot write " << file << "\n";
                        QApplication::exit(saved && Drawn ? 0 : 1);
                    });
                },
                const_cast<std::string*>(&options.Screenshot));
        }
        // The automatic update check asks in the background once the window has painted: the
        // window never waits for it.
        if (!unattended && !options.QuitWhenShown && options.Screenshot.empty()) CheckForUpdatesAfterFirstPaint(form);
        form.show();
        // The splash stays in front of the window that opened after it until the start-up ends.
        if (TIntroForm* splash = IntroSplash()) splash->raise();
        if (options.QuitWhenShown) QTimer::singleShot(0, [] { QApplication::exit(0); });
        exitCode = app->Run();
        // Clients' objects must not outlive the window and the projects they wrap.
        automation.Stop();
        MainFinalization(instance);
        Projects().CloseAll();
    }
    EndMapEngine();
    if (quiet && quiet->Report() && exitCode == 0) exitCode = 1;
    return exitCode;
}

}  // namespace tarvik
