// An object's published properties as a JSON object text and back: the form in which stored
// SQL scripts keep their schedules. The writer walks nested objects, collections and string
// lists; the reader sets scalar properties only and ignores the rest.
#pragma once

#include "core/JSON.h"

#include <string>
#include <string_view>

namespace tarvik {

class TObject;

// The object's stored properties as a JSON object; the empty text when none is written.
// Without joIncludeBlanks zeros, empty texts, empty sets and False are left out.
void PublishedPropsToJSON(TObject& obj, TJSONOptions options, std::string& text);
std::string PublishedPropsToJSON(TObject& obj, TJSONOptions options = 0);
// Appends the object's text to text; indent leads its lines with joHumanReadable.
void PublishedObjectToJSON(TObject& obj, TJSONOptions options, const std::string& indent, std::string& text);
// The object text of a project object: its stored properties with quoted names and escaped
// texts; zeros, False, empty texts, enumerations at their first value and floating-point values
// within 1e-14 of 0 are left out. Readable puts each member on its own line, nested objects
// two blanks deeper than Indent. Empty when nothing is written.
std::string ObjectToJSON(TObject& Obj, bool Readable, const std::string& Indent);
// Sets the scalar properties named in a JSON object text. An empty text sets nothing; text
// that is not JSON raises EJSONError with the parser's message and position; JSON that is not
// an object, an unknown enumeration or set element name, and a number outside the range of
// its property's type raise EPropertyConvertError.
void JSONToPublishedProps(TObject& obj, std::string_view text);

// A JSON string of s: quoted, with the backslash, the quote and control bytes escaped.
std::string QuoteJSONString(std::string_view s);
// s itself when it is an identifier (a letter or underscore, then letters, digits and
// underscores), otherwise QuoteJSONString(s).
std::string QuoteJSONName(std::string_view s);

}  // namespace tarvik
