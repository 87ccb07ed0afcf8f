#include "endpoints.h"

namespace mv {

// Not offered by this build yet.
Reply saveBackup(const Request&, const std::string&) { return Reply::text(501, "Nepodporováno"); }
Reply savePrint(const Request&) { return Reply::text(501, "Nepodporováno"); }
Reply printerUpload(const Request&) { return Reply::text(501, "Nepodporováno"); }

}  // namespace mv
