// The project information and options dialogs without their windows.
#include "dialogs/ProjectDialogs.h"

#include "crs/Projections.h"
#include "project/Project.h"
#include "project/Users.h"
#include "symbology/Style.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvik {
namespace {

// A project with an author logged on, or (Author false) a user without the author right.
struct TProjectFixture {
    TProject* P = new TProject;
    // Logging on here settles what the models find when they load the project: with the author
    // right ReadOnly is false, without it true.
    explicit TProjectFixture(bool Author = true) {
        P->SetIsOpen(true);
        TUser* U = P->Users()->Add("ann", "secret");
        U->SetCapabilities(Author ? TCapabilities{TCapability::capAuthor} : TCapabilities{TCapability::capOpen});
        P->SetUser("ann", "secret");
    }
    ~TProjectFixture() { TProject::Release(P); }
};

TEST(ProjectSettings, FormatsBringTheirUsualDecimals) {
    TProjectFixture F;
    auto LL = CreateProjectionByName(F.P, "Latitude/Longitude");
    F.P->SetProjection(LL.get());
    auto TM = CreateProjectionByName(F.P, "Transverse Mercator");
    F.P->SetProjection2(TM.get());
    F.P->SetDecimals(2);
    F.P->SetCoordDisplayFormat(TCoordDisplayFormat::csDMS);
    TProjectSettingsModel M;
    M.SetProject(F.P);
    // Loading shows the project's own two decimals. The usual number for a format comes in when
    // the user picks one.
    EXPECT_EQ(M.Decimals, 2);
    EXPECT_EQ(M.FormatEnabled, (std::array<bool, 4>{true, true, true, true}));
    struct TCase {
        int Format;
        int Decimals;
    };
    // One model runs through the cases, so a choice has to replace the decimals the one before it
    // brought. Format 0 comes last because it takes its decimals from the project and leaves XY as
    // the format that Ok writes.
    for (const TCase& C : {TCase{1, 7}, TCase{2, 6}, TCase{3, 4}, TCase{0, F.P->NumScale()}}) {
        M.FormatChosen(C.Format);
        EXPECT_EQ(M.Decimals, C.Decimals) << C.Format;
    }
    M.AccuracyText = "0.01";
    ASSERT_EQ(M.Ok(), "");
    EXPECT_EQ(F.P->CoordDisplayFormat(), TCoordDisplayFormat::csXY);
}

TEST(ProjectSettings, LatLonSecondSystemForbidsXY) {
    TProjectFixture F;
    auto LL = CreateProjectionByName(F.P, "Latitude/Longitude");
    auto LL2 = CreateProjectionByName(F.P, "Latitude/Longitude");
    F.P->SetProjection(LL.get());
    F.P->SetProjection2(LL2.get());
    F.P->SetCoordDisplayFormat(TCoordDisplayFormat::csXY);
    TProjectSettingsModel M;
    M.SetProject(F.P);
    // With degrees in both systems there is nothing to show as XY, so the stored XY format falls
    // back to entry 1.
    EXPECT_FALSE(M.FormatEnabled[0]);
    EXPECT_EQ(M.Format, 1);  // shown as decimal degrees
}

TEST(ProjectSettings, BadAccuracyWritesNothing) {
    TProjectFixture F;
    F.P->SetDecimals(3);
    TProjectSettingsModel M;
    M.SetProject(F.P);
    M.Decimals = 5;
    M.AccuracyText = "fine";
    // Ok returns the text of an error, or an empty one on success. The accuracy is read before
    // anything is written, so the valid 5 decimals are held back too and the project keeps 3.
    EXPECT_NE(M.Ok().find("Numerical accuracy:"), std::string::npos);
    EXPECT_EQ(F.P->Decimals(), 3);
}

TEST(ProjectSettings, OpeningTheOptionsLeavesTheProjectUnmodified) {
    TProjectFixture F;
    auto TM = CreateProjectionByName(F.P, "Transverse Mercator");
    F.P->SetProjection(TM.get());
    // Setting the projection belongs to the preparation, so the flag is cleared here to make later
    // changes count from zero.
    F.P->SetModified(false);
    // The style must be missing at this point, or the checks below would not show that loading
    // creates it.
    ASSERT_EQ(F.P->NewStyles()->GetByName("Default selection"), nullptr);
    TProjectSettingsModel M;
    M.SetProject(F.P);
    EXPECT_FALSE(F.P->Modified()) << "reading the selection style made the standard one quietly";
    EXPECT_NE(F.P->NewStyles()->GetByName("Default selection"), nullptr);
    EXPECT_NE(F.P->HighlightStyle(), nullptr);
    EXPECT_FALSE(F.P->Modified());
    ASSERT_EQ(M.Ok(), "");
    // Picks a number that differs from the present one, whatever Ok has written, so the call is a
    // real change.
    F.P->SetDecimals(F.P->Decimals() == 5 ? 6 : 5);
    EXPECT_TRUE(F.P->Modified()) << "a real edit still counts";
}

TEST(ProjectDialogs, WithoutTheAuthorRightNothingChanges) {
    TProjectFixture F(false);
    F.P->SetDescription("Old");
    TProjectInfoModel Info;
    Info.SetProject(F.P);
    EXPECT_TRUE(Info.ReadOnly);
    Info.Description = "New";
    // An empty answer here does not mean that something was saved: a read-only model skips the
    // writing without an error.
    EXPECT_EQ(Info.Ok(), "");
    EXPECT_EQ(F.P->Description(), "Old");
    TProjectSettingsModel Settings;
    Settings.SetProject(F.P);
    EXPECT_TRUE(Settings.ReadOnly);
    Settings.Decimals = 9;
    Settings.Ok();
    EXPECT_NE(F.P->Decimals(), 9);
}

TEST(ProjectDialogs, InformationRoundTripsItsDate) {
    TProjectFixture F;
    F.P->SetLocation("/maps/harbour.map");
    F.P->SetModifyDate(45000.5);
    TProjectInfoModel Info;
    Info.SetProject(F.P);
    EXPECT_FALSE(Info.ReadOnly);
    // The name is the file name of the location, without folder and extension.
    EXPECT_EQ(Info.Name, "harbour");
    Info.AuthorInfo = "Survey team";
    ASSERT_EQ(Info.Ok(), "");
    // The date passes through the model as text, and its half day must survive the way there and
    // back.
    EXPECT_EQ(F.P->ModifyDate(), 45000.5);
    EXPECT_EQ(F.P->AuthorInfo(), "Survey team");
    // One unreadable date holds back the whole dialog, including the valid author text set next to
    // it.
    Info.ModifyDate = "yesterday";
    Info.AuthorInfo = "Nobody";
    EXPECT_NE(Info.Ok().find("Last modified on:"), std::string::npos);
    EXPECT_EQ(F.P->AuthorInfo(), "Survey team");
}

}  // namespace
}  // namespace tarvik
