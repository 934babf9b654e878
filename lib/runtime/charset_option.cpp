/*
 * Turns --charset NAME into its character set, using the last value given, or null when absent.
 */
#include "runtime/charset_option.hpp"

namespace kit {

const charset::Charset* charset_option(const CommandLine& line, int status) {
    const std::optional<std::string> name = line.value(kCharsetOption.name);
    if (!name) return nullptr;
    return &charset::named(*name, status, "--charset: character set");
}

}  // namespace kit
