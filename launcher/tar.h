// Safe extraction of a client bundle (a gzip-compressed tar archive) into a
// folder, and Go-style quoting of untrusted text for messages and the log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "text.h"

namespace mv {

// Content beyond this many bytes of one archived file is not written.
inline constexpr std::uint64_t kMaxBundleFileBytes = 419430400;  // 400 MiB

// Text in double quotes with escapes, printable as one line: \" \\ \a \b \f
// \n \r \t \v, \xhh for other control bytes and bytes that are not UTF-8,
// \uhhhh / \Uhhhhhhhh for characters that do not print.
std::string quoteText(std::string_view text);

// Extracts regular files and folders of a tar.gz archive below target,
// reading the archive as a stream. Returns "" or the first error:
// "nebezpečná položka %q" (a name that leaves target), "nepodporovaná
// položka %q" (links, devices and every other kind), a gzip or tar format
// error, or a file-system error. What was written before an error stays;
// the caller removes target. maxFileBytes exists for tests.
std::string extractTarGz(const std::filesystem::path& archive, const std::filesystem::path& target,
                         std::uint64_t maxFileBytes = kMaxBundleFileBytes);
std::string extractTarGz(std::span<const std::uint8_t> archive, const std::filesystem::path& target,
                         std::uint64_t maxFileBytes = kMaxBundleFileBytes);

}  // namespace mv
