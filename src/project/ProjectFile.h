// The `.map` file of a project: its two forms on disk, the numbered backups beside it, and the
// crash-safe write. The project's own open and save operations (TProject::OpenMAP, Save,
// WriteProjectFile, SaveTemplate) are built on these.
//
// What must stay true:
// - a save never leaves a half-written `.map`: the new bytes reach the disk under a temporary
//   name in the same folder and only then take the project file's name;
// - reading never changes anything on disk.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TCustomProjection;
class TProject;
class TSymbolPicture;
namespace blockfiles {
class TIndexedFile;
}

// What later parts of the engine do for the project file: regenerate queries (all, or only
// those regenerated automatically on opening) and spatial indexes, drop temporary feature
// classes and entities before a save, check the feature classes while opening, and delete the
// displays that refer to projects whose references the user chose to remove. Unset hooks do
// nothing.
struct TProjectFileHooks {
    std::function<void(TProject& Project, bool OnlyAutoRegen)> RegenQueries;
    std::function<void(TProject& Project)> RegenIndexes;
    std::function<void(TProject& Project)> DropTemporaryFeatures;
    // Asks the feature classes of a project-database project whether they are empty; raising
    // there makes the opening rebuild the features index.
    std::function<void(TProject& Project)> CheckFeatureClasses;
    std::function<void(TProject& Project, const std::vector<std::string>& FileList)> RemoveReferences;
};
void SetProjectFileHooks(TProjectFileHooks Hooks);

// Opens the window that shows a primary project's splash picture while the project opens (the
// program installs it; it opens nothing while the program has no main window). The window stays
// Delay seconds (0 is 1.5, above 10 is 10), and after that, in whole seconds, until the function
// returned is called, which the opening does when it ends or fails. Modal (a project with a
// start-up plug-in) keeps the user out of the other windows meanwhile; the opening goes on
// either way. Without an opener no splash shows.
using TProjectSplashOpener =
    std::function<std::function<void()>(const TSymbolPicture& Picture, double Delay, bool Modal)>;
void SetProjectSplashOpener(TProjectSplashOpener Opener);

// The indexed stores of a ".wjp" project, open while the project is.
struct TWJPFiles {
    TWJPFiles();
    ~TWJPFiles();
    std::unique_ptr<blockfiles::TIndexedFile> Entities, Attributes, Index;
    // A scratch file of the opening in the system's temporary folder (empty: none).
    std::string TempFile;
};

// The coordinate-system dialog of a new project (installed by the dialog): true on OK with
// Chosen the chosen system (still owned by the dialog) and Method the name of its projection
// method. Without one the dialog counts as cancelled.
using TCoordSystemChooser = std::function<bool(TCustomProjection*& Chosen, std::string& Method)>;
void SetCoordSystemChooser(TCoordSystemChooser Chooser);

// The component stream ("TPF0" ...) held by the project file at Path: the plain form as it is,
// the compressed form ("MAP2", or first byte "M" and third byte "A") inflated from byte 4.
// Compressed tells which form was read. Raises EMapError on an unknown header or bad
// compressed data; Path is only used in the messages.
std::vector<uint8_t> ProjectStreamFromFileBytes(const std::string& Path, const std::vector<uint8_t>& Bytes,
                                                bool& Compressed);

// Keeps a copy of the project file at Location in the ".backup" folder beside it and returns
// the new backup number: the zero copy ("name.map.0") when the folder or that copy is missing,
// otherwise the next numbered copy ("name.map;N"), the oldest ones dropped so that at most ten
// numbered copies remain. Copies overwrite and ask Abort/Retry on failure.
int32_t MakeProjectBackup(const std::string& Location);

// The OS name of the logged-on user.
std::string OperatingSystemUserName();

}  // namespace tarvik
