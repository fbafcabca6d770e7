// Text conversion and command-line splitting of the Windows host, against the real Windows
// calls (under Wine on the build machines).

#include "utilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using velmora::host::ArgumentsFromCommandLine;
using velmora::host::Utf8FromWide;

struct WideCase {
    const char *name;
    std::wstring text;
    std::string utf8;
};

// Text with an unpaired surrogate is rejected whole: nothing before the bad unit is kept and no
// replacement character appears. The valid pair D83D DE00 is the code point 0x10000 + 0x3D * 0x400
// + 0x200 = 0x1F600, four bytes in UTF-8. A hex escape takes in every hex digit that follows, so
// the letter after one in these literals is z.
TEST(Utf8FromWide, ConvertsValidTextAndGivesEmptyForInvalid)
{
    const WideCase cases[] = {
        {"empty", L"", ""},
        {"ascii", L"velmora 1.0", "velmora 1.0"},
        {"thai", L"\x0E44\x0E17\x0E22", "\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2"},
        {"surrogate pair", L"a\xD83D\xDE00z", "a\xF0\x9F\x98\x80z"},
        {"lone high half", L"a\xD83Dz", ""},
        {"lone low half", L"a\xDE00z", ""},
        {"high half at the end", L"abc\xD83D", ""},
        {"halves in the wrong order", L"\xDE00\xD83D", ""},
    };
    for (const WideCase &c : cases) {
        EXPECT_EQ(Utf8FromWide(c.text.c_str()), c.utf8) << c.name;
    }
    // A null pointer is accepted and treated like empty text.
    EXPECT_EQ(Utf8FromWide(nullptr), "");
}

struct CommandLineCase {
    const char *name;
    const wchar_t *commandLine;
    std::vector<std::string> arguments;
};

// The program path is dropped, quoted or not. Backslashes are special only before a quote: each
// pair gives one, and an odd one left over makes the quote literal. So three backslashes and a
// quote give one backslash and a quote, while two before the closing quote give one and end the
// quoting. An argument that is not valid UTF-16 becomes an empty string and keeps its place, so
// later arguments do not move.
TEST(CommandLineArguments, SplitsByTheWindowsRulesWithoutTheProgramPath)
{
    const CommandLineCase cases[] = {
        {"no arguments", L"velmora.exe", {}},
        {"plain", L"velmora.exe a bb  ccc", {"a", "bb", "ccc"}},
        {"quoted program path", L"\"C:\\Program Files\\velmora\\velmora.exe\" x", {"x"}},
        {"quoted space", L"velmora.exe \"a b\" c", {"a b", "c"}},
        {"empty quoted", L"velmora.exe \"\" x", {"", "x"}},
        {"escaped quote", L"velmora.exe \"a\\\"b\" c", {"a\"b", "c"}},
        {"backslashes before an escaped quote", L"velmora.exe a\\\\\\\"b", {"a\\\"b"}},
        {"backslashes not before a quote", L"velmora.exe C:\\dir\\file", {"C:\\dir\\file"}},
        {"trailing backslash", L"velmora.exe C:\\dir\\", {"C:\\dir\\"}},
        {"trailing backslash pair in quotes", L"velmora.exe \"C:\\my dir\\\\\" x", {"C:\\my dir\\", "x"}},
        {"thai",
         L"velmora.exe \"\x0E0A\x0E37\x0E48\x0E2D \x0E44\x0E17\x0E22\"",
         {"\xE0\xB8\x8A\xE0\xB8\xB7\xE0\xB9\x88\xE0\xB8\xAD \xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2"}},
        {"not valid UTF-16", L"velmora.exe a \xD800 b", {"a", "", "b"}},
    };
    for (const CommandLineCase &c : cases) {
        EXPECT_EQ(ArgumentsFromCommandLine(c.commandLine), c.arguments) << c.name;
    }
}

} // namespace

namespace {

// What PrepareConsole did, through injected calls.
struct ConsoleRecord {
    BOOL attachResult = FALSE;
    BOOL debugger = FALSE;
    DWORD attachedTo = 0;
    int attachCalls = 0;
    int opened = 0;
} record;

// The record is global because the injected calls are plain function pointers and carry no
// context. WINAPI gives this one the calling convention of the system call it replaces.
BOOL WINAPI recordAttach(DWORD processId)
{
    ++record.attachCalls;
    record.attachedTo = processId;
    return record.attachResult;
}

BOOL WINAPI recordDebugger()
{
    return record.debugger;
}

void recordOpen()
{
    ++record.opened;
}

// Covers the four combinations of parent console and debugger. If attaching succeeds, the debugger
// makes no difference; if it fails, a new console is opened only under a debugger.
TEST(PrepareConsole, ParentConsoleFirstThenANewOneOnlyUnderADebugger)
{
    using velmora::host::ConsoleChoice;
    const struct {
        const char *name;
        BOOL parentConsole;
        BOOL debugger;
        ConsoleChoice choice;
        int opened;
    } cases[] = {
        {"started from a command prompt", TRUE, FALSE, ConsoleChoice::parentConsole, 0},
        {"command prompt and debugger", TRUE, TRUE, ConsoleChoice::parentConsole, 0},
        {"under a debugger without a console", FALSE, TRUE, ConsoleChoice::newConsole, 1},
        {"from the desktop shell", FALSE, FALSE, ConsoleChoice::none, 0},
    };
    for (const auto &c : cases) {
        // A fresh record for each case puts the counters back to 0; otherwise the second case
        // would already see two attach calls.
        record = ConsoleRecord{c.parentConsole, c.debugger};
        const ConsoleChoice choice = velmora::host::PrepareConsole({&recordAttach, &recordDebugger, &recordOpen});
        EXPECT_EQ(choice, c.choice) << c.name;
        // One attempt in every case, including those where it fails: a refused attach is not
        // repeated.
        EXPECT_EQ(record.attachCalls, 1) << c.name;
        EXPECT_EQ(record.attachedTo, ATTACH_PARENT_PROCESS) << c.name;
        EXPECT_EQ(record.opened, c.opened) << c.name;
    }
}

} // namespace
