/*
 * Registers, per file extension, small adapters that turn the engine's common export or import
 * call into the call each format's routine takes. Most importers sit inside a wrapper that puts
 * the project back after a refusal; .inp goes without it. The .e00, .sdl and .ntf adapters also
 * pass through a helper that gathers the classes made and has them shown. The flag in each
 * TFileImporter matches its adapter: true where the list of files is handed on in one call, false
 * where the adapter loops over it. The adapters keep no state between calls.
 */
#include "formats/ExchangeFileRoutines.h"

#include "features/GeoFeature.h"
#include "features/Entities.h"
#include "features/GeoFeatures.h"
#include "formats/CSVImportDialog.h"
#include "formats/CadFormats.h"
#include "formats/E00Import.h"
#include "formats/FeaImport.h"
#include "formats/FeatureImport.h"
#include "formats/ImportTableDialog.h"
#include "formats/MifImport.h"
#include "formats/NtfImport.h"
#include "formats/SdlImport.h"
#include "formats/GPX.h"
#include "formats/ImportDialogs.h"
#include "formats/ImportTransaction.h"
#include "formats/KML.h"
#include "formats/Osm.h"
#include "formats/Shp.h"
#include "formats/ShpCursor.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/InstalledHooks.h"
#include "features/ExchangeFiles.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "project/ScheduledImports.h"

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {

namespace {
// A refused (or cancelled) import leaves the project as it was, whatever the importer made
// before the refusal; what could not be taken away is named with the refusal.
TFileImporter KeepingTheProject(TFileImporter Importer) {
    // The flag is passed through unchanged, so wrapping does not alter how the files are handed
    // over. The inner function is moved into the closure because the closure lives on after this
    // parameter is gone.
    return TFileImporter{Importer.WholeList, [Import = std::move(Importer.Import)](const std::vector<std::string>& Files,
                                                                                   TGeoFeatures& Into, TDrawTarget* DrawTarget) {
        // The inner lambda holds references to the arguments of this call, so it may only run
        // before ImportKeepingProject returns. Import has no result, so a refusal can leave it
        // only as an exception.
        ImportKeepingProject(Into.Project(), [&] { Import(Files, Into, DrawTarget); });
    }};
}

// The older exchange files go into the open project beside what it holds, and are shown as
// the other imports show theirs.
void ImportIntoOpenProject(TGeoFeatures& Into, TDrawTarget* DrawTarget,
                           const std::function<void(TProject*, std::vector<TGeoFeature*>*)>& Import) {
    TProject* project = Into.Project();
    // A collection that belongs to no project imports nothing: Import is not called and no message
    // is given.
    if (!project) return;
    std::vector<TGeoFeature*> made;
    // The address given here is never null, and ImportE00 depends on that: with a list it adds to
    // the project as it stands, without one it first makes it a temporary project.
    Import(project, &made);
    // Reached only when Import returns normally, so a refused import shows nothing. An import that
    // made no class leaves the view alone.
    if (!made.empty()) ShowImportedClasses(*project->GeoFeatures(), made, DrawTarget);
}
}  // namespace

// The registrations do not depend on one another's order. For a new format, choose the flag to fit
// the lambda, and wrap the importer in KeepingTheProject if it adds to the project it is called
// with.
void InstallExchangeFileRoutines() {
    // This has to stay directly in the function body: inside a lambda, __func__ would name the
    // lambda's call operator instead of this function.
    NoteInstalled(__func__);
    RegisterEntityExporter(".shp", [](const std::string& FileName, TEntityIterator& It) { ExportShapefiles(FileName, It); });
    // Shapefiles and CSV files each become a new class of the collection, after their window.
    RegisterFileImporter(".shp", KeepingTheProject(TFileImporter{true, [](const std::vector<std::string>& Files, TGeoFeatures& Into,
                                                         TDrawTarget* DrawTarget) { ImportShapefiles(Into, Files, DrawTarget); }}));
    RegisterFileImporter(".csv", KeepingTheProject(TFileImporter{true, [](const std::vector<std::string>& Files, TGeoFeatures& Into,
                                                         TDrawTarget* DrawTarget) { ImportCSVFiles(Into, Files, DrawTarget); }}));
    // KML asks for its options per class, as its own export command does.
    auto KMLExporter = [](const std::string& FileName, TEntityIterator& It) {
        ExportKML(FileName, It, false, true, true, "", "", "", "", 0);
    };
    // Both extensions share one lambda with the same fixed options, so the extension in FileName
    // is all that tells ExportKML which of the two is wanted.
    RegisterEntityExporter(".kml", KMLExporter);
    RegisterEntityExporter(".kmz", KMLExporter);
    // A file without placemarks brings a message and the loop goes on, so the other files are
    // still imported. That is milder than the GPX importer, which throws.
    auto KMLImporter = [](const std::vector<std::string>& Files, TGeoFeatures& Into, TDrawTarget* DrawTarget) {
        for (const std::string& file : Files)
            if (!ImportKML(Into, file, DrawTarget)) ShowMessage(file + " holds no placemarks to import");
    };
    // KMLImporter is copied here, not moved, because the .kmz registration below needs it again.
    RegisterFileImporter(".kml", KeepingTheProject(TFileImporter{false, KMLImporter}));
    RegisterFileImporter(".kmz", KeepingTheProject(TFileImporter{false, KMLImporter}));
    RegisterFileImporter(".dxf", KeepingTheProject(TFileImporter{false, [](const std::vector<std::string>& Files, TGeoFeatures& Into,
                                                          TDrawTarget* DrawTarget) {
                                                   // The wrapper encloses the whole loop, not each
                                                   // file: of three files in one call, an exception
                                                   // from the third also takes back what the first two
                                                   // added.
                                                   for (const std::string& file : Files) ImportDXF(&Into, file, DrawTarget);
                                               }}));
    // One GPX call for all the chosen files: their tracks and waypoints share two classes.
    RegisterEntityExporter(".gpx", [](const std::string& FileName, TEntityIterator& It) { ExportGPX(FileName, It); });
    RegisterFileImporter(".gpx", KeepingTheProject(TFileImporter{true, [](const std::vector<std::string>& Files, TGeoFeatures& Into,
                                                         TDrawTarget* DrawTarget) {
                                                  // The result covers the whole list, so one false
                                                  // stands for all the files together and the message
                                                  // below names every one of them.
                                                  if (ImportGPX(Into, Files, DrawTarget)) return;
                                                  std::string names;
                                                  // Two files give "a.gpx, b.gpx hold no tracks or
                                                  // waypoints to import"; a single one gives "a.gpx
                                                  // holds no tracks or waypoints to import".
                                                  for (const std::string& file : Files)
                                                      names += (names.empty() ? "" : ", ") + file;
                                                  // A refusal like the others: in the status bar and
                                                  // the log, with nothing of the import left.
                                                  throw Exception(names + (Files.size() == 1 ? " holds" : " hold") +
                                                                  " no tracks or waypoints to import");
                                              }}));
    RegisterFileImporter(".jpg", KeepingTheProject(TFileImporter{true, [](const std::vector<std::string>& Files, TGeoFeatures& Into,
                                                         TDrawTarget* DrawTarget) { ImportJPGs(Into, Files, DrawTarget); }}));
    RegisterFileImporter(".osm", KeepingTheProject(TFileImporter{false, [](const std::vector<std::string>& Files, TGeoFeatures& Into,
                                                          TDrawTarget*) {
                                                   // The importer takes the project, not the
                                                   // collection, and the draw target is left unused, so
                                                   // this adapter does not ask for the new data to be
                                                   // shown. The .dgn one works the same way.
                                                   for (const std::string& file : Files) ImportOSM(Into.Project(), file);
                                               }}));
    // The DXF options belong to the project of the classes written.
    RegisterEntityExporter(".dxf", [](const std::string& FileName, TEntityIterator& It) {
        // An iterator may have no first class, so the null is passed on as a null project instead
        // of being dereferenced. With several classes, the first one decides whose options are
        // used.
        TGeoFeature* first = It.FirstFeatureClass();
        ExportDXFDlg(first ? first->Project() : nullptr, FileName, &It);
    });
    RegisterFileImporter(".dgn", KeepingTheProject(TFileImporter{false, [](const std::vector<std::string>& Files, TGeoFeatures& Into,
                                                          TDrawTarget*) {
                                                   for (const std::string& file : Files) ImportDGN(Into.Project(), file);
                                               }}));
    // The interchange and feature files go into the project's classes.
    RegisterFileImporter(".mif", KeepingTheProject(TFileImporter{true, [](const std::vector<std::string>& Files, TGeoFeatures& Into,
                                                         TDrawTarget*) {
                                                  // One prompts object serves all the files of this
                                                  // call and is destroyed with it, so the importer
                                                  // must not keep the pointer.
                                                  TDialogMIFPrompts prompts;
                                                  ImportMIF(Into.Project(), Files, &prompts);
                                              }}));
    RegisterFileImporter(".fea", KeepingTheProject(TFileImporter{true, [](const std::vector<std::string>& Files, TGeoFeatures& Into,
                                                         TDrawTarget*) {
                                                  TDialogFEAPrompts prompts;
                                                  ImportFEA(Into.Project(), Files, &prompts);
                                              }}));
    RegisterFileImporter(".e00", KeepingTheProject(TFileImporter{true, [](const std::vector<std::string>& Files, TGeoFeatures& Into,
                                                         TDrawTarget* DrawTarget) {
                                                  // P is the project of Into, already checked for null
                                                  // by the helper. Made points to the helper's local
                                                  // list, which lasts only for this import.
                                                  ImportIntoOpenProject(Into, DrawTarget, [&](TProject* P, auto* Made) {
                                                      // All the files go in together, so their classes are
                                                      // gathered in one list and shown in one step.
                                                      ImportE00(P, Files, Made);
                                                  });
                                              }}));
    RegisterFileImporter(".sdl", KeepingTheProject(TFileImporter{true, [](const std::vector<std::string>& Files, TGeoFeatures& Into,
                                                         TDrawTarget* DrawTarget) {
                                                  ImportIntoOpenProject(Into, DrawTarget, [&](TProject* P, auto* Made) {
                                                      ImportSDL(P, Files, Made);
                                                  });
                                              }}));
    RegisterFileImporter(".ntf", KeepingTheProject(TFileImporter{false, [](const std::vector<std::string>& Files, TGeoFeatures& Into,
                                                          TDrawTarget* DrawTarget) {
                                                   TDialogNTFPrompts prompts;
                                                   // Here the helper runs once per file, so each file's
                                                   // classes are shown before the next file is read:
                                                   // three files can mean three showings. The prompts
                                                   // object stands outside the loop and is shared by
                                                   // all of them.
                                                   for (const std::string& file : Files)
                                                       ImportIntoOpenProject(Into, DrawTarget, [&](TProject* P, auto* Made) {
                                                           ImportNTF(P, file, &prompts, Made);
                                                       });
                                               }}));
    // A network file is a project of its own: it opens beside the project it was chosen from,
    // whose classes it must not replace.
    RegisterFileImporter(".inp", TFileImporter{false, [](const std::vector<std::string>& Files, TGeoFeatures&,
                                                          TDrawTarget*) {
                                                   for (const std::string& file : Files) {
                                                       // Each file gets its own new project, so the
                                                       // collection passed in is not even named. Activation
                                                       // comes after the file is opened, and with several
                                                       // files the last one is activated last.
                                                       TProject* network = Projects().Add();
                                                       network->OpenEPANET(file);
                                                       network->Activate();
                                                   }
                                               }});
}

}  // namespace tarvik
