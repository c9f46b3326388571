// The fit y = a * x^b by least squares on the logarithms, from which the progress displays
// estimate when a piece of work will end (x the work done, y the time it took).
#pragma once

#include <cmath>
#include <cstdint>

namespace tarvik {

class TPowerFit {
public:
    void Clear() { *this = TPowerFit(); }
    // One sample; both must be positive.
    void Add(double x, double y) {
        const double lx = std::log(x), ly = std::log(y);
        ++FCount;
        FSumLnXLnY += lx * ly;
        FSumLnX += lx;
        FSumLnY += ly;
        FSumLnX2 += lx * lx;
    }
    int32_t Count() const { return FCount; }
    // y at x; false while the samples do not spread enough in x to fit.
    bool Predict(double x, double& y) const {
        const double d = FCount * FSumLnX2 - FSumLnX * FSumLnX;
        if (!(d > 1e-5)) return false;
        const double b = (FCount * FSumLnXLnY - FSumLnX * FSumLnY) / d;
        const double a = std::exp((FSumLnY - b * FSumLnX) / FCount);
        y = a * std::pow(x, b);
        return true;
    }

private:
    int32_t FCount = 0;
    double FSumLnXLnY = 0, FSumLnX = 0, FSumLnY = 0, FSumLnX2 = 0;
};

}  // namespace tarvik
