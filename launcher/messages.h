// The texts the launcher shows, answers or writes to the update log, in one
// place. Texts built from parts are small functions.
#pragma once
#include <string>

namespace mv::msg {

// The product as the user sees it: message-box titles, shortcuts, the
// desktop entry and the uninstall entry.
inline constexpr const char* kAppName = "Morvanel";
inline constexpr const char* kAppDescription = "Morvanel – 3D CAD pro tisk";
// The desktop entry's uninstall action.
inline constexpr const char* kUninstallAction = "Odinstalovat";

// A failed system call on a path, in the system's own words (why).
inline std::string opFailed(const std::string& op, const std::string& path, const std::string& why) { return op + " " + path + ": " + why; }
// A Windows error without a system text.
inline std::string windowsErrorCode(unsigned long code) { return "chyba " + std::to_string(code); }

// Installation and uninstallation.
inline constexpr const char* kInstallFailed = "Instalace se nepovedla:\n";
inline constexpr const char* kStartFailed = "Morvanel je nainstalovaný, ale nepodařilo se ho spustit:\n";
inline std::string installedWhileOpen(const std::string& version) {
  return "Morvanel " + version +
         " je nainstalovaný.\n\nMorvanel je teď otevřený se starou verzí: zavři jeho okno a otevři ho znovu ze Startu nebo z plochy.";
}
inline std::string oldVersionStays(const std::string& why) { return "starou verzi nejde nahradit (" + why + ")"; }
inline constexpr const char* kUninstallAsk =
    "Odinstalovat Morvanel?\n\nProjekty a nastavení zůstanou v počítači, po nové instalaci budou zase k dispozici. Zálohy jsou ve "
    "složce Dokumenty\\Morvanel zálohy.";
inline constexpr const char* kCloseFirst = "Nejdřív zavři okno Morvanelu a pak odinstaluj znovu.";
// The message that closes an uninstallation: done, or the removal of the
// install folder dir could not be started (removalError).
inline std::string uninstallOutcome(const std::string& dir, const std::string& removalError) {
  if (removalError.empty()) return "Morvanel je odinstalovaný.";
  return "Odinstalace se nepovedla: složku " + dir + " nejde odstranit.\nSmaž ji ručně, až se Morvanel zavře.\n\n" + removalError;
}

// The browser and the app window.
inline constexpr const char* errNoBrowser = "Morvanel potřebuje prohlížeč Microsoft Edge nebo Google Chrome";
// Standard error's note when the browser is started without its sandbox.
inline constexpr const char* kNoSandboxNote =
    "spuštěno pod uživatelem root, prohlížeč proto běží s volbou --no-sandbox (bez svého ochranného prostředí).";
// How a process ended, followed by the number.
inline constexpr const char* kEndedBySignal = "signál ";
inline constexpr const char* kEndedWithCode = "kód ";
// The browser ended before it ever asked for the page: browser is its
// executable, ended how it ended.
inline std::string browserEnded(const std::string& browser, const std::string& ended) {
  return "Prohlížeč skončil dřív, než otevřel Morvanel (" + browser + ", " + ended +
         ").\n\nZkus Morvanel spustit znovu. Když to nepomůže, aktualizuj nebo přeinstaluj prohlížeč.";
}
// Opening a file without a program that opens files.
inline constexpr const char* kNoOpener = "nepodporováno";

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

// Talking to a printer or the update host: a request that failed, with the
// system's reason or limit.
inline std::string postFailed(const std::string& url, const std::string& why) { return "Post \"" + url + "\": " + why; }
inline std::string getFailed(const std::string& url, const std::string& why) { return "Get \"" + url + "\": " + why; }
inline std::string dialFailed(const std::string& address, const std::string& why) { return "dial tcp " + address + ": " + why; }
inline std::string writeFailed(const std::string& why) { return "write: " + why; }
inline std::string readFailed(const std::string& why) { return "read: " + why; }
inline std::string noAnswerWithin(const std::string& limit) { return "no answer within " + limit; }

// Fetching over HTTPS.
inline constexpr const char* kTimedOut = "časový limit vypršel";
inline constexpr const char* kForeignAddress = "cizí adresa";
inline constexpr const char* kBadAddress = "neplatná adresa";
inline constexpr const char* kBadPort = "neplatný port";
inline constexpr const char* kTooManyRedirects = "příliš mnoho přesměrování";
inline constexpr const char* kTooLarge = "příliš velké";
inline std::string httpStatus(int status) { return "HTTP " + std::to_string(status); }
inline std::string trustStoreFailed(const std::string& why) { return "certifikáty: " + why; }
inline constexpr const char* kBadHostName = "TLS: neplatný název hostitele";
inline constexpr const char* kBadHostAddress = "TLS: neplatná adresa hostitele";
inline constexpr const char* kNoWinHttp = "WinHTTP: knihovnu winhttp.dll nejde načíst";
inline std::string certificateRefused(unsigned long code) { return "TLS: certifikát neprošel kontrolou (" + std::to_string(code) + ")"; }
inline std::string secureChannelFailed(unsigned long code) {
  return "TLS: zabezpečené spojení se nepodařilo navázat (" + std::to_string(code) + ")";
}
inline std::string winHttpError(unsigned long code) { return "WinHTTP: chyba " + std::to_string(code); }

// Checking an update: the manifest, its signatures and the bundle.
inline constexpr const char* kSignatureInvalid = "podpis aktualizace NEPLATÍ";
inline constexpr const char* kPostQuantumSignatureInvalid = "postkvantový podpis aktualizace NEPLATÍ";
inline constexpr const char* kManifestNotObject = "JSON: manifest není objekt";
inline std::string memberNotText(const std::string& name) { return "JSON: člen \"" + name + "\" není text"; }
inline constexpr const char* kVersionCodeNotInteger = "JSON: člen \"versionCode\" není celé číslo";
inline constexpr const char* kChecksumMismatch = "kontrolní součet nesedí";
inline constexpr const char* kBundleIncomplete = "balíček je neúplný";
inline constexpr const char* kChecksumOpenFailed = "nelze otevřít soubor pro kontrolní součet";
inline constexpr const char* kChecksumReadFailed = "chyba čtení souboru pro kontrolní součet";
inline constexpr const char* kNoSHA256 = "SHA-256 není k dispozici";
// The update log's lines.
inline std::string updateReady(const std::string& version) { return "verze " + version + " připravena, použije se při dalším spuštění"; }
inline std::string updateFailed(const std::string& why) { return "kontrola aktualizace: " + why; }

// Unpacking a bundle; quoted is a name in quotes with escapes.
inline constexpr const char* kGzipInitFailed = "gzip: nelze inicializovat";
inline constexpr const char* kGzipTruncated = "gzip: unexpected EOF";
inline constexpr const char* kGzipBadHeader = "gzip: invalid header";
inline std::string gzipBadData(const char* why) { return std::string("gzip: ") + (why ? why : "chyba dat"); }
inline constexpr const char* kTarBadHeader = "tar: invalid header";
inline constexpr const char* kTarBadChecksum = "tar: invalid header checksum";
inline constexpr const char* kTarBadSize = "tar: invalid size field";
inline constexpr const char* kTarBadPax = "tar: invalid pax header";
inline constexpr const char* kTarTruncated = "tar: unexpected EOF";
inline constexpr const char* kArchiveReadFailed = "chyba čtení archivu";
inline std::string archiveOpenFailed(const std::string& quoted) { return "nelze otevřít archiv " + quoted; }
inline std::string unsafeEntry(const std::string& quoted) { return "nebezpečná položka " + quoted; }
inline std::string unsupportedEntry(const std::string& quoted) { return "nepodporovaná položka " + quoted; }
inline constexpr const char* kCannotMakeFolder = "nelze vytvořit složku";
inline constexpr const char* kCannotMakeFile = "nelze vytvořit soubor";
inline constexpr const char* kCannotWriteFile = "nelze zapsat soubor";
inline std::string unpackFailed(const std::string& why) { return "rozbalení selhalo: " + why; }

}  // namespace mv::msg
