// The OpenStreetMap XML scanner gives the start and end tags the general reader gives, for the
// documents it takes: each document is read by both and the event logs compared, with buffers
// so small that tags, references and comments fall across their ends.
#include "formats/OsmXml.h"
#include "formats/SAX_XML.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvik {
namespace {

void OsmXmlLogStart(std::string& Log, std::string_view Name, int Count, auto&& NameAt, auto&& ValueAt) {
    Log += "<";
    Log += Name;
    for (int i = 0; i < Count; ++i) Log += " " + std::string(NameAt(i)) + "=[" + std::string(ValueAt(i)) + "]";
    Log += ">";
}

std::string GeneralEvents(const std::string& Xml) {
    std::string log;
    TSAXXMLReader r;
    r.OnStartElement = [&](TSAXReader&, const std::string&, const std::string& local, const std::string&,
                           const TSAXAttributes* atts) {
        OsmXmlLogStart(
            log, local, atts ? atts->GetLength() : 0, [&](int i) { return atts->GetQName(i); },
            [&](int i) { return atts->GetValue(i); });
    };
    r.OnEndElement = [&](TSAXReader&, const std::string&, const std::string& local, const std::string&) {
        log += "</" + local + ">";
    };
    TMemoryStream s;
    s.Write(Xml.data(), int64_t(Xml.size()));
    s.SetPosition(0);
    r.ParseStream(s);
    return log;
}

std::string ScannerEvents(const std::string& Xml, size_t BufferSize) {
    std::string log;
    TOsmXmlScanner scanner(BufferSize);
    scanner.OnStartElement = [&](std::string_view name, const TOsmAttributes& atts) {
        OsmXmlLogStart(
            log, name, atts.Count(), [&](int i) { return atts.Name(i); }, [&](int i) { return atts.Value(i); });
    };
    scanner.OnEndElement = [&](std::string_view name) { log += "</" + std::string(name) + ">"; };
    TMemoryStream s;
    s.Write(Xml.data(), int64_t(Xml.size()));
    s.SetPosition(0);
    scanner.Scan(s);
    return log;
}

TEST(OsmXmlScanner, GivesTheTagsTheGeneralReaderGives) {
    const std::string osm =
        "<?xml version='1.0' encoding='UTF-8'?>\n"
        "<osm version=\"0.6\" generator=\"test\">\n"
        " <bounds minlat=\"40\" minlon=\"10\" maxlat=\"41\" maxlon=\"11\"/>\n"
        " <node id=\"1\" lat=\"40.5\" lon=\"10.25\" visible=\"true\"/>\n"
        " <node id='2' lat = '-0.0000001' lon='0'>\n  <tag k=\"name\" v=\"AT&amp;T &lt;shop&gt; &quot;x&quot; &apos;y&apos;\"/>\n </node>\n"
        " <way id=\"10\"><nd ref=\"1\"/><nd ref=\"2\"/><tag k=\"highway\" v=\"residential\"/></way>\n"
        " <relation id=\"5\"><member type=\"way\" ref=\"10\" role=\"outer\"/></relation>\n"
        "</osm>\n";
    const std::string cases[] = {
        osm,
        // references: numeric in both bases, beyond the basic plane, a Latin letter
        "<osm><tag k=\"a\" v=\"&#65;&#x42;&#x1F600;&#233;\"/></osm>",
        // literal line breaks and tabs in values are spaces, referenced ones stay
        "<osm><tag k=\"a\" v=\"one\ntwo\tthree\r\nfour&#10;five\"/></osm>",
        // a ">" and a "/" inside values
        "<osm><tag k=\"a>b\" v=\"x/>y\"/><tag k='c' v='/>'/></osm>",
        // UTF-8 text and a value in single quotes holding double ones
        "<osm><tag k=\"name\" v=\"Stra\xC3\x9F" "e \xE2\x82\xAC\"/><tag k='q' v='say \"hi\"'/></osm>",
        // comments, processing instructions, CDATA and text around the tags are passed over
        "<?xml version=\"1.0\"?><!-- <node id=\"9\"/> --><osm><?pi <node/> ?>text<![CDATA[<way id=\"1\"/>]]>"
        "<node id=\"3\" lat=\"1\" lon=\"2\"></node>tail &amp; more</osm>",
        // a prefixed name arrives without its prefix; spaces inside tags
        "<osm xmlns:x=\"urn:x\"><x:node id=\"4\"   lat=\"1\"\n lon=\"2\" ></x:node><way\tid=\"7\" ></way ></osm>",
        // references that name no character
        "<osm><tag k=\"a\" v=\"x&nbsp;y\"/><tag k=\"b\" v=\"&#0;|&#xD800;|&#;|& b|&abc d|&#12a;|a&b&c\"/></osm>",
        // an empty value, an empty document element
        "<osm><tag k=\"\" v=\"\"/></osm>",
        "\xEF\xBB\xBF<osm/>",
    };
    for (const std::string& xml : cases) {
        SCOPED_TRACE(xml);
        ASSERT_TRUE(TOsmXmlScanner::Suits(xml));
        const std::string general = GeneralEvents(xml);
        for (size_t size : {size_t(16), size_t(17), size_t(23), size_t(64), size_t(1) << 20}) {
            SCOPED_TRACE(size);
            EXPECT_EQ(ScannerEvents(xml, size), general);
        }
    }
    // A blank between "/" and ">" makes no self-closing tag, and the document is not well
    // formed; how the general reader recovers is the XML library's own. The scanner reads the
    // element as opened there and closed by its end tag, and keeps what follows.
    const std::string spaced =
        "<osm xmlns:x=\"urn:x\"><x:node id=\"4\"   lat=\"1\"\n lon=\"2\" / ></x:node><way\tid=\"7\" ></way ></osm>";
    for (size_t size : {size_t(16), size_t(17), size_t(23), size_t(64), size_t(1) << 20})
        EXPECT_EQ(ScannerEvents(spaced, size), "<osm><node id=[4] lat=[1] lon=[2]></node><way id=[7]></way></osm>") << size;
}

// What the general reader does differently is left to it: another encoding, UTF-16, a document
// type (its entities), or a head too short to tell.
TEST(OsmXmlScanner, LeavesOtherDocumentsToTheGeneralReader) {
    const std::pair<std::string, bool> cases[] = {
        {"<osm/>", true},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- x --><?y?><osm/>", true},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><osm/>", false},
        {"<?xml version=\"1.0\" encoding='windows-1252'?><osm/>", false},
        {"\n<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><osm/>", false},
        {std::string("\xFF\xFE<\0o\0s\0m\0/\0>\0", 14), false},
        {std::string("<\0o\0s\0m\0/\0>\0", 12), false},
        {"<?xml version=\"1.0\"?><!DOCTYPE osm [<!ENTITY e \"x\">]><osm v=\"&e;\"/>", false},
        {"<?xml version=\"1.0\"?><!-- a comment that does not end", false},
        {"", false},
        {"text<osm/>", false},
    };
    for (const auto& [xml, suits] : cases) EXPECT_EQ(TOsmXmlScanner::Suits(xml), suits) << xml;
}

// A tag longer than the buffer grows it; an unfinished tag at the end gives nothing; a tag
// beyond the limit raises instead of taking memory without end.
TEST(OsmXmlScanner, LongAndUnfinishedTags) {
    const std::string value(5000, 'v');
    EXPECT_EQ(ScannerEvents("<osm><tag k=\"a\" v=\"" + value + "\"/></osm>", 64), "<osm><tag k=[a] v=[" + value + "]></tag></osm>");
    EXPECT_EQ(ScannerEvents("<osm><node id=\"1\"", 16), "<osm>");
    EXPECT_EQ(ScannerEvents("<osm><!-- unfinished <node id=\"1\"/>", 16), "<osm>");

    std::string huge = "<osm><tag v=\"";
    huge.append(TOsmXmlScanner::MaxTagSize + 10, 'x');
    EXPECT_THROW(ScannerEvents(huge, 1 << 20), Exception);
}

}  // namespace
}  // namespace tarvik
