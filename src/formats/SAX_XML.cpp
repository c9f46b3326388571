// The streaming XML reader over libxml2's SAX2 parser, pulling its input through a read
// callback. (Its push interface, fed a block at a time, looks for the end of a CDATA section
// from the section's start again on every block: work that grows with the square of the
// section's length.)
//
// Entities: the parser's own entity table is never filled (no entityDecl handler) and getEntity
// answers only the predefined names, so a declared entity stays unknown and its reference is
// reported as skipped; character references are expanded by the parser itself. With no
// document built, nothing of a DTD is kept, and the attribute defaults the parser collects
// from it itself are dropped once the internal subset has been read.
//
// Attributes: the parser compares every attribute of a tag with each one before it, once the
// tag has ended. It grows its array of the tag's attributes as it reads them and asks the read
// callback for more while a long tag goes on; that is where a tag far past MaxTagAttributes is
// stopped, before the comparison, whatever encoding the document is written in. The array
// grows by doubling, so it tells only roughly how many attributes a tag has: the start-element
// event, which is told their number, holds the bound exactly.
#include "formats/SAX_XML.h"

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

#include <libxml/hash.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvik {

struct TSAXXMLReader::TParserState {
    xmlParserCtxtPtr Context = nullptr;
    xmlSAXHandler Handler{};
    TSAXXMLReader* Reader = nullptr;
    // An exception raised by an event handler, carried past libxml2's C frames.
    std::exception_ptr Raised;
    TSAXAttributes Atts;
    // Names as texts, by the parser's own copy of them: libxml2 keeps each element and
    // attribute name and namespace once, for the parser's life, so one text serves every
    // event that names it. Only such kept names are remembered.
    std::unordered_map<const xmlChar*, std::string> Names;
    // The last names seen, by their pointer: a start tag names five or six of them, and a
    // hash look-up for each was a good part of reading a large file.
    struct TRecentName {
        const xmlChar* Name = nullptr;
        const std::string* Text = nullptr;
    };
    TRecentName Recent[64];
    // The value of one attribute as it is turned back (see AttributeValue).
    std::string Value;
    struct TPairHash {
        size_t operator()(const std::pair<const xmlChar*, const xmlChar*>& P) const {
            return std::hash<const void*>()(P.first) * 31 + std::hash<const void*>()(P.second);
        }
    };
    std::unordered_map<std::pair<const xmlChar*, const xmlChar*>, std::string, TPairHash> QNames;
    // The texts of names the parser does not keep, for the one event that names them.
    std::deque<std::string> Passing;

    // The input: the stream, read ahead in blocks, and what of the block is handed over.
    TStream* Stream = nullptr;
    std::vector<char> Buffer;
    size_t Buffered = 0, Used = 0;
    // Bytes handed to the parser since its last event; past MaxTokenBytes one piece of the
    // document (a comment, a CDATA section, a tag) is longer than the reader takes.
    int64_t QuietBytes = 0;
    bool TokenTooLong = false;
    // The bytes of the texts the parser's problem reports have quoted (see SaxProblem).
    int64_t ProblemBytes = 0;
    void Count(int64_t Bytes) {
        QuietBytes += Bytes;
        Reader->FBytesRead += Bytes;
    }

    // A run of blanks not yet known to be text or whitespace between tags (see SaxText), and
    // whether the last event was text of the current element.
    std::string Blanks;
    bool InText = false;

    ~TParserState() {
        if (!Context) return;
        // Entity declarations make libxml2 build a placeholder document for SAX users, which
        // freeing the context leaves behind.
        if (Context->myDoc) xmlFreeDoc(Context->myDoc);
        xmlFreeParserCtxt(Context);
    }
};

namespace {

std::string XmlText(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }
std::string XmlText(const xmlChar* s, int len) {
    return s ? std::string(reinterpret_cast<const char*>(s), static_cast<size_t>(len)) : std::string();
}
std::string QualifiedName(const xmlChar* prefix, const xmlChar* localname) {
    return prefix ? XmlText(prefix) + ":" + XmlText(localname) : XmlText(localname);
}

const std::string& EmptyName() {
    static const std::string empty;
    return empty;
}

// The text of a name the parser handed over (see TParserState::Names).
const std::string& NameText(TSAXXMLReader::TParserState& State, const xmlChar* Name) {
    if (!Name) return EmptyName();
    auto& recent = State.Recent[(reinterpret_cast<uintptr_t>(Name) >> 3) % std::size(State.Recent)];
    if (recent.Name == Name) return *recent.Text;
    auto found = State.Names.find(Name);
    if (found == State.Names.end()) {
        if (!xmlDictOwns(State.Context->dict, Name)) return State.Passing.emplace_back(XmlText(Name));
        found = State.Names.emplace(Name, XmlText(Name)).first;
    }
    recent = {Name, &found->second};
    return found->second;
}

const std::string& QNameText(TSAXXMLReader::TParserState& State, const xmlChar* Prefix, const xmlChar* LocalName) {
    if (!Prefix) return NameText(State, LocalName);
    const auto key = std::make_pair(Prefix, LocalName);
    auto found = State.QNames.find(key);
    if (found != State.QNames.end()) return found->second;
    if (!xmlDictOwns(State.Context->dict, Prefix) || !xmlDictOwns(State.Context->dict, LocalName))
        return State.Passing.emplace_back(QualifiedName(Prefix, LocalName));
    return State.QNames.emplace(key, QualifiedName(Prefix, LocalName)).first->second;
}

// The handlers' user data is the reader's state, never the parser context: libxml2 looks
// entities up in its own table (filled behind our back for SAX users) only when the user data
// is the context itself.
TSAXXMLReader::TParserState& StateOf(void* ctx) { return *static_cast<TSAXXMLReader::TParserState*>(ctx); }

// The parser grows its array of a tag's attributes to twice what it needs, five entries an
// attribute: past this size it has held more than MaxTagAttributes attributes of one tag (and
// a tag of up to nearly twice as many does not reach it).
bool AttributesOverBound(xmlParserCtxtPtr Parser) {
    return Parser && Parser->maxatts > 10 * (TSAXXMLReader::MaxTagAttributes + 1);
}
ESAXError AttributesRefused(xmlParserCtxtPtr Parser) {
    return ESAXError(Format("a tag at line %d has more than %d attributes", xmlSAX2GetLineNumber(Parser),
                            TSAXXMLReader::MaxTagAttributes));
}

// Runs one event handler; an exception stops the parser and is raised again by Parse.
template <class F>
void Guarded(void* ctx, F&& f) {
    auto& state = StateOf(ctx);
    if (state.Raised) return;
    state.QuietBytes = 0;
    xmlParserCtxtPtr parser = state.Context;
    state.Reader->CurLineNumber = xmlSAX2GetLineNumber(parser);
    state.Reader->CurColumnNumber = xmlSAX2GetColumnNumber(parser);
    try {
        f(*state.Reader);
    } catch (...) {
        state.Raised = std::current_exception();
        xmlStopParser(parser);
    }
}

// Without entity replacement libxml2 hands every "&" of an attribute value on as "&#38;" (and
// nothing else in that form), so turning each back gives the value exactly.
const std::string& AttributeValue(std::string& v, const xmlChar* begin, const xmlChar* end) {
    v.assign(reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin));
    if (v.find('&') == std::string::npos) return v;
    size_t out = 0;
    for (size_t in = 0; in < v.size();) {
        if (v.compare(in, 5, "&#38;") == 0) {
            v[out++] = '&';
            in += 5;
        } else {
            v[out++] = v[in++];
        }
    }
    v.resize(out);
    return v;
}

bool AllWhitespace(const xmlChar* ch, int len) {
    for (int i = 0; i < len; ++i)
        if (ch[i] != ' ' && ch[i] != '\t' && ch[i] != '\n' && ch[i] != '\r') return false;
    return true;
}

// Text, and the blanks held back before it, as characters.
void EmitText(TSAXXMLReader::TParserState& State, TSAXXMLReader& r, const xmlChar* ch, int len) {
    if (!State.Blanks.empty()) {
        const std::string blanks = std::move(State.Blanks);
        State.Blanks.clear();
        r.DoCharacters(blanks, 0, int(blanks.size()));
    }
    State.InText = true;
    r.DoCharacters(XmlText(ch, len), 0, len);
}

// Blanks held back are whitespace between tags when a tag, comment or instruction follows
// them; so is the blank run that grew too long to hold (no text keeps a run that long).
void EndText(TSAXXMLReader::TParserState& State, TSAXXMLReader& r) {
    State.InText = false;
    if (State.Blanks.empty()) return;
    const std::string blanks = std::move(State.Blanks);
    State.Blanks.clear();
    r.DoIgnorableWhitespace(blanks, 0, int(blanks.size()));
}

// The parser hands text over in pieces: a blank between two references ("&amp; &lt;"), or a
// piece of blanks cut from a longer text, is text too. A run of blanks is held until what
// follows it shows which it is; after text of the same element it is text at once.
constexpr size_t MaxHeldBlanks = size_t(1) << 20;
void SaxText(void* ctx, const xmlChar* ch, int len) {
    Guarded(ctx, [&](TSAXXMLReader& r) {
        auto& state = StateOf(ctx);
        if (!AllWhitespace(ch, len) || state.InText) {
            EmitText(state, r, ch, len);
            return;
        }
        state.Blanks.append(reinterpret_cast<const char*>(ch), size_t(len));
        if (state.Blanks.size() > MaxHeldBlanks) EndText(state, r);
    });
}

// CDATA content is text, whitespace or not.
void SaxCData(void* ctx, const xmlChar* ch, int len) {
    Guarded(ctx, [&](TSAXXMLReader& r) { EmitText(StateOf(ctx), r, ch, len); });
}

void SaxComment(void* ctx, const xmlChar* value) {
    Guarded(ctx, [&](TSAXXMLReader& r) {
        EndText(StateOf(ctx), r);
        const std::string text = XmlText(value);
        r.DoComment(text, 0, static_cast<int>(text.size()));
    });
}

void SaxProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
    Guarded(ctx, [&](TSAXXMLReader& r) {
        EndText(StateOf(ctx), r);
        r.DoProcessingInstruction(XmlText(target), XmlText(data));
    });
}

void SaxStartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI,
                    int nb_namespaces, const xmlChar** namespaces, int nb_attributes, int /*nb_defaulted*/,
                    const xmlChar** attributes) {
    Guarded(ctx, [&](TSAXXMLReader& r) {
        // The parser's array also tells of attributes it read and dropped (written twice).
        if (nb_attributes > TSAXXMLReader::MaxTagAttributes || AttributesOverBound(StateOf(ctx).Context))
            throw AttributesRefused(StateOf(ctx).Context);
        EndText(StateOf(ctx), r);
        for (int i = 0; i < nb_namespaces; ++i)
            r.DoStartPrefixMapping(XmlText(namespaces[2 * i]), XmlText(namespaces[2 * i + 1]));
        auto& state = StateOf(ctx);
        state.Passing.clear();
        auto& atts = state.Atts;
        atts.Clear();
        // Each attribute is five pointers: local name, prefix, URI, value start, value end.
        static const std::string cdata = "CDATA";
        for (int i = 0; i < nb_attributes; ++i) {
            const xmlChar** a = attributes + 5 * i;
            atts.AddAttribute(NameText(state, a[2]), NameText(state, a[0]), QNameText(state, a[1], a[0]), cdata,
                              AttributeValue(state.Value, a[3], a[4]));
        }
        r.DoStartElement(NameText(state, URI), NameText(state, localname), QNameText(state, prefix, localname),
                         nb_attributes > 0 ? &atts : nullptr);
    });
}

void SaxEndElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI) {
    Guarded(ctx, [&](TSAXXMLReader& r) {
        auto& state = StateOf(ctx);
        EndText(state, r);
        state.Passing.clear();
        r.DoEndElement(NameText(state, URI), NameText(state, localname), QNameText(state, prefix, localname));
    });
}

xmlEntityPtr SaxGetEntity(void* ctx, const xmlChar* name) {
    if (xmlEntityPtr predefined = xmlGetPredefinedEntity(name)) return predefined;
    if (!StateOf(ctx).Context->inSubset) Guarded(ctx, [&](TSAXXMLReader& r) { r.DoSkippedEntity(XmlText(name)); });
    return nullptr;
}

// The document type has been read (its internal subset, nothing from outside): the defaults it
// declared for attributes go, so that every tag arrives with the attributes it writes. (The
// parser would add each default to every tag of its element, comparing it with all before it.)
void SaxEndOfSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    xmlParserCtxtPtr parser = StateOf(ctx).Context;
    if (!parser->attsDefault) return;
    xmlHashFree(parser->attsDefault, xmlHashDefaultDeallocator);
    parser->attsDefault = nullptr;
}

// Entity references never load anything from outside the input.
xmlParserInputPtr SaxResolveEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }

void SaxNotationDecl(void* ctx, const xmlChar* name, const xmlChar* publicId, const xmlChar* systemId) {
    Guarded(ctx, [&](TSAXXMLReader& r) { r.DoNotationDecl(XmlText(name), XmlText(publicId), XmlText(systemId)); });
}

void SaxUnparsedEntityDecl(void* ctx, const xmlChar* name, const xmlChar* publicId, const xmlChar* systemId,
                          const xmlChar* notationName) {
    Guarded(ctx, [&](TSAXXMLReader& r) {
        r.DoUnparsedEntityDecl(XmlText(name), XmlText(publicId), XmlText(systemId), XmlText(notationName));
    });
}

// Every problem libxml2 recovers from arrives here; warnings stay warnings, the rest are
// errors the read goes on after.
void SaxProblem(void* userData, xmlErrorPtr error) {
    if (!error) return;
    Guarded(userData, [&](TSAXXMLReader& r) {
        // The parser copies the texts a report quotes, and a "--" inside a comment quotes the
        // comment so far: a long comment full of them would cost the square of its length.
        auto& state = StateOf(userData);
        for (const char* text : {error->message, error->str1, error->str2, error->str3})
            if (text) state.ProblemBytes += int64_t(std::strlen(text));
        if (state.ProblemBytes > TSAXXMLReader::MaxProblemBytes)
            throw ESAXError(Format("the errors of the document up to line %d quote more than %d bytes of it", error->line,
                                   TSAXXMLReader::MaxProblemBytes));
        std::string message = error->message ? error->message : "XML error";
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
        ESAXParseException e(message, error->line, error->int2);
        e.MismatchedTag = error->code == XML_ERR_TAG_NAME_MISMATCH;
        if (error->level == XML_ERR_WARNING)
            r.DoWarning(e);
        else
            r.DoError(e);
    });
}

// Hands the parser the next bytes of the stream; an exception of the stream is carried past
// the parser's frames and ends the read, as does a piece of the document longer than the
// reader takes or a tag with more attributes than it takes.
int SaxRead(void* ctx, char* Data, int Length) {
    auto& state = StateOf(ctx);
    if (state.Raised || state.TokenTooLong) return -1;
    if (AttributesOverBound(state.Context)) {
        state.Raised = std::make_exception_ptr(AttributesRefused(state.Context));
        return -1;
    }
    if (Length <= 0) return 0;
    try {
        if (state.Used == state.Buffered) {
            const int64_t n = state.Stream->Read(state.Buffer.data(), int64_t(state.Buffer.size()));
            state.Buffered = n > 0 ? size_t(n) : 0;
            state.Used = 0;
            if (state.Buffered == 0) return 0;
        }
    } catch (...) {
        state.Raised = std::current_exception();
        return -1;
    }
    const size_t n = std::min(size_t(Length), state.Buffered - state.Used);
    std::memcpy(Data, state.Buffer.data() + state.Used, n);
    state.Used += n;
    state.Count(int64_t(n));
    if (state.QuietBytes > TSAXXMLReader::MaxTokenBytes) {
        state.TokenTooLong = true;
        return -1;
    }
    return int(n);
}

int SaxClose(void*) { return 0; }

void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace

TSAXXMLReader::TSAXXMLReader() { InitLibrary(); }

TSAXXMLReader::~TSAXXMLReader() {
    if (!FStarted) return;
    try {
        DoEndDocument();
    } catch (...) {
        // A destructor cannot pass the handler's failure on.
    }
}

void TSAXXMLReader::Abort() {
    TSAXReader::Abort();
    if (FState && FState->Context) xmlStopParser(FState->Context);
}

void TSAXXMLReader::Parse(TSAXInputSource& Input) {
    if (!FStarted) {
        FStarted = true;
        DoStartDocument();
    }
    std::unique_ptr<TFileStream> owned;
    TStream* stream = Input.Stream;
    if (!stream) {
        owned = std::make_unique<TFileStream>(Input.SystemID, fmOpenRead | fmShareDenyNone);
        stream = owned.get();
    }
    CurSystemID = Input.SystemID;
    CurPublicID = Input.PublicID;
    FStopFlag = false;
    FEndOfStream = false;
    FBytesRead = 0;

    FState = std::make_unique<TParserState>();
    FState->Reader = this;
    FState->Stream = stream;
    FState->Buffer.resize(size_t(BlockSize));
    xmlSAXHandler& h = FState->Handler;
    h.initialized = XML_SAX2_MAGIC;
    h.startElementNs = SaxStartElement;
    h.endElementNs = SaxEndElement;
    h.characters = SaxText;
    h.ignorableWhitespace = SaxText;
    h.cdataBlock = SaxCData;
    h.comment = SaxComment;
    h.processingInstruction = SaxProcessingInstruction;
    h.getEntity = SaxGetEntity;
    h.resolveEntity = SaxResolveEntity;
    h.externalSubset = SaxEndOfSubset;
    h.notationDecl = SaxNotationDecl;
    h.unparsedEntityDecl = SaxUnparsedEntityDecl;
    h.serror = SaxProblem;

    // The parser detects the encoding itself from the first bytes (a byte-order mark, UTF-16).
    xmlParserCtxtPtr ctx = xmlCreateIOParserCtxt(&h, FState.get(), SaxRead, SaxClose, FState.get(), XML_CHAR_ENCODING_NONE);
    if (!ctx) throw ESAXError("Cannot create the XML parser");
    FState->Context = ctx;
    if (!Input.SystemID.empty() && ctx->input && !ctx->input->filename)
        ctx->input->filename = reinterpret_cast<const char*>(xmlStrdup(reinterpret_cast<const xmlChar*>(Input.SystemID.c_str())));
    // Huge: a comment or CDATA section over the library's 10 MB is read too (a description of
    // that size is no fault of the file); MaxTokenBytes bounds what one piece may hold.
    xmlCtxtUseOptions(ctx, XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_HUGE);
    ctx->replaceEntities = 0;
    ctx->loadsubset = 0;
    ctx->validate = 0;
    if (!Input.Encoding.empty()) {
        if (xmlCharEncodingHandlerPtr enc = xmlFindCharEncodingHandler(Input.Encoding.c_str()))
            xmlSwitchToEncoding(ctx, enc);
    }
    xmlParseDocument(ctx);
    if (FState->Raised) std::rethrow_exception(FState->Raised);
    if (FState->TokenTooLong)
        throw ESAXError(Format("a comment, CDATA section or tag at line %d is longer than %d bytes",
                               xmlSAX2GetLineNumber(ctx), MaxTokenBytes));
    if (!FStopFlag) {
        // Blanks held at the end of the document lie between tags.
        Guarded(FState.get(), [&](TSAXXMLReader& r) { EndText(*FState, r); });
        if (FState->Raised) std::rethrow_exception(FState->Raised);
        FEndOfStream = true;
    }
}

}  // namespace tarvik
