#pragma once

namespace skiro {

// Decides between test mode and the ordinary start and runs it; returns the exit code.
int run(int argc, char** argv);

}  // namespace skiro
