// A clean-up said once: the guard holds a callable and runs it when its scope is left, so the
// normal path and the exceptional path cannot drift apart.
//
// What must stay true:
// 1. The clean-up runs at most once: Run() and Dismiss() disarm the guard before anything else.
// 2. The destructor never throws. A clean-up that throws while the guard's destructor runs it
//    is dropped: during unwinding the error already on its way is the one the caller hears of
//    (two cannot travel at once), and on a plain scope exit a destructor has nobody to tell.
// 3. Guards in one scope run in the reverse order of their declaration, as nested try blocks
//    unwind.
//
// So a clean-up whose failure the caller must hear of on the normal path (EndUpdate firing
// change events, a commit, a write-back) is run there with Run(), and the destructor covers
// only the exceptional path:
//
//     BeginUpdate();
//     TScopeGuard endUpdate([this] { EndUpdate(); });
//     ... work that may throw ...
//     endUpdate.Run();
//
// An undo that belongs only to failure (delete what was made, roll back) is dismissed once the
// work is kept:
//
//     TScopeGuard rollback([&] { Rollback(); });
//     ... work ...
//     Commit();
//     rollback.Dismiss();
//
// A clean-up that cannot fail (restoring a flag or a counter) may simply be left to the
// destructor on every path.
#pragma once

#include <type_traits>
#include <utility>

namespace tarvik {

template <typename F>
class TScopeGuard {
    static_assert(std::is_invocable_v<F&>, "a clean-up takes no arguments");

public:
    explicit TScopeGuard(F cleanUp) noexcept(std::is_nothrow_move_constructible_v<F>)
        : FCleanUp(std::move(cleanUp)) {}

    TScopeGuard(const TScopeGuard&) = delete;
    TScopeGuard& operator=(const TScopeGuard&) = delete;

    ~TScopeGuard() {
        if (!FArmed) return;
        FArmed = false;
        try {
            FCleanUp();
        } catch (...) {
            // Dropped on purpose: see rule 2 above.
        }
    }

    // Runs the clean-up now and lets what it throws pass to the caller; the guard is done.
    void Run() {
        if (!FArmed) return;
        FArmed = false;
        FCleanUp();
    }

    // The clean-up is not wanted any more (the work it would undo is kept).
    void Dismiss() noexcept { FArmed = false; }

private:
    F FCleanUp;
    bool FArmed = true;
};

}  // namespace tarvik
