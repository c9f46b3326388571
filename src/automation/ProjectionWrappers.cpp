/*
 * Gives automation callers the coordinate conversions and measurements of a project's coordinate
 * system, and control of the program's progress display. The projection wrapper stores only the
 * project and asks it for the projection on each call, so it works with whichever one the project
 * has at that time. The functions that return a single coordinate run the full conversion and keep
 * one half. The timer wrapper has no state and forwards to the shared timer.
 */
#include "automation/Wrappers.h"
#include "core/ProgressTimer.h"
#include "crs/CustomProjection.h"
#include "project/Project.h"

namespace tarvik::automation {

namespace {

// The coordinate system of a project, as long as the project is open.
class TXProjection final : public TAutoObject<IProjection> {
public:
    explicit TXProjection(TProject* Project) : FProject(Project) {}
    const char* InterfaceName() const override { return "IProjection"; }

    double GetDirection(double X0, double Y0, double X1, double Y1) override {
        return Live()->GetDirection(X0, Y0, X1, Y1, true);
    }
    void LL2XY(double Lat, double Long, double& X, double& Y) override { Live()->LL2XY(Lat, Long, X, Y); }
    double GetDistance(double X0, double Y0, double X1, double Y1) override {
        return Live()->GetDistance(X0, Y0, X1, Y1, true);
    }
    void XY2LL(double X, double Y, double& Lat, double& Long) override {
        // The projection writes long double values by reference, so locals take them before they
        // are narrowed to double.
        long double lat = 0, lon = 0;
        Live()->XY2LL(X, Y, lat, lon);
        Lat = static_cast<double>(lat);
        Long = static_cast<double>(lon);
    }
    void GetCoordinate(double X0, double Y0, double Dir, double Dist, double& X1, double& Y1) override {
        // The argument order differs: callers pass direction then distance, the projection takes
        // distance then direction.
        Live()->GetCoordinate1(X0, Y0, Dist, Dir, X1, Y1, false);
    }
    // Converts both coordinates and drops one; a caller that needs both saves a conversion with
    // LL2XY.
    double LL2Y(double Lat, double Lon) override {
        double x = 0, y = 0;
        LL2XY(Lat, Lon, x, y);
        return y;
    }
    double LL2X(double Lat, double Lon) override {
        double x = 0, y = 0;
        LL2XY(Lat, Lon, x, y);
        return x;
    }
    double XY2Lat(double X, double Y) override {
        double lat = 0, lon = 0;
        XY2LL(X, Y, lat, lon);
        return lat;
    }
    double XY2Lon(double X, double Y) override {
        double lat = 0, lon = 0;
        XY2LL(X, Y, lat, lon);
        return lon;
    }
    std::string GetDisplayCoordinate(double X, double Y) override {
        std::string text;
        // The format and the number of decimals come from the project's settings, not from the
        // caller.
        Live()->GetDisplayCoordinate(X, Y, text, FProject->CoordDisplayFormat(), FProject->Decimals());
        return text;
    }
    double GetDistance2(double X0, double Y0, double X1, double Y1) override { return GetDistance(X0, Y0, X1, Y1); }

private:
    TCustomProjection* Live() const {
        // No reference to the project is held, so this test must come before FProject is used.
        if (!ProjectIsOpen(FProject)) throw EAutomationError("The project of the object was closed");
        TCustomProjection* projection = FProject->Projection();
        if (!projection) throw EAutomationError("The project has no coordinate system");
        return projection;
    }
    TProject* FProject;
};

// Every wrapper drives the same timer, so a Stop through one also ends what another started.
class TXProgressTimer final : public TAutoObject<IProgressTimer> {
public:
    const char* InterfaceName() const override { return "IProgressTimer"; }
    void Start(int32_t Length, const std::string& Text) override { ProgressTimer().Start(Length, Text, false); }
    bool Escape() override { return ProgressTimer().Escape(); }
    void Stop() override { ProgressTimer().Stop(); }
    void Step() override { ProgressTimer().Step(1); }
};

}  // namespace

// A project without a coordinate system is still wrapped; the error comes with the first call.
TAutoPtr<IProjection> WrapProjection(TProject* Project) {
    if (!Project) return nullptr;
    return TAutoPtr<IProjection>(new TXProjection(Project));
}

TAutoPtr<IProgressTimer> WrapProgressTimer() {
    return TAutoPtr<IProgressTimer>(new TXProgressTimer);
}

}  // namespace tarvik::automation
