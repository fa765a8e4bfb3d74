#pragma once
// Decoding of a command's named arguments. A missing or ill-typed argument throws
// ArgumentError; the dispatcher turns it into the decoding message and the handler
// does not run.
#include "api/json.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::api {

// The JSON kind of a declared argument; each reader below reads one kind (`member` and `has` any).
enum class Arg { text, boolean, integer, object, array, any };

// One declared argument: its name, with a trailing "?" when it may be absent or null.
struct Parameter {
  std::string_view name;
  Arg type;

  bool optional() const { return name.ends_with('?'); }
  std::string_view bare() const { return optional() ? name.substr(0, name.size() - 1) : name; }
};

class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Arguments {
 public:
  // `declared` outlives the Arguments (it is the command table's).
  Arguments(std::string command, const Json& object, const std::vector<Parameter>& declared);

  std::string text(const char* name) const;
  bool boolean(const char* name) const;
  std::uint16_t u16(const char* name) const;
  std::uint64_t u64(const char* name) const;
  // The raw member, which must be present (any JSON type but null when `allowNull` is false).
  const Json& member(const char* name, bool allowNull = false) const;
  // The member as an object (a record to be decoded by its own module).
  const Json& object(const char* name) const;
  const Json& array(const char* name) const;
  // Present and not null.
  bool has(const char* name) const;
  // The text, or empty when the member is absent or null.
  std::string optionalText(const char* name) const;

  // A record decoded by its own module: `decode(object(name))`, where any failure of the decoder
  // (but a decoding message of ours) becomes the decoding message for `name`.
  template <typename Decode>
  auto record(const char* name, Decode&& decode) const -> decltype(decode(std::declval<const Json&>())) {
    const Json& value = object(name);
    try {
      return decode(value);
    } catch (const ArgumentError&) {
      throw;
    } catch (const std::exception& error) {
      fail(name, error.what());
    }
  }

  // The decoding message for `name`: "invalid args `name` for command `cmd`: reason".
  [[noreturn]] void fail(const char* name, const std::string& reason) const;

 private:
  // A read of a name the command does not declare, or as another kind, is a fault of the
  // handler: it throws std::logic_error, which any test of the command shows.
  void checkDeclared(const char* name, Arg type) const;

  std::string command_;
  const Json& object_;
  const std::vector<Parameter>& declared_;
};

}  // namespace velmora::api
