#pragma once

#include <string_view>

#include <zarn/json/record.hpp>
#include <zarn/json/writer.hpp>

namespace zarn::contract {

// Writes `"key":` and the record as one member of the body object being built;
// the writer puts the comma in front unless it is the first member. Cannot fail.
template <class T>
void write_member(json::Writer& writer, std::string_view key, const T& value) {
  writer.key(key);
  json::Codec<T>::write(writer, value);
}

}  // namespace zarn::contract
