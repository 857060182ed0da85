// One entry point that puts every module of the kit back into its power-on
// state (control block, shared kit state, module records, host tables).
// Tests call it before installing their fakes.
#pragma once

namespace tessaline::detail {

void kit_reset();

}  // namespace tessaline::detail
