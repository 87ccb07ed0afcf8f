// The desktop endpoints: backups, print files and printer uploads.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "json_scan.h"
#include "printer_client.h"
#include "server.h"
#include "text.h"

namespace mv {

// Largest body any of the three endpoints accepts (300 MiB).
inline constexpr std::uint64_t kMaxBody = 314572800;
// Backups kept in the backup folder.
inline constexpr size_t kBackupsKept = 14;
// Longest print-file name, in code points, before ".3mf" is added.
inline constexpr size_t kPrintNameMax = 80;
// Pieces in which bodies are read.
inline constexpr size_t kBodyPiece = 64 * 1024;
// Time allowed for the whole exchange with a printer.
inline constexpr std::chrono::milliseconds kPrinterTimeout{60000};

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

// Reads the body, at most cap bytes. Memory grows as the bytes arrive.
Error readBody(const Request& req, std::uint64_t cap, std::string& out);

}  // namespace mv
