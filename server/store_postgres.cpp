#include "store.h"

namespace svc {

std::unique_ptr<Store> openPostgresStore(const std::string&, std::string& err) {
  err = "PostgreSQL zatím není k dispozici";
  return nullptr;
}

}  // namespace svc
