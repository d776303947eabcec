// zorv's engines in the order zorv --help lists them, and its help texts.
#pragma once

#include <span>
#include <string>

#include "tools/common/front.h"

namespace zorv_tool {

std::span<const tool::Engine* const> zorv_engines();
std::string general_help();
std::string engine_help(const tool::Engine& engine);

}  // namespace zorv_tool
