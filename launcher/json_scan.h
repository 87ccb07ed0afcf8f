// Checks of JSON bodies that may be hundreds of megabytes long.
#pragma once
#include <string_view>

namespace mv {

// Is the body a full backup: a JSON object whose "format" is
// "plaxitor-full-backup" and whose "records" is an object. The rest of the
// body is only checked for being well-formed JSON.
bool isFullBackup(std::string_view body);

}  // namespace mv
