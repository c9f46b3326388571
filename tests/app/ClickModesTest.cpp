/*
 * Checks the rules for the map's click modes as plain function calls, without a window. One test
 * runs a table of modes and held keys through ModifiedClickMode; the other looks at the cursor,
 * hint, visible-area limit and required right that belong to a mode. The tables name the failing
 * mode by its number.
 */
#include "app/ClickModes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

// The rows show how the keys combine. The middle button wins over everything and pans. Ctrl picks
// the variant ending in 2, Shift turns Inside into Intersect, and Alt turns tagging into untagging
// unless Ctrl is held too. Keys without a meaning for a mode leave it alone, as with cmZoomIn.
TEST(ClickModeTest, ModifiedModeTable) {
    using M = TClickMode;
    struct Case {
        M Mode;
        bool Ctrl, Shift, Alt, Middle;
        M Expected;
    };
    const std::vector<Case> cases = {
        {M::cmTagInsideRect, true, false, false, false, M::cmTagInsideRect2},
        {M::cmTagInsideRect, true, true, false, false, M::cmTagIntersectRect2},
        {M::cmTagInsideRect, false, true, false, false, M::cmTagIntersectRect},
        {M::cmTagInsideRect, false, false, true, false, M::cmUntagInsideRect},
        {M::cmTagInsideRect, true, false, true, false, M::cmTagInsideRect2},  // Alt with Ctrl
        {M::cmTagInsideRect, true, true, true, true, M::cmPan},                // middle button
        {M::cmTag, true, false, false, false, M::cmTag2},
        {M::cmTag, false, true, false, false, M::cmTag},
        {M::cmTag2, false, false, true, false, M::cmUntag},
        {M::cmTagIntersectRad2, false, false, true, false, M::cmUntagIntersectRad},
        {M::cmTagInsideRad, false, true, true, false, M::cmUntagIntersectRad},
        {M::cmTagInsidePoly, true, true, false, false, M::cmTagIntersectPoly2},
        {M::cmTagIntersectPoly, true, false, false, false, M::cmTagIntersectPoly2},
        {M::cmUntagInsideRect, true, true, false, false, M::cmUntagInsideRect},
        {M::cmScreenline, true, false, false, false, M::cmScreenline2},
        {M::cmScreenline3, false, false, true, false, M::cmScreenline},
        {M::cmScreenline2, false, false, true, false, M::cmScreenline},
        {M::cmZoomIn, true, true, true, false, M::cmZoomIn},
        {M::cmCapture, false, false, false, true, M::cmPan},
    };
    // The message prints the mode's number and the four flags as digits, so "1000" after the
    // number means Ctrl alone.
    for (const Case& c : cases)
        EXPECT_EQ(ModifiedClickMode(c.Mode, c.Ctrl, c.Shift, c.Alt, c.Middle), c.Expected)
            << static_cast<int>(c.Mode) << " " << c.Ctrl << c.Shift << c.Alt << c.Middle;
}

TEST(ClickModeTest, CursorsHintsLimitsAndRights) {
    EXPECT_EQ(ClickModeCursor(TClickMode::cmTag, false), 101);
    EXPECT_EQ(ClickModeCursor(TClickMode::cmTag, true), 108);
    EXPECT_EQ(ClickModeCursor(TClickMode::cmUntag, true), 151);
    EXPECT_EQ(ClickModeCursor(TClickMode::cmZoomIn, true), 104);
    EXPECT_EQ(ClickModeCursor(TClickMode::cmIndicate, false), CrossCursor);
    EXPECT_EQ(ClickModeCursor(TClickMode::cmMeasure, false), 140);
    EXPECT_EQ(std::string(ClickModeInfo(TClickMode::cmTag).Hint),
              "Click to tag; Ctrl+click multi-selects; Right-click to zoom out; Wheel/middle-click to pan; "
              "Right-click & hold for menu");
    EXPECT_EQ(ClickModeInfo(TClickMode::cmTagInsideRad).Hint, ClickModeInfo(TClickMode::cmTagInsideRect).Hint);
    int limited = 0;
    // Each true adds 1, and the casts rely on the modes being numbered from 0 without gaps.
    // Exactly five modes must be exempt from the limit, so adding a sixth such mode means changing
    // the 5 below.
    for (int i = 0; i < ClickModeCount; ++i) limited += LimitsVisibleRect(static_cast<TClickMode>(i));
    EXPECT_EQ(limited, ClickModeCount - 5);

    // Both are filled in by ClickModeRight through references and are reused from case to case.
    TCapability right{};
    const char* refusal = nullptr;
    struct Case {
        TClickMode Mode;
        bool Needs;
        TCapability Right;
    };
    const std::vector<Case> cases = {
        {TClickMode::cmCapture, true, TCapability::capAddGeo},
        {TClickMode::cmCaptureImage, true, TCapability::capAddGeo},
        {TClickMode::cmEdit, true, TCapability::capEditGeo},
        {TClickMode::cmDrag, true, TCapability::capEditGeo},
        {TClickMode::cmRotate, true, TCapability::capEditGeo},
        {TClickMode::cmPan, false, TCapability::capAuthor},
        {TClickMode::cmMeasure, false, TCapability::capAuthor},
    };
    for (const Case& c : cases) {
        // The answer says whether the mode needs a right at all. Where it is false, the Right
        // column of the table is a mere filler and is not compared.
        ASSERT_EQ(ClickModeRight(c.Mode, right, refusal), c.Needs) << static_cast<int>(c.Mode);
        if (c.Needs) {
            EXPECT_EQ(right, c.Right);
        }
    }
    // The refusal text is compared by its characters, not by its address.
    ClickModeRight(TClickMode::cmCapturePoint, right, refusal);
    EXPECT_STREQ(refusal, "The security feature of this map indicates that the current user may not capture features.");
}

}  // namespace
}  // namespace tarvik
