#include "deploy/secrets.hpp"

#include <array>
#include <cctype>
#include <optional>
#include <string_view>

#include "base/glob.hpp"
#include "base/strings.hpp"
#include "sys/files.hpp"

namespace tavro {
namespace {

// Private keys are a few KiB; credential files are small too. Larger files are judged by name.
constexpr int64_t kMaxReadBytes = 16 << 10;

constexpr std::array kKeyNames = {"id_rsa", "id_dsa", "id_ecdsa", "id_ed25519"};
constexpr std::array kKeyPatterns = {"*.pem", "*.key", "*.p12", "*.pfx", "*.jks"};
constexpr std::array kCredentialNames = {".netrc", ".git-credentials", "credentials.json"};
constexpr std::array kCredentialPaths = {".aws/credentials", ".docker/config.json"};
// Env files the defaults (".env*") do not already leave out.
constexpr std::array kEnvPatterns = {"*.env", "env.*", "secrets.*"};

bool matchesAny(const auto& patterns, std::string_view name) {
  for (std::string_view p : patterns)
    if (auto m = globMatch(p, name); m && *m) return true;
  return false;
}

// Whether `rel` is `tail` or ends with "/" + `tail`.
bool endsWithPath(std::string_view rel, std::string_view tail) {
  return rel == tail ||
         (rel.size() > tail.size() && rel.ends_with(tail) && rel[rel.size() - tail.size() - 1] == '/');
}

// A process's memory dump ("core", "core.<pid>"): it holds whatever the process held, a token
// included, and is too large to read through.
bool isCoreDump(std::string_view base) {
  if (base == "core") return true;
  return base.starts_with("core.") && base.size() > 5 &&
         base.substr(5).find_first_not_of("0123456789") == std::string_view::npos;
}

bool byName(const std::string& rel, std::string_view base) {
  if (isCoreDump(base)) return true;
  for (std::string_view n : kKeyNames)
    if (base == n) return true;
  for (std::string_view n : kCredentialNames)
    if (base == n) return true;
  for (std::string_view p : kCredentialPaths)
    if (endsWithPath(rel, p)) return true;
  return matchesAny(kKeyPatterns, base) || matchesAny(kEnvPatterns, base) || base.ends_with(".tfstate");
}

// The text of a small file; nothing when it is larger or cannot be read.
std::optional<std::string> smallFileText(const Context& ctx, const srcFile& f) {
  if (f.size > kMaxReadBytes) return std::nullopt;
  auto text = sys::readFile(f.abs, kMaxReadBytes, ctx);
  if (!text) return std::nullopt;
  return *text;
}

// "-----BEGIN RSA PRIVATE KEY-----", "-----BEGIN OPENSSH PRIVATE KEY-----", … on the first line.
bool startsWithPrivateKey(std::string_view text) {
  std::string first = trimSpace(text.substr(0, text.find('\n')));
  return first.starts_with("-----BEGIN ") && first.ends_with("PRIVATE KEY-----");
}

// An .npmrc or .pypirc counts when it holds a token or a password.
bool holdsCredentials(std::string_view text) {
  std::string lower = toLowerASCII(text);
  for (std::string_view key : {"_auth", "password", "token"})  // "_authToken" included
    if (lower.find(key) != std::string::npos) return true;
  return false;
}

// "tavro_pat_" and a token's characters; a placeholder of one repeated character ("tavro_pat_xxxxxxxx"
// in a README) is not one.
bool holdsTavroToken(std::string_view text) {
  constexpr std::string_view kPrefix = "tavro_pat_";
  constexpr size_t kShortest = 8;
  for (size_t at = text.find(kPrefix); at != std::string_view::npos; at = text.find(kPrefix, at + 1)) {
    std::string_view rest = text.substr(at + kPrefix.size());
    size_t n = 0;
    while (n < rest.size() &&
           (std::isalnum(static_cast<unsigned char>(rest[n])) || rest[n] == '_' || rest[n] == '-'))
      ++n;
    std::string_view body = rest.substr(0, n);
    if (n >= kShortest && body.find_first_not_of(body.front()) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> secretLooking(const Context& ctx, const std::vector<srcFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) {
    if (ctx.err()) break;
    std::string_view base = std::string_view(f.rel).substr(f.rel.rfind('/') + 1);
    if (byName(f.rel, base)) {
      out.push_back(f.rel);
    } else if (base == ".npmrc" || base == ".pypirc") {
      // One that cannot be read is named all the same: better a warning too many.
      auto text = smallFileText(ctx, f);
      if (!text || holdsCredentials(*text)) out.push_back(f.rel);
    } else if (f.size > 0 && f.size <= kMaxReadBytes) {
      // A key begins with its armour; a token (a copy of tavro's configuration) may be anywhere.
      auto text = smallFileText(ctx, f);
      if (text && (startsWithPrivateKey(*text) || holdsTavroToken(*text))) out.push_back(f.rel);
    }
  }
  return out;
}

std::string ignoreLineFor(const std::string& rel) {
  std::string line = "/";  // anchored: this file, not every file of its name
  std::string_view rest = rel;
  // Blanks at the end are escaped: the ignore file's reader drops unescaped ones.
  const size_t blanksFrom = rel.size() - trailingSpaceBytes(rel);
  while (!rest.empty()) {
    Rune r = decodeRune(rest);
    char c = rest.front();
    const bool trailingBlank = rel.size() - rest.size() >= blanksFrom;
    if (!r.valid || isControlRune(r.value)) {
      line += '?';  // matches that one character, and keeps the terminal and the line intact
    } else {
      if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\' || trailingBlank) line += '\\';
      line.append(rest.substr(0, r.width));
    }
    rest.remove_prefix(r.width);
  }
  return line;
}

}  // namespace tavro
