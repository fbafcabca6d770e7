/*
 * Converts between the UTF-8 bytes on disk and the UTF-16 units used in memory. Decoding throws at
 * the first malformed sequence, while encoding replaces what it cannot express.
 */
#include "text.h"

#include <stdexcept>

namespace velmora::store {

Text decodeUtf8Strictly(std::string_view bytes)
{
    Text out;
    out.reserve(bytes.size());
    // Always throws, so the code after a call runs only with valid values.
    const auto fail = [] { throw std::runtime_error("The settings file is not valid UTF-8."); };
    size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            out.push_back(char16_t(b0));
            ++i;
            continue;
        }
        int extra;
        char32_t cp;
        char32_t min;
        // The lead byte gives the number of continuation bytes, its own payload bits and the
        // smallest value that needs this length.
        if ((b0 & 0xE0) == 0xC0) {
            extra = 1, cp = b0 & 0x1F, min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2, cp = b0 & 0x0F, min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3, cp = b0 & 0x07, min = 0x10000;
        } else {
            fail();
        }
        // The last byte needed is at i + extra: a three-byte form starting at 3 in 5 bytes needs
        // index 5 and is refused.
        if (i + size_t(extra) >= bytes.size())
            fail();
        for (int k = 1; k <= extra; ++k) {
            const unsigned char b = static_cast<unsigned char>(bytes[i + size_t(k)]);
            if ((b & 0xC0) != 0x80)
                fail();
            cp = (cp << 6) | (b & 0x3F);
        }
        // C0 80 would decode to 0, below its minimum of 0x80, and is refused as overlong.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            fail();
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into 0x3D and 0x200 and gives D83D DE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += size_t(extra) + 1;
    }
    return out;
}

Bytes encodeUtf8(std::u16string_view text)
{
    Bytes out;
    // Enough for any input: one unit takes at most three bytes, and a pair takes four.
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // The bounds check keeps a high surrogate at the very end from reading past the text; it
        // falls to the next branch.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

} // namespace velmora::store
