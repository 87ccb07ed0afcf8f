/*
 * Decides in a single forward pass whether a body is a full backup. The scanner walks the
 * top-level members itself, decodes their keys and a textual "format", and leaves the other values
 * to a loop that only checks their grammar. The reading steps share one cursor that is never moved
 * back, so the first failed step ends the whole scan with false.
 */
#include "json_scan.h"

#include <optional>
#include <string>
#include <vector>

#include "text.h"

namespace mv {

namespace {

// A well-formedness scanner for JSON that keeps nothing but what the caller
// asks for: a backup of several hundred megabytes is never built as a tree.
// Escaped lone surrogates are accepted (they are valid JSON text).
class JsonScan {
 public:
  // Only a view is held, so the body must outlive the scan.
  explicit JsonScan(std::string_view s) : s_(s) {}

  bool fullBackup() {
    std::optional<std::string> format;
    bool records = false;
    if (!eat('{')) return false;
    if (!eat('}')) {
      for (;;) {
        std::string key;
        if (!string(&key) || !eat(':')) return false;
        if (key == "format") {
          std::string text;
          if (peek('"')) {
            if (!string(&text)) return false;
            format = std::move(text);
          } else {
            if (!value()) return false;
            // The last duplicate decides: a later "format" that is not a string wipes an earlier
            // matching one.
            format.reset();
          }
        } else {
          // peek leaves the brace in place, so value() still checks the whole object.
          if (key == "records") records = peek('{');
          if (!value()) return false;
        }
        // After a comma the loop demands another key, so {"a":1,} is refused.
        if (eat(',')) continue;
        if (eat('}')) break;
        return false;
      }
    }
    // Whitespace may follow the closing brace; any other leftover keeps i_ short of the end and
    // fails. A missing "format" leaves the optional empty, which equals no text.
    ws();
    return i_ == s_.size() && format == "plaxitor-full-backup" && records;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;

  void ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  // Skips whitespace even when the answer is no, so it fits only between tokens; inside strings
  // and numbers s_ is read directly.
  bool peek(char c) {
    ws();
    return i_ < s_.size() && s_[i_] == c;
  }
  bool eat(char c) {
    if (!peek(c)) return false;
    ++i_;
    return true;
  }
  bool digits() {
    size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }
  // Reads at a given position without moving i_, so the second half of a surrogate pair can be
  // tried before it is consumed.
  bool hex4(size_t at, char32_t& out) {
    if (at + 4 > s_.size()) return false;
    out = 0;
    for (size_t k = 0; k < 4; ++k) {
      int d = hexDigit(s_[at + k]);
      if (d < 0) return false;
      out = out * 16 + static_cast<char32_t>(d);
    }
    return true;
  }

  // What follows the word is not looked at: in "truex" the x fails later, where a comma or a
  // closer is expected.
  bool word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  bool number() {
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    // A leading zero stands alone: in 01 the 1 stays unread and is refused by the caller.
    if (i_ < s_.size() && s_[i_] == '0') ++i_;
    else if (!digits()) return false;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (!digits()) return false;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return false;
    }
    return true;
  }

  // A string; its decoded text goes to out when given.
  bool string(std::string* out) {
    if (!eat('"')) return false;
    for (;;) {
      if (i_ >= s_.size()) return false;
      unsigned char c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return true;
      // Raw control characters must be escaped in JSON; bytes from 0x80 up pass through unchanged.
      if (c < 0x20) return false;
      if (c != '\\') {
        if (out) *out += static_cast<char>(c);
        continue;
      }
      if (i_ >= s_.size()) return false;
      char e = s_[i_++];
      char plain = 0;
      switch (e) {
        case '"':
        case '\\':
        case '/': plain = e; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
          char32_t cp = 0, low = 0;
          if (!hex4(i_, cp)) return false;
          i_ += 4;
          if (cp >= 0xD800 && cp <= 0xDBFF && i_ + 1 < s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u' && hex4(i_ + 2, low) &&
              low >= 0xDC00 && low <= 0xDFFF) {
            // For example D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i_ += 6;
          } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A surrogate without its partner has no UTF-8 form, so the replacement character
            // stands in for it.
            cp = 0xFFFD;
          }
          if (out) appendUTF8(*out, cp);
          continue;
        }
        default: return false;
      }
      if (out) *out += plain;
    }
  }

  // Any value, nested to any depth without recursion.
  bool value() {
    // The open containers live here instead of on the call stack, so deep nesting cannot exhaust
    // that stack.
    std::vector<bool> open;  // true: an object
    for (;;) {
      ws();
      if (i_ >= s_.size()) return false;
      char c = s_[i_];
      if (c == '{' || c == '[') {
        ++i_;
        bool object = c == '{';
        // An empty container is already complete and falls through to the closing loop without
        // being pushed.
        if (!eat(object ? '}' : ']')) {
          open.push_back(object);
          // An object's key and colon are consumed before going round, so the outer loop starts at
          // a value each time.
          if (object && !(string(nullptr) && eat(':'))) return false;
          continue;
        }
      } else if (c == '"') {
        if (!string(nullptr)) return false;
      } else if (c == 't' || c == 'f' || c == 'n') {
        if (!word(c == 't' ? "true" : c == 'f' ? "false" : "null")) return false;
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        if (!number()) return false;
      } else {
        return false;
      }
      // A value is complete: close containers or go on to the next element.
      for (;;) {
        // The cursor now stands just past the value; a comma after it belongs to the caller.
        if (open.empty()) return true;
        bool object = open.back();
        if (eat(',')) {
          if (object && !(string(nullptr) && eat(':'))) return false;
          break;
        }
        if (!eat(object ? '}' : ']')) return false;
        open.pop_back();
      }
    }
  }
};

}  // namespace

bool isFullBackup(std::string_view body) { return JsonScan(body).fullBackup(); }

}  // namespace mv
