// Content types of served files, by file name.
#pragma once
#include <string>
#include <string_view>

namespace mv {

// Content type of a file name by its extension ("" when unknown).
std::string mimeType(std::string_view name);

}  // namespace mv
