/*
 * Cuts closed rings to a rectangle point by point, following the border wherever the input leaves
 * it. BeginPart opens a ring, PutXY takes its points in order, and EndPart closes the trace and
 * keeps or drops the ring; the rectangle must be set before the first point. Points and line parts
 * grow side by side: Store and BorderStep write the points, then StartRun and EndRun derive the
 * line parts from the index of the last one. PrevX, PrevY and PrevInside carry the previous input
 * point between calls, and FTraceStart marks the oldest point of the current border trace.
 */
#include "geometry/WrappedAreaCoordList.h"

#include <cmath>

#include "geometry/AreaCoordList.h"
#include "geometry/CoordListStreams.h"
#include "platform/rtl/Classes.h"

namespace tarvik {

namespace wrappedarea_detail {
// Computed crossings can miss an edge by rounding, so border comparisons allow this tolerance. It
// is absolute and does not grow with the coordinates.
inline bool Same(double A, double B) { return std::fabs(A - B) <= 1e-12; }
}  // namespace wrappedarea_detail

using wrappedarea_detail::Same;

void TWrappedAreaCoordList::Clear() {
    TLinesCoordList::Clear();
    FLinePartCount = 0;
    FLinePartPartCount = 0;
    FLinePartsAreParts = false;
    // An end of -1 lies before the first point, so StartRun and EndRun treat point 0 as not yet
    // covered.
    FLineEnd = -1;
    FInLinePart = false;
    FLastPartIsRun = false;
}

void TWrappedAreaCoordList::BeginPart() {
    TLinesCoordList::BeginPart();
    FFirstPoint = true;
    FFirstOutside = false;
    FIsValid = false;
    // Line parts of the new ring start after the points already stored: with 8 points kept,
    // FLineEnd is 7 and index 8 is the first uncovered one. This keeps a line part from spanning
    // two rings.
    FLineEnd = FPointCount - 1;
    FInLinePart = false;
    FLinePartPartCount = 0;
    FLastPartIsRun = false;
}

void TWrappedAreaCoordList::Store(double X, double Y, Byte Flag) { TLinesCoordList::PutXY(X, Y, Flag); }

bool TWrappedAreaCoordList::IsCorner(double X, double Y) const {
    return (Same(X, FWrapRect.Left) || Same(X, FWrapRect.Right)) &&
           (Same(Y, FWrapRect.Top) || Same(Y, FWrapRect.Bottom));
}

// --- line parts ------------------------------------------------------------------------------

void TWrappedAreaCoordList::AddLinePart(int32_t Count, bool IsRun) {
    if (FLinePartsAreParts) {
        // Line parts that were the parts become an array of their own before they change.
        FAllocLinePartsMemory.assign(FParts.begin(), FParts.end());
        FLinePartCount = int32_t(FParts.size());
        FLinePartsAreParts = false;
    }
    // The vector's size is the capacity and FLinePartCount the number of entries in use. Capacity
    // grows from 64 to 96 to 144, so appending rarely reallocates.
    if (FLinePartCount >= int32_t(FAllocLinePartsMemory.size())) {
        const size_t C = FAllocLinePartsMemory.size();
        FAllocLinePartsMemory.resize(C < 64 ? 64 : C + C / 2);
    }
    FAllocLinePartsMemory[size_t(FLinePartCount++)] = Count;
    ++FLinePartPartCount;
    FLastPartIsRun = IsRun;
}

// Makes the last stored point the first of an outline run, so an entry point must be stored before
// the call. Trace points since the previous run become single parts: with FLineEnd 9 and the entry
// at index 12, points 10 and 11 add a count of 1 each and the run starts at 12.
void TWrappedAreaCoordList::StartRun() {
    if (FInLinePart) return;
    const int32_t Last = FPointCount - 1;
    if (Last > FLineEnd) {
        for (int32_t i = FLineEnd + 1; i < Last; ++i) AddLinePart(1, false);
        FLineStart = Last;
    } else if (Last == FLineEnd && FLinePartPartCount > 0) {
        // The trace came back to where the last run or border point ended: continue from it.
        --FLinePartCount;
        --FLinePartPartCount;
        // A reopened run keeps its old FLineStart, so EndRun counts both stretches as one part. A
        // reopened single border point becomes the first point of the new run.
        if (!FLastPartIsRun) FLineStart = Last;
    } else {
        FLineStart = Last;
    }
    FInLinePart = true;
}

// Covers everything up to the last stored point, so the line parts partition the points again. A
// run from index 12 to 15 adds one part of 4; with no run open, each point after FLineEnd adds a
// part of 1.
void TWrappedAreaCoordList::EndRun() {
    const int32_t Last = FPointCount - 1;
    if (FInLinePart) {
        AddLinePart(Last - FLineStart + 1, true);
        FInLinePart = false;
    } else {
        for (int32_t i = FLineEnd + 1; i <= Last; ++i) AddLinePart(1, false);
    }
    FLineEnd = Last;
}

// --- wrapping --------------------------------------------------------------------------------

void TWrappedAreaCoordList::BorderStep(double X, double Y, bool Exact) {
    const TDRect& R = FWrapRect;
    const double TX = X <= R.Left ? R.Left : X >= R.Right ? R.Right : Exact ? X : (R.Left + R.Right) / 2;
    const double TY = Y <= R.Top ? R.Top : Y >= R.Bottom ? R.Bottom : Exact ? Y : (R.Top + R.Bottom) / 2;
    const int32_t Last = FPointCount - 1;
    if (Last < FTraceStart || FPartPointCount == 0) return;
    TDPoint& L = FPointsMemory[Last];
    if (Same(TX, L.X) && Same(TY, L.Y)) return;
    if (!Same(TX, L.X) && !Same(TY, L.Y)) {
        // The corner on the far side of the input segment from the rectangle's centre.
        const double CX = (R.Left + R.Right) / 2, CY = (R.Top + R.Bottom) / 2;
        double KX, KY;
        // Example for a rectangle from 0 to 10: the segment (-6, 4) to (4, 16) has Y 17.2 at the
        // centre's X and X about -5.2 at the centre's Y. The centre is right of and above it, so
        // the corner is Left, Bottom, or (0, 10), between the trace points (0, 5) and (5, 10).
        if (X != PrevX && Y != PrevY) {
            const double YAtCX = PrevY + (Y - PrevY) / (X - PrevX) * (CX - PrevX);
            const double XAtCY = PrevX + (X - PrevX) / (Y - PrevY) * (CY - PrevY);
            KY = CY > YAtCX ? R.Top : R.Bottom;
            KX = CX > XAtCY ? R.Left : R.Right;
        } else {
            // An axis-parallel segment meets one centre line only: take the candidate that is
            // a corner of the rectangle.
            KX = TX;
            KY = L.Y;
            if (!IsCorner(KX, KY)) {
                KX = L.X;
                KY = TY;
            }
        }
        Store(KX, KY, 3);
        Store(TX, TY, 3);
    } else if (Last == FTraceStart) {
        // A lone first point slides along its edge; one in a corner stays, as the ring closes
        // through that corner when it comes back from the adjacent edge.
        if (FPartPointCount == 1 && !IsCorner(L.X, L.Y)) {
            L = TDPoint{TX, TY};
            FFlagsMemory[Last] = 2;
            Recalc();
        } else {
            // With more than one point in the ring, the point at FTraceStart is the exit that ends
            // an outline run. It has to stay where it is, so the trace goes on with a new point.
            Store(TX, TY, FPartPointCount == 1 ? 0 : 2);
        }
    } else if (!IsCorner(L.X, L.Y)) {
        L = TDPoint{TX, TY};
        FFlagsMemory[Last] = 3;
        Recalc();
    } else {
        // A corner is kept only if the path really turns there. After (0, 5) and (0, 10), a step
        // to (0, 3) shares X with the point before the corner, so the corner is overwritten; a
        // step to (5, 10) shares neither coordinate and is appended.
        const TDPoint& B = FPointsMemory[Last - 1];
        if (Last - 1 >= FPointCount - FPartPointCount && (Same(B.X, TX) || Same(B.Y, TY))) {
            L = TDPoint{TX, TY};
            FFlagsMemory[Last] = 3;
            Recalc();
        } else {
            Store(TX, TY, 3);
        }
    }
    // Sliding back can put the last point on its predecessor, which would leave a zero-length
    // step. The limit at FTraceStart keeps points before the trace out of this merge.
    if (FPartPointCount >= 2 && FPointCount - 2 >= FTraceStart) {
        const TDPoint& A = FPointsMemory[FPointCount - 2];
        const TDPoint& B = FPointsMemory[FPointCount - 1];
        if (Same(A.X, B.X) && Same(A.Y, B.Y)) {
            --FPointCount;
            --FPartPointCount;
            Recalc();
        }
    }
}

void TWrappedAreaCoordList::PutXY(double X, double Y) {
    const TDRect& R = FWrapRect;
    const bool In = XYInDRect(R, X, Y);
    if (FFirstPoint) {
        FFirstPoint = false;
        if (In) {
            Store(X, Y, 0);
            StartRun();
            FIsValid = true;
            FFirstOutside = false;
        } else {
            FFirstY = Y < R.Top ? R.Top : Y > R.Bottom ? R.Bottom : (R.Top + R.Bottom) / 2;
            FFirstX = X < R.Left ? R.Left : X > R.Right ? R.Right : (R.Left + R.Right) / 2;
            Store(FFirstX, FFirstY, 0);
            FTraceStart = FPointCount - 1;
            FFirstOutside = true;
        }
    } else {
        bool Entry = false, Exit = false;
        TDPoint EntryP, ExitP;
        // The rectangle is convex, so a segment between two inside points cannot leave it and
        // needs no crossing test.
        const bool Meets = !(In && PrevInside) &&
                           DLineRectCrossings(DLineFromXY(PrevX, PrevY, X, Y), R, Entry, Exit, EntryP, ExitP);
        if (In) {
            if (!PrevInside && Meets && Entry) {
                // The trace must reach the entry point before StartRun, which takes whatever point
                // is last as the start of the run.
                BorderStep(EntryP.X, EntryP.Y, true);
                StartRun();
            }
            Store(X, Y, 0);
            FIsValid = true;
        } else {
            if (Meets) FIsValid = true;
            if (Entry) {
                BorderStep(EntryP.X, EntryP.Y, true);
                StartRun();
            }
            if (Exit) {
                // The exit point is stored before EndRun so that the run includes it, and
                // FTraceStart is set before BorderStep so that the new trace continues from it.
                Store(ExitP.X, ExitP.Y, 3);
                EndRun();
                FTraceStart = FPointCount - 1;
            }
            BorderStep(X, Y, false);
        }
    }
    // Updated last, because BorderStep needs the previous input point to choose a corner.
    PrevX = X;
    PrevY = Y;
    PrevInside = In;
}

// Counts the ring segments met on the way from the centre towards larger Y; an odd count means the
// ring surrounds the centre. No segment is assumed from the last point back to the first, so the
// trace must already be closed.
bool TWrappedAreaCoordList::CentreInOpenRing() const {
    const int32_t N = FPartPointCount;
    if (N < 4) return false;
    const TDPoint* P = FPointsMemory + (FPointCount - N);
    const double CX = (FWrapRect.Left + FWrapRect.Right) / 2, CY = (FWrapRect.Top + FWrapRect.Bottom) / 2;
    int32_t Count = 0;
    for (int32_t i = N - 1; i >= 1; --i) {
        const TDPoint& A = P[i];
        const TDPoint& B = P[i - 1];
        // The half-open comparison counts a vertex lying exactly on the centre's X for one of its
        // two segments, not both, when the ring passes through it.
        if (!((A.X <= CX && CX < B.X) || (B.X <= CX && CX < A.X))) continue;
        if (A.Y >= CY && B.Y >= CY) {
            ++Count;
        } else if (A.Y + (CX - A.X) * (B.Y - A.Y) / (B.X - A.X) >= CY) {
            ++Count;
        }
    }
    return (Count & 1) != 0;
}

// A ring that began outside is traced back to its first stored point before it is judged. It is
// kept if it met the rectangle or surrounds its centre; otherwise its trace encloses nothing and
// the ring is dropped.
void TWrappedAreaCoordList::EndPart() {
    if (FPartPointCount > 2) {
        if (FFirstOutside) {
            const TDPoint F = FPointsMemory[FPointCount - FPartPointCount];
            BorderStep(F.X, F.Y, true);
        }
        if (FIsValid || CentreInOpenRing()) {
            TLinesCoordList::EndPart();
            EndRun();
            return;
        }
    }
    EndRun();
    DropPart();
}

void TWrappedAreaCoordList::DropPart() {
    FLinePartCount -= std::min(FLinePartPartCount, FLinePartCount);
    FLinePartPartCount = 0;
    FInLinePart = false;
    TLinesCoordList::DropPart();
    // Read after the base call, so that the next ring starts from the reduced point count.
    FLineEnd = FPointCount - 1;
}

void TWrappedAreaCoordList::WrapPoints(TAreaCoordList& PointList) {
    const TDPoint* P = PointList.Points();
    for (int32_t Part = 0; Part < PointList.PartCount(); ++Part) {
        BeginPart();
        for (int32_t i = 0, n = PointList.GetPart(Part); i < n; ++i, ++P) PutXY(P->X, P->Y);
        EndPart();
    }
}

bool TWrappedAreaCoordList::PointInArea(double X, double Y) {
    bool OnEdge = false;
    return PointInRings(FPointsMemory, FParts.data(), PartCount(), X, Y, 0, -1, OnEdge);
}

bool RingsFanCentroid(const TDPoint* Points, const int32_t* Parts, int32_t PartCount, TDPoint& C) {
    double S = 0, SX = 0, SY = 0;
    for (int32_t Part = 0; Part < PartCount; ++Part) {
        const int32_t N = Parts[Part];
        if (N > 2) {
            const TDPoint P0 = Points[0];
            // The closing point at N - 1 repeats the first and would only add a triangle of zero
            // area, so the fan stops at N - 2. For a closed square from 0 to 4 the two weights are
            // 16 each, SX is 192, and 192 / 3 / 32 gives 2.
            for (int32_t k = 2; k <= N - 2; ++k) {
                const TDPoint& Pp = Points[k - 1];
                const TDPoint& Pc = Points[k];
                const double W = (Pp.X - P0.X) * (Pc.Y - P0.Y) - (Pc.X - P0.X) * (Pp.Y - P0.Y);
                S += W;
                SX += W * (P0.X + Pp.X + Pc.X);
                SY += W * (P0.Y + Pp.Y + Pc.Y);
            }
        }
        Points += N;
    }
    if (std::fabs(S) <= 1e-12) return false;
    C = TDPoint{SX / 3 / S, SY / 3 / S};
    return true;
}

TDPoint TWrappedAreaCoordList::CalcCentroid() {
    TDPoint C;
    if (RingsFanCentroid(FPointsMemory, FParts.data(), PartCount(), C)) return C;
    return TLinesCoordList::CalcCentroid();
}

// --- streams -----------------------------------------------------------------------------------

void TWrappedAreaCoordList::SaveLineParts(TStream& Stream) {
    // A ring lying wholly inside has one line part equal to its point count, and line parts built
    // here do not cross rings. Equal totals therefore mean one line part per ring, and the counts
    // need not be written.
    if (LinePartCount() == PartCount())
        WriteFormCount(Stream, 0);
    else
        WriteCountsForm(Stream, LineParts(), LinePartCount());
}

std::vector<int32_t> TWrappedAreaCoordList::LoadLineParts(TStream& Stream) {
    std::vector<int32_t> L(size_t(ReadFormCount(Stream, 4)));
    ReadCountsBlock(Stream, L.data(), int32_t(L.size()));
    return L;
}

void TWrappedAreaCoordList::TakeLineParts(std::vector<int32_t> L) {
    // Needs the loaded FPointCount, so the base class has to load the points first. The line parts
    // come earlier in the stream and wait in a local vector until then.
    CheckCountsSum(L.data(), int32_t(L.size()), FPointCount);
    // Tested before L is moved from, as the vector's contents are not to be relied on afterwards.
    FLinePartsAreParts = L.empty();
    FLinePartCount = int32_t(L.size());
    FAllocLinePartsMemory = std::move(L);
    FLinePartPartCount = 0;
    FLineEnd = FPointCount - 1;
    FInLinePart = false;
}

void TWrappedAreaCoordList::SaveToStream(TStream& Stream) {
    SaveLineParts(Stream);
    TLinesCoordList::SaveToStream(Stream);
}

void TWrappedAreaCoordList::LoadFromStream(TStream& Stream) {
    std::vector<int32_t> L = LoadLineParts(Stream);
    TLinesCoordList::LoadFromStream(Stream);
    TakeLineParts(std::move(L));
}

void TWrappedAreaCoordList::SaveToGrid(TStream& Stream, const TDRect& GridRect) {
    SaveLineParts(Stream);
    TLinesCoordList::SaveToGrid(Stream, GridRect);
}

void TWrappedAreaCoordList::LoadFromGrid(TStream& Stream, const TDRect& GridRect) {
    std::vector<int32_t> L = LoadLineParts(Stream);
    TLinesCoordList::LoadFromGrid(Stream, GridRect);
    TakeLineParts(std::move(L));
}

}  // namespace tarvik
