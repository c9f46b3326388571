// The folders of the tree and of the build that the tests read: answered by the support library,
// so that the compile commands of the tests name no folder of this clone and a clone elsewhere on
// the machine finds their objects in the compiler cache. The build force-includes this header in
// every test program, whose TARVIK_FIXTURES, TARVIK_BUILD_DIR, TARVIK_SOURCE_DIR and
// TARVIK_DEMO_PROJECT stand for these calls.
#pragma once

// tests/fixtures
const char* TarvikFixturesFolder();
// the build folder
const char* TarvikBuildFolder();
// src
const char* TarvikSourceFolder();
// the demo project the build makes
const char* TarvikDemoProject();
// A path given relative to the build folder ("tests/vendor"); the text lives as long as the program.
const char* TarvikBuildPath(const char* Relative);
