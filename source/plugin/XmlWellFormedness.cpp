/*
 * Decides whether a byte string is a complete XML document within a narrow subset, and optionally
 * records attributes that repeat a name already seen on the same element. Checker walks the text
 * once with a single cursor through recursive-descent methods: document calls misc and element,
 * and element calls content and closingTag, which recurse into nested elements. Every method
 * leaves the cursor just past what it accepted, or returns false without repair. Repeats are
 * reported as byte spans relative to the start of the text, so a caller can cut them out and parse
 * the rest.
 */
#include "XmlWellFormedness.h"

#include <cstring>
#include <string_view>
#include <unordered_set>

namespace
{
// The root counts as depth 0, so at most 64 levels of nesting are accepted, which bounds the
// recursion on damaged input.
constexpr int maxDepth = 64;

class Checker
{
public:
    Checker (const char* text, int numBytes, std::vector<TextSpan>* repeatsToFind) noexcept
        : p (text)
        , repeats (repeatsToFind)
    {
        // Checking stops at the first zero byte, so nothing after it is seen; bytes after it do
        // not fail the document on their own.
        const void* zero = std::memchr (text, 0, (size_t) numBytes);
        end = zero != nullptr ? static_cast<const char*> (zero) : text + numBytes;
    }

    bool document() noexcept
    {
        // XML allows no control characters but tab, LF and CR.
        for (auto* c = p; c < end; ++c)
            if ((unsigned char) *c < 0x20 && *c != '\t' && *c != '\n' && *c != '\r')
                return false;

        // The declaration is accepted only as the very first bytes and skipped unchecked up to
        // "?>"; "<?xml-foo" falls through to misc, where it is an ordinary processing instruction.
        if (startsWith ("<?xml") && (end - p == 5 || isSpace (p[5]) || p[5] == '?'))
        {
            p += 5;
            if (! skipPast ("?>"))
                return false;
        }

        if (! misc())
            return false;

        if (! element (0))
            return false;

        // Trailing bytes that are not whitespace, comments or processing instructions fail the
        // document.
        return misc() && p == end;
    }

private:
    bool atEnd() const noexcept { return p >= end; }
    char peek (int offset = 0) const noexcept { return p + offset < end ? p[offset] : 0; }

    bool startsWith (const char* s) const noexcept
    {
        const auto n = std::strlen (s);
        return (size_t) (end - p) >= n && std::memcmp (p, s, n) == 0;
    }

    bool skipPast (const char* terminator) noexcept
    {
        const auto n = std::strlen (terminator);
        for (; (size_t) (end - p) >= n; ++p)
        {
            if (std::memcmp (p, terminator, n) == 0)
            {
                p += n;
                return true;
            }
        }
        return false;
    }

    static bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    // Only ASCII name characters pass, so a tag or attribute name with a multi-byte UTF-8
    // character is refused.
    static bool isNameStart (char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
    static bool isNameChar (char c) noexcept { return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

    void spaces() noexcept
    {
        while (! atEnd() && isSpace (*p))
            ++p;
    }

    bool name (const char** start, int* length) noexcept
    {
        if (atEnd() || ! isNameStart (*p))
            return false;

        const char* first = p;
        while (! atEnd() && isNameChar (*p))
            ++p;

        *start = first;
        *length = (int) (p - first);
        return true;
    }

    /** A comment, at "<!--": no "--" inside it. */
    bool comment() noexcept
    {
        // Skips "<!--"; the first "--" found must close the comment, so "<!-- a -- b -->" fails.
        p += 4;
        for (; end - p >= 2; ++p)
        {
            if (p[0] == '-' && p[1] == '-')
            {
                if (peek (2) != '>')
                    return false;

                p += 3;
                return true;
            }
        }
        return false;
    }

    /** A processing instruction, at "<?": a target name other than "xml", then
        nothing or whitespace and any text up to "?>". */
    bool processingInstruction() noexcept
    {
        p += 2;
        const char* target;
        int length;
        if (! name (&target, &length))
            return false;

        // Setting bit 0x20 lower-cases ASCII letters, so "XML" and "Xml" are refused too, which
        // keeps a second declaration out of misc.
        if (length == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l')
            return false;

        if (startsWith ("?>"))
        {
            p += 2;
            return true;
        }

        return ! atEnd() && isSpace (*p) && skipPast ("?>");
    }

    /** Whitespace, comments and processing instructions around the root. */
    bool misc() noexcept
    {
        for (;;)
        {
            spaces();

            if (startsWith ("<!--"))
            {
                if (! comment())
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (! processingInstruction())
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    bool reference() noexcept
    {
        ++p; // '&'
        if (peek() == '#')
        {
            ++p;
            const bool hex = peek() == 'x';
            if (hex)
                ++p;

            int digits = 0;
            while (! atEnd() && ((*p >= '0' && *p <= '9') || (hex && ((*p >= 'a' && *p <= 'f') || (*p >= 'A' && *p <= 'F')))))
                ++p, ++digits;

            // "&#65;" and "&#x41;" pass; "&#;" and "&#X41;" fail, since only a lower-case x marks
            // hex.
            if (digits == 0 || digits > 8)
                return false;
        }
        else
        {
            const char* start;
            int length;
            if (! name (&start, &length))
                return false;
        }

        if (peek() != ';')
            return false;

        ++p;
        return true;
    }

    bool attributeValue() noexcept
    {
        const char quote = peek();
        if (quote != '"' && quote != '\'')
            return false;

        // References inside the value are checked the same way as in content, and a raw '<' fails
        // at once.
        for (++p; ! atEnd() && *p != quote;)
        {
            if (*p == '<')
                return false;

            if (*p == '&')
            {
                if (! reference())
                    return false;
            }
            else
            {
                ++p;
            }
        }

        if (atEnd())
            return false;

        ++p;
        return true;
    }

    bool element (int depth) noexcept
    {
        if (depth >= maxDepth || peek() != '<')
            return false;

        ++p;
        const char* tag;
        int tagLength;
        if (! name (&tag, &tagLength))
            return false;

        // One hash set per element keeps the search for repeats linear: a
        // damaged project with thousands of attributes must not stall the host.
        std::unordered_set<std::string_view> names;

        for (;;)
        {
            const char* const attributeStart = p;
            // The whitespace is looked for before spaces() consumes it, so '<a x="1"y="2">' fails:
            // every attribute needs whitespace before it.
            const bool hadSpace = ! atEnd() && isSpace (*p);
            spaces();

            if (startsWith ("/>"))
            {
                p += 2;
                return true;
            }

            if (peek() == '>')
            {
                ++p;
                break;
            }

            const char* attribute;
            int attributeLength;
            if (! hadSpace || ! name (&attribute, &attributeLength))
                return false;

            spaces();
            if (peek() != '=')
                return false;

            ++p;
            spaces();
            if (! attributeValue())
                return false;

            // The keys are views into the text, compared byte for byte. For '<a x="1" x="2">' the
            // second x gives start 8, length 6, the span ' x="2"' with its leading space, so
            // cutting it out leaves '<a x="1">'.
            if (repeats != nullptr && ! names.emplace (attribute, (size_t) attributeLength).second)
                repeats->push_back ({ (int) (attributeStart - begin), (int) (p - attributeStart) });
        }

        // Content stops at the first "</" without consuming it, and closingTag then requires it to
        // name this element.
        return content (depth) && closingTag (tag, tagLength);
    }

    bool content (int depth) noexcept
    {
        while (! atEnd())
        {
            // Text bytes, including '>' and UTF-8 sequences, are stepped over one at a time.
            if (startsWith ("</"))
                return true;

            // JUCE's parser loses its way on comments and processing
            // instructions inside an element (it loops forever on some), so
            // they are allowed only before and after the root.
            if (startsWith ("<!--") || startsWith ("<?"))
                return false;

            if (startsWith ("<![CDATA["))
            {
                p += 9;
                if (! skipPast ("]]>"))
                    return false;
            }
            else if (peek() == '<')
            {
                if (! element (depth + 1))
                    return false;
            }
            else if (peek() == '&')
            {
                if (! reference())
                    return false;
            }
            else
            {
                ++p;
            }
        }

        // Running out of text inside an element means it was never closed.
        return false;
    }

    bool closingTag (const char* tag, int tagLength) noexcept
    {
        if (! startsWith ("</"))
            return false;

        p += 2;
        const char* closing;
        int closingLength;
        // Tags match only byte for byte, so "<a></A>" fails; whitespace is allowed before the '>'.
        if (! name (&closing, &closingLength) || closingLength != tagLength || std::memcmp (closing, tag, (size_t) tagLength) != 0)
            return false;

        spaces();
        if (peek() != '>')
            return false;

        ++p;
        return true;
    }

    const char* p;
    // Initialised from p, so it relies on being declared after p; it holds the start of the text
    // and serves as the origin of the reported spans.
    const char* const begin = p;
    const char* end;
    std::vector<TextSpan>* repeats;
};
} // namespace

bool isWellFormedXml (const char* text, int numBytes, std::vector<TextSpan>* repeatedAttributes)
{
    // An empty or absent text is not a document.
    if (text == nullptr || numBytes <= 0)
        return false;

    return Checker (text, numBytes, repeatedAttributes).document();
}
