/*
 * Presents a coordinate list to automation callers, either the list of an entity or one made by a
 * geometry operation and kept by the wrapper itself. Members that touch the list first go through
 * Live, which raises when the list is gone, or through Checked, which also tests a point index. A
 * second list passed in is resolved with PointListOf, and a newly made list goes back through
 * WrapOwnedPointList. The handle taken at construction ties these together: Live tests it,
 * InternalObject gives it out and the destructor drops it.
 */
#include "automation/HandleTable.h"
#include "automation/Wrappers.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "geometry/AreaCoordList.h"
#include "geometry/LinesCoordList.h"
#include "geometry/PointList.h"
#include "geometry/SymbolCoordList.h"

namespace tarvik::automation {

namespace {

// A coordinate list, either an entity's (the entity is kept alive with it) or the wrapper's own.
class TXPointList final : public TAutoObject<IPointList> {
public:
    // Owner must not be null, because it is referenced at once. The reference keeps the entity's
    // memory valid for the checks in Live.
    TXPointList(TEntity* Owner, TCoordList* List) : FOwner(Owner), FPointList(List) {
        FOwner->Reference();
        // The entity's own project comes first, then that of its feature. With neither, the
        // pointer stays null and Live skips the project check. It is stored now so that Live can
        // test it without asking an entity whose project has closed.
        FOwnerProject = FOwner->Project() ? FOwner->Project() : FOwner->Feature() ? FOwner->Feature()->Project() : nullptr;
        FHandle = THandleTable::Global().Acquire(FPointList);
    }
    // FOwnList is declared before FPointList and so is initialised first; in the reverse order
    // get() would read a member that is not built yet. FOwner stays null, which turns off the
    // owner checks in Live.
    explicit TXPointList(std::unique_ptr<TCoordList> List) : FOwnList(std::move(List)), FPointList(FOwnList.get()) {
        FHandle = THandleTable::Global().Acquire(FPointList);
    }
    // The handle goes first, while the list still exists: Release may free the entity, and
    // FOwnList is destroyed only after this body.
    ~TXPointList() override {
        THandleTable::Global().Drop(FHandle);
        if (FOwner) FOwner->Release();
    }
    const char* InterfaceName() const override { return "IPointList"; }

    int32_t PointCount() override { return Live()->PointCount(); }
    double CalcArea() override { return Live()->CalcArea(); }
    double CalcPerimeter() override { return Live()->CalcPerimeter(); }
    int32_t InternalObject() override {
        // Called only for its checks, so that a handle to a deleted or replaced list is not given
        // out.
        Live();
        return FHandle;
    }
    void Clear() override { Live()->Clear(); }
    void PutPoint(double X, double Y) override { Live()->PutXY(X, Y, 0); }
    void BeginPart() override { Live()->BeginPart(); }
    void EndPart() override { Live()->EndPart(); }
    void EndIsland() override {
        // Lists other than areas ignore the call without an error, but a dead list still raises in
        // Live.
        if (auto* area = dynamic_cast<TAreaCoordList*>(Live())) area->EndIsland();
    }
    void EndNonIsland() override {
        if (auto* area = dynamic_cast<TAreaCoordList*>(Live())) area->EndNonIsland();
    }
    std::string GetText(int32_t Idx) override {
        auto* text = dynamic_cast<TTextCoordList*>(Checked(Idx));
        // There may be fewer texts than points. With 5 points and 3 texts, index 4 gives an empty
        // string, while index 5 already raised in Checked.
        return text && Idx < text->TextCount() ? text->GetText(Idx) : std::string();
    }
    void SetText(int32_t Idx, const std::string& Value) override {
        if (auto* text = dynamic_cast<TTextCoordList*>(Checked(Idx))) text->SetText(Idx, Value);
    }
    double GetAngle(int32_t Idx) override {
        TSymbolCoordList* symbols = SymbolsOnly(Checked(Idx));
        // An angle not stored yet reads as 0, as does the angle of a list that SymbolsOnly turns
        // away.
        return symbols && Idx < symbols->AngleCount() ? symbols->GetAngle(Idx) : 0;
    }
    void SetAngle(int32_t Idx, double Value) override {
        if (TSymbolCoordList* symbols = SymbolsOnly(Checked(Idx))) symbols->SetAngle(Idx, Value);
    }
    void PutText(double X, double Y, double Angle, const std::string& Text) override {
        if (auto* text = dynamic_cast<TTextCoordList*>(Live())) text->PutTextXY(X, Y, Angle, Text);
    }
    void GetCentroid(double& X, double& Y) override {
        TDPoint p = Live()->CalcCentroid();
        X = p.X;
        Y = p.Y;
    }
    void GetPoint(int32_t Idx, double& X, double& Y) override {
        TDPoint p = Checked(Idx)->GetPoint(Idx);
        X = p.X;
        Y = p.Y;
    }
    double GetPointX(int32_t Idx) override { return Checked(Idx)->GetPoint(Idx).X; }
    double GetPointY(int32_t Idx) override { return Checked(Idx)->GetPoint(Idx).Y; }
    // Reads the whole point and changes one coordinate, so the other keeps its value. The write
    // uses the list's own SetPoint, not the TCoordList version that SetPoint below names.
    void SetPointX(int32_t Idx, double Value) override {
        TCoordList* list = Checked(Idx);
        TDPoint p = list->GetPoint(Idx);
        p.X = Value;
        list->SetPoint(Idx, p);
    }
    void SetPointY(int32_t Idx, double Value) override {
        TCoordList* list = Checked(Idx);
        TDPoint p = list->GetPoint(Idx);
        p.Y = Value;
        list->SetPoint(Idx, p);
    }
    void AddPoints(IPointList* Points) override {
        TCoordList* list = Live();
        TCoordList* other = PointListOf(Points);
        if (!other) throw EAutomationError("No point list was passed");
        // The lists themselves are compared, not the wrappers, so two wrappers over one list are
        // caught too.
        if (other == list) throw EAutomationError("A point list cannot be added to itself");
        list->AddPoints(other, false);
    }
    // Works in place. Two areas are merged as polygons; two line lists are joined by appending the
    // other's points and then running UnBreakAll with this list's accuracy. A pair that fits
    // neither case changes nothing and raises nothing.
    void Union(IPointList* PtList) override {
        TCoordList* list = Live();
        TCoordList* other = PointListOf(PtList);
        if (!other) throw EAutomationError("No point list was passed");
        auto* area = dynamic_cast<TAreaCoordList*>(list);
        auto* otherArea = dynamic_cast<TAreaCoordList*>(other);
        if (area && otherArea) {
            area->PolyBoolean(otherArea, TClipOp::clUnion);
            return;
        }
        auto* lines = dynamic_cast<TLinesCoordList*>(list);
        if (lines && dynamic_cast<TLinesCoordList*>(other) && other != list) {
            lines->AddPoints(other, true);
            lines->UnBreakAll(lines->Accuracy());
        }
    }
    TAutoPtr<IPointList> Subdivide(IPointList* Divider) override {
        auto* area = dynamic_cast<TAreaCoordList*>(Live());
        // dynamic_cast passes null through, so a Divider that resolves to null ends in the null
        // result below, not in an error as in AddPoints.
        auto* division = dynamic_cast<TLinesCoordList*>(PointListOf(Divider));
        if (!area || !division) return nullptr;
        std::unique_ptr<TCoordList> piece(area->Subdivide(division));
        return piece ? WrapOwnedPointList(std::move(piece)) : nullptr;
    }
    TAutoPtr<IPointList> SplitAt(double X, double Y, double Buffer) override {
        auto* lines = dynamic_cast<TLinesCoordList*>(Live());
        if (!lines) return nullptr;
        // The returned pointer is owned at once, so it is freed even if wrapping it raises.
        std::unique_ptr<TCoordList> rest(lines->SplitAt(TDPoint{X, Y}, Buffer));
        return rest ? WrapOwnedPointList(std::move(rest)) : nullptr;
    }
    TAutoPtr<IPointList> GetIntersectionsWith(IPointList* PointList, double Buffer) override {
        TCoordList* list = Live();
        TCoordList* other = PointListOf(PointList);
        if (!other) throw EAutomationError("No point list was passed");
        // The crossing points are collected in a new symbol list with this list's projection and
        // accuracy. The caller gets null, not an empty list, when there are none.
        auto points = std::make_unique<TSymbolCoordList>(list->Projection(), list->Accuracy());
        if (!list->IntersectsWith(other, Buffer, points.get()) || points->PointCount() == 0) return nullptr;
        return WrapOwnedPointList(std::move(points));
    }
    void Invert() override { Live()->Invert(); }
    // Writes the stored point without the list kind's own bookkeeping.
    void SetPoint(int32_t Idx, double X, double Y) override { Checked(Idx)->TCoordList::SetPoint(Idx, TDPoint{X, Y}); }

private:
    // The order matters: the handle shows whether the list still exists, then the project must be
    // open before the entity is asked for its current list. A list the wrapper owns needs only the
    // first check.
    TCoordList* Live() const {
        if (!THandleTable::Global().IsLive(FHandle)) throw EAutomationError("The point list was deleted");
        if (FOwner && FOwnerProject && !ProjectIsOpen(FOwnerProject))
            throw EAutomationError("The project of the object was closed");
        if (FOwner && FOwner->PointList() != FPointList) throw EAutomationError("The entity's point list was replaced");
        return FPointList;
    }
    // Valid indexes run from 0 to PointCount() - 1, so index 3 of 3 points raises and an empty
    // list refuses every index. Returns the live list, which spares callers a second Live.
    TCoordList* Checked(int32_t Idx) const {
        TCoordList* list = Live();
        if (Idx < 0 || Idx >= list->PointCount())
            throw EAutomationError("Point " + std::to_string(Idx) + " is outside the list of " +
                                   std::to_string(list->PointCount()) + " points");
        return list;
    }
    // Symbol lists, text lists (which keep angles too) excluded.
    static TSymbolCoordList* SymbolsOnly(TCoordList* List) {
        if (dynamic_cast<TTextCoordList*>(List)) return nullptr;
        return dynamic_cast<TSymbolCoordList*>(List);
    }

    // Null when the wrapper owns its list; otherwise a counted reference, released in the
    // destructor.
    TEntity* FOwner = nullptr;
    TProject* FOwnerProject = nullptr;
    std::unique_ptr<TCoordList> FOwnList;
    // Does not own: points at the entity's list or at the one in FOwnList.
    TCoordList* FPointList;
    int32_t FHandle = 0;
};

}  // namespace

// List has to be the one Owner->PointList() returns, or the first use raises as replaced.
TAutoPtr<IPointList> WrapEntityPointList(TEntity* Owner, TCoordList* List) {
    return TAutoPtr<IPointList>(new TXPointList(Owner, List));
}

TAutoPtr<IPointList> WrapOwnedPointList(std::unique_ptr<TCoordList> List) {
    if (!List) return nullptr;
    return TAutoPtr<IPointList>(new TXPointList(std::move(List)));
}

}  // namespace tarvik::automation
