// The project's own dialogs, reached through the windowed layer's handlers, and its entries in
// the design tree.
#include "project/Project.h"

#include "platform/rtl/InstalledHooks.h"
#include "project/ProjectList.h"

namespace tarvik {

namespace {

// The one set of handlers shared by all projects. Being a function-local static, it is built at
// first use, so handlers can be installed during static initialisation too.
TProjectDialogHandlers& InstalledProjectDialogs() {
    static TProjectDialogHandlers Handlers;
    return Handlers;
}

}  // namespace

// Replaces the whole set at once: a handler left empty in the new set switches its dialog off,
// whatever was installed before.
void SetProjectDialogHandlers(TProjectDialogHandlers Handlers) {
    NoteInstalled(__func__);
    InstalledProjectDialogs() = std::move(Handlers);
}

void TProject::InfoDlg() {
    if (InstalledProjectDialogs().Info) InstalledProjectDialogs().Info(*this);
}

void TProject::SettingsDlg() {
    if (InstalledProjectDialogs().Settings) InstalledProjectDialogs().Settings(*this);
}

// Callers have to expect null: it is the answer when no handler is installed.
TMapView* TProject::SelectViewDlg() {
    return InstalledProjectDialogs().SelectView ? InstalledProjectDialogs().SelectView(*this) : nullptr;
}

TNewStyle* TProject::SelectStyleDlg() {
    return InstalledProjectDialogs().SelectStyle ? InstalledProjectDialogs().SelectStyle(*this) : nullptr;
}

// The texts double as command keys: DesignPopupCommand compares them letter for letter, so a
// wording changed here must be changed there as well.
std::vector<std::string> TProject::DesignPopupItems() {
    std::vector<std::string> Items{"Activate"};
    if (FModified) Items.push_back("Save");
    Items.insert(Items.end(), {"Save as...", "Export structure...", "Save template...", "-"});
    if (!IsExternal()) Items.push_back("Close");
    Items.insert(Items.end(), {"-", "Information...", "Coordinate system...", "Settings...",
                               "Tools/Compress project file", "Tools/Regenerate indexes",
                               "Tools/Regenerate queries"});
    if (FMapVersion < 3.999) Items.push_back("Tools/Upgrade to Tarvik 5");
    return Items;
}

// A text that matches no branch, such as the separator "-", does nothing.
void TProject::DesignPopupCommand(const std::string& Item) {
    if (Item == "Activate") {
        Activate();
    } else if (Item == "Save") {
        Save();
    } else if (Item == "Save as...") {
        SaveAsDlg();
    } else if (Item == "Export structure...") {
        ExportStructureDlg();
    } else if (Item == "Save template...") {
        SaveTemplateDlg();
    } else if (Item == "Tools/Compress project file") {
        FCompress = !FCompress;
        Changed();
    } else if (Item == "Tools/Regenerate indexes") {
        RegenIndexes();
    } else if (Item == "Tools/Regenerate queries") {
        RegenQueries();
    } else if (Item == "Tools/Upgrade to Tarvik 5") {
        UpgradeTarvik4();
    } else if (Item == "Information...") {
        InfoDlg();
    } else if (Item == "Coordinate system...") {
        CoordSysDlg();
    } else if (Item == "Settings...") {
        SettingsDlg();
    } else if (Item == "Close") {
        // IsExternal is tested again because the command can be called without the menu having
        // offered it. CanClose runs next and may ask about saving, and a refusal keeps the project
        // in the list.
        if (!IsExternal() && CanClose()) Projects().Remove(this);
    }
}

}  // namespace tarvik
