/*
 * Finds the ":name" parameters in a table's SQL and filter, keeps a project-wide object for each
 * and writes their quoted values into statements. UpdateParameters scans the text through
 * WalkParams and fills the table's FProjParams with pointers into the project's collection.
 * SubstituteParams starts with that refresh, asks through GetParamValues if a value has not been
 * obtained yet, then quotes the values and replaces the names. SetValue marks a parameter as
 * obtained, so tables that share it do not ask for it again.
 */
#include "features/MapTableParams.h"

#include "features/MapTable.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"

namespace tarvik {

TARVIK_REGISTER_ENUM(TParamType, "ptText", "ptNumber", "ptDate");
TARVIK_REGISTER_ENUM(TPromptTime, "ptNeeded", "ptAlways", "ptStartup");

// CurrentValue and Obtained are left out of the registered properties: they belong to the open
// session, while DefaultValue is what carries a remembered value.
TARVIK_REGISTER_CLASS(TMapTableParam, TProjectObject) {
    c.Property("Id", &TProjectObject::GetId, &TProjectObject::SetId);
    c.Property("Name", &TMapObject::GetName, &TMapObject::SetName);
    c.Property("ParamType", &TMapTableParam::ParamType, &TMapTableParam::SetParamType);
    c.Property("UserPrompt", &TMapTableParam::UserPrompt, &TMapTableParam::SetUserPrompt);
    c.Property("DefaultValue", &TMapTableParam::DefaultValue, &TMapTableParam::SetDefaultValue);
    c.Property("RememberValue", &TMapTableParam::RememberValue, &TMapTableParam::SetRememberValue);
    c.Property("PromptTime", &TMapTableParam::PromptTime, &TMapTableParam::SetPromptTime);
}

TARVIK_REGISTER_CLASS(TMapTableParams, TProjectObjects) {}

namespace {

// The static inside the function is built on first use, so SetParamPrompt works however early it
// is called.
TParamPrompt& Prompt() {
    static TParamPrompt prompt;
    return prompt;
}

bool IsNameChar(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
}

// Calls Visit(position of ":", name) for each parameter outside string literals; Visit returns
// the number of characters it consumed in Out (the walk copies the rest).
template <typename F>
std::string WalkParams(const std::string& Text, F Visit) {
    std::string out;
    // Holds the quote character that opened the current literal, or 0 outside one. A doubled quote
    // closes and at once reopens the literal, so in 'it''s :x' the :x is still skipped.
    char quote = 0;
    for (size_t i = 0; i < Text.size();) {
        const char ch = Text[i];
        if (quote) {
            if (ch == quote) quote = 0;
            out += ch;
            ++i;
            continue;
        }
        if (ch == '\'' || ch == '"') {
            quote = ch;
            out += ch;
            ++i;
            continue;
        }
        if (ch == ':') {
            size_t end = i + 1;
            while (end < Text.size() && IsNameChar(Text[end])) ++end;
            const std::string name = Text.substr(i + 1, end - i - 1);
            // True means that Visit has written its replacement to out, and the walk jumps past
            // the name. On false the colon and then the name are copied unchanged; a lone ":" is
            // plain text.
            if (!name.empty() && Visit(name, out)) {
                i = end;
                continue;
            }
        }
        out += ch;
        ++i;
    }
    return out;
}

}  // namespace

void SetParamPrompt(TParamPrompt Value) { Prompt() = std::move(Value); }

std::vector<std::string> ScanParamNames(const std::string& Text) {
    std::vector<std::string> names;
    // Returning false in both cases leaves the walk to copy the text, which is then dropped; only
    // the names gathered on the way matter.
    WalkParams(Text, [&names](const std::string& name, std::string&) {
        for (const std::string& n : names)
            if (SameText(n, name)) return false;
        names.push_back(name);
        return false;
    });
    return names;
}

std::string ReplaceParam(const std::string& Text, const std::string& Name, const std::string& Value) {
    return WalkParams(Text, [&](const std::string& name, std::string& out) {
        // The name was read to its end before this test, so with Name "Year" and Value "5" the
        // text ":Year, :Years" becomes "5, :Years".
        if (!SameText(name, Name)) return false;
        out += Value;
        return true;
    });
}

// ---------------------------------------------------------------------------------------------
// TMapTableParam

void TMapTableParam::InitDefaults() {
    TProjectObject::InitDefaults();
    FRememberValue = true;
}

void TMapTableParam::Assign(TObject* Source) {
    auto* source = dynamic_cast<TMapTableParam*>(Source);
    if (!source) {
        TProjectObject::Assign(Source);
        return;
    }
    SetName(source->GetName());
    SetParamType(source->ParamType());
    SetUserPrompt(source->UserPrompt());
    SetDefaultValue(source->DefaultValue());
    // Set directly and not through SetValue, which could overwrite the default just copied and
    // would mark the parameter as obtained whatever the source says.
    CurrentValue = source->CurrentValue;
    SetRememberValue(source->RememberValue());
    SetPromptTime(source->PromptTime());
    Obtained = source->Obtained;
}

void TMapTableParam::SetParamType(TParamType Value) {
    // Like the other setters, returns early on an equal value so that Changed reports real changes
    // only.
    if (Value == FParamType) return;
    FParamType = Value;
    Changed();
}

void TMapTableParam::SetUserPrompt(const std::string& Value) {
    if (Value == FUserPrompt) return;
    FUserPrompt = Value;
    Changed();
}

void TMapTableParam::SetDefaultValue(const std::string& Value) {
    if (Value == FDefaultValue) return;
    FDefaultValue = Value;
    Changed();
}

void TMapTableParam::SetRememberValue(bool Value) {
    if (Value == FRememberValue) return;
    FRememberValue = Value;
    Changed();
}

void TMapTableParam::SetPromptTime(TPromptTime Value) {
    if (Value == FPromptTime) return;
    FPromptTime = Value;
    Changed();
}

void TMapTableParam::SetValue(const std::string& Value) {
    CurrentValue = Value;
    Obtained = true;
    if (FRememberValue) SetDefaultValue(Value);
}

TMapTable* TMapTableParam::MapTable() const {
    if (auto* list = dynamic_cast<TMapTableParams*>(GetCollection())) return dynamic_cast<TMapTable*>(list->Parent());
    return nullptr;
}

TMapTableParam* TMapTableParams::GetByName(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(GetItem(i)->GetName(), Name)) return GetItem(i);
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// TMapTable: parameters

bool TMapTable::HasParam(const std::string& Name, bool NoScan) {
    // UpdateParameters calls back with NoScan set; without that flag the two methods would call
    // each other endlessly.
    if (!NoScan) UpdateParameters();
    for (const std::string& n : ScanParamNames(UnlinkedSQL()->Text() + " " + Filter))
        if (SameText(n, Name)) return true;
    return false;
}

bool TMapTable::UpdateParameters() {
    bool result = false;
    // Runs backwards so that an erase does not shift the entries still to be visited. Only the
    // table's pointer goes; the parameter stays in the project's collection, where other tables
    // may use it.
    for (size_t i = FProjParams.size(); i-- > 0;)
        if (!HasParam(FProjParams[i]->GetName(), true)) {
            FProjParams.erase(FProjParams.begin() + static_cast<std::ptrdiff_t>(i));
            result = true;
        }
    TMapTableParams* params = Project() ? Project()->UserParameters() : nullptr;
    if (!params) return result;
    for (const std::string& name : ScanParamNames(UnlinkedSQL()->Text() + " " + Filter)) {
        TMapTableParam* param = params->GetByName(name);
        if (!param) {
            param = params->Add();
            param->SetName(name);
            // A first guess from the name: "StartDate" becomes a date, "City" a text. It is made
            // only on creation, so a type chosen later is kept.
            param->SetParamType(LowerCase(name).find("date") != std::string::npos ? TParamType::ptDate
                                                                                  : TParamType::ptText);
            result = true;
        }
        if (std::find(FProjParams.begin(), FProjParams.end(), param) == FProjParams.end())
            FProjParams.push_back(param);
    }
    return result;
}

bool TMapTable::GetParamValues() {
    std::vector<std::string> values;
    // The prompt is filled with the defaults, also for parameters that already have a current
    // value.
    for (TMapTableParam* p : FProjParams) values.push_back(p->DefaultValue());
    bool ok;
    if (Prompt()) {
        ok = Prompt()(FProjParams, values);
    } else {
        ok = true;
        for (size_t i = 0; ok && i < FProjParams.size(); ++i) {
            const std::string label = FProjParams[i]->UserPrompt().empty() ? FProjParams[i]->GetName()
                                                                             : FProjParams[i]->UserPrompt();
            ok = UIServices().InputQuery("Parameter values", label + ":", values[i]);
        }
    }
    // Values are stored only after the whole prompt succeeded, so a cancel halfway changes no
    // parameter. A handler that returns a different number of values counts as cancelled.
    if (!ok || values.size() != FProjParams.size()) return false;
    for (size_t i = 0; i < FProjParams.size(); ++i) FProjParams[i]->SetValue(values[i]);
    return true;
}

bool TMapTable::SubstituteParams(std::string& ASQL) {
    UpdateParameters();
    bool ask = false;
    // One parameter without a value is enough to prompt for the table's whole list.
    for (TMapTableParam* p : FProjParams) ask = ask || !p->Obtained;
    if (ask && !GetParamValues()) return false;
    // Every value is quoted before the text changes, so a bad value leaves the text as it was.
    std::vector<std::string> quoted;
    for (TMapTableParam* p : FProjParams)
        quoted.push_back(QuoteParam(p->CurrentValue, static_cast<int>(p->ParamType())));
    for (size_t i = 0; i < FProjParams.size(); ++i) ASQL = ReplaceParam(ASQL, FProjParams[i]->GetName(), quoted[i]);
    return true;
}

}  // namespace tarvik
