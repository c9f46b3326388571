// Free numeric helpers on the widest float type: powers of ten, rounding to significant
// digits and to steps, remainders and angle differences. Round is half to even; Floor, Ceil
// and Trunc go towards minus infinity, plus infinity and zero. A Step or divisor of 0 is the
// caller's concern.
#pragma once

namespace tarvik {

long double IntPow10(int Exponent);
long double Pow10(double X);
long double RoundToPow10(int Exponent, long double X);
long double RoundToSignificant(int Digits, long double X);
long double RoundToMultiple(long double Value, long double Step);
long double FloorToMultiple(long double Value, long double Step);
long double CeilToMultiple(long double Value, long double Step);
long double FloatMod(long double X, long double Y);
long double AngleDifference(long double A, long double B);

}  // namespace tarvik
