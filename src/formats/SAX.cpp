// The event interface of the XML readers and the attribute list of their start tags.
#include "formats/SAX.h"

#include "platform/rtl/Classes.h"

namespace tarvik {

namespace {
// Keeps the attributes of a start tag, passes parse events on to handlers and escapes text for
// XML. The attributes in use are the first FCount entries of FData; entries behind them are spares
// that AddAttribute fills again. Lookups by name first find an index, and the getters then read
// through At, which tolerates a bad index, while the setters go through Checked, which raises. In
// the reader, Parse with a file name and ParseStream both wrap a stream in an input source and
// hand it to the Parse that takes one; the Do methods forward each event to its On handler if one
// is set.
std::string AttributeIndexMessage(int Index) { return "Invalid attribute index " + std::to_string(Index); }
}  // namespace

// The search stops at FCount, not at FData.size(), because spare entries still hold the strings of
// earlier attributes. With duplicate names the first one wins.
int TSAXAttributes::GetIndex(const std::string& QName) const {
    for (size_t i = 0; i < size_t(FCount); ++i)
        if (FData[i].QName == QName) return static_cast<int>(i);
    return -1;
}

int TSAXAttributes::GetIndex(const std::string& URI, const std::string& LocalName) const {
    for (size_t i = 0; i < size_t(FCount); ++i)
        if (FData[i].URI == URI && FData[i].LocalName == LocalName) return static_cast<int>(i);
    return -1;
}

// A failed lookup's -1 comes out as null here, which lets the getters by name chain on GetIndex
// without a test of their own.
const TSAXAttributeData* TSAXAttributes::At(int Index) const {
    return Index >= 0 && Index < GetLength() ? &FData[static_cast<size_t>(Index)] : nullptr;
}

// The reference points into FData, so it must not be kept across an AddAttribute or
// RemoveAttribute.
TSAXAttributeData& TSAXAttributes::Checked(int Index) {
    if (Index < 0 || Index >= GetLength()) throw ESAXAttributeIndexError(AttributeIndexMessage(Index));
    return FData[static_cast<size_t>(Index)];
}

std::string TSAXAttributes::GetURI(int Index) const { return At(Index) ? At(Index)->URI : std::string(); }
std::string TSAXAttributes::GetLocalName(int Index) const { return At(Index) ? At(Index)->LocalName : std::string(); }
std::string TSAXAttributes::GetQName(int Index) const { return At(Index) ? At(Index)->QName : std::string(); }
std::string TSAXAttributes::GetType(int Index) const { return At(Index) ? At(Index)->Type : std::string(); }
// An empty result means either a bad index or an attribute whose value is empty; FindValue tells
// the two apart.
std::string TSAXAttributes::GetValue(int Index) const { return At(Index) ? At(Index)->Value : std::string(); }
std::string TSAXAttributes::GetType(const std::string& QName) const { return GetType(GetIndex(QName)); }
std::string TSAXAttributes::GetType(const std::string& URI, const std::string& LocalName) const {
    return GetType(GetIndex(URI, LocalName));
}
std::string TSAXAttributes::GetValue(const std::string& QName) const { return GetValue(GetIndex(QName)); }
std::string TSAXAttributes::GetValue(const std::string& URI, const std::string& LocalName) const {
    return GetValue(GetIndex(URI, LocalName));
}

void TSAXAttributes::AddAttribute(const std::string& URI, const std::string& LocalName, const std::string& QName,
                                  const std::string& Type, const std::string& Value) {
    // With FCount 2 and five entries in FData, entry 2 is overwritten and nothing is allocated for
    // the entry itself. All five fields must be assigned, or a value of the earlier attribute
    // would show through.
    if (size_t(FCount) < FData.size()) {
        // assigned in place: the strings keep their buffers
        TSAXAttributeData& d = FData[size_t(FCount)];
        d.URI = URI;
        d.LocalName = LocalName;
        d.QName = QName;
        d.Value = Value;
        d.Type = Type;
    } else {
        // The braces follow the field order, Value before Type, while the parameters come as Type,
        // then Value. All are strings, so a swap would compile unnoticed.
        FData.push_back({URI, LocalName, QName, Value, Type});
    }
    ++FCount;
}

// Null means no such attribute. The pointer leads into the list itself, without a copy, and holds
// only until the list changes.
const std::string* TSAXAttributes::FindValue(std::string_view QName) const {
    for (size_t i = 0; i < size_t(FCount); ++i)
        if (FData[i].QName == QName) return &FData[i].Value;
    return nullptr;
}

void TSAXAttributes::SetAttribute(int Index, const std::string& URI, const std::string& LocalName,
                                  const std::string& QName, const std::string& Type, const std::string& Value) {
    Checked(Index) = {URI, LocalName, QName, Value, Type};
}

void TSAXAttributes::RemoveAttribute(int Index) {
    // Called only for its range check, which must come before the erase.
    Checked(Index);
    // Later attributes move down by one: removing index 1 of 3 leaves the old index 2 at 1. Spares
    // move along too, so FCount must drop by one to keep them out of use.
    FData.erase(FData.begin() + Index);
    --FCount;
}

void TSAXAttributes::SetURI(int Index, const std::string& Value) { Checked(Index).URI = Value; }
void TSAXAttributes::SetLocalName(int Index, const std::string& Value) { Checked(Index).LocalName = Value; }
void TSAXAttributes::SetQName(int Index, const std::string& Value) { Checked(Index).QName = Value; }
void TSAXAttributes::SetType(int Index, const std::string& Value) { Checked(Index).Type = Value; }
void TSAXAttributes::SetValue(int Index, const std::string& Value) { Checked(Index).Value = Value; }

// No name is recognised at this level: this and the three methods below raise whatever name they
// are given.
bool TSAXReader::GetFeature(const std::string& Name) {
    throw ESAXNotRecognizedException("Unknown SAX feature: \"" + Name + "\"");
}
TObject* TSAXReader::GetProperty(const std::string& Name) {
    throw ESAXNotRecognizedException("Unknown SAX property: \"" + Name + "\"");
}
void TSAXReader::SetFeature(const std::string& Name, bool) {
    throw ESAXNotRecognizedException("Unknown SAX feature: \"" + Name + "\"");
}
void TSAXReader::SetProperty(const std::string& Name, TObject*) {
    throw ESAXNotRecognizedException("Unknown SAX property: \"" + Name + "\"");
}

void TSAXReader::DoCharacters(const std::string& ch, int AStart, int ALength) {
    if (OnCharacters) OnCharacters(*this, ch, AStart, ALength);
}
void TSAXReader::DoComment(const std::string& ch, int AStart, int ALength) {
    if (OnComment) OnComment(*this, ch, AStart, ALength);
}
void TSAXReader::DoEndDocument() {
    if (OnEndDocument) OnEndDocument(*this);
}
void TSAXReader::DoEndElement(const std::string& NamespaceURI, const std::string& LocalName,
                              const std::string& QName) {
    if (OnEndElement) OnEndElement(*this, NamespaceURI, LocalName, QName);
}
void TSAXReader::DoEndPrefixMapping(const std::string& Prefix) {
    if (OnEndPrefixMapping) OnEndPrefixMapping(*this, Prefix);
}
void TSAXReader::DoIgnorableWhitespace(const std::string& ch, int AStart, int ALength) {
    if (OnIgnorableWhitespace) OnIgnorableWhitespace(*this, ch, AStart, ALength);
}
void TSAXReader::DoProcessingInstruction(const std::string& Target, const std::string& Data) {
    if (OnProcessingInstruction) OnProcessingInstruction(*this, Target, Data);
}
void TSAXReader::DoSkippedEntity(const std::string& Name) {
    if (OnSkippedEntity) OnSkippedEntity(*this, Name);
}
void TSAXReader::DoStartDocument() {
    if (OnStartDocument) OnStartDocument(*this);
}
void TSAXReader::DoStartElement(const std::string& NamespaceURI, const std::string& LocalName,
                                const std::string& QName, const TSAXAttributes* Atts) {
    if (OnStartElement) OnStartElement(*this, NamespaceURI, LocalName, QName, Atts);
}
void TSAXReader::DoStartPrefixMapping(const std::string& Prefix, const std::string& URI) {
    if (OnStartPrefixMapping) OnStartPrefixMapping(*this, Prefix, URI);
}
void TSAXReader::DoNotationDecl(const std::string& Name, const std::string& PublicID, const std::string& SystemID) {
    if (OnNotationDecl) OnNotationDecl(*this, Name, PublicID, SystemID);
}
void TSAXReader::DoUnparsedEntityDecl(const std::string& Name, const std::string& PublicID,
                                      const std::string& SystemID, const std::string& NotationName) {
    if (OnUnparsedEntityDecl) OnUnparsedEntityDecl(*this, Name, PublicID, SystemID, NotationName);
}
// Null comes back both when no handler is set and when the handler supplies nothing. A source that
// is returned belongs to the caller.
std::unique_ptr<TSAXInputSource> TSAXReader::DoResolveEntity(const std::string& PublicID,
                                                             const std::string& SystemID) {
    return OnResolveEntity ? OnResolveEntity(*this, PublicID, SystemID) : nullptr;
}
void TSAXReader::DoError(const ESAXParseException& AException) {
    if (OnError) OnError(*this, AException);
}
void TSAXReader::DoFatalError(const ESAXParseException& AException) {
    // Unlike the other events, a fatal error without a handler is not dropped but thrown. With a
    // handler set, control returns to the caller unless the handler itself raises.
    if (!OnFatalError) throw AException;
    OnFatalError(*this, AException);
}
void TSAXReader::DoWarning(const ESAXParseException& AException) {
    if (OnWarning) OnWarning(*this, AException);
}

void TSAXReader::Parse(const std::string& SystemID) {
    // Declared before the input source that points to it, so it is destroyed after it. Both end
    // with this call.
    TFileStream stream(SystemID, fmOpenRead | fmShareDenyNone);
    TSAXInputSource input(&stream);
    input.SystemID = SystemID;
    Parse(input);
}

void TSAXReader::ParseStream(TStream& Stream) {
    TSAXInputSource input(&Stream);
    Parse(input);
}

// Works in one pass, so the ampersands it writes are not escaped again, but text that is already
// escaped gets escaped twice. For example, a<b becomes a&lt;b. Apostrophes pass unchanged, so an
// attribute value made this way must stand in double quotes.
std::string XmlEncode(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace tarvik
