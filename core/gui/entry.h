#pragma once

namespace kestrow::gui {

// The program's entry: the application, the main window, the theme and the event
// loop. The arguments go to Qt unchanged. Returns the event loop's exit code.
int run(int argc, char** argv);

}  // namespace kestrow::gui
