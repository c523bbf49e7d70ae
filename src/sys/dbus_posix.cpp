/*
 * Speaks the D-Bus wire protocol over a Unix socket. Connection::openSession picks an address,
 * connects, authenticates and says Hello; after that, call() encodes a Message, writes it and
 * reads until the reply to its serial arrives. Incoming bytes gather in in_, from which receive()
 * cuts one whole message at a time for decode(). Signals met while waiting for a reply are kept in
 * signals_, where waitSignal() looks before it reads the socket. Once connected, the socket is
 * non-blocking, and waits go through waitReady, which ends on cancellation or a deadline.
 */
#include "sys/dbus_posix.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stop_token>

namespace tavro::sys::dbus {
namespace {

constexpr size_t kMaxMessage = 128u << 20;  // the largest message a bus passes on
// Bounds the recursion over nested types, both in signatures and in the values read, so a long run
// of 'a' or a chain of variants cannot exhaust the stack.
constexpr int kMaxDepth = 64;

// ---- signatures ----

// The length of the single complete type that starts `sig` at `at`, or 0 when there is none.
size_t completeTypeLength(std::string_view sig, size_t at, int depth = 0) {
  if (at >= sig.size() || depth > kMaxDepth) return 0;
  char c = sig[at];
  if (std::string_view("ybnqiuxtdsogvh").find(c) != std::string_view::npos) return 1;
  // An array is 'a' plus one complete element type. For "a{sv}u" the recursion at index 1 gives 4
  // for "{sv}", so the result is 5 and the 'u' is left for the caller.
  if (c == 'a') {
    size_t n = completeTypeLength(sig, at + 1, depth + 1);
    return n ? n + 1 : 0;
  }
  char close = c == '(' ? ')' : c == '{' ? '}' : 0;
  if (!close) return 0;
  size_t i = at + 1, fields = 0;
  while (i < sig.size() && sig[i] != close) {
    size_t n = completeTypeLength(sig, i, depth + 1);
    if (!n) return 0;
    i += n;
    ++fields;
  }
  // Refuses a missing close bracket, an empty structure and a dict entry without exactly a key and
  // a value. Since no accepted type is empty, an element takes at least one byte, which
  // Reader::array needs for its loop to end.
  if (i >= sig.size() || fields == 0 || (close == '}' && fields != 2)) return 0;
  return i - at + 1;
}

// The complete types of a signature, or an empty list with `ok` false when it is malformed.
std::vector<std::string> splitSignature(std::string_view sig, bool& ok) {
  std::vector<std::string> types;
  ok = true;
  for (size_t i = 0; i < sig.size();) {
    size_t n = completeTypeLength(sig, i);
    if (!n) {
      ok = false;
      return {};
    }
    types.emplace_back(sig.substr(i, n));
    i += n;
  }
  return types;
}

// Strings, object paths and arrays align to 4 for their length word; structures and dict entries
// align to 8 whatever they hold. The default of 1 covers 'y', 'g' and 'v', which begin with a
// single byte.
size_t alignmentOf(char c) {
  switch (c) {
    case 'n':
    case 'q':
      return 2;
    case 'b':
    case 'i':
    case 'u':
    case 's':
    case 'o':
    case 'a':
    case 'h':
      return 4;
    case 'x':
    case 't':
    case 'd':
    case '(':
    case '{':
      return 8;
    default:
      return 1;
  }
}

size_t fixedSize(char c) {
  switch (c) {
    case 'y':
      return 1;
    case 'n':
    case 'q':
      return 2;
    case 'b':
    case 'i':
    case 'u':
    case 'h':
      return 4;
    default:
      return 8;
  }
}

// ---- writing (little-endian) ----

class Writer {
 public:
  std::string out;

  void pad(size_t align) {
    while (out.size() % align) out.push_back('\0');
  }
  void number(uint64_t v, size_t size) {
    pad(size);
    for (size_t i = 0; i < size; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  }
  void u32At(size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
  }
  void text(const std::string& s, bool shortLength) {
    if (shortLength) {
      out.push_back(static_cast<char>(s.size()));
    } else {
      number(s.size(), 4);
    }
    out += s;
    out.push_back('\0');
  }

  void value(const Value& v) {
    char c = v.sig.empty() ? 0 : v.sig[0];
    switch (c) {
      case 's':
      case 'o':
        return text(v.str, false);
      case 'g':
        return text(v.str, true);
      case 'v':
        text(v.items.at(0).sig, true);
        return value(v.items.at(0));
      case 'a':
        return array(v);
      case '(':
      case '{':
        pad(8);
        for (const Value& field : v.items) value(field);
        return;
      default:
        return number(v.num, fixedSize(c));
    }
  }

 private:
  void array(const Value& v) {
    pad(4);
    size_t lengthAt = out.size();
    number(0, 4);
    // The padding before the first element is written even for an empty array and is not counted
    // in the length. With 8-aligned elements at offset 0, the length takes bytes 0 to 3, padding 4
    // to 7, and counting starts at 8.
    pad(alignmentOf(v.sig[1]));
    size_t start = out.size();
    if (v.sig == "ay")
      out += v.str;
    else
      for (const Value& item : v.items) value(item);
    u32At(lengthAt, static_cast<uint32_t>(out.size() - start));
  }
};

// ---- reading (either byte order) ----

class Reader {
 public:
  Reader(std::string_view data, bool bigEndian, size_t offset = 0)
      : data_(data), big_(bigEndian), at_(offset) {}

  bool ok() const { return ok_; }
  size_t at() const { return at_; }

  // Padding must be zero bytes. at_ never moves past the end of data_, which keeps the unsigned
  // `data_.size() - at_` in the other methods from wrapping.
  bool pad(size_t align) {
    while (ok_ && at_ % align) {
      if (at_ >= data_.size() || data_[at_] != '\0') return bad();
      ++at_;
    }
    return ok_;
  }
  uint64_t number(size_t size) {
    if (!pad(size) || data_.size() - at_ < size) return bad(), 0;
    uint64_t v = 0;
    for (size_t i = 0; i < size; ++i) {
      // Takes the most significant byte first in either order. Bytes 2a 01 give 0x012a, or 298,
      // when little-endian and 0x2a01, or 10753, when big-endian. Nothing is sign-extended, so an
      // 'i' of -1 comes out as 4294967295.
      uint64_t byte = static_cast<unsigned char>(data_[at_ + (big_ ? i : size - 1 - i)]);
      v = (v << 8) | byte;
    }
    at_ += size;
    return v;
  }
  std::string text(bool shortLength) {
    uint64_t n = shortLength ? number(1) : number(4);
    // n is 64 bits wide, so n + 1 cannot wrap even for a length of 0xffffffff. The byte after the
    // text has to be the terminating zero, which the length does not count.
    if (!ok_ || data_.size() - at_ < n + 1 || data_[at_ + n] != '\0') return bad(), std::string();
    std::string s(data_.substr(at_, n));
    if (s.find('\0') != std::string::npos) return bad(), std::string();
    at_ += n + 1;
    return s;
  }

  // Reads one value of the single complete type `sig` and moves at_ past it. On failure a partly
  // filled value comes back, so ok() must be checked before its items are used.
  Value value(const std::string& sig, int depth = 0) {
    Value v;
    v.sig = sig;
    if (depth > kMaxDepth || sig.empty()) return bad(), v;
    switch (sig[0]) {
      case 's':
      case 'o':
        v.str = text(false);
        return v;
      case 'g':
        v.str = text(true);
        return v;
      case 'v': {
        std::string inner = text(true);
        bool ok = false;
        auto types = splitSignature(inner, ok);
        if (!ok || types.size() != 1) return bad(), v;
        v.items.push_back(value(types[0], depth + 1));
        return v;
      }
      case 'a':
        return array(std::move(v), depth);
      case '(':
      case '{': {
        pad(8);
        bool ok = false;
        auto fields = splitSignature(std::string_view(sig).substr(1, sig.size() - 2), ok);
        if (!ok) return bad(), v;
        for (const std::string& field : fields) {
          if (!ok_) break;
          v.items.push_back(value(field, depth + 1));
        }
        return v;
      }
      default:
        v.num = number(fixedSize(sig[0]));
        return v;
    }
  }

 private:
  Value array(Value v, int depth) {
    uint64_t length = number(4);
    if (!ok_ || length > (64u << 20)) return bad(), v;
    std::string element = v.sig.substr(1);
    pad(alignmentOf(element[0]));
    if (!ok_ || data_.size() - at_ < length) return bad(), v;
    size_t end = at_ + length;
    if (element == "y") {
      v.str = std::string(data_.substr(at_, length));
      at_ = end;
      return v;
    }
    while (ok_ && at_ < end) v.items.push_back(value(element, depth + 1));
    // Elements can run past the declared end: with a length of 6 and 'u' elements, the second one
    // stops 8 bytes in, and the read fails.
    if (at_ != end) bad();
    return v;
  }
  bool bad() {
    ok_ = false;
    return false;
  }

  std::string_view data_;
  bool big_;
  size_t at_;
  bool ok_ = true;
};

enum HeaderField : uint8_t {
  kPath = 1,
  kInterface = 2,
  kMember = 3,
  kErrorName = 4,
  kReplySerial = 5,
  kDestination = 6,
  kSender = 7,
  kSignature = 8,
};

std::string signatureOf(const std::vector<Value>& body) {
  std::string sig;
  for (const Value& v : body) sig += v.sig;
  return sig;
}

Error malformed() {
  return newError("the bus sent a malformed message");
}

// ---- the socket ----

// A pipe written when the run is cancelled, so that poll() wakes at once.
class CancelWake {
 public:
  // The pipe has to exist before the callback is registered: if the token is already stopped,
  // stop_callback runs Wake at once inside its constructor. Without a pipe both ends stay -1, Wake
  // does nothing and waitReady falls back on its one-second polling.
  explicit CancelWake(const Context& ctx) {
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
    watch_.emplace(ctx.token(), Wake{fds_[1]});
  }
  ~CancelWake() {
    // Destroying the callback first waits for a Wake running on another thread, so it cannot write
    // to a descriptor that is closed or already reused.
    watch_.reset();
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  int fd() const { return fds_[0]; }

 private:
  struct Wake {
    int fd;
    void operator()() const {
      if (fd >= 0) [[maybe_unused]]
        auto n = ::write(fd, "x", 1);
    }
  };
  int fds_[2] = {-1, -1};
  std::optional<std::stop_callback<Wake>> watch_;
};

// Waits until `fd` is ready for `events`, the context ends or the deadline passes.
Error waitReady(const Context& ctx, int fd, short events, std::chrono::steady_clock::time_point deadline) {
  CancelWake wake(ctx);
  for (;;) {
    if (Error e = ctx.err()) return e;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return newError("Timeout was reached");
    pollfd fds[2] = {{fd, events, 0}, {wake.fd(), POLLIN, 0}};
    // Each poll lasts at most 1000 ms, which keeps the far deadline of waitSignal within an int
    // and lets ctx.err() be checked again even without a wake pipe. A wake-up or a timeout only
    // goes round the loop, where the checks above decide.
    int n = ::poll(fds, wake.fd() >= 0 ? 2 : 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
    if (n < 0 && errno != EINTR) return newError(std::string("poll: ") + std::strerror(errno));
    if (n > 0 && fds[0].revents) return Error();
  }
}

Error writeAll(const Context& ctx, int fd, std::string_view data,
               std::chrono::steady_clock::time_point deadline) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
    // would end the process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (Error e = waitReady(ctx, fd, POLLOUT, deadline)) return e;
      continue;
    }
    return newError(std::string("the bus connection failed: ") + std::strerror(errno));
  }
  return Error();
}

Result<int> connectTo(const SocketAddress& address) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  // An abstract name starts after a zero byte in sun_path and ends where the length says, so no
  // terminator is counted. On Linux, where sun_path is at offset 2, the path "/run/user/1000/bus"
  // gives 2 + 0 + 18 + 1 = 21 and the abstract name "bus" gives 2 + 1 + 3 + 0 = 6.
  size_t offset = address.abstract ? 1 : 0;
  if (address.path.size() + offset >= sizeof(sa.sun_path))
    return fail(newError("Could not connect: the socket's path is too long"));
  std::memcpy(sa.sun_path + offset, address.path.data(), address.path.size());
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + address.path.size() +
                                            (address.abstract ? 0 : 1));
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(newError(std::string("Could not connect: ") + std::strerror(errno)));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), length) != 0) {
    int why = errno;
    ::close(fd);
    return fail(newError(std::string("Could not connect: ") + std::strerror(why)));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// The value of `key` in one address's "key=value,…" list, %-escapes undone.
std::string addressValue(std::string_view entry, std::string_view key) {
  size_t colon = entry.find(':');
  std::string_view rest = colon == std::string_view::npos ? std::string_view() : entry.substr(colon + 1);
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view pair = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos || pair.substr(0, eq) != key) continue;
    std::string value;
    std::string_view raw = pair.substr(eq + 1);
    for (size_t i = 0; i < raw.size(); ++i) {
      // Relies on escapesWhole having passed the entry; otherwise std::stoi could throw on digits
      // that are not hex. "%2f" becomes '/'.
      if (raw[i] == '%' && i + 2 < raw.size()) {
        value.push_back(static_cast<char>(std::stoi(std::string(raw.substr(i + 1, 2)), nullptr, 16)));
        i += 2;
      } else {
        value.push_back(raw[i]);
      }
    }
    return value;
  }
  return {};
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// An address whose %-escapes are whole.
bool escapesWhole(std::string_view entry) {
  for (size_t i = 0; i < entry.size(); ++i)
    if (entry[i] == '%' && (i + 2 >= entry.size() || !isHex(entry[i + 1]) || !isHex(entry[i + 2])))
      return false;
  return true;
}

}  // namespace

Value Value::structure(std::vector<Value> fields) {
  std::string sig = "(";
  for (const Value& f : fields) sig += f.sig;
  return {sig + ")", 0, {}, std::move(fields)};
}

Value Value::dictEntry(Value key, Value value) {
  std::string sig = "{" + key.sig + value.sig + "}";
  return {sig, 0, {}, {std::move(key), std::move(value)}};
}

Value Value::stringDict(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<Value> entries;
  for (const auto& [k, v] : pairs) entries.push_back(dictEntry(string(k), string(v)));
  return array("{ss}", std::move(entries));
}

std::string Message::errorText() const {
  if (!body.empty() && body[0].sig == "s") return body[0].str;
  return {};
}

Message methodCall(std::string destination, std::string path, std::string interface, std::string member,
                   std::vector<Value> body) {
  Message m;
  m.type = MessageType::kCall;
  m.destination = std::move(destination);
  m.path = std::move(path);
  m.interface = std::move(interface);
  m.member = std::move(member);
  m.body = std::move(body);
  return m;
}

std::string encode(const Message& m, uint32_t serial) {
  // The body is encoded first because the header carries its length. Its offsets count from 0 in a
  // separate Writer, which still holds once it is appended, since the header is padded to 8, the
  // largest alignment.
  Writer body;
  for (const Value& v : m.body) body.value(v);

  std::vector<Value> fields;
  auto field = [&](HeaderField code, Value v) {
    fields.push_back(Value::structure({Value{"y", code, {}, {}}, Value::variant(std::move(v))}));
  };
  if (!m.path.empty()) field(kPath, Value::path(m.path));
  if (!m.interface.empty()) field(kInterface, Value::string(m.interface));
  if (!m.member.empty()) field(kMember, Value::string(m.member));
  if (!m.errorName.empty()) field(kErrorName, Value::string(m.errorName));
  if (m.replySerial) field(kReplySerial, Value{"u", m.replySerial, {}, {}});
  if (!m.destination.empty()) field(kDestination, Value::string(m.destination));
  if (!m.body.empty()) field(kSignature, Value{"g", 0, signatureOf(m.body), {}});

  Writer w;
  w.out.push_back('l');
  w.out.push_back(static_cast<char>(m.type));
  w.out.push_back('\0');  // flags
  w.out.push_back('\1');  // protocol version
  w.number(body.out.size(), 4);
  w.number(serial, 4);
  // The fixed part fills 12 bytes, so the array's length lands at 12 and its first field at 16,
  // the layout encodedLength() depends on.
  w.value(Value::array("(yv)", std::move(fields)));
  w.pad(8);
  return w.out + body.out;
}

Result<size_t> encodedLength(std::string_view data) {
  if (data.size() < 16) return fail(malformed());
  if ((data[0] != 'l' && data[0] != 'B') || data[3] != 1) return fail(malformed());
  Reader r(data.substr(0, 16), data[0] == 'B', 4);
  uint64_t bodyLength = r.number(4);
  r.number(4);
  uint64_t fieldsLength = r.number(4);
  uint64_t header = 16 + fieldsLength;
  // Rounds up to 8, with the outer % 8 leaving an aligned header alone: 110 bytes of fields make
  // 126, then 8 - 6 = 2 more, so the body starts at 128.
  header += (8 - header % 8) % 8;
  if (!r.ok() || bodyLength > kMaxMessage || fieldsLength > kMaxMessage || header + bodyLength > kMaxMessage)
    return fail(malformed());
  return static_cast<size_t>(header + bodyLength);
}

Result<Message> decode(std::string_view data) {
  auto length = encodedLength(data);
  if (!length) return fail(length.error());
  if (data.size() < *length) return fail(malformed());
  data = data.substr(0, *length);
  Reader r(data, data[0] == 'B', 1);
  Message m;
  uint64_t type = r.number(1);
  r.number(1);  // flags
  r.number(1);  // version
  uint64_t bodyLength = r.number(4);
  m.serial = static_cast<uint32_t>(r.number(4));
  if (type < 1 || type > 4) return fail(malformed());
  m.type = static_cast<MessageType>(type);
  Value fields = r.value("a(yv)");
  if (!r.ok() || !r.pad(8)) return fail(malformed());
  std::string signature;
  // The header fields this client reads, each into its place.
  const std::pair<HeaderField, std::string*> texts[] = {
      {kPath, &m.path},           {kInterface, &m.interface},     {kMember, &m.member},
      {kErrorName, &m.errorName}, {kDestination, &m.destination}, {kSender, &m.sender},
      {kSignature, &signature}};
  // Field codes outside the table and the reply serial are ignored. The at() calls find their
  // items because r.ok() was checked: a completely read "(yv)" has a code and a variant with one
  // value.
  for (const Value& f : fields.items) {
    const Value& v = f.items.at(1).items.at(0);
    const uint64_t code = f.items.at(0).num;
    if (code == kReplySerial) m.replySerial = static_cast<uint32_t>(v.num);
    for (const auto& [field, place] : texts)
      if (code == field) *place = v.str;
  }
  if (data.size() - r.at() != bodyLength) return fail(malformed());
  bool ok = false;
  auto types = splitSignature(signature, ok);
  if (!ok) return fail(malformed());
  // The body is aligned from its own start, which is 8-aligned in the message.
  Reader body(data.substr(r.at()), data[0] == 'B');
  for (const std::string& t : types) {
    m.body.push_back(body.value(t));
    if (!body.ok()) return fail(malformed());
  }
  // The signature must use up the body exactly; leftover bytes mean the two disagree. Without a
  // signature the body has to be empty.
  if (body.at() != bodyLength) return fail(malformed());
  return m;
}

// Lists the candidates in the order to try them. Entries are split at ';', and those of other
// transports or with broken escapes are skipped rather than failing the list:
// "unix:path=/a,guid=1;tcp:host=b;unix:abstract=c" gives the path "/a" and the abstract name "c".
Result<std::vector<SocketAddress>> sessionBusAddresses(const Getenv& getenv) {
  std::string env = getenv("DBUS_SESSION_BUS_ADDRESS");
  std::vector<SocketAddress> addresses;
  if (env.empty()) {
    std::string runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime.empty())
      return fail(newError("no D-Bus session bus: DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR are not set"));
    addresses.push_back({runtime + "/bus", false});
    return addresses;
  }
  size_t start = 0;
  while (start <= env.size()) {
    size_t end = env.find(';', start);
    std::string_view entry =
        std::string_view(env).substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? env.size() + 1 : end + 1;
    if (!entry.starts_with("unix:") || !escapesWhole(entry)) continue;
    if (std::string path = addressValue(entry, "path"); !path.empty())
      addresses.push_back({path, false});
    else if (std::string name = addressValue(entry, "abstract"); !name.empty())
      addresses.push_back({name, true});
  }
  if (addresses.empty())
    return fail(newError("DBUS_SESSION_BUS_ADDRESS names no Unix socket tavro can use: " + env));
  return addresses;
}

Result<Connection> Connection::openSession(const Context& ctx, const Getenv& getenv) {
  auto addresses = sessionBusAddresses(getenv);
  if (!addresses) return fail(addresses.error());
  // The first address that accepts wins; if none does, the last failure is reported. The list is
  // not empty here, so the empty Error is always replaced.
  Result<int> fd = fail(Error());
  for (const SocketAddress& a : *addresses)
    if ((fd = connectTo(a))) break;
  if (!fd) return fail(fd.error());
  Connection c(*fd);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(25);
  // The EXTERNAL mechanism: the bus knows who we are from the socket; we name our user id.
  std::string uid = std::to_string(::getuid()), hex;
  // The user id is sent as the hex of its decimal digits: 1000 becomes "31303030".
  for (char ch : uid) {
    static const char* digits = "0123456789abcdef";
    hex.push_back(digits[(ch >> 4) & 0xf]);
    hex.push_back(digits[ch & 0xf]);
  }
  // The protocol wants one zero byte before the first command. The explicit length of 15 keeps it,
  // as a plain C string would end right there.
  if (Error e = writeAll(ctx, c.fd_, std::string("\0AUTH EXTERNAL ", 15) + hex + "\r\n", deadline))
    return fail(e);
  while (c.in_.find("\r\n") == std::string::npos) {
    if (Error e = c.fill(ctx, deadline)) return fail(e);
    if (c.in_.size() > 4096) return fail(newError("the bus refused to authenticate"));
  }
  std::string line = c.in_.substr(0, c.in_.find("\r\n"));
  c.in_.erase(0, line.size() + 2);
  if (!line.starts_with("OK ")) return fail(newError("the bus refused to authenticate: " + line));
  if (Error e = writeAll(ctx, c.fd_, "BEGIN\r\n", deadline)) return fail(e);
  // Hello has to be the first call on a bus connection; the bus then assigns the connection its
  // unique name. It runs under call()'s own timeout, not the deadline above.
  auto hello = c.call(
      ctx, methodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello"));
  if (!hello) return fail(hello.error());
  return c;
}

// The moved-from connection gets -1, so its destructor does not close the socket the new one now
// owns.
Connection::Connection(Connection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      serial_(other.serial_),
      in_(std::move(other.in_)),
      signals_(std::move(other.signals_)) {}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

Error Connection::fill(const Context& ctx, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    char buf[16384];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n > 0) {
      in_.append(buf, static_cast<size_t>(n));
      return Error();
    }
    if (n == 0) return newError("the bus closed the connection");
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return newError(std::string("the bus connection failed: ") + std::strerror(errno));
    if (Error e = waitReady(ctx, fd_, POLLIN, deadline)) return e;
  }
}

Result<Message> Connection::receive(const Context& ctx, std::chrono::steady_clock::time_point deadline) {
  while (in_.size() < 16)
    if (Error e = fill(ctx, deadline)) return fail(e);
  auto length = encodedLength(in_);
  if (!length) return fail(length.error());
  while (in_.size() < *length)
    if (Error e = fill(ctx, deadline)) return fail(e);
  auto m = decode(std::string_view(in_).substr(0, *length));
  // The message is removed even if decode failed, so the next receive starts at the next message.
  // Bytes already read beyond it stay in in_.
  in_.erase(0, *length);
  return m;
}

// Takes no context, so a cancelled run can still send; five seconds bound the write. No reply is
// awaited, and one that comes is passed over by call() because its serial differs.
Error Connection::send(Message m) {
  return writeAll(Context::background(), fd_, encode(m, ++serial_),
                  std::chrono::steady_clock::now() + std::chrono::seconds(5));
}

Result<Message> Connection::call(const Context& ctx, Message call, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  uint32_t serial = ++serial_;
  if (Error e = writeAll(ctx, fd_, encode(call, serial), deadline)) return fail(e);
  for (;;) {
    auto m = receive(ctx, deadline);
    if (!m) return m;
    if (m->type == MessageType::kSignal) {
      // A signal may arrive ahead of the reply, so it is kept for waitSignal(); once 64 are
      // waiting, further ones are dropped to bound memory.
      if (signals_.size() < 64) signals_.push_back(std::move(*m));
      continue;
    }
    // A late reply to an earlier call that timed out carries an older serial and is passed over.
    if (m->replySerial != serial) continue;
    if (m->type == MessageType::kError) {
      std::string text = m->errorText();
      return fail(newError(m->errorName + (text.empty() ? "" : ": " + text)));
    }
    if (m->type != MessageType::kReturn) continue;
    return m;
  }
}

// Searches the signals saved by call() first, since the wanted one may have come before this was
// called. Signals read here that do not match are dropped, not saved.
Result<Message> Connection::waitSignal(const Context& ctx, const std::string& path,
                                       const std::string& member) {
  auto matches = [&](const Message& m) { return m.path == path && m.member == member; };
  for (auto it = signals_.begin(); it != signals_.end(); ++it) {
    if (matches(*it)) {
      Message m = std::move(*it);
      signals_.erase(it);
      return m;
    }
  }
  // The wait has no practical time limit of its own; it ends on a match, cancellation or a failed
  // read.
  auto forever = std::chrono::steady_clock::time_point::max() - std::chrono::hours(24 * 365);
  for (;;) {
    auto m = receive(ctx, forever);
    if (!m) return m;
    if (m->type == MessageType::kSignal && matches(*m)) return m;
  }
}

}  // namespace tavro::sys::dbus
