// Support of the tests of the older exchange formats: a project to import into, the entities
// of a class as keys and rings, and files written into the test's folder.
#pragma once

#include "features/Entities.h"
#include "features/FeatureProjectFixture.h"
#include "formats/FormatsTestSupport.h"
#include "geometry/LinesCoordList.h"
#include "geometry/SymbolCoordList.h"

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tarvik::formats_test {

// One entity as the tests look at it.
struct TEntityView {
    std::string Key;
    std::string Label;
    std::vector<std::vector<TDPoint>> Parts;  // a list without parts gives one part of its points
    std::vector<TDPoint> Points;
    double Orientation = 0;
    double FirstAngle = 0;  // a symbol list's angle of its first point
};

class TOldFormatTest : public features_test::TFeatureProjectTest {
protected:
    // A new project in place of the test's one: an import into a temporary project is made
    // once per project.
    void FreshProject() {
        TProject::Release(Project);
        Project = new TProject;
        ASSERT_TRUE(Project->New((FDir / ("p" + std::to_string(++FProjects) + ".map")).string()));
    }
    int FProjects = 0;
    // Text written into the test's folder; its full name.
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string path = (FDir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A fixture copied into the test's folder (readers may write beside their files).
    std::string Copy(const std::string& name) const {
        const auto to = FDir / std::filesystem::path(name).filename();
        std::filesystem::copy_file(Fixtures / "old" / name, to, std::filesystem::copy_options::overwrite_existing);
        return to.string();
    }
    TGeoFeature* Class(const std::string& name) const { return Top()->GetByName(name, true); }
    static std::vector<TEntityView> View(TGeoFeature* f) {
        std::vector<TEntityView> out;
        if (!f) return out;
        TEntityIterator it(f, false);
        for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) {
            TEntityView v;
            v.Key = e->GetKey();
            v.Label = e->GetLabelStr();
            v.Orientation = e->GetOrientation();
            TCoordList* list = e->PointList();
            if (auto* symbols = dynamic_cast<TSymbolCoordList*>(list); symbols && symbols->AngleCount() > 0)
                v.FirstAngle = symbols->GetAngle(0);
            for (int i = 0; i < list->PointCount(); ++i) v.Points.push_back(list->GetPoint(i));
            if (auto* lines = dynamic_cast<TLinesCoordList*>(list); lines && lines->PartCount() > 0) {
                int at = 0;
                for (int p = 0; p < lines->PartCount(); ++p) {
                    const int n = lines->Parts()[p];
                    v.Parts.emplace_back(v.Points.begin() + at, v.Points.begin() + at + n);
                    at += n;
                }
            } else {
                v.Parts.push_back(v.Points);
            }
            out.push_back(v);
        }
        return out;
    }
};

// Runs a block under a locale whose decimal separator is a comma, when the system has one.
class TCommaLocale {
public:
    TCommaLocale() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
            if (std::setlocale(LC_ALL, name)) {
                FActive = true;
                break;
            }
        }
    }
    ~TCommaLocale() { std::setlocale(LC_ALL, "C"); }
    bool Active() const { return FActive; }

private:
    bool FActive = false;
};

inline ::testing::AssertionResult Near(const TDPoint& p, double x, double y, double tol = 1e-9) {
    if (std::fabs(p.X - x) <= tol && std::fabs(p.Y - y) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << p.X << ", " << p.Y << ") is not (" << x << ", " << y << ")";
}

}  // namespace tarvik::formats_test
