// A feature class of the older paged store converted into the project database: a database
// class under its parent's, one "features" row per entity with its geometry in the database's
// format, the class's R-tree, and its detail tables pointed at the rows' keys.
//
// What must stay true:
// - the entities are read from the older store for the whole walk: the class answers as an
//   older-store class (FeatureClassId 0) until its last row is written;
// - the conversion opens no transaction: the caller's covers every class, so that a failure
//   leaves the project database as it was.
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"

#include "core/Busy.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/MapTable.h"
#include "geometry/AreaCoordList.h"
#include "geometry/PictureCoordList.h"
#include "geometry/SymbolCoordList.h"
#include "geometry/WKB.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/Project.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Display.h"

#include <memory>

namespace tarvik {

namespace projectconversion {

const char* const InsertSQL =
    R"(INSERT INTO "features" (FeatureId, FeatureClassId, Easting, Northing, Label, Orientation, Geometry, Length, Area, Key1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?))";

// The label a row takes: a picture's file name, a text's text, else the entity's own.
std::string RowLabel(TEntity& Entity, TFeatureType Kind) {
    TCoordList* points = Entity.PointList();
    if (Kind == TFeatureType::ftPicture)
        if (auto* picture = dynamic_cast<TPictureCoordList*>(points)) return picture->FileName();
    if (Kind == TFeatureType::ftText)
        if (auto* texts = dynamic_cast<TTextCoordList*>(points); texts && texts->TextCount() > 0) return texts->GetText(0);
    return Entity.GetLabelStr();
}

void BindNumber(TSQLCursor& c, int index, double value) {
    if (value == 0)
        c.SetNull(index);
    else
        c.SetFloat(index, value);
}

}  // namespace projectconversion

void TGeoFeature::UpgradeTarvik4() {
    using namespace projectconversion;
    TProject* project = Project();
    TTarvikSQLite* db = project ? ProjectDatabase() : nullptr;
    if (FeatureClassId() == 0 && db) {
        const TFeatureType kind = GetFeatureType();
        TEntityIterator it(this, false);
        Upgrade();
        const int32_t classId = FeatureClassId();
        TFeatureClass* dbClass = TarvikClass();
        if (classId > 0 && dbClass) {
            SetFeatureClassId(0);
            TScopeGuard bind([this, classId] { SetFeatureClassId(classId); });
            TBusyHandler& busy = BusyHandler();
            busy.Chat("Upgrading " + GetPath());
            auto insert = db->GetCommand(InsertSQL);
            TLayer& layer = dbClass->Layer();
            const double accuracy = project->Accuracy() > 0 ? project->Accuracy() : db->TwoDAcc;
            int32_t count = 0;
            for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) {
                TWKBFeature wkb;
                TCoordList* points = e->PointList();
                if (points) {
                    if (auto* area = dynamic_cast<TAreaCoordList*>(points))
                        area->SaveToWKBInv(wkb);
                    else
                        points->SaveToWKB(wkb);
                }
                wkb.TagIsCentroid();
                wkb.FeatureId = db->GetUniqueId();
                wkb.LabelStr = RowLabel(*e, kind);
                double orientation = 0;
                if (auto* symbols = dynamic_cast<TSymbolCoordList*>(points);
                    symbols && kind == TFeatureType::ftSymbol && symbols->PointCount() > 0)
                    orientation = RoundToStep(symbols->GetAngle(0), 0.01);
                wkb.Orientation = orientation;
                wkb.CalcMetrics(db->CoordinateType);
                std::vector<uint8_t> blob;
                wkb.TagX = RoundToStep(wkb.TagX, accuracy);
                wkb.TagY = RoundToStep(wkb.TagY, accuracy);
                if (db->GeometryFormat == gfWKB)
                    wkb.SaveToBytes(blob);
                else
                    wkb.SaveToDEncOrWKB(blob, project->NumScale());
                insert->SetInt64(0, wkb.FeatureId);
                insert->SetInteger(1, classId);
                insert->SetFloat(2, wkb.TagX);
                insert->SetFloat(3, wkb.TagY);
                if (wkb.LabelStr.empty())
                    insert->SetNull(4);
                else
                    insert->SetText(4, wkb.LabelStr);
                insert->SetFloat(5, orientation);
                insert->SetBytes(6, blob.data(), int32_t(blob.size()), true, false);
                BindNumber(*insert, 7, RoundToStep(wkb.CalcLength, 0.01));
                BindNumber(*insert, 8, RoundToStep(wkb.CalcArea, 0.01));
                insert->SetText(9, e->GetKey());
                insert->Execute();
                if (wkb.CoordinateCount > 0) {
                    layer.InsertFeature(wkb, false);
                    ++db->IndexedFeatureCount;
                }
                if (++count % 10 == 0) busy.Chat("Upgraded %d features", {count});
            }
        }
        if (kind == TFeatureType::ftText) {
            SetAllowedTypes(TFeatureTypes5{TFeatureType5::ft5Points});
            if (dbClass) dbClass->Layer().SetAllowedTypes(TFeatureTypes5{TFeatureType5::ft5Points});
            for (TObject* o : RefDisplays())
                if (auto* display = dynamic_cast<TDisplay*>(o)) display->SetLabelFieldName("Label");
        }
    }
    for (int i = 0; DetailTables() && i < DetailTables()->Count(); ++i) {
        TMapTable* table = DetailTables()->GetItem(i);
        try {
            table->UpgradeDBF();
        } catch (const Exception& e) {
            BusyHandler().Error(e.Message());
        }
        table->SetMasterFields("features.Key1");
    }
    for (int i = 0; ChildFeatures() && i < ChildFeatures()->Count(); ++i) ChildFeatures()->GetItem(i)->UpgradeTarvik4();
}

}  // namespace tarvik
