#pragma once

namespace kestrow {

// Call first thing in every program's main (the window, kestrow-cli, test mains),
// before any thread starts. The Tesseract library of Linux distributions runs on
// OpenMP, whose runtime reads OMP_THREAD_LIMIT once, when it is loaded: with more
// than one thread a frame takes 2-4 times longer on small machines, and setting the
// variable later has no effect. So when the variable is not set, this sets it to 1
// and re-executes the program with the same arguments; in the new image it returns
// at once. Where no re-execution is needed (Windows) or possible, it returns.
// It also has the C library keep the large working buffers of frame reading for
// reuse instead of handing them back to the system after every frame.
void prepare_ocr_process(int argc, char** argv);

}  // namespace kestrow
