#pragma once
// Text in the store's core: UTF-16 units, as the settings are kept by the screens and as
// Windows names files, and strict UTF-8 for the bytes on disk.

#include <string>
#include <string_view>

namespace velmora::store {

using Text = std::u16string;
using Bytes = std::string;

// Decodes UTF-8, refusing overlong forms, surrogates, values past U+10FFFF and cut sequences.
// A leading byte-order mark is kept as a character. Throws std::runtime_error.
Text decodeUtf8Strictly(std::string_view bytes);

// Encodes UTF-16 as UTF-8. A lone surrogate has no UTF-8 form and becomes U+FFFD; the JSON
// encoder escapes lone surrogates, so none reach this from the store.
Bytes encodeUtf8(std::u16string_view text);

} // namespace velmora::store
