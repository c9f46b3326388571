// The streaming XML reader: what events a document gives, read in blocks, and what a hostile
// document does not get (entity expansion, outside loads, a piece it must hold whole beyond
// the limit).
#include "formats/SAX_XML.h"

#include "platform/rtl/Classes.h"
#include "support/RaisedMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

namespace tarvik {
namespace {

// The events of a document as one line: S(name a=v) start, E(name) end, C(text) characters,
// W whitespace, K(name) skipped entity, P(target) processing instruction, ! a recovered error.
std::string Events(const std::string& xml, const std::string& encoding = std::string()) {
    std::string log;
    TSAXXMLReader r;
    r.OnStartElement = [&](TSAXReader&, const std::string&, const std::string& local, const std::string&,
                           const TSAXAttributes* atts) {
        log += "S(" + local;
        for (int i = 0; atts && i < atts->GetLength(); ++i) log += " " + atts->GetLocalName(i) + "=" + atts->GetValue(i);
        log += ")";
    };
    r.OnEndElement = [&](TSAXReader&, const std::string&, const std::string& local, const std::string&) {
        log += "E(" + local + ")";
    };
    r.OnCharacters = [&](TSAXReader&, const std::string& ch, int start, int len) {
        log += "C(" + ch.substr(size_t(start), size_t(len)) + ")";
    };
    r.OnIgnorableWhitespace = [&](TSAXReader&, const std::string&, int, int) { log += "W"; };
    r.OnSkippedEntity = [&](TSAXReader&, const std::string& name) { log += "K(" + name + ")"; };
    r.OnProcessingInstruction = [&](TSAXReader&, const std::string& target, const std::string&) {
        log += "P(" + target + ")";
    };
    r.OnError = [&](TSAXReader&, const ESAXParseException&) {
        if (log.empty() || log.back() != '!') log += "!";
    };
    r.OnWarning = r.OnError;
    TMemoryStream s;
    s.Write(xml.data(), int64_t(xml.size()));
    s.SetPosition(0);
    TSAXInputSource input(&s);
    input.Encoding = encoding;
    r.Parse(input);
    return log;
}

struct TCase {
    const char* what;
    std::string xml;
    std::string events;
};

// Rows marked "mended" differ from a byte scanner that keeps what it read raw: the parser
// decodes values and references fully and keeps CDATA text.
TEST(SAXXMLReader, EventsOfSmallDocuments) {
    const TCase cases[] = {
        {"entity between texts", "<p>a &amp; b</p>", "S(p)C(a )C(&)C( b)E(p)"},
        {"mended: the blank between two references is text",
         "<p>\xE6\x9D\xB1\xE4\xBA\xAC &amp; &lt;Tokyo&gt;</p>",
         "S(p)C(\xE6\x9D\xB1\xE4\xBA\xAC )C(&)C( )C(<)C(Tokyo)C(>)E(p)"},
        {"mended: blanks before and after a lone reference are text", "<p> &amp; </p>", "S(p)C( )C(&)C( )E(p)"},
        {"numeric references", "<p>&#65;&#x41;</p>", "S(p)C(A)C(A)E(p)"},
        {"upper-case hex is no reference: an error, the rest kept", "<p>&#X41;</p>", "S(p)!C(X41;)E(p)"},
        {"mended: reference above U+FFFF", "<p>&#x1F600;</p>", "S(p)C(\xF0\x9F\x98\x80)E(p)"},
        {"unknown entity is skipped", "<p>x&nbsp;y</p>", "S(p)C(x)K(nbsp)!C(y)E(p)"},
        {"mended: > inside a quoted value is kept", "<a href=\"x>y\"/>", "S(a href=x>y)E(a)"},
        {"mended: attribute values are decoded", "<a t=\"AT&amp;T &#65;\"/>", "S(a t=AT&T A)E(a)"},
        {"mended: CDATA text arrives", "<p><![CDATA[a<b>c]]></p>", "S(p)C(a<b>c)E(p)"},
        {"mended: the declaration is no element", "<?xml version=\"1.0\"?><r/>", "S(r)E(r)"},
        {"processing instruction", "<r><?go now?></r>", "S(r)P(go)E(r)"},
        {"self-closing tag without a blank", "<r><br/></r>", "S(r)S(br)E(br)E(r)"},
        {"self-closing tag with a blank", "<r><br /></r>", "S(r)S(br)E(br)E(r)"},
        {"whitespace between tags", "<r>\n  <b/>\n</r>", "S(r)WS(b)E(b)WE(r)"},
        {"mended: mismatched end tag recovered", "<r><a>t</b></r>", "S(r)S(a)C(t)!E(a)E(r)"},
        {"namespaced element keeps its local name", "<k:r xmlns:k=\"urn:k\"/>", "S(r)E(r)"},
        {"mended: a declared ISO-8859-1 file is decoded so",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><p>\xE5</p>", "S(p)C(\xC3\xA5)E(p)"},
        {"attributes arrive as written, without the defaults a document type declares",
         "<!DOCTYPE r [<!ATTLIST a d CDATA \"v\" e CDATA #FIXED \"w\">]><r><a x=\"1\"/></r>", "S(r)S(a x=1)E(a)E(r)"},
    };
    for (const TCase& c : cases) EXPECT_EQ(Events(c.xml), c.events) << c.what;
}

TEST(SAXXMLReader, CharacterSplitAcrossBlocksArrivesWhole) {
    // "<p>" then filler so that the two bytes of "å" straddle the 1024-byte boundary.
    std::string xml = "<p>" + std::string(size_t(TSAXXMLReader::BlockSize) - 4, 'x') + "\xC3\xA5</p>";
    ASSERT_EQ(xml.substr(size_t(TSAXXMLReader::BlockSize) - 1, 2), "\xC3\xA5");
    std::string text;
    TSAXXMLReader r;
    r.OnCharacters = [&](TSAXReader&, const std::string& ch, int start, int len) {
        text += ch.substr(size_t(start), size_t(len));
    };
    TMemoryStream s;
    s.Write(xml.data(), int64_t(xml.size()));
    s.SetPosition(0);
    r.ParseStream(s);
    EXPECT_EQ(text, std::string(size_t(TSAXXMLReader::BlockSize) - 4, 'x') + "\xC3\xA5");
}

// The characters of a text, joined, are the text, however the parser cuts it: blanks cut out
// of a long text, a CDATA section or a comment over the library's own 10 MB limit.
TEST(SAXXMLReader, EveryCharacterOfALongTextArrives) {
    const std::string blanks(5000, ' '), huge(11 << 20, 'h');
    const struct {
        const char* What;
        std::string Xml, Text, Comment;
    } cases[] = {
        {"a run of blanks inside a text", "<p>a" + blanks + "b</p>", "a" + blanks + "b", ""},
        {"a run of blanks after a reference", "<p>&amp;" + blanks + "</p>", "&" + blanks, ""},
        {"CDATA over 10 MB", "<r><p><![CDATA[" + huge + "]]></p><q>x</q></r>", huge + "x", ""},
        {"comment over 10 MB", "<p><!--" + huge + "-->x</p>", "x", huge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        std::string text, comment;
        TSAXXMLReader r;
        r.OnCharacters = [&](TSAXReader&, const std::string& ch, int start, int len) {
            text.append(ch, size_t(start), size_t(len));
        };
        r.OnComment = [&](TSAXReader&, const std::string& ch, int start, int len) {
            comment.append(ch, size_t(start), size_t(len));
        };
        TMemoryStream s;
        s.Write(c.Xml.data(), int64_t(c.Xml.size()));
        s.SetPosition(0);
        r.ParseStream(s);
        EXPECT_TRUE(r.EndOfStream());
        EXPECT_TRUE(text == c.Text) << text.size() << " characters, not " << c.Text.size();
        EXPECT_TRUE(comment == c.Comment) << comment.size() << " characters of comment, not " << c.Comment.size();
    }
}

// The parser holds a comment, a CDATA section or a tag whole: one longer than the reader takes
// (give or take the block read ahead) is refused, saying so, and never read as a document cut
// short.
TEST(SAXXMLReader, APieceLongerThanTheReaderTakesIsRefused) {
    const std::string xml =
        "<r>\n<!--" + std::string(size_t(TSAXXMLReader::MaxTokenBytes + 2 * TSAXXMLReader::BlockSize), 'c') + "--></r>";
    TSAXXMLReader r;
    TMemoryStream s;
    s.Write(xml.data(), int64_t(xml.size()));
    s.SetPosition(0);
    try {
        r.ParseStream(s);
        ADD_FAILURE() << "read";
    } catch (const ESAXError& e) {
        EXPECT_EQ(e.Message(), "a comment, CDATA section or tag at line 2 is longer than 67108864 bytes");
    }
}

// Each report of a "--" inside a comment quotes the comment so far: a few of them are errors
// the read goes on after; a long comment full of them is refused, saying so, once the reports
// have quoted more than the reader takes, instead of costing the square of its length.
TEST(SAXXMLReader, ACommentWhoseErrorsQuoteTooMuchOfItIsRefused) {
    const std::string comment = "<r>\n<!--" + std::string(size_t(1) << 20, 'c');
    const struct {
        const char* What;
        std::string Xml;
        std::string Message;  // empty: read to the end
    } cases[] = {
        {"a few", comment + std::string(8, '-') + "--></r>", ""},
        {"many", comment + std::string(600, '-') + "--></r>",
         "the errors of the document up to line 2 quote more than 67108864 bytes of it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TSAXXMLReader r;
        int errors = 0;
        r.OnError = [&](TSAXReader&, const ESAXParseException&) { ++errors; };
        TMemoryStream s;
        s.Write(c.Xml.data(), int64_t(c.Xml.size()));
        s.SetPosition(0);
        EXPECT_EQ(RaisedMessage<ESAXError>([&] { r.ParseStream(s); }), c.Message.empty() ? kNothingRaised : c.Message);
        if (c.Message.empty()) {
            EXPECT_GT(errors, 0);
        }
    }
}

// The parser compares each attribute of a tag with every one before it: a tag with more than
// the reader takes, by one or by far, is refused, saying so, before the parser compares them,
// in whatever encoding the document is written; a tag of as many as it takes arrives whole,
// also after another such tag.
TEST(SAXXMLReader, ATagWithMoreAttributesThanTheReaderTakesIsRefused) {
    auto tags = [](int Attributes, int Tags) {
        std::string xml = "<?xml version=\"1.0\"?>\n<r>";
        for (int t = 0; t < Tags; ++t) {
            xml += "<a";
            for (int i = 0; i < Attributes; ++i) xml += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
            xml += "/>\n";
        }
        return xml + "</r>";
    };
    auto tag = [&](int Attributes) { return tags(Attributes, 1); };
    // The same text in UTF-16 (little-endian, with its byte-order mark).
    auto utf16 = [](const std::string& Text) {
        std::string out = "\xFF\xFE";
        for (const char c : Text) out += std::string{c, '\0'};
        return out;
    };
    const struct {
        const char* What;
        std::string Xml;
        std::string Message;  // empty: read whole
        int Tags = 1;         // of the document, each arriving whole when it is read
    } cases[] = {
        {"as many as taken", tag(TSAXXMLReader::MaxTagAttributes), ""},
        {"as many as taken, twice", tags(TSAXXMLReader::MaxTagAttributes, 2), "", 2},
        {"one more than taken", tag(TSAXXMLReader::MaxTagAttributes + 1), "a tag at line 2 has more than 1000 attributes"},
        {"half as many again", tag(1500), "a tag at line 2 has more than 1000 attributes"},
        {"300,000", tag(300000), "a tag at line 2 has more than 1000 attributes"},
        {"300,000 in UTF-16", utf16(tag(300000)), "a tag at line 2 has more than 1000 attributes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        int whole = 0, other = 0;
        TSAXXMLReader r;
        r.OnStartElement = [&](TSAXReader&, const std::string&, const std::string& local, const std::string&,
                               const TSAXAttributes* atts) {
            if (local == "a") ++(atts && atts->GetLength() == TSAXXMLReader::MaxTagAttributes ? whole : other);
        };
        TMemoryStream s;
        s.Write(c.Xml.data(), int64_t(c.Xml.size()));
        s.SetPosition(0);
        EXPECT_EQ(RaisedMessage<ESAXError>([&] { r.ParseStream(s); }), c.Message.empty() ? kNothingRaised : c.Message);
        EXPECT_EQ(whole, c.Message.empty() ? c.Tags : 0);
        EXPECT_EQ(other, 0);
    }
}

TEST(SAXXMLReader, NestedEntityDeclarationsExpandNothing) {
    std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    for (int i = 1; i <= 9; ++i) {
        xml += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) xml += "&lol" + (i > 1 ? std::to_string(i - 1) : std::string()) + ";";
        xml += "\">";
    }
    xml += "]><lolz>&lol9;</lolz>";
    const auto start = std::chrono::steady_clock::now();
    const std::string events = Events(xml);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(events.find("C(lol"), std::string::npos) << events;
    EXPECT_NE(events.find("K(lol9)"), std::string::npos) << events;
}

TEST(SAXXMLReader, ExternalEntitiesAreNeverLoaded) {
    const std::string xml =
        "<!DOCTYPE r [<!ENTITY secret SYSTEM \"file:///etc/hostname\">]><r>&secret;</r>";
    const std::string events = Events(xml);
    EXPECT_EQ(events.find("C("), std::string::npos) << events;
}

TEST(SAXXMLReader, AbortStopsAndAHandlerErrorPropagates) {
    int starts = 0;
    TSAXXMLReader r;
    r.OnStartElement = [&](TSAXReader& sender, const std::string&, const std::string&, const std::string&,
                           const TSAXAttributes*) {
        if (++starts == 2) sender.Abort();
    };
    TMemoryStream s;
    const std::string xml = "<r><a/><b/><c/></r>";
    s.Write(xml.data(), int64_t(xml.size()));
    s.SetPosition(0);
    r.ParseStream(s);
    EXPECT_EQ(starts, 2);

    TSAXXMLReader failing;
    failing.OnStartElement = [](TSAXReader&, const std::string&, const std::string&, const std::string&,
                                const TSAXAttributes*) { throw Exception("handler failed"); };
    s.SetPosition(0);
    EXPECT_THROW(failing.ParseStream(s), Exception);
}

TEST(SAXAttributes, LookupsAndIndexErrors) {
    TSAXAttributes a;
    a.AddAttribute("", "href", "href", "", "x");
    a.AddAttribute("urn:k", "id", "k:id", "", "7");
    EXPECT_EQ(a.GetValue("k:id"), "7");
    EXPECT_EQ(a.GetValue("urn:k", "id"), "7");
    EXPECT_EQ(a.GetIndex("nope"), -1);
    EXPECT_EQ(a.GetValue(5), "");
    TSAXAttributes copy(a);
    copy.RemoveAttribute(0);
    EXPECT_EQ(copy.GetLength(), 1);
    EXPECT_EQ(a.GetLength(), 2);
    try {
        a.SetValue(2, "y");
        FAIL();
    } catch (const ESAXAttributeIndexError& e) {
        EXPECT_EQ(e.Message(), "Invalid attribute index 2");
    }
    TSAXXMLReader r;
    try {
        r.GetFeature("validation");
        FAIL();
    } catch (const ESAXNotRecognizedException& e) {
        EXPECT_EQ(e.Message(), "Unknown SAX feature: \"validation\"");
    }
}

}  // namespace
}  // namespace tarvik
