// Where the saved token lives: the configuration file (the default, mode 0600) or the system's
// credential store, chosen at login (--store, TAVROHUB_TOKEN_STORE). The configuration file says
// which ("token_store": "system"); a file without that key keeps its token itself, as always.
// Every read and write of the saved token goes through here; TAVROHUB_TOKEN wins over both.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "frame/app.hpp"

namespace tavro {

enum class TokenStore { File, System };

// "file" or "system" (a usage error otherwise).
Result<TokenStore> tokenStoreNamed(const std::string& value);
// Where the configuration keeps the token now.
Result<TokenStore> currentTokenStore(app& a);
// How messages name a store: "the file PATH", "the Secret Service".
std::string tokenStoreLabel(const app& a, TokenStore store);

// The saved token (empty when nobody is signed in). A store that cannot answer, or that lost the
// entry or holds something that is no token, is an error naming the store and how to sign in again.
Result<std::string> savedToken(app& a);
// Whether every store gives `token` back as it was given: no blank or control character, valid
// UTF-8, 4,096 bytes at most. Login refuses any other before it saves anything.
bool storableToken(const std::string& token);
// Saves `token` in `store` with the other settings of the sign-in (`settings`, applied to the
// configuration as it is when it is written) and takes it out of the other place. A store that
// refuses is an error: the token never goes to the file instead. When the configuration cannot be
// written after the store took the token, the store gives it back, or a note says where it stays.
// The store's entry is the one the saved address names; an entry of an earlier address is removed.
Error saveToken(app& a, TokenStore store, const std::string& token,
                const std::function<void(Config&)>& settings);
// Removes the saved token from wherever it is; whether there was one.
Result<bool> removeSavedToken(app& a);

}  // namespace tavro
