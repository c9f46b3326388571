// The streaming XML reader over libxml2's SAX2 push parser.
//
// Entities: the parser's own entity table is never filled (no entityDecl handler) and getEntity
// answers only the predefined names, so a declared entity stays unknown and its reference is
// reported as skipped; character references are expanded by the parser itself. With no
// document built, nothing of a DTD is kept.
#include "formats/SAX_XML.h"

#include "platform/rtl/Classes.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstdint>
#include <deque>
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

// Runs one event handler; an exception stops the parser and is raised again by Parse.
template <class F>
void Guarded(void* ctx, F&& f) {
    auto& state = StateOf(ctx);
    if (state.Raised) return;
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

void SaxText(void* ctx, const xmlChar* ch, int len) {
    Guarded(ctx, [&](TSAXXMLReader& r) {
        const std::string text = XmlText(ch, len);
        if (AllWhitespace(ch, len))
            r.DoIgnorableWhitespace(text, 0, len);
        else
            r.DoCharacters(text, 0, len);
    });
}

// CDATA content is text, whitespace or not.
void SaxCData(void* ctx, const xmlChar* ch, int len) {
    Guarded(ctx, [&](TSAXXMLReader& r) { r.DoCharacters(XmlText(ch, len), 0, len); });
}

void SaxComment(void* ctx, const xmlChar* value) {
    Guarded(ctx, [&](TSAXXMLReader& r) {
        const std::string text = XmlText(value);
        r.DoComment(text, 0, static_cast<int>(text.size()));
    });
}

void SaxProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
    Guarded(ctx, [&](TSAXXMLReader& r) { r.DoProcessingInstruction(XmlText(target), XmlText(data)); });
}

void SaxStartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI,
                    int nb_namespaces, const xmlChar** namespaces, int nb_attributes, int /*nb_defaulted*/,
                    const xmlChar** attributes) {
    Guarded(ctx, [&](TSAXXMLReader& r) {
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
        state.Passing.clear();
        r.DoEndElement(NameText(state, URI), NameText(state, localname), QNameText(state, prefix, localname));
    });
}

xmlEntityPtr SaxGetEntity(void* ctx, const xmlChar* name) {
    if (xmlEntityPtr predefined = xmlGetPredefinedEntity(name)) return predefined;
    if (!StateOf(ctx).Context->inSubset) Guarded(ctx, [&](TSAXXMLReader& r) { r.DoSkippedEntity(XmlText(name)); });
    return nullptr;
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
        std::string message = error->message ? error->message : "XML error";
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
        ESAXParseException e(message, error->line, error->int2);
        if (error->level == XML_ERR_WARNING)
            r.DoWarning(e);
        else
            r.DoError(e);
    });
}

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
    h.notationDecl = SaxNotationDecl;
    h.unparsedEntityDecl = SaxUnparsedEntityDecl;
    h.serror = SaxProblem;

    // The file is read ahead in large pieces (a read a kilobyte costs a system call each) and
    // handed to the parser a block at a time.
    constexpr int64_t readAhead = 64 * BlockSize;
    std::vector<char> buffer(readAhead);
    int64_t buffered = 0, used = 0;
    auto nextBlock = [&](const char*& Data) -> int64_t {
        if (used == buffered) {
            buffered = stream->Read(buffer.data(), readAhead);
            used = 0;
            if (buffered <= 0) {
                buffered = 0;
                return 0;
            }
        }
        Data = buffer.data() + used;
        const int64_t n = std::min<int64_t>(BlockSize, buffered - used);
        used += n;
        return n;
    };
    const char* block = nullptr;
    int64_t n = nextBlock(block);
    // The first bytes let the parser detect the encoding (a byte-order mark, UTF-16).
    xmlParserCtxtPtr ctx = xmlCreatePushParserCtxt(&h, FState.get(), block, static_cast<int>(std::max<int64_t>(n, 0)),
                                                   Input.SystemID.empty() ? nullptr : Input.SystemID.c_str());
    if (!ctx) throw ESAXError("Cannot create the XML parser");
    FState->Context = ctx;
    xmlCtxtUseOptions(ctx, XML_PARSE_RECOVER | XML_PARSE_NONET);
    ctx->replaceEntities = 0;
    ctx->loadsubset = 0;
    ctx->validate = 0;
    if (!Input.Encoding.empty()) {
        if (xmlCharEncodingHandlerPtr enc = xmlFindCharEncodingHandler(Input.Encoding.c_str()))
            xmlSwitchToEncoding(ctx, enc);
    }
    FBytesRead = std::max<int64_t>(n, 0);
    auto raiseCarried = [this] {
        if (FState->Raised) std::rethrow_exception(FState->Raised);
    };
    while (n > 0 && !FStopFlag) {
        n = nextBlock(block);
        if (n <= 0) break;
        FBytesRead += n;
        xmlParseChunk(ctx, block, static_cast<int>(n), 0);
        raiseCarried();
    }
    if (!FStopFlag) {
        FEndOfStream = true;
        xmlParseChunk(ctx, nullptr, 0, 1);
        raiseCarried();
    }
}

}  // namespace tarvik
