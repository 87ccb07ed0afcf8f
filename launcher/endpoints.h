// The desktop endpoints: backups, print files and printer uploads.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "server.h"

namespace mv {

// Largest body any of the three endpoints accepts (300 MiB).
inline constexpr std::uint64_t maxBody = 314572800;
// Backups kept in the backup folder.
inline constexpr size_t backupsKept = 14;
// Longest print-file name, in code points, before ".3mf" is added.
inline constexpr size_t printNameMax = 80;
// Time allowed for the whole exchange with a printer.
inline constexpr std::chrono::milliseconds printerTimeout{60000};

// POST /__quelpo/backup: stores the day's full backup in backupDir and keeps
// the 14 newest.
Reply saveBackup(const Request& req, const std::string& backupDir);
// POST /__quelpo/print: stores a 3MF package in the print folder and opens it.
Reply savePrint(const Request& req);
// POST /__quelpo/printer-upload: forwards G-code to an OctoPrint or
// Moonraker printer on the home network.
Reply printerUpload(const Request& req);
// The same with the time allowed for the printer exchange.
Reply printerUpload(const Request& req, std::chrono::milliseconds limit);

// Is the address an http(s) address without user info whose host, as
// written, lies on the home network: a ".local" name, "localhost", or a
// private, loopback or link-local IP literal. Nothing is resolved.
bool lanURL(std::string_view address);

// Is the body a full backup: a JSON object whose "format" is
// "plaxitor-full-backup" and whose "records" is an object. The rest of the
// body is only checked for being well-formed JSON.
bool isFullBackup(std::string_view body);

// The file name of an X-File-Name header: percent-decoded as in a URL query
// ("" when an escape is malformed), every character other than a Unicode
// letter or number, a space or one of . , ( ) + _ - replaced by "_",
// spaces trimmed.
std::string cleanFileName(std::string_view header);

}  // namespace mv
