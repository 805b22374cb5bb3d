#include "results/TerminalEscaping.h"

#include <algorithm>

#include "results/Utf8Sequence.h"

namespace {

void AppendHexEscape(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

}  // namespace

std::string PrintableFileName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '\\') {
            out += "\\\\";
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            AppendHexEscape(out, c);
            ++i;
        } else if (c < 0x80) {
            out += char(c);
            ++i;
        } else {
            const size_t length = Utf8SequenceLength(name, i);
            // A stray byte 0x80..0x9F is a C1 control to a terminal that is not in UTF-8;
            // other stray bytes (a Latin-1 name's letters) are kept, so the name still opens.
            if ((length == 0 && c <= 0x9F) || IsC1Control(name, i, length)) {
                const size_t bytes = length == 0 ? 1 : length;
                for (size_t k = 0; k < bytes; ++k) {
                    AppendHexEscape(out, static_cast<unsigned char>(name[i + k]));
                }
                i += bytes;
            } else {
                const size_t bytes = std::max<size_t>(length, 1);
                out.append(name, i, bytes);
                i += bytes;
            }
        }
    }
    return out;
}
