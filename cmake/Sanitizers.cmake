# The sanitizer build of the readers (scripts/test replays the fuzz corpora in it, scripts/fuzz
# fuzzes in it): AddressSanitizer and UndefinedBehaviorSanitizer on every library, any report
# fatal. Under clang the libraries are also instrumented for libFuzzer's coverage feedback.
add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-fsanitize=fuzzer-no-link)
  set(TARVIK_LIBFUZZER ON)
else()
  set(TARVIK_LIBFUZZER OFF)
endif()
