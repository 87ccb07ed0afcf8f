/*
 * Maps a file name to its content type by lowercasing the text from its last dot and looking that
 * up in a fixed table, without opening the file.
 */
#include "mime.h"

#include <cctype>
#include <utility>

namespace mv {

std::string mimeType(std::string_view name) {
  size_t dot = name.rfind('.');
  size_t slash = name.rfind('/');
  // A dot before the last slash belongs to a folder: "a.b/c" has its dot at 1 and its slash at 3,
  // so the result is empty.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(name.substr(dot));
  // The cast matters where char is signed: a UTF-8 byte would reach tolower as a negative value,
  // which is undefined.
  for (auto& c : ext) c = static_cast<char>(std::tolower((unsigned char)c));
  static const std::pair<const char*, const char*> kTypes[] = {
      // ours, ahead of the platform's usual types
      {".js", "application/javascript"},
      {".mjs", "application/javascript"},
      {".wasm", "application/wasm"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".mp4", "video/mp4"},
      {".ttf", "font/ttf"},
      {".woff2", "font/woff2"},
      // the usual ones
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "text/xml; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".avif", "image/avif"},
      {".ico", "image/x-icon"},
      {".pdf", "application/pdf"},
      {".woff", "font/woff"},
      {".otf", "font/otf"},
      {".gz", "application/gzip"},
      {".zip", "application/zip"},
      {".webm", "video/webm"},
  };
  // Keys need their dot and lower case to match; "X.TAR.GZ" arrives here as ".gz".
  for (const auto& [e, t] : kTypes) {
    if (ext == e) return t;
  }
  return {};
}

}  // namespace mv
