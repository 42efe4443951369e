#include "BoundedXml.h"

#include <filesystem>

namespace
{
/** Walks a document the way juce::XmlDocument reads it, without building anything, and fails on
    whatever falls outside the limits or outside the plain XML the parser reads predictably. On
    every text it passes, its depth is the depth of the parser's recursion.
*/
class XmlStructureScan
{
public:
    explicit XmlStructureScan (const juce::String& text) : p (text.getCharPointer()) {}

    bool run()
    {
        if (! skipSpaceCommentsAndInstructions() || *p != '<')
            return false;

        return readElement();
    }

private:
    using Pointer = juce::String::CharPointerType;

    static bool isIdentifierChar (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    bool startsWith (const char* text) const
    {
        return juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII (text), (int) std::strlen (text)) == 0;
    }

    /** Moves past the next occurrence of the text; false if it does not occur. */
    bool skipPast (const char* text)
    {
        const auto index = p.indexOf (juce::CharPointer_ASCII (text));

        if (index < 0)
            return false;

        p += index + (int) std::strlen (text);
        return true;
    }

    bool countItem() { return ++items <= BoundedXml::maxItems; }

    /** Whitespace, comments and processing instructions, as the parser skips them between tokens;
        false at the end of the text.
    */
    bool skipSpaceCommentsAndInstructions()
    {
        for (;;)
        {
            p = p.findEndOfWhitespace();

            if (p.isEmpty())
                return false;

            if (startsWith ("<!--"))
            {
                p += 4;

                if (! skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                p += 2;

                if (! skipPast ("?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    /** One of the five named entities or a character reference, which give one character each;
        any other reference would be looked up in a DTD, or read back as markup.
    */
    bool readEntity()
    {
        ++p;

        for (const auto* named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            const auto length = (int) std::strlen (named);

            if (p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (named), length) == 0)
            {
                p += length;
                return true;
            }
        }

        if (*p != '#')
            return false;

        ++p;
        const auto hex = (*p == 'x' || *p == 'X');

        if (hex)
            ++p;

        int digits = 0;

        while (hex ? juce::CharacterFunctions::getHexDigitValue (*p) >= 0 : (*p >= '0' && *p <= '9'))
        {
            ++p;
            ++digits;
        }

        if (digits == 0 || digits > (hex ? 8 : 12) || *p != ';')
            return false;

        ++p;
        return true;
    }

    bool readQuotedValue()
    {
        const auto quote = *p;
        ++p;

        for (;;)
        {
            const auto c = *p;

            if (c == 0)
                return false;

            if (c == quote)
            {
                ++p;
                return true;
            }

            if (c == '&')
            {
                if (! readEntity())
                    return false;
            }
            else
            {
                ++p;
            }
        }
    }

    /** An element, from its "<" to the end of its closing tag. */
    bool readElement()
    {
        ++p;

        if (! isIdentifierChar (*p) || ! countItem())
            return false;

        while (isIdentifierChar (*p))
            ++p;

        for (;;)
        {
            if (! skipSpaceCommentsAndInstructions())
                return false;

            const auto c = *p;

            if (c == '/' && p[1] == '>')
            {
                p += 2;
                return true;
            }

            if (c == '>')
            {
                ++p;

                if (++depth > BoundedXml::maxDepth || ! readContent())
                    return false;

                --depth;
                return true;
            }

            if (! isIdentifierChar (c) || ! countItem())
                return false;

            while (isIdentifierChar (*p))
                ++p;

            if (! skipSpaceCommentsAndInstructions() || *p != '=')
                return false;

            ++p;

            if (! skipSpaceCommentsAndInstructions() || (*p != '"' && *p != '\'') || ! readQuotedValue())
                return false;
        }
    }

    /** An element's children and text, up to and including its closing tag. */
    bool readContent()
    {
        for (;;)
        {
            const auto beforeSpace = p;

            if (! skipSpaceCommentsAndInstructions())
                return false;

            if (*p == '<')
            {
                if (p[1] == '/')
                    return skipPast (">");

                if (startsWith ("<![CDATA["))
                {
                    p += 9;

                    if (! countItem() || ! skipPast ("]]>"))
                        return false;
                }
                else if (! readElement())
                {
                    return false;
                }
            }
            else
            {
                p = beforeSpace;

                if (! readText())
                    return false;
            }
        }
    }

    bool readText()
    {
        if (! countItem())
            return false;

        for (;;)
        {
            const auto c = *p;

            if (c == 0)
                return false;

            if (c == '<')
            {
                if (! startsWith ("<!--"))
                    return true;

                p += 4;

                if (! skipPast ("-->"))
                    return false;
            }
            else if (c == '&')
            {
                if (! readEntity())
                    return false;
            }
            else
            {
                ++p;
            }
        }
    }

    Pointer p;
    int depth = 0;
    int items = 0;
};
} // namespace

bool BoundedXml::isWithinLimits (const juce::String& text)
{
    return XmlStructureScan (text).run();
}

std::unique_ptr<juce::XmlElement> BoundedXml::parse (const juce::String& text)
{
    if (! isWithinLimits (text))
        return {};

    // Parsed from memory, so that nothing in the text can make the parser open another file.
    return juce::XmlDocument (text).getDocumentElement();
}

bool BoundedXml::isRegularFile (const juce::File& file)
{
    // The path is handed over as UTF-8, which is the file system's own form on POSIX and is
    // converted exactly on Windows: a path of wide characters would be converted through the C++
    // locale, which throws for any character outside ASCII.
    std::error_code error;
    return std::filesystem::is_regular_file (std::filesystem::u8path (file.getFullPathName().toStdString()), error);
}

std::optional<juce::String> BoundedXml::readFile (const juce::File& file, juce::int64 maxBytes)
{
    // Only a regular file: opening a FIFO waits for a writer, and a device such as /dev/zero
    // never ends, so either would hold the message thread for good.
    if (! isRegularFile (file) || file.getSize() > maxBytes)
        return std::nullopt;

    juce::FileInputStream in (file);
    juce::MemoryBlock bytes;

    // The file may grow after its size was read: take no more than one byte over the limit.
    if (! in.openedOk() || in.readIntoMemoryBlock (bytes, maxBytes + 1) > (size_t) maxBytes)
        return std::nullopt;

    return juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
}
