#include "settings/token_store.hpp"

#include "base/strings.hpp"
#include "settings/config.hpp"
#include "sys/credentials.hpp"

namespace tavro {
namespace {

constexpr size_t kLongestToken = 4096;

// The store's entry for this API address.
Result<std::string> entryName(app& a) {
  return a.apiURL();
}

Error signInAgain(Error e) {
  return withHint(e, {"Masuk lagi: tavro login (atau tavro login --store file).",
                      "Sign in again: tavro login (or tavro login --store file)."});
}

std::string storeName(const app& a) {
  auto name = sys::credentialStoreName();
  return a.t(name.id, name.en);
}

bool looksLikeToken(const std::string& text) {
  return !text.empty() && text.size() <= kLongestToken && terminalSafe(text) == text &&
         text.find_first_of(" \t\r\n") == std::string::npos;
}

}  // namespace

Result<TokenStore> tokenStoreNamed(const std::string& value) {
  std::string v = toLowerASCII(trimSpace(value));
  if (v == "file") return TokenStore::File;
  if (v == "system") return TokenStore::System;
  return fail(usageErrf<std::string>({"penyimpanan token harus file atau system, bukan %s",
                                      "the token store must be file or system, not %s"},
                                     value));
}

Result<TokenStore> currentTokenStore(app& a) {
  auto c = a.config();
  if (!c) return fail(c.error());
  return (*c)->TokenStore == "system" ? TokenStore::System : TokenStore::File;
}

std::string tokenStoreLabel(const app& a, TokenStore store) {
  if (store == TokenStore::System) return storeName(a);
  return a.tf<std::string>({"file %s", "the file %s"}, a.cfgPath);
}

Result<std::string> savedToken(app& a) {
  auto c = a.config();
  if (!c) return fail(c.error());
  if ((*c)->TokenStore != "system") return (*c)->Token;
  auto name = entryName(a);
  if (!name) return fail(name.error());
  const std::string store = storeName(a);
  auto read = sys::readCredential(a.ctx, *name);
  if (!read) {
    return fail(signInAgain(errf({"token tidak bisa dibaca dari %s: %s", "cannot read the token from %s: %s"},
                                 store, read.error().text())));
  }
  if (!*read && sys::credentialLocked(a.ctx, *name)) {
    return fail(withHint(errf({"%s terkunci, jadi token untuk %s tidak bisa dibaca",
                               "%s is locked, so the token for %s cannot be read"},
                              store, *name),
                         {"Buka kuncinya (masuk ke desktop, atau buka keyring-nya) lalu coba lagi; atau "
                          "masuk lagi: tavro login --store file.",
                          "Unlock it (sign in to the desktop, or unlock its keyring) and try again; or sign "
                          "in again: tavro login --store file."}));
  }
  if (!*read)
    return fail(signInAgain(
        errf({"tidak ada token untuk %s di %s", "there is no token for %s in %s"}, *name, store)));
  std::string token = trimSpace(**read);
  if (!looksLikeToken(token)) {
    return fail(signInAgain(
        errf({"isi %s untuk %s bukan token", "what %s holds for %s is not a token"}, store, *name)));
  }
  return token;
}

Error saveToken(app& a, TokenStore store, const std::string& token) {
  auto c = a.config();
  if (!c) return c.error();
  Config& cfg = **c;
  auto name = entryName(a);
  if (!name) return name.error();
  const bool wasSystem = cfg.TokenStore == "system";
  if (store == TokenStore::System) {
    if (Error e = sys::writeCredential(a.ctx, *name, token)) {
      return withHint(errf({"token tidak bisa disimpan di %s: %s", "cannot save the token in %s: %s"},
                           storeName(a), e.text()),
                      {"Coba lagi, atau simpan di file konfigurasi: tavro login --store file.",
                       "Try again, or keep it in the configuration file: tavro login --store file."});
    }
    cfg.Token.clear();
    cfg.TokenStore = "system";
    return a.saveConfig();
  }
  cfg.Token = token;
  cfg.TokenStore.clear();
  if (Error e = a.saveConfig()) return e;
  // Moved back to the file: the store keeps no copy, or says that it still holds one.
  if (wasSystem) {
    if (Error e = sys::deleteCredential(a.ctx, *name)) {
      a.note({"Catatan: salinan token di %s tidak bisa dihapus: %s",
              "Note: the copy of the token in %s could not be removed: %s"},
             storeName(a), e.text());
    }
  }
  return {};
}

Result<bool> removeSavedToken(app& a) {
  auto c = a.config();
  if (!c) return fail(c.error());
  Config& cfg = **c;
  if (cfg.TokenStore == "system") {
    auto name = entryName(a);
    if (!name) return fail(name.error());
    auto held = sys::readCredential(a.ctx, *name);
    if (Error e = sys::deleteCredential(a.ctx, *name)) {
      return fail(errf({"token tidak bisa dihapus dari %s: %s", "cannot remove the token from %s: %s"},
                       storeName(a), e.text()));
    }
    cfg.TokenStore.clear();
    cfg.Token.clear();
    if (Error e = a.saveConfig()) return fail(e);
    return held && *held;
  }
  if (cfg.Token.empty()) return false;
  cfg.Token.clear();
  if (Error e = a.saveConfig()) return fail(e);
  return true;
}

}  // namespace tavro
