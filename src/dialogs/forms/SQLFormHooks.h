// The database manager's embeddable forms that property dialogs dock into their own pages: the
// SQL builder, the statement preview grid and the linked-table preview grid. The database
// manager's forms library installs the factories at start-up; while none is installed a dialog
// shows a plain label in their place and disables what needs them.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace tarvik {

class TMapTable;
class TSQL;
class TSQLConnection;

// A grid of the first 1000 rows of a statement.
class ISQLPreview {
public:
    virtual ~ISQLPreview() = default;
    virtual QWidget* Widget() = 0;
    // Runs Sql on Connection and shows its first rows; without Force nothing happens when the
    // statement and the connection are those shown. Errors are shown in the grid, not thrown.
    virtual void LoadResults(TSQLConnection* Connection, const std::string& Sql, bool Force) = 0;
    // The number of rows loaded (at most 1000).
    virtual int RowCount() const = 0;
};

// The builder of a select statement over one table: columns, filter and hand-written text.
class ISQLBuilder {
public:
    virtual ~ISQLBuilder() = default;
    virtual QWidget* Widget() = 0;
    // The statement the builder edits (connection, table, columns, filter); not owned.
    virtual void SetSQL(TSQL* Sql) = 0;
    // Stores the builder's settings and its generated or hand-written text into the statement;
    // false when there is nothing to store (no table chosen).
    virtual bool GetValues() = 0;
    // The text in the builder's editor.
    virtual std::string Text() const = 0;
    // Called whenever the user changes the statement.
    std::function<void()> OnChange;
};

// A grid of the first 1000 rows of a linked table.
class ITablePreview {
public:
    virtual ~ITablePreview() = default;
    virtual QWidget* Widget() = 0;
    // Shows the table's first rows with ExtraFilter added to its own filter; null clears.
    virtual void LoadResults(TMapTable* Table, const std::string& ExtraFilter) = 0;
};

struct TSQLFormFactories {
    std::function<std::unique_ptr<ISQLPreview>(QWidget* Parent)> NewSQLPreview;
    std::function<std::unique_ptr<ISQLBuilder>(QWidget* Parent)> NewSQLBuilder;
    std::function<std::unique_ptr<ITablePreview>(QWidget* Parent)> NewTablePreview;
};

void SetSQLFormFactories(TSQLFormFactories Factories);
const TSQLFormFactories& SQLFormFactories();

}  // namespace tarvik
