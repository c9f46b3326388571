#include "features/MapTable.h"

namespace tarvik {

TARVIK_REGISTER_CLASS(TMapTableField, TProjectObject) {
    c.Property("FieldName", &TMapTableField::FieldName);
    c.Property("DataType", &TMapTableField::DataType);
    c.Property("Size", &TMapTableField::Size);
}

TARVIK_REGISTER_CLASS(TMapTableFields, TProjectObjects) {}

TARVIK_REGISTER_CLASS(TMapTable, TProjectObject) {}

TARVIK_REGISTER_CLASS(TMapTables, TProjectObjects) {}

TMapTables::TMapTables(TMapObject* Owner) : TProjectObjects(Owner, ItemClassOf<TMapTable>()) {}

TMapTable* TMapTables::GetById(int32_t Id) const {
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->GetId() == Id) return GetItem(i);
    return nullptr;
}

TMapTable* TMapTables::GetByTableName(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->TableName == Name) return GetItem(i);
    return nullptr;
}

TMapTableFields::TMapTableFields(TMapObject* Table)
    : TProjectObjects(Table, ItemClassOf<TMapTableField>()) {}

TMapTableField* TMapTableFields::Add(const std::string& FieldName, TFieldType DataType,
                                     int32_t Size) {
    auto* field = static_cast<TMapTableField*>(TProjectObjects::Add());
    field->FieldName = FieldName;
    field->DataType = DataType;
    field->Size = Size;
    return field;
}

TMapTableField* TMapTableFields::GetItem(int Index) const {
    return static_cast<TMapTableField*>(TProjectObjects::GetItem(Index));
}

TMapTable::~TMapTable() {
    if (FFields) FFields->Free();
}

void TMapTable::InitDefaults() {
    TProjectObject::InitDefaults();
    FFields = Construct<TMapTableFields>(this);
}

void TMapTable::CreateNew(const std::string& PrimaryKey) {
    if (FHasDataset) return;
    FHasDataset = true;
    FPrimaryKey = PrimaryKey;
    FDatasetFields.clear();
    for (int i = 0; i < FFields->Count(); ++i) {
        const TMapTableField* f = FFields->GetItem(i);
        bool numeric = f->DataType == TFieldType::ftSmallint ||
                       f->DataType == TFieldType::ftInteger || f->DataType == TFieldType::ftFloat ||
                       f->DataType == TFieldType::ftAutoInc;
        FDatasetFields.push_back({f->FieldName, f->DataType, numeric ? 0 : f->Size});
    }
}

}  // namespace tarvik
