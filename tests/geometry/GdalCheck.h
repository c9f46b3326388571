// Runs tests/fixtures/geometry/check_with_gdal.py, which reads what our writers made with GDAL
// and shapely (python3-gdal and python3-shapely, installed by scripts/install-deps).
#pragma once

#include "support/FixturePaths.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <sys/wait.h>

namespace tarvik::gdalcheck {

inline bool GdalPythonPresent() {
    return std::system("/usr/bin/python3 -c 'import osgeo.ogr, shapely' >/dev/null 2>&1") == 0;
}

// The check's exit status (0: all equal) and its output.
inline int RunGdalCheck(const std::string& Args, std::string& Output) {
    const std::string Dir = FixturePath("geometry");
    const std::string Cmd = "cd '" + Dir + "' && /usr/bin/python3 check_with_gdal.py " + Args + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> P(popen(Cmd.c_str(), "r"), pclose);
    if (!P) return -1;
    std::array<char, 512> Buf;
    while (fgets(Buf.data(), int(Buf.size()), P.get())) Output += Buf.data();
    const int Status = pclose(P.release());
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

}  // namespace tarvik::gdalcheck
