#pragma once
// YAML text ⇄ document tree. The reader accepts one YAML 1.2 document without aliases and
// resolves plain scalars by the core schema; the writer emits block style with the project
// file's scalar rules.
#include "core/model/tree.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::persistence {

// The YAML reader's own message (what goes into "{error}").
class YamlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws YamlError. An empty text gives a null root.
model::tree::Value parseYaml(std::string_view text);

// Appends the block-style YAML of a mapping (the root) to `out`.
void emitYaml(const model::tree::Value& root, std::string& out);

// How one text is written as a value: plain, single- or double-quoted, or a literal block.
enum class ScalarStyle { plain, singleQuoted, doubleQuoted, literal };
ScalarStyle scalarStyle(std::string_view text);

}  // namespace velmora::persistence
