// The texts handed to Windows programs, checked on every platform.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "windows_text.h"

using namespace mv;

namespace {

// How CommandLineToArgvW and the C runtime split the arguments after the
// program name: 2n backslashes before a quote give n and the quote toggles
// quoting; 2n+1 give n and a literal quote; other backslashes are literal.
std::vector<std::string> splitArgs(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) return out;
    // Started as soon as something other than a blank is seen, so a bare "" still yields an
    // argument, an empty one.
    std::string arg;
    bool quoted = false;
    // A blank ends the argument only outside quotes. Quotes may open and close in the middle: `a"
    // "b` is the single argument `a b`.
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      size_t slashes = 0;
      while (i < line.size() && line[i] == '\\') ++slashes, ++i;
      if (i < line.size() && line[i] == '"') {
        // Integer division covers both cases: 4 backslashes before a quote give 2 and the quote
        // toggles, 5 give 2 as well and the quote is literal.
        arg.append(slashes / 2, '\\');
        if (slashes % 2) {
          arg += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';  // "" inside quotes
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(slashes, '\\');
        // After a run of backslashes nothing is taken here, because the next character may be a
        // blank that ends the argument; the loop condition has to see it first. The backslashes
        // have already moved `i`, so the loop still advances.
        if (i < line.size() && slashes == 0) arg += line[i++];
      }
    }
    out.push_back(arg);
  }
}

// The text of the PowerShell single-quoted literal that starts at `at`, and
// where it ends. A quote character followed by a quote character is one of
// them; any other quote character ends the literal.
std::string readLiteral(const std::string& s, size_t at, size_t& end) {
  // Gives the length in bytes of the quote character at `i`, or 0 if there is none: 1 for the
  // plain apostrophe, 3 for U+2018 to U+201B, which are E2 80 98 to E2 80 9B in UTF-8.
  auto quoteLen = [&](size_t i) -> size_t {
    if (i < s.size() && s[i] == '\'') return 1;
    if (i + 2 < s.size() && s[i] == '\xE2' && s[i + 1] == '\x80' && (unsigned char)s[i + 2] >= 0x98 && (unsigned char)s[i + 2] <= 0x9B)
      return 3;
    return 0;
  };
  EXPECT_EQ(s[at], '\'');
  std::string out;
  size_t i = at + 1;
  while (i < s.size()) {
    if (size_t q = quoteLen(i)) {
      // The two quotes of a pair need not be the same character, so their lengths are measured
      // separately. The first is kept and both are skipped: `'O''Brien'` reads as O'Brien.
      if (size_t q2 = quoteLen(i + q)) {
        out.append(s, i, q);
        i += q + q2;
        continue;
      }
      // One past the closing quote, where the caller expects the next character of the script.
      end = i + q;
      return out;
    }
    out += s[i++];
  }
  ADD_FAILURE() << "unterminated literal";
  // The caller may still read s[end]: at size() a string gives a null character, which then fails
  // its check for the semicolon.
  end = s.size();
  return out;
}

// Reads the first assignment that follows `marker`, so if a script holds several, the later ones
// are not looked at.
std::string literalAfter(const std::string& script, const std::string& marker) {
  size_t at = script.find(marker);
  EXPECT_NE(at, std::string::npos) << marker;
  if (at == std::string::npos) return {};
  size_t end = 0;
  std::string value = readLiteral(script, at + marker.size(), end);
  // If a quote in the value were not doubled, the literal would stop there and the next character
  // would be part of the path instead of the semicolon.
  EXPECT_EQ(script[end], ';') << "the literal of " << marker << " ends early";
  return value;
}

}  // namespace

TEST(WindowsCommandLine, QuotingSurvivesTheSplitOfCommandLineToArgvW) {
  struct {
    const char* arg;
    const char* quoted;
  } table[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"say \"hi\"", R"("say \"hi\"")"},
      {R"(C:\Program Files\x\)", R"("C:\Program Files\x\\")"},
      {R"(C:\no-space\)", R"(C:\no-space\)"},
      {R"(a\\"b)", R"("a\\\\\"b")"},
      {"tab\there", "\"tab\there\""},
  };
  // A backslash at the end is doubled only when the argument gets quotes, because then the closing
  // quote follows it. In `a\\"b` the 2 backslashes become 4, plus 1 for the quote, so 5 stand
  // before it.
  for (const auto& row : table) EXPECT_EQ(win::quoteArg(row.arg), row.quoted) << row.arg;

  std::vector<std::string> args = {"",
                                   R"(C:\Users\Jan O'Brien\AppData\Local\Programs\Plaxitor\)",
                                   R"(\\server\share\)",
                                   "\"",
                                   "\\\"",
                                   "a \\\\\" b",
                                   "--user-data-dir=C:\\Users\\x y\\profile",
                                   "ends with space ",
                                   "Žluťoučký kůň"};
  std::string line = win::commandLine(R"(C:\Program Files\Google\Chrome\Application\chrome.exe)", args);
  EXPECT_EQ(line.rfind("\"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe\" ", 0), 0u);
  // The 6 is the length of `.exe" `. The program name is cut off because splitArgs knows only the
  // rules for what comes after it.
  std::vector<std::string> back = splitArgs(line.substr(line.find(".exe\" ") + 6));
  EXPECT_EQ(back, args);
}

TEST(WindowsShortcuts, PathsEnterTheScriptAsSingleQuotedLiterals) {
  const std::string folder = "C:\\Users\\Jan O'Brien\\AppData\\Local\\Programs\\Plaxitor";
  const std::string target = folder + "\\Plaxitor.exe";
  std::string script = win::shortcutScript(target, folder);
  EXPECT_NE(script.find("$l.TargetPath='C:\\Users\\Jan O''Brien\\AppData\\Local\\Programs\\Plaxitor\\Plaxitor.exe';"), std::string::npos)
      << script;
  EXPECT_EQ(literalAfter(script, "$l.TargetPath="), target);
  EXPECT_EQ(literalAfter(script, "$l.WorkingDirectory="), folder);
  EXPECT_EQ(literalAfter(script, "$l.IconLocation="), target + ",0");
  EXPECT_EQ(literalAfter(script, "$l.Description="), "Morvanel – 3D CAD pro tisk");
  EXPECT_NE(script.find("$ErrorActionPreference='SilentlyContinue'"), std::string::npos);
  EXPECT_NE(script.find("New-Object -ComObject WScript.Shell"), std::string::npos);
  // the Start menu first, then the desktop; the former name goes before the new one is made
  EXPECT_LT(script.find("GetFolderPath('Programs')"), script.find("GetFolderPath('Desktop')"));
  EXPECT_LT(script.find("'Plaxitor.lnk'"), script.find("'Morvanel.lnk'"));

  // PowerShell ends a literal at typographic single quotes too.
  const std::string curly = "C:\\Users\\Jan\xE2\x80\x99s \xE2\x80\x98x\xE2\x80\x9B $(calc) `n\\Programs\\Plaxitor";
  std::string s2 = win::shortcutScript(curly + "\\Plaxitor.exe", curly);
  EXPECT_EQ(literalAfter(s2, "$l.WorkingDirectory="), curly);
  EXPECT_EQ(literalAfter(s2, "$l.TargetPath="), curly + "\\Plaxitor.exe");

  std::vector<std::string> args = win::shortcutArgs(target, folder);
  ASSERT_EQ(args.size(), 6u);
  // The script is left out of this comparison and checked by itself below; it has to come last,
  // since -Command takes everything after it as the command.
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 1),
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command"}));
  EXPECT_EQ(args.back(), script);
  // one argument on the command line, unchanged
  std::string line = win::commandLine("powershell.exe", args);
  // powershell.exe has no blank in its name, so the first blank in the line is where the arguments
  // begin.
  EXPECT_EQ(splitArgs(line.substr(line.find(' ') + 1)), args);
}

TEST(WindowsShortcuts, RemovalDeletesBothNamesFromBothFolders) {
  std::vector<std::string> args = win::removeShortcutsArgs();
  // Asserted before the elements are read by index; the script is the fourth.
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0], "-NoProfile");
  EXPECT_EQ(args[1], "-NonInteractive");
  EXPECT_EQ(args[2], "-Command");
  for (const char* part : {"GetFolderPath('Programs')", "GetFolderPath('Desktop')", "'Morvanel.lnk'", "'Plaxitor.lnk'", "Remove-Item",
                           "-ErrorAction SilentlyContinue"})
    EXPECT_NE(args[3].find(part), std::string::npos) << part;
  // The script stays on one line, as it travels inside a command line.
  EXPECT_EQ(args[3].find('\n'), std::string::npos);
}

TEST(WindowsRegistry, TenRowsOfTheUninstallEntry) {
  const std::string folder = R"(C:\Users\Jan O'Brien\AppData\Local\Programs\Plaxitor)";
  const std::string target = folder + R"(\Plaxitor.exe)";
  // Each row is the argument list of one call of reg.exe. The closing /f makes it overwrite an
  // existing value without asking, so registering again over an old entry does not stop at a
  // prompt.
  auto rows = win::registerRows(target, folder, 35406848, "https://www.example.invalid/");
  const std::string key = R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Plaxitor)";
  std::vector<std::vector<std::string>> want = {
      {"add", key, "/v", "DisplayName", "/t", "REG_SZ", "/d", "Morvanel", "/f"},
      {"add", key, "/v", "DisplayVersion", "/t", "REG_SZ", "/d", "2.40.1", "/f"},
      {"add", key, "/v", "Publisher", "/t", "REG_SZ", "/d", "Morvanel", "/f"},
      {"add", key, "/v", "DisplayIcon", "/t", "REG_SZ", "/d", target + ",0", "/f"},
      {"add", key, "/v", "InstallLocation", "/t", "REG_SZ", "/d", folder, "/f"},
      {"add", key, "/v", "UninstallString", "/t", "REG_SZ", "/d", "\"" + target + "\" /uninstall", "/f"},
      {"add", key, "/v", "URLInfoAbout", "/t", "REG_SZ", "/d", "https://www.example.invalid/", "/f"},
      {"add", key, "/v", "NoModify", "/t", "REG_DWORD", "/d", "1", "/f"},
      {"add", key, "/v", "NoRepair", "/t", "REG_DWORD", "/d", "1", "/f"},
      {"add", key, "/v", "EstimatedSize", "/t", "REG_DWORD", "/d", "34577", "/f"},
  };
  EXPECT_EQ(rows, want);
  // Index 7 is the data after "/d", and the size is in the last row. A negative size must come out
  // as 0, not as a negative number or a huge DWORD.
  EXPECT_EQ(win::registerRows(target, folder, -1, "x").back()[7], "0");  // size unknown

  // the quoted UninstallString reaches reg.exe as one argument
  std::string line = win::commandLine("reg.exe", rows[5]);
  EXPECT_EQ(splitArgs(line.substr(line.find(' ') + 1)), rows[5]);

  // Deletes the key as a whole, not value by value, so a row added above needs no counterpart
  // here.
  EXPECT_EQ(win::unregisterArgs(), (std::vector<std::string>{"delete", key, "/f"}));
}

// /v:on is what gives `!...!` its meaning; without it the name would be taken literally. The ping
// only passes time, about two seconds, and the single & runs rmdir whatever ping returns. The
// quotes keep a folder name with blanks in one piece.
TEST(WindowsRemoval, TheFolderIsNeverPartOfTheCommand) {
  // a fixed text: the folder comes from the child's environment, expanded
  // only after cmd.exe has parsed the line
  EXPECT_EQ(win::removalArguments(), R"(/d /v:on /c ping -n 3 127.0.0.1 >nul & rmdir /s /q "!MORVANEL_UNINSTALL_DIR!")");
}
