// The input form that SQL statements and scripts open through PromptUser2, without its window:
// a JSON definition becomes a tree of typed fields and a row of response buttons; labels,
// values, pick lists, visibility and validations may be queries that refer to other fields by
// named parameters (":Name"), so the form reacts as the user fills it in; an accepting button
// stores every named field in a script, session or stored variable.
//
// All queries of the form see the current field values through CurrentFieldValues(), the one
// dictionary the lookup lists of the project database bind their parameters from too.
//
// What must stay true:
// 1. A change refreshes the fields that depend on the changed one, once: values refreshed in
//    that round do not start another round (a cycle of ValueSQL cannot loop).
// 2. Hidden fields never stop the form; fields without a Name are never stored, never a
//    parameter and never stop the form.
// 3. While the form is up its connection runs nothing that writes (TPromptSession): the form
//    is shown from inside an SQL function call whose statement is still running there.
#pragma once

#include "core/JSONObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TLookupList;
class TLookupValue;
class TLookupValues;
class TTarvikSQLite;

// Where the variable of a field lives.
enum TVarScope : int32_t { vsScript, vsSession, vsLocal, vsGlobal };

// One field of the form: its definition, value and shown text, its checks and its pick list.
class TPromptField {
public:
    enum TFieldType { ftText, ftInteger, ftNumber, ftBoolean, ftDate, ftLookup, ftHeading, ftDivider, ftGroup };

    TPromptField(TTarvikSQLite* connection, TPromptField* parentGroup);
    ~TPromptField();
    TPromptField(const TPromptField&) = delete;
    TPromptField& operator=(const TPromptField&) = delete;

    TTarvikSQLite* FConnection;
    TPromptField* ParentGroup;
    std::string FVariableName;
    // vsScript .. vsGlobal; any other number stores nowhere.
    int32_t FVariableScope = vsSession;
    TFieldType FFieldType = ftGroup;
    std::string FLabel, FDefaultLabel, FUnits, FLabelSQL;
    std::string FValue, FValueSQL, FText;
    bool FMultiLine = false, FArray = false;
    std::string FHint;
    bool FRequired = false;
    std::string FRequiredString = "*required";
    bool FReadOnly = false;
    std::string FDisplay = "1";
    std::vector<std::string> FValidations, FValidationHints;
    std::string FValidationExtraHint;
    // 0 valid, -1 not a number, -2 not a date, n > 0 validation n failed.
    int32_t FValidationFailed = 0;
    double FLeadingSpace = 0;
    TLookupList* FLookupList = nullptr;
    std::string FLookupSQL;
    TLookupValues* FLookupValues = nullptr;
    bool FLookupAllowAdd = false;
    bool FOwnsLookupValues = false;
    // Shown by its Display condition.
    bool Visible = false;
    // The fields of a group.
    std::vector<std::unique_ptr<TPromptField>> Fields;
    // Called when the shown text or the check result changed (the window repaints).
    std::function<void()> OnRepaint;

    bool IsDataField() const { return FFieldType <= ftLookup; }
    // Fields that get an edit box while focused.
    bool IsEditable() const;
    bool HasButton() const { return FFieldType == ftDate || FFieldType == ftLookup; }
    // It and every enclosing group are shown.
    bool IsShown() const;

    // The shown text of the value; a date "now" becomes today's.
    void TextFromValue();
    // Type check, then the validation queries in order; true when valid.
    bool ValidateValue();
    // The red line under the field, or empty.
    std::string ValidationMessage() const;
    // Trimmed; an empty query is ignored; "SELECT " is put in front of an expression.
    void AddValidation(const std::string& query, const std::string& hint);
    bool ValidationRefersTo(const std::string& text) const;
    // Enters a named field's value in the parameter dictionary.
    void EnterParam() const;

    // Whether the single-line edit box takes the character typed at position of text.
    bool AcceptsKey(char32_t key, const std::string& text, int position) const;
    // The user (or, with byProgram, the program) changed the edit box of a date or plain
    // field to editText: the new text and value; a date typed in the local format is held
    // as "YYYY-MM-DD", anything else as typed.
    void EditChanged(const std::string& editText, bool byProgram);

    // ---- pick lists ----
    // Reloads the project list, or runs LookupListSQL into the field's own values.
    void FillLookupValues();
    // The entries the list shows (not hidden), in order.
    const std::vector<TLookupValue*>& Entries() const { return FEntries; }
    // The text typed into a lookup's edit box, with the list open or not: the entry to
    // select (-1 none) and, for a completion, the whole entry the box now shows.
    struct TLookupTyping {
        int Selected = -1;
        bool Completed = false;
        std::string CompletedText;
    };
    TLookupTyping LookupTyped(const std::string& editText, bool listOpen, bool byUser);
    // The pick of entry index of Entries (-1: none).
    void PickEntry(int index);
    // The checked entries of an Array lookup.
    void CheckEntries(const std::vector<int>& indexes);
    // The entries named in the text of an Array lookup.
    std::vector<int> CheckedEntries() const;
    // The text and value from the typed text and the values.
    void ResolveLookupText();

    // An SQL string literal when the text holds a comma or an apostrophe.
    std::string QuoteIfNeeded(const std::string& text) const;
    std::string Quoted(const std::string& text) const;
    // A comma list with apostrophe quoting, each entry trimmed.
    static std::vector<std::string> SplitQuotedList(const std::string& text);

private:
    void Repaint() const {
        if (OnRepaint) OnRepaint();
    }
    std::vector<TLookupValue*> FEntries;
};

// The dialog's logic: building the fields from the definition, the buttons, the reaction to
// changes, the checks on leaving and the storing of the variables.
class TPromptUser2Logic {
public:
    explicit TPromptUser2Logic(TTarvikSQLite* connection);
    ~TPromptUser2Logic();

    TTarvikSQLite* Connection;
    // The parsed definition.
    TJSONObject InJSON;
    std::string Caption = "User input form";

    struct TButton {
        std::string Caption;
        bool Default = false, Cancel = false;
        // Closes with the cancel result (cancel button or error button).
        bool CancelResult = false;
    };
    std::vector<TButton> Buttons;
    // One entry per button, in button order.
    std::vector<std::string> Responses, Errors;
    // Of the clicked button.
    std::string Response, Error;
    std::vector<std::unique_ptr<TPromptField>> Fields;
    // Fields hidden when built (the window leaves room for them).
    int HiddenCount = 0;

    // Raises the JSON parser's error for a text that is no JSON.
    void ParseDefinition(const std::string& text);
    // Builds fields and buttons; raises what fails (the window then closes with abort).
    void BuildForm();
    // The first column of every row, non-empty texts joined by ", " (a line break when
    // multiLine); parameters bound from the field values, NULL when absent.
    std::string EvaluateSQL(const std::string& statement, bool multiLine);
    bool IsDisplayed(const std::string& display);
    void SetVariables();

    // crAbort: the form failed while being built and closed itself.
    enum TCloseResult { crStay, crOK, crCancel, crAbort };
    // A button was clicked: how the dialog closes; focus receives the field that stops it.
    TCloseResult ResponseClick(int index, TPromptField*& focus);
    // The first shown field that is required and empty or failed its checks, or nil.
    TPromptField* CheckFields();
    // After the user changed the value of the field named name (changed: its field).
    void FieldChanged(const std::string& name, TPromptField* changed);
    // Shows or hides every field by its condition; a field that becomes shown is checked.
    void UpdateVisibility();
    // Every field, groups before their fields, in order.
    void ForEachField(const std::function<void(TPromptField&)>& action);

private:
    void BuildFields(TJSONObject& fields, TPromptField* parentGroup,
                     std::vector<std::unique_ptr<TPromptField>>& into);
    void ReadField(TJSONObject& definition, TPromptField& field);
    void UpdateVisibility(std::vector<std::unique_ptr<TPromptField>>& fields);
};

struct TPromptFormRequest;

// What PromptUser2 does with its form: parses the definition (its error fails the call before
// anything is shown), shows the form through showModal inside a TPromptSession, stores the
// variables on OK and fills the request's Response, Error and Aborted as the function expects.
bool RunPromptUser2(TPromptFormRequest& request,
                    const std::function<TPromptUser2Logic::TCloseResult(TPromptUser2Logic&)>& showModal);

// While a form is up on a connection: the project cannot be closed, scheduled scripts wait
// (PromptFormOpen) and statements prepared there may only read.
class TPromptSession {
public:
    explicit TPromptSession(TTarvikSQLite* connection);
    ~TPromptSession();
    TPromptSession(const TPromptSession&) = delete;
    TPromptSession& operator=(const TPromptSession&) = delete;

private:
    TTarvikSQLite* FConnection;
};

// An input form is up on the connection.
bool PromptFormOpen(const TTarvikSQLite* connection);

}  // namespace tarvik
