/*
 * Splits the process's UTF-16 command line and converts each argument to UTF-8, leaving out the
 * program name; a failed split gives an empty list.
 */
#include "utilities.h"

#include <shellapi.h>

#include <cwchar>

namespace velmora::host {

std::string Utf8FromWide(const wchar_t *text)
{
    if (!text) {
        return {};
    }
    // WC_ERR_INVALID_CHARS: an unpaired surrogate fails the conversion instead of becoming U+FFFD.
    const int withTerminator = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr,
                                                   nullptr);
    // The count includes the terminator: 0 is a failure, 1 an empty text, and "abc" gives 4, hence
    // a result of 3 bytes.
    if (withTerminator <= 1) {
        return {};
    }
    std::string result(static_cast<size_t>(withTerminator - 1), '\0');
    const int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(std::wcslen(text)),
                                            result.data(), static_cast<int>(result.size()), nullptr, nullptr);
    if (written <= 0) {
        return {};
    }
    return result;
}

std::vector<std::string> ArgumentsFromCommandLine(const wchar_t *commandLine)
{
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t **split = CommandLineToArgvW(commandLine, &count);
    if (!split) {
        return arguments;
    }
    for (int i = 1; i < count; ++i) {
        // An argument that cannot be converted stays in the list as an empty string, so later ones
        // keep their positions.
        arguments.push_back(Utf8FromWide(split[i]));
    }
    LocalFree(split);
    return arguments;
}

std::vector<std::string> CommandLineArguments()
{
    return ArgumentsFromCommandLine(GetCommandLineW());
}

} // namespace velmora::host
