// Lookup lists: named, ordered lists of the values a column may take, nested in a tree.
// Every change goes through the virtual operations of TLookupLists so that a store (the SQL
// layer, the project database) can persist it; here they only change the memory model.
#pragma once

#include "platform/rtl/Classes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TLookupList;
class TLookupLists;
class TLookupValues;

class TLookupValue : public TObject {
public:
    explicit TLookupValue(TLookupValues* collection) : FCollection(collection) {}
    std::string ClassName() const override { return "TLookupValue"; }

    int64_t ValueId = 0;
    std::string LookupValue;   // stored code; empty when the list stores ids
    std::string DisplayValue;  // shown text
    bool Hidden = false;       // not offered for new entries

    // Copies code, display text and hidden flag; the id stays.
    void Assign(const TLookupValue& source);
    TLookupValues* Collection() const { return FCollection; }
    TLookupList* List() const;
    int64_t ListId() const;
    int Index() const;
    // The display text through the owning list's DisplayFormat ("$i", "$c", "$v").
    std::string DisplayText() const;
    // Deletes the value from its store and from its collection; this object is destroyed.
    void Delete();

private:
    friend class TLookupValues;
    TLookupValues* FCollection;
};

class TLookupValues : public TObject {
public:
    explicit TLookupValues(TLookupList* list = nullptr) : List(list) {}
    std::string ClassName() const override { return "TLookupValues"; }

    TLookupList* List;

    int Count() const { return static_cast<int>(FItems.size()); }
    TLookupValue* GetItem(int index) const;
    TLookupValue* operator[](int index) const { return GetItem(index); }
    // An empty value appended.
    TLookupValue* Add();
    // A value created through the owning store (TLookupLists::NewValue).
    TLookupValue* New(const std::string& value, const std::string& code);
    // Deletes the value from its store, then from the collection.
    void Delete(int index);
    void Clear();
    // Moves a value to another position; the others keep their order.
    void Move(int curIndex, int newIndex);
    int IndexOf(const TLookupValue* value) const;

    // First value whose display value equals AValue ignoring case; -1 when none.
    int IndexOf(const std::string& value) const;
    bool HasCodes() const;
    // The code of the first value displayed exactly as AValue; true when that code is not empty.
    bool GetLookupCode(const std::string& value, std::string& key) const;
    void GetLookupPair(int index, int64_t& key, std::string& value) const;
    bool GetLookupValue(int64_t id, std::string& value) const;
    bool GetLookupValue(const std::string& key, std::string& value) const;
    void GetStrings(TStrings& strings, bool hidden) const;
    virtual TLookupValue* Find(const std::string& value) const;
    virtual TLookupValue* FindCode(const std::string& code) const;

    // Removes the value from the collection and destroys it, without touching a store.
    void Remove(TLookupValue* value);
    // Keeps the first count values and destroys the rest, without touching a store.
    void Truncate(int count);

private:
    std::vector<std::unique_ptr<TLookupValue>> FItems;
};

class TLookupList : public TObject {
public:
    explicit TLookupList(TLookupLists* collection);
    ~TLookupList() override;
    std::string ClassName() const override { return "TLookupList"; }

    int32_t ListId = 0;
    std::string ListName;
    bool AllowAdd = false;
    bool Hidden = false;
    std::string SourceSQL;
    std::string DisplayFormat;
    double LastLoad = 0;

    TLookupLists& ChildLists() const { return *FChildLists; }
    TLookupValues& Values() const { return *FValues; }
    TLookupLists* Collection() const { return FCollection; }
    int Index() const;

    bool HasValue(const std::string& value) const;
    bool HasCode(const std::string& code) const;
    bool HasCodes() const;
    TLookupValue* Find(const std::string& value) const;
    TLookupValue* FindCode(const std::string& code) const;
    TLookupList* ParentList() const;
    bool IsParentOf(const TLookupList* list) const;
    void GetStrings(TStrings& strings) const;
    // Arranges the values to follow one display value per line, creating missing ones.
    virtual void LoadStrings(const TStrings& strings);
    void Reload();

private:
    friend class TLookupLists;
    TLookupLists* FCollection;
    std::unique_ptr<TLookupLists> FChildLists;
    std::unique_ptr<TLookupValues> FValues;
};

class TLookupLists : public TObject {
public:
    explicit TLookupLists(TLookupList* parentList = nullptr) : ParentList(parentList) {}
    ~TLookupLists() override;
    std::string ClassName() const override { return "TLookupLists"; }

    TLookupList* ParentList;

    int Count() const { return static_cast<int>(FItems.size()); }
    TLookupList* GetItem(int index) const;
    TLookupList* operator[](int index) const { return GetItem(index); }
    // First own list named exactly AName; child lists are not searched.
    TLookupList* GetByName(const std::string& name) const;
    int IndexOf(const TLookupList* list) const;
    void Clear();

    // The store's hooks; the base only changes memory (see each).
    virtual TLookupList* FindList(int32_t listId);
    virtual TLookupList* NewList(const std::string& name);
    virtual void SaveList(TLookupList* list);
    virtual void RenameList(TLookupList* list, const std::string& newName);
    virtual void DeleteList(TLookupList* list);
    virtual TLookupValue* NewValue(TLookupList* list, const std::string& displayName,
                                   const std::string& storedCode);
    virtual void SaveValue(TLookupValue* value);
    virtual void SaveValues(TLookupList* list);
    virtual void DeleteValue(TLookupValue* value);
    virtual void ChangeParent(TLookupList* list, TLookupList* parent);
    virtual void Load();
    virtual void ReloadList(TLookupList* list);

    // A collection of the same class for the child lists of a list of this collection, so
    // that a store's subclass reaches every level.
    virtual std::unique_ptr<TLookupLists> NewChildLists(TLookupList* parentList) const;

protected:
    // Appends a list item of this collection (no store involved).
    TLookupList* AddList();
    // Takes a list out of this collection without destroying it.
    std::unique_ptr<TLookupList> Extract(TLookupList* list);
    void Adopt(std::unique_ptr<TLookupList> list);

private:
    std::vector<std::unique_ptr<TLookupList>> FItems;
};

}  // namespace tarvik
