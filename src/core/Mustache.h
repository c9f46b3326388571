// Document templates filled with the rows of a query result: plain text files, word-processor
// documents (.docx) and spreadsheets (.xlsx). A tag {{Column}} or {{Column[Row]}} is replaced
// by the text of that column in that row (row 0 without brackets); a tag naming no column or
// row vanishes. .docx and .xlsx templates are zip archives: only the part holding the text
// ("word/document.xml", "xl/sharedStrings.xml") is filled, and the archive is rewritten around
// it with every other entry's data, name, time, attributes and compression method kept.
//
// In the archive forms the inserted text is XML-escaped, so cell text can neither break the
// document nor add markup to it. The extension is recognised whatever its letter case.
#pragma once

#include "core/TextBuilders.h"
#include "platform/rtl/Classes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvik {

// The rows a template reads: the part of a query result that merging uses. The data layer
// provides it for its result sets.
class TTemplateRows {
public:
    virtual ~TTemplateRows() = default;
    virtual int64_t RowCount() = 0;
    virtual int ColumnCount() = 0;
    virtual std::string ColumnName(int column) = 0;
    virtual std::string GetText(int64_t row, int column) = 0;
};

// Empties output (keeping its buffer) and writes the template into it with every tag
// replaced; escapeXML escapes the inserted texts for an XML part. Raises Exception "Mustache
// tag starting at position %d is not terminated", "Mustache tag array specifier starting at
// position %d is not terminated" or "... is not a positive integer".
void RenderMustache(std::string_view templ, TTemplateRows& result, TUTF8& output, bool escapeXML = false);

// Merges a template file into an output file. An empty outputFileName gets a free name beside
// the template (Letter.docx -> Letter_483920.docx), claimed by an exclusive create so that no
// other file is ever overwritten. The output appears whole or not at all: it is written
// under a temporary name and renamed into place.
void TemplateMerge(TTemplateRows& result, const std::string& templateFileName, std::string& outputFileName);
// The same from a template in memory into a stream; extension (".docx") tells the kind. The
// template is read from its position to its end.
void TemplateMerge(TTemplateRows& result, const std::string& extension, TBytesStream& templ, TStream& output);

// A window of another stream: an archive entry's data from the stream's position at creation,
// of the entry's size. Reads and writes pass straight through; seeks are relative to the
// window's start.
class TStoredStream : public TStream {
public:
    TStoredStream(TStream& stream, int64_t size);
    std::string ClassName() const override { return "TStoredStream"; }
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return FSize; }

private:
    TStream& FStream;
    int64_t FPos;
    int64_t FSize;
};

}  // namespace tarvik
