// The desktop endpoints: backups, print files and printer uploads.
#pragma once
#include "server.h"

namespace mv {

Reply saveBackup(const Request& req, const std::string& backupDir);
Reply savePrint(const Request& req);
Reply printerUpload(const Request& req);

}  // namespace mv
