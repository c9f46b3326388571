// Straight lines fitted to runs of points, shared by the generalization of lines and of areas:
// the line V = Slope * U + Intercept, where (U, V) is (X, Y), or (Y, X) for a line fitted along Y.
//
// Invariants: a fit is only ever made over a run with spread along its U axis, so Slope is
// finite; the foot of a point on the line is its perpendicular projection, taken directly when
// the line is parallel to its U axis.
#pragma once

#include <cmath>

#include "geometry/CompGeom.h"

namespace tarvik {

struct TFittedLine {
    bool Valid = false;
    bool OnY = false;
    double Slope = 0, Intercept = 0;
};

// The foot of Q on the fitted line.
inline TDPoint FittedLineFoot(const TFittedLine& F, const TDPoint& Q) {
    const double U = F.OnY ? Q.Y : Q.X, V = F.OnY ? Q.X : Q.Y;
    double FU, FV;
    if (std::abs(F.Slope) < 1e-12) {
        FU = U;
        FV = F.Intercept;
    } else {
        const double L = V + U / F.Slope;
        FU = (L - F.Intercept) / (F.Slope + 1 / F.Slope);
        FV = L - FU / F.Slope;
    }
    return F.OnY ? TDPoint{FV, FU} : TDPoint{FU, FV};
}

// Crossing of the lines through (A0, B0) and (A1, B1); false when they are (nearly) parallel.
inline bool CrossFittedLines(const TDPoint& A0, const TDPoint& B0, const TDPoint& A1, const TDPoint& B1, TDPoint& X) {
    const double D = (B0.Y - A0.Y) * (B1.X - A1.X) - (B0.X - A0.X) * (B1.Y - A1.Y);
    if (std::abs(D) <= 1e-12) return false;
    const double T = ((A1.Y - A0.Y) * (B1.X - A1.X) - (A1.X - A0.X) * (B1.Y - A1.Y)) / D;
    X = TDPoint{A0.X + T * (B0.X - A0.X), A0.Y + T * (B0.Y - A0.Y)};
    return true;
}

// Whether A and B are less than D apart in X and in Y.
inline bool WithinXY(const TDPoint& A, const TDPoint& B, double D) {
    return std::abs(A.X - B.X) < D && std::abs(A.Y - B.Y) < D;
}

}  // namespace tarvik
