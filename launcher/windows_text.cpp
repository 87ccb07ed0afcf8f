/*
 * Builds text only: nothing here starts a process or touches the registry. Argument lists come
 * back as unquoted vectors, and commandLine flattens such a list into one string by passing each
 * element through quoteArg. Text bound for PowerShell goes through psLiteral first, so a path in a
 * shortcut script can be quoted twice, once for each parser. The removal line for cmd.exe bypasses
 * both. On Windows, wide and narrow convert between UTF-8 and UTF-16.
 */
#include "windows_text.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include "common.h"
#include "messages.h"

namespace mv::win {

std::string quoteArg(std::string_view arg) {
  // Backslashes alone need no quoting, since they are special only before a double quote: C:\a\b
  // returns unchanged. An empty argument falls through and becomes "".
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  // Length of the pending run of backslashes, held back until the next character shows whether it
  // must be doubled. For a\"b one is pending at the quote, so 1 * 2 + 1 = 3 are written before it.
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes before a quote are doubled, and the quote escaped.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // Backslashes before the closing quote are doubled.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string commandLine(const std::string& exe, const std::vector<std::string>& args) {
  std::string out = quoteArg(exe);
  for (const auto& a : args) {
    out += ' ';
    out += quoteArg(a);
  }
  return out;
}

std::string psLiteral(std::string_view text) {
  std::string out = "'";
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\'') {
      out += "''";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' && static_cast<unsigned char>(text[i + 2]) >= 0x98 &&
               static_cast<unsigned char>(text[i + 2]) <= 0x9B) {
      // U+2018..U+201B: PowerShell ends a single-quoted string at these too.
      out.append(text.substr(i, 3));
      out.append(text.substr(i, 3));
      // With the loop's own ++i this passes all three bytes; otherwise the last two would be
      // copied again.
      i += 2;
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

namespace {
// Evaluated by PowerShell when the script runs, and shared so that removal looks in the same
// folders as creation.
constexpr const char* kFolders = "@([Environment]::GetFolderPath('Programs'),[Environment]::GetFolderPath('Desktop'))";
}

// The ",0" joins target before quoting, so path and icon index form one literal.
std::string shortcutScript(const std::string& target, const std::string& folder) {
  return std::string("$ErrorActionPreference='SilentlyContinue'; $s=New-Object -ComObject WScript.Shell; foreach($d in ") + kFolders +
         "){ Remove-Item -LiteralPath (Join-Path $d 'Plaxitor.lnk') -Force -ErrorAction SilentlyContinue; "
         "$l=$s.CreateShortcut((Join-Path $d 'Morvanel.lnk')); $l.TargetPath=" +
         psLiteral(target) + "; $l.WorkingDirectory=" + psLiteral(folder) + "; $l.IconLocation=" + psLiteral(target + ",0") +
         "; $l.Description=" + psLiteral(msg::kAppDescription) + "; $l.Save() }";
}

std::vector<std::string> shortcutArgs(const std::string& target, const std::string& folder) {
  return {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", shortcutScript(target, folder)};
}

std::vector<std::string> removeShortcutsArgs() {
  return {
      "-NoProfile", "-NonInteractive", "-Command",
      std::string("foreach($d in ") + kFolders +
          "){ Remove-Item -LiteralPath (Join-Path $d 'Morvanel.lnk'),(Join-Path $d 'Plaxitor.lnk') -Force -ErrorAction SilentlyContinue }"};
}

std::vector<std::vector<std::string>> registerRows(const std::string& target, const std::string& folder, std::int64_t sizeBytes,
                                                   const std::string& homePage) {
  struct Value {
    const char* name;
    const char* type;
    std::string data;
  };
  // The quotes around target in UninstallString are part of the stored value, keeping a path with
  // spaces in one piece.
  const Value values[] = {
      {"DisplayName", "REG_SZ", msg::kAppName}, {"DisplayVersion", "REG_SZ", version},
      {"Publisher", "REG_SZ", msg::kAppName},   {"DisplayIcon", "REG_SZ", target + ",0"},
      {"InstallLocation", "REG_SZ", folder},    {"UninstallString", "REG_SZ", "\"" + target + "\" /uninstall"},
      {"URLInfoAbout", "REG_SZ", homePage},     {"NoModify", "REG_DWORD", "1"},
      {"NoRepair", "REG_DWORD", "1"},           {"EstimatedSize", "REG_DWORD", estimatedSize(sizeBytes)},
  };
  std::vector<std::vector<std::string>> rows;
  // With /f reg.exe overwrites an existing value without asking, so the rows can be run again.
  for (const auto& v : values) rows.push_back({"add", kUninstallKey, "/v", v.name, "/t", v.type, "/d", v.data, "/f"});
  return rows;
}

std::vector<std::string> unregisterArgs() { return {"delete", kUninstallKey, "/f"}; }

// The ping serves as a delay of about two seconds, and the single & runs rmdir whatever ping
// returns.
std::string removalArguments() {
  // /d: no AutoRun commands; /v:on: !name! expands after the line is parsed.
  return std::string("/d /v:on /c ping -n 3 127.0.0.1 >nul & rmdir /s /q \"!") + kRemovalDirVariable + "!\"";
}

#ifdef _WIN32
std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first call only measures. The length is explicit, so no terminator is counted, and a
  // result of 0 means failure and yields an empty string.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(n > 0 ? n : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}
#endif

}  // namespace mv::win
