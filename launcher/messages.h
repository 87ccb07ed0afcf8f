// The texts the launcher shows or answers, in one place.
#pragma once

namespace mv::msg {

// The local server.
inline constexpr const char* kForbidden = "Zakázáno";
inline constexpr const char* kUnsupported = "Nepodporováno";
inline constexpr const char* kNotFound = "404 page not found";
inline constexpr const char* kBadRequest = "400 Bad Request";
// With the port number between the two parts.
inline constexpr const char* kPortTakenBefore = "port ";
inline constexpr const char* kPortTakenAfter =
    " používá jiný program. Morvanel potřebuje právě tento port (jinak by nenašel uložené projekty). Ukonči ten program a spusť Morvanel znovu";

// The desktop endpoints.
inline constexpr const char* kForeignPage = "Cizí stránka";
inline constexpr const char* kSize = "Velikost";
inline constexpr const char* kRead = "Čtení";
inline constexpr const char* kBadBackup = "Neplatná záloha";
inline constexpr const char* kBad3MF = "Neplatný 3MF";
inline constexpr const char* kDeviceName = "Tento název souboru Windows nedovolí, zvol jiný.";
inline constexpr const char* kPrinterNotHome = "Adresa tiskárny musí být v domácí síti (např. http://192.168.1.50).";
// Followed by the error's text.
inline constexpr const char* kPrinterRefused = "Tiskárna nepřijala soubor: ";
// Followed by the printer's status code.
inline constexpr const char* kPrinterAnswered = "Tiskárna odpověděla HTTP ";

// Folders in the user's documents.
inline constexpr const char* kBackupFolder = "Morvanel zálohy";
inline constexpr const char* kPrintFolder = "Morvanel tisk";

}  // namespace mv::msg
