// Coordinates as the XML exchange files write them: what text is a number, which numbers are
// out of a double's range at either end, and the one message for a number that is not finite.
#include "formats/CoordinateText.h"

#include "support/RaisedMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace tarvik {
namespace {

TEST(CoordinateText, NumbersAndTheirRange) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        std::string Text;
        std::optional<double> Value;  // NaN for "nan"
    } cases[] = {
        {" +10.25\n", 10.25},
        {"-0.5e1", -5.0},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1" + std::string(400, '0'), inf},
        {"0." + std::string(400, '0') + "1e+10", 0.0},  // still below the smallest
        {"1e-400", 0.0},
        {"0." + std::string(400, '0') + "1", 0.0},
        {"123" + std::string(400, '0') + "e-390", 1.23e12},  // in range: read as written
        {"inf", inf},
        {"nan", std::numeric_limits<double>::quiet_NaN()},
        {"10,5", std::nullopt},
        {"x", std::nullopt},
        {"", std::nullopt},
        {"1e", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.size() > 40 ? c.Text.substr(0, 20) + "..." + c.Text.substr(c.Text.size() - 10) : c.Text);
        const std::optional<double> v = CoordinateNumber(c.Text);
        ASSERT_EQ(v.has_value(), c.Value.has_value());
        if (!v) continue;
        if (std::isnan(*c.Value))
            EXPECT_TRUE(std::isnan(*v));
        else
            EXPECT_DOUBLE_EQ(*v, *c.Value);
    }
}

TEST(CoordinateText, ANumberThatIsNotFiniteIsRefusedNamingFileAndLine) {
    EXPECT_EQ(FiniteCoordinate(-12.5, "a.kml", 3), -12.5);
    for (const double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(RaisedMessage([&] { FiniteCoordinate(v, "/data/a.kml", 7); }),
                  "Cannot import /data/a.kml: the coordinate at line 7 is not a finite number");
}

}  // namespace
}  // namespace tarvik
