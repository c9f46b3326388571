/*
 * Pins the numbers behind the map enumerations: the ordinal and identifier of chosen values, the
 * count of each enumeration, and the masks that sets build from those ordinals. The tests build on
 * each other, since a set stores ordinal n as bit n, and RemapStyleFlags takes such bits of
 * TFeatureType and returns a set of its own. A shifted ordinal would therefore change stored
 * numbers and masks alike.
 */
#include "core/MapConst.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvik {
namespace {

// Ordinals are what project files store: a guard on the last identifier of every enumeration
// and on a few inside catches an insertion or a reordering.
TEST(MapConst, OrdinalsAreTheFileFormat) {
    // count is want + 1 where the guarded identifier is the last one. It is larger for TQueryType,
    // TVAlign and TPluginOption, whose guarded identifiers have others after them: poCanvas is 8
    // of 11. Appending a value to an enumeration changes only its count, while inserting one
    // before the guarded identifier changes the ordinal too.
    struct Case {
        int ord;
        std::string_view name;
        int want;
        size_t count, wantCount;
    } cases[] = {
        {Ord(TCapability::capSaveAs), EnumName(TCapability::capSaveAs), 11, EnumCount<TCapability>(), 12},
        {Ord(TDisplayWhen::dwUndetermined), EnumName(TDisplayWhen::dwUndetermined), 3, EnumCount<TDisplayWhen>(), 4},
        {Ord(TFeatureType::ftUndetermined), EnumName(TFeatureType::ftUndetermined), 7, EnumCount<TFeatureType>(), 8},
        {Ord(TFeatureType5::ft5Raster), EnumName(TFeatureType5::ft5Raster), 3, EnumCount<TFeatureType5>(), 4},
        {Ord(TQueryType::qtQueries), EnumName(TQueryType::qtQueries), 5, EnumCount<TQueryType>(), 8},
        {Ord(TSpecialType::stPosition), EnumName(TSpecialType::stPosition), 10, EnumCount<TSpecialType>(), 11},
        {Ord(TLinkType::ltManyToMany), EnumName(TLinkType::ltManyToMany), 3, EnumCount<TLinkType>(), 4},
        {Ord(TCursorOption::coFetchNone), EnumName(TCursorOption::coFetchNone), 4, EnumCount<TCursorOption>(), 5},
        {Ord(TTextBkStyle::tsBox), EnumName(TTextBkStyle::tsBox), 4, EnumCount<TTextBkStyle>(), 5},
        {Ord(TVAlign::vaBaseline), EnumName(TVAlign::vaBaseline), 2, EnumCount<TVAlign>(), 4},
        {Ord(THAlign::haRight), EnumName(THAlign::haRight), 2, EnumCount<THAlign>(), 3},
        {Ord(TPaperUnits::puPix), EnumName(TPaperUnits::puPix), 3, EnumCount<TPaperUnits>(), 4},
        {Ord(TGroupType::gtHour), EnumName(TGroupType::gtHour), 6, EnumCount<TGroupType>(), 7},
        {Ord(TIntervalType::itUser), EnumName(TIntervalType::itUser), 3, EnumCount<TIntervalType>(), 4},
        {Ord(TDupAction::dupSkip), EnumName(TDupAction::dupSkip), 5, EnumCount<TDupAction>(), 6},
        {Ord(TZoomBoxStyle::zbSolid), EnumName(TZoomBoxStyle::zbSolid), 1, EnumCount<TZoomBoxStyle>(), 2},
        {Ord(TZoomBoxType::zbRadius), EnumName(TZoomBoxType::zbRadius), 1, EnumCount<TZoomBoxType>(), 2},
        {Ord(TCoordDisplayFormat::csDMS), EnumName(TCoordDisplayFormat::csDMS), 3, EnumCount<TCoordDisplayFormat>(), 4},
        {Ord(TSelectionOperator::soExclude), EnumName(TSelectionOperator::soExclude), 3, EnumCount<TSelectionOperator>(), 4},
        {Ord(TContainedByMode::cbLargest), EnumName(TContainedByMode::cbLargest), 2, EnumCount<TContainedByMode>(), 3},
        {Ord(TPluginOption::poCanvas), EnumName(TPluginOption::poCanvas), 8, EnumCount<TPluginOption>(), 11},
        {Ord(TGridType::gtLL), EnumName(TGridType::gtLL), 2, EnumCount<TGridType>(), 3},
    };
    for (const Case& c : cases) {
        // The name serves only as the message, so a failure tells which enumeration moved.
        EXPECT_EQ(c.ord, c.want) << c.name;
        EXPECT_EQ(c.count, c.wantCount) << c.name;
    }
    TPluginOption p{};
    // The check on the next line reads p, which means nothing unless the name was found, so a
    // failed lookup ends the test.
    ASSERT_TRUE(EnumFromName("poReserved4", p));
    EXPECT_EQ(Ord(p), 10);
    EXPECT_FALSE(EnumFromName("poreserved4", p)) << "identifiers are stored exactly";
    // TGridType has the ordinals 0 to 2, so 3 is the first one past the end. It must give an empty
    // name.
    EXPECT_EQ(EnumName(static_cast<TGridType>(3)), "");

    // The registry streams enumerated properties by the same identifiers.
    EXPECT_EQ(GetEnumName(EnumTypeInfo<TFeatureType>(), 7), "ftUndetermined");
    EXPECT_EQ(EnumTypeInfo<TFeatureType>().Name, "TFeatureType");
    // The registry is checked in both directions: from ordinal to identifier above, from
    // identifier to ordinal here.
    EXPECT_EQ(GetEnumValue(EnumTypeInfo<TGridType>(), "gtLL"), 2);
}

TEST(MapConst, SetsAreBitMasksOfOrdinals) {
    // The first identifier has ordinal 0 and so the mask 1; ft5Raster has ordinal 3 and so 8.
    EXPECT_EQ((TFeatureTypes5{TFeatureType5::ft5Points}).Mask(), 1u);
    EXPECT_EQ((TFeatureTypes5{TFeatureType5::ft5Raster}).Mask(), 8u);
    // capSaveAs has ordinal 11, which is 0x800, and capOpen adds 0x2 for ordinal 1.
    EXPECT_EQ((TCapabilities{TCapability::capOpen, TCapability::capSaveAs}).Mask(), 0x802u);
    // 0x101 sets bits 0 and 8. Bit 8 is poCanvas, whose ordinal the first test pins, and poMenu's
    // bit stays clear.
    TPluginOptions opts = TPluginOptions::FromMask(0x101);
    EXPECT_TRUE(opts.Contains(TPluginOption::poLocator));
    EXPECT_TRUE(opts.Contains(TPluginOption::poCanvas));
    EXPECT_FALSE(opts.Contains(TPluginOption::poMenu));
}

TEST(MapConst, RemapStyleFlags) {
    // The highest ordinal, ftUndetermined, is 7, so a byte has exactly one bit for each of the
    // eight kinds. The shift yields an int, hence the cast.
    auto bit = [](TFeatureType t) { return static_cast<uint8_t>(1u << Ord(t)); };
    // Several kinds share a result bit or have none: text and symbol together give 1, lines give
    // 2, area and picture together give 12, and network, OLE and undetermined give 0. All bits set
    // therefore give 1 + 2 + 12 = 15.
    struct Case {
        uint8_t kinds;
        uint64_t want;
    } cases[] = {
        {uint8_t(bit(TFeatureType::ftText) | bit(TFeatureType::ftSymbol)), 1},
        {uint8_t(bit(TFeatureType::ftArea) | bit(TFeatureType::ftPicture)), 12},
        {bit(TFeatureType::ftNetwork), 0},
        {uint8_t(bit(TFeatureType::ftOLE) | bit(TFeatureType::ftUndetermined)), 0},
        {bit(TFeatureType::ftLines), 2},
        {0xFF, 15},
    };
    // Without the cast to int a failure would print the byte as a character.
    for (const Case& c : cases) EXPECT_EQ(RemapStyleFlags(c.kinds).Mask(), c.want) << int(c.kinds);
}

}  // namespace
}  // namespace tarvik
