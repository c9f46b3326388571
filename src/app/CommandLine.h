// The program's command line: entry 0 names the project to open (a ".map" file or an address
// with "://"), every further entry is name=value ("view", "display", "key", "scale"; others
// are kept and ignored). A second start hands its command line to the running program, which
// replaces its entries by those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

// The longest token the tokenizer returns, in characters.
constexpr size_t MaxCommandLineToken = 8192;

// Takes the next token off the front of Text and leaves the rest in Text: blanks and control
// characters, and pairs of double quotes where a token would begin, are skipped; quoted runs
// keep their blanks and lose their quotes; quoted and unquoted pieces that touch form one
// token. An empty token means the end of the text. A token never holds more than Limit
// characters: the characters after the limit begin the next token (inside a quoted run, that
// token goes on with the run).
std::string NextCommandLineToken(std::string& Text, size_t Limit = MaxCommandLineToken);

class TCommandList {
public:
    const std::vector<std::string>& Entries() const { return FEntries; }
    int Count() const { return static_cast<int>(FEntries.size()); }
    bool Empty() const { return FEntries.empty(); }
    const std::string& operator[](int Index) const { return FEntries.at(static_cast<size_t>(Index)); }
    void Clear() { FEntries.clear(); }
    void Add(const std::string& Entry) { FEntries.push_back(Entry); }

    // The program's own parameters (the program path left out), each one entry; empty ones
    // are skipped.
    void SetParameters(const std::vector<std::string>& Parameters);
    // A whole command line as one text, program path first: tokenized, the first token
    // dropped, the others the new entries.
    void SetCommandLine(const std::string& CommandLine);
    // The value of the first name=value entry after entry 0 whose name matches ignoring
    // case: the text after the first "="; empty when there is none.
    std::string Value(const std::string& Name) const;

private:
    std::vector<std::string> FEntries;
};

// What a later start hands to the running program: its parameters to open ("open"), or an
// entity key to show ("zoom"). Texts of NUL-separated fields, so any parameter goes over as it is.
std::string OpenRequest(const std::vector<std::string>& Parameters);
std::string ZoomRequest(int32_t Key);
// The kind ("open", "zoom" or whatever else came) and the fields after it.
std::vector<std::string> SplitRequest(const std::string& Request);

// A scale denominator as typed by a user: "." or the user's decimal separator, surrounding
// blanks allowed; 0 when the text is empty, not a number, or not finite.
double ParseStartupScale(const std::string& Text, char DecimalSeparator);

}  // namespace tarvik
