// Reader/writer round trip: anything the line reader accepts must write, and the written
// text must read back to an equal value. Reading with list cuts agrees with reading without them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/json.h"
#include "core/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string raw(reinterpret_cast<const char*>(data), size);
    const std::string line = norv::sanitizeUtf8(raw);
    if (!norv::isValidUtf8(line)) std::abort();
    if (!norv::isValidUtf8(norv::toUtf8(norv::toUtf16(raw)))) std::abort();

    // Read the raw bytes as UTF-16 code units too, so lone surrogates reach toUtf8.
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i + 1 < size; i += 2) units[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (!norv::isValidUtf8(norv::toUtf8(units))) std::abort();

    const auto read = norv::readJsonLine(line);
    // A too-deep line keeps nothing but its command type; only a too-deep line has one.
    if (read.tooDeep && read.value) std::abort();
    if (read.commandType && !read.tooDeep) std::abort();
    // Cutting lists never changes whether a line reads, nor its command type; without a cut, the value.
    static const norv::JsonListCut cuts[] = {{{"a"}, 1, norv::Json::value_t::object},
                                             {{"a", "*", "b"}, 0, norv::Json::value_t::object},
                                             {{"c"}, 2, norv::Json::value_t::string}};
    const auto cutRead = norv::readJsonLine(line, cuts);
    if (cutRead.value.has_value() != read.value.has_value() || cutRead.tooDeep != read.tooDeep ||
        cutRead.commandType != read.commandType || (!cutRead.cut && cutRead.value != read.value))
        std::abort();
    const auto& parsed = read.value;
    if (!parsed) return 0;
    if (!parsed->is_object() && !parsed->is_array()) std::abort();
    const auto written = norv::writeJson(*parsed);
    if (!written.ok()) {
        // Only a number beyond the double range (read as infinite) may excuse a failure.
        if (written.error != norv::JsonWriteError::Invalid || norv::jsonIsFinite(*parsed)) std::abort();
        return 0;
    }
    const auto back = norv::parseJsonDocument(written.text);
    if (!back || *back != *parsed) std::abort();
    return 0;
}
