#include "core/gui/entry.h"

int main(int argc, char** argv) { return kestrow::gui::run(argc, argv); }
