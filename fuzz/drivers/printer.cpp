// The printer's byte stream, answered byte by byte as the serial route hands it on, with pages written
// as PNG files into a private folder (emptied now and then).
#include <filesystem>

#include "fuzz_support.h"
#include "printer.h"
#include "state_images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static fuzz::Machine m(false);
    static unsigned runs = 0;
    if (++runs % 256 == 0) {
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator(fuzz::temp_dir(), error))
            std::filesystem::remove_all(entry.path(), error);
    }
    printer_state_t *printer = printer_create();
    if (!printer)
        std::abort();
    printer_output_name(printer, fuzz::temp_dir().c_str(), "fuzz");
    for (size_t i = 0; i < size; ++i)
        printer_receive_byte(printer, m.ctx, data[i]);
    printer_save_png(printer);
    printer_destroy(printer);
    return 0;
}
