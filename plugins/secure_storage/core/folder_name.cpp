/*
 * Builds a product's folder path from names that may be missing or unfit for a file system.
 * cleanFolderName() repairs one name or reports that nothing is left, and productFolder() then
 * leaves out the company level or turns to the executable's name.
 */
#include "folder_name.h"

#include <algorithm>

namespace velmora::store {

namespace {

bool isWhiteSpace(char16_t c)
{
    // Every character listed fits in one UTF-16 unit, so testing single units is enough.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
           || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

} // namespace

std::optional<Text> cleanFolderName(std::u16string_view name)
{
    static constexpr std::u16string_view forbidden = u"<>:\"/\\|?*";
    Text out(name);
    for (char16_t &c : out) {
        if (forbidden.find(c) != std::u16string_view::npos)
            c = u'_';
    }
    // Each pass runs once, in this order: "Acme. " becomes "Acme", while "Acme ." keeps its space.
    while (!out.empty() && isWhiteSpace(out.back()))
        out.pop_back();
    while (!out.empty() && out.back() == u'.')
        out.pop_back();
    constexpr size_t limit = 255;
    if (out.size() > limit) {
        // If unit 255 is a high surrogate, the name is cut to 254 units.
        size_t cut = limit;
        // Keep a pair whole: a high surrogate left last would stand alone.
        if (out[cut - 1] >= 0xD800 && out[cut - 1] <= 0xDBFF)
            --cut;
        out.resize(cut);
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

Text productFolder(const Text &base, const std::optional<Text> &companyName, const std::optional<Text> &productName,
                   std::u16string_view executableName, char16_t separator)
{
    // A name that cleans to nothing, such as "...", is treated like a missing one.
    std::optional<Text> product = productName ? cleanFolderName(*productName) : std::nullopt;
    if (!product) {
        // The file name without its last extension ("velmora.exe" gives "velmora").
        const size_t slash = executableName.find_last_of(u"/\\");
        std::u16string_view file = slash == std::u16string_view::npos ? executableName
                                                                      : executableName.substr(slash + 1);
        const size_t dot = file.rfind(u'.');
        // A leading dot is not an extension, so ".velmora" stays whole; "velmora.tar.gz" gives
        // "velmora.tar".
        if (dot != std::u16string_view::npos && dot > 0)
            file = file.substr(0, dot);
        // From here on product holds a value, which the return statement relies on.
        product = Text(file);
    }
    const std::optional<Text> company = companyName ? cleanFolderName(*companyName) : std::nullopt;
    Text path = base;
    if (company)
        path += separator + *company;
    return path + separator + *product;
}

} // namespace velmora::store
