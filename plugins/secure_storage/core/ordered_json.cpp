/*
 * Reads one JSON object into a list of members and writes such a list back as text. The parser
 * descends recursively with a single cursor: each method starts at the cursor and leaves it just
 * behind what it consumed, and errors throw with the cursor's offset. Only strings directly in the
 * outer object are kept; other values are checked for syntax and then dropped. The encoder escapes
 * whatever the parser would refuse in a string, so its output reads back as the same texts.
 */
#include "ordered_json.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace velmora::store {

namespace {

// Deeper nesting than this is not something the store ever writes; refusing it keeps a crafted
// file from exhausting the stack.
constexpr int maxDepth = 256;

// Keeps a view, so the text must outlive the parser. The cursor is not reset, so one parser serves
// one parseDocument() call.
class Parser {
public:
    explicit Parser(std::u16string_view text) : m_text(text) {}

    JsonMembers parseDocument()
    {
        skipWhitespace();
        if (peek() != u'{')
            fail("the settings are not a JSON object");
        JsonMembers members = parseObject(0);
        skipWhitespace();
        // Catches leftovers after the closing brace: "{} x" fails at offset 3.
        if (m_pos != m_text.size())
            fail("unexpected text after the JSON value");
        return members;
    }

private:
    [[noreturn]] void fail(const char *what) const
    {
        throw std::runtime_error(std::string("The settings file is not valid JSON: ") + what + " at offset "
                                 + std::to_string(m_pos));
    }

    // Gives 0 at the end, so callers can compare without a bounds check. A real NUL in the text
    // looks the same, which is why parseString() asks atEnd() instead.
    char16_t peek() const { return m_pos < m_text.size() ? m_text[m_pos] : char16_t(0); }
    bool atEnd() const { return m_pos >= m_text.size(); }

    void expect(char16_t c)
    {
        if (peek() != c)
            fail("unexpected character");
        ++m_pos;
    }

    void skipWhitespace()
    {
        while (!atEnd()) {
            const char16_t c = m_text[m_pos];
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                break;
            ++m_pos;
        }
    }

    JsonMembers parseObject(int depth)
    {
        // The outer object has depth 0, so 256 levels are accepted and the 257th is refused.
        if (depth >= maxDepth)
            fail("nesting too deep");
        expect(u'{');
        JsonMembers members;
        skipWhitespace();
        // The empty object is handled here because each turn of the loop demands a name; that also
        // makes a comma before the closing brace an error.
        if (peek() == u'}') {
            ++m_pos;
            return members;
        }
        for (;;) {
            skipWhitespace();
            if (peek() != u'"')
                fail("expected a member name");
            Text name = parseString();
            skipWhitespace();
            expect(u':');
            skipWhitespace();
            // Stays empty for anything but a string, though skipValue() still checks that value's
            // syntax.
            std::optional<Text> value;
            if (peek() == u'"')
                value = parseString();
            else
                skipValue(depth + 1);
            // With {"a":"1","b":"2","a":"3"} the result is a = 3, then b = 2. A later value that
            // is not a string also wins: {"a":"1","a":5} leaves a without a value.
            auto it = std::find_if(members.begin(), members.end(), [&](const auto &m) { return m.first == name; });
            if (it != members.end())
                it->second = std::move(value);
            else
                members.emplace_back(std::move(name), std::move(value));
            skipWhitespace();
            if (peek() == u',') {
                ++m_pos;
                continue;
            }
            expect(u'}');
            return members;
        }
    }

    void skipArray(int depth)
    {
        if (depth >= maxDepth)
            fail("nesting too deep");
        expect(u'[');
        skipWhitespace();
        if (peek() == u']') {
            ++m_pos;
            return;
        }
        for (;;) {
            skipWhitespace();
            // One level deeper, so arrays and objects nested in each other count against the same
            // limit.
            skipValue(depth + 1);
            skipWhitespace();
            if (peek() == u',') {
                ++m_pos;
                continue;
            }
            expect(u']');
            return;
        }
    }

    // The first character decides the kind of value. Nested objects go through parseObject() for
    // its checks and their members are thrown away. The depth is passed on unchanged because the
    // caller has already raised it.
    void skipValue(int depth)
    {
        const char16_t c = peek();
        if (c == u'{')
            parseObject(depth);
        else if (c == u'[')
            skipArray(depth);
        else if (c == u'"')
            parseString();
        else if (c == u't')
            literal(u"true");
        else if (c == u'f')
            literal(u"false");
        else if (c == u'n')
            literal(u"null");
        else
            skipNumber();
    }

    void literal(std::u16string_view word)
    {
        // substr() stops at the end of the text, so a cut-off "tru" simply compares unequal.
        if (m_text.substr(m_pos, word.size()) != word)
            fail("unknown literal");
        m_pos += word.size();
    }

    bool isDigit() const { return !atEnd() && m_text[m_pos] >= u'0' && m_text[m_pos] <= u'9'; }

    void skipDigits()
    {
        if (!isDigit())
            fail("expected a digit");
        while (isDigit())
            ++m_pos;
    }

    // Also receives every character skipValue() does not know, so a stray x ends as "expected a
    // digit".
    void skipNumber()
    {
        if (peek() == u'-')
            ++m_pos;
        // A leading zero stands alone: in 012 only the 0 is consumed, and the caller then fails on
        // the 1 where it wants a comma or a closing bracket.
        if (peek() == u'0')
            ++m_pos;
        else
            skipDigits();
        if (peek() == u'.') {
            ++m_pos;
            // At least one digit must follow the point, so "1." is refused and "1.5e+3" passes.
            skipDigits();
        }
        if (peek() == u'e' || peek() == u'E') {
            ++m_pos;
            if (peek() == u'+' || peek() == u'-')
                ++m_pos;
            skipDigits();
        }
    }

    char16_t hex4()
    {
        // Checking all four digits at once lets the loop read without further bounds checks.
        if (m_pos + 4 > m_text.size())
            fail("short \\u escape");
        char16_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char16_t c = m_text[m_pos++];
            // Each digit pushes the earlier ones up four bits: 00e9 runs through 0, 0, 0xe and
            // 0xe9. The cast undoes the promotion to int.
            v = char16_t(v << 4);
            if (c >= u'0' && c <= u'9')
                v |= char16_t(c - u'0');
            else if (c >= u'a' && c <= u'f')
                v |= char16_t(c - u'a' + 10);
            else if (c >= u'A' && c <= u'F')
                v |= char16_t(c - u'A' + 10);
            else
                fail("bad \\u escape");
        }
        return v;
    }

    Text parseString()
    {
        expect(u'"');
        Text out;
        for (;;) {
            if (atEnd())
                fail("unterminated string");
            const char16_t c = m_text[m_pos++];
            if (c == u'"')
                return out;
            if (c < 0x20)
                fail("control character in a string");
            if (c != u'\\') {
                // Units above the control range are copied as they are, surrogates included.
                out.push_back(c);
                continue;
            }
            if (atEnd())
                fail("unterminated escape");
            switch (m_text[m_pos++]) {
            case u'"':
                out.push_back(u'"');
                break;
            case u'\\':
                out.push_back(u'\\');
                break;
            case u'/':
                out.push_back(u'/');
                break;
            case u'b':
                out.push_back(u'\b');
                break;
            case u'f':
                out.push_back(u'\f');
                break;
            case u'n':
                out.push_back(u'\n');
                break;
            case u'r':
                out.push_back(u'\r');
                break;
            case u't':
                out.push_back(u'\t');
                break;
            case u'u':
                out.push_back(hex4());
                break;
            default:
                fail("unknown escape");
            }
        }
    }

    std::u16string_view m_text;
    size_t m_pos = 0;
};

bool isHigh(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLow(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

void appendEncodedString(Text &out, const Text &s)
{
    static const char hex[] = "0123456789abcdef";
    auto escapeUnit = [&](char16_t c) {
        out.append(u"\\u");
        // Takes the four hex digits from the top down: 0x1f is written as 001f.
        for (int shift = 12; shift >= 0; shift -= 4)
            out.push_back(char16_t(hex[(c >> shift) & 0xF]));
    };
    out.push_back(u'"');
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        // The continue in each case moves on to the next character of the string and skips the
        // checks below the switch.
        switch (c) {
        case u'"':
            out.append(u"\\\"");
            continue;
        case u'\\':
            out.append(u"\\\\");
            continue;
        case u'\b':
            out.append(u"\\b");
            continue;
        case u'\f':
            out.append(u"\\f");
            continue;
        case u'\n':
            out.append(u"\\n");
            continue;
        case u'\r':
            out.append(u"\\r");
            continue;
        case u'\t':
            out.append(u"\\t");
            continue;
        default:
            break;
        }
        // Control characters without a short form need the long escape, as the parser refuses them
        // raw.
        if (c < 0x20) {
            escapeUnit(c);
        } else if (isHigh(c) && i + 1 < s.size() && isLow(s[i + 1])) {
            out.push_back(s[i]);
            // The low half is consumed here; otherwise the next turn would take it for a lone
            // surrogate and escape it.
            out.push_back(s[++i]);
        } else if (isHigh(c) || isLow(c)) {
            // A lone surrogate has no UTF-8 form; escaped, it survives the round trip.
            escapeUnit(c);
        } else {
            out.push_back(c);
        }
    }
    out.push_back(u'"');
}

} // namespace

JsonMembers parseJsonObject(std::u16string_view text)
{
    // The view must stay valid only during this call, since the members hold their own texts.
    return Parser(text).parseDocument();
}

// Names are not checked for repeats: a name given twice is written twice, and reading it back
// keeps the last value.
Text encodeJsonObject(const std::vector<std::pair<Text, Text>> &members)
{
    Text out(1, u'{');
    bool first = true;
    for (const auto &[name, value] : members) {
        // The comma goes before every member but the first, so an empty list gives "{}".
        if (!first)
            out.push_back(u',');
        first = false;
        appendEncodedString(out, name);
        out.push_back(u':');
        appendEncodedString(out, value);
    }
    out.push_back(u'}');
    return out;
}

} // namespace velmora::store
