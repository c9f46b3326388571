// Linked tables, as far as they exist so far: a table description with its field settings, from
// which a dataset is defined. The rest of the table joins it later.
#pragma once

#include "platform/rtl/FieldTypes.h"
#include "project/ProjectObject.h"

#include <string>
#include <vector>

namespace tarvik {

// The settings of one column of a table.
class TMapTableField : public TProjectObject {
    TARVIK_CLASS(TMapTableField)
public:
    using TProjectObject::TProjectObject;

    std::string FieldName;
    TFieldType DataType = TFieldType::ftUnknown;
    int32_t Size = 0;
};

class TMapTableFields : public TProjectObjects {
    TARVIK_CLASS(TMapTableFields)
public:
    explicit TMapTableFields(TMapObject* Table);

    using TProjectObjects::Add;
    // Appends a field description and returns it.
    TMapTableField* Add(const std::string& FieldName, TFieldType DataType, int32_t Size);
    TMapTableField* GetItem(int Index) const;
};

class TMapTable : public TProjectObject {
    TARVIK_CLASS(TMapTable)
public:
    using TProjectObject::TProjectObject;
    ~TMapTable() override;
    void InitDefaults() override;

    TMapTableFields* Fields() const { return FFields; }

    // Where the table's rows are: a table of the project database, the rows passing Filter,
    // joined to their feature by MasterFields, ordered by IndexFieldNames.
    std::string TableName, Filter, MasterFields, IndexFieldNames;

    // One field of the table's dataset.
    struct TFieldDef {
        std::string Name;
        TFieldType DataType;
        int32_t Size;
    };
    // Defines the dataset from the field descriptions, in order (numeric types get size 0),
    // when the table has none yet; otherwise nothing.
    void CreateNew(const std::string& PrimaryKey);
    bool HasDataset() const { return FHasDataset; }
    const std::vector<TFieldDef>& DatasetFields() const { return FDatasetFields; }
    const std::string& PrimaryKey() const { return FPrimaryKey; }

private:
    TMapTableFields* FFields = nullptr;
    bool FHasDataset = false;
    std::vector<TFieldDef> FDatasetFields;
    std::string FPrimaryKey;
};

// The linked tables of a feature class (its detail tables) or of a project.
class TMapTables : public TProjectObjects {
    TARVIK_CLASS(TMapTables)
public:
    explicit TMapTables(TMapObject* Owner);
    using TProjectObjects::TProjectObjects;
    TMapTable* GetItem(int Index) const { return static_cast<TMapTable*>(TProjectObjects::GetItem(Index)); }
    // This level only, null when absent; names compare exactly.
    TMapTable* GetById(int32_t Id) const;
    TMapTable* GetByTableName(const std::string& Name) const;
};

}  // namespace tarvik
