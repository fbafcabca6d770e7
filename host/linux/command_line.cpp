/*
 * Reduces the command line to one action, the arguments for the application's entry and at most
 * one error text. A single pass sets flags and the action is chosen only after the loop, so
 * "--version --help" and "--help --version" give the same result.
 */
#include "command_line.h"

#include <velmora/version_info.h>

#include <string_view>

namespace velmora::host {

CommandLine parseCommandLine(int argc, const char *const *argv)
{
    CommandLine line;
    bool optionsEnded = false;
    bool help = false;
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // The size test comes before front(), which must not be called on an empty string; it also
        // makes a lone "-" an entry argument.
        if (optionsEnded || argument.size() < 2 || argument.front() != '-') {
            line.entryArguments.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            help = true;
        } else if (argument == "--version") {
            version = true;
        } else if (line.error.empty()) {
            // The toolkit's own options (-platform, -display, ...) are not taken either: the
            // toolkit is set up by its environment variables only.
            line.error = "velmora: unknown option '" + std::string(argument) + "'";
        }
    }
    // An unknown option outranks help, and help outranks version: "--help -x" ends as misuse.
    if (!line.error.empty())
        line.action = CommandLine::Action::misuse;
    else if (help)
        line.action = CommandLine::Action::help;
    else if (version)
        line.action = CommandLine::Action::version;
    return line;
}

std::string usageText()
{
    return "Usage: velmora [--help | --version]\n"
           "Opens the registration desk's window.\n"
           "\n"
           "  -h, --help     print this help and exit\n"
           "      --version  print the version and the legal notice and exit\n"
           "\n"
           "Files, folders and environment: man velmora\n";
}

} // namespace velmora::host
