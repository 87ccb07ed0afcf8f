/*
 * Answers the calls of the API: a request comes in as plain strings and leaves as a status, a
 * content type, a body and headers. Api::handle first charges the call to a rate counter, then
 * lets route pick a branch by the segments of the path, and turns an exception from there into a
 * 500. route resolves the bearer token to a space, the hash under which the account's data lies in
 * the store, and checks method, access and input before it changes the store. The helpers are
 * strict parsers that report failure through their result, so bad input ends as a 4xx reply.
 */
#include "api.h"

#include "text.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include <nlohmann/json.hpp>

namespace svc {

using json = nlohmann::json;

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
// Sixty days, 5184000000 ms. That does not fit 32 bits, so the LL makes the product 64-bit from
// its first factor.
constexpr std::int64_t kShareLifeMs = 60LL * 24 * 3600 * 1000;
constexpr int kMaxDepth = 64;
constexpr std::size_t kPageSize = 24;
constexpr std::size_t kMaxProjectChars = 32000000;
// Counts the decoded picture, not its base64 text: 512 KiB arrive as 699052 characters.
constexpr std::size_t kMaxThumbBytes = 512 * 1024;
constexpr std::size_t kMaxReportImage = 2500000;

const RateRule kLinkRate{20, 10 * 60 * 1000};
const RateRule kReportRate{10, 60 * 60 * 1000};
const RateRule kTelemetryRate{60, 60 * 1000};
const RateRule kAnonymousRate{300, 60 * 1000};
const RateRule kTokenRate{1200, 60 * 1000};

const char* const kLicenses[] = {"CC-BY-4.0", "CC-BY-SA-4.0", "CC-BY-NC-4.0", "CC0-1.0"};

// Bytes that are not valid UTF-8 are replaced in the output; with the default handler dump would
// throw on them.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

ApiReply reply(unsigned status, const json& body) { return {status, "application/json", dump(body), {}}; }
ApiReply fail(unsigned status, const std::string& message) { return {status, "application/json", errorJson(message), {}}; }
ApiReply noContent() { return {204, "", "", {}}; }

// The login token of a key: "PX-" and four groups of six base32 characters.
bool keyShaped(std::string_view t) {
  if (t.size() != 30 || t.substr(0, 2) != "PX") return false;
  for (std::size_t i = 2; i < t.size(); ++i) {
    char c = t[i];
    // Counted from index 2, a group is a dash and six characters, so the dashes stand at 2, 9, 16
    // and 23; 2 + 4 * 7 gives the length of 30 checked above.
    if ((i - 2) % 7 == 0) {
      if (c != '-') return false;
    } else if (!((c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7'))) {
      return false;
    }
  }
  return true;
}

bool recordId(std::string_view s) { return s.size() == 32 && isBase64Url(s); }
// 16 bytes in base64url without padding take 22 characters. Pairing, share and gallery ids taken
// from a path all pass through this test.
bool pairId(std::string_view s) { return s.size() == 22 && isBase64Url(s); }

// A decimal integer ≥ 0 that a JavaScript number holds exactly.
bool parseCount(std::string_view s, std::int64_t& out) {
  // Sixteen digits are enough for 2^53 = 9007199254740992, and the largest number they can spell
  // still fits 64 bits, so the sum below cannot overflow. out stays untouched on failure.
  if (s.empty() || s.size() > 16) return false;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > (1LL << 53)) return false;
  out = v;
  return true;
}

// The counterpart of parseCount for a parsed JSON number. The library keeps a non-negative integer
// as unsigned, a negative one as signed and one with a point or exponent as a float, so the kinds
// are tested apart; out is written only on success.
bool jsonCount(const json& j, std::int64_t& out) {
  if (j.is_number_unsigned()) {
    auto v = j.get<std::uint64_t>();
    if (v > (1ULL << 53)) return false;
    out = static_cast<std::int64_t>(v);
    return true;
  }
  if (j.is_number_integer()) {
    auto v = j.get<std::int64_t>();
    if (v < 0) return false;
    out = v;
    return true;
  }
  if (j.is_number_float()) {
    double d = j.get<double>();
    // A float passes when it is whole: 3.0 gives 3, while 3.5 turns into 3 on the way through the
    // integer and no longer matches. The range is tested first because casting a double beyond the
    // integer type is undefined.
    if (d < 0 || d > 9007199254740992.0 || d != static_cast<double>(static_cast<std::int64_t>(d))) return false;
    out = static_cast<std::int64_t>(d);
    return true;
  }
  return false;
}

// Text that does not decode gives the empty string, so a caller cannot tell it from an empty
// value.
std::string percentDecoded(std::string_view s) {
  std::string out;
  return mv::queryUnescape(s, out) ? out : std::string();
}

// The first value of a query parameter; present tells whether it was there.
std::string queryValue(const std::string& query, std::string_view name, bool* present = nullptr) {
  std::string_view q = query;
  if (present) *present = false;
  while (!q.empty()) {
    std::size_t amp = q.find('&');
    std::string_view part = q.substr(0, amp);
    std::size_t eq = part.find('=');
    // Names are decoded before the comparison, so an escaped spelling matches too. In
    // since=5&page=2 the search for page drops since=5 in the first round and returns 2 in the
    // second; a bare page without = is present with an empty value.
    if (percentDecoded(part.substr(0, eq)) == name) {
      if (present) *present = true;
      return eq == std::string_view::npos ? std::string() : percentDecoded(part.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return {};
}

// Empty segments are dropped: /pair//abc/ gives pair and abc, and / gives an empty list, which
// route answers with 404.
std::vector<std::string> segments(std::string_view path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    out.emplace_back(path.substr(i, j - i));
    i = j;
  }
  return out;
}

// Parses a body: valid UTF-8, nesting within the limit; an empty body is {}.
bool parseBody(const std::string& body, json& out) {
  if (trim(body).empty()) {
    out = json::object();
    return true;
  }
  // Encoding and depth are checked on the raw text, before the parser builds anything from it.
  // With exceptions turned off, json::parse returns a discarded value on bad syntax, which becomes
  // false below.
  if (!validUtf8(body) || jsonDepth(body) > kMaxDepth) return false;
  out = json::parse(body, nullptr, false);
  return !out.is_discarded();
}

// A push in its plain form, read without building a document: one object
// with "baseRev" as digits, "put" as an object of texts and "del" as a list
// of texts, each at most once, every text ASCII without escapes, no id
// twice in "put". False for anything else, which then goes the general way
// (and gets its exact error there); the records are checked by the caller.
bool plainPush(std::string_view s, std::int64_t& baseRev, std::vector<std::pair<std::string, std::string>>& put,
               std::vector<std::string>& del) {
  // The one cursor shared by the lambdas below. A take that fails has moved it over white space at
  // most, so the caller can go on to try another character at the same place.
  std::size_t i = 0;
  auto space = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  };
  auto take = [&](char c) {
    space();
    if (i >= s.size() || s[i] != c) return false;
    ++i;
    return true;
  };
  auto peek = [&](char c) {
    space();
    return i < s.size() && s[i] == c;
  };
  // Hands out a view into s without copying. It gives up on a backslash, a control character or a
  // byte outside ASCII, so what stands between the quotes is the text itself and needs no
  // decoding.
  auto text = [&](std::string_view& out) {
    if (!take('"')) return false;
    std::size_t start = i;
    while (i < s.size() && s[i] != '"') {
      auto c = static_cast<unsigned char>(s[i]);
      if (c < 0x20 || c >= 0x80 || c == '\\') return false;
      ++i;
    }
    if (i >= s.size()) return false;
    out = s.substr(start, i - start);
    ++i;
    return true;
  };
  bool hasRev = false, hasPut = false, hasDel = false;
  put.clear();
  del.clear();
  if (!take('{')) return false;
  // An empty object lacks baseRev, so the general way gets it and words the error.
  if (peek('}')) return false;
  do {
    std::string_view key;
    if (!text(key) || !take(':')) return false;
    space();
    if (key == "baseRev" && !hasRev) {
      hasRev = true;
      std::size_t start = i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      std::string_view digits = s.substr(start, i - start);
      // JSON allows no leading zero: 0 passes, 07 does not. For 5.0 the digits end at the point,
      // neither a comma nor the closing brace follows, and the general way reads the number
      // instead.
      if (digits.empty() || (digits.size() > 1 && digits[0] == '0') || !parseCount(digits, baseRev)) return false;
    } else if (key == "put" && !hasPut) {
      hasPut = true;
      if (!take('{')) return false;
      // take tests and consumes in one step, so an empty object is finished here. Otherwise pairs
      // are read as long as a comma follows; after a trailing comma text finds no quote and the
      // whole form is refused.
      if (!take('}')) {
        do {
          std::string_view id, blob;
          if (!text(id) || !take(':') || !text(blob)) return false;
          put.emplace_back(std::string(id), std::string(blob));
        } while (take(','));
        if (!take('}')) return false;
      }
    } else if (key == "del" && !hasDel) {
      hasDel = true;
      if (!take('[')) return false;
      if (!take(']')) {
        do {
          std::string_view id;
          if (!text(id)) return false;
          del.emplace_back(id);
        } while (take(','));
        if (!take(']')) return false;
      }
    } else {
      return false;
    }
  } while (take(','));
  if (!take('}')) return false;
  space();
  // Only white space may follow the closing brace. put and del may be absent and then stay empty,
  // but baseRev is required.
  if (i != s.size() || !hasRev) return false;
  // The general way takes the last of ids given twice and goes in id order.
  std::sort(put.begin(), put.end());
  // After the sort equal ids are neighbours, so comparing each entry with the one before it is
  // enough to find a duplicate.
  for (std::size_t k = 1; k < put.size(); ++k) {
    if (put[k].first == put[k - 1].first) return false;
  }
  return true;
}

json itemJson(const GalleryItem& it) {
  // Tags lie in the item as JSON text. Text that does not parse, or holds something other than an
  // array, is shown as an empty list. The item's owner, a space hash, is left out of the result.
  json tags = json::parse(it.tags, nullptr, false);
  if (!tags.is_array()) tags = json::array();
  return {{"id", it.id},
          {"title", it.title},
          {"author", it.author},
          {"likes", it.likes},
          {"downloads", it.downloads},
          {"thumb", "/api/gallery/" + it.id + "/thumb.jpg"},
          {"status", it.status},
          {"created_at", it.createdAt},
          {"parts", it.parts},
          {"description", it.description},
          {"tags", tags},
          {"license", it.license}};
}

// A text member within [min, max] code points after trimming; absent gives
// the empty text.
bool textField(const json& body, const char* name, std::size_t min, std::size_t max, std::string& out) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) {
    out.clear();
  } else if (it->is_string()) {
    out = trim(it->get<std::string>());
  } else {
    return false;
  }
  // Length is counted in code points, so an accented letter costs one even where UTF-8 needs two
  // bytes. As absent and null both became the empty text, a min of 0 makes a field optional and a
  // min of 3 makes it required. A NUL inside is refused.
  std::size_t n = mv::codePoints(out);
  return n >= min && n <= max && out.find('\0') == std::string::npos;
}

}  // namespace

std::string errorJson(const std::string& message) { return dump(json{{"error", message}}); }

// Decided from method and path alone, because the HTTP layer needs the cap before it has read the
// body. A project travels as escaped JSON text within JSON, so the gallery cap lies above
// kMaxProjectChars.
std::size_t bodyCap(const std::string& method, const std::string& path) {
  if (method != "POST") return 1 * kMiB;
  if (path == "/records") return 64 * kMiB;
  if (path == "/share") return 48 * kMiB;
  if (path == "/gallery") return 40 * kMiB;
  if (path == "/report") return 4 * kMiB;
  if (path == "/telemetry") return 64 * 1024;
  return 1 * kMiB;
}

ApiReply Api::handle(const ApiRequest& req) {
  // Rates: per token for calls that carry one, else per address.
  std::string auth = req.authorization;
  bool hasToken = auth.rfind("Bearer ", 0) == 0 && auth.size() > 7;
  RateRule rule = hasToken ? kTokenRate : kAnonymousRate;
  // The prefixes keep the counters apart, so an address and a token hash cannot share one. The
  // token enters as its hash, which keeps the token itself out of the rate table.
  std::string key = hasToken ? "t:" + sha256Hex(auth.substr(7)) : "a:" + req.address;
  // The calls below replace both rule and key: they are counted by address even when a token comes
  // along, and do not use up the caller's ordinary allowance.
  if (req.method == "POST" && (req.path == "/link" || req.path == "/pair")) {
    rule = kLinkRate;
    key = "l:" + req.address;
  } else if (req.method == "POST" && req.path == "/report") {
    rule = kReportRate;
    key = "r:" + req.address;
  } else if (req.method == "POST" && req.path == "/telemetry") {
    rule = kTelemetryRate;
    key = "m:" + req.address;
  }
  int retry = 0;
  if (!rates_.take(key, rule, retry)) {
    ApiReply r = fail(429, text::kTooMany);
    // take passes the wait back through retry, and the client gets it as Retry-After.
    r.headers.emplace_back("Retry-After", std::to_string(retry));
    return r;
  }
  // An exception, for example from the store, ends as a general 500; its own message is kept out
  // of the reply.
  try {
    return route(req);
  } catch (const std::exception&) {
    return fail(500, text::kServerError);
  }
}

// The branches are tried from top to bottom and the last line answers what none of them took. One
// reading of the clock serves the whole call, so times compared or stored within it agree.
ApiReply Api::route(const ApiRequest& req) {
  const std::string& m = req.method;
  const std::vector<std::string> seg = segments(req.path);
  const std::int64_t now = clock_();

  // The space of the caller's token, when it names one.
  std::string space;
  // Tells a token that names no space from no token at all. The view of a gallery item answers the
  // first with 401 and treats the second as a visitor.
  bool tokenGiven = false;
  if (req.authorization.rfind("Bearer ", 0) == 0) {
    std::string token = req.authorization.substr(7);
    tokenGiven = true;
    if (keyShaped(token)) {
      // link creates a space under this same hash of the token, so the two places must go on
      // hashing alike or existing accounts would no longer be found.
      std::string hash = sha256Hex(token);
      if (store_.spaceExists(hash)) space = hash;
    }
  } else if (!req.authorization.empty()) {
    tokenGiven = true;
  }
  // True when the caller has no space, so it reads as the condition for the 401.
  auto needSpace = [&]() { return space.empty(); };
  auto methods = [&](std::initializer_list<const char*> allowed) {
    for (const char* a : allowed) {
      if (m == a) return true;
    }
    return false;
  };
  auto body = [&](json& out) { return parseBody(req.body, out) && out.is_object(); };
  // Both ways of reading a push end here, so they give the same replies for the same outcome.
  auto pushReply = [&](std::int64_t baseRev, const std::vector<std::pair<std::string, std::string>>& put,
                       const std::vector<std::string>& del) {
    std::int64_t rev = 0;
    switch (store_.push(space, baseRev, put, del, rev)) {
      case PushResult::ok:
        return reply(200, {{"rev", rev}});
      case PushResult::conflict:
        return fail(409, "Data na serveru se mezitím změnila.");
      // The space was there when the token was looked up, but another request may have deleted it
      // since; the caller then gets the 401 of an unknown key.
      case PushResult::noSpace:
        break;
    }
    return fail(401, text::kUnauthorized);
  };

  if (seg.empty()) return fail(404, text::kNotFound);
  const std::string& head = seg[0];

  // ---- sync
  if (head == "link" && seg.size() == 1) {
    if (!methods({"POST"})) return fail(405, text::kMethod);
    json b;
    if (!body(b)) return fail(400, text::kBadJson);
    auto t = b.find("token");
    if (t == b.end() || !t->is_string() || !keyShaped(t->get<std::string>())) {
      return fail(400, "Neplatný přihlašovací token.");
    }
    if (store_.createSpace(sha256Hex(t->get<std::string>()), now)) return reply(201, {{"created", true}});
    return fail(409, "Účet už existuje.");
  }
  if (head == "records" && seg.size() == 1) {
    if (!methods({"GET", "POST"})) return fail(405, text::kMethod);
    if (needSpace()) return fail(401, text::kUnauthorized);
    if (m == "GET") {
      bool present = false;
      std::int64_t since = 0;
      std::string s = queryValue(req.query, "since", &present);
      // since has to be given even for a first sync, as since=0; a missing or empty value is
      // refused rather than taken as 0.
      if (!present || !parseCount(s, since)) return fail(400, "Parametr since musí být celé číslo od 0.");
      RecordChanges ch;
      if (!store_.changes(space, since, ch)) return fail(401, text::kUnauthorized);
      json changes = json::object();
      // A changed id without a blob goes out as null, which keeps it apart from an id that is not
      // in the list at all.
      for (auto& [id, blob] : ch.changes) changes[id] = blob ? json(*blob) : json(nullptr);
      json out{{"rev", ch.rev}, {"changes", std::move(changes)}};
      if (ch.full) out["full"] = true;
      return reply(200, out);
    }
    std::int64_t baseRev = 0;
    std::vector<std::pair<std::string, std::string>> put;
    std::vector<std::string> del;
    // One set serves both lists. An id in del that is also in put, or twice in del, is refused
    // because its insert reports that it was already there.
    std::set<std::string> seen;
    if (plainPush(req.body, baseRev, put, del)) {
      for (const auto& [id, blob] : put) {
        if (!recordId(id) || !isBase64(blob)) return fail(400, "Neplatný záznam synchronizace.");
        seen.insert(id);
      }
      for (const auto& id : del) {
        if (!recordId(id) || !seen.insert(id).second) return fail(400, "Neplatný identifikátor záznamu.");
      }
      return pushReply(baseRev, put, del);
    }
    // plainPush may have given up halfway with records already taken over, so both lists start
    // again empty.
    put.clear();
    del.clear();
    json b;
    if (!body(b)) return fail(400, text::kBadJson);
    for (auto& [k, v] : b.items()) {
      if (k != "baseRev" && k != "put" && k != "del") return fail(400, "Neznámá položka požadavku: " + k + ".");
    }
    if (!b.contains("baseRev") || !jsonCount(b["baseRev"], baseRev)) {
      return fail(400, "baseRev musí být celé číslo od 0.");
    }
    if (b.contains("put")) {
      if (!b["put"].is_object()) return fail(400, "put musí být objekt.");
      for (auto& [id, blob] : b["put"].items()) {
        if (!recordId(id) || !blob.is_string() || !isBase64(blob.get_ref<const std::string&>())) {
          return fail(400, "Neplatný záznam synchronizace.");
        }
        seen.insert(id);
        put.emplace_back(id, blob.get<std::string>());
      }
    }
    if (b.contains("del")) {
      if (!b["del"].is_array()) return fail(400, "del musí být seznam.");
      for (auto& id : b["del"]) {
        if (!id.is_string() || !recordId(id.get_ref<const std::string&>()) ||
            !seen.insert(id.get<std::string>()).second) {
          return fail(400, "Neplatný identifikátor záznamu.");
        }
        del.push_back(id.get<std::string>());
      }
    }
    return pushReply(baseRev, put, del);
  }
  if (head == "account" && seg.size() == 1) {
    if (!methods({"DELETE"})) return fail(405, text::kMethod);
    // The order matters: without a space the condition is already true and deleteSpace is not
    // called.
    if (needSpace() || !store_.deleteSpace(space)) return fail(401, text::kUnauthorized);
    return reply(200, {{"deleted", true}});
  }

  // ---- pairing
  if (head == "pair" && seg.size() == 1) {
    if (!methods({"POST"})) return fail(405, text::kMethod);
    json b;
    if (!body(b)) return fail(400, text::kBadJson);
    // Opening a pairing asks for no token; the one who answers it is the side that must have a
    // space.
    std::string id = randomId(16);
    // The store gets the moment of expiry in milliseconds, the client the remaining seconds:
    // 300000 ms become 300.
    store_.createPair(id, now + options_.pairTtlMs);
    return reply(201, {{"id", id}, {"expiresIn", options_.pairTtlMs / 1000}});
  }
  if (head == "pair" && seg.size() == 2) {
    if (!methods({"GET", "POST"})) return fail(405, text::kMethod);
    const std::string& id = seg[1];
    const char* expired = "Párování vypršelo nebo neexistuje.";
    if (m == "GET") {
      // Reading asks for no token either, the id is enough. A malformed id gets the same 404 as an
      // unknown one, without a call to the store.
      if (!pairId(id)) return fail(404, expired);
      std::string pk, blob;
      switch (store_.readPair(id, now, pk, blob)) {
        case PairState::unknown:
          return fail(404, expired);
        case PairState::pending:
          return reply(202, {{"status", "pending"}});
        case PairState::answered:
          return reply(200, {{"pk", pk}, {"blob", blob}});
      }
    }
    if (needSpace()) return fail(401, text::kUnauthorized);
    if (!pairId(id)) return fail(404, expired);
    json b;
    if (!body(b)) return fail(400, text::kBadJson);
    auto pk = b.find("pk"), blob = b.find("blob");
    // The iterator is compared with the end before it is read, so a missing member is refused like
    // one of the wrong type. max bounds the text as sent, not the bytes it encodes.
    auto ok = [](json::iterator it, const json& j, std::size_t max) {
      if (it == j.end() || !it->is_string()) return false;
      const auto& s = it->get_ref<const std::string&>();
      return !s.empty() && s.size() <= max && isBase64Url(s);
    };
    if (!ok(pk, b, 100) || !ok(blob, b, 4096)) return fail(400, "Neplatná odpověď párování.");
    switch (store_.answerPair(id, now, space, pk->get<std::string>(), blob->get<std::string>())) {
      case PairAnswer::ok:
        return reply(200, {{"ok", true}});
      case PairAnswer::unknown:
        return fail(404, expired);
      case PairAnswer::taken:
        return fail(409, "Na tohle párování už někdo odpověděl.");
    }
  }

  // ---- share links
  if (head == "share" && seg.size() == 1) {
    if (!methods({"POST"})) return fail(405, text::kMethod);
    if (needSpace()) return fail(401, text::kUnauthorized);
    json b;
    if (!body(b)) return fail(400, text::kBadJson);
    auto blob = b.find("blob");
    if (blob == b.end() || !blob->is_string() || blob->get_ref<const std::string&>().empty() ||
        !isBase64(blob->get_ref<const std::string&>())) {
      return fail(400, "Neplatná data sdílení.");
    }
    std::string id = randomId(16);
    store_.createShare(id, space, blob->get<std::string>(), now);
    return reply(201, {{"id", id}});
  }
  if (head == "share" && seg.size() == 2) {
    if (!methods({"GET"})) return fail(405, text::kMethod);
    const char* gone = "Odkaz neexistuje nebo vypršel.";
    if (!pairId(seg[1])) return fail(404, gone);
    // The store is given the oldest creation time that still counts, which is now minus the sixty
    // days. The age is judged at reading time, so a change of kShareLifeMs also affects links made
    // before it.
    auto blob = store_.readShare(seg[1], now - kShareLifeMs);
    if (!blob) return fail(404, gone);
    return reply(200, {{"blob", *blob}});
  }

  // ---- gallery
  if (head == "gallery") {
    const char* missing = "Model v galerii není.";
    if (seg.size() == 1) {
      if (!methods({"GET", "POST"})) return fail(405, text::kMethod);
      if (m == "GET") {
        GalleryQuery q;
        std::string sort = queryValue(req.query, "sort");
        if (!sort.empty() && sort != "new" && sort != "popular" && sort != "likes") {
          return fail(400, "Neznámé řazení galerie.");
        }
        if (!sort.empty()) q.sort = sort;
        bool hasPage = false;
        std::string pageText = queryValue(req.query, "page", &hasPage);
        std::int64_t page = 0;
        // Pages count from 0, and an empty page means 0. The upper bound keeps the offset small:
        // page 100000 starts at item 2400000.
        if (hasPage && !pageText.empty() && (!parseCount(pageText, page) || page > 100000)) {
          return fail(400, "Neplatné číslo stránky.");
        }
        std::string search = queryValue(req.query, "q");
        if (!validUtf8(search)) return fail(400, text::kBadRequest);
        // The search is cut to 60 code points, not bytes, so the cut cannot split a character.
        // Folding comes before the split into words, and an item's search text is folded by the
        // same function when it is published.
        for (auto& w : words(foldText(mv::firstCodePoints(search, 60)))) q.words.push_back(w);
        // Page 2, for example, skips 48 items.
        q.offset = page * static_cast<std::int64_t>(kPageSize);
        q.limit = kPageSize;
        bool more = false;
        json items = json::array();
        for (auto& it : store_.listPublic(q, more)) items.push_back(itemJson(it));
        return reply(200, {{"items", items}, {"more", more}});
      }
      if (needSpace()) return fail(401, text::kUnauthorized);
      json b;
      if (!body(b)) return fail(400, text::kBadJson);
      GalleryItem it;
      if (!textField(b, "title", 3, 80, it.title)) return fail(400, "Název musí mít 3 až 80 znaků.");
      if (!textField(b, "description", 0, 2000, it.description)) return fail(400, "Popis může mít nejvýš 2000 znaků.");
      if (!textField(b, "author", 0, 64, it.author)) return fail(400, "Neplatné jméno autora.");
      if (it.author.empty()) it.author = "Anonym";
      json tags = json::array();
      if (b.contains("tags") && !b["tags"].is_null()) {
        if (!b["tags"].is_array() || b["tags"].size() > 8) return fail(400, "Nejvýš 8 štítků.");
        for (auto& t : b["tags"]) {
          if (!t.is_string()) return fail(400, "Štítky musí být texty.");
          std::string tag = trim(t.get<std::string>());
          if (tag.empty() || mv::codePoints(tag) > 24 || tag.find('\0') != std::string::npos) {
            return fail(400, "Štítek může mít nejvýš 24 znaků.");
          }
          tags.push_back(tag);
        }
      }
      // Kept as JSON text, the form that itemJson parses back.
      it.tags = dump(tags);
      auto lic = b.find("license");
      if (lic == b.end() || !lic->is_string() ||
          std::find(std::begin(kLicenses), std::end(kLicenses), lic->get<std::string>()) == std::end(kLicenses)) {
        return fail(400, "Neznámá licence.");
      }
      it.license = lic->get<std::string>();
      auto proj = b.find("project");
      if (proj == b.end() || !proj->is_string() || mv::codePoints(proj->get_ref<const std::string&>()) > kMaxProjectChars) {
        return fail(400, "Projekt chybí nebo je příliš velký.");
      }
      // project is a text that itself holds JSON, so it needs a second parse. The result must be
      // an object with an array named bodies.
      json project = json::parse(proj->get_ref<const std::string&>(), nullptr, false);
      if (project.is_discarded() || !project.is_object() || !project.contains("bodies") ||
          !project["bodies"].is_array()) {
        return fail(400, "Soubor není platný projekt Morvanel.");
      }
      // The parsed project is stored, not the text as sent, so its top-level comments are gone
      // before anyone else can load it.
      project.erase("comments");
      it.parts = static_cast<std::int64_t>(project["bodies"].size());
      auto thumb = b.find("thumb");
      const std::string prefix = "data:image/jpeg;base64,";
      std::string picture;
      // The tests depend on their order: the prefix must match before it is cut off, and the
      // picture must have three bytes before its JPEG signature is compared. The size limit
      // applies to the decoded picture.
      if (thumb == b.end() || !thumb->is_string() || thumb->get_ref<const std::string&>().rfind(prefix, 0) != 0 ||
          !decodeBase64(std::string_view(thumb->get_ref<const std::string&>()).substr(prefix.size()), picture) ||
          picture.size() < 3 || picture.size() > kMaxThumbBytes ||
          picture.compare(0, 3, "\xFF\xD8\xFF") != 0) {
        return fail(400, "Náhled musí být obrázek JPEG do 512 KiB.");
      }
      it.id = randomId(16);
      it.owner = space;
      it.status = options_.autoApprove ? "public" : "pending";
      it.createdAt = now;
      std::string search = foldText(it.title + " " + it.description);
      for (auto& t : tags) search += " " + foldText(t.get<std::string>());
      store_.addItem(it, search, project.dump(2, ' ', false, json::error_handler_t::replace), picture);
      return reply(201, {{"id", it.id}, {"status", it.status}});
    }
    // Has to come before the id check, which would refuse this word for its length.
    if (seg.size() == 2 && seg[1] == "mine") {
      if (!methods({"GET"})) return fail(405, text::kMethod);
      if (needSpace()) return fail(401, text::kUnauthorized);
      json items = json::array();
      for (auto& it : store_.listOwned(space)) items.push_back(itemJson(it));
      return reply(200, {{"items", items}});
    }
    if (seg.size() < 2 || seg.size() > 3 || !pairId(seg[1])) return fail(404, missing);
    const std::string& id = seg[1];
    // Loads the item into it and tells whether the caller may see it: anyone when it is public,
    // otherwise its owner. The test for an empty space keeps a visitor from being compared with
    // the owner. After false, callers answer 404, so a hidden item looks like a missing one.
    auto visible = [&](std::optional<GalleryItem>& it) {
      it = store_.item(id);
      return it && (it->status == "public" || (!space.empty() && it->owner == space));
    };
    std::optional<GalleryItem> it;
    if (seg.size() == 2) {
      if (!methods({"GET", "DELETE"})) return fail(405, text::kMethod);
      if (m == "DELETE") {
        if (needSpace()) return fail(401, text::kUnauthorized);
        // The store gets the space along with the id, and a refusal is answered as if the item did
        // not exist.
        if (!store_.deleteItem(id, space)) return fail(404, missing);
        return reply(200, {{"deleted", true}});
      }
      // A client whose key is no longer known learns it here, instead of being served quietly as a
      // visitor.
      if (tokenGiven && space.empty()) return fail(401, text::kUnauthorized);
      if (!visible(it)) return fail(404, missing);
      auto project = store_.project(id);
      if (!project) return fail(404, missing);
      // Loading one's own item is not counted. The copy in it was read before the count, so it is
      // raised by hand to let the reply include this download.
      if (it->owner != space) {
        store_.countDownload(id);
        ++it->downloads;
      }
      json out = itemJson(*it);
      out["project"] = *project;
      return reply(200, out);
    }
    const std::string& action = seg[2];
    if (action == "thumb.jpg") {
      if (!methods({"GET"})) return fail(405, text::kMethod);
      if (!visible(it)) return fail(404, missing);
      auto picture = store_.thumb(id);
      if (!picture) return fail(404, missing);
      ApiReply r{200, "image/jpeg", std::move(*picture), {}};
      // Keeps the browser from guessing another type for bytes that a user uploaded.
      r.headers.emplace_back("X-Content-Type-Options", "nosniff");
      return r;
    }
    if (action == "like") {
      if (!methods({"POST"})) return fail(405, text::kMethod);
      if (needSpace()) return fail(401, text::kUnauthorized);
      if (!visible(it)) return fail(404, missing);
      std::int64_t likes = 0;
      bool liked = false;
      store_.toggleLike(id, space, likes, liked);
      return reply(200, {{"likes", likes}, {"liked", liked}});
    }
    if (action == "report") {
      if (!methods({"POST"})) return fail(405, text::kMethod);
      if (!visible(it)) return fail(404, missing);
      // No token is needed to report an item; the client's address goes to the store with the id.
      store_.report(id, req.address);
      return reply(200, {{"ok", true}});
    }
    return fail(404, text::kNotFound);
  }

  // ---- telemetry and problem reports
  if (head == "telemetry" && seg.size() == 1) {
    if (!methods({"POST"})) return fail(405, text::kMethod);
    json b;
    if (!body(b)) return fail(400, text::kBadJson);
    auto events = b.find("events");
    if (events == b.end() || !events->is_array() || events->size() > 25) {
      return fail(400, "Dávka telemetrie musí mít nejvýš 25 záznamů.");
    }
    // The whole body is stored, not just events, so other members the client sent are kept as
    // well.
    store_.addTelemetry(dump(b), now);
    return noContent();
  }
  if (head == "report" && seg.size() == 1) {
    if (!methods({"POST"})) return fail(405, text::kMethod);
    json b;
    if (!body(b)) return fail(400, text::kBadJson);
    std::string t;
    // t is used for the length check only; what gets stored below is the body as parsed, with the
    // text untrimmed.
    if (!textField(b, "text", 5, 4000, t)) return fail(400, "Popis problému musí mít 5 až 4000 znaků.");
    auto image = b.find("image");
    if (image != b.end() && !image->is_null() &&
        (!image->is_string() || image->get_ref<const std::string&>().size() > kMaxReportImage)) {
      return fail(400, "Obrázek hlášení je příliš velký.");
    }
    std::int64_t id = store_.addReport(dump(b), now);
    return reply(201, {{"id", id}});
  }
  return fail(404, text::kNotFound);
}

}  // namespace svc
