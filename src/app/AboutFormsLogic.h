// What the splash/About window, the About box of a map and the quick-start dialog decide,
// kept apart from their windows so it runs without a screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

class TProject;
class TProjects;
class TRecentProjects;

// The splash window is drawn for 96 pixels per inch and is not scaled by the toolkit. On a
// denser screen it grows by PixelsPerInch / 96, but never beyond the screen's width: returns
// the numerator of the factor over 96.
int IntroScaleNumerator(int PixelsPerInch, int FormWidth, int ScreenWidth);

// The texts of the About box of a map, as the project holds them.
struct TAboutMapFields {
    std::string ProjectName;  // the name, else the file name of the location without extension
    std::string Description;
    std::string LastModifyDate;  // in the user's format; empty when never saved
    std::string LastModifyUser;
    std::string AuthorInfo;
    std::string VersionInfo;
    int64_t EntityCount = 0;  // over all feature classes
};
TAboutMapFields AboutMapFields(TProject& Project);

class TQuickStartLogic {
public:
    enum TAction { qaNew, qaOpen, qaBrowse };
    static const char* const BrowseItem;

    // Recent may be null (no list: only the browse item).
    explicit TQuickStartLogic(TRecentProjects* Recent) : FRecent(Recent) {}

    // The browse item, then the recent projects newest first; the newest is preselected when
    // it was opened at least three times in a row, else the browse item.
    void Load();
    const std::vector<std::string>& Items() const { return FItems; }
    int ItemIndex() const { return FItemIndex; }
    // A click on the list: also chooses "open an existing project".
    void ListClick(int Index);
    bool NewProject() const { return FNewProject; }
    void SetNewProject(bool Value) { FNewProject = Value; }
    // Keeps only the browse item and forgets the recent projects (in the settings store too).
    void ClearList();

    TAction Action() const;
    // The path of the chosen project (empty unless Action is qaOpen).
    std::string SelectedPath() const;
    // Runs the chosen action on List: the new-project dialog, the open of the chosen path or
    // the file dialog. The resulting project, or null when the user cancelled.
    TProject* Execute(TProjects& List) const;

private:
    TRecentProjects* FRecent;
    std::vector<std::string> FItems{BrowseItem};
    int FItemIndex = 0;
    bool FNewProject = false;
};

}  // namespace tarvik
