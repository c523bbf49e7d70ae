/*
 * Keeps named secrets in the Windows Credential Manager as generic credentials. Reading, writing
 * and deleting all derive the entry's name through targetOf, so a secret written under a name is
 * found again under the same one. A missing entry is not an error: a read gives an empty optional
 * and a delete succeeds.
 */
#include <windows.h>

#include <wincred.h>

#include "sys/credentials.hpp"
#include "sys/wide_win32.hpp"

namespace tavro::sys {
namespace {

std::wstring targetOf(const std::string& name) {
  return toWide("tavro:" + name);
}

Error storeError(DWORD code) {
  return newError("error " + std::to_string(code));
}

}  // namespace

CredentialStoreName credentialStoreName() {
  return {"Windows Credential Manager", "the Windows Credential Manager"};
}

Result<std::optional<std::string>> readCredential(const Context&, const std::string& name) {
  PCREDENTIALW found = nullptr;
  if (!CredReadW(targetOf(name).c_str(), CRED_TYPE_GENERIC, 0, &found)) {
    DWORD code = GetLastError();
    if (code == ERROR_NOT_FOUND) return std::optional<std::string>();
    return fail(storeError(code));
  }
  std::string secret(reinterpret_cast<const char*>(found->CredentialBlob), found->CredentialBlobSize);
  // The order matters: copy the secret out, wipe the buffer CredReadW allocated, then free it, so
  // that no plain copy is left behind in released memory.
  SecureZeroMemory(found->CredentialBlob, found->CredentialBlobSize);
  CredFree(found);
  return std::optional<std::string>(std::move(secret));
}

Error writeCredential(const Context&, const std::string& name, const std::string& secret) {
  std::wstring target = targetOf(name);
  std::wstring user = L"tavro";
  // The structure only points at target, user and secret, so all three must stay alive until
  // CredWriteW returns.
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
  credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  credential.UserName = user.data();
  if (!CredWriteW(&credential, 0)) return storeError(GetLastError());
  return {};
}

Error deleteCredential(const Context&, const std::string& name) {
  if (CredDeleteW(targetOf(name).c_str(), CRED_TYPE_GENERIC, 0)) return {};
  DWORD code = GetLastError();
  if (code == ERROR_NOT_FOUND) return {};
  return storeError(code);
}

// The Credential Manager's calls are local and answer at once, so they need no cancellation. It has
// no lock of its own: the user's session is the lock.
bool credentialLocked(const Context&, const std::string&) {
  return false;
}

}  // namespace tavro::sys
