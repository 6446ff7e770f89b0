#pragma once

#include <nlohmann/json.hpp>

namespace korvane {

/// Every document from outside keeps its member order, so rewritten files look like what was read.
using Json = nlohmann::ordered_json;

} // namespace korvane
