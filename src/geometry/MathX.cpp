/*
 * Provides stateless rounding and remainder arithmetic in long double. RoundToSignificant picks a
 * power of ten and leaves the work to RoundToPow10, which scales, rounds and scales back;
 * AngleDifference reduces through FloatMod. The nearbyint calls follow the current rounding mode,
 * so half to even holds only while the default is set.
 */
#include "geometry/MathX.h"

#include <cmath>

namespace tarvik {

long double IntPow10(int Exponent) {
    long double R = 1, B = 10;
    // Negating as unsigned also works for the smallest int.
    unsigned N = Exponent < 0 ? 0u - unsigned(Exponent) : unsigned(Exponent);
    while (N) {
        if (N & 1) R *= B;
        B *= B;
        N >>= 1;
    }
    return Exponent < 0 ? 1 / R : R;
}

long double Pow10(double X) { return std::pow(10.0L, static_cast<long double>(X)); }

long double RoundToPow10(int Exponent, long double X) {
    // Dividing by a negative power of ten is done as a multiplication by its exact positive
    // counterpart, so 0.00046 stays 46e-5 and does not pick up the error of 1e-5.
    if (Exponent < 0) {
        const long double P = IntPow10(-Exponent);
        return std::nearbyint(X * P) / P;
    }
    const long double P = IntPow10(Exponent);
    return std::nearbyint(X / P) * P;
}

long double RoundToSignificant(int Digits, long double X) {
    if (X == 0) return 0;
    const int E = static_cast<int>(std::floor(std::log10(std::fabs(X))));
    // With Digits = 3, 12345 has E = 4 and is rounded to 10^2, giving 12300.
    return RoundToPow10(E - Digits + 1, X);
}

long double RoundToMultiple(long double Value, long double Step) {
    return Step * std::nearbyint(Value / Step);
}
long double FloorToMultiple(long double Value, long double Step) {
    return Step * std::floor(Value / Step);
}
long double CeilToMultiple(long double Value, long double Step) {
    return Step * std::ceil(Value / Step);
}

long double FloatMod(long double X, long double Y) {
    // Nearly equal magnitudes count as a whole turn, so rounding cannot leave a remainder just
    // below Y.
    if (std::fabs(std::fabs(X) - std::fabs(Y)) < 1e-12L) return 0;
    return X - Y * std::trunc(X / Y);
}

long double AngleDifference(long double A, long double B) {
    const long double TwoPi = 2 * 3.14159265358979323846264338327950288L;
    const long double D = FloatMod(std::fabs(B - A), TwoPi);
    return D > TwoPi / 2 ? TwoPi - D : D;
}

}  // namespace tarvik
