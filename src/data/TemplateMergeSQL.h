// Document templates filled from a query result: the merge of core/Mustache.h over the rows
// and columns of a result set, as the stored-script runner and the document-merge SQL
// function call it.
#pragma once

#include "core/Mustache.h"
#include "data/DataSet.h"

#include <string>
#include <string_view>

namespace tarvik {

class TSQLResult;

// A result set as the rows a template reads: its row count, its columns' names and the text
// of a cell.
class TDataSetTemplateRows : public TTemplateRows {
public:
    explicit TDataSetTemplateRows(TDataSet& dataSet) : FDataSet(dataSet) {}
    int64_t RowCount() override { return FDataSet.RowCount; }
    int ColumnCount() override;
    std::string ColumnName(int column) override;
    std::string GetText(int64_t row, int column) override { return FDataSet.GetText(row, column); }

private:
    TDataSet& FDataSet;
};

void RenderMustache(std::string_view templ, TSQLResult& result, TUTF8& output);
void TemplateMerge(TSQLResult& result, const std::string& templateFileName, std::string& outputFileName);
void TemplateMerge(TSQLResult& result, const std::string& extension, TBytesStream& templ, TStream& output);

}  // namespace tarvik
