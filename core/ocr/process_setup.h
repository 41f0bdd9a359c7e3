#pragma once

namespace kestrow {

// Call first thing in every program's main (the window, kestrow-cli, test mains),
// before any thread starts: it has the C library keep the large working buffers of
// frame reading for reuse instead of handing them back to the system after every frame,
// and bounds its heap arenas, so that threads do not each keep freed memory of their own.
void prepare_ocr_process(int argc, char** argv);

// The Tesseract library of Linux distributions runs on OpenMP: with more than one
// thread a frame takes 2-4 times longer on small machines. Called on a thread before it
// reads with Tesseract, this has every OpenMP parallel region of that thread run on the
// thread alone. Nothing where the recognisers are built without OpenMP.
void run_openmp_serially_on_this_thread();

}  // namespace kestrow
