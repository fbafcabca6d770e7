#pragma once
// Folder names taken from the host's version record, made fit for a file system.

#include "text.h"

#include <optional>

namespace velmora::store {

// The characters Windows forbids in file names become "_", trailing white space and then
// trailing dots go, and the result is cut to 255 UTF-16 units without splitting a surrogate
// pair. Nothing is left of an empty result.
std::optional<Text> cleanFolderName(std::u16string_view name);

// "base/company/product" with the given separator. A missing product name falls back to the
// executable's file name without its extension; a missing company drops that level.
Text productFolder(const Text &base, const std::optional<Text> &companyName, const std::optional<Text> &productName,
                   std::u16string_view executableName, char16_t separator);

} // namespace velmora::store
