// Two small DLLs for the library-loading test: one that needs the other, both in a
// folder of their own away from the test program, as ocr_engine/ holds ONNX Runtime's.
#ifdef KESTROW_DEPENDENCY_DLL
extern "C" __declspec(dllexport) int kestrow_dependency_value() {
    return 42;
}
#else
extern "C" __declspec(dllimport) int kestrow_dependency_value();
extern "C" __declspec(dllexport) int kestrow_library_value() {
    return kestrow_dependency_value();
}
#endif
