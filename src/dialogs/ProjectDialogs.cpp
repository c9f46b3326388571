/*
 * Backs two dialogs that copy a project's properties into plain fields, let them be edited and
 * write them back. SetProject must come first, since it stores the project pointer and fills the
 * fields. Ok answers an empty string for no error, which a read-only dialog also gives although it
 * wrote nothing. Edits wait for Ok, except a chosen selection style, which goes to the project at
 * once.
 */
#include "dialogs/ProjectDialogs.h"

#include "crs/LatLonProjection.h"
#include "crs/Projections.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvik {

namespace {

// Date and time text in the user's short date order (day, month and year as the short date
// format orders them), then hours, minutes and optional seconds; an optional AM/PM suffix.
bool ParseDateTimeText(const std::string& Text, TDateTime& Value) {
    const TFormatSettings& S = FormatSettings();
    std::vector<int> Numbers;
    std::string Rest;
    for (size_t i = 0; i < Text.size();) {
        if (std::isdigit(static_cast<unsigned char>(Text[i]))) {
            size_t End = i;
            while (End < Text.size() && std::isdigit(static_cast<unsigned char>(Text[End]))) ++End;
            // At most six digits keep stoi within the range of int; a longer run makes the text
            // invalid.
            if (End - i > 6) return false;
            Numbers.push_back(std::stoi(Text.substr(i, End - i)));
            i = End;
        } else {
            // Only letters are kept from the other characters, so any separators will do between
            // the numbers.
            if (std::isalpha(static_cast<unsigned char>(Text[i]))) Rest += static_cast<char>(std::toupper(Text[i]));
            ++i;
        }
    }
    if (Numbers.size() < 3 || Numbers.size() > 6) return false;
    int Year = 0, Month = 0, Day = 0;
    int Position = 0;
    char Last = 0;
    // Repeated letters count once and separators are skipped. With d/m/yyyy, the text 3/4/25 2:05
    // PM gives day 3, month 4 and, after the step below, year 2025.
    for (char C : LowerCase(S.ShortDateFormat)) {
        if ((C != 'y' && C != 'm' && C != 'd') || C == Last) continue;
        Last = C;
        if (Position > 2) break;
        (C == 'y' ? Year : C == 'm' ? Month : Day) = Numbers[Position++];
    }
    if (Year < 100) Year += 2000;
    int Hour = Numbers.size() > 3 ? Numbers[3] : 0, Minute = Numbers.size() > 4 ? Numbers[4] : 0;
    const int Second = Numbers.size() > 5 ? Numbers[5] : 0;
    if (!Rest.empty()) {
        // 2 PM becomes 14, 12 PM stays 12 and 12 AM becomes 0. Letters that match neither suffix
        // make the text invalid.
        if (Rest == UpperCase(S.TimePMString) && Hour < 12) Hour += 12;
        else if (Rest == UpperCase(S.TimeAMString) && Hour == 12) Hour = 0;
        else if (Rest != UpperCase(S.TimeAMString) && Rest != UpperCase(S.TimePMString)) return false;
    }
    TDateTime DatePart = 0, TimePart = 0;
    // The encoders refuse impossible parts such as month 13. Value is assigned only after both
    // succeed, so the caller's date survives a failure.
    if (!TryEncodeDate(Year, Month, Day, DatePart) || !TryEncodeTime(Hour, Minute, Second, 0, TimePart)) return false;
    Value = DatePart + TimePart;
    return true;
}

}  // namespace

void TProjectInfoModel::SetProject(TProject* Project) {
    FProject = Project;
    Name = Project->Name();
    // An unnamed project shows its file name without the extension, and Ok then stores that text
    // as the name unless it was edited.
    if (Name.empty()) Name = std::filesystem::path(Project->Location()).stem().string();
    ReadOnly = !Project->CapabilitySupported(TCapability::capAuthor);
    Description = Project->Description();
    AuthorInfo = Project->AuthorInfo();
    VersionInfo = Project->VersionInfo();
    ModifyDate = DateTimeToStr(Project->ModifyDate());
    ModifiedBy = Project->ModifiedBy();
}

std::string TProjectInfoModel::Ok() {
    if (ReadOnly) return {};
    // The shown text keeps the stored value to the millisecond.
    TDateTime Date = FProject->ModifyDate();
    if (Trim(ModifyDate) != DateTimeToStr(Date) && !ParseDateTimeText(Trim(ModifyDate), Date)) return "'" + Trim(ModifyDate) + "' is not a valid date and time for \"Last modified on:\"";
    FProject->SetName(Name);
    FProject->SetDescription(Description);
    FProject->SetAuthorInfo(AuthorInfo);
    FProject->SetVersionInfo(VersionInfo);
    FProject->SetModifyDate(Date);
    FProject->SetModifiedBy(ModifiedBy);
    return {};
}

void TProjectSettingsModel::SetProject(TProject* Project) {
    FProject = Project;
    ReadOnly = !Project->CapabilitySupported(TCapability::capAuthor);
    AccuracyText = FloatToStr(Project->Accuracy());
    Decimals = Project->Decimals();
    TCustomProjection* Proj = Project->Projection();
    TCustomProjection* Proj2 = Project->Projection2();
    // Format 0 is offered unless the projection is latitude and longitude. Even then it is offered
    // when a second projection exists that is neither non-earth nor latitude and longitude.
    FormatEnabled[0] = !dynamic_cast<TLatLonProjection*>(Proj) ||
                       (Proj2 && !dynamic_cast<TNonEarthProjection*>(Proj2) && !dynamic_cast<TLatLonProjection*>(Proj2));
    const bool Spheroid = dynamic_cast<TSpheroidProjection*>(Proj) != nullptr;
    for (int i = 1; i < 4; ++i) FormatEnabled[i] = Spheroid;
    Format = static_cast<int>(Project->CoordDisplayFormat());
    // A stored format 0 that cannot be offered is shown as 1, and Ok writes that back.
    if (Format == 0 && !FormatEnabled[0]) Format = 1;
    DefaultSelectStyle = Project->SelectStyle() == nullptr;
    DelayedOpenExternal = Project->DelayedOpenExternal();
}

void TProjectSettingsModel::FormatChosen(int Index) {
    Format = Index;
    static constexpr int Usual[4] = {0, 7, 6, 4};
    // Index must be 0 to 3. The first entry of Usual is never read, as format 0 takes the
    // project's own NumScale; format 3, for example, gives 4 decimals.
    Decimals = Index == 0 ? FProject->NumScale() : Usual[Index];
}

void TProjectSettingsModel::SelectStyleChosen(TNewStyle* Style) {
    if (!Style || ReadOnly) return;
    FProject->SetSelectStyle(Style);
    // Without this, Ok would set the style just chosen back to null.
    DefaultSelectStyle = false;
}

std::string TProjectSettingsModel::Ok() {
    if (ReadOnly) return {};
    double Accuracy = 0;
    if (!TryStrToFloat(Trim(AccuracyText), Accuracy))
        return "'" + Trim(AccuracyText) + "' is not a valid number for \"Numerical accuracy:\"";
    FProject->SetAccuracy(Accuracy);
    FProject->SetDecimals(Decimals);
    // With no format chosen (-1) the project keeps the one it has.
    if (Format >= 0) FProject->SetCoordDisplayFormat(static_cast<TCoordDisplayFormat>(Format));
    if (DefaultSelectStyle) FProject->SetSelectStyle(nullptr);
    FProject->SetDelayedOpenExternal(DelayedOpenExternal);
    return {};
}

}  // namespace tarvik
