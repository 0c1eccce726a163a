#include "files/webdav/webdav_protocol.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "console/percent_encoding.h"

namespace rimo {
namespace {

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// A plain decimal number, the whole of `text` but its blanks.
std::optional<std::uint64_t> plainNumber(std::string_view text, std::errc& error) {
  const std::string_view digits = trimmed(text);
  std::uint64_t number = 0;
  const auto [end, code] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  error = code;
  if (code != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return number;
}

std::optional<std::uint64_t> plainNumber(std::string_view text) {
  std::errc error{};
  return plainNumber(text, error);
}

// A coded URL's token: what lies between '<' and '>', or the whole text.
std::string_view withoutAngles(std::string_view text) {
  text = trimmed(text);
  if (text.size() >= 2 && text.front() == '<' && text.back() == '>') {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

// RFC 4918 tokens are absolute URIs: printable ASCII with no blank, and none
// of the characters that would end an If or Lock-Token header early.
bool soundToken(std::string_view token) {
  if (token.empty() || token.size() > kMaxLockTokenBytes) return false;
  return std::all_of(token.begin(), token.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 32 && byte < 127 && c != '<' && c != '>' && c != '(' && c != ')' && c != '"';
  });
}

// The text of the first element named `local` (in any namespace prefix)
// inside `xml` from `from` on; npos-safe.
std::optional<std::string_view> elementText(std::string_view xml, std::string_view local,
                                            std::size_t from, std::size_t& end) {
  while (from < xml.size()) {
    const std::size_t open = xml.find('<', from);
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = xml.find('>', open);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view tag = xml.substr(open + 1, close - open - 1);
    from = close + 1;
    if (tag.empty() || tag.front() == '/' || tag.front() == '?' || tag.front() == '!') continue;
    tag = tag.substr(0, tag.find_first_of(" \t\r\n/"));
    const std::size_t colon = tag.find(':');
    if (colon != std::string_view::npos) tag = tag.substr(colon + 1);
    if (!equalIgnoringAsciiCase(tag, local) || xml[close - 1] == '/') continue;
    const std::size_t stop = xml.find('<', from);
    if (stop == std::string_view::npos) return std::nullopt;
    end = stop;
    return xml.substr(from, stop - from);
  }
  return std::nullopt;
}

}  // namespace

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Not std::tolower: a locale's own case pairs are not HTTP's.
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::string_view> headerValue(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equalIgnoringAsciiCase(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> lockTokenOf(const HttpResponse& response) {
  if (const auto header = headerValue(response.headers, "Lock-Token")) {
    const std::string_view token = withoutAngles(*header);
    if (soundToken(token)) return std::string(token);
  }
  const std::string_view xml = std::string_view(response.body)
                                   .substr(0, std::min(response.body.size(), kMaxLockAnswerBytes));
  std::size_t end = 0;
  if (!elementText(xml, "locktoken", 0, end)) return std::nullopt;
  // The href inside the locktoken element, which starts where its own
  // leading text ends.
  std::size_t hrefEnd = 0;
  const auto href = elementText(xml, "href", end, hrefEnd);
  if (!href) return std::nullopt;
  const std::string_view token = withoutAngles(*href);
  if (!soundToken(token)) return std::nullopt;
  return std::string(token);
}

bool bodyMatchesLength(const HttpResponse& response) {
  const auto declared = headerValue(response.headers, "Content-Length");
  if (!declared) return true;
  return plainNumber(*declared) == response.body.size();
}

bool serverPutsAtomically(const HttpResponse& response) {
  const auto server = headerValue(response.headers, "Server");
  if (!server) return false;
  const std::string_view name = trimmed(*server);
  constexpr std::array<std::string_view, 3> kAtomic = {"Apache", "nginx", "lighttpd"};
  return std::any_of(kAtomic.begin(), kAtomic.end(), [&](std::string_view known) {
    if (name.size() < known.size() ||
        !equalIgnoringAsciiCase(name.substr(0, known.size()), known)) {
      return false;
    }
    // "Apache", "Apache/2.4.57 (Debian)", not "ApacheLike".
    return name.size() == known.size() || name[known.size()] == '/' || name[known.size()] == ' ';
  });
}

FailureNumber failureOfStatus(int status) {
  switch (status) {
    case 401:  // no login, or a wrong one
    case 403:  // the login may not write here
    case 412:  // our lock was lost meanwhile
    case 423:  // locked by another save beyond the wait
      return FailureNumber::permissionDenied;
    case 404:
    case 410:
      return FailureNumber::fileNotFound;
    case 409:  // the folder itself is missing
      return FailureNumber::pathNotFound;
    case 413:  // the server takes no file this large
    case 507:
      return FailureNumber::diskFull;
    default:
      return FailureNumber::deviceIoError;
  }
}

std::string_view lockRequestBody() {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/></D:lockscope>"
         "<D:locktype><D:write/></D:locktype><D:owner>rimo</D:owner></D:lockinfo>\n";
}

std::string urlInFolder(const std::string& folder, std::string_view name) {
  std::string url = folder;
  if (url.empty() || url.back() != '/') url += '/';
  url += name;
  return url;
}

std::string withoutCredentials(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const std::size_t hostStart = scheme + 3;
  const std::size_t hostEnd = url.find('/', hostStart);
  const std::string_view authority = url.substr(hostStart, hostEnd - hostStart);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string clean(url.substr(0, hostStart));
  clean += url.substr(hostStart + at + 1);
  return clean;
}

std::string_view reasonOfStatus(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Content Too Large";
    case 423:
      return "Locked";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 507:
      return "Insufficient Storage";
    default:
      return {};
  }
}

std::string_view hintOfStatus(int status) {
  switch (status) {
    case 401:
      return "no login or a wrong one: see ~/.netrc";
    case 403:
      return "this login may not write in the folder";
    case 404:
      return "no such file or folder on the server";
    case 405:
      return "the folder does not take this method: is WebDAV on for it?";
    case 409:
      return "the folder does not exist on the server";
    case 423:
      return "another save held the file's lock all the wait; a lock left by a crash ends at its "
             "time-out";
    case 507:
      return "the server's disk is full";
    default:
      return {};
  }
}

bool declaredLengthOver(std::string_view contentLength, std::uint64_t maxBytes) {
  std::errc error{};
  const std::optional<std::uint64_t> length = plainNumber(contentLength, error);
  // A number too large to hold is over any cap.
  if (error == std::errc::result_out_of_range) return true;
  return length && *length > maxBytes;
}

std::optional<std::uint64_t> completeLengthOf(std::string_view contentRange) {
  const std::size_t slash = contentRange.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return plainNumber(contentRange.substr(slash + 1));
}

std::string folderAddress(const std::string& folder) {
  return percentEncoded(withoutCredentials(urlInFolder(folder, "")), [](unsigned char byte) {
    return byte > ' ' && byte < 127 && byte != ',' && byte != '"';
  });
}

std::optional<std::string> settingOf(std::string_view configText, std::string_view key) {
  std::optional<std::string> setting;
  while (!configText.empty()) {
    const std::size_t newline = configText.find('\n');
    const std::string_view line = trimmed(configText.substr(0, newline));
    configText = newline == std::string_view::npos ? "" : configText.substr(newline + 1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != key) continue;
    const std::string_view value = trimmed(line.substr(equals + 1));
    setting = value.empty() ? std::nullopt : std::optional(std::string(value));
  }
  return setting;
}

std::optional<std::string> sharedScoresSetting(std::string_view configText) {
  return settingOf(configText, "shared-scores");
}

}  // namespace rimo
