/*
 * Turns a table, a set of ticked columns and a filter into a SELECT statement, and words the row
 * counter and load link of a preview. LoadColumns fills the list, Toggle and the two select
 * methods change the ticks, and each of these then rebuilds Text through Regenerate, which
 * LoadColumns leaves to its caller. Entry 0 is "*" throughout, and the tick rules and SelectList
 * depend on that position. Once HandEdit is set, Text stands still while ticks may go on changing,
 * until Reset.
 */
#include "dbmanager/SQLBuilder.h"

#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "symbology/SQLSource.h"

#include <memory>

namespace tarvik {

TPreviewCounter PreviewCounter(int Limit, int Offset, int Rows) {
    TPreviewCounter counter;
    // A full page suggests that more rows follow, and an offset means that earlier ones exist.
    // With Limit 1000, 1000 rows from 0 give "Limited to 1000 rows", 250 rows from 1000 give "Row
    // 1000 to 1250", and 40 rows from 0 give "40 row(s)" without links.
    if (Rows == Limit || Offset > 0) {
        counter.Text = Offset == 0 ? FormatV("Limited to %d rows", {Limit}) : FormatV("Row %d to %d", {Offset, Offset + Rows});
        counter.LinksShown = true;
    } else {
        counter.Text = FormatV("%d row(s)", {Rows});
    }
    return counter;
}

std::string PreviewLoad10000Caption(int CurOff) { return CurOff <= 1000 ? "[Load first 10000]" : "[Load next 10000]"; }

int PreviewLoad10000Offset(int CurOff) { return CurOff < 10000 ? 0 : CurOff; }

void TSQLBuilderModel::LoadColumns(const TStrings* ResultFields) {
    Columns.clear();
    Columns.push_back({"*", "*", false, false});
    if (Connection && !Table.empty()) {
        const std::string quoted = Connection->QuoteIdent(Table, true);
        // The condition is false for every row, so the probe brings the column names and types
        // without reading data.
        std::unique_ptr<TSQLCursor> probe = Connection->GetCursor("SELECT * FROM " + quoted + " WHERE 1=0");
        std::vector<TBuilderColumn> wkb;
        for (int i = 0; i < probe->ColumnCount(); ++i) {
            const TDataColumn& column = *probe->Columns()[i];
            const std::string type = column.GetDeclaredType();
            Columns.push_back({column.Name, type.empty() ? column.Name : column.Name + " (" + type + ")", false, false});
            const std::string upper = UpperCase(type);
            const bool geometry = column.ColumnType == ctGeometry || upper.find("GEOMETRY") != std::string::npos ||
                                  upper.find("POINT") != std::string::npos || upper.find("POLYGON") != std::string::npos ||
                                  upper.find("LINESTRING") != std::string::npos;
            if (!geometry) continue;
            const std::string plain = Connection->QuoteIdent(column.Name);
            const std::string expression = Connection->GeometryToWKB(plain);
            // A connection that hands the name back unchanged has no conversion to offer, so no
            // WKB entry is made.
            if (expression != plain) {
                const std::string text = expression + " AS " + Connection->QuoteIdent(column.Name + "_WKB", true);
                wkb.push_back({text, text, true, false});
            }
        }
        // Appended last so that the plain columns stay together in table order behind "*".
        Columns.insert(Columns.end(), wkb.begin(), wkb.end());
    }
    bool any = false;
    if (ResultFields)
        for (auto& c : Columns)
            if (ResultFields->IndexOf(c.Text) >= 0) any = c.Ticked = true;
    if (!any) Columns[0].Ticked = true;
}

void TSQLBuilderModel::EnsureSomething() {
    // Starts at 1, so unticking "*" with nothing else ticked puts its tick straight back.
    for (size_t i = 1; i < Columns.size(); ++i)
        if (Columns[i].Ticked) return;
    if (!Columns.empty()) Columns[0].Ticked = true;
}

void TSQLBuilderModel::Toggle(int Index) {
    if (Index < 0 || Index >= static_cast<int>(Columns.size())) return;
    TBuilderColumn& c = Columns[static_cast<size_t>(Index)];
    c.Ticked = !c.Ticked;
    if (c.Ticked && Index == 0) {
        // "*" already covers the plain columns, so ticking it clears them, and ticking a plain
        // column clears "*". WKB entries are computed extras and combine with either.
        for (size_t i = 1; i < Columns.size(); ++i)
            if (!Columns[i].Wkb) Columns[i].Ticked = false;
    } else if (c.Ticked && !c.Wkb) {
        Columns[0].Ticked = false;
    }
    EnsureSomething();
    Regenerate();
}

void TSQLBuilderModel::SelectStar() {
    for (size_t i = 0; i < Columns.size(); ++i) Columns[i].Ticked = i == 0;
    Regenerate();
}

void TSQLBuilderModel::SelectAll() {
    for (size_t i = 0; i < Columns.size(); ++i) Columns[i].Ticked = i != 0;
    EnsureSomething();
    Regenerate();
}

std::string TSQLBuilderModel::SelectList() const {
    std::string list;
    for (size_t i = 0; i < Columns.size(); ++i) {
        if (!Columns[i].Ticked) continue;
        if (!list.empty()) list += ", ";
        if (i == 0)
            list += "*";
        else if (Columns[i].Wkb)
            list += Columns[i].Text;
        else
            list += Connection ? Connection->QuoteIdent(Columns[i].Text, true) : "\"" + Columns[i].Text + "\"";
    }
    // Reached before LoadColumns has filled the list, and keeps the statement valid.
    if (list.empty()) return "*";
    const std::string table = Connection ? Connection->QuoteIdent(Table, true) : "\"" + Table + "\"";
    // Some databases refuse a bare "*" beside other expressions. For a table roads without a
    // connection, "*, x" becomes "roads".*, x with the quotes kept, while a lone "*" stays as it
    // is.
    if (list.rfind("*, ", 0) == 0) list = table + "." + list;
    return list;
}

std::string TSQLBuilderModel::Generate(bool NoRows) const {
    const std::string table = Connection ? Connection->QuoteIdent(Table, true) : "\"" + Table + "\"";
    return "SELECT " + SelectList() + "\r\nFROM " + table + "\r\nWHERE " +
           (NoRows ? std::string("1=0") : Filter.empty() ? std::string("1=1") : Filter);
}

void TSQLBuilderModel::Regenerate() {
    if (!HandEdit) Text = Generate();
}

void TSQLBuilderModel::Override() { HandEdit = true; }

void TSQLBuilderModel::Reset() {
    // Must come first, as Regenerate does nothing while HandEdit is set.
    HandEdit = false;
    Regenerate();
}

bool TSQLBuilderModel::GetValues(TSQL& Sql) const {
    // A hand-edited statement names its own tables, so it is accepted without Table.
    if (!HandEdit && Table.empty()) return false;
    Sql.SetSourceTable(Table);
    TStringList fields;
    // These are the same texts that LoadColumns looks up in ResultFields, so the ticks survive a
    // round trip through Sql.
    for (const auto& c : Columns)
        if (c.Ticked) fields.Add(c.Text);
    Sql.SetResultFields(&fields);
    // Generated afresh instead of taken from Text, so a Table or Filter set without a Regenerate
    // still counts.
    Sql.SetSQL(HandEdit ? Text : Generate());
    Sql.SetUserChanged(HandEdit);
    return true;
}

}  // namespace tarvik
