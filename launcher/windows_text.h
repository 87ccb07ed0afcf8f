// The texts the Windows launcher hands to other programs: command lines,
// the PowerShell shortcut scripts and the reg.exe argument rows. Pure text,
// built the same on every platform so that every build tests them.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mv::win {

// The uninstall entry's registry key (the current user's hive).
inline constexpr const char* kUninstallKey = R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Plaxitor)";

// One argument quoted so that CommandLineToArgvW and the C runtime give it
// back unchanged: spaces, tabs, double quotes and trailing backslashes
// survive, and an empty argument stays an argument.
std::string quoteArg(std::string_view arg);

// The command line of exe with args, each one quoted.
std::string commandLine(const std::string& exe, const std::vector<std::string>& args);

// A PowerShell single-quoted string literal. Every character PowerShell
// takes for a single quote (the ASCII one and the typographic ones U+2018 to
// U+201B) is doubled, so no text can end the literal early.
std::string psLiteral(std::string_view text);

// The script that makes "Morvanel.lnk" in the Start-menu programs folder and
// on the desktop (removing the former "Plaxitor.lnk" there first).
std::string shortcutScript(const std::string& target, const std::string& folder);
// powershell.exe's arguments for the shortcuts.
std::vector<std::string> shortcutArgs(const std::string& target, const std::string& folder);
// powershell.exe's arguments that remove both shortcut names from both folders.
std::vector<std::string> removeShortcutsArgs();

// reg.exe's arguments for the ten values of the uninstall entry, in order,
// for the executable target in folder; sizeBytes < 0 when its size is unknown.
std::vector<std::vector<std::string>> registerRows(const std::string& target, const std::string& folder, std::int64_t sizeBytes,
                                                   const std::string& homePage);
// reg.exe's arguments that delete the uninstall entry.
std::vector<std::string> unregisterArgs();

// The environment variable that hands the install folder to the delayed
// removal, and cmd.exe's arguments for it. cmd.exe parses its command line
// by its own rules, so this line is given as it stands; the folder enters
// only through the variable, expanded after parsing (delayed expansion), so
// no character of it can change the command.
inline constexpr const char* kRemovalDirVariable = "MORVANEL_UNINSTALL_DIR";
std::string removalArguments();

#ifdef _WIN32
// UTF-8 <-> UTF-16 for the system's wide-character functions.
std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
#endif

}  // namespace mv::win
