// The "Update column" dialog without its window: one column set to a new value in every row
// holding the old one, the statement shown for the user to check or edit, and its execution
// in a transaction the user commits or rolls back.
#pragma once

#include "data/FieldValues.h"

#include <string>

namespace tarvik {

class TSQLColumn;
class TSQLConnection;

class TUpdateColumnLogic {
public:
    TSQLConnection* Connection = nullptr;
    TSQLColumn* Column = nullptr;
    std::string ExtraFilter;
    PFieldValue FromValue = nullptr;
    int AffectedRows = 0;
    // Set by Execute when the change was committed.
    bool Committed = false;

    // The old value as text for the column's type (the edit's first text).
    std::string OldText() const;
    // "Update all <literal> to:".
    std::string LabelText() const;
    // The statement for the edit's text; empty when it gives the old value again.
    std::string StatementFor(const std::string& NewText) const;
    // Runs SQL (the memo's text) in its own transaction and asks whether to keep the change;
    // "No rows were updated" when nothing matched. Errors roll back and pass on.
    void Execute(const std::string& SQL);

private:
    std::string Literal(const std::string& Text) const;
    std::string OldLiteral() const;
};

}  // namespace tarvik
