#pragma once

#include <vector>

/** A piece of a text: offset and length in bytes. */
struct TextSpan
{
    int start;
    int length;
};

/** Whether text is a small, well-formed XML document: an optional XML
    declaration, comments and processing instructions around one root element
    that holds attributes, text, CDATA and elements, ASCII names, no control
    characters, at most 64 levels deep. Saved states are checked with it before JUCE's XML
    parser sees them, because that parser loops forever or reads past the end
    on some malformed input, and recurses once per level. Stops at a zero byte
    or after numBytes.

    Where repeatedAttributes is given, it receives, in text order, the span of
    every attribute whose name its element has already used (from the space
    before it to the end of its value). Linear in the text; allocates only for
    that search. Any thread but the audio thread. */
bool isWellFormedXml (const char* text, int numBytes, std::vector<TextSpan>* repeatedAttributes = nullptr);
