// The launcher's side of a printer upload: which addresses count as the home
// network, and the HTTP POST of the form.
#pragma once
#include <chrono>
#include <string>
#include <string_view>

#include "common.h"

namespace mv {

// Is the address an http(s) address without user info whose host, as
// written, lies on the home network: a ".local" name, "localhost", or a
// private, loopback or link-local IP literal. Nothing is resolved.
bool lanURL(std::string_view address);

// POSTs head + data + tail to url with the given content type (and the key
// as X-Api-Key when not empty) within limit; the printer's status, or the
// error. Only the status line and headers of the answer are read.
Error postForm(const std::string& url, const std::string& contentType, const std::string& key, std::string_view head, std::string_view data,
               std::string_view tail, std::chrono::milliseconds limit, unsigned& status);

}  // namespace mv
