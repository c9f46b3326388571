// What the locate-features window does apart from its window: the field names a class offers,
// the table each field lives in, the statements behind the value drop-downs and the result grid,
// and the criteria a class remembers between uses.
//
// What must stay true: text the user types reaches the database only as a literal made by the
// connection's quoting. A number column takes only a number, a date column goes through the
// connection's date conversion, FeatureId takes only an integer; anything else raises
// ELocateValueError naming the field, and no statement is made.
#pragma once

#include "core/DataCore.h"
#include "platform/rtl/SysUtils.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

class TGeoFeature;
class TProject;
class TSQLClass;
class TSQLConnection;

// A typed value that the column it is compared with cannot take.
class ELocateValueError : public Exception {
public:
    using Exception::Exception;
};

// The comparison operators a criterion offers, in the order of the drop-down.
extern const std::array<const char*, 6> LocateOperators;

// The SQL literal of Value for a column of Type on Connection; FieldName names the column in the
// error. Text is quoted, a date goes through the connection's date conversion, a number (and a
// boolean) must be a number.
std::string LocateValueLiteral(const TSQLConnection& Connection, TColumnType Type, const std::string& FieldName,
                               const std::string& Value);

// The value-list statement over the features table alone: up to Limit distinct values of Field
// starting with Typed, under the extra condition Where (empty for none).
std::string FeaturesValueListSQL(const TSQLConnection& Connection, const std::string& Field, const std::string& Typed,
                                 const std::string& Where, int Limit);

struct TLocateCriterion {
    std::string FieldName;
    std::string Op = "=";
    std::string FieldValue;
};

class TLocateFeaturesLogic {
public:
    static constexpr int RowCount = 4;
    static constexpr int ValueListLimit = 100;

    // A class (null with a project for the project's whole features table). Fills the field
    // names and, for a class, restores its remembered criteria; false (nothing chosen) when
    // the project has no project database.
    bool SetFeatureClass(TGeoFeature* FeatureClass, TProject* Project);
    TGeoFeature* FeatureClass() const { return FFeatureClass; }
    TProject* Project() const { return FProject; }
    TSQLConnection* Connection() const { return FConnection; }

    // An empty entry first, then the columns of features, of the ancestors' attribute tables from
    // the top-most down and of the class's own, each name once.
    const std::vector<std::string>& FieldNames() const { return FFieldNames; }
    std::array<TLocateCriterion, RowCount> Rows;

    // The first table of features, the ancestors' and the class's attribute tables holding
    // FieldName; empty when none does.
    std::string TableOfField(const std::string& FieldName) const;
    // The column type of FieldName in its table (ctUnknown when no table has it).
    TColumnType TypeOfField(const std::string& FieldName) const;
    // The table and the field, each quoted by the connection, joined by a point.
    std::string QualifiedField(const std::string& FieldName) const;

    // The statement listing up to Limit distinct values of row Row's field that start with
    // Typed, under the criteria of the rows above; empty when no table has the field.
    std::string ValueListSQL(int Row, const std::string& Typed, int Limit = ValueListLimit) const;
    std::vector<std::string> FillValueList(int Row, const std::string& Typed, int Limit = ValueListLimit) const;

    // The WHERE text of the rows with a field and a value.
    std::string WhereText() const;
    // The statement behind the results.
    std::string SearchSQL() const;
    // Stores the rows with a field name in the class's remembered criteria (without marking the
    // project modified); nothing without a class.
    void RememberCriteria();
    // Empties the class's remembered criteria.
    void ForgetCriteria();
    // The remembered criteria of the class into the rows; the number of rows restored.
    int RestoreCriteria();

private:
    std::vector<std::string> SearchTables() const;
    TSQLClass* SQLClass() const;

    TGeoFeature* FFeatureClass = nullptr;
    TProject* FProject = nullptr;
    TSQLConnection* FConnection = nullptr;
    std::vector<std::string> FFieldNames;
};

}  // namespace tarvik
