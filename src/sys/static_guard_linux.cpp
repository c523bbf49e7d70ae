// The static program never loads a module of the system's C library: the C library's name service
// (NSS) and dlopen would load the system's own shared modules, which belong to another C library
// than the one linked in and cannot be trusted to work with it. Host names are resolved by c-ares,
// from /etc/hosts and /etc/resolv.conf, and nothing else is loaded.
//
// A few functions that do load them are still referenced from code the libraries link in but tavro
// never runs (OpenSSL's BIO_lookup and DSO loader, c-ares's lookup of a service by name: the port
// tavro gives it is always a number). The link of the program (CMakeLists.txt) redirects each
// reference to the function below with --wrap, which fails as the function itself fails when the
// service has nothing to give, so that not even a path never taken reaches the system's modules.
#include <dlfcn.h>
#include <netdb.h>

#include <cerrno>

extern "C" {

void* __wrap_dlopen(const char*, int) {
  return nullptr;
}

int __wrap_getaddrinfo(const char*, const char*, const struct addrinfo*, struct addrinfo** result) {
  if (result) *result = nullptr;
  return EAI_FAIL;
}

struct hostent* __wrap_gethostbyname(const char*) {
  h_errno = NO_RECOVERY;
  return nullptr;
}

struct servent* __wrap_getservbyname(const char*, const char*) {
  return nullptr;
}

int __wrap_getservbyport_r(int, const char*, struct servent*, char*, size_t, struct servent** result) {
  if (result) *result = nullptr;
  return ENOENT;
}

}  // extern "C"
