// The check made before a graph file reaches the framework's parser: real documents pass, and the
// depth and size it measures are the parser's own, whatever the quoting, entities and comments.

#include "fileformat/BoundedXml.h"
#include "fileformat/GraphFileParser.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
juce::String nested (int depth, const juce::String& open = "<a>", const juce::String& close = "</a>")
{
    return juce::String::repeatedString (open, depth) + juce::String::repeatedString (close, depth);
}
} // namespace

TEST (GraphFileParser, PassesPlainDocuments)
{
    const char* documents[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<FILTERGRAPH/>\r\n",
        "<FILTERGRAPH><FILTER uid=\"1\" x='0.5'><STATE>0.</STATE></FILTER></FILTERGRAPH>",
        "<!-- a comment --><?pi data?><FILTERGRAPH  a = \"1\"\n\tb='2' ><!--<x>--><![CDATA[<<<]]>text</FILTERGRAPH>",
        "<FILTERGRAPH name=\"&lt;&gt;&amp;&quot;&apos;&#10;&#x1F600;\">&AMP;&#13;</FILTERGRAPH>",
        "<FILTERGRAPH a=\"/>\" b='</a>'><X>1</X></FILTERGRAPH>trailing text is ignored",
    };

    for (const auto* text : documents)
    {
        EXPECT_TRUE (BoundedXml::isWithinLimits (text)) << text;
        EXPECT_NE (GraphFileParser::parse (juce::String (text)), nullptr) << text;
    }
}

TEST (GraphFileParser, RefusesWhatTheParserWouldMisreadOrExpandWithoutBound)
{
    const char* documents[] = {
        "",
        "not xml",
        "<FILTERGRAPH>", // truncated
        "<FILTERGRAPH a=\"1></FILTERGRAPH>", // unmatched quote
        "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><FILTERGRAPH>&a;</FILTERGRAPH>",
        "<FILTERGRAPH>&unknown;</FILTERGRAPH>", // would be read back as markup
        "<FILTERGRAPH>&<a><a><a>;</FILTERGRAPH>",
        "<FILTERGRAPH a=\"&#x\"><b>;\"></FILTERGRAPH>", // a broken reference skips the quote
        "<FILTERGRAPH a=\"&#1\"><b>;\"></FILTERGRAPH>",
        "<FILTERGRAPH \"x><b></b></FILTERGRAPH>", // a stray quote
        "<FILTERGRAPH a=1></FILTERGRAPH>", // an unquoted value
        "< FILTERGRAPH></FILTERGRAPH>", // a gap before the name
        "<FILTERGRAPH><!x></FILTERGRAPH>",
        "<FILTERGRAPH><!-- unterminated </FILTERGRAPH>",
        "<FILTERGRAPH></", // a closing tag without its end
    };

    for (const auto* text : documents)
    {
        EXPECT_FALSE (BoundedXml::isWithinLimits (text)) << text;
        EXPECT_EQ (GraphFileParser::parse (juce::String (text)), nullptr) << text;
    }
}

TEST (GraphFileParser, MeasuresTheParsersNestingDepth)
{
    const auto limit = BoundedXml::maxDepth;
    EXPECT_TRUE (BoundedXml::isWithinLimits (nested (limit)));
    EXPECT_FALSE (BoundedXml::isWithinLimits (nested (limit + 1)));

    // Markup-like text inside values and comments, which the parser reads as text, adds no depth,
    // and tags it does read count however they are spelled.
    EXPECT_TRUE (BoundedXml::isWithinLimits (nested (limit, "<a v=\"/>\" w='</a>'><!-- </a> -->", "</a >")));
    EXPECT_FALSE (BoundedXml::isWithinLimits (nested (limit + 1, "<a v=\"/>\">", "</>")));
    EXPECT_FALSE (BoundedXml::isWithinLimits (nested (limit + 1, "<a\n>", "</b>")));
    EXPECT_TRUE (BoundedXml::isWithinLimits (nested (limit, "<a><b/>", "</a>")));

    // Hundreds of thousands of levels are refused without reaching the parser.
    EXPECT_EQ (GraphFileParser::parse (nested (300000, "<FILTERGRAPH>", "</FILTERGRAPH>")), nullptr);
}

TEST (GraphFileParser, CountsElementsAttributesAndTextRuns)
{
    const auto items = BoundedXml::maxItems;

    const auto manyElements = "<FILTERGRAPH>" + juce::String::repeatedString ("<a/>", items - 1);

    EXPECT_TRUE (BoundedXml::isWithinLimits (manyElements + "</FILTERGRAPH>"));
    EXPECT_FALSE (BoundedXml::isWithinLimits (manyElements + "<a/></FILTERGRAPH>"));
    EXPECT_FALSE (BoundedXml::isWithinLimits (manyElements + "x</FILTERGRAPH>"));
    EXPECT_FALSE (BoundedXml::isWithinLimits (manyElements.replaceSection (0, 13, "<FILTERGRAPH a=''>") + "</FILTERGRAPH>"));
}

TEST (GraphFileParser, ReadsOnlyRegularFiles)
{
    testing_support::TemporaryFolder folder;

    const auto graph = folder.get().getChildFile ("plain.filtergraph");
    ASSERT_TRUE (graph.replaceWithText ("<FILTERGRAPH/>"));
    EXPECT_NE (GraphFileParser::parse (graph), nullptr);

    // Neither may hold the caller: a FIFO nobody writes to, and a device that never ends.
    const auto fifo = folder.get().getChildFile ("pipe.filtergraph");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (GraphFileParser::parse (fifo), nullptr);
    EXPECT_EQ (GraphFileParser::parse (juce::File ("/dev/zero")), nullptr);
    EXPECT_EQ (GraphFileParser::parse (folder.get()), nullptr);
}
