#pragma once
// velmora's command line, read before the toolkit starts: what it asks for must work on a
// machine without a display (an administrator checking a desk over ssh, a package check).

#include <string>
#include <vector>

namespace velmora::host {

struct CommandLine {
    enum class Action {
        run,     // open the desk
        help,    // print the usage on standard output, exit 0
        version, // print the version record, exit 0
        misuse,  // print `error` and the usage on standard error, exit 2
    };
    Action action = Action::run;
    // Everything that is not an option, in order, for the application's entry (after "--",
    // everything).
    std::vector<std::string> entryArguments;
    std::string error;
};

CommandLine parseCommandLine(int argc, const char *const *argv);

// The usage text, ending in a newline.
std::string usageText();

} // namespace velmora::host
