#pragma once
// The shell runs the program layer's logic and implements its interfaces:
// the layer's names read in the shell as its own.
namespace program {}

namespace shell {
using namespace ::program;
}  // namespace shell
