#include "platform/rtl/ScopeGuard.h"

#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tarvik {
namespace {

// The work of one scope: a guard appends "c" to the log, then the work throws or not, then the
// caller sees what came out.
std::string LeaveScope(bool fail, std::string& log) {
    try {
        TScopeGuard cleanUp([&] { log += "c"; });
        log += "w";
        if (fail) throw EConvertError("work failed");
        log += "k";
    } catch (const Exception& e) {
        return e.Message();
    }
    return "none";
}

TEST(ScopeGuardTest, CleansUpOnceOnEitherExitAndLetsTheErrorThrough) {
    struct Case {
        bool fail;
        const char* log;
        const char* error;
    };
    for (const Case& c : {Case{false, "wkc", "none"}, Case{true, "wc", "work failed"}}) {
        std::string log;
        EXPECT_EQ(LeaveScope(c.fail, log), c.error);
        EXPECT_EQ(log, c.log);
    }
}

TEST(ScopeGuardTest, RunCleansUpNowPassesItsErrorOnAndNeverAgain) {
    int runs = 0;
    {
        TScopeGuard cleanUp([&] { ++runs; });
        cleanUp.Run();
        EXPECT_EQ(runs, 1);
        cleanUp.Run();
    }
    EXPECT_EQ(runs, 1);

    // A clean-up that fails on the normal path is reported by Run() and not tried again when
    // the error leaves the scope.
    runs = 0;
    try {
        TScopeGuard cleanUp([&] {
            ++runs;
            throw EConvertError("clean-up failed");
        });
        cleanUp.Run();
        FAIL() << "Run() swallowed the clean-up's error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "clean-up failed");
    }
    EXPECT_EQ(runs, 1);
}

TEST(ScopeGuardTest, DismissedGuardLeavesTheWorkAlone) {
    for (bool fail : {false, true}) {
        int undone = 0;
        try {
            TScopeGuard undo([&] { ++undone; });
            undo.Dismiss();
            if (fail) throw EConvertError("late failure");
        } catch (const Exception&) {
        }
        EXPECT_EQ(undone, 0) << "fail=" << fail;
    }
}

TEST(ScopeGuardTest, FailingCleanUpDuringUnwindingKeepsTheFirstError) {
    // Without the guard's own catch this would end the program (a throw from a destructor
    // while unwinding).
    int runs = 0;
    try {
        TScopeGuard cleanUp([&] {
            ++runs;
            throw std::runtime_error("clean-up failed");
        });
        throw EConvertError("work failed");
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "work failed");
    }
    EXPECT_EQ(runs, 1);

    // On a plain exit the destructor has nobody to tell: the scope is left normally.
    EXPECT_NO_THROW({ TScopeGuard cleanUp([] { throw std::runtime_error("clean-up failed"); }); });
}

TEST(ScopeGuardTest, GuardsUnwindInReverseOrderAsNestedTryBlocksDo) {
    for (bool fail : {false, true}) {
        std::string log;
        try {
            TScopeGuard outer([&] { log += "1"; });
            TScopeGuard inner([&] { log += "2"; });
            if (fail) throw EConvertError("x");
        } catch (const Exception&) {
        }
        EXPECT_EQ(log, "21") << "fail=" << fail;
    }
}

}  // namespace
}  // namespace tarvik
