/*
 * Wraps a query result in a row adapter and passes it to the general template merge, which works
 * on text, a template file or streams. The adapter keeps only a reference, so the result must stay
 * alive until the call returns.
 */
#include "data/TemplateMergeSQL.h"

#include "data/SQLTables.h"

namespace tarvik {

int TDataSetTemplateRows::ColumnCount() { return FDataSet.Columns().Count(); }

std::string TDataSetTemplateRows::ColumnName(int column) { return FDataSet.Columns().GetItem(column)->Name; }

void RenderMustache(std::string_view templ, TSQLResult& result, TUTF8& output) {
    TDataSetTemplateRows rows(result);
    RenderMustache(templ, rows, output, false);
}

void TemplateMerge(TSQLResult& result, const std::string& templateFileName, std::string& outputFileName) {
    TDataSetTemplateRows rows(result);
    TemplateMerge(rows, templateFileName, outputFileName);
}

void TemplateMerge(TSQLResult& result, const std::string& extension, TBytesStream& templ, TStream& output) {
    TDataSetTemplateRows rows(result);
    TemplateMerge(rows, extension, templ, output);
}

}  // namespace tarvik
