// Filter trees: the structured form of an SQL condition built without writing SQL. A group node
// joins its children with "any", "all", "none" or "not all"; a condition node compares one
// column with one or two values through an operator caption. The tree renders itself as the
// text of a WHERE condition.
//
// What must stay true: a rendered condition never lets a value change the statement. Columns are
// quoted identifiers, text values are SQL string literals (also without a connection, where the
// standard literal form is used), and a value is written bare only when it reads as a number.
#pragma once

#include "data/DataCursor.h"
#include "platform/rtl/Collections.h"

#include <string>
#include <vector>

namespace tarvik {

class TMapTable;
class TQueryItem;
class TSQLConnection;

// The child nodes of a group node.
class TQueryGroup : public TCollection {
    TARVIK_CLASS(TQueryGroup)
public:
    explicit TQueryGroup(TQueryItem* Owner = nullptr);
    TQueryItem* QueryItem() const { return FQueryItem; }
    TQueryItem* GetItem(int Index) const;
    TQueryItem* Add();
    // Takes the source group's table before its items are copied.
    void Assign(TObject* Source) override;

private:
    TQueryItem* FQueryItem = nullptr;
};

class TQueryItem : public TCollectionItem {
    TARVIK_CLASS(TQueryItem)
public:
    // A node in Collection (a TQueryGroup), or a free root node without one.
    explicit TQueryItem(TCollection* Collection = nullptr);
    ~TQueryItem() override;
    // The root node of a table's tree: a group.
    static TQueryItem* CreateRoot(TMapTable* MapTable);

    static constexpr const char* UnknownField = "<unknown>";
    // The operator captions a condition node offers, in order.
    static const std::vector<std::string>& Operators();

    TQueryGroup* QueryGroup() const { return FQueryGroup; }
    const std::string& GroupOperator() const { return FGroupOperator; }
    virtual void SetGroupOperator(const std::string& Value);
    bool IsGroup() const { return FIsGroup; }
    virtual void SetIsGroup(bool Value);
    const std::string& FieldName() const { return FFieldName; }
    virtual void SetFieldName(const std::string& Value);
    const std::string& Oper() const { return FOper; }
    virtual void SetOper(const std::string& Value);
    const std::string& Value1() const { return FValue1; }
    virtual void SetValue1(const std::string& Value);
    const std::string& Value2() const { return FValue2; }
    virtual void SetValue2(const std::string& Value);

    // Table, connection and column descriptions come from the root node.
    TMapTable* MapTable() const;
    void SetMapTable(TMapTable* Value) { FMapTable = Value; }
    TSQLConnection* Connection() const;
    void SetConnection(TSQLConnection* Value) { FConnection = Value; }
    const TDataColumns* Columns() const;
    void SetColumns(const TDataColumns* Value) { FColumns = Value; }
    TQueryItem* RootItem() const { return FRootItem ? FRootItem : const_cast<TQueryItem*>(this); }
    TQueryItem* ParentItem() const { return FParentItem; }
    int Level() const { return FLevel; }
    const std::vector<std::string>& ValidOps() const { return FValidOps; }

    // The condition text of this node and its subtree.
    std::string Filter() const;
    void Clear();
    void Assign(TObject* Source) override;

private:
    std::string GroupFilter() const;
    std::string ConditionFilter() const;

    TQueryGroup* FQueryGroup = nullptr;
    std::string FGroupOperator = "all";
    bool FIsGroup = false;
    std::string FFieldName = UnknownField;
    std::string FOper = "is equal to";
    std::string FValue1, FValue2;
    TMapTable* FMapTable = nullptr;
    TSQLConnection* FConnection = nullptr;
    const TDataColumns* FColumns = nullptr;
    TQueryItem* FRootItem = nullptr;
    TQueryItem* FParentItem = nullptr;
    int FLevel = 0;
    std::vector<std::string> FValidOps;
};

}  // namespace tarvik
