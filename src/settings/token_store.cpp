/*
 * Keeps the login token in one of two places, the configuration file or the system's credential
 * store, and moves or removes it. The configuration's TokenStore says which place counts: "system"
 * sends savedToken to the store entry named by entryName, anything else to the Token field. The
 * two places cannot be changed in one step, so saveToken writes the new copy first, then the
 * configuration that points to it, and deletes the old copy last.
 */
#include "settings/token_store.hpp"

#include "base/strings.hpp"
#include "settings/config.hpp"
#include "sys/credentials.hpp"

namespace tavro {
namespace {

// In bytes and inclusive: 4096 passes, 4097 does not.
constexpr size_t kLongestToken = 4096;

// The store's entry: named by the address the configuration saves (the one login signed in to),
// not by this run's, so that a run with another TAVROHUB_API_URL reads, moves and removes the same
// entry as every other.
std::string entryName(const Config& c) {
  // Normalizing makes addresses that differ only in a trailing slash share an entry. An address
  // that does not parse is used as it stands, so there is still a name to look up.
  auto address = normalizeAPIURL(c.APIURL.empty() ? kDefaultAPIURL : c.APIURL);
  return address ? *address : c.APIURL;
}

Error signInAgain(Error e) {
  return withHint(e, {"Masuk lagi: tavro login (atau tavro login --store file).",
                      "Sign in again: tavro login (or tavro login --store file)."});
}

std::string storeName(const app& a) {
  auto name = sys::credentialStoreName();
  return std::string(a.lang == Language::English ? name.en : name.id);
}

// Tests the form only, not whether the server accepts it. Text that terminalSafe would alter is
// refused, as is a blank anywhere inside, so callers trim first.
bool looksLikeToken(const std::string& text) {
  return !text.empty() && text.size() <= kLongestToken && terminalSafe(text) == text &&
         text.find_first_of(" \t\r\n") == std::string::npos;
}

}  // namespace

// Case and outer blanks do not matter, so " File" is file; the error quotes the value as typed.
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
  // Only the exact "system" selects the store; an empty or unknown value means the file, as in
  // savedToken.
  return (*c)->TokenStore == "system" ? TokenStore::System : TokenStore::File;
}

std::string tokenStoreLabel(const app& a, TokenStore store) {
  if (store == TokenStore::System) return storeName(a);
  // cfgPath is filled in by app::config, so the configuration must have been loaded before this is
  // called.
  return a.tf<std::string>({"file %s", "the file %s"}, a.cfgPath);
}

Result<std::string> savedToken(app& a) {
  auto c = a.config();
  if (!c) return fail(c.error());
  // The file's token is returned as it is, without the form check, and is empty when nobody has
  // signed in.
  if ((*c)->TokenStore != "system") return (*c)->Token;
  const std::string name = entryName(**c);
  const std::string store = storeName(a);
  // There are two levels to test: a failed result means the store did not answer, while a good
  // result holding nothing means it returned no token for this name.
  auto read = sys::readCredential(a.ctx, name);
  if (!read) {
    // The store cannot be reached: signing in again would meet the same wall.
    return fail(
        withHint(errf({"token tidak bisa dibaca dari %s: %s", "cannot read the token from %s: %s"}, store,
                      read.error().text()),
                 {"Jalankan %s (sesi desktop, atau daemon keyring-nya) lalu coba lagi; atau simpan "
                  "token di file konfigurasi: tavro login --store file.",
                  "Start %s (a desktop session, or its keyring daemon) and try again; or keep the token "
                  "in the configuration file: tavro login --store file."},
                 store));
  }
  // A locked store can look like one without the entry, so this is asked before the token is
  // reported missing; the two need different advice.
  if (!*read && sys::credentialLocked(a.ctx, name)) {
    return fail(withHint(errf({"%s terkunci, jadi token untuk %s tidak bisa dibaca",
                               "%s is locked, so the token for %s cannot be read"},
                              store, name),
                         {"Buka kuncinya (masuk ke desktop, atau buka keyring-nya) lalu coba lagi; atau "
                          "masuk lagi: tavro login --store file.",
                          "Unlock it (sign in to the desktop, or unlock its keyring) and try again; or sign "
                          "in again: tavro login --store file."}));
  }
  if (!*read)
    return fail(
        signInAgain(errf({"tidak ada token untuk %s di %s", "there is no token for %s in %s"}, name, store)));
  std::string token = trimSpace(**read);
  if (!looksLikeToken(token)) {
    return fail(signInAgain(
        errf({"isi %s untuk %s bukan token", "what %s holds for %s is not a token"}, store, name)));
  }
  return token;
}

bool storableToken(const std::string& token) {
  return looksLikeToken(token);
}

// Both callbacks and names work from the freshly read file. For the system store the order is
// entry, configuration, old entry, so the configuration is never switched to an entry that failed
// to be written.
Error saveToken(app& a, TokenStore store, const std::string& token,
                const std::function<void(Config&)>& settings) {
  auto before = a.reloadConfig();
  if (!before) return before.error();
  Config after = *before;
  // Run on a copy just to learn the address the configuration will have, and so the entry's name.
  // It runs again inside updateConfig, so it must give the same result each time and have no other
  // effects.
  settings(after);
  const std::string name = entryName(after), oldName = entryName(*before);
  const bool wasSystem = before->TokenStore == "system";
  if (store == TokenStore::System) {
    if (Error e = sys::writeCredential(a.ctx, name, token)) {
      return withHint(errf({"token tidak bisa disimpan di %s: %s", "cannot save the token in %s: %s"},
                           storeName(a), e.text()),
                      {"Coba lagi, atau simpan di file konfigurasi: tavro login --store file.",
                       "Try again, or keep it in the configuration file: tavro login --store file."});
    }
    // The Token field is cleared in the same save that sets TokenStore, so the file does not keep
    // a second copy.
    Error saved = a.updateConfig([&](Config& c) {
      settings(c);
      c.Token.clear();
      c.TokenStore = "system";
    });
    if (saved) {
      // Both halves or neither: the store gives back the copy the file does not point to (one it
      // held before for this address stays, as the file still names it).
      if (wasSystem && oldName == name) return saved;
      if (Error e = sys::deleteCredential(a.ctx, name)) {
        a.note({"Catatan: token tetap tersimpan di %s untuk %s (tidak bisa dihapus: %s).",
                "Note: the token stays in %s for %s (it could not be removed: %s)."},
               storeName(a), name, e.text());
      }
      return saved;
    }
  } else {
    // Clearing TokenStore makes later reads use the file. The old store entry is still there at
    // this point, so a failed save leaves the earlier sign-in usable.
    if (Error e = a.updateConfig([&](Config& c) {
          settings(c);
          c.Token = token;
          c.TokenStore.clear();
        }))
      return e;
  }
  // The store keeps no copy the configuration no longer names, or the note says it still holds one.
  if (wasSystem && (store == TokenStore::File || oldName != name)) {
    if (Error e = sys::deleteCredential(a.ctx, oldName)) {
      a.note({"Catatan: salinan token di %s untuk %s tidak bisa dihapus: %s",
              "Note: the copy of the token in %s for %s could not be removed: %s"},
             storeName(a), oldName, e.text());
    }
  }
  return {};
}

// Returns whether there was a token to remove, not merely whether the call succeeded.
Result<bool> removeSavedToken(app& a) {
  auto cfg = a.reloadConfig();
  if (!cfg) return fail(cfg.error());
  if (cfg->TokenStore == "system") {
    const std::string name = entryName(*cfg);
    // Read before the deletion, as afterwards nothing could tell whether an entry had existed. A
    // failed read does not stop the removal; it only makes the answer false.
    auto held = sys::readCredential(a.ctx, name);
    // The entry goes before the configuration is cleared: if deletion fails, the file still names
    // the store and the removal can be tried again.
    if (Error e = sys::deleteCredential(a.ctx, name)) {
      return fail(errf({"token tidak bisa dihapus dari %s: %s", "cannot remove the token from %s: %s"},
                       storeName(a), e.text()));
    }
    if (Error e = a.updateConfig([](Config& c) {
          c.TokenStore.clear();
          c.Token.clear();
        }))
      return fail(e);
    return held && *held;
  }
  // With no token in the file there is nothing to change, so it is not rewritten.
  if (cfg->Token.empty()) return false;
  if (Error e = a.updateConfig([](Config& c) { c.Token.clear(); })) return fail(e);
  return true;
}

}  // namespace tavro
