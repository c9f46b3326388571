// A plane affine map X' = A·X + B·Y + C, Y' = D·X + E·Y + F, built up by composing simple maps;
// the drawing-exchange import places the features of an inserted block with it.
//
// Invariants: [A B; D E] is the linear part and (C, F) the translation. Every composing
// operation (flips, rotations, skew, scale) replaces the linear part L by L x N, so N acts on
// the input before everything composed so far: operations called later act first on a point.
// Translate alone moves the output. A new transform is all zero until SetUp.
#pragma once

namespace tarvik {

class TAffineTransform {
public:
    double A = 0, B = 0, C = 0, D = 0, E = 0, F = 0;

    void SetUp(double OriginX, double OriginY);
    void Translate(double DeltaX, double DeltaY);
    void FlipX();
    void FlipY();
    void FlipXY();
    // Counter-clockwise by Angle radians.
    void Rotate(double Angle);
    // The input X axis turned by XAngle, the Y axis by YAngle (radians).
    void Rotate(double XAngle, double YAngle);
    void Skew(double XFactor, double YFactor);
    void Scale(double XFactor, double YFactor);
    // First, a whole transform, acts on a point before everything composed so far (a block
    // placed inside a block placed in the drawing).
    void Append(const TAffineTransform& First);
    void Transform(double& X, double& Y) const;

private:
    void Compose(double N11, double N12, double N21, double N22);
};

}  // namespace tarvik
