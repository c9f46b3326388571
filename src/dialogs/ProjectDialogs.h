// The project information and project options dialogs apart from their windows. Both check
// their input before writing anything and need the author right to change the project.
#pragma once

#include "core/MapConst.h"

#include <array>
#include <string>

namespace tarvik {

class TNewStyle;
class TProject;

class TProjectInfoModel {
public:
    void SetProject(TProject* Project);
    std::string Name, Description, AuthorInfo, VersionInfo, ModifyDate, ModifiedBy;
    bool ReadOnly = true;
    // Writes the texts; "" on success, else the error (nothing written). A read-only dialog
    // writes nothing.
    std::string Ok();

private:
    TProject* FProject = nullptr;
};

class TProjectSettingsModel {
public:
    void SetProject(TProject* Project);
    // csXY, csDD, csDM, csDMS.
    std::array<bool, 4> FormatEnabled{true, true, true, true};
    int Format = -1;  // the chosen radio; -1 none
    int Decimals = 3;
    std::string AccuracyText;
    bool DefaultSelectStyle = true, DelayedOpenExternal = false;
    bool ReadOnly = true;
    // Choosing a format by hand puts its usual number of decimals.
    void FormatChosen(int Index);
    // The "..." answer: becomes the project's selection style at once.
    void SelectStyleChosen(TNewStyle* Style);
    std::string Ok();

private:
    TProject* FProject = nullptr;
};

}  // namespace tarvik
