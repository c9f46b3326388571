// Named parameters of linked tables (a colon followed by a name in a table's SQL or filter).
// They belong to the project and are shared by all its tables: each is asked once per opening of
// the project and then substituted, quoted according to its type, wherever it is used.
//
// What must stay true: a substituted value never changes what a statement does. Text values
// become string literals, numbers must read as numbers, dates must parse; an occurrence is
// replaced only as a whole name (":Year" is not touched inside ":Years") and never inside a
// string literal of the statement.
#pragma once

#include "platform/rtl/Enums.h"
#include "project/ProjectObject.h"

#include <functional>
#include <string>
#include <vector>

namespace tarvik {

class TMapTable;

TARVIK_ENUM(TParamType, ptText, ptNumber, ptDate)
TARVIK_ENUM(TPromptTime, ptNeeded, ptAlways, ptStartup)

class TMapTableParam : public TProjectObject {
    TARVIK_CLASS(TMapTableParam)
public:
    using TProjectObject::TProjectObject;
    void InitDefaults() override;
    void Assign(TObject* Source) override;

    TParamType ParamType() const { return FParamType; }
    void SetParamType(TParamType Value);
    const std::string& UserPrompt() const { return FUserPrompt; }
    void SetUserPrompt(const std::string& Value);
    const std::string& DefaultValue() const { return FDefaultValue; }
    void SetDefaultValue(const std::string& Value);
    bool RememberValue() const { return FRememberValue; }
    void SetRememberValue(bool Value);
    TPromptTime PromptTime() const { return FPromptTime; }
    void SetPromptTime(TPromptTime Value);

    // The value obtained since the project was opened.
    std::string CurrentValue;
    bool Obtained = false;
    // Sets the value as the prompt or an automation client does: obtained, and remembered as
    // the default when RememberValue is set.
    void SetValue(const std::string& Value);
    // The table of the owning collection; none for the project's collection.
    TMapTable* MapTable() const;

private:
    TParamType FParamType = TParamType::ptText;
    std::string FUserPrompt, FDefaultValue;
    bool FRememberValue = true;
    TPromptTime FPromptTime = TPromptTime::ptNeeded;
};

class TMapTableParams : public TProjectObjects {
    TARVIK_CLASS(TMapTableParams)
public:
    using TProjectObjects::TProjectObjects;
    TMapTableParam* Add() { return static_cast<TMapTableParam*>(TProjectObjects::Add()); }
    TMapTableParam* GetItem(int Index) const { return static_cast<TMapTableParam*>(TProjectObjects::GetItem(Index)); }
    // Names compare without regard to case; null when absent.
    TMapTableParam* GetByName(const std::string& Name) const;
};

// The "Parameter values" prompt: Values holds the defaults on entry and the entered texts on
// OK. Without a prompt of its own the program asks each value through the input question.
using TParamPrompt = std::function<bool(const std::vector<TMapTableParam*>& Params, std::vector<std::string>& Values)>;
void SetParamPrompt(TParamPrompt Prompt);

// The names after ":" in a text, in order, each once; colons inside string literals are not
// parameters (a time such as '12:30' names nothing).
std::vector<std::string> ScanParamNames(const std::string& Text);
// Replaces every whole ":" + Name (any letter case, outside string literals) by Value.
std::string ReplaceParam(const std::string& Text, const std::string& Name, const std::string& Value);

}  // namespace tarvik
