// A small D-Bus client for the session bus, spoken over its Unix socket by code linked in: enough
// for the Secret Service (method calls, their replies and errors, and the signals a prompt sends).
// Every wait watches the run's cancellation.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "sys/getenv.hpp"

namespace tavro::sys::dbus {

// One value and its single complete type signature: numbers (y b u i …) in `num`, strings, object
// paths, signatures and byte arrays (ay) in `str`, the elements of an array, the fields of a struct,
// a dict entry's key and value and a variant's one value in `items`.
struct Value {
  std::string sig;
  uint64_t num = 0;
  std::string str;
  std::vector<Value> items;

  static Value string(std::string s) { return {"s", 0, std::move(s), {}}; }
  static Value path(std::string p) { return {"o", 0, std::move(p), {}}; }
  static Value boolean(bool b) { return {"b", b ? 1u : 0u, {}, {}}; }
  static Value bytes(std::string b) { return {"ay", 0, std::move(b), {}}; }
  static Value variant(Value inner) { return {"v", 0, {}, {std::move(inner)}}; }
  // An array of `elementSig` holding `items`.
  static Value array(std::string elementSig, std::vector<Value> items) {
    return {"a" + elementSig, 0, {}, std::move(items)};
  }
  static Value structure(std::vector<Value> fields);
  static Value dictEntry(Value key, Value value);
  // a{ss}
  static Value stringDict(const std::vector<std::pair<std::string, std::string>>& pairs);
};

enum class MessageType : uint8_t { kCall = 1, kReturn = 2, kError = 3, kSignal = 4 };

struct Message {
  MessageType type = MessageType::kCall;
  uint32_t serial = 0, replySerial = 0;
  std::string path, interface, member, errorName, destination, sender;
  std::vector<Value> body;

  // The first string of an error's body, its human message.
  std::string errorText() const;
};

// The wire form of a message, and back. decode() refuses whatever is malformed or truncated.
std::string encode(const Message& m, uint32_t serial);
// How many bytes the message at the start of `data` takes, once its fixed header is there (16
// bytes), or an error when that header is malformed.
Result<size_t> encodedLength(std::string_view data);
Result<Message> decode(std::string_view data);

// Where the session bus listens: DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus.
struct SocketAddress {
  std::string path;
  bool abstract = false;
};
Result<std::vector<SocketAddress>> sessionBusAddresses(const Getenv& getenv);

class Connection {
 public:
  // Connects, authenticates as this user and says Hello.
  static Result<Connection> openSession(const Context& ctx, const Getenv& getenv);
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&&) = delete;
  ~Connection();

  // A method call and its reply; an error reply is an error carrying the service's name and words.
  // Ends when `ctx` does, or after `timeout`.
  Result<Message> call(const Context& ctx, Message call,
                       std::chrono::milliseconds timeout = std::chrono::seconds(25));
  // Sends without waiting for a reply.
  Error send(Message m);
  // The next signal from `path` named `member` (of those the bus routes here), with no time limit
  // but the context's.
  Result<Message> waitSignal(const Context& ctx, const std::string& path, const std::string& member);

 private:
  explicit Connection(int fd) : fd_(fd) {}
  Result<Message> receive(const Context& ctx, std::chrono::steady_clock::time_point deadline);
  Error fill(const Context& ctx, std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  uint32_t serial_ = 0;
  std::string in_;
  std::deque<Message> signals_;
};

Message methodCall(std::string destination, std::string path, std::string interface, std::string member,
                   std::vector<Value> body = {});

}  // namespace tavro::sys::dbus
