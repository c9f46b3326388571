// The event interface of the XML readers: a reader walks its input once and calls the handler
// assigned to each event (start and end tags, text, comments, processing instructions,
// skipped entities, problems). The KML, GPX and OpenStreetMap importers build features from
// these calls and never hold a document tree.
//
// What must stay true:
// - attribute records handed to OnStartElement live only for that call;
// - DoError and DoWarning never raise: a handler decides whether a problem ends the read;
//   DoFatalError raises the problem when nobody listens.
#pragma once

#include "platform/rtl/SysUtils.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

class TStream;

TARVIK_EXCEPTION_CLASS(ESAXError, Exception)
TARVIK_EXCEPTION_CLASS(ESAXAttributeIndexError, ESAXError)
TARVIK_EXCEPTION_CLASS(ESAXNotRecognizedException, ESAXError)

// A problem found in the input, with where it was found.
class ESAXParseException : public ESAXError {
public:
    explicit ESAXParseException(std::string message, int Line = 0, int Column = 0)
        : ESAXError(std::move(message)), LineNumber(Line), ColumnNumber(Column) {}
    int LineNumber = 0, ColumnNumber = 0;
    // An end tag that closes another element than the one open.
    bool MismatchedTag = false;
};

// Where a reader takes its bytes from: a stream (not owned) or a file name.
class TSAXInputSource {
public:
    TSAXInputSource() = default;
    explicit TSAXInputSource(TStream* AStream) : Stream(AStream) {}
    explicit TSAXInputSource(std::string ASystemID) : SystemID(std::move(ASystemID)) {}
    TStream* Stream = nullptr;
    // A declared encoding name that overrides what the input says of itself; empty: detect.
    std::string Encoding, PublicID, SystemID;
};

struct TSAXAttributeData {
    std::string URI, LocalName, QName, Value, Type;
};

// The attributes of one start tag, in document order.
class TSAXAttributes {
public:
    TSAXAttributes() = default;
    TSAXAttributes(const TSAXAttributes& Other) = default;
    TSAXAttributes& operator=(const TSAXAttributes& Other) = default;

    int GetLength() const { return FCount; }
    int GetIndex(const std::string& QName) const;
    int GetIndex(const std::string& URI, const std::string& LocalName) const;
    // Empty text for an index outside 0 to GetLength()-1.
    std::string GetURI(int Index) const;
    std::string GetLocalName(int Index) const;
    std::string GetQName(int Index) const;
    std::string GetType(int Index) const;
    std::string GetValue(int Index) const;
    // Of the first matching record; empty when none.
    std::string GetType(const std::string& QName) const;
    std::string GetType(const std::string& URI, const std::string& LocalName) const;
    std::string GetValue(const std::string& QName) const;
    std::string GetValue(const std::string& URI, const std::string& LocalName) const;
    // The value of the first record of that name without a copy; null when none.
    const std::string* FindValue(std::string_view QName) const;

    // The records stay allocated for the next start tag: a large file is read without
    // allocating its attributes anew for every element.
    void Clear() { FCount = 0; }
    void AddAttribute(const std::string& URI, const std::string& LocalName, const std::string& QName,
                      const std::string& Type, const std::string& Value);
    // These raise ESAXAttributeIndexError ("Invalid attribute index %d") outside the list.
    void SetAttribute(int Index, const std::string& URI, const std::string& LocalName, const std::string& QName,
                      const std::string& Type, const std::string& Value);
    void RemoveAttribute(int Index);
    void SetURI(int Index, const std::string& Value);
    void SetLocalName(int Index, const std::string& Value);
    void SetQName(int Index, const std::string& Value);
    void SetType(int Index, const std::string& Value);
    void SetValue(int Index, const std::string& Value);

private:
    const TSAXAttributeData* At(int Index) const;
    TSAXAttributeData& Checked(int Index);
    std::vector<TSAXAttributeData> FData;
    int FCount = 0;
};

class TSAXReader;

// Text events carry UTF-8 text; the characters meant are ch[AStart, AStart+ALength).
using TCharactersEvent = std::function<void(TSAXReader&, const std::string& ch, int AStart, int ALength)>;
using TCommentEvent = TCharactersEvent;
using TIgnorableWhitespaceEvent = TCharactersEvent;
using TSAXNotifyEvent = std::function<void(TSAXReader&)>;
using TEndElementEvent = std::function<void(TSAXReader&, const std::string& NamespaceURI,
                                            const std::string& LocalName, const std::string& QName)>;
using TStartElementEvent =
    std::function<void(TSAXReader&, const std::string& NamespaceURI, const std::string& LocalName,
                       const std::string& QName, const TSAXAttributes* Atts)>;
using TEndPrefixMappingEvent = std::function<void(TSAXReader&, const std::string& Prefix)>;
using TStartPrefixMappingEvent = std::function<void(TSAXReader&, const std::string& Prefix, const std::string& URI)>;
using TProcessingInstructionEvent =
    std::function<void(TSAXReader&, const std::string& Target, const std::string& Data)>;
using TSkippedEntityEvent = std::function<void(TSAXReader&, const std::string& Name)>;
using TNotationDeclEvent = std::function<void(TSAXReader&, const std::string& Name, const std::string& PublicID,
                                              const std::string& SystemID)>;
using TUnparsedEntityDeclEvent =
    std::function<void(TSAXReader&, const std::string& Name, const std::string& PublicID,
                       const std::string& SystemID, const std::string& NotationName)>;
using TResolveEntityEvent = std::function<std::unique_ptr<TSAXInputSource>(
    TSAXReader&, const std::string& PublicID, const std::string& SystemID)>;
using TErrorEvent = std::function<void(TSAXReader&, const ESAXParseException& AException)>;
using TFatalErrorEvent = TErrorEvent;
using TWarningEvent = TErrorEvent;

class TSAXReader {
public:
    virtual ~TSAXReader() = default;

    TCharactersEvent OnCharacters;
    TCommentEvent OnComment;
    TSAXNotifyEvent OnEndDocument;
    TEndElementEvent OnEndElement;
    TEndPrefixMappingEvent OnEndPrefixMapping;
    TIgnorableWhitespaceEvent OnIgnorableWhitespace;
    TProcessingInstructionEvent OnProcessingInstruction;
    TSkippedEntityEvent OnSkippedEntity;
    TSAXNotifyEvent OnStartDocument;
    TStartElementEvent OnStartElement;
    TStartPrefixMappingEvent OnStartPrefixMapping;
    TNotationDeclEvent OnNotationDecl;
    TUnparsedEntityDeclEvent OnUnparsedEntityDecl;
    TResolveEntityEvent OnResolveEntity;
    TErrorEvent OnError;
    TFatalErrorEvent OnFatalError;
    TWarningEvent OnWarning;

    int CurColumnNumber = 0, CurLineNumber = 0;
    std::string CurPublicID, CurSystemID;

    // The base knows no features or properties: these raise ESAXNotRecognizedException.
    virtual bool GetFeature(const std::string& Name);
    virtual TObject* GetProperty(const std::string& Name);
    virtual void SetFeature(const std::string& Name, bool Value);
    virtual void SetProperty(const std::string& Name, TObject* Value);

    virtual void DoCharacters(const std::string& ch, int AStart, int ALength);
    virtual void DoComment(const std::string& ch, int AStart, int ALength);
    virtual void DoEndDocument();
    virtual void DoEndElement(const std::string& NamespaceURI, const std::string& LocalName, const std::string& QName);
    virtual void DoEndPrefixMapping(const std::string& Prefix);
    virtual void DoIgnorableWhitespace(const std::string& ch, int AStart, int ALength);
    virtual void DoProcessingInstruction(const std::string& Target, const std::string& Data);
    virtual void DoSkippedEntity(const std::string& Name);
    virtual void DoStartDocument();
    virtual void DoStartElement(const std::string& NamespaceURI, const std::string& LocalName,
                                const std::string& QName, const TSAXAttributes* Atts);
    virtual void DoStartPrefixMapping(const std::string& Prefix, const std::string& URI);
    virtual void DoNotationDecl(const std::string& Name, const std::string& PublicID, const std::string& SystemID);
    virtual void DoUnparsedEntityDecl(const std::string& Name, const std::string& PublicID,
                                      const std::string& SystemID, const std::string& NotationName);
    virtual std::unique_ptr<TSAXInputSource> DoResolveEntity(const std::string& PublicID, const std::string& SystemID);
    virtual void DoError(const ESAXParseException& AException);
    // Raises AException when no OnFatalError is assigned.
    virtual void DoFatalError(const ESAXParseException& AException);
    virtual void DoWarning(const ESAXParseException& AException);

    virtual void Parse(TSAXInputSource& Input) = 0;
    // Opens the named file read-only and parses it.
    virtual void Parse(const std::string& SystemID);
    void ParseStream(TStream& Stream);
    // Ends the current read after the event being handled.
    virtual void Abort() { FStopFlag = true; }

protected:
    bool FStopFlag = false;
};

// Text as the value of an XML element or attribute: the markup characters & < > and the double
// quote replaced by their references. The writers of KML and GPX share it.
std::string XmlEncode(const std::string& s);

}  // namespace tarvik
