// Values and helpers shared by every part of the launcher.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "paths.h"
#include "text.h"

namespace mv {

// Launcher functions return an error text up to the entry point; an empty
// text means success.
using Error = std::string;

inline constexpr const char* version = "2.40.1";
inline constexpr int port = 18790;
inline constexpr const char* appURL = "http://127.0.0.1:18790/index.html";
inline constexpr const char* origin = "http://127.0.0.1:18790";

// Message-box styles and answers.
inline constexpr int kBoxError = 16;
inline constexpr int kBoxQuestion = 36;
inline constexpr int kBoxInfo = 64;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

// The uninstall entry's EstimatedSize: bytes / 1024 in decimal, "0" when the
// size is unknown (negative).
std::string estimatedSize(std::int64_t bytes);

// The request Host must name this server exactly.
bool hostAllowed(std::string_view host);

// JSON reply text: members in alphabetical order, "<", ">" and "&" as
// Unicode escapes, one line break at the end.
std::string jsonText(const nlohmann::json& value);

// prefix + lowercase hex SHA-256 of "morvanel-pc:" + id; "" for an empty id.
std::string fingerprint(std::string_view prefix, std::string_view id);

// Text of the current errno / system error, in the launcher's style.
std::string sysError(int code);

}  // namespace mv
