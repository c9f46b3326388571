/*
 * Works out the scale of the About window, gathers a project's descriptive texts and holds the
 * quick-start choice. That choice is a list index plus a new-project flag: Load, ListClick and
 * ClearList keep the index inside the list, Action weighs both, and SelectedPath and Execute
 * follow its verdict.
 */
#include "app/AboutFormsLogic.h"

#include "features/GeoFeatures.h"
#include "platform/rtl/DateUtils.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "project/RecentProjects.h"

#include <filesystem>

namespace tarvik {

int IntroScaleNumerator(int PixelsPerInch, int FormWidth, int ScreenWidth) {
    // Nothing shrinks below the design size here, even on a narrow screen.
    if (PixelsPerInch <= 96) return 96;
    const int64_t Wide = int64_t(PixelsPerInch) * FormWidth / 96;
    // At 144 per inch a form of 642 needs 963 pixels. On a screen of 800 the result is 800 * 144 /
    // 963 = 119, rounded down, which makes the form about 795 wide.
    if (Wide > ScreenWidth && Wide > 0) return static_cast<int>(int64_t(ScreenWidth) * PixelsPerInch / Wide);
    return PixelsPerInch;
}

TAboutMapFields AboutMapFields(TProject& Project) {
    TAboutMapFields Fields;
    Fields.ProjectName = Project.Name();
    if (Fields.ProjectName.empty()) Fields.ProjectName = std::filesystem::path(Project.Location()).stem().string();
    Fields.Description = Project.Description();
    Fields.AuthorInfo = Project.AuthorInfo();
    Fields.VersionInfo = Project.VersionInfo();
    // A project never saved has no date worth showing (day 0 is the last century's end).
    if (Project.ModifyDate() != 0) Fields.LastModifyDate = DateTimeToStr(Project.ModifyDate());
    Fields.LastModifyUser = Project.ModifiedBy();
    if (TGeoFeatures* Classes = Project.GeoFeatures()) Fields.EntityCount = Classes->GetEntityCount();
    return Fields;
}

const char* const TQuickStartLogic::BrowseItem = "Browse for .map...";

void TQuickStartLogic::Load() {
    FItems.assign(1, BrowseItem);
    if (FRecent)
        for (int i = FRecent->Count() - 1; i >= 0; --i) FItems.push_back(FRecent->GetItem(i)->Path);
    FItemIndex = FItems.size() >= 2 && FRecent && FRecent->UseCount() >= 3 ? 1 : 0;
}

void TQuickStartLogic::ListClick(int Index) {
    // An index outside the list keeps the old selection, but the new-project flag is still
    // cleared.
    if (Index >= 0 && Index < static_cast<int>(FItems.size())) FItemIndex = Index;
    FNewProject = false;
}

void TQuickStartLogic::ClearList() {
    FItems.assign(1, BrowseItem);
    FItemIndex = 0;
    if (FRecent) FRecent->Clear();
}

TQuickStartLogic::TAction TQuickStartLogic::Action() const {
    // The flag wins over any selected path.
    if (FNewProject) return qaNew;
    return FItemIndex > 0 ? qaOpen : qaBrowse;
}

std::string TQuickStartLogic::SelectedPath() const {
    return Action() == qaOpen ? FItems[static_cast<size_t>(FItemIndex)] : std::string();
}

TProject* TQuickStartLogic::Execute(TProjects& List) const {
    switch (Action()) {
        case qaNew:
            return List.NewDlg();
        case qaOpen:
            return List.AddLocation(SelectedPath(), false, "");
        case qaBrowse:
            break;
    }
    return List.AddDlg();
}

}  // namespace tarvik
