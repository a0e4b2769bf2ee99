#pragma once

#include <string>

#include "samples.hpp"

namespace zarn::bindings {

// The samples of every named type that the catalogue's commands and the
// seven events reach.
[[nodiscard]] Samples all_samples();

// A TypeScript module that assigns each sample to its type from "./bindings".
[[nodiscard]] std::string samples_module(const Samples& samples);

}  // namespace zarn::bindings
