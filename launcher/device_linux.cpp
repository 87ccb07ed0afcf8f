// The machine identifier on Linux: derived from /etc/machine-id.
#include <fstream>
#include <string>

#include "platform.h"

namespace mv::platform {

std::string deviceFingerprint() {
  std::ifstream in("/etc/machine-id");
  std::string id;
  if (!in || !std::getline(in, id)) return {};
  while (!id.empty() && (id.back() == '\r' || id.back() == ' ' || id.back() == '\t')) id.pop_back();
  return fingerprint("linux-", id);
}

}  // namespace mv::platform
