# The sanitizer build of the readers (scripts/test replays the fuzz corpora in it, scripts/fuzz
# fuzzes in it): AddressSanitizer and UndefinedBehaviorSanitizer on every library, any report
# fatal. Under clang the libraries are also instrumented for libFuzzer's coverage feedback.
add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
# The instrumentation's tables hold a pointer for every checked place: in a position-independent
# program each needs a relocation at start-up, and an unoptimised test program carries 100 MB of
# them. Sanitized programs are made for tests and fuzzing, never shipped: fixed addresses link in
# half the time and start faster.
add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-fsanitize=fuzzer-no-link)
  set(TARVIK_LIBFUZZER ON)
else()
  set(TARVIK_LIBFUZZER OFF)
endif()
# With the instrumentation in the way, GCC's flow analysis at -O1 and above reports
# uninitialised members and impossible sizes inside the standard library's own code (<regex>,
# std::vector growth after a size test it cannot follow). They stay visible as warnings; a
# sanitized build does not stop on them. The plain build keeps them fatal.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-error=maybe-uninitialized -Wno-error=stringop-overflow -Wno-error=array-bounds)
endif()
