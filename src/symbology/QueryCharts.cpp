// Pie and bar charts of a thematic query: at each entity a small chart, one polygon per value,
// built in map units around the entity's point. The polygons of one value (slice field or
// category) are collected in one child query, so a style per child colours them.
//
// Two stores, two builders each: the project database's rows of the use statement (the
// polygons become geometry records of the child's layer) and the older store's group table
// (the polygons become area entities of the child's grid index).
//
// What must stay true:
// - a chart polygon carries the id of the entity it was drawn for, so hit tests and selections
//   of a chart point at that entity;
// - angles run counter-clockwise from east; a slice below a tenth of a degree is not drawn
//   and the next slice starts where it would have started;
// - a bar scale of zero draws bars of height zero (never a division by zero).
#include "core/Busy.h"
#include "core/ProgressTimer.h"
#include "crs/CustomProjection.h"
#include "data/DataCursor.h"
#include "data/SQLTables.h"
#include "features/Entity.h"
#include "features/EntityKinds.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "features/TableDatasets.h"
#include "geometry/PointList.h"
#include "geometry/WKB.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"
#include "geometry/LinesCoordList.h"
#include "project/MapInterface.h"
#include "symbology/ChartShapes.h"
#include "symbology/GeoQueries.h"
#include "symbology/Style.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace tarvik {

namespace querycharts_detail {

constexpr double NarrowestSlice = std::numbers::pi / 1800;  // 0.1 degree
// The use statement's columns: the tag point, then (after the query's key) the values.
constexpr int ChartEasting = 1, ChartNorthing = 2, ChartAltitude = 3, ChartFirstValue = 8;

void RingIntoRecord(const std::vector<TDPoint>& Ring, TWKBFeature& Record) {
    for (size_t i = 0; i < Ring.size(); ++i)
        Record.AddCoordinate(Ring[i].X, Ring[i].Y, 0, 0, i + 1 == Ring.size() ? 1 : 0);
    Record.CalcMinMax();
}

void RingIntoArea(const std::vector<TDPoint>& Ring, TEntity& Area) {
    auto* list = dynamic_cast<TLinesCoordList*>(Area.PointList());
    if (!list) return;
    list->Clear();
    list->BeginPart();
    for (const TDPoint& p : Ring) list->PutXY(p.X, p.Y, 0);
    list->EndPart();
}

// One chart polygon of an entity into a child: a geometry record for a class of the project
// database, an area entity of the grid index otherwise; either carries the entity's id.
void AddChartPolygon(TGeoQuery& Child, TAreaEntity& Area, int64_t Id, const std::vector<TDPoint>& Ring) {
    TGeoFeature* feature = Child.GetGeoFeature();
    if (feature && feature->FeatureClassId() >= 1) {
        TWKBFeature record;
        record.FeatureType = int32_t(TFeatureType5::ft5Polygons);
        record.FeatureId = Id;
        RingIntoRecord(Ring, record);
        Child.AddFeature(record);
        return;
    }
    RingIntoArea(Ring, Area);
    Child.AddEntity(&Area);
}

double NumberOf(TDataCursor& Row, int Column) {
    if (Column < 0 || Row.IsNull(Column)) return 0;
    return Row.GetFloat(Column);
}

// The smallest and largest value of Field under the group filter; false unless exactly one
// row came back without error.
bool FieldRange(TMapTable& Table, const std::string& Field, const std::string& Filter, double& Min, double& Max) {
    try {
        std::unique_ptr<TSQLResult> range = Table.GetMinMaxValues(Field, Filter == "!" ? std::string() : Filter);
        if (!range || range->RowCount != 1) return false;
        range->First();
        Min = NumberOf(*range, 0);
        Max = NumberOf(*range, 1);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

}  // namespace querycharts_detail

using namespace querycharts_detail;

namespace querycharts_detail {

// A chart query in the feature class's default style gets a group style of its own under
// "Group queries", named like the query.
void OwnChartStyle(TGeoQuery& Query) {
    TProject* project = Query.Project();
    TGeoFeature* feature = Query.GetGeoFeature();
    if (!project || !project->NewStyles()) return;
    TNewStyle* current = Query.HeldDefaultStyle();
    const bool inherited =
        !current || SameText(current->GetName(), "Default") || (feature && current == feature->HeldDefaultStyle());
    if (!inherited) return;
    TNewStyles* styles = project->NewStyles();
    TNewStyle* groups = styles->GetByName("Group queries");
    if (!groups) groups = styles->NewGroup("Group queries");
    TNewStyle* style = groups->ChildStyles()->GetByName(Query.GetName());
    if (!style) {
        style = groups->ChildStyles()->NewGroup(Query.GetName());
        style->Fill();
        style->Pen();
        style->SetAutoCreated(true);
    }
    Query.SetDefaultStyle(style);
}

}  // namespace querycharts_detail

// ---------------------------------------------------------------------------------------------
// the group-table builders

namespace querycharts_detail {

enum class TChartKind { Pie, Bar };

void BuildChartsFromTable(TGeoQuery& Query, TChartKind Kind) {
    TMapTable* table = Query.GroupTable();
    TGeoFeature* feature = Query.GetGeoFeature();
    TStrings& fields = Kind == TChartKind::Pie ? *Query.PieSliceFields() : *Query.BarFields();
    if (!table || !feature || fields.Count() == 0) return;
    OwnChartStyle(Query);
    TScopeGuard closeTable([table] { table->Close(); });
    const std::string filter = Query.GroupFilter() == "!" ? std::string() : Query.GroupFilter();
    if (Kind == TChartKind::Pie) {
        double min = 0, max = 0;
        if (Query.PieMinSize() < Query.PieMaxSize() && !Query.PieSizeField().empty() &&
            FieldRange(*table, Query.PieSizeField(), filter, min, max)) {
            Query.SetPieMinValue(min);
            Query.SetPieMaxValue(max);
        }
    } else {
        double min = 0, max = 0;
        if (FieldRange(*table, fields.Strings(0), filter, min, max)) {
            Query.SetBarMinValue(min);
            Query.SetBarMaxValue(max);
        } else {
            Query.SetBarMinValue(0);
        }
        for (int i = 1; i < fields.Count(); ++i) {
            if (!FieldRange(*table, fields.Strings(i), filter, min, max)) continue;
            Query.SetBarMinValue(std::min(Query.BarMinValue(), min));
            Query.SetBarMaxValue(std::max(Query.BarMaxValue(), max));
        }
    }
    std::unique_ptr<TTableDataset> rows = table->GetOwnCursor(TCursorOption::coUniDir, -1, filter);
    if (!rows || !rows->Active()) return;
    int key = table->KeyField().empty() ? -1 : rows->FindField(table->KeyField());
    if (key < 0 && !table->IndexFieldNames.empty()) key = rows->FindField(table->IndexFieldNames);
    if (key < 0) throw EMapError("No key field specified");

    TGeoQueries& children = *Query.ChildQueries();
    for (int i = 0; i < children.Count(); ++i) children.GetItem(i)->Empty(true);
    TNewStyle* style = Query.DefaultStyle();
    const bool groupStyle = style && style->Group();
    for (int i = 0; i < fields.Count(); ++i) {
        TMapTableField* setting = table->Fields()->GetByName(fields.Strings(i));
        const std::string name =
            setting && !setting->DisplayLabel().empty() ? setting->DisplayLabel() : fields.Strings(i);
        if (i < children.Count()) {
            children.GetItem(i)->SetName(name);
        } else {
            TGeoQuery* child = children.New(name);
            if (groupStyle) child->UpdateGroupStyle();
        }
    }
    while (children.Count() > fields.Count()) children.GetItem(children.Count() - 1)->Free();

    TProgressTimer& timer = ProgressTimer();
    const char* caption = Kind == TChartKind::Pie ? "Generating pie query \"" : "Generating bar query \"";
    timer.Start(feature->GetEntityCount(false), caption + Query.GetPath() + "\"...");
    TScopeGuard stopTimer([&timer] { timer.Stop(); });
    for (; !rows->Eof() && !timer.Escape(); rows->Next()) {
        std::unique_ptr<TEntity> entity(feature->GetEntity(rows->GetText(key)));
        if (entity) {
            if (Kind == TChartKind::Pie)
                Query.CreatePie(entity.get(), *rows->Data());
            else
                Query.CreateBar(entity.get(), *rows->Data());
        }
        timer.Step();
    }
    // An escape leaves the charts partial; the next check builds them again.
    if (timer.Escape()) Query.SetIncomplete(true);
    stopTimer.Run();
    Query.UpdateGroupDisplays(false);
}

}  // namespace querycharts_detail

void TGeoQuery::CreatePies() { BuildChartsFromTable(*this, TChartKind::Pie); }

void TGeoQuery::CreateBars() { BuildChartsFromTable(*this, TChartKind::Bar); }

void TGeoQuery::CreatePie(TEntity* Entity, TDataCursor& Row) {
    TCoordList* points = Entity ? Entity->PointList() : nullptr;
    if (!points || points->PointCount() == 0 || FPieMinSize <= 0) return;
    const TDPoint c = points->GetPoint(0);
    double radius = FPieMinSize;
    const int sizeColumn = FPieSizeField.empty() ? -1 : Row.FindColumnIndex(FPieSizeField);
    if (FPieMinSize < FPieMaxSize && FPieMaxValue > FPieMinValue + 1e-8 && sizeColumn >= 0)
        radius = FPieMinSize + (NumberOf(Row, sizeColumn) - FPieMinValue) / (FPieMaxValue - FPieMinValue) *
                                   (FPieMaxSize - FPieMinSize);
    std::vector<double> values;
    double total = 0;
    for (int i = 0; i < FPieSliceFields->Count(); ++i) {
        values.push_back(NumberOf(Row, Row.FindColumnIndex(FPieSliceFields->Strings(i))));
        total += values.back();
    }
    if (total <= 0) return;
    TCustomProjection* projection = Project() ? Project()->Projection() : nullptr;
    // Detached from the class, so that its id never loads the class's record into it.
    TAreaEntity area(Project());
    area.SetId2(int32_t(Entity->GetId()));
    double s = 0;
    for (size_t i = 0; i < values.size() && int(i) < FChildQueries->Count(); ++i) {
        const double e = values[i] / total * 2 * std::numbers::pi + s;
        if (!(e > s + NarrowestSlice)) continue;
        AddChartPolygon(*FChildQueries->GetItem(int(i)), area, Entity->GetId(), ChartSectorRing(projection, c, radius, s, e));
        s = e;
    }
}

void TGeoQuery::CreateBar(TEntity* Entity, TDataCursor& Row) {
    TCoordList* points = Entity ? Entity->PointList() : nullptr;
    if (!points || points->PointCount() == 0 || FBarWidth <= 0 || FBarHeight <= 0 || FBarFields->Count() == 0) return;
    const TDPoint c = points->GetPoint(0);
    TCustomProjection* projection = Project() ? Project()->Projection() : nullptr;
    // Detached from the class, so that its id never loads the class's record into it.
    TAreaEntity area(Project());
    area.SetId2(int32_t(Entity->GetId()));
    const double w = FBarWidth / FBarFields->Count();
    double left = FBarWidth / 2;
    for (int i = 0; i < FBarFields->Count() && i < FChildQueries->Count(); ++i) {
        const double value = NumberOf(Row, Row.FindColumnIndex(FBarFields->Strings(i)));
        AddChartPolygon(*FChildQueries->GetItem(i), area, Entity->GetId(),
                        ChartBarRing(projection, c, ChartBarHeight(value, FBarMaxValue, FBarHeight), left, w));
        left -= w;
    }
}

// ---------------------------------------------------------------------------------------------
// the project-database builders

namespace querycharts_detail {

void BuildChartsFromResult(TGeoQuery& Query, TChartKind Kind, bool DryRun) {
    const bool pie = Kind == TChartKind::Pie;
    if (Query.PieSliceFields()->Count() == 0) {
        if (Query.GroupField().empty())
            throw EMapError(pie ? "Pie slice name column not specified" : "Bar name column not specified");
        if (Query.GroupField2().empty())
            throw EMapError(pie ? "Pie slice value column not specified" : "Bar value column not specified");
    }
    TGeoFeature* feature = Query.GetGeoFeature();
    TTarvikSQLite* db = feature ? feature->ProjectDatabase() : nullptr;
    if (!db) throw EMapError("Query " + Query.GetPath() + " has no project database");
    TBusyHandler& busy = BusyHandler();
    db->Start(true);
    bool committed = false;
    int32_t count = 0;
    const char* created = pie ? "Created %d pie charts" : "Created %d bar charts";
    busy.Start(std::string(pie ? "Generating pie query \"" : "Generating bar query \"") + Query.GetPath() + "\"...",
               mtInfo, true);
    TScopeGuard finish([&] {
        if (busy.Aborted) Query.SetIncomplete(true);
        if (!committed) {
            try {
                db->Rollback();
            } catch (...) {
            }
        }
        busy.Done(Format(created, count), mtInfo);
    });
    if (!Query.HasQueryResult()) Query.CreateQueryResult();
    if (busy.Aborted) return;

    TGeoQueries& children = *Query.ChildQueries();
    TStrings& slices = *Query.PieSliceNames();
    for (int i = 0; i < slices.Count(); ++i) {
        TGeoQuery* child = children.GetByName(slices.Strings(i), true);
        if (!child || child->ParentQuery() != &Query) child = children.New(slices.Strings(i));
        child->SetIndex(i);
    }
    while (children.Count() > slices.Count()) children.GetItem(children.Count() - 1)->Free();
    for (int i = 0; i < children.Count(); ++i) {
        TGeoQuery* child = children.GetItem(i);
        busy.Chat("Emptying %s...", {child->GetName()}, mtTransient);
        child->Empty(true);
        child->SetQueryType(TQueryType::qtNone);
        child->UpdateGroupStyle();
    }
    if (pie) {
        Query.SetPieMinValue(0);
        Query.SetPieMaxValue(0);
    } else {
        Query.SetBarMinValue(1e10);
        Query.SetBarMaxValue(-1e10);
    }
    if (Query.HasQueryResult() && !DryRun) {
        const int n = slices.Count();
        std::unique_ptr<TSQLCursor> cursor = db->GetCursor(Query.QueryResultUseSQL());
        // The value pass reads the rows once for the scale; the chart pass reads them again.
        if (!pie || Query.PieMaxSize() > Query.PieMinSize() + 1e-8) {
            bool first = true;
            while (cursor->Fetch() && !busy.Aborted) {
                double total = 0;
                for (int i = 0; i < n; ++i) {
                    const double v = NumberOf(*cursor, ChartFirstValue + i);
                    total += v;
                    if (!pie) {
                        Query.SetBarMinValue(std::min(Query.BarMinValue(), v));
                        Query.SetBarMaxValue(std::max(Query.BarMaxValue(), v));
                    }
                }
                if (pie) {
                    Query.SetPieMinValue(first ? total : std::min(Query.PieMinValue(), total));
                    Query.SetPieMaxValue(first ? total : std::max(Query.PieMaxValue(), total));
                }
                first = false;
            }
            cursor = db->GetCursor(Query.QueryResultUseSQL());
        }
        TWKBFeature record;
        TQueryBulkFill fill(Query);
        while (cursor->Fetch() && !busy.Aborted) {
            if (pie)
                Query.CreatePie2(record, *cursor);
            else
                Query.CreateBar2(record, *cursor);
            if (++count % 100 == 0) busy.Chat(pie ? "Generated %d pie charts" : "Generated %d bar charts", {count}, mtTransient);
        }
        fill.End();
        children.DeleteEmpty();
        TNewStyle* style = Query.DefaultStyle();
        if (!(style && style->Group())) Query.UpdateGroupStyles();
        Query.UpdateGroupDisplays(false);
    }
    db->Commit();
    committed = true;
    finish.Run();
}

// The tag point of a chart row; false for a row without one.
bool ChartCentre(TDataCursor& Cursor, TDPoint& C) {
    if (Cursor.IsNull(ChartEasting) || Cursor.IsNull(ChartNorthing)) return false;
    C = TDPoint{Cursor.GetFloat(ChartEasting), Cursor.GetFloat(ChartNorthing)};
    return true;
}

}  // namespace querycharts_detail

void TGeoQuery::CreatePies2(bool DryRun) { BuildChartsFromResult(*this, TChartKind::Pie, DryRun); }

void TGeoQuery::CreateBars2(bool DryRun) { BuildChartsFromResult(*this, TChartKind::Bar, DryRun); }

void TGeoQuery::CreatePie2(TWKBFeature& Record, TDataCursor& Cursor) {
    if (FPieMinSize <= 0) return;
    TDPoint c;
    if (!ChartCentre(Cursor, c)) return;
    const int n = FPieSliceNames->Count();
    double total = 0;
    for (int i = 0; i < n; ++i) total += NumberOf(Cursor, ChartFirstValue + i);
    double radius = FPieMinSize;
    if (FPieMaxSize > FPieMinSize + 1e-8 && FPieMaxValue > FPieMinValue + 1e-8)
        radius = FPieMinSize + (total - FPieMinValue) / (FPieMaxValue - FPieMinValue) * (FPieMaxSize - FPieMinSize);
    if (total <= 0) return;
    TCustomProjection* projection = Project() ? Project()->Projection() : nullptr;
    const int64_t id = Cursor.GetInt64(0);
    double s = 0;
    for (int i = 0; i < n && i < FChildQueries->Count(); ++i) {
        const double v = NumberOf(Cursor, ChartFirstValue + i);
        if (v <= 1e-8) continue;
        const double e = v / total * 2 * std::numbers::pi + s;
        if (!(e > s + NarrowestSlice)) continue;
        Record.Clear();
        Record.FeatureType = int32_t(TFeatureType5::ft5Polygons);
        Record.FeatureId = id;
        Record.LabelStr = FloatToStr(v);
        RingIntoRecord(ChartSectorRing(projection, c, radius, s, e), Record);
        const TDPoint tag = ChartOffset(projection, c, radius / 2, (s + e) / 2);
        Record.TagX = tag.X;
        Record.TagY = tag.Y;
        FChildQueries->GetItem(i)->AddFeature(Record);
        s = e;
    }
}

void TGeoQuery::CreateBar2(TWKBFeature& Record, TDataCursor& Cursor) {
    if (FBarWidth <= 0 || FBarHeight <= 0) return;
    TDPoint c;
    if (!ChartCentre(Cursor, c)) return;
    const int n = FPieSliceNames->Count();
    if (n == 0) return;
    TCustomProjection* projection = Project() ? Project()->Projection() : nullptr;
    const int64_t id = Cursor.GetInt64(0);
    const double w = FBarWidth / n;
    double left = FBarWidth / 2;
    for (int i = 0; i < n && i < FChildQueries->Count(); ++i) {
        const double v = NumberOf(Cursor, ChartFirstValue + i);
        if (v <= 1e-8) continue;
        Record.Clear();
        Record.FeatureType = int32_t(TFeatureType5::ft5Polygons);
        Record.FeatureId = id;
        Record.LabelStr = FloatToStr(v);
        RingIntoRecord(ChartBarRing(projection, c, ChartBarHeight(v, FBarMaxValue, FBarHeight), left, w), Record);
        FChildQueries->GetItem(i)->AddFeature(Record);
        left -= w;
    }
}

}  // namespace tarvik
