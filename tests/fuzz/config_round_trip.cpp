// config.json: any bytes on disk. A document that loads is saved, and what was saved
// loads again to the same values, members in the same order, and saves to the same
// text. A document that does not load is refused by save and left as it was.

#include <cstdint>

#include "core/config/config_manager.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kestrow;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::discard_logging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto path = fuzz::scratch_dir() / "config.json";
    fuzz::write_bytes(path, bytes);

    ConfigManager manager(path, /*packaged=*/false);
    if (manager.last_error()) {
        FUZZ_CHECK(!manager.last_error()->message.empty(), "a refused document says why");
        FUZZ_CHECK(!manager.save(), "a document that does not load is not saved over");
        FUZZ_CHECK(fuzz::read_bytes(path) == bytes, "a refused file is left byte for byte");
        return 0;
    }
    const Json loaded = manager.data()->snapshot();
    FUZZ_CHECK(loaded.is_object(), "a loaded document is an object");

    FUZZ_CHECK(manager.save(), "a loaded document can be saved");
    const std::string saved = fuzz::read_bytes(path);
    FUZZ_CHECK(saved == manager.data()->dump(), "the file holds the document's own text");

    ConfigError error;
    const auto again = read_config_file(path, &error);
    FUZZ_CHECK(again != nullptr, "a saved document loads");
    FUZZ_CHECK(again->snapshot() == loaded, "a saved document loads to the same values in the same order");
    FUZZ_CHECK(again->dump() == saved, "saving what was saved gives the same text");
    return 0;
}
