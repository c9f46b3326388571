// Coordinates as the XML exchange files write them (KML, GPX, OpenStreetMap): numbers with "."
// as decimal separator, and one rule for a number that is not finite, which a reader refuses
// naming the file and the line. Also the words every reader refuses a point with that the
// spatial index cannot hold, naming its file and line (or record) before anything is saved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

class TGeoFeature;

// The number Text writes (blanks around it and a leading "+" allowed), whatever the locale
// says; nothing when Text is no number. A number too large for a double reads as infinite.
std::optional<double> CoordinateNumber(std::string_view Text);

// The number Text writes, read as CoordinateNumber reads it, for a value of a file that must be
// one (What says which: "the lon of a <wpt>"); else raises "Cannot import <file>: line <n>:
// '<text>' is not a valid floating point value (<what>)". A number too large for a double
// reads as infinite, for the caller to refuse in its own words.
double FileNumber(std::string_view Text, const std::string& FileName, int64_t Line, std::string_view What);
// Text as a message quotes a value of a file: in single quotes, shortened when long.
std::string QuotedValue(std::string_view Text);
// "'<text>' is not a valid floating point value (<what>)": a refusal's words, after its file and
// line, for a value that must be a number.
std::string NoNumber(std::string_view Text, std::string_view What);

// Value when it is a finite number; else raises "Cannot import <file>: the coordinate at line
// <n> is not a finite number". A coordinate so written would be dropped or refused further on,
// without a word of where it came from.
double FiniteCoordinate(double Value, const std::string& FileName, int64_t Line);

// Whether Class can store the point (X, Y), in the project's coordinates (TLayer::Holds of
// its layer); a class of an older store, which has no such index, stores any.
bool ClassHolds(TGeoFeature& Class, double X, double Y);
// "the point (<x>, <y>) is outside the range of the spatial index", as a refusal of such a
// point says it after the file and the line.
std::string PointOutsideIndex(double X, double Y);

}  // namespace tarvik
